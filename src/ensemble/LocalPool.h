// The local backend: a pool of worker processes on this machine, each running one member.
#pragma once

#include <vector>

#include "ensemble/EnsembleFolder.h"

namespace palvane {

// Runs `members` with at most `jobs` at once (0: one per core), writing a progress line (done,
// failed, running, time left) as each ends unless `quiet`.
void RunMembersLocally(const TEnsembleFolder& ensemble, const std::vector<int>& members, int jobs, bool quiet);

}  // namespace palvane
