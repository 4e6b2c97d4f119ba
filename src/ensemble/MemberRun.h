// "palvane ensemble run-member DIR K": the run of one member in its folder, the same on every
// backend (a local worker, a GNU parallel job, a Slurm array task). Its console goes to run.log;
// with history matching on, member.fit receives the objective and the simulated data; last,
// status receives the exit status, which marks the member as finished.
#pragma once

#include <string>

namespace palvane {

int RunEnsembleMember(const std::string& folder, int member);

// Writes a member's status file (its exit status) through a temporary one, so that a reader never
// sees half of it.
void WriteStatusFile(const std::string& path, int status);

// Sends this process's standard output and error to `log` (line-buffered), as a member's job
// keeps its console; false when the file cannot be written.
bool SendConsoleTo(const std::string& log);

}  // namespace palvane
