#include "ensemble/SlurmBackend.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>

#include "core/Errors.h"
#include "core/RunControl.h"
#include "ensemble/EnsembleRun.h"
#include "ensemble/Processes.h"

namespace palvane {

namespace {

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// sbatch reads "%" in an --output path as the start of one of its symbols ("%%" is the character
// itself), and a path that holds a backslash as one without symbols, from which it drops the
// backslash. Such a folder cannot be named there: its tasks write their logs themselves.
bool TasksWriteTheirLogs(const TEnsembleFolder& ensemble) { return ensemble.Folder.find('\\') != std::string::npos; }

// sbatch's --output: DIR/slurm-JOB_TASK.log, or nothing when the tasks write their logs themselves.
std::string OutputOption(const TEnsembleFolder& ensemble) {
  if (TasksWriteTheirLogs(ensemble)) return "--output=/dev/null";
  std::string folder;
  for (char c : ensemble.Folder) folder += c == '%' ? std::string("%%") : std::string(1, c);
  return "--output=" + folder + "/slurm-%A_%a.log";
}

// DIR/slurm-array.sh: the array task runs its member's command.
std::string WriteJobScript(const TEnsembleFolder& ensemble, const TRunSettings& settings) {
  const std::string path = ensemble.Folder + "/slurm-array.sh";
  std::ofstream file(path);
  file << "#!/bin/sh\n"
       << "# One task of the ensemble's array job: the member numbered by the task.\n";
  if (TasksWriteTheirLogs(ensemble))
    file << "exec >" << Quoted(ensemble.Folder) << "/\"slurm-${SLURM_ARRAY_JOB_ID}_${SLURM_ARRAY_TASK_ID}.log\" 2>&1\n";
  // The member command with the task's number in place of the member's.
  const std::vector<std::string> words = MemberCommandLine(ensemble, settings, 0);
  const std::size_t memberWord = settings.Command.MemberWord();
  file << "exec";
  for (std::size_t k = 0; k < words.size(); ++k)
    file << ' ' << (k == memberWord ? std::string("\"$SLURM_ARRAY_TASK_ID\"") : Quoted(words[k]));
  file << '\n';
  file.close();
  if (!file) throw TRunError("cannot write " + path);
  chmod(path.c_str(), 0755);
  return path;
}

// What squeue last showed of one task of the array job ("JOB_TASK"): its state and exit code
// ("3:0", code and signal, as sacct writes it).
struct TTaskRecord {
  std::string State, ExitCode;
};
using TTaskRecords = std::map<std::string, TTaskRecord>;

// The states in which a task has ended; a task in any other state may still run.
constexpr std::string_view kEndedStates[] = {"COMPLETED", "FAILED",   "CANCELLED", "TIMEOUT",      "NODE_FAIL",
                                             "PREEMPTED", "BOOT_FAIL", "DEADLINE",  "OUT_OF_MEMORY"};

bool HasEnded(const std::string& state) {
  return std::find(std::begin(kEndedStates), std::end(kEndedStates), state) != std::end(kEndedStates);
}

// squeue's exit code of a job is the wait status: the code in its second byte, the signal below.
std::string ExitCodeText(const std::string& waitStatus) {
  int status = 0;
  if (!ParseWholeNumber(waitStatus, 0, status)) return waitStatus;
  return std::to_string((status >> 8) & 0xff) + ":" + std::to_string(status & 0x7f);
}

// Records the state of every task of `job` that squeue lists, in any state (the controller keeps
// an ended job for MinJobAge seconds); true while a task may still run.
bool JobRunning(const std::string& job, TTaskRecords& seen) {
  std::string output;
  if (RunProgram({"squeue", "-h", "-t", "all", "-j", job, "-O", "JobArrayID:64,State:24,exit_code:16"}, &output,
                 true) != 0)
    return false;  // the job is no longer known
  std::istringstream lines(output);
  bool running = false;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string task, state, status;
    if (!(words >> task >> state >> status)) continue;
    seen[task] = {state, ExitCodeText(status)};
    if (!HasEnded(state)) running = true;
  }
  return running;
}

// The job-completion file of the cluster (JobCompLoc of jobcomp/filetxt), or empty.
std::string JobCompletionFile() {
  std::string config;
  if (RunProgram({"scontrol", "show", "config"}, &config, true) != 0) return "";
  std::istringstream lines(config);
  std::string line, type, location;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string key, equals, value;
    words >> key >> equals >> value;
    if (key == "JobCompType") type = value;
    if (key == "JobCompLoc") location = value;
  }
  return type == "jobcomp/filetxt" ? location : "";
}

// The value of "Key=value" in a job-completion line, or empty.
std::string Field(const std::string& line, const std::string& key) {
  const std::size_t at = line.find(" " + key + "=");
  if (at == std::string::npos) return "";
  const std::size_t start = at + key.size() + 2;
  return line.substr(start, line.find(' ', start) - start);
}

// Names a task that did not complete; one stopped at its time limit joins `timedOut` by its
// member, the task's array index ("JOB_K").
void ReportFailedTask(const std::string& task, const std::string& state, const std::string& exitCode,
                      std::vector<int>& timedOut) {
  std::cerr << "palvane ensemble: Slurm task " << task << " ended " << state << " (exit code " << exitCode << ")\n";
  int member = 0;
  const std::size_t underscore = task.rfind('_');
  if (state == "TIMEOUT" && underscore != std::string::npos && ParseWholeNumber(task.substr(underscore + 1), 1, member))
    timedOut.push_back(member);
}

