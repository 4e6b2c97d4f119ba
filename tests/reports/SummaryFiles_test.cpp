// The summary of a run through the real executable: CASE.csv against the well history and report
// files of the same run, and the binary summary files read back by opm-common's reader.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "ReportDecks.h"
#include "TestSupport.h"
#include "core/Calendar.h"
#include "core/TextFormats.h"
#include "core/uSplitString.h"
#include "reports/uCsvSummary.h"
#include "drivers/ViewCommand.h"
#include "view/uResultFiles.h"

namespace palvane {
namespace {

namespace fs = std::filesystem;
using test::TScratchDir;

struct TCsv {
  std::vector<std::string> Header;
  std::vector<std::string> Dates;
  std::map<std::string, TVector> Columns;  // by name, DAYS included
  std::size_t Rows() const { return Dates.size(); }
  double At(const std::string& name, std::size_t row) const { return Columns.at(name).at(row); }
};

TCsv ReadCsv(const std::string& path) {
  const std::vector<std::string> lines = test::ReadLines(path);
  TCsv csv;
  if (lines.empty()) return csv;
  csv.Header = CsvFields(lines[0]);
  for (std::size_t r = 1; r < lines.size(); ++r) {
    const std::vector<std::string> fields = CsvFields(lines[r]);
    EXPECT_EQ(fields.size(), csv.Header.size()) << path << " line " << r + 1;
    csv.Dates.push_back(fields[0]);
    for (std::size_t c = 1; c < fields.size() && c < csv.Header.size(); ++c)
      csv.Columns[csv.Header[c]].push_back(std::stod(fields[c]));
  }
  return csv;
}

// The header the case gives its CSV summary.
std::vector<std::string> ExpectedHeader(const TCase& c) {
  std::vector<std::string> header = {"DATE", "DAYS", "FOPR", "FWPR", "FWIR", "FOPT",
                                     "FWPT", "FWIT", "FPR",  "FWCT"};
  for (int w = 1; w <= c.NWells; ++w)
    for (const char* q : {"WOPR", "WWPR", "WWIR", "WBHP", "WOPT", "WWPT", "WWIT", "WWCT"})
      header.push_back(std::string(q) + ":" + c.Wells[w].Name);
  std::vector<std::string> blocks;
  for (int m = 1; m <= c.NMonitors; ++m) {
    const std::string block = FormatInt(c.Monitors[m].I) + "," + FormatInt(c.Monitors[m].J);
    if (std::find(blocks.begin(), blocks.end(), block) != blocks.end()) continue;
    blocks.push_back(block);
    header.push_back("BPR:" + block);
    header.push_back("BSWAT:" + block);
  }
  return header;
}

// "2011-1-31" as ISO 8601, "2011-01-31".
std::string IsoDate(const std::string& date) {
  const TStrVector parts = SplitString(date, '-');
  int year = 0, month = 0, day = 0;
  double number = 0.0;
  if (parts.size() != 3 || !ParseInteger(parts[0], year) || !ParseInteger(parts[1], month) ||
      !ParseInteger(parts[2], day) || !TryEncodeDate(year, month, day, number))
    return "not a date: " + date;
  return FormatIsoDate(number);
}

// The CSV column and the decimals of a well-file column.
std::pair<std::string, int> CsvColumnOf(const TCase& c, const TWellColumn& column) {
  if (column.Monitor > 0) {
    const TMonitor& m = c.Monitors[column.Monitor];
    const std::string block = FormatInt(m.I) + "," + FormatInt(m.J);
    return {(m.Kind == "SW" ? "BSWAT:" : "BPR:") + block, 6};
  }
  const std::string& name = c.Wells[column.Well].Name;
  const std::string& q = column.Quantity;
  const int decimals = q == "OPT" || q == "WPT" ? 3 : 4;
  return {"W" + q + ":" + name, decimals};
}

// Whether `csvValue` written with `decimals` decimals is `wellValue` (as the well file shows it).
bool SameToDecimals(double csvValue, double wellValue, int decimals) {
  return std::fabs(csvValue - wellValue) <= 0.5000001 * std::pow(10.0, -decimals) +
                                                1e-12 * std::fabs(wellValue);
}

std::string Figure(const TReportSummary& summary, const std::string& label) {
  for (const auto& [name, value] : summary.Figures)
    if (name == label) return value;
  return "no figure " + label;
}

// The CSV summary of the run whose deck the model state holds, checked against its well history
// and report files: header, the initial row, every report-step row, the final totals, and the
// cumulative volumes of every row against its rates.
void CheckCsvAgainstRunFiles(const TCase& c, const std::string& deck) {
  SCOPED_TRACE(deck);
  const TCsv csv = ReadCsv(c.WorkDir + c.ModelName + ".csv");
  ASSERT_EQ(csv.Header, ExpectedHeader(c));
  ASSERT_GE(csv.Rows(), 2u);
  EXPECT_EQ(csv.Dates[0], FormatIsoDate(c.StartDate));
  // Nothing has flowed at the initial state; a well open from the start has its bottom-hole
  // pressure already.
  for (const std::string& name : csv.Header) {
    if (name == "DATE" || name == "FPR" || name.starts_with("BPR") || name.starts_with("BSWAT"))
      continue;
    if (name.starts_with("WBHP:")) {
      const TWell& well = c.Wells[WellNamed(c.Wells, name.substr(5))];
      EXPECT_EQ(csv.At(name, 0) > 0.0, well.Status[1] == "OPEN") << name;
      continue;
    }
    EXPECT_EQ(csv.At(name, 0), 0.0) << name;
  }

  const std::string base = c.WorkDir + c.ModelName;
  const TWellHistory history = ReadWellHistory(c, base + ".well");
  const TReportSummary report = ReadReportSummary(c, base + ".out");
  for (std::size_t r = 0; r < history.Times.size(); ++r) {
    std::vector<std::size_t> rows;
    for (std::size_t k = 0; k < csv.Rows(); ++k)
      if (std::fabs(csv.At("DAYS", k) - history.Times[r]) < 5e-4) rows.push_back(k);
    ASSERT_EQ(rows.size(), 1u) << "well row " << r;
    const std::size_t k = rows[0];
    EXPECT_EQ(csv.Dates[k], IsoDate(history.Dates[r])) << "well row " << r;
    for (std::size_t col = 0; col < history.Columns.size(); ++col) {
      const TWellColumn& column = history.Columns[col];
      const double value = history.Values[col][r];
      if (column.Quantity == "LPR") {
        const std::string& name = c.Wells[column.Well].Name;
        EXPECT_TRUE(SameToDecimals(csv.At("WOPR:" + name, k) + csv.At("WWPR:" + name, k), value, 4))
            << column.Title << " at well row " << r;
        continue;
      }
      const auto [name, decimals] = CsvColumnOf(c, column);
      EXPECT_TRUE(SameToDecimals(csv.At(name, k), value, decimals))
          << column.Title << " at well row " << r << ": CSV " << csv.At(name, k) << ", well file "
          << value;
    }
  }

  const std::size_t last = csv.Rows() - 1;
  EXPECT_NEAR(csv.At("DAYS", last), history.Times.back(), 5e-4);
  EXPECT_EQ(FormatTotal(csv.At("FOPT", last)) + " " + c.VolUnit,
            Figure(report, "Oil production"));
  EXPECT_EQ(FormatTotal(csv.At("FWPT", last)) + " " + c.VolUnit,
            Figure(report, "Water production"));
  EXPECT_EQ(FormatTotal(csv.At("FWIT", last)) + " " + c.VolUnit,
            Figure(report, "Water injection"));
  EXPECT_EQ(FormatFixed(csv.At("FPR", last), 0, 1) + " " + c.PressUnit,
            Figure(report, "Average pressure"));

  const double liquid = csv.At("FOPR", last) + csv.At("FWPR", last);
  EXPECT_DOUBLE_EQ(csv.At("FWCT", last), liquid > 0.0 ? csv.At("FWPR", last) / liquid : 0.0);

  // A row per time step: each step adds its rate times its length to the cumulative volumes.
  for (std::size_t k = 1; k < csv.Rows(); ++k) {
    const double dt = csv.At("DAYS", k) - csv.At("DAYS", k - 1);
    ASSERT_GT(dt, 0.0) << "row " << k;
    for (const auto& [rate, total] :
         {std::pair{"FOPR", "FOPT"}, std::pair{"FWPR", "FWPT"}, std::pair{"FWIR", "FWIT"}}) {
      const double added = csv.At(total, k) - csv.At(total, k - 1);
      EXPECT_NEAR(added, csv.At(rate, k) * dt, 1e-5 * (csv.At(rate, k) + 1.0))
          << total << " at row " << k;
    }
  }
}

std::vector<double> ReportTimes(const std::string& pythonOutput) {
  std::vector<double> times;
  const std::size_t at = pythonOutput.find("REPORT TIMES");
  if (at == std::string::npos) return times;
  std::istringstream line(pythonOutput.substr(at + 12));
  for (double t; line >> t;) times.push_back(t);
  return times;
}

// The binary summary of the run in `dir` read back by opm-common: the same vectors and values as
// the CSV (see tests/scripts/check_summary.py) and report steps at the well file's times.
void CheckBinarySummary(const TCase& c, const TScratchDir& dir, const std::string& units) {
  const test::TRunResult check =
      test::RunPythonScript(dir.Path(), "check_summary.py", {c.ModelName, units});
  EXPECT_EQ(check.ExitCode, 0) << check.Stdout << check.Stderr;
  std::vector<double> expected = {0.0};
  for (double t : ReadWellHistory(c, c.WorkDir + c.ModelName + ".well").Times)
    expected.push_back(t);
  const std::vector<double> times = ReportTimes(check.Stdout);
  ASSERT_EQ(times.size(), expected.size()) << check.Stdout;
  for (std::size_t k = 0; k < times.size(); ++k)
    EXPECT_NEAR(times[k], expected[k], 5e-4 + 1e-6 * expected[k]) << "report step " << k;
}

std::vector<std::string> ExampleDecks() {
  if (test::kSanitizedBuild) return {"waterflood-3x2.dat", "waterflood-3x2-schedule.dat"};
  return {"waterflood-3x2.dat",          "waterflood-3x2-schedule.dat",
          "quarter-five-spot-10x10.dat", "quarter-five-spot-20x20.dat",
          "heterogeneous-five-spot-15x15.dat", "buckley-leverett-100x1.dat",
          "history-match-5spot.dat"};
}

// Copies a bundled deck (and its observations) into `dir`, runs it there and reads its deck back.
// Runs the example `deck` in `dir` and reads its deck into `c`.
void RunExample(TCase& c, const TScratchDir& dir, const std::string& deck) {
  for (const auto& entry : fs::directory_iterator(fs::path(test::ExamplePath(deck)).parent_path()))
    if (entry.path().stem() == fs::path(deck).stem())
      fs::copy_file(entry.path(), dir.Path() / entry.path().filename());
  const test::TRunResult run = test::RunPalvaneExe(dir.Path(), {deck});
  ASSERT_EQ(run.ExitCode, 0) << deck << ": " << run.Stderr;
  ASSERT_EQ(run.Stdout.find("FATAL"), std::string::npos) << run.Stdout;
  ReadViewerDeck(c, dir.File(deck));
}

TEST(SummaryFiles, EveryExampleWritesACsvRowPerTimeStepThatAgreesWithItsWellAndReportFiles) {
  for (const std::string& deck : ExampleDecks()) {
    TScratchDir dir("palvane-summary");
    TCase c;
    RunExample(c, dir, deck);
    CheckCsvAgainstRunFiles(c, deck);
  }
}

TEST(SummaryFiles, OpmCommonReadsTheSummaryOfTheExamplesAsTheCsvHasIt) {
  PALVANE_REQUIRE_TOOL(test::PythonHasModules("numpy, opm.io.ecl"),
                       "opm-common's Python package (python3-opm-common)");
  for (const std::string& deck : ExampleDecks()) {
    SCOPED_TRACE(deck);
    TScratchDir dir("palvane-summary");
    TCase c;
    RunExample(c, dir, deck);
    CheckBinarySummary(c, dir, "FIELD");
  }
}

// Metric units, a well name longer than the 8 characters of the usual name field and holding a
// double quote, a producer closed for one report step, two monitors on one block (one pair of
// block vectors) and a null block beside a monitored one.
TEST(SummaryFiles, MetricUnitsLongQuotedNamesAClosedWellAndSharedMonitorBlocks) {
  TScratchDir dir("palvane-summary");
  const std::string deck =
      "METRIC\n10.0\n3\n50.0\n2\n50.0\n"
      "ACTNUM ALL\n1 1 0\n1 1 1\n"
      "PORO CONST 0.25\nPERMX CONST 200\nPERMY EQUALX\nMULTX CONST 1.0\nMULTY CONST 1.0\n"
      "1.0E-5\n200.0\n"
      "KRMODEL POWERLAW\n0.2\n0.2\n0.3\n0.8\n2.0\n2.0\n"
      "1.0\n1.0E-4\n2.0\n1.0\n4.0E-5\n0.5\n"
      "PRESSURE CONST 200.0\nSATURATION CONST 0.2\n"
      "START 2020 2 27\nIMPES\nBAND\n"
      "DEFAULT\nDEFAULT\nDEFAULT\nDEFAULT\nDEFAULT\nDEFAULT\n"
      "0 0 1 0 0\n"
      "2\n"
      "Producer\"North\nProducer\nLPR 20.0\nBHP 50.0\nOPEN\n3 2 0.1 0.0 0.0\n"
      "I1\nInjector\nWIR 20.0\nBHP 400.0\nOPEN\n1 1 0.1 0.0 0.0\n"
      "3\nSW 2 1\nPRESS 2 1\nPRESS 3 2\n"
      "ADJOINT OFF\nSCHEDULE\n"
      "RPTSTEP 5\nCLOSED Producer\"North\nRPTSTEP 5\nOPEN Producer\"North\nLAST_TIME\nRPTSTEP 5\n";
  test::WriteTextFile(dir.File("metric.dat"), deck);
  const test::TRunResult run = test::RunPalvaneExe(dir.Path(), {"metric.dat"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  TCase c;
  ReadViewerDeck(c, dir.File("metric.dat"));
  CheckCsvAgainstRunFiles(c, "metric.dat");

  const std::vector<std::string> lines = test::ReadLines(dir.File("metric.csv"));
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find(",\"WOPR:Producer\"\"North\","), std::string::npos) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(",\"BPR:2,1\",\"BSWAT:2,1\",\"BPR:3,2\",\"BSWAT:3,2\""))
      << lines[0];
  // While closed (5 < t <= 10 days) the producer's rates are 0 and its cumulatives stay.
  const TCsv csv = ReadCsv(dir.File("metric.csv"));
  const std::string producer = "Producer\"North";
  std::size_t closedRows = 0;
  for (std::size_t k = 1; k < csv.Rows(); ++k) {
    const double t = csv.At("DAYS", k);
    if (t <= 5.0 + 1e-9 || t > 10.0 + 1e-9) continue;
    ++closedRows;
    EXPECT_EQ(csv.At("WOPR:" + producer, k), 0.0) << t;
    EXPECT_EQ(csv.At("WBHP:" + producer, k), 0.0) << t;
    EXPECT_EQ(csv.At("WOPT:" + producer, k), csv.At("WOPT:" + producer, k - 1)) << t;
  }
  EXPECT_GT(closedRows, 0u);

  PALVANE_REQUIRE_TOOL(test::PythonHasModules("numpy, opm.io.ecl"),
                       "opm-common's Python package (python3-opm-common)");
  CheckBinarySummary(c, dir, "METRIC");
}

// opm-common's summary reader finds in the binary summary of the FIELD case `name` in `dir` the
// values, dates and units of its CSV (see tests/scripts/check_summary.py).
void ExpectSummaryReaderAgrees(const TScratchDir& dir, const std::string& name) {
  PALVANE_REQUIRE_TOOL(test::PythonHasModules("numpy, opm.io.ecl"),
                       "opm-common's Python package (python3-opm-common)");
  const test::TRunResult check =
      test::RunPythonScript(dir.Path(), "check_summary.py", {name, "FIELD"});
  EXPECT_EQ(check.ExitCode, 0) << check.Stdout << check.Stderr;
}

// A producer P1 in block (1,2) and an injector I1 in block (1,1) with the given controls, limits
// and statuses.
std::string TwoWells(const std::string& producer, const std::string& injector) {
  return "2\nP1\nProducer\n" + producer + "\n1 2 0.25 0.0 0.0\n" + "I1\nInjector\n" + injector +
         "\n1 1 0.25 0.0 0.0\n";
}

// The initial row of the summary holds each open well's bottom-hole pressure under the control
// that governs the first time step: the target of a pressure control, the limit when a rate
// control would break it at once, the pressure that gives the rate otherwise (close to that of the
// first, very short, time step), none for a well closed at the start.
TEST(SummaryFiles, TheInitialRowHoldsTheBottomHolePressureOfTheFirstControls) {
  const std::string repeat = "LAST_TIME\nRPTSTEP 10\n";
  const struct {
    std::string name, wells, schedule;
    double p1Low, p1High, i1Low, i1High;  // a bound pair that is equal asks for that value
  } cases[] = {
      {"rate controls", TwoWells("OPR 100.0\nBHP 500.0\nOPEN", "WIR 100.0\nBHP 5000.0\nOPEN"),
       repeat, 500.0, 3000.0, 3000.0, 5000.0},
      {"pressure controls", TwoWells("BHP 2000.0\nOPR 1.0E5\nOPEN", "BHP 4000.0\nWIR 1.0E5\nOPEN"),
       repeat, 2000.0, 2000.0, 4000.0, 4000.0},
      {"limits that bind at once",
       TwoWells("OPR 1.0E6\nBHP 500.0\nOPEN", "WIR 1.0E6\nBHP 5000.0\nOPEN"), repeat, 500.0,
       500.0, 5000.0, 5000.0},
      {"closed, one opened by the first record",
       TwoWells("OPR 100.0\nBHP 500.0\nCLOSED", "WIR 100.0\nBHP 5000.0\nCLOSED"),
       "OPEN I1\n" + repeat, 0.0, 0.0, 3000.0, 5000.0},
      {"the first record's control",
       TwoWells("OPR 100.0\nBHP 500.0\nOPEN", "WIR 100.0\nBHP 5000.0\nOPEN"),
       "WCONTROL P1 BHP 1800.0\n" + repeat, 1800.0, 1800.0, 3000.0, 5000.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TScratchDir dir("palvane-summary");
    // A compressible rock and first time steps of at most a thousandth of a day: the pressures
    // barely move in the first one.
    std::string deck = test::Deck(2, 2, "ACTNUM CONST 1", c.wells, c.schedule);
    deck.replace(deck.find("0.0\n3000.0\nKRMODEL"), 3, "1.0E-4");
    deck.replace(deck.find("DEFAULT\nDEFAULT\nDEFAULT\n"), 24, "DEFAULT\n0.0001\n0.001\n");
    test::WriteTextFile(dir.File("initial.dat"), deck);
    const test::TRunResult run = test::RunPalvaneExe(dir.Path(), {"initial.dat"});
    ASSERT_EQ(run.ExitCode, 0) << run.Stdout << run.Stderr;
    const TCsv csv = ReadCsv(dir.File("initial.csv"));
    ASSERT_GE(csv.Rows(), 2u);
    ASSERT_EQ(csv.At("DAYS", 0), 0.0);
    ASSERT_LE(csv.At("DAYS", 1), 0.001);
    for (const auto& [name, low, high] : {std::tuple{"WBHP:P1", c.p1Low, c.p1High},
                                          std::tuple{"WBHP:I1", c.i1Low, c.i1High}}) {
      const double initial = csv.At(name, 0), first = csv.At(name, 1);
      if (low == high) {
        EXPECT_EQ(initial, low) << name;
      } else {
        EXPECT_GT(initial, low) << name;
        EXPECT_LT(initial, high) << name;
      }
      // The first step starts from the initial state under the same control.
      EXPECT_NEAR(initial, first, 0.01 * std::fabs(first - 3000.0) + 1e-9) << name;
    }
    for (const char* rate : {"WOPR:P1", "WWPR:P1", "WWIR:I1", "FOPR", "FWIR"})
      EXPECT_EQ(csv.At(rate, 0), 0.0) << rate;

    ExpectSummaryReaderAgrees(dir, "initial");
  }
}

// A first schedule record that cannot be read runs no time step; the summary still holds the
// initial state, under the deck's controls.
TEST(SummaryFiles, AFirstScheduleRecordThatFailsLeavesTheInitialRow) {
  TScratchDir dir("palvane-summary");
  const std::string deck = test::Deck(2, 2, "ACTNUM CONST 1", test::kProducerAndInjector,
                                      "RPTSTEP ten\n");
  test::WriteTextFile(dir.File("failed.dat"), deck);
  const test::TRunResult run = test::RunPalvaneExe(dir.Path(), {"failed.dat"});
  EXPECT_NE(run.ExitCode, 0);
  const TCsv csv = ReadCsv(dir.File("failed.csv"));
  ASSERT_EQ(csv.Rows(), 1u);
  EXPECT_EQ(csv.At("DAYS", 0), 0.0);
  EXPECT_GT(csv.At("WBHP:P1", 0), 500.0);
  EXPECT_LT(csv.At("WBHP:P1", 0), 3000.0);

  ExpectSummaryReaderAgrees(dir, "failed");
}

// A summary file that cannot be made ends the run with its name on standard error and a status
// that is not 0.
TEST(SummaryFiles, ASummaryFileThatCannotBeCreatedEndsTheRun) {
  for (const char* blocked : {"waterflood-3x2.csv", "waterflood-3x2.UNSMRY"}) {
    TScratchDir dir("palvane-summary");
    fs::copy_file(test::ExamplePath("waterflood-3x2.dat"), dir.File("waterflood-3x2.dat"));
    fs::create_directories(dir.Path() / blocked / "inside");
    const test::TRunResult run = test::RunPalvaneExe(dir.Path(), {"waterflood-3x2.dat"});
    EXPECT_NE(run.ExitCode, 0) << blocked;
    EXPECT_NE(run.Stderr.find("cannot write " + std::string(blocked)), std::string::npos)
        << run.Stderr;
  }
}

}  // namespace
}  // namespace palvane
