// Decks in the field's keyword format: what the reader makes of a small deck, and a table of what
// it refuses, each at its keyword's file and line with the reason.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/Errors.h"
#include "core/Schedule.h"
#include "input/KeywordDeck.h"

namespace palvane {
namespace {

// A 3 x 3 quarter five-spot in the keyword format.
const std::string kDeck = R"(RUNSPEC
DIMENS
3 3 1 /
OIL
WATER
FIELD
START
1 'JAN' 2020 /
TABDIMS
1 1 20 20 /
WELLDIMS
3 1 1 3 /
EQLDIMS
1 /
GRID
DX
9*100 /
DY
9*100 /
DZ
9*20 /
TOPS
9*8000 /
PORO
9*0.2 /
PERMX
9*100 /
PERMY
9*100 /
PROPS
SWOF
0.2 0 0.9 0
0.8 0.4 0 0
1.0 1.0 0 0 /
PVDO
1000 1.01 2.0
5000 0.97 2.0 /
PVTW
3000 1.0 3e-6 0.5 0 /
ROCK
3000 3e-6 /
SOLUTION
PRESSURE
9*3000 /
SWAT
9*0.2 /
SUMMARY
FOPT
SCHEDULE
RPTRST
BASIC=2 /
WELSPECS
'P1' 'G' 3 3 1* 'OIL' /
'I1' 'G' 1 1 1* 'WATER' /
/
COMPDAT
'P1' 3 3 1 1 'OPEN' 1* 1* 0.5 1* 0 /
'I1' 1 1 1 1 'OPEN' 1* 12.5 /
/
WCONPROD
'P1' 'OPEN' 'BHP' 1* 1* 1* 5000 1* 2000 /
/
WCONINJE
'I1' 'WATER' 'OPEN' 'RATE' 400 1* 6000 /
/
TSTEP
10 20 /
END
)";

// The deck with the first `from` replaced by `to`.
std::string Edited(const std::string& from, const std::string& to) {
  std::string deck = kDeck;
  const std::size_t at = deck.find(from);
  if (at == std::string::npos) throw std::invalid_argument("the deck holds no \"" + from + "\"");
  return deck.replace(at, from.size(), to);
}

// The 1-based number of the first line of `deck` that is `line`.
int LineOf(const std::string& deck, const std::string& line) {
  std::istringstream in(deck);
  std::string text;
  for (int n = 1; std::getline(in, text); ++n)
    if (text == line) return n;
  throw std::invalid_argument("the deck has no line \"" + line + "\"");
}

class KeywordDeckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!KeywordDecksSupported()) {
      if (test::InContinuousIntegration()) FAIL() << "OPM's parser is missing from the build";
      GTEST_SKIP() << "this build has no keyword decks (install libopm-common-dev)";
    }
    options.Console = &console;
  }
  // Reads `deck` as CASE.DATA of the scratch directory.
  void Read(const std::string& deck) {
    path = dir.File("CASE.DATA");
    test::WriteTextFile(path, deck);
    c = TCase{};
    c.InputFileName = path;
    ReadKeywordDeck(c, path, options);
  }

  test::TScratchDir dir{"keyword-deck"};
  std::ostringstream console;
  TRunOptions options;
  TCase c;
  std::string path;
};

TEST_F(KeywordDeckTest, IsRecognisedByItsFirstKeyword) {
  const std::string deck = dir.File("A.DATA"), own = dir.File("b.dat");
  test::WriteTextFile(deck, "-- a comment first\n\n  RUNSPEC\nDIMENS\n");
  test::WriteTextFile(own, "-- generated\nFIELD\nRUNSPEC\n");
  EXPECT_TRUE(IsKeywordDeck(deck));
  EXPECT_FALSE(IsKeywordDeck(own));
  EXPECT_FALSE(IsKeywordDeck(dir.File("missing.DATA")));
}

