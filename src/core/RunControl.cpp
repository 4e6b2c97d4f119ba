#include "core/RunControl.h"

#include <algorithm>
#include <csignal>
#include <vector>

#include "core/Errors.h"

namespace palvane {

namespace {

volatile std::sig_atomic_t stopSignal = 0;
// Whether SIGINT, SIGTERM asked for a stop since ResetRunControl.
volatile std::sig_atomic_t interruptReceived = 0, terminateReceived = 0;
void (*timeStepObserver)() = nullptr;
std::vector<void (*)()> acceptedStepObservers;
long long newtonIterations = 0;

// Only records the signal: the run stops where its state is whole. The default action comes back,
// so that a second signal ends a run that does not reach a time-step boundary.
extern "C" void AskToStop(int signal) {
  stopSignal = signal;
  (signal == SIGINT ? interruptReceived : terminateReceived) = 1;
  std::signal(signal, SIG_DFL);
}

}  // namespace

void CatchStopSignals() {
  if (interruptReceived == 0) std::signal(SIGINT, AskToStop);
  if (terminateReceived == 0) std::signal(SIGTERM, AskToStop);
}

void ReleaseStopSignals() {
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
}

int StopSignal() { return stopSignal; }

void ClearStopRequest() { stopSignal = 0; }

void StopIfAsked() {
  if (stopSignal != 0) throw TInterruption(stopSignal);
}

void PassTimeStepBoundary() {
  StopIfAsked();
  if (timeStepObserver != nullptr) timeStepObserver();
}

void SetTimeStepObserver(void (*observer)()) { timeStepObserver = observer; }

void PassAcceptedTimeStep() {
  for (void (*observer)() : acceptedStepObservers) observer();
}

void AddAcceptedStepObserver(void (*observer)()) {
  if (observer == nullptr) return;
  if (std::find(acceptedStepObservers.begin(), acceptedStepObservers.end(), observer) ==
      acceptedStepObservers.end())
    acceptedStepObservers.push_back(observer);
}

void RemoveAcceptedStepObserver(void (*observer)()) {
  std::erase(acceptedStepObservers, observer);
}

void CountNewtonIteration() { ++newtonIterations; }

long long NewtonIterations() { return newtonIterations; }

void ResetRunControl() {
  stopSignal = 0;
  interruptReceived = 0;
  terminateReceived = 0;
  timeStepObserver = nullptr;
  acceptedStepObservers.clear();
  newtonIterations = 0;
}

}  // namespace palvane
