// The page of a production optimisation: its tables read back and refused where malformed, and a
// small optimisation of the channelised example through the real executables, the page's figures
// checked against the optimiser's own files (every evaluation's NPV, every control, the cash flow
// ending at the best plan's NPV), its faults through the viewer, and the page in a real browser.
#include "view/uOptimizePage.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "Chromium.h"
#include "TestSupport.h"
#include "core/Errors.h"
#include "reports/uCsvSummary.h"

namespace palvane {
namespace {

namespace fs = std::filesystem;
using test::TScratchDir;

// Each search resumes one character past the last hit, so overlapping matches count too. Callers
// may pass a tag that stops short of the closing quote of its class, to count every class that
// begins that way.
int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

const char* const kOptHeader =
    "evaluation,iteration,npv,npv_spread,members,gradient_norm,largest_violation,runs_used,accepted,wall_time_s\n";
const char* const kControlsHeader = "well,quantity,interval,start_day,starting_value,optimised_value\n";

TEST(OptimizePage, ReadsTheTablesAndRefusesRowsItCannotReadAtTheirLine) {
  TScratchDir dir("optimize-page");
  const std::string opt = dir.File("c.opt.csv"), controls = dir.File("c.controls.csv");
  // The first row is a plain accepted evaluation; the second carries the word "failed" in the npv
  // column, which is a valid entry and not a malformed one.
  test::WriteTextFile(opt, std::string(kOptHeader) + "1,0,100.5,0,1,3,0,1,yes,0.1\n2,1,failed,0,1,0,0,2,no,0.1\n");
  const std::vector<TOptimizeRow> rows = ReadOptimizeTable(opt);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Npv, 100.5);
  EXPECT_TRUE(rows[0].Accepted);
  // A failed evaluation is read as NaN, which compares unequal even to itself, hence isnan instead
  // of EXPECT_EQ.
  EXPECT_TRUE(std::isnan(rows[1].Npv));
  EXPECT_FALSE(rows[1].Accepted);

  struct TBad {
    std::string Text;
    int Line;
  };
  for (const TBad& bad : std::vector<TBad>{{std::string(kOptHeader) + "1,0,1,0,1,3,0,1,yes,0.1\n1,0,x,0,1,3,0,1,yes,0\n", 3},
                                           {std::string(kOptHeader) + "1,0,1,0,1,3\n", 2},
                                           {std::string(kOptHeader) + "1,0,1,0,1,3,0,1,maybe,0.1\n", 2},
                                           {std::string(kOptHeader) + "2,0,1,0,1,3,0,1,yes,0.1\n", 2},
                                           {std::string(kOptHeader), 1},
                                           {"run,objective\n1,2\n", 1}}) {
    test::WriteTextFile(opt, bad.Text);
    try {
      ReadOptimizeTable(opt);
      // Reached only when the reader did not throw; it records the failure without leaving the
      // test, so the remaining tables are still tried.
      ADD_FAILURE() << "accepted:\n" << bad.Text;
    } catch (const TInputError& error) {
      EXPECT_EQ(error.Line(), bad.Line) << bad.Text;
      EXPECT_EQ(error.File(), opt);
    }
  }
  EXPECT_THROW(ReadOptimizeTable(dir.File("none.csv")), TInputError);

