// The local backend: a pool of worker processes on this machine, each running one member.
#pragma once

#include <vector>

#include "ensemble/EnsembleFolder.h"
#include "ensemble/EnsembleRun.h"

namespace palvane {

// Runs `members` with at most settings.Jobs at once (0: one per core), writing a progress line
// (done, failed, running, time left) as each ends unless settings.Quiet. A member still running
// after settings.MemberTimeout seconds (0: no bound) is sent SIGTERM, killed kStopGraceSeconds
// later if it has not ended by then, and added to `timedOut`. A stop signal (see TPassedOnStopSignals)
// starts no more members and is passed on to the running ones, which are killed
// kStopGraceSeconds after the first one if they have not ended by then.
void RunMembersLocally(const TEnsembleFolder& ensemble, const std::vector<int>& members, const TRunSettings& settings,
                       std::vector<int>& timedOut);

}  // namespace palvane