TEST_F(KeywordDeckTest, FillsTheCaseAsTheDeckGivesIt) {
  Read(kDeck);
  EXPECT_EQ(c.UnitSystem, "FIELD");
  EXPECT_EQ(c.Nx, 3);
  EXPECT_EQ(c.Ny, 3);
  EXPECT_DOUBLE_EQ(c.Dx, 100.0);
  EXPECT_DOUBLE_EQ(c.Thickness, 20.0);
  EXPECT_NEAR(c.PermX[2][3], 100.0, 1e-12);
  EXPECT_NEAR(c.PoroRef[3][1], 0.2, 1e-15);
  EXPECT_EQ(c.NRelPermRows, 3);
  EXPECT_DOUBLE_EQ(c.Swc, 0.2);
  EXPECT_DOUBLE_EQ(c.KroMax, 0.9);
  // 1/Bo is linear in p: 1/1.01 at 1000 psi and 1/0.97 at 5000 psi, and so is palvane's b.
  const double slope = (1 / 0.97 - 1 / 1.01) / 4000.0;
  EXPECT_NEAR(c.OilBStd * c.OilComp, slope, 1e-15);
  EXPECT_NEAR(c.OilBStd * (1 + c.OilComp * (1000.0 - c.PStd)), 1 / 1.01, 1e-14);
  // palvane's water b at the reference pressure is the reciprocal of the deck's Bw there.
  EXPECT_NEAR(c.WaterBStd * (1 + c.WaterComp * (3000.0 - c.PStd)), 1.0, 1e-14);
  EXPECT_DOUBLE_EQ(c.PInit[1][1], 3000.0);
  ASSERT_EQ(c.NWells, 2);
  const TWell& producer = c.Wells[1];
  EXPECT_EQ(producer.Name, "P1");
  EXPECT_EQ(producer.Kind, TWellKind::kProducer);
  EXPECT_EQ(producer.Control[1], TControlKind::kBhp);
  EXPECT_DOUBLE_EQ(producer.Target, 2000.0);
  EXPECT_EQ(producer.Control2, TControlKind::kLpr);
  EXPECT_DOUBLE_EQ(producer.Target2, 5000.0);
  EXPECT_EQ(producer.Status[1], "OPEN");
  EXPECT_DOUBLE_EQ(producer.Rw, 0.25);
  // The injector's connection factor is its well index as it stands.
  EXPECT_DOUBLE_EQ(c.Wells[2].GivenWI, 12.5);
  EXPECT_EQ(c.Wells[2].Control[1], TControlKind::kWir);
  EXPECT_DOUBLE_EQ(c.ScheduledDays, 30.0);
}

// Peaceman's index for kx = ky = 100 md in 100 ft blocks 20 ft thick, rw 0.25 ft and no skin:
// 2 pi k h / ln(ro/rw), ro = 0.14 sqrt(Dx^2 + Dy^2), in rb cp/(day psi).
TEST_F(KeywordDeckTest, ComputesAWellIndexFromTheDiameterAsThePeerDoes) {
  Read(kDeck);
  const double ro = 0.14 * std::sqrt(2.0) * 100.0;
  const double expected = 0.001127106 * 2 * 3.14159265358979 * 100.0 * 20.0 / std::log(ro / 0.25);
  EXPECT_NEAR(c.Wells[1].GivenWI, expected, 1e-5 * expected);
}

TEST_F(KeywordDeckTest, MetricPressuresAreInKgfPerSquareCentimetre) {
  Read(Edited("FIELD", "METRIC"));
  EXPECT_EQ(c.UnitSystem, "METRIC");
  EXPECT_DOUBLE_EQ(c.PInit[2][2], 3000.0 / 0.980665);
  EXPECT_DOUBLE_EQ(c.Wells[1].Target, 2000.0 / 0.980665);
  EXPECT_DOUBLE_EQ(c.RockComp, 3e-6 * 0.980665);
  EXPECT_DOUBLE_EQ(c.Wells[2].GivenWI, 12.5 * 0.980665);
}

// EQUIL in one flat layer: the datum's pressure carried to the layer's centre (8010 ft) along the
// oil's gradient at its density in the reservoir, the connate water above the contact and water
// alone below it.
TEST_F(KeywordDeckTest, EquilibrationGivesThePressureAtTheLayersCentre) {
  const std::string given = "PRESSURE\n9*3000 /\nSWAT\n9*0.2 /";
  const std::string density = "ROCK\n3000 3e-6 /\nDENSITY\n50 62.4 0.05 /";
  Read(Edited(given, "EQUIL\n8010 3000 9000 0 /"));
  EXPECT_DOUBLE_EQ(c.PInit[2][2], 3000.0);
  EXPECT_DOUBLE_EQ(c.SwInit[2][2], 0.2);

  std::string deck = Edited(given, "EQUIL\n8000 3000 9000 0 /");
  deck.replace(deck.find("ROCK\n3000 3e-6 /"), 16, density);
  Read(deck);
  const double p = c.PInit[3][3], mid = 0.5 * (p + 3000.0);
  const double b = c.OilBStd * (1.0 + c.OilComp * (mid - c.PStd));
  EXPECT_NEAR(p, 3000.0 + 50.0 / 144.0 * b * 10.0, 1e-9);
  EXPECT_GT(p, 3003.0);

  Read(Edited(given, "EQUIL\n8000 3000 8005 0 /"));
  EXPECT_DOUBLE_EQ(c.SwInit[1][1], 1.0);
}

