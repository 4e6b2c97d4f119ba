// Whole IMPES runs through the real executable: the worked two-well waterflood and the quarter
// five-spot, their output files and their material balance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "core/uSplitString.h"

namespace palvane {
namespace {

using test::ReadLines;
using test::RunPalvaneExe;
using test::TScratchDir;

// A bundled deck copied into a scratch directory (with the debug file switched on) and run there.
class ImpesRun {
 public:
  ImpesRun(const std::string& example, const std::string& model) : model_(model) {
    std::string deck = test::ReadTextFile(test::ExamplePath(example));
    const std::string switches = "\n1 1 1 0 0 ";
    const std::size_t at = deck.find(switches);
    if (at != std::string::npos) deck.replace(at, switches.size(), "\n1 1 1 0 1 ");
    test::WriteTextFile(dir_.File(model + ".dat"), deck);
    result_ = RunPalvaneExe(dir_.Path(), {model + ".dat"});
  }
  const test::TRunResult& Result() const { return result_; }
  std::vector<std::string> Lines(const std::string& extension) const {
    return ReadLines(dir_.File(model_ + extension));
  }

 private:
  TScratchDir dir_{"impes-run"};
  std::string model_;
  test::TRunResult result_;
};

struct TBalance {
  double oil = 0.0, water = 0.0;
};

double ValueAfter(const std::string& line, const std::string& label) {
  return std::stod(line.substr(label.size()));
}

// The oil and water mass-balance figures of every report step, as the report file shows them.
std::vector<TBalance> ReportStepBalances(const std::vector<std::string>& report) {
  const std::string oilLabel = "    Oil mass balance   : ";
  const std::string waterLabel = "    Water mass balance : ";
  std::vector<TBalance> balances;
  for (const std::string& line : report) {
    if (line == "GLOBAL MASS BALANCE:") break;
    if (line.starts_with("REPORT STEP # ")) balances.emplace_back();
    if (line.starts_with(oilLabel)) balances.back().oil = ValueAfter(line, oilLabel);
    if (line.starts_with(waterLabel)) balances.back().water = ValueAfter(line, waterLabel);
  }
  return balances;
}

bool Matches(const std::string& line, const std::string& pattern) {
  return std::regex_match(line, std::regex(pattern));
}

// A map file: the initial section and one per report step, each with its heading, title, Ny lines
// of Nx tab-terminated values and two empty lines.
void ExpectMapLayout(const std::vector<std::string>& lines, const std::string& title,
                     const std::string& value, int reportSteps, int nx, int ny) {
  std::string row;
  for (int i = 0; i < nx; ++i) row += value + "\t";
  std::size_t k = 0;
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[k++], "MODEL: waterflood-3x2.dat");
  EXPECT_EQ(lines[k++], "");
  EXPECT_EQ(lines[k++], "-- Initial time");
  for (int step = 0; step <= reportSteps; ++step) {
    SCOPED_TRACE("section " + std::to_string(step));
    if (step == 0) {
      ASSERT_LT(k, lines.size());
      EXPECT_TRUE(Matches(lines[k++], "-- Date +: 2011-1-1"));
    } else {
      ASSERT_LT(k + 3, lines.size());
      EXPECT_EQ(lines[k++], "-- REPORT STEP # " + std::to_string(step));
      EXPECT_EQ(lines[k++], "-- Report step size :   30 days");
      EXPECT_TRUE(Matches(lines[k++], "-- Cumulative time  : +" + std::to_string(30 * step) + " days"));
      EXPECT_TRUE(Matches(lines[k++], "-- Date             : 2011-\\d+-\\d+"));
    }
    ASSERT_LT(k + ny + 2, lines.size() + 1);
    EXPECT_EQ(lines[k++], title);
    for (int j = 0; j < ny; ++j) EXPECT_TRUE(Matches(lines[k++], row)) << lines[k - 1];
    EXPECT_EQ(lines[k++], "");
    EXPECT_EQ(lines[k++], "");
  }
  EXPECT_EQ(k, lines.size());
}

TEST(ImpesRun, TheWorkedFileRunsToItsEndAndWritesEveryFile) {
  const ImpesRun run("waterflood-3x2.dat", "waterflood-3x2");
  ASSERT_EQ(run.Result().ExitCode, 0) << run.Result().Stderr;
  EXPECT_EQ(run.Result().Stderr, "");
  EXPECT_TRUE(run.Result().Stdout.ends_with("End of process.\nPress enter to exit..."));

  const std::vector<std::string> report = run.Lines(".out");
  EXPECT_EQ(ReportStepBalances(report).size(), 3u);
  const std::vector<std::string> expectedTail = {
      "CUMULATIVE PRODUCTION:",       "    Time             :   90 days",
      "    Date             : 2011-4-1"};
  const auto production = std::find(report.begin(), report.end(), expectedTail[0]);
  ASSERT_NE(production, report.end());
  EXPECT_EQ(std::vector<std::string>(production, production + 3), expectedTail);
  EXPECT_TRUE(Matches(*(production + 3), "    Oil production   : \\d\\.\\d{3}E\\+04 STB"));
  EXPECT_TRUE(Matches(report.back(), "Solver time : \\d+\\.\\d\\d sec\\."));

  ExpectMapLayout(run.Lines(".pres"), "-- Pressures (psi)", "\\d+\\.\\d{6}", 3, 3, 2);
  ExpectMapLayout(run.Lines(".sw"), "-- Water saturation", "0\\.\\d{6}", 3, 3, 2);

  const std::vector<std::string> well = run.Lines(".well");
  ASSERT_EQ(well.size(), 7u);
  EXPECT_EQ(well[3],
            "Date\tTime\tP1 [OPR]\tP1 [WPR]\tP1 [LPR]\tP1 [BHP]\tP1 [OPT]\tP1 [WPT]\tI1 [WIR]\t"
            "I1 [BHP]\tI1 [WIT]\t");
  const std::string producer = "(\\d+\\.\\d{4}\\t){4}(\\d+\\.\\d{3}\\t){2}";
  const std::string injector = "(\\d+\\.\\d{4}\\t){3}";
  EXPECT_TRUE(Matches(well[4], "2011-1-31\\t30\\.000\\t" + producer + injector)) << well[4];
  EXPECT_TRUE(Matches(well[6], "2011-4-1\\t90\\.000\\t" + producer + injector)) << well[6];

  // The debug file: the run's threads, then per report step the driver's block, the time-step
  // lines of the IMPES loop ending exactly on the report time, and the step's balance.
  const std::vector<std::string> debug = run.Lines(".debug");
  ASSERT_FALSE(debug.empty());
  EXPECT_TRUE(Matches(debug[0], "Threads            : [1-8]")) << debug[0];
  std::size_t k = 1;
  for (int step = 1; step <= 3; ++step) {
    SCOPED_TRACE("report step " + std::to_string(step));
    ASSERT_LT(k + 6, debug.size());
    EXPECT_EQ(debug[k++], std::string(43, '-'));
    EXPECT_EQ(debug[k++], "REPORT STEP # " + std::to_string(step));
    EXPECT_EQ(debug[k++], "Report step size   :   30 days");
    k += 2;  // cumulative time and date
    EXPECT_EQ(debug[k++], "TStep\tCumTStep\tNCuts");
    std::string last;
    while (k < debug.size() && Matches(debug[k], "\\d+\\.\\d{3}\\t\\d+\\.\\d{3}\\t\\t\\d+"))
      last = debug[k++];
    EXPECT_TRUE(last.find("\t30.000\t\t") != std::string::npos) << last;
    ASSERT_LT(k + 4, debug.size());
    EXPECT_EQ(debug[k++], "");
    EXPECT_TRUE(Matches(debug[k++], "Oil mass balance   : \\d\\.\\d{4}"));
    EXPECT_TRUE(Matches(debug[k++], "Water mass balance : \\d\\.\\d{4}"));
    EXPECT_TRUE(Matches(debug[k++], "Average pressure   : \\d+\\.\\d\\d psi"));
    EXPECT_EQ(debug[k++], "");
  }
  EXPECT_EQ(k, debug.size());
}

// Both figures of every report step within 1 +/- 0.02, through the water breakthrough at the
// producer.
void ExpectBalancedReportSteps(const std::vector<TBalance>& balances) {
  for (std::size_t s = 0; s < balances.size(); ++s) {
    EXPECT_NEAR(balances[s].oil, 1.0, 0.02) << "oil, report step " << s + 1;
    EXPECT_NEAR(balances[s].water, 1.0, 0.02) << "water, report step " << s + 1;
  }
}

TEST(ImpesRun, EveryReportStepOfTheFiveSpotBalancesOilAndWater) {
  const ImpesRun run("quarter-five-spot-10x10.dat", "five-spot");
  ASSERT_EQ(run.Result().ExitCode, 0) << run.Result().Stderr;
  const std::vector<TBalance> balances = ReportStepBalances(run.Lines(".out"));
  ASSERT_EQ(balances.size(), 6u);
  ExpectBalancedReportSteps(balances);

  // The flood has reached the producer: its last water rate is a good part of its liquid rate.
  const std::vector<std::string> well = run.Lines(".well");
  ASSERT_EQ(well.size(), 10u);
  const TStrVector columns = SplitString(well.back(), ' ');
  ASSERT_GE(columns.size(), 9u);
  EXPECT_GT(std::stod(columns[6]), 300.0) << well.back();  // P1 [WPR]
}

// The oil and water figures of every report step as the debug file gives them (4 decimals).
std::vector<TBalance> DebugStepBalances(const std::vector<std::string>& debug) {
  const std::string oilLabel = "Oil mass balance   : ";
  const std::string waterLabel = "Water mass balance : ";
  std::vector<TBalance> balances;
  for (const std::string& line : debug) {
    if (line.starts_with(oilLabel)) balances.push_back({ValueAfter(line, oilLabel), 0.0});
    if (line.starts_with(waterLabel)) balances.back().water = ValueAfter(line, waterLabel);
  }
  return balances;
}

// The well results are the rates each step applied (the mobilities of its start, the drawdown of
// a well on bottom-hole pressure at its end), so both phases balance against them at every report
// step, through the producer's switch to bottom-hole pressure and the injector's limit.
TEST(ImpesRun, TheWorkedFileBalancesEveryReportStepWithinAThousandth) {
  const ImpesRun run("waterflood-3x2.dat", "waterflood-3x2");
  ASSERT_EQ(run.Result().ExitCode, 0) << run.Result().Stderr;
  const std::vector<TBalance> balances = DebugStepBalances(run.Lines(".debug"));
  ASSERT_EQ(balances.size(), 3u);
  for (std::size_t s = 0; s < balances.size(); ++s) {
    EXPECT_NEAR(balances[s].oil, 1.0, 1e-3) << "oil, report step " << s + 1;
    EXPECT_NEAR(balances[s].water, 1.0, 1e-3) << "water, report step " << s + 1;
  }
}

}  // namespace
}  // namespace palvane
