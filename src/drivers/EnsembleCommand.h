// "palvane ensemble init|run|gather|match ...": the ensemble commands.
#pragma once

#include <string>

namespace palvane {

// Runs the ensemble command of argv[1..] (argv[0] = "ensemble"); returns the exit status.
int RunEnsembleCommand(int argc, char** argv);
std::string EnsembleUsageText();

}  // namespace palvane
