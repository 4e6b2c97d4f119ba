// The global material balance of every bundled example, run through the real executable with each
// formulation: the change of oil and of water in place against the volumes the wells moved, 1
// within a thousandth (the report's three decimals).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace palvane {
namespace {

namespace fs = std::filesystem;

// The deck's formulation line and the solver line after it, with the Newton items of the fully
// implicit formulation added or removed, so that the deck runs with the other formulation. The
// gradient needs the fully implicit formulation: as IMPES, a history-matching deck evaluates only
// its objective.
std::string WithOtherFormulation(const std::vector<std::string>& lines) {
  std::string deck;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string& line = lines[k];
    if (line.starts_with("IMPES") && k + 1 < lines.size()) {
      deck += "IMPLICIT\n" + lines[++k] + "\nDEFAULT\nDEFAULT\nDEFAULT\n";
    } else if (line.starts_with("IMPLICIT") && k + 4 < lines.size()) {
      deck += "IMPES\n" + lines[k + 1] + "\n";
      k += 4;
    } else if (line.starts_with("GRADIENT ON")) {
      deck += "GRADIENT OFF\n";
    } else {
      deck += line + "\n";
    }
  }
  return deck;
}

TEST(ExampleBalances, EveryExampleBalancesOilAndWaterWithBothFormulations) {
  const fs::path examples = fs::path(test::ExamplePath("waterflood-3x2.dat")).parent_path();
  test::TScratchDir dir("example-balances");
  fs::copy(examples, dir.Path(), fs::copy_options::recursive);
  int decks = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(examples)) {
    if (entry.path().extension() != ".dat") continue;
    const std::string name = entry.path().stem().string();
    const std::vector<std::string> lines = test::ReadLines(entry.path().string());
    test::WriteTextFile(dir.File(name + "-other.dat"), WithOtherFormulation(lines));
    for (const std::string& model : {name, name + "-other"}) {
      SCOPED_TRACE(model);
      const test::TRunResult run = test::RunPalvaneExe(dir.Path(), {model + ".dat"});
      ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
      test::ExpectGlobalBalanceOfOne(test::ReadLines(dir.File(model + ".out")));
    }
    ++decks;
  }
  EXPECT_GE(decks, 7);
}

}  // namespace
}  // namespace palvane
