// Reading back the map, well and report files of a run.
#include "view/uResultFiles.h"

#include <gtest/gtest.h>

#include <functional>

#include "ViewFixture.h"
#include "core/Errors.h"
#include "core/State.h"
#include "core/uUnitSystem.h"
#include "reports/uWriteOutputs.h"

namespace palvane {
namespace {

using test::TTinyRun;

// Checks that the files of a run read back with the right values, and that damaged ones are
// refused with an exact message. Most tests take a fresh TTinyRun, set its case, change the case
// or the lines if needed, write the files and then read them. The last test builds its own wide
// grid instead and lets the simulator's WriteMaps produce the file, so writer and reader are
// checked against each other.
TEST(ResultFiles, TheMapsAndTheWellHistoryReadBackAsWritten) {
  TTinyRun run;
  run.SetCase();
  run.WriteFiles();
  const TRunResults results = ReadRunResults(run.Case, true);

  // Stops the test here on a wrong count, since the loop below indexes three sections.
  ASSERT_EQ(results.NSections, 3);
  EXPECT_EQ(results.PressureMap.Unit, "psi");
  EXPECT_EQ(results.SaturationMap.Unit, "fraction");
  for (int s = 0; s < 3; ++s) {
    const TMapSection& p = results.PressureMap.Sections[s];
    const TMapSection& sw = results.SaturationMap.Sections[s];
    // The initial section counts as report step 0, so step and section index agree.
    EXPECT_EQ(p.ReportStep, s);
    EXPECT_EQ(sw.ReportStep, s);
    for (int j = 1; j <= 2; ++j)
      for (int i = 1; i <= 2; ++i) {
        // Values is indexed [i][j] from 1, the expected list by block number from 0. For s = 1 and
        // block (1,2), number 3, both sides must give 3050.25.
        EXPECT_DOUBLE_EQ(p.Values[i][j], run.PresValues[s][BlockNumber(run.Case, i, j) - 1]) << s << i << j;
        EXPECT_DOUBLE_EQ(sw.Values[i][j], run.SwValues[s][BlockNumber(run.Case, i, j) - 1]) << s << i << j;
      }
  }
  EXPECT_EQ(results.SectionDates, (std::vector<std::string>{"2011-1-1", "2011-1-31", "2011-3-2"}));
  // The initial section has no cumulative time in its headings and must come out as 0.
  EXPECT_EQ(results.SectionTimes, (TVector{0.0, 30.0, 60.0}));
  // The length of the step itself, not the 60 days reached at its end.
  EXPECT_DOUBLE_EQ(results.PressureMap.Sections[2].StepSize, 30.0);

  const TWellHistory& wells = results.WellHistory;
  // The file has 12 columns; date and time are kept apart in Dates and Times, which leaves 10.
  // Column index 3 here is therefore the sixth in the file.
  ASSERT_EQ(wells.Columns.size(), 10u);
  EXPECT_EQ(wells.Columns[3].Title, "P1 [BHP]");
  EXPECT_EQ(wells.Columns[3].Well, 1);
  EXPECT_EQ(wells.Columns[8].Quantity, "WIT");
  EXPECT_EQ(wells.Columns[8].Well, 2);
  EXPECT_EQ(wells.Columns[9].Title, "SW [1,2]");
  EXPECT_EQ(wells.Columns[9].Monitor, 1);
  EXPECT_EQ(wells.Dates, (std::vector<std::string>{"2011-1-31", "2011-3-2"}));
  EXPECT_EQ(wells.Times, (TVector{30.0, 60.0}));
  // Values is indexed by column first, then by report step.
  EXPECT_EQ(wells.Values[3], (TVector{2500.1234, 0.0}));  // closed producer: zeros
  EXPECT_EQ(wells.Values[4], (TVector{15000.0, 15000.0}));
  EXPECT_EQ(wells.Values[8], (TVector{18000.0, 34500.0}));
  EXPECT_EQ(wells.Values[9], (TVector{0.25, 0.35}));
}

TEST(ResultFiles, TheReportSummaryTakesTheEndBlocksOnly) {
  TTinyRun run;
  run.SetCase();
  run.WriteFiles();
  const TReportSummary summary = ReadReportSummary(run.Case, run.Base() + ".out");
  EXPECT_EQ(summary.OilInPlace, "12345.67 STB");
  EXPECT_TRUE(summary.Finished);
  EXPECT_TRUE(summary.Fatal.empty());
  using TFigure = std::pair<std::string, std::string>;
  // The figures keep the order of the file, and their names lose the padding before the colon. The
  // oil balance appears once, and neither the step block nor the list of output files adds an
  // entry.
  EXPECT_EQ(summary.Figures, (std::vector<TFigure>{{"Oil mass balance", "1.000"},
                                                   {"Water mass balance", "0.999"},
                                                   {"Time", "60 days"},
                                                   {"Date", "2011-3-2"},
                                                   {"Oil production", "1.500E+04 STB"},
                                                   {"Water production", "3.000E+02 STB"},
                                                   {"Water injection", "3.450E+04 STB"},
                                                   {"Average pressure", "3012.6 psi"},
                                                   {"Elapsed time", "0.05 sec."},
                                                   {"Solver time", "0.01 sec."}}));
}

TEST(ResultFiles, FilesWhoseSwitchIsOffAreNotReadAndTheHeadingsGiveTheTimes) {
  TTinyRun run;
  run.SetCase();
  // Leaves only the saturation map on. Must follow SetCase, which would set the switches again.
  run.Case.OutputSwitches = {false, true, false, false, false};
  run.WriteFiles();
  // Replaces the good file after WriteFiles; this text has no model line or section, so reading it
  // could not pass unnoticed.
  test::WriteTextFile(run.Base() + ".pres", "not read: its switch is off\n");
  const TRunResults results = ReadRunResults(run.Case, false);
  EXPECT_FALSE(results.HasPressure);
  EXPECT_FALSE(results.HasWells);
  EXPECT_FALSE(results.HasSummary);
  // With the pressure map off, the times can only come from the headings of the saturation map.
  EXPECT_EQ(results.SectionTimes, (TVector{0.0, 30.0, 60.0}));
}

// A fault put into one file of the tiny run, and the one message it must give.
struct TFault {
  const char* Name;
  // Changes the lines in memory, before they are written.
  std::function<void(TTinyRun&)> Spoil;
  std::string Message;  // the whole "file:line: message" text, with FILE for the base name
};

TEST(ResultFiles, EveryFaultOfAResultFileNamesTheFileAndTheLine) {
  const std::vector<TFault> faults{
      {"missing pressure map", [](TTinyRun& r) { r.Pres.clear(); },
       "FILE.pres: cannot open the pressure map file"},
      {"map of another model", [](TTinyRun& r) { r.Sw[0] = "MODEL: other.dat"; },
       "FILE.sw:1: expected \"MODEL: tiny.dat\", found \"MODEL: other.dat\""},
      {"map line one value short", [](TTinyRun& r) { r.Pres[15] = "3050.250000\t"; },
       "FILE.pres:16: expected 2 values in map line 2, found 1"},
      {"map value not a number", [](TTinyRun& r) { r.Sw[14] = "0.45x\t0.0\t"; },
       "FILE.sw:15: expected a real number (value of block (1,1)), found \"0.45x\""},
      {"report step skipped", [](TTinyRun& r) { r.Pres[18] = "-- REPORT STEP # 3"; },
       "FILE.pres:19: report step 3 follows report step 1"},
      {"wrong title", [](TTinyRun& r) { r.Sw[13] = "-- Pressures (psi)"; },
       "FILE.sw:14: expected \"-- Water saturation\""},
      {"cut off inside a section", [](TTinyRun& r) { r.Pres.resize(24); },
       "FILE.pres:24: end of file where map line 2 is expected"},
      {"no initial section", [](TTinyRun& r) { r.Pres.resize(2); },
       "FILE.pres:2: the file holds no map section"},
      {"cumulative time not in days", [](TTinyRun& r) { r.Sw[11] = "-- Cumulative time  :   30"; },
       "FILE.sw:12: expected the cumulative time followed by \"days\""},
      {"fewer saturation sections", [](TTinyRun& r) { r.Sw.resize(18); },
       "FILE.sw: the file holds 2 map sections, the pressure map file 3"},
      {"well column of another well",
       [](TTinyRun& r) { r.Well[3].replace(r.Well[3].find("I1 [WIR]"), 2, "I2"); },
       "FILE.well:4: column 9 is \"I2 [WIR]\", the deck gives \"I1 [WIR]\""},
      {"well row one value short",
       [](TTinyRun& r) { r.Well[5].erase(r.Well[5].rfind("0.350000")); },
       "FILE.well:6: expected 12 columns, found 11"},
      {"well value not a number",
       [](TTinyRun& r) { r.Well[4].replace(r.Well[4].find("600.0000"), 8, "six"); },
       "FILE.well:5: expected a real number (I1 [WIR]), found \"six\""},
      {"well rows missing", [](TTinyRun& r) { r.Well.resize(5); },
       "FILE.well: the file holds 1 report-step rows, the map files 2 report steps"},
      {"report of another grid", [](TTinyRun& r) { r.Out[5] = "Nx   = 3"; },
       "FILE.out:6: the report has Nx = 3, the deck has 2"},
      {"missing report", [](TTinyRun& r) { r.Out.clear(); },
       "FILE.out: cannot open the report file"},
  };
  // A new run for each fault, so that one fault cannot hide another.
  for (const TFault& fault : faults) {
    TTinyRun run;
    run.SetCase();
    fault.Spoil(run);
    run.WriteFiles();
    for (const char* ext : {".pres", ".sw", ".well", ".out"}) {
      // The extension is a C string; wrapping one side in std::string compares the text rather
      // than the pointers.
      const std::vector<std::string>& lines = ext == std::string(".pres")   ? run.Pres
                                              : ext == std::string(".sw")   ? run.Sw
                                              : ext == std::string(".well") ? run.Well
                                                                            : run.Out;
      // WriteFiles has just written an empty file for a cleared vector; removing it makes the file
      // truly missing.
      if (lines.empty()) std::filesystem::remove(run.Base() + ext);
    }
    std::string expected = fault.Message;
    // Each message starts with the four letters FILE, which give way to the real path:
    // "FILE.sw:1:" becomes the base path followed by ".sw:1:".
    expected.replace(0, 4, run.Base());
    try {
      // Passing true brings in the report as well, which the last two faults need.
      ReadRunResults(run.Case, true);
      // Records the failure and goes on with the next fault.
      ADD_FAILURE() << fault.Name << ": no error";
    } catch (const TInputError& error) {
      EXPECT_EQ(std::string(error.what()), expected) << fault.Name;
    }
  }
}

TEST(ResultFiles, DecksThatWriteNoMapsAreRefused) {
  TTinyRun run;
  run.SetCase();
  // Only the well file is on. The map files still lie on disk, so the refusal comes from the
  // switches and not from missing files.
  run.Case.OutputSwitches = {false, false, true, false, false};
  run.WriteFiles();
  EXPECT_THROW(ReadRunResults(run.Case, false), TInputError);
}

// A map row of a wide grid is far longer than any line of a deck may be; the reader of the map
// files takes the rows the simulator writes.
TEST(ResultFiles, TheRowsOfAWideGridReadBack) {
  test::TScratchDir dir("palvane-view");
  TCase c;
  c.UnitSystem = "FIELD";
  SetUnitSystem(c);
  c.Nx = 6000;
  c.Ny = 1;
  c.NBlocks = c.Nx;
  c.Dx = c.Dy = 100.0;
  c.Thickness = 10.0;
  AllocateCaseMaps(c);
  for (int i = 1; i <= c.Nx; ++i) c.BlockActive[i][1] = 1;
  TState st;
  AllocateStateMaps(c, st);
  c.ModelName = "wide";
  c.WorkDir = c.OutputFolder = dir.Path().string() + "/";
  c.OutputSwitches[kPresFile] = true;
  // Steps of 0.25 are exact in binary and in the decimals of the file, so the checks below can ask
  // for equality: block 1 holds 3000.25 and block 6000 holds 3000 + 1500 = 4500.
  for (int i = 1; i <= c.Nx; ++i) st.Pressure[i][1] = 3000.0 + 0.25 * i;
  TRunFiles files;
  files.PresFile.open(c.WorkDir + "wide.pres", std::ios::binary);
  WriteMaps(c, st, files);
  // Closing flushes the stream; without it the reader could find a file cut short.
  files.PresFile.close();
  // Index 5 is the map row, after the model line, a blank line and three headings. If the row were
  // not longer than the limit, the test would prove nothing.
  ASSERT_GT(test::ReadLines(c.WorkDir + "wide.pres")[5].size(), TInputFile::kMaxLineLength);
  const TMapFile map = ReadMapFile(c, c.WorkDir + "wide.pres", TMapKind::kPressure);
  ASSERT_EQ(map.Sections.size(), 1u);
  EXPECT_EQ(map.Sections[0].Values[1][1], 3000.25);
  EXPECT_EQ(map.Sections[0].Values[6000][1], 4500.0);
}

}  // namespace
}  // namespace palvane
