#include "ensemble/EnsembleRun.h"

#include <iostream>
#include <string_view>

#include "core/ExitStatus.h"
#include "ensemble/LocalPool.h"
#include "ensemble/ParallelBackend.h"
#include "ensemble/SlurmBackend.h"

namespace palvane {

namespace {

// One round of `members` through the backend; false with `problem` when the backend cannot run.
bool RunRound(const TEnsembleFolder& ensemble, const std::vector<int>& members, const TRunSettings& settings,
              std::string& problem) {
  if (members.empty()) return true;
  switch (settings.Backend) {
    case TBackend::kParallel:
      return RunMembersWithParallel(ensemble, members, settings.Jobs, settings.SshLoginFile, settings.Quiet, problem);
    case TBackend::kSlurm:
      return RunMembersWithSlurm(ensemble, members, settings.Jobs, settings.Sbatch, settings.Quiet, problem);
    case TBackend::kLocal:
      break;
  }
  RunMembersLocally(ensemble, members, settings.Jobs, settings.Quiet);
  return true;
}

std::vector<int> FailedOf(const TEnsembleFolder& ensemble, const std::vector<int>& members) {
  std::vector<int> failed;
  for (int member : members)
    if (MemberStatus(ensemble, member) != 0) failed.push_back(member);
  return failed;
}

void ReportFailed(const TEnsembleFolder& ensemble, const std::vector<int>& failed, const std::string& then) {
  for (int member : failed) {
    const int status = MemberStatus(ensemble, member);
    std::cerr << "palvane ensemble: member " << member << " failed ("
              << (status < 0 ? std::string("no exit status recorded") : "exit status " + std::to_string(status))
              << "; see " << ensemble.MemberFile(member, "run.log") << ")" << then << '\n';
  }
}

}  // namespace

bool ParseWholeNumber(const std::string& text, int minimum, int& value) {
  try {
    std::size_t used = 0;
    const int parsed = std::stoi(text, &used);
    if (used != text.size() || parsed < minimum) return false;
    value = parsed;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool ParseRunSettings(int argc, char** argv, int first, TRunSettings& settings, std::vector<std::string>& rest,
                      std::string& problem) {
  for (int k = first; k < argc; ++k) {
    const std::string_view arg = argv[k];
    auto value = [&]() -> std::string { return k + 1 < argc ? std::string(argv[++k]) : std::string(); };
    if (arg == "--backend") {
      const std::string name = value();
      if (name == "local") settings.Backend = TBackend::kLocal;
      else if (name == "parallel") settings.Backend = TBackend::kParallel;
      else if (name == "slurm") settings.Backend = TBackend::kSlurm;
      else {
        problem = "unknown backend \"" + name + "\": expected local, parallel or slurm";
        return false;
      }
    } else if (arg == "-j" || arg == "--jobs") {
      const std::string text = value();
      if (!ParseWholeNumber(text, 1, settings.Jobs)) {
        problem = "option -j needs a number of members at once above 0, found \"" + text + "\"";
        return false;
      }
    } else if (arg == "--sshloginfile") {
      settings.SshLoginFile = value();
      if (settings.SshLoginFile.empty()) {
        problem = "option --sshloginfile needs a file";
        return false;
      }
    } else if (arg == "--sbatch") {
      const std::string option = value();
      if (option.empty()) {
        problem = "option --sbatch needs an sbatch option, e.g. --sbatch=--partition=long";
        return false;
      }
      settings.Sbatch.push_back(option);
    } else if (arg.starts_with("--sbatch=")) {
      settings.Sbatch.emplace_back(arg.substr(9));
    } else if (arg == "-q" || arg == "--quiet") {
      settings.Quiet = true;
    } else {
      rest.emplace_back(arg);
    }
  }
  return true;
}

std::vector<int> AllMembers(const TEnsembleFolder& ensemble) {
  std::vector<int> members;
  for (int member = 1; member <= ensemble.Members; ++member) members.push_back(member);
  return members;
}

std::vector<int> RunUnfinishedMembers(const TEnsembleFolder& ensemble, const std::vector<int>& members,
                                      const TRunSettings& settings) {
  const std::vector<int> pending = FailedOf(ensemble, members);
  if (!settings.Quiet && pending.size() < members.size())
    std::cout << "    " << members.size() - pending.size() << " members already finished: skipped\n";
  std::string problem;
  if (!RunRound(ensemble, pending, settings, problem)) {
    std::cerr << "palvane ensemble: " << problem << '\n';
    return pending;
  }
  const std::vector<int> failed = FailedOf(ensemble, pending);
  ReportFailed(ensemble, failed, ", run once more");
  if (!RunRound(ensemble, failed, settings, problem)) std::cerr << "palvane ensemble: " << problem << '\n';
  const std::vector<int> lost = FailedOf(ensemble, failed);
  ReportFailed(ensemble, lost, " again");
  return lost;
}

int RunEnsembleRun(int argc, char** argv) {
  TRunSettings settings;
  std::vector<std::string> rest;
  std::string problem;
  if (!ParseRunSettings(argc, argv, 1, settings, rest, problem) || rest.size() != 1) {
    std::cerr << "palvane ensemble run: "
              << (problem.empty() ? "give the ensemble folder, once, and the backend options" : problem)
              << "\nTry 'palvane ensemble --help'.\n";
    return kExitUsage;
  }
  try {
    const TEnsembleFolder ensemble = ReadEnsembleFolder(rest[0]);
    const std::vector<int> failed = RunUnfinishedMembers(ensemble, AllMembers(ensemble), settings);
    if (!settings.Quiet)
      std::cout << "    " << ensemble.Members - static_cast<int>(failed.size()) << " of " << ensemble.Members
                << " members finished\n";
    return failed.empty() ? kExitSuccess : kExitRunFailure;
  } catch (const std::exception& error) {
    std::cerr << "palvane ensemble run: " << error.what() << '\n';
    return kExitInputError;
  }
}

std::string BackendOptionsText() {
  return "  --backend B          local (the default: worker processes on this machine),\n"
         "                       parallel (GNU parallel) or slurm (one sbatch --array job)\n"
         "  -j N                 at most N members at once (local, parallel: default one per\n"
         "                       core; slurm: the array's %N throttle, default none)\n"
         "  --sshloginfile FILE  parallel: spread the members over the hosts of FILE (the\n"
         "                       ensemble folder and palvane at the same paths on each)\n"
         "  --sbatch OPTION      slurm: pass OPTION to sbatch (repeatable), e.g.\n"
         "                       --sbatch=--partition=long --sbatch=--time=01:00:00\n"
         "  -q, --quiet          no progress lines\n";
}

}  // namespace palvane
