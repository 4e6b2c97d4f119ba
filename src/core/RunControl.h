// What the driver sees of a run while it goes: requests to stop, by SIGINT or SIGTERM, the
// time-step boundary that both formulations pass at the start of every time step, where a stop
// takes effect and the progress display is told, and the end of every accepted time step, where
// the summary files write their row and history matching its state file.
//
// A signal reaches the process, not a run, so what the handlers record is one process-wide word;
// everything else (observers, the Newton count) belongs to the TRunControl of one run.
#pragma once

#include <csignal>
#include <functional>
#include <vector>

namespace palvane {

// Makes SIGINT and SIGTERM ask the run to stop at the next time-step boundary. A second signal of
// the same kind ends the process at once, as it would without the handlers: a signal that asked
// for a stop once in this process is not caught again.
void CatchStopSignals();
// Gives SIGINT and SIGTERM their default action again.
void ReleaseStopSignals();
// The signal that asked the run to stop, 0 when none has.
int StopSignal();
// Raises TInterruption when a signal asked the run to stop.
void StopIfAsked();
// Forgets the stop request, so that a caller that was stopped can still run what it owes (the
// history match its best model); the signal that asked for it stays uncaught.
void ClearStopRequest();
// Forgets every signal received: the state of a process that has received none.
void ForgetStopSignals();

// While an object of this class lives, SIGINT and SIGTERM do not end this process nor ask a run
// to stop: each one is counted, and the loops that watch other processes (the members of an
// ensemble) pass it on to them. SIGCHLD is caught too, doing nothing, so that the end of a child
// cuts a sleep short. The earlier actions come back when it goes. Objects may nest; only the
// outermost one acts.
class TPassedOnStopSignals {
 public:
  TPassedOnStopSignals();
  ~TPassedOnStopSignals();
  TPassedOnStopSignals(const TPassedOnStopSignals&) = delete;
  TPassedOnStopSignals& operator=(const TPassedOnStopSignals&) = delete;

 private:
  bool outermost_ = false;
  struct sigaction savedInt_ {}, savedTerm_{}, savedChild_{};
};
// The first stop signal counted while a TPassedOnStopSignals lives, 0 when none has come.
int FirstStopSignal();
// How many stop signals have been counted: a watcher passes on each one it has not passed on yet.
int StopSignalCount();

// The observers and the counts of one run.
class TRunControl {
 public:
  // Called at the start of every time step: StopIfAsked, then the time-step observer, if any.
  void PassTimeStepBoundary() const;
  // The function PassTimeStepBoundary calls after the stop check; an empty one for none.
  void SetTimeStepObserver(std::function<void()> observer);

  // Called once the results of an accepted time step (well results, monitors) are in the model
  // state: every accepted-step observer, in the order they were added.
  void PassAcceptedTimeStep() const;
  // Adds a function for PassAcceptedTimeStep to call (the summary files' row, the state file of
  // history matching); adding one that is there already changes nothing.
  void AddAcceptedStepObserver(void (*observer)());
  // Removes it again; removing one that is not there changes nothing.
  void RemoveAcceptedStepObserver(void (*observer)());
  // Adds an observer that carries its own data (a writer of the run's files, say); the number
  // returned removes it again.
  int AttachAcceptedStepObserver(std::function<void()> observer);
  void DetachAcceptedStepObserver(int handle);

  // Counts one Newton-Raphson iteration of the fully implicit formulation.
  void CountNewtonIteration() { ++newtonIterations_; }
  // The Newton-Raphson iterations counted in this run.
  long long NewtonIterations() const { return newtonIterations_; }

 private:
  std::function<void()> timeStepObserver_;
  struct TObserver {
    int Handle = 0;
    std::function<void()> Call;
  };
  // The handle of a function-pointer observer is 0: it is known by its pointer.
  std::vector<TObserver> acceptedStepObservers_;
  int lastHandle_ = 0;
  long long newtonIterations_ = 0;
};

}  // namespace palvane