  test::WriteTextFile(controls, std::string(kControlsHeader) + "I1,WIR,1,0,400,136.9\nI1,WIR,2,360,400,nan\n");
  try {
    ReadControlsTable(controls);
    ADD_FAILURE() << "a control of value nan was accepted";
  } catch (const TInputError& error) {
    EXPECT_EQ(error.Line(), 3);
  }
}

TEST(OptimizePage, ASummaryRowItCannotReadIsRefusedAtItsLine) {
  TScratchDir dir("optimize-page-summary");
  const std::string path = dir.File("c.csv");
  TOptimizeSetup setup;
  // Prices per unit of oil, produced water and injected water, chosen so that the discounted sum
  // below can be worked out by hand.
  setup.OilPrice = 50.0, setup.WaterProductionCost = 5.0, setup.WaterInjectionCost = 2.0, setup.DiscountRate = 0.1;
  test::WriteTextFile(path, "DATE,DAYS,FOPT,FWPT,FWIT\n2024-01-01,0,0,0,0\n2024-12-31,365,100,10,50\n");
  const std::vector<TCashFlowPoint> flow = DiscountedCashFlow(path, setup);
  ASSERT_EQ(flow.size(), 2u);
  // Day 365 is one full year of discounting: 5000 for the oil less 50 for the produced and 100 for
  // the injected water leaves 4850, and 4850 / 1.1 is about 4409.09.
  EXPECT_NEAR(flow[1].Cumulative, (50.0 * 100 - 5.0 * 10 - 2.0 * 50) / 1.1, 1e-9);
  // Both texts spoil the last row only: one has "x" as the cumulative oil, the other stops after
  // three of its five fields.
  for (const std::string& text : {std::string("DATE,DAYS,FOPT,FWPT,FWIT\n2024-01-01,0,0,0,0\n2024-12-31,365,x,10,50\n"),
                                  std::string("DATE,DAYS,FOPT,FWPT,FWIT\n2024-01-01,0,0,0,0\n2024-12-31,365,1\n")}) {
    test::WriteTextFile(path, text);
    try {
      DiscountedCashFlow(path, setup);
      ADD_FAILURE() << "accepted:\n" << text;
    } catch (const TInputError& error) {
      EXPECT_EQ(error.Line(), 3) << text;
    }
  }
  test::WriteTextFile(path, "DATE,DAYS,FOPT,FWPT\n2024-01-01,0,0,0\n");
  EXPECT_THROW(DiscountedCashFlow(path, setup), TInputError);  // no FWIT column
}

TEST(OptimizePage, AnEnsemblesEvaluationsShowTheirSpreadAndAFailedOneHasNoDot) {
  const double nan = std::nan("");
  // The initialisers give evaluation, iteration, members, NPV, spread and accepted, which is not
  // the column order of the table. The second evaluation failed; the third kept nine of the ten
  // members.
  const std::vector<TOptimizeRow> rows = {
      {1, 0, 10, 100.0, 8.0, true}, {2, 1, 10, nan, 0.0, false}, {3, 1, 9, 130.0, 5.0, true}};
  const std::vector<TControlRow> controls = {{"I1", "WIR", 1, 0.0, 400.0, 300.0}, {"I1", "WIR", 2, 360.0, 400.0, 500.0}};
  // The name holds angle brackets to show that it is escaped before it enters the HTML. The cash
  // flow ends at 130, the NPV of the best evaluation.
  const std::string page = OptimizePage("case<1>", rows, controls, {{0.0, 0.0}, {720.0, 130.0}}, {});
  EXPECT_NE(page.find("case&lt;1&gt; production optimisation"), std::string::npos);
  // The class is left unclosed so that accepted and other dots both match: three evaluations less
  // the failed one give two.
  EXPECT_EQ(Count(page, "<circle class=\"evaluation"), 2);
  EXPECT_EQ(Count(page, "<line class=\"spread\""), 2);
  EXPECT_NE(page.find("over 10 members"), std::string::npos);
  // The gain of the best plan over the first evaluation: (130 - 100) / 100.
  EXPECT_NE(page.find("(30.0 %)"), std::string::npos);
  // The two control rows are intervals of the same well and quantity, so they share one chart.
  EXPECT_EQ(Count(page, "<figure class=\"control\""), 1);
}

// ---- Through the executables ---------------------------------------------------------------

struct TExeRun {
  // Remains -1 for a viewer that did not exit by itself, so it cannot be mistaken for an expected
  // status.
  int ExitCode = -1;
  std::string Stderr;
};

// Runs the viewer that lies beside the simulator's executable, from within `dir`, so that file
// names in `args` are relative to it. The shell splits `args` into words; the two paths are quoted
// against spaces.
TExeRun RunViewer(const TScratchDir& dir, const std::string& args) {
  const fs::path exe = fs::path(PALVANE_EXE).parent_path() / "palvane-view";
  const std::string command =
      "cd '" + dir.Path().string() + "' && '" + exe.string() + "' " + args + " >view.out 2>view.err";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test::ReadTextFile(dir.File("view.err"))};
}

