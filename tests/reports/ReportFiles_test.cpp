// The report header, the maps and the well history file through the real executable.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ReportDecks.h"
#include "TestSupport.h"
#include "core/ExitStatus.h"

namespace palvane {
namespace {

using test::ReadLines;
using test::RunPalvaneExe;
using test::TScratchDir;

using test::Deck;
using test::kProducerAndInjector;

// The absolute folder of a scratch directory as the report names it, with its closing "/".
std::string Folder(const TScratchDir& dir) {
  // canonical resolves links and relative parts, so the text can match a folder name the
  // executable resolved itself; it throws if the folder does not exist, so the scratch directory
  // must still be alive. It returns no closing slash, hence the one added here.
  return std::filesystem::canonical(dir.Path()).string() + "/";
}

// The expected VOIP follows from the deck: a block holds 100 x 100 x 30 = 300000 cubic ft, or
// 53432.28 rb; times porosity 0.2 and oil saturation 0.8 that is 8549.1641 STB at b = 1, and 100
// blocks give 854916.41. A change to the rock, saturation or oil values in Deck changes this
// number.
TEST(ReportFiles, TheTenByTenCaseHeaderShowsItsOilInPlace) {
  TScratchDir dir;
  test::WriteTextFile(dir.File("ten.dat"), Deck(10, 10, "ACTNUM CONST 1", kProducerAndInjector,
                                                "LAST_TIME\nRPTSTEP 10\n"));
  const test::TRunResult run = RunPalvaneExe(dir.Path(), {"ten.dat"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout << run.Stderr;
  const std::vector<std::string> out = ReadLines(dir.File("ten.out"));
  // Stops the test before the iterator range below, which reaches out.begin() + 19, could run past
  // the end.
  ASSERT_GE(out.size(), 19u);
  // The deck is in the current folder: WORKDIR names that folder.
  EXPECT_EQ(std::vector<std::string>(out.begin() + 12, out.begin() + 19),
            (std::vector<std::string>{"MODEL  : ten.dat", "WORKDIR: " + Folder(dir), "",
                                      "Nx   = 10", "Ny   = 10", "VOIP = 854916.41 STB", ""}));
}

TEST(ReportFiles, NullBlockMapLinesAndAClosedProducersWellRow) {
  TScratchDir dir;
  // The map rows run from y = 1 down and their values from x = 1, so "1 0" makes block (2,1) null.
  // Both wells sit at x = 1, in active blocks, so the run can go on.
  test::WriteTextFile(dir.File("two.dat"), Deck(2, 2, "ACTNUM ALL\n1 0\n1 1", kProducerAndInjector,
                                                "RPTSTEP 30\nCLOSED P1\nLAST_TIME\nRPTSTEP 30\n"));
  const test::TRunResult run = RunPalvaneExe(dir.Path(), {"two.dat"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout << run.Stderr;

  const std::vector<std::string> sw = ReadLines(dir.File("two.sw"));
  ASSERT_GE(sw.size(), 7u);
  EXPECT_EQ(sw[4], "-- Water saturation");
  // The row y = 1: its null second block is written as a zero in exponent form with a leading
  // space, unlike the fixed six decimals of an active block, and the comparison is on the exact
  // text.
  EXPECT_EQ(sw[5], "0.200000\t 0.00000000000000E+0000\t");
  EXPECT_EQ(sw[6], "0.200000\t0.200000\t");

  const std::vector<std::string> well = ReadLines(dir.File("two.well"));
  // Three heading lines, the column line and one row for each of the two report steps.
  ASSERT_EQ(well.size(), 6u);
  EXPECT_EQ(well[3],
            "Date\tTime\tP1 [OPR]\tP1 [WPR]\tP1 [LPR]\tP1 [BHP]\tP1 [OPT]\tP1 [WPT]\t"
            "I1 [WIR]\tI1 [BHP]\tI1 [WIT]\t");
  // Step 1: P1 produces its 100 STB/D; step 2: closed, zeros, the cumulatives kept.
  const std::vector<std::string> open = test::TabCells(well[4]), closed = test::TabCells(well[5]);
  // Date, time, six P1 values and three I1 values. TabCells counts a cell only when a tab follows
  // it, so a row without its closing tab would give 10.
  ASSERT_EQ(open.size(), 11u);
  ASSERT_EQ(closed.size(), 11u);
  EXPECT_EQ(open[0], "2011-1-31");
  EXPECT_EQ(open[2], "100.0000");
  // The cumulative oil: 100 STB/D over 30 days.
  EXPECT_EQ(open[6], "3000.000");
  // Day 60 counted from 2011-1-1: 30 days reach January 31, and 30 more pass the 28 days of
  // February to March 2.
  EXPECT_EQ(closed[0], "2011-3-2");
  EXPECT_EQ(closed[1], "60.000");
  // Cells 2 to 5 are OPR, WPR, LPR and BHP: the pressure of a closed well is reported as zero too,
  // not only its rates.
  EXPECT_EQ(std::vector<std::string>(closed.begin() + 2, closed.begin() + 6),
            (std::vector<std::string>{"0.0000", "0.0000", "0.0000", "0.0000"}));
  EXPECT_EQ(closed[6], open[6]);
  EXPECT_EQ(closed[7], open[7]);
  EXPECT_NE(run.Stdout.find("MESSAGE: CLOSED Well P1"), std::string::npos);
}

TEST(ReportFiles, AWellInANullBlockEndsTheRunAfterTheInitialReport) {
  TScratchDir dir;
  // Here the zero is the first value of the second row, block (1,2), which is where P1 stands.
  test::WriteTextFile(
      dir.File("nullwell.dat"),
      Deck(2, 2, "ACTNUM ALL\n1 1\n0 1", kProducerAndInjector, "LAST_TIME\nRPTSTEP 30\n"));
  const test::TRunResult run = RunPalvaneExe(dir.Path(), {"nullwell.dat"});
  EXPECT_EQ(run.ExitCode, kExitInputError);
  const std::string error = "Error: Well P1 is located in a null block\n\n";
  // The error continues the progress line on the console, with no line break between them.
  EXPECT_NE(run.Stdout.find("    Building model..." + error), std::string::npos) << run.Stdout;
  EXPECT_EQ(run.Stdout.find("REPORT STEP"), std::string::npos);
  const std::string out = test::ReadTextFile(dir.File("nullwell.out"));
  // rfind with position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(out.rfind(error, 0), 0u) << out;  // before the header, which still follows
  EXPECT_NE(out.find("VOIP = "), std::string::npos);
  EXPECT_EQ(out.find("REPORT STEP"), std::string::npos);
}

TEST(ReportFiles, TheWorkedDeckWritesItsHeaderInitialMapsAndWellHeader) {
  TScratchDir dir;
  const std::string deck = test::ReadTextFile(test::ExamplePath("waterflood-3x2.dat"));
  // The copy gets a shorter name because the output files and their MODEL lines take theirs from
  // the deck that is run.
  test::WriteTextFile(dir.File("waterflood.dat"), deck);
  const test::TRunResult run = RunPalvaneExe(dir.Path(), {"waterflood.dat"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout << run.Stderr;
  const std::vector<std::string> out = ReadLines(dir.File("waterflood.out"));
  ASSERT_GE(out.size(), 19u);
  EXPECT_EQ(out[0], "   +--------------------------------------------+");
  EXPECT_EQ(out[9], "   |       Version 2.0.7 - October, 2011        |");
  // 6 blocks x 300000/5.614584 rb x 0.2 x 0.8 x b(3000 psi) of oil.
  const double voip = 6 * 300000.0 / 5.614584 * 0.2 * 0.8 * (1.0 + 1e-5 * (3000.0 - 14.69595));
  // Formatted to two decimals like the report, so that the line can be compared as text; the
  // formula gives about 52826.30 STB.
  char expectedVoip[64];
  std::snprintf(expectedVoip, sizeof expectedVoip, "VOIP = %.2f STB", voip);
  EXPECT_EQ(std::vector<std::string>(out.begin() + 11, out.begin() + 19),
            (std::vector<std::string>{"", "MODEL  : waterflood.dat", "WORKDIR: " + Folder(dir), "",
                                      "Nx   = 3", "Ny   = 2", expectedVoip, ""}));
  EXPECT_EQ(out[19], "RUN SET-UP:");

  const std::vector<std::string> pres = ReadLines(dir.File("waterflood.pres"));
  ASSERT_GE(pres.size(), 9u);
  // One line per y with Nx = 3 values, each followed by a tab. Only the first nine lines are
  // compared, so the maps of later times are not fixed here.
  EXPECT_EQ(std::vector<std::string>(pres.begin(), pres.begin() + 9),
            (std::vector<std::string>{"MODEL: waterflood.dat", "", "-- Initial time",
                                      "-- Date              : 2011-1-1", "-- Pressures (psi)",
                                      "3000.000000\t3000.000000\t3000.000000\t",
                                      "3000.000000\t3000.000000\t3000.000000\t", "", ""}));
  const std::vector<std::string> well = ReadLines(dir.File("waterflood.well"));
  ASSERT_GE(well.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(well.begin(), well.begin() + 4),
            (std::vector<std::string>{
                "MODEL: waterflood.dat", "WELL DATA", "",
                "Date\tTime\tP1 [OPR]\tP1 [WPR]\tP1 [LPR]\tP1 [BHP]\tP1 [OPT]\tP1 [WPT]\t"
                "I1 [WIR]\tI1 [BHP]\tI1 [WIT]\t"}));
}

}  // namespace
}  // namespace palvane
