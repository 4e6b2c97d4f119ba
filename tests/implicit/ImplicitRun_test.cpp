// Fully implicit runs through the real executable: the worked waterflood, a row and a column of
// blocks, and the material balance of every report step.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace palvane {
namespace {

using test::RunPalvaneExe;
using test::TScratchDir;

// An example deck run fully implicit with the given solver word (an IMPES deck gets the default
// Newton settings) and the debug file on; empty when the deck does not have the expected lines.
std::string ImplicitExample(const std::string& example, const std::string& solver) {
  std::string text = test::ReadTextFile(test::ExamplePath(example));
  const std::string switches = "1 1 1 0 0     -- pres sw well grad debug";
  const std::size_t outputs = text.find(switches);
  if (outputs == std::string::npos) return {};
  text.replace(outputs, switches.size(), "1 1 1 0 1");
  for (const std::string method : {"IMPES\nBAND\n", "IMPLICIT\nBAND\n"}) {
    const std::size_t at = text.find(method);
    if (at == std::string::npos) continue;
    const std::string newton = method.starts_with("IMPES") ? "DEFAULT\nDEFAULT\nDEFAULT\n" : "";
    return text.replace(at, method.size(), "IMPLICIT\n" + solver + "\n" + newton);
  }
  return {};
}

// The number of report steps of a deck whose schedule it holds itself.
int ReportSteps(const std::string& deck) {
  int count = 0;
  for (std::size_t at = deck.find("\nRPTSTEP"); at != std::string::npos; at = deck.find("\nRPTSTEP", at + 1))
    ++count;
  return count;
}

// The cumulative oil production of a run, from the summary of its report file.
double CumulativeOil(const std::string& out) {
  const std::regex line(R"(Oil production   : (\S+) )");
  std::smatch match;
  return std::regex_search(out, match, line) ? std::stod(match[1].str()) : 0.0;
}

// The last value of one column of a summary CSV file; 0 when the column is missing.
double SummaryFinalValue(const std::string& csv, const std::string& column) {
  const std::vector<std::string> lines = test::ReadLines(csv);
  if (lines.size() < 2) return 0.0;
  const auto fields = [](const std::string& line) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
      out.push_back(line.substr(start, comma - start));
    out.push_back(line.substr(start));
    return out;
  };
  const std::vector<std::string> header = fields(lines.front()), last = fields(lines.back());
  for (std::size_t c = 0; c < header.size() && c < last.size(); ++c)
    if (header[c] == column) return std::stod(last[c]);
  return 0.0;
}

// A waterflood of a single row (ny = 1) or column (nx = 1) of blocks, injector in the first block
// and producer in the last, fully implicit, three report steps of 30 days.
std::string LineDeck(int nx, int ny) {
  return "-- waterflood along a line of blocks\n"
         "FIELD\n20.0\n" +
         std::to_string(nx) + "\n100.0\n" + std::to_string(ny) +
         "\n100.0\n"
         "ACTNUM CONST 1\nPORO CONST 0.25\nPERMX CONST 200\nPERMY EQUALX\n"
         "MULTX CONST 1.0\nMULTY CONST 1.0\n"
         "4.0E-6\n3000.0\nKRMODEL POWERLAW\n0.2\n0.2\n0.4\n0.9\n2.0\n2.0\n"
         "1.0\n1.0E-5\n3.0\n1.0\n3.0E-6\n0.5\n"
         "PRESSURE CONST 3000.0\nSATURATION CONST 0.25\nSTART 2012 3 1\n"
         "IMPLICIT\nBAND\nDEFAULT\nDEFAULT\nDEFAULT\n"
         "DEFAULT\nDEFAULT\nDEFAULT\nDEFAULT\nDEFAULT\nDEFAULT\n"
         "0 0 0 0 1\n"
         "2\n"
         "P1\nProducer\nLPR 300.0\nBHP 500.0\nOPEN\n" +
         std::to_string(nx) + " " + std::to_string(ny) +
         " 0.25 0.0 0.0\n"
         "I1\nInjector\nWIR 300.0\nBHP 6000.0\nOPEN\n1 1 0.25 0.0 0.0\n"
         "0\nADJOINT OFF\nSCHEDULE\nRPTSTEP 30\nRPTSTEP 30\nLAST_TIME\nRPTSTEP 30\n";
}