TEST_F(KeywordDeckTest, ListsTheIgnoredKeywordsOnce) {
  Read(Edited("TSTEP\n10 20 /", "TSTEP\n10 /\nRPTRST\nBASIC=2 /\nTSTEP\n20 /"));
  ASSERT_EQ(c.InputWarnings.size(), 1u);
  const std::string& warning = c.InputWarnings[0];
  EXPECT_NE(warning.find("RPTRST (" + path + ":" + std::to_string(LineOf(kDeck, "RPTRST")) + ")"),
            std::string::npos)
      << warning;
  EXPECT_EQ(warning.find("RPTRST", warning.find("RPTRST") + 1), std::string::npos) << warning;
  EXPECT_NE(warning.find("SUMMARY requests"), std::string::npos) << warning;
}

// The report steps of TSTEP and DATES, each with the changes given before it: a control, a limit,
// a well shut and opened again, a well that comes later (closed until its control opens it) and
// TUNING's largest step.
TEST_F(KeywordDeckTest, TheScheduleBecomesReportStepRecords) {
  Read(Edited("TSTEP\n10 20 /", R"(TSTEP
10 /
WCONPROD
'P1' 'OPEN' 'LRAT' 1* 1* 1* 300 1* 1500 /
/
TUNING
1* 5 /
/
/
DATES
1 'FEB' 2020 /
/
WELSPECS
'P2' 'G' 2 3 1* 'OIL' /
/
COMPDAT
'P2' 2 3 1 1 'OPEN' 1* 8.0 /
/
WCONPROD
'P2' 'OPEN' 'ORAT' 100 /
/
WELOPEN
'I1' 'SHUT' /
/
TSTEP
5 /)"));
  ASSERT_EQ(c.Schedule.size(), 3u);
  EXPECT_DOUBLE_EQ(c.Schedule[0].Length, 10.0);
  EXPECT_TRUE(c.Schedule[0].Changes.empty());
  EXPECT_DOUBLE_EQ(c.Schedule[1].Length, 21.0);  // from 11 January to 1 February
  EXPECT_DOUBLE_EQ(c.Schedule[2].Length, 5.0);
  EXPECT_TRUE(c.Schedule[2].Last);
  EXPECT_DOUBLE_EQ(c.ScheduledDays, 36.0);

  const std::vector<TScheduleChange>& second = c.Schedule[1].Changes;
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[0].Action, TScheduleAction::kLimit);
  EXPECT_EQ(second[0].Control, TControlKind::kBhp);
  EXPECT_DOUBLE_EQ(second[0].Value, 1500.0);
  EXPECT_EQ(second[1].Action, TScheduleAction::kControl);
  EXPECT_EQ(second[1].Control, TControlKind::kLpr);
  EXPECT_DOUBLE_EQ(second[1].Value, 300.0);
  EXPECT_EQ(second[2].Action, TScheduleAction::kLargestStep);
  EXPECT_DOUBLE_EQ(second[2].Value, 5.0);

  ASSERT_EQ(c.NWells, 3);
  const TWell& later = c.Wells[3];
  EXPECT_EQ(later.Status[1], "CLOSED");
  EXPECT_EQ(later.Control[1], TControlKind::kOpr);
  // A rate-controlled producer without a limit is held above one atmosphere.
  EXPECT_EQ(later.Control2, TControlKind::kBhp);
  EXPECT_DOUBLE_EQ(later.Target2, c.PStd);
  const std::vector<TScheduleChange>& third = c.Schedule[2].Changes;
  ASSERT_EQ(third.size(), 3u);
  EXPECT_EQ(third[0].Action, TScheduleAction::kControl);
  EXPECT_EQ(third[1].Action, TScheduleAction::kOpen);
  EXPECT_EQ(third[1].Well, 3);
  EXPECT_EQ(third[2].Action, TScheduleAction::kClose);
  EXPECT_EQ(third[2].Well, 2);
}