std::vector<std::vector<std::string>> CsvBody(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  const std::vector<std::string> lines = test::ReadLines(path);
  for (std::size_t k = 1; k < lines.size(); ++k) rows.push_back(CsvFields(lines[k]));
  return rows;
}

// Collects the numbers of an attribute in page order. `name` goes into the pattern as it is, so a
// caller can put the preceding class attribute in front to pick out one kind of element.
std::vector<double> Attributes(const std::string& page, const std::string& name) {
  std::vector<double> values;
  const std::regex pattern(name + "=\"([^\"]+)\"");
  for (std::sregex_iterator it(page.begin(), page.end(), pattern), end; it != end; ++it)
    values.push_back(std::stod((*it)[1]));
  return values;
}

const char* const kCase = "channel-optimize-15x15";

// A small optimisation of the channelised example (a few runs) in `dir`.
void OptimizeExample(const TScratchDir& dir) {
  // The run writes its results beside its deck, so the deck is copied to the scratch folder first.
  fs::copy_file(test::ExamplePath(std::string(kCase) + ".dat"), dir.File(std::string(kCase) + ".dat"));
  std::string setup = test::ReadTextFile(test::ExamplePath("channel-optimize.setup"));
  // Five runs instead of forty keep the test short. The replacement changes nothing if the bundled
  // setup words its limit differently, so the two texts must agree.
  setup = std::regex_replace(setup, std::regex("MAX_RUNS 40"), "MAX_RUNS 5");
  test::WriteTextFile(dir.File("small.setup"), setup);
  const test::TRunResult run =
      test::RunPalvaneExe(dir.Path(), {"optimize", "-q", std::string(kCase) + ".dat", "small.setup"});
  // A fatal assertion leaves only this function; callers wrap the call in ASSERT_NO_FATAL_FAILURE
  // to stop as well.
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
}

