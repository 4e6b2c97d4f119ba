// The production optimisation: the adjoint NPV gradient against central differences of the NPV,
// the optimisation of the channelised example through the real executable (its gain, its bounds
// and field limit in every plan, its optimised deck run again as it stands), and refused setups.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ChildRun.h"
#include "TestSupport.h"
#include "core/ExitStatus.h"
#include "drivers/OptimizeCommand.h"
#include "history/NpvAdjoint.h"
#include "input/ControlPlan.h"
#include "reports/uCsvSummary.h"

namespace palvane {
namespace {

namespace fs = std::filesystem;
using test::ExamplePath;
using test::ReadLines;
using test::RunPalvaneExe;
using test::TScratchDir;

// Copies the example files `names` into `dir`; returns the path of the first.
std::string CopyExamples(const TScratchDir& dir, const std::vector<std::string>& names) {
  for (const std::string& name : names) fs::copy_file(ExamplePath(name), dir.File(name));
  return dir.File(names.front());
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::size_t k = 0;
  while (k < line.size()) {
    const std::size_t start = line.find_first_not_of(' ', k);
    if (start == std::string::npos) break;
    const std::size_t end = line.find(' ', start);
    words.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
    k = end == std::string::npos ? line.size() : end;
  }
  return words;
}

// The rows of a CSV file as maps from the header's names to the fields.
std::vector<std::map<std::string, std::string>> CsvRows(const std::string& path) {
  const std::vector<std::string> lines = ReadLines(path);
  std::vector<std::map<std::string, std::string>> rows;
  if (lines.empty()) return rows;
  const std::vector<std::string> header = CsvFields(lines.front());
  for (std::size_t k = 1; k < lines.size(); ++k) {
    const std::vector<std::string> fields = CsvFields(lines[k]);
    std::map<std::string, std::string> row;
    for (std::size_t f = 0; f < header.size() && f < fields.size(); ++f) row[header[f]] = fields[f];
    rows.push_back(row);
  }
  return rows;
}

// The NPV of a run from its summary file alone: the field's cumulative volumes per time step,
// each step's increments discounted at the step's end.
double NpvFromSummary(const std::string& csv, const TOptimizeSetup& setup) {
  double npv = 0.0, oil = 0.0, water = 0.0, injected = 0.0;
  for (const auto& row : CsvRows(csv)) {
    const double days = std::stod(row.at("DAYS"));
    const double o = std::stod(row.at("FOPT")), w = std::stod(row.at("FWPT")), i = std::stod(row.at("FWIT"));
    npv += DiscountFactor(setup.DiscountRate, days) *
           (setup.OilPrice * (o - oil) - setup.WaterProductionCost * (w - water) - setup.WaterInjectionCost * (i - injected));
    oil = o, water = w, injected = i;
  }
  return npv;
}

// The SWITCHES column of a well's rows in the well tables of a report, one per report step.
std::vector<int> WellSwitchesPerReportStep(const std::string& report, const std::string& well) {
  std::vector<int> switches;
  for (const std::string& line : ReadLines(report)) {
    const std::vector<std::string> words = Words(line);
    if (words.size() == 10 && words[0] == well && words[1] == "OPEN") switches.push_back(std::stoi(words[9]));
  }
  return switches;
}

TEST(OptimizeGradient, TheAdjointGradientMatchesCentralDifferencesOfTheNpvInEveryInterval) {
  TScratchDir dir("palvane-optimize");
  const std::string deck = CopyExamples(dir, {"npv-gradient-7x5.dat", "npv-gradient.setup"});
  TOptimizeSetup setup = ReadOptimizeSetup(dir.File("npv-gradient.setup"));
  const TCase c = ReadDeckForSetup(deck, {}, setup);
  TCommandLine line;
  line.InputFile = deck;
  TPlanRunner runner(line, setup);
  const std::vector<double> plan = DeckPlan(c, setup);
  const TPlanRun run = runner.Run(plan, true);
  ASSERT_EQ(run.Status, kExitSuccess);
  ASSERT_EQ(run.Gradient.size(), plan.size());
  EXPECT_NEAR(run.Npv, NpvFromSummary(dir.File("npv-gradient-7x5.csv"), setup), 1e-9 * run.Npv);
  // P1 reaches its liquid-rate limit and comes back to its BHP in the first report step of each of
  // the first two intervals (report steps 1 and 3 of 30 days), and not in the third.
  EXPECT_EQ(WellSwitchesPerReportStep(dir.File("npv-gradient-7x5.out"), "P1"), (std::vector<int>{2, 0, 2, 0, 0, 0}));

  const std::size_t intervals = setup.Intervals.size();
  for (std::size_t j = 0; j < plan.size(); ++j) {
    const TSetupControl& control = setup.Controls[j / intervals];
    SCOPED_TRACE(control.WellName + " " + ControlWord(control.Quantity) + " interval " + std::to_string(j % intervals + 1));
    const double h = 1e-3 * std::max(1.0, plan[j]);
    std::vector<double> up = plan, down = plan;
    up[j] += h;
    down[j] -= h;
    const TPlanRun plus = runner.Run(up, false), minus = runner.Run(down, false);
    ASSERT_EQ(plus.Status, kExitSuccess);
    ASSERT_EQ(minus.Status, kExitSuccess);
    ASSERT_EQ(plus.StepTimes, run.StepTimes);  // the same time steps, so that the NPV is smooth
    ASSERT_EQ(minus.StepTimes, run.StepTimes);
    const double difference = (plus.Npv - minus.Npv) / (2.0 * h);
    EXPECT_NEAR(run.Gradient[j], difference, 1e-4 * std::fabs(difference))
        << "adjoint " << run.Gradient[j] << ", difference " << difference;
  }
}

double Field(const std::map<std::string, std::string>& row, const std::string& name) { return std::stod(row.at(name)); }

// The channelised example through the executable: the NPV rises by 5 % or more within its 40 runs,
// every plan keeps its bounds and the field's injection limit, and the optimised deck, run as it
// stands, has the NPV that the optimisation reported.
TEST(Optimize, TheChannelisedCaseGainsFivePercentWithinFortyRunsAndItsOptimisedDeckReproducesTheNpv) {
  TScratchDir dir("palvane-optimize");
  CopyExamples(dir, {"channel-optimize-15x15.dat", "channel-optimize.setup"});
  const test::TRunResult result =
      RunPalvaneExe(dir.Path(), {"optimize", "channel-optimize-15x15.dat", "channel-optimize.setup"});
  ASSERT_EQ(result.ExitCode, kExitSuccess) << result.Stdout << result.Stderr;

  const auto runs = CsvRows(dir.File("channel-optimize-15x15.opt.csv"));
  ASSERT_FALSE(runs.empty());
  EXPECT_LE(runs.size(), 40u);
  const double first = Field(runs.front(), "npv");
  double best = first;
  for (const auto& run : runs) {
    EXPECT_LE(Field(run, "largest_violation"), 1e-9) << "evaluation " << run.at("evaluation");
    if (run.at("accepted") == "yes") best = std::max(best, Field(run, "npv"));
  }
  EXPECT_GE(best, 1.05 * first);

  TOptimizeSetup setup = ReadOptimizeSetup(dir.File("channel-optimize.setup"));
  const auto controls = CsvRows(dir.File("channel-optimize-15x15.controls.csv"));
  ASSERT_EQ(controls.size(), setup.Controls.size() * setup.Intervals.size());
  std::map<std::string, double> injected;  // per interval
  for (const auto& row : controls) {
    const double value = Field(row, "optimised_value");
    const auto control = std::find_if(setup.Controls.begin(), setup.Controls.end(),
                                      [&](const TSetupControl& k) { return k.WellName == row.at("well"); });
    ASSERT_NE(control, setup.Controls.end());
    EXPECT_GE(value, control->Lower);
    EXPECT_LE(value, control->Upper);
    if (row.at("quantity") == "WIR") injected[row.at("interval")] += value;
  }
  for (const auto& [interval, sum] : injected) EXPECT_LE(sum, 1200.0 * (1.0 + 1e-12)) << "interval " << interval;

  // The optimised deck is an ordinary deck: a plain run of it in its own folder.
  TScratchDir again("palvane-optimized");
  fs::copy_file(dir.File("channel-optimize-15x15.optimized.dat"), again.File("optimized.dat"));
  const test::TRunResult plain = RunPalvaneExe(again.Path(), {"-q", "optimized.dat"});
  ASSERT_EQ(plain.ExitCode, kExitSuccess) << plain.Stderr;
  EXPECT_NEAR(NpvFromSummary(again.File("optimized.csv"), setup), best, 1e-9 * best);
  // The case's own run files are those of the best plan too.
  EXPECT_NEAR(NpvFromSummary(dir.File("channel-optimize-15x15.csv"), setup), best, 1e-9 * best);
}

// A bad setup ends in the fatal message, the setup's file and line on standard error and status 3,
// and leaves every file of an earlier optimisation as it was.
TEST(Optimize, ABadSetupIsRefusedWithItsLineAndLeavesTheEarlierOptimisationAlone) {
  TScratchDir dir("palvane-optimize");
  CopyExamples(dir, {"npv-gradient-7x5.dat", "npv-gradient.setup"});
  ASSERT_EQ(RunPalvaneExe(dir.Path(), {"optimize", "npv-gradient-7x5.dat", "npv-gradient.setup"}).ExitCode,
            kExitSuccess);
  const auto before = test::SnapshotOf(dir.Path());
  const struct {
    std::string from, to, where;
  } bad[] = {
      {"CONTROL P2 LPR 0 400", "CONTROL P7 LPR 0 400", "bad.setup:9: the deck has no well P7"},
      {"CONTROL I1 WIR 0 800", "CONTROL I1 OPR 0 800", "bad.setup:7: well I1 is an Injector, which cannot be controlled by OPR"},
      {"INTERVALS 0 60 120", "INTERVALS 0 60 120 180", "bad.setup:6: interval 4 (day 180.00) starts at or after the end"},
      {"CONTROL P1 BHP 1000 2500", "CONTROL P1 BHP 2500 1000", "bad.setup:8: the lower bound 2500 of well P1 lies above"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.where);
    std::string setup = test::ReadTextFile(dir.File("npv-gradient.setup"));
    setup.replace(setup.find(b.from), b.from.size(), b.to);
    test::WriteTextFile(dir.File("bad.setup"), setup);
    const test::TRunResult refused = RunPalvaneExe(dir.Path(), {"optimize", "npv-gradient-7x5.dat", "bad.setup"});
    EXPECT_EQ(refused.ExitCode, kExitInputError);
    EXPECT_NE(refused.Stderr.find(b.where), std::string::npos) << refused.Stderr;
    EXPECT_NE(refused.Stdout.find("FATAL ERROR: Error in input data file!"), std::string::npos) << refused.Stdout;
    fs::remove(dir.File("bad.setup"));
    EXPECT_EQ(test::SnapshotOf(dir.Path()), before);
  }
}

// Ctrl-C during the optimisation: status 130, and the files hold the best plan so far, whose
// optimised deck gives the best NPV of the table.
TEST(Optimize, AnInterruptedOptimisationKeepsTheBestPlanSoFar) {
  TScratchDir dir("palvane-optimize");
  CopyExamples(dir, {"channel-optimize-15x15.dat", "channel-optimize.setup"});
  test::TChildRun run(dir.Path(), {"optimize", "channel-optimize-15x15.dat", "channel-optimize.setup"},
                      {test::TChildOutput::kPipe});
  ASSERT_TRUE(run.ReadUntil("Run 4:", 60.0)) << run.Stdout();
  run.Signal(SIGINT);
  ASSERT_EQ(run.Wait(), kExitInterrupted) << run.Stdout() << run.Stderr();
  EXPECT_NE(run.Stdout().find("Stopped: interrupted"), std::string::npos) << run.Stdout();

  const auto runs = CsvRows(dir.File("channel-optimize-15x15.opt.csv"));
  ASSERT_GE(runs.size(), 4u);
  double best = -1e300;
  for (const auto& row : runs)
    if (row.at("accepted") == "yes") best = std::max(best, Field(row, "npv"));
  TScratchDir again("palvane-optimized");
  fs::copy_file(dir.File("channel-optimize-15x15.optimized.dat"), again.File("optimized.dat"));
  ASSERT_EQ(RunPalvaneExe(again.Path(), {"-q", "optimized.dat"}).ExitCode, kExitSuccess);
  EXPECT_NEAR(NpvFromSummary(again.File("optimized.csv"), ReadOptimizeSetup(dir.File("channel-optimize.setup"))),
              best, 1e-9 * best);
}

// A robust plan over ten members drawn from a prior of the channelised deck's permeability, run on
// the local cores: the mean NPV rises by 5 % or more, and the plan beats the deck's controls in at
// least nine of the ten members.
TEST(Optimize, ARobustPlanOverTenMembersRaisesTheMeanNpvAndBeatsTheDeckInNineOfThem) {
  TScratchDir dir("palvane-optimize");
  CopyExamples(dir, {"channel-optimize-15x15.dat", "channel-optimize.setup", "channel-optimize-prior.txt"});
  ASSERT_EQ(RunPalvaneExe(dir.Path(), {"ensemble", "init", "channel-optimize-prior.txt", "channel-optimize-15x15.dat", "ens"})
                .ExitCode,
            kExitSuccess);
  const test::TRunResult result = RunPalvaneExe(
      dir.Path(), {"optimize", "--ensemble", "ens", "channel-optimize-15x15.dat", "channel-optimize.setup"});
  ASSERT_EQ(result.ExitCode, kExitSuccess) << result.Stdout << result.Stderr;

  const auto runs = CsvRows(dir.File("channel-optimize-15x15.opt.csv"));
  ASSERT_FALSE(runs.empty());
  double best = Field(runs.front(), "npv");
  for (const auto& run : runs) {
    EXPECT_EQ(run.at("members"), "10");
    EXPECT_LE(Field(run, "largest_violation"), 1e-9);
    if (run.at("accepted") == "yes") best = std::max(best, Field(run, "npv"));
  }
  EXPECT_GE(best, 1.05 * Field(runs.front(), "npv"));
  const auto members = CsvRows(dir.File("channel-optimize-15x15.members.csv"));
  ASSERT_EQ(members.size(), 10u);
  int beaten = 0;
  double mean = 0.0;
  for (const auto& member : members) {
    beaten += Field(member, "npv_optimised") > Field(member, "npv_deck_controls") ? 1 : 0;
    mean += Field(member, "npv_optimised") / 10.0;
  }
  EXPECT_GE(beaten, 9);
  EXPECT_NEAR(mean, best, 1e-9 * best);  // the table's mean is that of the members' NPVs
}

// A member whose deck cannot be read stops the robust optimisation at once (status 3), unless
// MIN_MEMBERS lets the mean go on without it.
TEST(Optimize, AFailedMemberIsLeftOutOfTheMeanOnlyWhenTheSetupAllowsIt) {
  TScratchDir dir("palvane-optimize");
  CopyExamples(dir, {"channel-optimize-15x15.dat", "channel-optimize.setup", "channel-optimize-prior.txt"});
  std::string prior = test::ReadTextFile(dir.File("channel-optimize-prior.txt"));
  prior.replace(prior.find("MEMBERS 10"), 10, "MEMBERS 3");
  test::WriteTextFile(dir.File("channel-optimize-prior.txt"), prior);
  ASSERT_EQ(RunPalvaneExe(dir.Path(), {"ensemble", "init", "channel-optimize-prior.txt", "channel-optimize-15x15.dat", "ens"})
                .ExitCode,
            kExitSuccess);
  test::WriteTextFile(dir.File("ens/member-002/member.dat"), "-- no deck\n");
  std::string setup = test::ReadTextFile(dir.File("channel-optimize.setup"));
  setup.replace(setup.find("MAX_RUNS 40"), 11, "MAX_RUNS 3");
  test::WriteTextFile(dir.File("short.setup"), setup);
  const std::vector<std::string> args = {"optimize", "--ensemble", "ens", "channel-optimize-15x15.dat", "short.setup"};
  EXPECT_EQ(RunPalvaneExe(dir.Path(), args).ExitCode, kExitInputError);
  EXPECT_FALSE(fs::exists(dir.File("channel-optimize-15x15.opt.csv")));

  test::WriteTextFile(dir.File("short.setup"), setup + "MIN_MEMBERS 2\n");
  const test::TRunResult result = RunPalvaneExe(dir.Path(), args);
  ASSERT_EQ(result.ExitCode, kExitSuccess) << result.Stdout << result.Stderr;
  for (const auto& run : CsvRows(dir.File("channel-optimize-15x15.opt.csv"))) EXPECT_EQ(run.at("members"), "2");
  const auto members = CsvRows(dir.File("channel-optimize-15x15.members.csv"));
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[1].at("npv_optimised"), "");
  EXPECT_NE(members[0].at("npv_optimised"), "");
}

}  // namespace
}  // namespace palvane
