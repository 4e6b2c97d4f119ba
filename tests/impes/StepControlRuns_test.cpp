// Time-step control seen through the real executable, on the worked two-well waterflood: a step
// whose result is impossible is cut and never written, a first step longer than the report step
// ends on the report time, a step that cannot converge stops the run, and wells whose
// blocks are sealed from their neighbours balance water and oil exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace palvane {
namespace {

std::string Edited(std::string deck, const std::vector<std::pair<std::string, std::string>>& edits) {
  for (const auto& [from, to] : edits) {
    const std::size_t at = deck.find(from);
    if (at == std::string::npos) throw std::invalid_argument("no \"" + from + "\" in the deck");
    deck.replace(at, from.size(), to);
  }
  return deck;
}

// The worked deck with the debug file on, as IMPES or with the Newton items of the fully implicit
// formulation (at their defaults unless edited afterwards).
std::string WorkedDeck(bool implicit) {
  std::string deck = Edited(test::ReadTextFile(test::ExamplePath("waterflood-3x2.dat")),
                            {{"1 1 1 0 0 ", "1 1 1 0 1 "}});
  if (implicit)
    deck = Edited(deck, {{"IMPES\nBAND\n", "IMPLICIT\nBAND\nDEFAULT -- iterations\n"
                                           "DEFAULT -- pressure tolerance\nDEFAULT -- saturation tolerance\n"}});
  return deck;
}

struct TRun {
  test::TScratchDir dir{"step-control"};
  test::TRunResult result;
  std::vector<std::string> Lines(const std::string& extension) const {
    return test::ReadLines(dir.File("case" + extension));
  }
};

void RunDeck(TRun& run, const std::string& deck) {
  test::WriteTextFile(run.dir.File("case.dat"), deck);
  run.result = test::RunPalvaneExe(run.dir.Path(), {"case.dat"});
}

// The time-step lines of the debug file: Dt, time within the report step, cuts.
struct TStepLine {
  double dt = 0.0, elapsed = 0.0;
  int cuts = 0;
};

std::vector<TStepLine> StepLines(const std::vector<std::string>& debug) {
  std::vector<TStepLine> steps;
  for (const std::string& line : debug) {
    std::size_t a = line.find('\t');
    if (a == std::string::npos || line.starts_with("TStep")) continue;
    const std::size_t b = line.find('\t', a + 1);
    steps.push_back({std::stod(line.substr(0, a)), std::stod(line.substr(a + 1, b - a - 1)),
                     std::stoi(line.substr(b + 2))});
  }
  return steps;
}

// The first 30-day step of an IMPES run without change limits moves water in the injector's
// block far beyond a saturation of 1. With one attempt allowed, the run stops naming the time and
// block, and the saturation map holds the initial state only; with cuts allowed, the step is cut
// until its result is possible and the run ends with every saturation within [0, 1].
TEST(StepControlRuns, AnImpossibleStateIsCutAndNeverWritten) {
  const std::string deck = Edited(WorkedDeck(false),
                                  {{"DEFAULT       -- first time step", "30.0 -- first time step"},
                                   {"DEFAULT       -- largest saturation change", "10.0 -- saturation"},
                                   {"DEFAULT       -- largest pressure change", "1.0E6 -- pressure"}});
  TRun stopped;
  RunDeck(stopped, Edited(deck, {{"DEFAULT       -- largest number of cuts", "1 -- cuts"}}));
  EXPECT_NE(stopped.result.ExitCode, 0);
  EXPECT_NE(stopped.result.Stderr.find("at 30.000 days (time step 1) block (1,1) would have water "
                                       "saturation 1.63"),
            std::string::npos)
      << stopped.result.Stderr;
  EXPECT_NE(stopped.result.Stderr.find("cannot be cut further"), std::string::npos);
  const std::vector<std::string> sw = stopped.Lines(".sw");
  for (const std::string& line : sw) EXPECT_FALSE(line.starts_with("-- REPORT STEP")) << line;

  TRun cut;
  RunDeck(cut, Edited(deck, {{"DEFAULT       -- largest number of cuts", "8 -- cuts"}}));
  ASSERT_EQ(cut.result.ExitCode, 0) << cut.result.Stderr;
  const std::vector<TStepLine> steps = StepLines(cut.Lines(".debug"));
  ASSERT_FALSE(steps.empty());
  EXPECT_GE(steps[0].cuts, 1);
  for (const std::string& line : cut.Lines(".sw")) {
    if (line.empty() || line.starts_with("-") || line.starts_with("MODEL")) continue;
    std::size_t at = 0;
    while (at < line.size()) {
      const std::size_t tab = line.find('\t', at);
      const double s = std::stod(line.substr(at, tab - at));
      EXPECT_GE(s, 0.0) << line;
      EXPECT_LE(s, 1.0) << line;
      at = tab + 1;
    }
  }
}

// A first step and a largest step of 1000 days against report steps of 30: the first attempt is
// clipped to the report time (and halved while it does not converge), so every step ends within
// its report step, and the run ends normally.
TEST(StepControlRuns, AFirstStepLongerThanTheReportStepEndsOnTheReportTime) {
  TRun run;
  RunDeck(run, Edited(WorkedDeck(true), {{"DEFAULT       -- largest time step", "1000.0 -- largest"},
                                         {"DEFAULT       -- first time step", "1000.0 -- first"}}));
  ASSERT_EQ(run.result.ExitCode, 0) << run.result.Stderr;
  const std::vector<TStepLine> steps = StepLines(run.Lines(".debug"));
  ASSERT_FALSE(steps.empty());
  EXPECT_NEAR(steps[0].dt * (1 << steps[0].cuts), 30.0, 1e-3);
  for (const TStepLine& step : steps) EXPECT_LE(step.elapsed, 30.0);
  EXPECT_NEAR(steps.back().elapsed, 30.0, 1e-9);
}

// One Newton iteration against a tolerance no update meets: the first step fails, also at the
// smallest step of 1 day, and the run stops there with status 4 instead of accepting a state that
// is no solution; the report ends with the message and holds no report step.
TEST(StepControlRuns, ARunWhoseStepCannotConvergeStopsAtTheSmallestStep) {
  TRun run;
  RunDeck(run, Edited(WorkedDeck(true), {{"DEFAULT -- iterations", "1 -- iterations"},
                                         {"DEFAULT -- pressure tolerance", "1.0E-12 -- tolerance"},
                                         {"DEFAULT       -- smallest time step", "1.0 -- smallest"},
                                         {"DEFAULT       -- first time step", "1.0 -- first"}}));
  EXPECT_EQ(run.result.ExitCode, 4);
  const std::string message =
      "at 1.000 days (time step 1) the Newton iteration failed at the smallest time step (1.000000 "
      "days), with a time step of 1.000000 days: it did not converge in 1 iteration; the run stops";
  EXPECT_NE(run.result.Stderr.find(message), std::string::npos) << run.result.Stderr;
  const std::vector<std::string> out = run.Lines(".out");
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), "FATAL ERROR: " + message);
  for (const std::string& line : out) {
    EXPECT_NE(line, "WARNING: N-R iterative process did not fully converge.");
    EXPECT_FALSE(line.starts_with("Oil mass balance")) << line;
  }
}