TEST(OptimizePage, ShowsEveryEvaluationControlAndTheBestPlansCashFlowFromTheOptimisersFiles) {
  TScratchDir dir("optimize-page-run");
  ASSERT_NO_FATAL_FAILURE(OptimizeExample(dir));
  const TExeRun view = RunViewer(dir, "--optimize " + std::string(kCase) + ".dat small.setup");
  ASSERT_EQ(view.ExitCode, 0) << view.Stderr;
  const std::string page = test::ReadTextFile(dir.File(std::string(kCase) + ".optimize.html"));

  // One dot per evaluation, at the NPV of its row; the accepted ones filled.
  const auto opt = CsvBody(dir.File(std::string(kCase) + ".opt.csv"));
  const std::vector<double> dots = Attributes(page, "data-npv");
  // Checked before the loop, which uses one index for both lists.
  ASSERT_EQ(dots.size(), opt.size());
  double best = -1e300;
  int accepted = 0;
  for (std::size_t k = 0; k < opt.size(); ++k) {
    // Exact equality: the page has to give each NPV with enough digits to read back as the same
    // double. The column must hold a number in every row, so this needs a run without failed
    // evaluations.
    EXPECT_EQ(dots[k], std::stod(opt[k][2])) << "evaluation " << k + 1;
    // Column 8 is the accepted flag; the comma keeps both the maximum and the count under the
    // condition.
    if (opt[k][8] == "yes") best = std::max(best, std::stod(opt[k][2])), ++accepted;
  }
  EXPECT_EQ(Count(page, "class=\"evaluation accepted\""), accepted);

  // One step chart per well and quantity, and a table row per control and interval.
  const auto controls = CsvBody(dir.File(std::string(kCase) + ".controls.csv"));
  std::set<std::string> wells;
  // The intervals of a well's quantity fall together in the set, which leaves one entry per chart.
  for (const auto& row : controls) wells.insert(row[0] + " " + row[1]);
  EXPECT_EQ(Count(page, "<figure class=\"control\""), static_cast<int>(wells.size()));
  EXPECT_EQ(Count(page, "<polyline class=\"optimised\""), static_cast<int>(wells.size()));
  // The count runs over the whole page, so it holds only while no other table has rows that open
  // with a plain cell.
  EXPECT_EQ(Count(page, "<tr><td>"), static_cast<int>(controls.size()));

  // The cash flows, from the summaries at the setup's prices, end at the NPVs the optimiser
  // reported: the best plan's at the best, the starting plan's at the first evaluation's.
  const std::vector<double> final = Attributes(page, "class=\"cash-flow\" data-final-npv");
  ASSERT_EQ(final.size(), 1u);
  // The tolerance is relative to the NPV, since the page sums the cash flow anew from the summary
  // file and rounding may differ.
  EXPECT_NEAR(final[0], best, 1e-9 * best);
  const std::vector<double> starting = Attributes(page, "class=\"starting-cash-flow\" data-final-npv");
  ASSERT_EQ(starting.size(), 1u);
  const double first = std::stod(opt[0][2]);
  EXPECT_NEAR(starting[0], first, 1e-9 * first);
  // Without a gain the two curves would end at the same value, and the checks above could not tell
  // them apart.
  EXPECT_LT(first, best);

  // Without the starting plan's summary the page says so and marks the first NPV instead.
  fs::remove(dir.File(std::string(kCase) + ".start.csv"));
  ASSERT_EQ(RunViewer(dir, "--optimize " + std::string(kCase) + ".dat small.setup").ExitCode, 0);
  const std::string without = test::ReadTextFile(dir.File(std::string(kCase) + ".optimize.html"));
  EXPECT_EQ(Count(without, "class=\"starting-cash-flow\""), 0);
  EXPECT_EQ(Count(without, "<line class=\"starting-npv\""), 1);
  EXPECT_NE(without.find("was not kept"), std::string::npos);
}

TEST(OptimizePage, MissingOrMalformedFilesEndWithTheFileAndLineAndLeaveThePageAlone) {
  TScratchDir dir("optimize-page-faults");
  ASSERT_NO_FATAL_FAILURE(OptimizeExample(dir));
  const std::string deck = std::string(kCase) + ".dat", page = dir.File(std::string(kCase) + ".optimize.html");
  ASSERT_EQ(RunViewer(dir, "--optimize " + deck + " small.setup").ExitCode, 0);
  // Kept to show at the end that none of the failing calls touched the page.
  const std::string written = test::ReadTextFile(page);

  EXPECT_EQ(RunViewer(dir, "--optimize " + deck).ExitCode, 2);  // no setup file

  const std::string optPath = dir.File(std::string(kCase) + ".opt.csv");
  const std::string opt = test::ReadTextFile(optPath);
  std::vector<std::string> lines = test::ReadLines(optPath);
  lines[2] = "2,1,not-a-number,0,1,0,0,2,yes,0.1";
  std::string broken;
  for (const std::string& line : lines) broken += line + "\n";
  test::WriteTextFile(optPath, broken);
  TExeRun run = RunViewer(dir, "--optimize " + deck + " small.setup");
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Stderr.find(std::string(kCase) + ".opt.csv:3:"), std::string::npos) << run.Stderr;
  // The good table goes back, so that the next error can come only from the setup.
  test::WriteTextFile(optPath, opt);

  // The setup is the working one plus a control for a well P9; the error must name the setup file.
  test::WriteTextFile(dir.File("bad.setup"), test::ReadTextFile(dir.File("small.setup")) + "CONTROL P9 BHP 1000 2500\n");
  run = RunViewer(dir, "--optimize " + deck + " bad.setup");
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Stderr.find("bad.setup:"), std::string::npos) << run.Stderr;

  fs::remove(dir.File(std::string(kCase) + ".controls.csv"));
  run = RunViewer(dir, "--optimize " + deck + " small.setup");
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Stderr.find(std::string(kCase) + ".controls.csv"), std::string::npos) << run.Stderr;
  EXPECT_EQ(test::ReadTextFile(page), written);
}