// A five-spot of 2.5-ft blocks whose injector puts about ten pore volumes of its block into the
// first time step: full Newton steps overshoot there into negative saturations.
std::string SmallBlocksDeck(const std::string& solver) {
  return "-- small blocks beside a strong injector\n"
         "FIELD\n20.0\n6\n2.5\n6\n2.5\n"
         "ACTNUM CONST 1\nPORO CONST 0.2\nPERMX CONST 100.0\nPERMY EQUALX\n"
         "MULTX CONST 1.0\nMULTY CONST 1.0\n"
         "3.0E-06\n3000.0\nKRMODEL POWERLAW\n0.2\n0.2\n0.4\n0.9\n2.0\n2.0\n"
         "1.0\n1.0E-05\n2.0\n1.0\n3.0E-06\n0.5\n"
         "PRESSURE CONST 3000.0\nSATURATION CONST 0.2\nSTART 2011 1 1\n"
         "IMPLICIT\n" +
         solver +
         "\nDEFAULT\nDEFAULT\nDEFAULT\nDEFAULT\nDEFAULT\nDEFAULT\nDEFAULT\nDEFAULT\nDEFAULT\n"
         "0 1 1 0 1\n"
         "2\n"
         "P1\nProducer\nBHP 2000.0\nLPR 5000.0\nOPEN\n6 6 0.25 0.0 0.0\n"
         "I1\nInjector\nWIR 400.0\nBHP 6000.0\nOPEN\n1 1 0.25 0.0 0.0\n"
         "0\nADJOINT OFF\nSCHEDULE\nRPTSTEP 1\nRPTSTEP 9\nLAST_TIME\nRPTSTEP 20\n";
}

// Runs `deck` as case.dat in a fresh directory and checks that the run went to its end.
struct TCaseRun {
  TScratchDir Dir{"palvane-implicit-run"};
  test::TRunResult Run;
  std::vector<std::string> Debug;
  std::string Out;

  explicit TCaseRun(const std::string& deck) {
    test::WriteTextFile(Dir.File("case.dat"), deck);
    Run = RunPalvaneExe(Dir.Path(), {"case.dat"});
    Out = test::ReadTextFile(Dir.File("case.out"));
    Debug = test::ReadLines(Dir.File("case.debug"));
  }

  void ExpectCompleteRun(int reportSteps) const {
    EXPECT_EQ(Run.ExitCode, 0);
    EXPECT_EQ(Run.Stderr, "");
    EXPECT_EQ(Out.find("FATAL"), std::string::npos) << Out;
    EXPECT_TRUE(Run.Stdout.ends_with("End of process.\nPress enter to exit...")) << Run.Stdout;
    EXPECT_NE(Out.find("REPORT STEP # " + std::to_string(reportSteps) + "\n"), std::string::npos);
    EXPECT_NE(Out.find("GLOBAL MASS BALANCE:"), std::string::npos);
    EXPECT_EQ(Out.find("did not fully converge"), std::string::npos);
  }

  // The block of cumulative production and final average pressure of the report file.
  std::string Totals() const {
    const std::regex totals(R"(CUMULATIVE PRODUCTION:[\s\S]*?Average pressure[^\n]*)");
    std::smatch match;
    return std::regex_search(Out, match, totals) ? match.str() : std::string();
  }

  // The oil and water material-balance figures of every report step, from the debug file.
  std::vector<double> BalanceFigures() const {
    const std::regex figure(R"((Oil|Water) mass balance *: *(\d+\.\d+))");
    std::vector<double> figures;
    std::smatch match;
    for (const std::string& line : Debug)
      if (std::regex_match(line, match, figure)) figures.push_back(std::stod(match[2].str()));
    return figures;
  }

  void ExpectBalancedSteps(std::size_t reportSteps) const {
    const std::vector<double> figures = BalanceFigures();
    EXPECT_EQ(figures.size(), 2 * reportSteps);
    for (const double value : figures) EXPECT_NEAR(value, 1.0, 0.005);
  }
};

// Runs each example fully implicit and checks the run and the balance of every report step.
void ExpectExamplesRunBalanced(const std::vector<std::string>& examples) {
  for (const std::string& example : examples) {
    SCOPED_TRACE(example);
    const std::string deck = ImplicitExample(example, "BAND");
    ASSERT_FALSE(deck.empty());
    const int steps = ReportSteps(deck);
    ASSERT_GE(steps, 3);
    const TCaseRun run(deck);
    run.ExpectCompleteRun(steps);
    run.ExpectBalancedSteps(static_cast<std::size_t>(steps));
  }
}

TEST(ImplicitRun, TheWaterfloodExamplesRunToTheEndWithBalancedReportSteps) {
  ExpectExamplesRunBalanced({"waterflood-3x2.dat", "waterflood-3x2-schedule.dat"});
}

// Whole runs on five-spot grids take seconds to minutes under the sanitizers; the smaller runs
// above take the same code paths there.
#if defined(__SANITIZE_ADDRESS__)
#define SKIP_WHOLE_FIVE_SPOT_RUNS() GTEST_SKIP() << "whole five-spot runs are left to the optimised build"
#else
#define SKIP_WHOLE_FIVE_SPOT_RUNS() static_cast<void>(0)
#endif

