// The Slurm backend: the members as the tasks of one "sbatch --array" job (with a %K throttle and
// the user's sbatch options), waited for by polling squeue; the tasks that failed are named from
// sacct where the cluster keeps accounting, otherwise from its job-completion file, otherwise from
// the states squeue showed while it listed the job.
#pragma once

#include <string>
#include <vector>

#include "ensemble/EnsembleFolder.h"

namespace palvane {

// Runs `members`; false with `problem` set when the job cannot be submitted.
bool RunMembersWithSlurm(const TEnsembleFolder& ensemble, const std::vector<int>& members, int throttle,
                         const std::vector<std::string>& sbatchOptions, bool quiet, std::string& problem);

// The array-task list of sbatch for `members`: "1-3,7,9-10".
std::string ArrayList(const std::vector<int>& members);

}  // namespace palvane