struct TKeywordRefusal {
  std::string name, from, to;
  std::string atLine;   // the line of the edited deck the refusal names; empty: none (0)
  std::string message;  // a part of the message
};

TEST_F(KeywordDeckTest, RefusesWhatPalvaneDoesNotModelAtItsKeyword) {
  const std::vector<TKeywordRefusal> table = {
      {"gas phase", "WATER\n", "WATER\nGAS\n", "GAS", "GAS: palvane models oil and water only"},
      {"dissolved gas", "WATER\n", "WATER\nDISGAS\n", "DISGAS", "dead oil"},
      {"two layers", "3 3 1 /", "3 3 2 /", "DIMENS", "one layer (NZ = 1)"},
      {"capillary pressure", "0.8 0.4 0 0", "0.8 0.4 0 1.5", "SWOF", "capillary pressure"},
      {"tilted layer", "9*8000 /", "3*8000 3*8010 3*8020 /", "TOPS", "tilted layer"},
      {"uneven Dx", "DX\n9*100 /", "DX\n100 50 100 100 50 100 100 50 100 /", "DX", "one Dx"},
      {"multi-segment well", "TSTEP\n", "WELSEGS\n'P1' 8000 8000 1* INC /\n/\nTSTEP\n", "WELSEGS",
       "multi-segment"},
      {"group control", "TSTEP\n", "GCONPROD\n'G' 'ORAT' 100 /\n/\nTSTEP\n", "GCONPROD",
       "group controls"},
      {"aquifer", "PROPS\n", "AQUFETP\n1 8000 3000 1e9 1e-5 100 /\n/\nPROPS\n", "AQUFETP", "aquifers"},
      {"second completion", "'I1' 1 1 1 1 'OPEN' 1* 12.5 /",
       "'I1' 1 1 1 1 'OPEN' 1* 12.5 /\n'I1' 2 2 1 1 'OPEN' 1* 12.5 /", "COMPDAT", "one completion"},
      {"two limits", "'BHP' 1* 1* 1* 5000 1* 2000", "'ORAT' 300 1* 1* 5000 1* 2000", "WCONPROD",
       "one limit beside the control"},
      {"water-rate control", "'BHP' 1* 1* 1* 5000", "'WRAT' 1* 300 1* 5000", "WCONPROD",
       "by ORAT, LRAT or BHP, not by WRAT"},
      {"gas injection", "'I1' 'WATER' 'OPEN'", "'I1' 'GAS' 'OPEN'", "WCONINJE", "water only"},
      {"viscosity with pressure", "5000 0.97 2.0 /", "5000 0.97 2.5 /", "PVDO", "viscosity"},
      {"oil b off its line", "5000 0.97 2.0 /", "3000 0.99 2.0\n5000 0.97 2.0 /", "PVDO",
       "linear in pressure"},
      {"water viscosibility", "0.5 0 /", "0.5 1e-5 /", "PVTW", "viscosibility"},
      {"a keyword palvane does not know", "PROPS\n", "NOSIM\nPROPS\n", "NOSIM",
       "neither reads this keyword"},
      {"a misspelt keyword", "PROPS\n", "PERMXX\n9*1 /\nPROPS\n", "PERMXX", "cannot be parsed"},
      {"no initial state", "SWAT\n9*0.2 /\n", "", "", "PRESSURE and SWAT together"},
      {"oil and water that do not fill the pores", "SWAT\n9*0.2 /", "SWAT\n9*0.2 /\nSOIL\n9*0.7 /",
       "SOIL", "SOIL is 1 - SWAT"},
      {"a zero report step", "10 20 /", "10 0 /", "TSTEP", "longer than 0 days"},
      {"a well without a control", "'I1' 'G' 1 1 1* 'WATER' /",
       "'I1' 'G' 1 1 1* 'WATER' /\n'X' 'G' 2 2 1* 'OIL' /", "SCHEDULE", "well X has no COMPDAT"},
  };
  for (const TKeywordRefusal& row : table) {
    SCOPED_TRACE(row.name);
    const std::string deck = Edited(row.from, row.to);
    try {
      Read(deck);
      ADD_FAILURE() << "the deck was read";
    } catch (const TInputError& error) {
      EXPECT_EQ(error.File(), path);
      EXPECT_EQ(error.Line(), row.atLine.empty() ? 0 : LineOf(deck, row.atLine));
      EXPECT_NE(error.Message().find(row.message), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace palvane
