// The exit statuses of the simulator, the one place that defines them (the README lists them).
#pragma once

namespace palvane {

enum TExitStatus : int {
  kExitSuccess = 0,        // the run finished and every output file was written
  kExitUsage = 2,          // the command line cannot be used, or no input file name was given
  kExitInputError = 3,     // the input data (static items or schedule) was refused
  kExitRunFailure = 4,     // the run failed: a write error, no convergence, an impossible state
  kExitCaseRunning = 5,    // another run of the same case holds its lock
  kExitInterrupted = 130,  // SIGINT or SIGTERM stopped the run at a time-step boundary
};

}  // namespace palvane
