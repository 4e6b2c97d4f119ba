// Well controls through the real executable: a producer on bottom-hole pressure with a liquid-rate
// limit that binds runs on the constraint that binds and does not flip between the two at every
// step, with both formulations.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace palvane {
namespace {

// The number of control switches a report file shows, counting repeats that were only counted.
int ControlSwitches(const std::vector<std::string>& report) {
  const std::string repeated = "         occurred ";
  int switches = 0;
  for (std::size_t k = 0; k + 1 < report.size(); ++k) {
    if (!report[k].starts_with("WARNING: Primary control of well ")) continue;
    if (report[k + 1].starts_with(repeated))
      switches += std::stoi(report[k + 1].substr(repeated.size())) - 1;  // the first was written
    else
      ++switches;
  }
  return switches;
}

TEST(ControlRuns, AProducerSettlesOnTheConstraintThatBindsWithBothFormulations) {
  std::string deck = test::ReadTextFile(test::ExamplePath("quarter-five-spot-10x10.dat"));
  const std::string producer = "Producer\nLPR 1000.0\nBHP 1000.0\n";
  ASSERT_NE(deck.find(producer), std::string::npos);
  deck.replace(deck.find(producer), producer.size(), "Producer\nBHP 2000.0\nLPR 900.0\n");
  for (const bool implicit : {false, true}) {
    SCOPED_TRACE(implicit ? "fully implicit" : "IMPES");
    std::string model = deck;
    if (implicit) model.replace(model.find("IMPES\nBAND\n"), 11, "IMPLICIT\nBAND\nDEFAULT\nDEFAULT\nDEFAULT\n");
    test::TScratchDir dir("control-runs");
    test::WriteTextFile(dir.File("case.dat"), model);
    const test::TRunResult run = test::RunPalvaneExe(dir.Path(), {"case.dat"});
    ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
    const std::vector<std::string> report = test::ReadLines(dir.File("case.out"));
    // Before the settling the producer switched at almost every one of its hundreds of steps.
    EXPECT_LE(ControlSwitches(report), 6);
    for (const std::string& line : report) EXPECT_FALSE(line.starts_with("WARNING: Backflow")) << line;
    test::ExpectGlobalBalanceOfOne(report);
  }
}

}  // namespace
}  // namespace palvane
