// Keyword decks through the real executable: a palvane deck written as a keyword deck
// (--write-keyword-deck) reads back into the same case, and runs to the same results as the
// palvane deck, its connection factors being the palvane deck's well indices; a refused keyword
// deck ends with status 3 and one line naming its file and line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "DriverDecks.h"
#include "TestSupport.h"
#include "core/Case.h"
#include "core/ExitStatus.h"
#include "core/InputFile.h"
#include "drivers/RunCommand.h"
#include "input/KeywordDeck.h"
#include "wells/uPeaceman.h"

namespace palvane {
namespace {

// `deck` with its power-law relative permeabilities (the KRMODEL line and its six values) given as
// a table, which the keyword format holds as it stands, and the fully implicit formulation with
// its Newton items at their defaults, which a keyword deck gets.
std::string TableDeck(const std::string& deck) {
  std::vector<std::string> lines = test::SplitLines(deck);
  std::string text;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (lines[k].starts_with("KRMODEL POWERLAW")) {
      text += "KRMODEL TABLE 5\n0.2 0 0.8\n0.35 0.02 0.45\n0.5 0.08 0.2\n0.65 0.18 0.05\n0.8 0.3 0\n";
      k += 6;
    } else if (lines[k].starts_with("IMPES")) {
      text += "IMPLICIT\n";
      text += lines[++k] + "\nDEFAULT\nDEFAULT\nDEFAULT\n";
    } else {
      text += lines[k] + "\n";
    }
  }
  return text;
}

class KeywordDeckRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!KeywordDecksSupported()) {
      if (test::InContinuousIntegration()) FAIL() << "OPM's parser is missing from the build";
      GTEST_SKIP() << "this build has no keyword decks (install libopm-common-dev)";
    }
  }
  // Writes `deck` as case.dat and its keyword deck case.DATA by the executable.
  void WriteBoth(const std::string& deck) {
    test::WriteTextFile(dir.File("case.dat"), deck);
    const test::TRunResult written =
        test::RunPalvaneExe(dir.Path(), {"-q", "--write-keyword-deck", "case.dat"});
    ASSERT_EQ(written.ExitCode, kExitSuccess) << written.Stderr;
    ASSERT_EQ(written.Stdout, "");
  }
  TCase ReadCase(const std::string& name) {
    TCase c;
    c.InputFileName = dir.File(name);
    TInputFile file;
    std::ostringstream console;
    TRunOptions options;
    options.Console = &console;
    EXPECT_TRUE(file.Open(c.InputFileName, c.InputFilesRead));
    ReadCaseInput(c, file, options);
    return c;
  }

  test::TScratchDir dir{"keyword-run"};
};

void ExpectSameMap(const TCase& a, const TCase& b, const TMatrix TCase::*map, const char* name) {
  for (int j = 1; j <= a.Ny; ++j)
    for (int i = 1; i <= a.Nx; ++i) {
      if (a.BlockActive[i][j] <= 0) continue;
      const double x = (a.*map)[i][j], y = (b.*map)[i][j];
      EXPECT_NEAR(x, y, 1e-13 * std::fabs(x)) << name << " of block " << i << "," << j;
    }
}

void ExpectNear(double a, double b, const char* what) {
  EXPECT_NEAR(a, b, 1e-13 * std::fabs(a)) << what;
}

