/*
 * Runs ensemble members as child processes on this machine and polls them in one loop until none
 * is left. Each turn starts members up to the job limit, reaps the workers that have ended,
 * forwards new stop signals, then applies the time limits. These steps share one map from process
 * id to worker: an entry is added at the start and erased when the process is reaped.
 */
#include "ensemble/LocalPool.h"

#include <sys/wait.h>

#include <csignal>
#include <chrono>
#include <iostream>
#include <map>
#include <thread>

#include "core/RunControl.h"
#include "core/TextFormats.h"
#include "ensemble/Processes.h"

namespace palvane {

namespace {

using TClock = std::chrono::steady_clock;

double SecondsSince(TClock::time_point start) {
  return std::chrono::duration<double>(TClock::now() - start).count();
}

// A member's worker process: when it started, and when it was first asked to stop.
struct TWorker {
  int Member = 0;
  TClock::time_point Started;
  bool Asked = false;
  TClock::time_point AskedAt;
};

// The pool's state between two looks at its workers.
class TPool {
 public:
  TPool(const TEnsembleFolder& ensemble, const std::vector<int>& members, const TRunSettings& settings)
      : ensemble_(ensemble), members_(members), settings_(settings), start_(TClock::now()) {
    // hardware_concurrency may return 0 when the count is unknown. A limit of 0 would start
    // nothing while Busy stayed true, so at least one job is allowed.
    jobs_ = settings.Jobs > 0 ? settings.Jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  }

  // After a stop signal the members not yet started no longer count, but the running ones still
  // have to be reaped.
  bool Busy() const { return !running_.empty() || (next_ < members_.size() && StopSignalCount() == 0); }

  void StartMembers() {
    while (StopSignalCount() == 0 && next_ < members_.size() && static_cast<int>(running_.size()) < jobs_) {
      const int member = members_[next_++];
      const pid_t pid = StartProgram(MemberCommandLine(ensemble_, settings_, member));
      if (pid < 0) {
        ++failed_;
        continue;
      }
      running_[pid] = {member, TClock::now(), false, {}};
    }
  }

  // Reaps every worker that has ended; false when none had.
  bool ReapEnded() {
    bool any = false;
    for (;;) {
      int status = 0;
      const pid_t pid = waitpid(-1, &status, WNOHANG);
      if (pid <= 0) return any;
      const auto found = running_.find(pid);
      // waitpid(-1) takes any child of this process; one that is not in the map is reaped without
      // being counted.
      if (found == running_.end()) continue;
      running_.erase(found);
      any = true;
      ++done_;
      if (ExitCodeOf(status) != 0) ++failed_;
      ReportProgress();
    }
  }

  // Passes on the stop signals that came since the last look.
  void PassOnStopSignals() {
    const int count = StopSignalCount();
    if (count == passedOn_) return;
    passedOn_ = count;
    for (auto& [pid, worker] : running_) Ask(pid, worker, FirstStopSignal());
  }

  // Asks the members past their timeout to stop, and kills those asked too long ago.
  void EnforceBounds(std::vector<int>& timedOut) {
    for (auto& [pid, worker] : running_) {
      // A worker already asked to stop by a forwarded signal is not listed as timed out, and Asked
      // keeps a member from being listed twice.
      if (!worker.Asked && settings_.MemberTimeout > 0 && SecondsSince(worker.Started) > settings_.MemberTimeout) {
        Ask(pid, worker, SIGTERM);
        timedOut.push_back(worker.Member);
      }
      if (worker.Asked && SecondsSince(worker.AskedAt) > kStopGraceSeconds) kill(-pid, SIGKILL);
    }
  }

 private:
  static void Ask(pid_t pid, TWorker& worker, int signal) {
    // The negative id addresses the process group, not just the worker. AskedAt keeps the time of
    // the first request, so a second signal does not extend the grace period.
    kill(-pid, signal);
    if (worker.Asked) return;
    worker.Asked = true;
    worker.AskedAt = TClock::now();
  }

  void ReportProgress() const {
    if (settings_.Quiet) return;
    const int total = static_cast<int>(members_.size());
    // Mean time per ended member times those left: 3 of 12 done after 60 s gives 60 / 3 * 9 = 180
    // s. ReapEnded raises done_ first, so the divisor is at least 1.
    const double left = SecondsSince(start_) / done_ * (total - done_);
    std::cout << "    members done " << done_ << " of " << total << ", failed " << failed_ << ", running "
              << running_.size() << ", time left about " << FormatFixed(left, 0, 0) << " s\n"
              << std::flush;
  }

  const TEnsembleFolder& ensemble_;
  const std::vector<int>& members_;
  const TRunSettings& settings_;
  const TClock::time_point start_;
  int jobs_ = 1;
  std::map<pid_t, TWorker> running_;  // process -> its member
  std::size_t next_ = 0;
  int done_ = 0, failed_ = 0, passedOn_ = 0;
};

}  // namespace

void RunMembersLocally(const TEnsembleFolder& ensemble, const std::vector<int>& members, const TRunSettings& settings,
                       std::vector<int>& timedOut) {
  const TPassedOnStopSignals stopSignals;
  TPool pool(ensemble, members, settings);
  while (pool.Busy()) {
    pool.StartMembers();
    const bool ended = pool.ReapEnded();
    pool.PassOnStopSignals();
    pool.EnforceBounds(timedOut);
    // Pauses only when nothing ended, so a freed slot is refilled without delay.
    if (!ended) PauseBriefly();
  }
}

}  // namespace palvane