TEST(ImplicitRun, TheGalleryFiveSpotsRunToTheEndWithBalancedReportSteps) {
  SKIP_WHOLE_FIVE_SPOT_RUNS();
  // The heterogeneous decks have null blocks and sealing faults.
  ExpectExamplesRunBalanced(
      {"heterogeneous-five-spot-15x15.dat", "heterogeneous-waterflood-30x20.dat", "quarter-five-spot-20x20.dat"});
}

TEST(ImplicitRun, TheFiveSpotIsBalancedAndAgreesWithImpesOnCumulativeOil) {
  SKIP_WHOLE_FIVE_SPOT_RUNS();
  const std::string example = "quarter-five-spot-10x10.dat";
  const std::string deck = ImplicitExample(example, "BAND");
  ASSERT_FALSE(deck.empty());
  const TCaseRun implicit(deck);
  implicit.ExpectCompleteRun(ReportSteps(deck));
  implicit.ExpectBalancedSteps(static_cast<std::size_t>(ReportSteps(deck)));

  const TScratchDir dir("palvane-impes-run");
  test::WriteTextFile(dir.File("case.dat"), test::ReadTextFile(test::ExamplePath(example)));
  ASSERT_EQ(RunPalvaneExe(dir.Path(), {"case.dat"}).ExitCode, 0);
  const double impesOil = CumulativeOil(test::ReadTextFile(dir.File("case.out")));
  const double implicitOil = CumulativeOil(implicit.Out);
  ASSERT_GT(impesOil, 0.0);
  EXPECT_NEAR(implicitOil / impesOil, 1.0, 0.03) << implicitOil << " vs " << impesOil;
}

TEST(ImplicitRun, TheSparseSolverTakesTheSameStepsAsTheBandSolver) {
  const TCaseRun band(ImplicitExample("waterflood-3x2.dat", "BAND"));
  band.ExpectCompleteRun(3);
  const TCaseRun sparse(ImplicitExample("waterflood-3x2.dat", "SPARLIN"));
  sparse.ExpectCompleteRun(3);
  EXPECT_FALSE(band.Totals().empty());
  EXPECT_EQ(sparse.Totals(), band.Totals());
  std::vector<std::string> bandSteps, sparseSteps;
  for (const std::string& line : band.Debug)
    if (line.ends_with("TRUE") || line.ends_with("FALSE")) bandSteps.push_back(line);
  for (const std::string& line : sparse.Debug)
    if (line.ends_with("TRUE") || line.ends_with("FALSE")) sparseSteps.push_back(line);
  EXPECT_EQ(sparseSteps, bandSteps);
}

TEST(ImplicitRun, ARowAndAColumnOfBlocksRunWithBalancedReportStepsAndTheSameTotals) {
  std::vector<std::string> totals;
  for (const auto& [nx, ny] : {std::pair{6, 1}, std::pair{1, 6}}) {
    SCOPED_TRACE(std::to_string(nx) + " x " + std::to_string(ny));
    const TCaseRun run(LineDeck(nx, ny));
    run.ExpectCompleteRun(3);
    run.ExpectBalancedSteps(3);
    totals.push_back(run.Totals());
  }
  // The same flood along x and along y.
  EXPECT_EQ(totals[0], totals[1]);
  EXPECT_NE(totals[0].find("Water production : 8."), std::string::npos) << totals[0];  // breakthrough
}

TEST(ImplicitRun, SmallBlocksBesideAStrongInjectorConvergeWithEverySolverAndAgree) {
  double bandOil = 0.0;
  for (const std::string solver : {"BAND", "SPARSELU", "CPR"}) {
    SCOPED_TRACE(solver);
    const TCaseRun run(SmallBlocksDeck(solver));
    run.ExpectCompleteRun(3);
    run.ExpectBalancedSteps(3);
    // Every step converges.
    for (const std::string& line : run.Debug) {
      EXPECT_EQ(line.find("\tFALSE"), std::string::npos) << line;
    }
    const double oil = SummaryFinalValue(run.Dir.File("case.csv"), "FOPT");
    ASSERT_GT(oil, 0.0);
    if (solver == "BAND") bandOil = oil;
    EXPECT_NEAR(oil / bandOil, 1.0, 1e-4) << oil << " vs " << bandOil;
    // The saturation map holds only possible saturations.
    const std::regex number(R"(-?\d+\.\d+(e[-+]\d+)?)");
    const std::string sw = test::ReadTextFile(run.Dir.File("case.sw"));
    for (std::sregex_iterator it(sw.begin(), sw.end(), number), end; it != end; ++it) {
      const double value = std::stod(it->str());
      EXPECT_TRUE(value >= 0.0 && value <= 1.0) << value;
    }
  }
}

}  // namespace
}  // namespace palvane