// The case of the palvane deck and of its keyword deck, item by item.
void ExpectSameCase(const TCase& a, const TCase& b) {
  ASSERT_EQ(a.Nx, b.Nx);
  ASSERT_EQ(a.Ny, b.Ny);
  EXPECT_EQ(a.UnitSystem, b.UnitSystem);
  ExpectNear(a.Dx, b.Dx, "Dx");
  ExpectNear(a.Dy, b.Dy, "Dy");
  ExpectNear(a.Thickness, b.Thickness, "thickness");
  for (int j = 1; j <= a.Ny; ++j)
    for (int i = 1; i <= a.Nx; ++i) EXPECT_EQ(a.BlockActive[i][j], b.BlockActive[i][j]);
  ExpectSameMap(a, b, &TCase::PoroRef, "porosity");
  ExpectSameMap(a, b, &TCase::PermX, "PERMX");
  ExpectSameMap(a, b, &TCase::PermY, "PERMY");
  ExpectSameMap(a, b, &TCase::MultX, "MULTX");
  ExpectSameMap(a, b, &TCase::MultY, "MULTY");
  ExpectSameMap(a, b, &TCase::PInit, "initial pressure");
  ExpectSameMap(a, b, &TCase::SwInit, "initial saturation");
  ExpectNear(a.RockComp, b.RockComp, "rock compressibility");
  ExpectNear(a.PRefRock, b.PRefRock, "reference pressure");
  ExpectNear(a.OilBStd, b.OilBStd, "oil b");
  ExpectNear(a.OilComp, b.OilComp, "oil compressibility");
  ExpectNear(a.OilVisc, b.OilVisc, "oil viscosity");
  ExpectNear(a.WaterBStd, b.WaterBStd, "water b");
  ExpectNear(a.WaterComp, b.WaterComp, "water compressibility");
  ExpectNear(a.WaterVisc, b.WaterVisc, "water viscosity");
  ASSERT_EQ(a.RelPermTable.size(), b.RelPermTable.size());
  for (std::size_t r = 1; r < a.RelPermTable.size(); ++r) {
    EXPECT_EQ(a.RelPermTable[r].Sw, b.RelPermTable[r].Sw);
    EXPECT_EQ(a.RelPermTable[r].Krw, b.RelPermTable[r].Krw);
    EXPECT_EQ(a.RelPermTable[r].Kro, b.RelPermTable[r].Kro);
  }
  EXPECT_EQ(a.StartDate, b.StartDate);
  ExpectNear(a.MaxTStep, b.MaxTStep, "largest step");
  ExpectNear(a.MinTStep, b.MinTStep, "smallest step");
  ExpectNear(a.InitTStep, b.InitTStep, "first step");
  ASSERT_EQ(a.NWells, b.NWells);
  for (int w = 1; w <= a.NWells; ++w) {
    const TWell &x = a.Wells[w], &y = b.Wells[w];
    SCOPED_TRACE(x.Name);
    EXPECT_EQ(x.Name, y.Name);
    EXPECT_EQ(x.Kind, y.Kind);
    EXPECT_EQ(x.I, y.I);
    EXPECT_EQ(x.J, y.J);
    EXPECT_EQ(x.Control[1], y.Control[1]);
    ExpectNear(x.Target, y.Target, "target");
    EXPECT_EQ(x.Control2, y.Control2);
    ExpectNear(x.Target2, y.Target2, "limit");
    EXPECT_EQ(x.Status[1], y.Status[1]);
    ExpectNear(x.Rw, y.Rw, "wellbore radius");
    // The keyword deck gives palvane's well index as its connection factor.
    ExpectNear(WellIndexOf(a, x, a.PermX[x.I][x.J], a.PermY[x.I][x.J]), y.GivenWI, "well index");
  }
  ASSERT_EQ(a.NMonitors, b.NMonitors);
  for (int m = 1; m <= a.NMonitors; ++m) {
    EXPECT_EQ(a.Monitors[m].Kind, b.Monitors[m].Kind);
    EXPECT_EQ(a.Monitors[m].I, b.Monitors[m].I);
    EXPECT_EQ(a.Monitors[m].J, b.Monitors[m].J);
  }
  ASSERT_EQ(a.Schedule.size(), b.Schedule.size());
  EXPECT_EQ(a.ScheduledDays, b.ScheduledDays);
  for (std::size_t r = 0; r < a.Schedule.size(); ++r) {
    SCOPED_TRACE("record " + std::to_string(r + 1));
    EXPECT_EQ(a.Schedule[r].Length, b.Schedule[r].Length);
    EXPECT_EQ(a.Schedule[r].Last, b.Schedule[r].Last);
    // Each change of a palvane deck comes back as the change it is (with the control it repeats
    // beside it, which changes nothing).
    for (const TScheduleChange& change : a.Schedule[r].Changes) {
      bool found = false;
      for (const TScheduleChange& other : b.Schedule[r].Changes)
        found = found || (other.Action == change.Action && other.Well == change.Well &&
                          other.Control == change.Control &&
                          std::fabs(other.Value - change.Value) <= 1e-13 * std::fabs(change.Value));
      EXPECT_TRUE(found) << ScheduleWord(change.Action) << " of well " << change.Well;
    }
  }
}

