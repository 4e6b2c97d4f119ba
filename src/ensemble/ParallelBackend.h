// The GNU parallel backend: the members as the jobs of one "parallel" run, spread over the hosts
// of an --sshloginfile when one is given (the ensemble folder and palvane must then have the same
// paths on every host, as on a shared file system). Its job log is kept as DIR/parallel.joblog.
#pragma once

#include <string>
#include <vector>

#include "ensemble/EnsembleFolder.h"
#include "ensemble/EnsembleRun.h"

namespace palvane {

// Runs `members`; false with `problem` set when parallel cannot be run at all. A member still
// running after settings.MemberTimeout seconds is stopped by parallel's --timeout (SIGTERM, then
// SIGKILL kStopGraceSeconds later) and added to `timedOut`. A stop signal (see TPassedOnStopSignals) is
// passed on to parallel, which stops its jobs the same way and starts no more.
bool RunMembersWithParallel(const TEnsembleFolder& ensemble, const std::vector<int>& members,
                            const TRunSettings& settings, std::vector<int>& timedOut, std::string& problem);

}  // namespace palvane
