#include "core/RunControl.h"

#include <algorithm>
#include <utility>
#include <atomic>
#include <cstdint>

#include "core/Errors.h"

namespace palvane {

namespace {

// Everything the signal handlers record, in one word that they change atomically:
//   bits 0-7   the signal that asked the run to stop (CatchStopSignals), 0 for none;
//   bits 8, 9  SIGINT, SIGTERM asked the run to stop once (then they are not caught again);
//   bits 10-17 the first signal counted while a TPassedOnStopSignals lives;
//   bits 18-31 how many were counted.
std::atomic<std::uint32_t> signalWord{0};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "a signal handler may only use a lock-free word");

constexpr std::uint32_t kSignalMask = 0xFF;
constexpr std::uint32_t kInterruptSeen = 1u << 8, kTerminateSeen = 1u << 9;
constexpr int kFirstShift = 10, kCountShift = 18;
constexpr std::uint32_t kFirstMask = kSignalMask << kFirstShift;
constexpr std::uint32_t kCountMax = (~std::uint32_t{0}) >> kCountShift;

std::uint32_t SeenBit(int signal) { return signal == SIGINT ? kInterruptSeen : kTerminateSeen; }

// Only records the signal: the run stops where its state is whole. The default action comes back,
// so that a second signal ends a run that does not reach a time-step boundary.
extern "C" void AskToStop(int signal) {
  std::uint32_t word = signalWord.load();
  while (!signalWord.compare_exchange_weak(
      word, (word & ~kSignalMask) | (static_cast<std::uint32_t>(signal) & kSignalMask) | SeenBit(signal))) {
  }
  std::signal(signal, SIG_DFL);
}

extern "C" void CountStopSignal(int signal) {
  std::uint32_t word = signalWord.load();
  for (;;) {
    std::uint32_t next = word;
    if ((word & kFirstMask) == 0) next |= (static_cast<std::uint32_t>(signal) & kSignalMask) << kFirstShift;
    const std::uint32_t count = word >> kCountShift;
    if (count < kCountMax) next = (next & ~(kCountMax << kCountShift)) | ((count + 1) << kCountShift);
    if (signalWord.compare_exchange_weak(word, next)) return;
  }
}

// Catching SIGCHLD (doing nothing with it) makes the end of a child cut a sleep short.
extern "C" void NoticeChildEnd(int) {}

// Installs `handler` for `signal`, the previous action kept in `saved`. Interrupted calls go on
// (a read of another program's output, say); a sleep, which is never resumed, returns to its caller.
void Catch(int signal, void (*handler)(int), struct sigaction& saved) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, &saved);
}

// Whether `call` is the function-pointer observer `observer`.
bool IsPointer(const std::function<void()>& call, void (*observer)()) {
  void (*const* target)() = call.target<void (*)()>();
  return target != nullptr && *target == observer;
}

bool CountingAlready() {
  struct sigaction current {};
  sigaction(SIGINT, nullptr, &current);
  return current.sa_handler == CountStopSignal;
}

}  // namespace

void CatchStopSignals() {
  const std::uint32_t word = signalWord.load();
  if ((word & kInterruptSeen) == 0) std::signal(SIGINT, AskToStop);
  if ((word & kTerminateSeen) == 0) std::signal(SIGTERM, AskToStop);
}

void ReleaseStopSignals() {
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
}

int StopSignal() { return static_cast<int>(signalWord.load() & kSignalMask); }

void ClearStopRequest() { signalWord.fetch_and(~kSignalMask); }

void ForgetStopSignals() { signalWord.store(0); }

void StopIfAsked() {
  const int signal = StopSignal();
  if (signal != 0) throw TInterruption(signal);
}

TPassedOnStopSignals::TPassedOnStopSignals() {
  if (CountingAlready()) return;
  outermost_ = true;
  signalWord.fetch_and(~(kFirstMask | (kCountMax << kCountShift)));
  Catch(SIGINT, CountStopSignal, savedInt_);
  Catch(SIGTERM, CountStopSignal, savedTerm_);
  Catch(SIGCHLD, NoticeChildEnd, savedChild_);
}

TPassedOnStopSignals::~TPassedOnStopSignals() {
  if (!outermost_) return;
  sigaction(SIGINT, &savedInt_, nullptr);
  sigaction(SIGTERM, &savedTerm_, nullptr);
  sigaction(SIGCHLD, &savedChild_, nullptr);
}

int FirstStopSignal() { return static_cast<int>((signalWord.load() & kFirstMask) >> kFirstShift); }

int StopSignalCount() { return static_cast<int>(signalWord.load() >> kCountShift); }

void TRunControl::PassTimeStepBoundary() const {
  StopIfAsked();
  if (timeStepObserver_) timeStepObserver_();
}

void TRunControl::SetTimeStepObserver(std::function<void()> observer) { timeStepObserver_ = std::move(observer); }

void TRunControl::PassAcceptedTimeStep() const {
  for (const TObserver& observer : acceptedStepObservers_) observer.Call();
}

void TRunControl::AddAcceptedStepObserver(void (*observer)()) {
  if (observer == nullptr) return;
  if (std::none_of(acceptedStepObservers_.begin(), acceptedStepObservers_.end(),
                   [&](const TObserver& o) { return o.Handle == 0 && IsPointer(o.Call, observer); }))
    acceptedStepObservers_.push_back({0, observer});
}

void TRunControl::RemoveAcceptedStepObserver(void (*observer)()) {
  std::erase_if(acceptedStepObservers_,
                [&](const TObserver& o) { return o.Handle == 0 && IsPointer(o.Call, observer); });
}

int TRunControl::AttachAcceptedStepObserver(std::function<void()> observer) {
  acceptedStepObservers_.push_back({++lastHandle_, std::move(observer)});
  return lastHandle_;
}

void TRunControl::DetachAcceptedStepObserver(int handle) {
  std::erase_if(acceptedStepObservers_, [&](const TObserver& o) { return o.Handle == handle; });
}

}  // namespace palvane
