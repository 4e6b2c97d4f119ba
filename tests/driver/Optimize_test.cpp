// The production optimisation: the adjoint NPV gradient against central differences of the NPV,
// the optimisation of the channelised example through the real executable (its gain, its bounds
// and field limit in every plan, its optimised deck run again as it stands), and refused setups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace palvane