// Every figure of the two summaries, row by row, to 1e-9 of its size (the dates alike).
void ExpectSameSummary(const std::string& a, const std::string& b) {
  const std::vector<std::string> x = test::ReadLines(a), y = test::ReadLines(b);
  ASSERT_EQ(x.size(), y.size());
  ASSERT_GT(x.size(), 2u);
  EXPECT_EQ(x[0], y[0]);
  for (std::size_t r = 1; r < x.size(); ++r) {
    std::stringstream sx(x[r]), sy(y[r]);
    std::string cx, cy;
    for (int column = 0; std::getline(sx, cx, ','); ++column) {
      ASSERT_TRUE(static_cast<bool>(std::getline(sy, cy, ',')));
      char* end = nullptr;
      const double vx = std::strtod(cx.c_str(), &end);
      if (*end != '\0' || cx.empty()) {
        EXPECT_EQ(cx, cy) << "row " << r << ", column " << column;
        continue;
      }
      const double vy = std::strtod(cy.c_str(), nullptr);
      EXPECT_NEAR(vx, vy, 1e-9 * std::max(1.0, std::fabs(vx))) << "row " << r << ", column " << column;
    }
  }
}

struct TDeckCase {
  std::string example;
  bool metric = false;
};

TEST_F(KeywordDeckRunTest, WrittenDeckReadsBackAsTheSameCase) {
  for (const TDeckCase& deck : {TDeckCase{"waterflood-3x2-schedule.dat"},
                                TDeckCase{"waterflood-3x2-schedule.dat", true},
                                TDeckCase{"heterogeneous-five-spot-15x15.dat"}}) {
    SCOPED_TRACE(deck.example + (deck.metric ? " (metric)" : ""));
    std::string text = TableDeck(test::ReadTextFile(test::ExamplePath(deck.example)));
    if (deck.metric) text = test::Replaced(text, "FIELD", "METRIC");
    WriteBoth(text);
    ExpectSameCase(ReadCase("case.dat"), ReadCase("case.DATA"));
  }
}

TEST_F(KeywordDeckRunTest, RunsToTheResultsOfThePalvaneDeck) {
  for (const std::string example : {"waterflood-3x2-schedule.dat", "heterogeneous-five-spot-15x15.dat"}) {
    SCOPED_TRACE(example);
    WriteBoth(TableDeck(test::ReadTextFile(test::ExamplePath(example))));
    const test::TRunResult own = test::RunPalvaneExe(dir.Path(), {"-q", "--name", "own", "case.dat"});
    const test::TRunResult keyword =
        test::RunPalvaneExe(dir.Path(), {"-q", "--name", "keyword", "case.DATA"});
    ASSERT_EQ(own.ExitCode, kExitSuccess) << own.Stderr;
    ASSERT_EQ(keyword.ExitCode, kExitSuccess) << keyword.Stderr;
    ExpectSameSummary(dir.File("own.csv"), dir.File("keyword.csv"));
  }
}

