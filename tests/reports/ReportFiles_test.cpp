// The report header, the maps and the well history file through the real executable.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/ExitStatus.h"

namespace palvane {
namespace {

using test::ReadLines;
using test::RunPalvaneExe;
using test::TScratchDir;

// A FIELD IMPES deck on an nx x ny grid of 100 x 100 x 30 ft blocks, porosity 0.2, Sw 0.2, oil b 1
// and no rock or oil compressibility, with the given indicator map line, wells and schedule.
std::string Deck(int nx, int ny, const std::string& activeLine, const std::string& wells,
                 const std::string& schedule) {
  return "FIELD\n30.0\n" + std::to_string(nx) + "\n100.0\n" + std::to_string(ny) + "\n100.0\n" +
         activeLine +
         "\n"
         "PORO CONST 0.2\nPERMX CONST 100\nPERMY EQUALX\nMULTX CONST 1.0\nMULTY CONST 1.0\n"
         "0.0\n3000.0\n"
         "KRMODEL POWERLAW\n0.2\n0.2\n0.3\n0.8\n2.0\n2.0\n"
         "1.0\n0.0\n2.0\n1.0\n3.0E-6\n0.5\n"
         "PRESSURE CONST 3000.0\nSATURATION CONST 0.2\n"
         "START 2011 1 1\nIMPES\nBAND\n"
         "DEFAULT\nDEFAULT\nDEFAULT\nDEFAULT\nDEFAULT\nDEFAULT\n"
         "1 1 1 0 0\n" +
         wells + "0\nADJOINT OFF\nSCHEDULE\n" + schedule;
}

const std::string kProducerAndInjector =
    "2\n"
    "P1\nProducer\nOPR 100.0\nBHP 500.0\nOPEN\n1 2 0.25 0.0 0.0\n"
    "I1\nInjector\nWIR 100.0\nBHP 5000.0\nOPEN\n1 1 0.25 0.0 0.0\n";

TEST(ReportFiles, TheTenByTenCaseHeaderShowsItsOilInPlace) {
  TScratchDir dir;
  test::WriteTextFile(dir.File("ten.dat"), Deck(10, 10, "ACTNUM CONST 1", kProducerAndInjector,
                                                "LAST_TIME\nRPTSTEP 10\n"));
  const test::TRunResult run = RunPalvaneExe(dir.Path(), {"ten.dat"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout << run.Stderr;
  const std::vector<std::string> out = ReadLines(dir.File("ten.out"));
  ASSERT_GE(out.size(), 19u);
  EXPECT_EQ(std::vector<std::string>(out.begin() + 12, out.begin() + 19),
            (std::vector<std::string>{"MODEL  : ten.dat", "WORKDIR: ", "", "Nx   = 10", "Ny   = 10",
                                      "VOIP = 854916.41 STB", ""}));
}

TEST(ReportFiles, NullBlockMapLinesAndAClosedProducersWellRow) {
  TScratchDir dir;
  test::WriteTextFile(dir.File("two.dat"), Deck(2, 2, "ACTNUM ALL\n1 0\n1 1", kProducerAndInjector,
                                                "RPTSTEP 30\nCLOSED P1\nLAST_TIME\nRPTSTEP 30\n"));
  const test::TRunResult run = RunPalvaneExe(dir.Path(), {"two.dat"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout << run.Stderr;

  const std::vector<std::string> sw = ReadLines(dir.File("two.sw"));
  ASSERT_GE(sw.size(), 7u);
  EXPECT_EQ(sw[4], "-- Water saturation");
  EXPECT_EQ(sw[5], "0.200000\t 0.00000000000000E+0000\t");
  EXPECT_EQ(sw[6], "0.200000\t0.200000\t");

  const std::vector<std::string> well = ReadLines(dir.File("two.well"));
  ASSERT_EQ(well.size(), 6u);
  EXPECT_EQ(well[3],
            "Date\tTime\tP1 [OPR]\tP1 [WPR]\tP1 [LPR]\tP1 [BHP]\tP1 [OPT]\tP1 [WPT]\t"
            "I1 [WIR]\tI1 [BHP]\tI1 [WIT]\t");
  // Step 1: P1 produces its 100 STB/D; step 2: closed, zeros, the cumulatives kept.
  auto cells = [](const std::string& line) {
    std::vector<std::string> parts;
    for (std::size_t from = 0, tab; (tab = line.find('\t', from)) != std::string::npos;
         from = tab + 1)
      parts.push_back(line.substr(from, tab - from));
    return parts;
  };
  const std::vector<std::string> open = cells(well[4]), closed = cells(well[5]);
  ASSERT_EQ(open.size(), 11u);
  ASSERT_EQ(closed.size(), 11u);
  EXPECT_EQ(open[0], "2011-1-31");
  EXPECT_EQ(open[2], "100.0000");
  EXPECT_EQ(open[6], "3000.000");
  EXPECT_EQ(closed[0], "2011-3-2");
  EXPECT_EQ(closed[1], "60.000");
  EXPECT_EQ(std::vector<std::string>(closed.begin() + 2, closed.begin() + 6),
            (std::vector<std::string>{"0.0000", "0.0000", "0.0000", "0.0000"}));
  EXPECT_EQ(closed[6], open[6]);
  EXPECT_EQ(closed[7], open[7]);
  EXPECT_NE(run.Stdout.find("MESSAGE: CLOSED Well P1"), std::string::npos);
}

TEST(ReportFiles, AWellInANullBlockEndsTheRunAfterTheInitialReport) {
  TScratchDir dir;
  test::WriteTextFile(
      dir.File("nullwell.dat"),
      Deck(2, 2, "ACTNUM ALL\n1 1\n0 1", kProducerAndInjector, "LAST_TIME\nRPTSTEP 30\n"));
  const test::TRunResult run = RunPalvaneExe(dir.Path(), {"nullwell.dat"});
  EXPECT_EQ(run.ExitCode, kExitInputError);
  const std::string error = "Error: Well P1 is located in a null block\n\n";
  EXPECT_NE(run.Stdout.find("    Building model..." + error), std::string::npos) << run.Stdout;
  EXPECT_EQ(run.Stdout.find("REPORT STEP"), std::string::npos);
  const std::string out = test::ReadTextFile(dir.File("nullwell.out"));
  EXPECT_EQ(out.rfind(error, 0), 0u) << out;  // before the header, which still follows
  EXPECT_NE(out.find("VOIP = "), std::string::npos);
  EXPECT_EQ(out.find("REPORT STEP"), std::string::npos);
}

TEST(ReportFiles, TheWorkedDeckWritesItsHeaderInitialMapsAndWellHeader) {
  TScratchDir dir;
  const std::string deck = test::ReadTextFile(test::ExamplePath("waterflood-3x2.dat"));
  test::WriteTextFile(dir.File("waterflood.dat"), deck);
  const test::TRunResult run = RunPalvaneExe(dir.Path(), {"waterflood.dat"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout << run.Stderr;
  const std::vector<std::string> out = ReadLines(dir.File("waterflood.out"));
  ASSERT_GE(out.size(), 19u);
  EXPECT_EQ(out[0], "   +--------------------------------------------+");
  EXPECT_EQ(out[9], "   |       Version 2.0.7 - October, 2011        |");
  // 6 blocks x 300000/5.614584 rb x 0.2 x 0.8 x b(3000 psi) of oil.
  const double voip = 6 * 300000.0 / 5.614584 * 0.2 * 0.8 * (1.0 + 1e-5 * (3000.0 - 14.69595));
  char expectedVoip[64];
  std::snprintf(expectedVoip, sizeof expectedVoip, "VOIP = %.2f STB", voip);
  EXPECT_EQ(std::vector<std::string>(out.begin() + 11, out.begin() + 19),
            (std::vector<std::string>{"", "MODEL  : waterflood.dat", "WORKDIR: ", "", "Nx   = 3",
                                      "Ny   = 2", expectedVoip, ""}));
  EXPECT_EQ(out[19], std::string(43, '-'));

  const std::vector<std::string> pres = ReadLines(dir.File("waterflood.pres"));
  ASSERT_GE(pres.size(), 9u);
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
