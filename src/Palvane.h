// The simulation driver: runs one case from the input data file to the closing lines.
#pragma once

namespace palvane {

// Runs the simulator with the command line of main (at most one argument, the input file name).
// Returns the process exit code: 0 on every orderly path, 1 when the run ends on an error that is
// not an input error (its message goes to standard error).
int RunPalvane(int argc, char** argv);

}  // namespace palvane
