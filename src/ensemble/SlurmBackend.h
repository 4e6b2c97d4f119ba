// The Slurm backend: the members as the tasks of one "sbatch --array" job (with a %K throttle and
// the user's sbatch options), waited for by polling squeue; the tasks that failed are named from
// sacct where the cluster keeps accounting, otherwise from its job-completion file, otherwise from
// the states squeue showed while it listed the job.
#pragma once

#include <string>
#include <vector>

#include "ensemble/EnsembleFolder.h"
#include "ensemble/EnsembleRun.h"

namespace palvane {

// Runs `members` (at most settings.Jobs at once when it is above 0, settings.Sbatch passed to
// sbatch); false with `problem` set when the job cannot be submitted. settings.MemberTimeout
// becomes the tasks' time limit (--time, in whole minutes, rounded up); the members of the tasks
// that reached it are added to `timedOut`. A stop signal (see TPassedOnStopSignals) cancels the job and
// waits until its tasks have ended.
bool RunMembersWithSlurm(const TEnsembleFolder& ensemble, const std::vector<int>& members,
                         const TRunSettings& settings, std::vector<int>& timedOut, std::string& problem);

// The array-task list of sbatch for `members`: "1-3,7,9-10".
std::string ArrayList(const std::vector<int>& members);

}  // namespace palvane
