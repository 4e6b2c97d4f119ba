// Other programs started by the ensemble commands: the member runs, GNU parallel, sbatch, squeue.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace palvane {

// The path of the running palvane executable, which the members' runs start again.
std::string OwnExecutable();

// Starts `args` (args[0] searched on PATH) with standard input from /dev/null; -1 when it cannot.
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

}  // namespace palvane