// Names the tasks of `job` that sacct records as not COMPLETED; false when sacct has no records
// (a cluster without accounting).
bool ReportFailedTasksFromAccounting(const std::string& job, std::vector<int>& timedOut) {
  std::string output;
  if (RunProgram({"sacct", "-n", "-P", "-X", "-j", job, "-o", "JobID,State,ExitCode"}, &output, true) != 0 ||
      output.find_first_not_of(" \n") == std::string::npos)
    return false;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string task, state, exitCode;
    std::getline(fields, task, '|');
    std::getline(fields, state, '|');
    std::getline(fields, exitCode, '|');
    if (!state.empty() && state != "COMPLETED") ReportFailedTask(task, state, exitCode, timedOut);
  }
  return true;
}

// Names the tasks of `job` that the job-completion file records as not COMPLETED; false when the
// cluster keeps no such file.
bool ReportFailedTasksFromCompletionFile(const std::string& job, std::vector<int>& timedOut) {
  const std::string path = JobCompletionFile();
  if (path.empty()) return false;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    line = " " + line;
    if (Field(line, "ArrayJobId") != job && Field(line, "JobId") != job) continue;
    const std::string state = Field(line, "JobState");
    if (state.empty() || state == "COMPLETED") continue;
    ReportFailedTask(job + "_" + Field(line, "ArrayTaskId"), state, Field(line, "ExitCode"), timedOut);
  }
  return true;
}

// Names the tasks of `job` that failed: from sacct where the cluster keeps accounting, otherwise
// from its job-completion file, otherwise from what squeue showed while it listed the job.
void ReportFailedTasks(const std::string& job, const TTaskRecords& seen, std::vector<int>& timedOut) {
  if (ReportFailedTasksFromAccounting(job, timedOut) || ReportFailedTasksFromCompletionFile(job, timedOut)) return;
  for (const auto& [task, record] : seen)
    if (HasEnded(record.State) && record.State != "COMPLETED")
      ReportFailedTask(task, record.State, record.ExitCode, timedOut);
}

// Polls squeue until no task of `job` may still run. A stop signal cancels the job (scancel: the
// running tasks get SIGTERM, then SIGKILL after the cluster's KillWait); a second one kills them.
void WaitForJob(const std::string& job, TTaskRecords& seen) {
  int passedOn = 0;
  for (;;) {
    if (StopSignalCount() != passedOn) {
      if (passedOn == 0) RunProgram({"scancel", job}, nullptr, true);
      else RunProgram({"scancel", "--signal=KILL", "--full", job}, nullptr, true);
      passedOn = StopSignalCount();
    }
    if (!JobRunning(job, seen)) return;
    for (int k = 0; k < 10 && StopSignalCount() == passedOn; ++k) PauseBriefly();
  }
}

// Slurm counts time limits in whole minutes: the member timeout rounded up.
std::string TimeLimit(int seconds) { return "--time=" + std::to_string((seconds + 59) / 60); }

}  // namespace

std::string ArrayList(const std::vector<int>& members) {
  std::vector<int> sorted = members;
  std::sort(sorted.begin(), sorted.end());
  std::string list;
  for (std::size_t k = 0; k < sorted.size();) {
    std::size_t end = k;
    while (end + 1 < sorted.size() && sorted[end + 1] == sorted[end] + 1) ++end;
    if (!list.empty()) list += ",";
    list += std::to_string(sorted[k]);
    if (end > k) list += "-" + std::to_string(sorted[end]);
    k = end + 1;
  }
  return list;
}

bool RunMembersWithSlurm(const TEnsembleFolder& ensemble, const std::vector<int>& members,
                         const TRunSettings& settings, std::vector<int>& timedOut, std::string& problem) {
  if (!HasProgram("sbatch") || !HasProgram("squeue")) {
    problem = "Slurm's sbatch and squeue are not installed";
    return false;
  }
  const TPassedOnStopSignals stopSignals;
  const std::string script = WriteJobScript(ensemble, settings);
  std::string array = ArrayList(members);
  if (settings.Jobs > 0) array += "%" + std::to_string(settings.Jobs);
  std::vector<std::string> args = {"sbatch", "--parsable", "--array=" + array, "--job-name=palvane-ensemble",
                                   OutputOption(ensemble)};
  args.insert(args.end(), settings.Sbatch.begin(), settings.Sbatch.end());
  if (settings.MemberTimeout > 0) args.push_back(TimeLimit(settings.MemberTimeout));
  args.push_back(script);
  std::string output;
  if (RunProgram(args, &output) != 0) {
    problem = "sbatch refused the array job";
    return false;
  }
  const std::string job = output.substr(0, output.find_first_of(";\n"));
  if (!settings.Quiet)
    std::cout << "    Slurm array job " << job << " submitted (" << members.size() << " tasks)\n" << std::flush;
  TTaskRecords seen;
  WaitForJob(job, seen);
  if (StopSignalCount() == 0) ReportFailedTasks(job, seen, timedOut);
  return true;
}

}  // namespace palvane
