// What the driver sees of a run while it goes: requests to stop, by SIGINT or SIGTERM, the
// time-step boundary that both formulations pass at the start of every time step, where a stop
// takes effect and the progress display is told, and the end of every accepted time step, where
// the summary files write their row and history matching its state file.
#pragma once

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

// Called at the start of every time step: StopIfAsked, then the time-step observer, if any.
void PassTimeStepBoundary();
// The function PassTimeStepBoundary calls after the stop check; nullptr for none.
void SetTimeStepObserver(void (*observer)());

// Called once the results of an accepted time step (well results, monitors) are in the model
// state: every accepted-step observer, in the order they were added.
void PassAcceptedTimeStep();
// Adds a function for PassAcceptedTimeStep to call (the summary files' row, the state file of
// history matching); adding one that is there already changes nothing.
void AddAcceptedStepObserver(void (*observer)());
// Removes it again; removing one that is not there changes nothing.
void RemoveAcceptedStepObserver(void (*observer)());

// Counts one Newton-Raphson iteration of the fully implicit formulation.
void CountNewtonIteration();
// The Newton-Raphson iterations counted since ResetRunControl.
long long NewtonIterations();
// Clears the stop request, the observers and the count: the state of a run that has not started.
void ResetRunControl();

}  // namespace palvane
