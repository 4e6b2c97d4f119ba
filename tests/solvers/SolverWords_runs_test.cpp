// Whole runs of the executable with the sparse solver words ("CPR", "SPARSELU") against the band
// solver on every bundled example, in its own formulation: the same report and time steps, the
// same Newton iterations, the same well figures to well within the Newton tolerance; and the run
// summary and debug lines that count the linear iterations and fallbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace palvane {
namespace {

using test::ReadLines;
using test::TScratchDir;

// `deck` with its solver word (the line after the formulation word) set to `word` and the well and
// debug files switched on.
std::string WithSolver(std::string deck, const std::string& word) {
  deck = std::regex_replace(deck, std::regex(R"(\n(IMPES|IMPLICIT)\n[^\n]*\n)"), "\n$1\n" + word + "\n",
                            std::regex_constants::format_first_only);
  return std::regex_replace(deck, std::regex(R"(\n(\d) (\d) \d (\d) \d)"), "\n$1 $2 1 $3 1",
                            std::regex_constants::format_first_only);
}

// The files of one run of an example's deck with a solver word.
struct TWordRun {
  TScratchDir Dir{"palvane-solver-word"};
  test::TRunResult Run;
  std::vector<std::string> Well, Debug, Out;

  TWordRun(const std::string& example, const std::string& word) {
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(test::ExamplePath(example)).parent_path()))
      if (entry.path().extension() == ".obs") std::filesystem::copy(entry.path(), Dir.Path());
    test::WriteTextFile(Dir.File("case.dat"), WithSolver(test::ReadTextFile(test::ExamplePath(example)), word));
    Run = test::RunPalvaneExe(Dir.Path(), {"case.dat"});
    Well = ReadLines(Dir.File("case.well"));
    Debug = ReadLines(Dir.File("case.debug"));
    Out = ReadLines(Dir.File("case.out"));
  }

  // The time-step lines of the debug file, without their last `drop` fields.
  std::vector<std::string> StepLines(int drop = 0) const {
    std::vector<std::string> lines;
    for (const std::string& line : Debug) {
      if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
      std::size_t end = line.size();
      for (int f = 0; f < drop && end != std::string::npos; ++f) end = line.rfind('\t', end - 1);
      lines.push_back(line.substr(0, end));
    }
    return lines;
  }

  // The line of the report file that starts with `start`, or empty.
  std::string OutLine(const std::string& start) const {
    for (const std::string& line : Out)
      if (line.starts_with(start)) return line;
    return {};
  }
};

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  return fields;
}

// Every figure of the two well files agrees to `tolerance` relative, give or take the last printed
// digit.
void ExpectSameWellFigures(const std::vector<std::string>& band, const std::vector<std::string>& other,
                           double tolerance) {
  ASSERT_EQ(other.size(), band.size());
  ASSERT_GE(band.size(), 5u);
  for (std::size_t k = 0; k < band.size(); ++k) {
    const std::vector<std::string> a = Fields(band[k]), b = Fields(other[k]);
    ASSERT_EQ(b.size(), a.size()) << band[k];
    for (std::size_t f = 0; f < a.size(); ++f) {
      char* endA = nullptr;
      const double x = std::strtod(a[f].c_str(), &endA);
      if (k < 4 || f < 2 || endA == a[f].c_str()) {
        EXPECT_EQ(b[f], a[f]) << "line " << k;
        continue;
      }
      const double y = std::stod(b[f]);
      EXPECT_NEAR(y, x, tolerance * std::max(std::fabs(x), std::fabs(y)) + 2e-3) << "line " << k << ", field " << f;
    }
  }
}

struct TExample {
  std::string Name;
  // The worked schedule closes the injector and holds the producer at a bottom-hole pressure that
  // the block pressure falls to: whether the well sees backflow in a step turns on the last digits
  // of the pressures, and with it the time steps and a few parts in 1e3 of the totals.
  bool Sensitive = false;
};

// Examples that run in a fraction of a second, also under the sanitizers.
const std::vector<TExample> kSmallExamples = {{"waterflood-3x2.dat"},
                                              {"waterflood-3x2-schedule.dat", true},
                                              {"buckley-leverett-100x1.dat"},
                                              {"quarter-five-spot-10x10.dat"},
                                              {"history-match-5spot.dat"}};
// The five-spots and the heterogeneous floods: null blocks, sealing faults, six wells switching
// between rate and pressure control, steps of up to 100 days.
const std::vector<TExample> kLargeExamples = {{"quarter-five-spot-20x20.dat"},
                                              {"heterogeneous-five-spot-15x15.dat"},
                                              {"heterogeneous-waterflood-30x20.dat"}};

void ExpectBandStepsAndFiguresWithEachSparseWord(const std::vector<TExample>& examples) {
  for (const auto& [example, sensitive] : examples) {
    const TWordRun band(example, "BAND");
    ASSERT_EQ(band.Run.ExitCode, 0) << example << band.Run.Stderr;
    EXPECT_EQ(band.OutLine("Linear solves:"), "") << example;
    const bool implicit = std::find(band.Debug.begin(), band.Debug.end(),
                                    "TStep\tCumTStep\tNCuts\tN-R_It\tN-R_Status") != band.Debug.end();
    for (const std::string word : {"CPR", "SPARSELU"}) {
      SCOPED_TRACE(example + " with " + word);
      const TWordRun run(example, word);
      ASSERT_EQ(run.Run.ExitCode, 0) << run.Run.Stderr;
      EXPECT_EQ(run.Run.Stderr, "");
      ExpectSameWellFigures(band.Well, run.Well, sensitive ? 5e-3 : 1e-5);
      // The time steps and, fully implicit, the Newton iterations of each step; the last two
      // columns are the linear solves'.
      if (!sensitive) {
        EXPECT_EQ(run.StepLines(2), band.StepLines());
      }
      const std::regex summary(R"(Linear solves: (\d+), (\d+) iterations, (\d+) fallbacks)");
      std::smatch match;
      const std::string line = run.OutLine("Linear solves:");
      ASSERT_TRUE(std::regex_match(line, match, summary)) << line;
      EXPECT_GT(std::stoi(match[1].str()), 0);
      EXPECT_EQ(std::stoi(match[2].str()) == 0, std::string(word) == "SPARSELU") << line;
      const std::string header = implicit ? "TStep\tCumTStep\tNCuts\tN-R_It\tN-R_Status" : "TStep\tCumTStep\tNCuts";
      EXPECT_NE(std::find(run.Debug.begin(), run.Debug.end(), header + "\tLin_It\tFallbacks"), run.Debug.end());
      // The step lines' iterations and fallbacks add up to the summary's.
      int iterations = 0, fallbacks = 0;
      for (const std::string& step : run.StepLines()) {
        const std::vector<std::string> fields = Fields(step);
        iterations += std::stoi(fields[fields.size() - 2]);
        fallbacks += std::stoi(fields.back());
      }
      EXPECT_EQ(iterations, std::stoi(match[2].str()));
      EXPECT_EQ(fallbacks, std::stoi(match[3].str()));
    }
  }
}


TEST(SolverWordRuns, TheSmallExamplesGiveTheBandSolversStepsAndFiguresWithEachSparseWord) {
  ExpectBandStepsAndFiguresWithEachSparseWord(kSmallExamples);
}

TEST(SolverWordRuns, TheFiveSpotsAndHeterogeneousFloodsGiveTheBandSolversStepsAndFigures) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "whole five-spot runs are left to the optimised build";
#endif
  ExpectBandStepsAndFiguresWithEachSparseWord(kLargeExamples);
}

}  // namespace
}  // namespace palvane