// A robust plan over three drawn members: the mean and spread of every evaluation, and no case
// summary, whose runs are the members'.
TEST(OptimizePage, ARobustPlanShowsTheMembersMeanAndSpread) {
  TScratchDir dir("optimize-page-ensemble");
  const std::string deck = std::string(kCase) + ".dat";
  fs::copy_file(test::ExamplePath(deck), dir.File(deck));
  std::string prior = test::ReadTextFile(test::ExamplePath("channel-optimize-prior.txt"));
  // The pattern takes any count and spacing, so the prior's own number of members may change.
  test::WriteTextFile(dir.File("prior.txt"), std::regex_replace(prior, std::regex("MEMBERS +[0-9]+"), "MEMBERS 3"));
  std::string setup = test::ReadTextFile(test::ExamplePath("channel-optimize.setup"));
  test::WriteTextFile(dir.File("small.setup"), std::regex_replace(setup, std::regex("MAX_RUNS 40"), "MAX_RUNS 3"));
  // The order matters: the first command draws the members into the folder E, which the second one
  // optimises over.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"ensemble", "init", "prior.txt", deck, "E"}, {"optimize", "-q", "--ensemble", "E", deck, "small.setup"}}) {
    const test::TRunResult run = test::RunPalvaneExe(dir.Path(), args);
    ASSERT_EQ(run.ExitCode, 0) << args[0] << ": " << run.Stderr;
  }
  // The viewer gets no --ensemble option here; the deck and the setup lead it to the optimiser's
  // files.
  const TExeRun view = RunViewer(dir, "--optimize " + deck + " small.setup");
  ASSERT_EQ(view.ExitCode, 0) << view.Stderr;
  const std::string page = test::ReadTextFile(dir.File(std::string(kCase) + ".optimize.html"));
  const auto opt = CsvBody(dir.File(std::string(kCase) + ".opt.csv"));
  EXPECT_EQ(Attributes(page, "data-npv").size(), opt.size());
  EXPECT_EQ(Count(page, "<line class=\"spread\""), static_cast<int>(opt.size()));
  EXPECT_NE(page.find("over 3 members"), std::string::npos);
  EXPECT_EQ(Count(page, "class=\"cash-flow\""), 0);
  EXPECT_NE(page.find("member folders"), std::string::npos);
}

TEST(OptimizePageInBrowser, ThePageOfTheExampleRendersInChromium) {
  PALVANE_REQUIRE_TOOL(fs::exists(test::kChromium), "chromium");
  TScratchDir dir("optimize-page-browser");
  ASSERT_NO_FATAL_FAILURE(OptimizeExample(dir));
  ASSERT_EQ(RunViewer(dir, "--optimize " + std::string(kCase) + ".dat small.setup").ExitCode, 0);
  // The picture is kept beside the executable, outside the scratch folder, so that it can be
  // looked at after the test.
  const fs::path shot = fs::path(PALVANE_EXE).parent_path() / "view-optimize-channel.png";
  // A picture from an earlier run would otherwise satisfy the check below even if the browser
  // wrote nothing.
  fs::remove(shot);
  test::RunChromium(dir, "--screenshot=" + shot.string(), "file://" + dir.File(std::string(kCase) + ".optimize.html"));
  ASSERT_TRUE(fs::exists(shot));
  // A PNG file starts with a byte that is not text, followed by these three letters.
  EXPECT_EQ(test::ReadTextFile(shot.string()).substr(1, 3), "PNG");
}

}  // namespace
}  // namespace palvane
