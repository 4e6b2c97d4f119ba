// Other programs started by the ensemble commands: the member runs, GNU parallel, sbatch, squeue;
// the stop signals (SIGINT, SIGTERM) that the ensemble commands pass on to them are counted by
// core/RunControl's TPassedOnStopSignals.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace palvane {

// The path of the running palvane executable, which the members' runs start again.
std::string OwnExecutable();

// Starts `args` (args[0] searched on PATH, every word handed over as it is, no shell between)
// with standard input from /dev/null, as the leader of a process group of its own, so that a
// signal from the terminal reaches only palvane, which passes it on once; the program is sent
// SIGTERM should palvane die first. -1 when it cannot be started.
pid_t StartProgram(const std::vector<std::string>& args);
// The exit status of a process from waitpid's `status`: its code, or 128 + the signal.
int ExitCodeOf(int status);
// Runs `args` to its end; its exit status, 127 when it cannot be started. Standard output is
// captured in `output` when it is not null; standard error is discarded when `discardErrors`
// (the scheduler's queries, whose complaints about a job it no longer knows or about accounting
// it does not keep are expected).
int RunProgram(const std::vector<std::string>& args, std::string* output = nullptr, bool discardErrors = false);
// Whether `program` is found on PATH.
bool HasProgram(const std::string& program);

// How long a member that was asked to stop (by a passed-on signal or its timeout) gets to end
// at a time-step boundary before it is killed.
constexpr double kStopGraceSeconds = 10.0;

// Sleeps for a twentieth of a second, less when a signal comes (a member's end among them).
void PauseBriefly();

}  // namespace palvane
