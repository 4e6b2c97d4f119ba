// The GNU parallel backend: the members as the jobs of one "parallel" run, spread over the hosts
// of an --sshloginfile when one is given (the ensemble folder and palvane must then have the same
// paths on every host, as on a shared file system). Its job log is kept as DIR/parallel.joblog.
#pragma once

#include <string>
#include <vector>

#include "ensemble/EnsembleFolder.h"

namespace palvane {

// Runs `members`; false with `problem` set when parallel cannot be run at all.
bool RunMembersWithParallel(const TEnsembleFolder& ensemble, const std::vector<int>& members, int jobs,
                            const std::string& sshLoginFile, bool quiet, std::string& problem);

}  // namespace palvane
