#include "ensemble/ParallelBackend.h"

#include <unistd.h>

#include <iostream>

#include "ensemble/Processes.h"

namespace palvane {

bool RunMembersWithParallel(const TEnsembleFolder& ensemble, const std::vector<int>& members, int jobs,
                            const std::string& sshLoginFile, bool quiet, std::string& problem) {
  if (!HasProgram("parallel")) {
    problem = "GNU parallel (the program \"parallel\") is not installed";
    return false;
  }
  // "+": every round of the ensemble appends its jobs to the one log.
  std::vector<std::string> args = {"parallel", "--joblog", "+" + ensemble.Folder + "/parallel.joblog"};
  if (jobs > 0) args.insert(args.end(), {"-j", std::to_string(jobs)});
  if (!sshLoginFile.empty()) args.insert(args.end(), {"--sshloginfile", sshLoginFile});
  if (!quiet && isatty(STDOUT_FILENO)) args.push_back("--progress");
  args.insert(args.end(), {OwnExecutable(), "ensemble", "run-member", ensemble.Folder, "{}", ":::"});
  for (int member : members) args.push_back(std::to_string(member));
  const int status = RunProgram(args);
  if (status == 127 || status == 255) {
    problem = "GNU parallel could not run the members (exit status " + std::to_string(status) + ")";
    return false;
  }
  return true;
}

}  // namespace palvane
