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

// The average pressure of each report step, as the report writes it.
std::vector<double> AveragePressures(const std::vector<std::string>& report) {
  const std::string label = "    Average pressure   : ";
  std::vector<double> pressures;
  for (const std::string& line : report)
    if (line.starts_with(label)) pressures.push_back(std::stod(line.substr(label.size())));
  return pressures;
}

// Both formulations conserve oil and water exactly, so that before the water reaches the producer
// of the 10 x 10 five-spot (rate-controlled wells, 1-day steps) they hold the same volumes in the
// same pore volume: their average pressures agree to a small fraction of the 800 psi that the
// pressure rises (an IMPES step that linearised its compression was up to 0.6 psi off).
TEST(ExampleBalances, ImpesAndFullyImplicitAgreeOnTheFiveSpotsAveragePressureBeforeBreakthrough) {
  test::TScratchDir dir("five-spot-pressures");
  const std::vector<std::string> lines = test::ReadLines(test::ExamplePath("quarter-five-spot-10x10.dat"));
  std::string implicit;
  for (const std::string& line : lines)
    implicit += line.starts_with("IMPES") ? "IMPLICIT\n" : line + "\n";
  implicit = implicit.replace(implicit.find("IMPLICIT\nBAND\n"), 14, "IMPLICIT\nBAND\nDEFAULT\n1e-6\n1e-6\n");
  test::WriteTextFile(dir.File("impes.dat"), test::ReadTextFile(test::ExamplePath("quarter-five-spot-10x10.dat")));
  test::WriteTextFile(dir.File("implicit.dat"), implicit);
  std::vector<double> pressures[2];
  for (const int k : {0, 1}) {
    const std::string name = k == 0 ? "impes" : "implicit";
    const test::TRunResult run = test::RunPalvaneExe(dir.Path(), {name + ".dat"});
    ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
    pressures[k] = AveragePressures(test::ReadLines(dir.File(name + ".out")));
  }
  ASSERT_EQ(pressures[0].size(), pressures[1].size());
  ASSERT_GE(pressures[0].size(), 4u);
  EXPECT_GT(pressures[0][3], pressures[0][0] + 500.0);
  for (std::size_t step = 0; step < 4; ++step)
    EXPECT_NEAR(pressures[0][step], pressures[1][step], 0.2) << "report step " << step + 1;
}

}  // namespace
}  // namespace palvane
