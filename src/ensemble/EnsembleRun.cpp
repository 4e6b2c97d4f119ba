/*
 * Runs the members of an ensemble through a chosen backend and gives those that fail a second try.
 * The recorded exit status of each member is the shared state: status 0 means finished, and the
 * statuses are read anew after each round, so a repeated call takes up only what is left.
 * RunEnsembleRun parses the options, claims the folder and hands the members to
 * RunUnfinishedMembers, which the match also calls for each of its iterations. That function sends
 * each round through RunMembersOnce and checks for a stop signal before, between and after the
 * rounds, leaving by TInterruption when there was one.
 */
#include "ensemble/EnsembleRun.h"

#include <algorithm>
#include <iostream>
#include <string_view>

#include "core/Errors.h"
#include "core/ExitStatus.h"
#include "core/RunControl.h"
#include "ensemble/LocalPool.h"
#include "ensemble/ParallelBackend.h"
#include "ensemble/Processes.h"
#include "ensemble/SlurmBackend.h"

namespace palvane {

namespace {

// Any status but 0 counts, including the negative one that stands for no recorded status, so
// members never run are picked up too. The order of `members` is kept.
std::vector<int> FailedOf(const TEnsembleFolder& ensemble, const std::vector<int>& members) {
  std::vector<int> failed;
  for (int member : members)
    if (MemberStatus(ensemble, member) != 0) failed.push_back(member);
  return failed;
}

bool Contains(const std::vector<int>& members, int member) {
  return std::find(members.begin(), members.end(), member) != members.end();
}

// The members of `members` that are not in `others`.
std::vector<int> Without(const std::vector<int>& members, const std::vector<int>& others) {
  std::vector<int> rest;
  for (int member : members)
    if (!Contains(others, member)) rest.push_back(member);
  return rest;
}

// `then` ends the message and tells what follows: the first round passes ", run once more", the
// second " again".
void ReportFailed(const TEnsembleFolder& ensemble, const std::vector<int>& failed, const std::string& then) {
  for (int member : failed) {
    const int status = MemberStatus(ensemble, member);
    std::cerr << "palvane ensemble: member " << member << " failed ("
              << (status < 0 ? std::string("no exit status recorded") : "exit status " + std::to_string(status))
              << "; see " << ensemble.MemberFile(member, "run.log") << ")" << then << '\n';
  }
}

void ReportTimedOut(const TEnsembleFolder& ensemble, const std::vector<int>& timedOut, const TRunSettings& settings) {
  for (int member : timedOut)
    std::cerr << "palvane ensemble: member " << member << " failed: it ran longer than the member timeout of "
              << settings.MemberTimeout << " s and was stopped (see " << ensemble.MemberFile(member, "run.log")
              << "); not run again\n";
}

// After a stop signal: where the members stand, on standard error, then TInterruption.
void StopWhereSignalled(const TEnsembleFolder& ensemble, const std::vector<int>& members) {
  // 0 means no signal has come; the callers then simply go on.
  const int signal = FirstStopSignal();
  if (signal == 0) return;
  std::vector<int> finished, stopped, unfinished;
  for (int member : members) {
    // Three groups: status 0 is finished, kExitInterrupted was cut off while running, and anything
    // else, a missing status included, is not finished.
    const int status = MemberStatus(ensemble, member);
    (status == 0 ? finished : status == kExitInterrupted ? stopped : unfinished).push_back(member);
  }
  const TInterruption stop(signal);
  std::cerr << "palvane ensemble: stopped by " << stop.SignalName() << ": " << finished.size() << " of "
            << members.size() << " members finished";
  if (!stopped.empty()) std::cerr << ", stopped while running: " << ArrayList(stopped);
  if (!unfinished.empty()) std::cerr << ", not finished: " << ArrayList(unfinished);
  std::cerr << "; running the ensemble again goes on with the members not finished\n";
  throw stop;
}

}  // namespace

// The words in order: this executable, the settings' words before, the folder, the member's
// number, the settings' words after. Folder and number stay next to each other whatever the
// settings add.
std::vector<std::string> MemberCommandLine(const TEnsembleFolder& ensemble, const TRunSettings& settings, int member) {
  std::vector<std::string> words = {OwnExecutable()};
  words.insert(words.end(), settings.Command.Before.begin(), settings.Command.Before.end());
  words.insert(words.end(), {ensemble.Folder, std::to_string(member)});
  words.insert(words.end(), settings.Command.After.begin(), settings.Command.After.end());
  return words;
}

// One round over `members`, without a retry. False means the backend reported a `problem`; the
// failure of a single member does not show in the result but in its status. The local pool has no
// such problem to report, so that path returns true.
bool RunMembersOnce(const TEnsembleFolder& ensemble, const std::vector<int>& members, const TRunSettings& settings,
                    std::vector<int>& timedOut, std::string& problem) {
  // Nothing to run is a success, and no backend is started for it. RunUnfinishedMembers relies on
  // this when all members are finished or none needs the second round.
  if (members.empty()) return true;
  switch (settings.Backend) {
    case TBackend::kParallel:
      return RunMembersWithParallel(ensemble, members, settings, timedOut, problem);
    case TBackend::kSlurm:
      return RunMembersWithSlurm(ensemble, members, settings, timedOut, problem);
    case TBackend::kLocal:
      break;
  }
  RunMembersLocally(ensemble, members, settings, timedOut);
  return true;
}

// `value` is written only on success, so a caller's default survives a bad text. An empty text or
// a number too large for an int makes stoi throw, which ends as false.
bool ParseWholeNumber(const std::string& text, int minimum, int& value) {
  try {
    std::size_t used = 0;
    const int parsed = std::stoi(text, &used);
    // stoi stops at the first character that is no digit: for "12x" it gives 12 with `used` at 2,
    // and the comparison with the size 3 refuses it.
    if (used != text.size() || parsed < minimum) return false;
    value = parsed;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Takes the options shared by the commands and leaves every other word in `rest`, in order, for
// the caller to judge; the match finds its own options there. On false, `settings` may already
// hold the options read before the bad one.
bool ParseRunSettings(int argc, char** argv, int first, TRunSettings& settings, std::vector<std::string>& rest,
                      std::string& problem) {
  for (int k = first; k < argc; ++k) {
    const std::string_view arg = argv[k];
    // Takes the next word and moves `k` past it, so the loop does not read it as an option. At the
    // end of the line it gives an empty string, which the checks below refuse.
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
      // 9 is the length of "--sbatch=": from "--sbatch=--partition=long" the option
      // "--partition=long" is kept.
      settings.Sbatch.emplace_back(arg.substr(9));
    } else if (arg == "--member-timeout") {
      const std::string text = value();
      if (!ParseWholeNumber(text, 1, settings.MemberTimeout)) {
        problem = "option --member-timeout needs a number of seconds above 0, found \"" + text + "\"";
        return false;
      }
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

// A lock that cannot be had is reported here but does not throw: the caller must ask Held() and
// leave when it is false.
TEnsembleClaim::TEnsembleClaim(const TEnsembleFolder& ensemble, const std::string& command,
                               const std::string& program) {
  const std::string path = ensemble.Folder + "/ensemble.lock";
  std::string holder;
  if (!lock_.Lock(path, holder))
    std::cerr << program << " " << command << ": the ensemble " << ensemble.Folder << " is already running"
              << (holder.empty() ? std::string() : " (process " + holder + ")") << "; its lock file is " << path
              << '\n';
}

// Returns the members still unfinished, in ascending order. For example, of members 1 to 5 with 1
// finished, 2 to 5 are run; if 3 times out and 4 and 5 fail, only 4 and 5 run again; if 5 fails
// again, the result is 3 and 5.
std::vector<int> RunUnfinishedMembers(const TEnsembleFolder& ensemble, const std::vector<int>& members,
                                      const TRunSettings& settings) {
  const TPassedOnStopSignals stopSignals;
  // A signal that came before this call stops it here, before any member is started.
  StopWhereSignalled(ensemble, members);
  const std::vector<int> pending = FailedOf(ensemble, members);
  if (!settings.Quiet && pending.size() < members.size())
    std::cout << "    " << members.size() - pending.size() << " members already finished: skipped\n";
  std::string problem;
  std::vector<int> timedOut;
  if (!RunMembersOnce(ensemble, pending, settings, timedOut, problem)) {
    std::cerr << "palvane ensemble: " << problem << '\n';
    // A backend problem in the first round ends the work without a second one: everything that was
    // pending is returned as unfinished.
    return pending;
  }
  StopWhereSignalled(ensemble, members);
  // A member that timed out also lacks status 0, so it is taken out here; it would probably only
  // use up its time again.
  const std::vector<int> failed = Without(FailedOf(ensemble, pending), timedOut);
  ReportTimedOut(ensemble, timedOut, settings);
  ReportFailed(ensemble, failed, ", run once more");
  // A list of its own, so that the second report does not name the members of the first round's
  // timeouts again.
  std::vector<int> timedOutAgain;
  if (!RunMembersOnce(ensemble, failed, settings, timedOutAgain, problem))
    std::cerr << "palvane ensemble: " << problem << '\n';
  StopWhereSignalled(ensemble, members);
  // Read from the statuses even after a backend problem in the second round, so members that did
  // finish are not counted as lost.
  const std::vector<int> lost = FailedOf(ensemble, failed);
  ReportTimedOut(ensemble, timedOutAgain, settings);
  ReportFailed(ensemble, Without(lost, timedOutAgain), " again");
  std::vector<int> unfinished = timedOut;
  unfinished.insert(unfinished.end(), lost.begin(), lost.end());
  // Two lists were joined: timed out {4} and lost {2} give {4, 2}, which is put back in order.
  std::sort(unfinished.begin(), unfinished.end());
  return unfinished;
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
    // Claimed before any status is read, and held until the try block is left, so that two
    // processes do not run the same members at once.
    const TEnsembleClaim claim(ensemble, "run");
    if (!claim.Held()) return kExitCaseRunning;
    const std::vector<int> failed = RunUnfinishedMembers(ensemble, AllMembers(ensemble), settings);
    if (!settings.Quiet)
      std::cout << "    " << ensemble.Members - static_cast<int>(failed.size()) << " of " << ensemble.Members
                << " members finished\n";
    return failed.empty() ? kExitSuccess : kExitRunFailure;
  } catch (const TInterruption&) {
    // No message here, as StopWhereSignalled has already told where the members stand.
    return kExitInterrupted;
  } catch (const std::exception& error) {
    std::cerr << "palvane ensemble run: " << error.what() << '\n';
    return kExitInputError;
  }
}

// The text is kept by hand beside ParseRunSettings: an option added or changed there must be
// changed here as well.
std::string BackendOptionsText() {
  return "  --backend B          local (the default: worker processes on this machine),\n"
         "                       parallel (GNU parallel) or slurm (one sbatch --array job)\n"
         "  -j N                 at most N members at once (local, parallel: default one per\n"
         "                       core; slurm: the array's %N throttle, default none)\n"
         "  --sshloginfile FILE  parallel: spread the members over the hosts of FILE (the\n"
         "                       ensemble folder and palvane at the same paths on each)\n"
         "  --sbatch OPTION      slurm: pass OPTION to sbatch (repeatable), e.g.\n"
         "                       --sbatch=--partition=long --sbatch=--time=01:00:00\n"
         "  --member-timeout S   stop a member still running after S seconds (local: SIGTERM,\n"
         "                       SIGKILL 10 s later; parallel: --timeout; slurm: --time, in\n"
         "                       whole minutes); it counts as failed and is not run again\n"
         "  -q, --quiet          no progress lines\n";
}

}  // namespace palvane
