#include "ensemble/ParallelBackend.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/RunControl.h"
#include "core/uSplitString.h"
#include "ensemble/Processes.h"

namespace palvane {

namespace {

// parallel's command line. --quote makes parallel quote every word of the job's command for the
// shell it runs the job in (and for ssh), so that no character is read as shell syntax; every word
// of the member command but the program reaches the jobs as the value of a replacement string
// ({1}, {2}, ...: the ensemble folder and the caller's words alike), so that none of its characters
// is read as one of parallel's own replacement strings either. The members are the last input
// source, so that a job's sequence number is its member's place in `members`.
std::vector<std::string> ParallelArguments(const TEnsembleFolder& ensemble, const std::vector<int>& members,
                                           const TRunSettings& settings, const std::string& jobLog) {
  // "+": every round of the ensemble appends its jobs to the one log.
  std::vector<std::string> args = {"parallel", "--quote", "--joblog", "+" + jobLog};
  if (settings.Jobs > 0) args.insert(args.end(), {"-j", std::to_string(settings.Jobs)});
  if (!settings.SshLoginFile.empty()) args.insert(args.end(), {"--sshloginfile", settings.SshLoginFile});
  if (!settings.Quiet && isatty(STDOUT_FILENO)) args.push_back("--progress");
  // How a job is stopped, on its timeout and when parallel itself is asked to stop.
  const std::string grace = std::to_string(static_cast<int>(kStopGraceSeconds * 1000));
  args.insert(args.end(), {"--termseq", "TERM," + grace + ",KILL,25"});
  if (settings.MemberTimeout > 0) args.insert(args.end(), {"--timeout", std::to_string(settings.MemberTimeout)});
  // The program, then one replacement string per word: the member's number is the last source.
  const std::vector<std::string> words = MemberCommandLine(ensemble, settings, 0);
  const std::size_t memberWord = settings.Command.MemberWord();
  std::vector<std::string> values;
  args.push_back(words.front());
  for (std::size_t k = 1; k < words.size(); ++k) {
    if (k == memberWord) {
      args.push_back("{" + std::to_string(words.size() - 1) + "}");
      continue;
    }
    values.push_back(words[k]);
    args.push_back("{" + std::to_string(values.size()) + "}");
  }
  for (const std::string& value : values) args.insert(args.end(), {":::", value});
  args.push_back(":::");
  for (int member : members) args.push_back(std::to_string(member));
  return args;
}

// Waits for parallel to end, passing on every stop signal as SIGINT, which parallel heeds from its
// first moment (it ignores SIGTERM until it has started its jobs) and answers by stopping them
// with its --termseq. Should it not end well after that, it is killed. Its exit status.
int WatchParallel(pid_t pid) {
  using TClock = std::chrono::steady_clock;
  int passedOn = 0;
  TClock::time_point askedAt;
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) return ExitCodeOf(status);
    if (ended < 0 && errno != EINTR) return 127;
    if (StopSignalCount() != passedOn) {
      if (passedOn == 0) askedAt = TClock::now();
      passedOn = StopSignalCount();
      kill(pid, SIGINT);
    }
    if (passedOn > 0 && std::chrono::duration<double>(TClock::now() - askedAt).count() > 3 * kStopGraceSeconds)
      kill(-pid, SIGKILL);
    PauseBriefly();
  }
}

// The members whose jobs, among the lines the job log gained past `offset`, were ended by a signal
// after running for the timeout: those parallel's --timeout stopped. A job's sequence number is
// its place in `members`.
std::vector<int> TimedOutMembers(const std::string& jobLog, std::uintmax_t offset, const std::vector<int>& members,
                                 int timeout) {
  std::vector<int> timedOut;
  std::ifstream in(jobLog, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::vector<std::string> field;
    for (std::string f; field.size() < 8 && std::getline(fields, f, '\t');)
      field.push_back(f.substr(std::min(f.find_first_not_of(' '), f.size())));  // the runtime is right-aligned
    if (field.size() < 8) continue;
    int seq = 0, signal = 0;
    double runtime = 0.0;
    if (!ParseInteger(field[0], seq) || !ParseReal(field[3], runtime) || !ParseInteger(field[7], signal)) continue;
    if (seq >= 1 && seq <= static_cast<int>(members.size()) && signal != 0 && runtime >= timeout)
      timedOut.push_back(members[static_cast<std::size_t>(seq - 1)]);
  }
  return timedOut;
}

}  // namespace

bool RunMembersWithParallel(const TEnsembleFolder& ensemble, const std::vector<int>& members,
                            const TRunSettings& settings, std::vector<int>& timedOut, std::string& problem) {
  if (!HasProgram("parallel")) {
    problem = "GNU parallel (the program \"parallel\") is not installed";
    return false;
  }
  const std::string jobLog = ensemble.Folder + "/parallel.joblog";
  std::error_code error;
  const std::uintmax_t logged = std::filesystem::exists(jobLog, error) ? std::filesystem::file_size(jobLog, error) : 0;
  if (OwnExecutable().find('{') != std::string::npos) {
    problem = "the path of palvane, " + OwnExecutable() + ", holds a \"{\", which GNU parallel would read as a "
              "replacement string";
    return false;
  }
  const TPassedOnStopSignals stopSignals;
  const pid_t pid = StartProgram(ParallelArguments(ensemble, members, settings, jobLog));
  const int status = pid < 0 ? 127 : WatchParallel(pid);
  if (StopSignalCount() > 0) return true;
  if (status == 127 || status == 255) {
    problem = "GNU parallel could not run the members (exit status " + std::to_string(status) + ")";
    return false;
  }
  if (settings.MemberTimeout > 0) {
    const std::vector<int> stopped = TimedOutMembers(jobLog, error ? 0 : logged, members, settings.MemberTimeout);
    timedOut.insert(timedOut.end(), stopped.begin(), stopped.end());
  }
  return true;
}

}  // namespace palvane