// Every face multiplier 0: each well drains or fills its own block alone. The injector's block
// soon stands above the injector's pressure limit and the producer's below its own; the wells then
// move nothing (a well has no crossflow), and both phases balance against what they moved.
TEST(StepControlRuns, WellsInSealedBlocksBalanceWaterAndOilWithBothFormulations) {
  for (const bool implicit : {false, true}) {
    SCOPED_TRACE(implicit ? "fully implicit" : "IMPES");
    TRun run;
    RunDeck(run, Edited(WorkedDeck(implicit),
                        {{"MULTX   CONST 1.0", "MULTX   CONST 0.0"}, {"MULTY   CONST 1.0", "MULTY   CONST 0.0"}}));
    ASSERT_EQ(run.result.ExitCode, 0) << run.result.Stderr;
    const std::vector<std::string> debug = run.Lines(".debug");
    int figures = 0;
    for (const std::string& line : debug) {
      for (const std::string label : {"Oil mass balance   : ", "Water mass balance : "}) {
        if (!line.starts_with(label)) continue;
        const double figure = std::stod(line.substr(label.size()));
        // A report step in which the wells moved nothing has no figure (0).
        if (figure == 0.0) continue;
        EXPECT_NEAR(figure, 1.0, 1e-3) << line;
        ++figures;
      }
    }
    EXPECT_GE(figures, 2);
    const std::vector<std::string> report = run.Lines(".out");
    test::ExpectGlobalBalanceOfOne(report);
  }
}

}  // namespace
}  // namespace palvane