TEST_F(KeywordDeckRunTest, RefusedKeywordIsOneLineAtItsPlace) {
  const std::string deck = test::ReadTextFile(test::ExamplePath("waterflood-3x2.dat"));
  WriteBoth(TableDeck(deck));
  std::string keyword = test::ReadTextFile(dir.File("case.DATA"));
  keyword = test::Replaced(keyword, "WATER\nFIELD", "WATER\nGAS\nFIELD");
  test::WriteTextFile(dir.File("gas.DATA"), keyword);
  const test::TRunResult run = test::RunPalvaneExe(dir.Path(), {"-q", "gas.DATA"});
  EXPECT_EQ(run.ExitCode, kExitInputError);
  const std::vector<std::string> lines = test::SplitLines(run.Stderr);
  ASSERT_EQ(lines.size(), 1u) << run.Stderr;
  const std::vector<std::string> deckLines = test::SplitLines(keyword);
  const std::size_t gas = std::find(deckLines.begin(), deckLines.end(), "GAS") - deckLines.begin();
  EXPECT_TRUE(lines[0].starts_with("gas.DATA:" + std::to_string(gas + 1) +
                                   ": GAS: palvane models oil and water only"))
      << lines[0];
}

// A build without OPM's parser refuses a keyword deck at its RUNSPEC line, naming the package.
TEST(KeywordDeckWithoutParser, NamesThePackageToInstall) {
  if (KeywordDecksSupported()) GTEST_SKIP() << "this build reads keyword decks";
  test::TScratchDir dir("keyword-missing");
  test::WriteTextFile(dir.File("CASE.DATA"), "-- a keyword deck\nRUNSPEC\nDIMENS\n3 3 1 /\n");
  const test::TRunResult run = test::RunPalvaneExe(dir.Path(), {"-q", "CASE.DATA"});
  EXPECT_EQ(run.ExitCode, kExitInputError);
  EXPECT_TRUE(run.Stderr.starts_with("CASE.DATA:2: RUNSPEC: this is a deck in the keyword format"))
      << run.Stderr;
  EXPECT_NE(run.Stderr.find("apt-get install libopm-common-dev"), std::string::npos) << run.Stderr;
}

// The deck to write is never one of the deck's inputs.
TEST_F(KeywordDeckRunTest, DoesNotOverwriteItsInput) {
  WriteBoth(TableDeck(test::ReadTextFile(test::ExamplePath("waterflood-3x2.dat"))));
  const auto before = test::SnapshotOf(dir.Path());
  const test::TRunResult run =
      test::RunPalvaneExe(dir.Path(), {"-q", "--write-keyword-deck", "case.DATA"});
  EXPECT_EQ(run.ExitCode, kExitInputError);
  EXPECT_NE(run.Stderr.find("is the keyword deck to write"), std::string::npos) << run.Stderr;
  EXPECT_EQ(test::SnapshotOf(dir.Path()), before);
}

// A keyword deck has no formulation or solver of its own: the command line gives them, for any deck.
TEST_F(KeywordDeckRunTest, FormulationAndSolverComeFromTheCommandLine) {
  WriteBoth(TableDeck(test::ReadTextFile(test::ExamplePath("waterflood-3x2.dat"))));
  const test::TRunResult run = test::RunPalvaneExe(
      dir.Path(), {"-q", "--formulation", "IMPES", "--solver=SPARSELU", "case.DATA"});
  ASSERT_EQ(run.ExitCode, kExitSuccess) << run.Stderr;
  const std::string report = test::ReadTextFile(dir.File("case.out"));
  EXPECT_NE(report.find("Formulation        : IMPES"), std::string::npos);
  EXPECT_NE(report.find("Linear solver      : SPARSELU"), std::string::npos);
  const test::TRunResult refused =
      test::RunPalvaneExe(dir.Path(), {"-q", "--solver", "LU", "case.DATA"});
  EXPECT_EQ(refused.ExitCode, kExitUsage);
  EXPECT_TRUE(refused.Stderr.starts_with(
      "palvane: option --solver takes one of CPR SPARSELU SPARLIN BAND, found \"LU\""))
      << refused.Stderr;
}

}  // namespace
}  // namespace palvane
