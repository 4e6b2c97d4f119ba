#include <string_view>

#include "drivers/MatchCommand.h"
#include "drivers/RunCommand.h"
#include "drivers/EnsembleCommand.h"
#include "drivers/OptimizeCommand.h"

// "palvane match ..." is the history match, "palvane optimize ..." the production optimisation,
// "palvane ensemble ..." the ensemble commands; anything else is one run of a case.
int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "match") return palvane::RunMatch(argc - 1, argv + 1);
  if (argc > 1 && std::string_view(argv[1]) == "optimize")
    return palvane::RunOptimize(argc - 1, argv + 1);
  if (argc > 1 && std::string_view(argv[1]) == "ensemble")
    return palvane::RunEnsembleCommand(argc - 1, argv + 1);
  return palvane::RunPalvane(argc, argv);
}
