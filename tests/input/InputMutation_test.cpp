// A seeded mutation test of the reader: decks made from the worked files by truncating them,
// deleting and doubling lines and replacing words with garbage, huge, negative and empty values.
// Every one must end either in a complete read of a sound model or in an input error: never in
// another exception, a crash, a hang or a sanitizer report.
#include <gtest/gtest.h>

#include "InputTestSupport.h"
#include "TextMutator.h"
#include "input/uReadInputData.h"
#include "wells/uSourceTerm.h"

namespace palvane {
namespace {

// The deck's own words, put in place of a word besides the garbage.
const std::vector<std::string> kDeckWords = {"INCLUDE", "ALL", "CONST", "EQUALX", "TABLE", "POWERLAW", "ON",
                                             "IMPLICIT", "IMPES", "RPTSTEP", "LAST_TIME", "OPEN"};

// The properties every completely read model has.
void ExpectSoundModel(const TCase& c, const TState& st, const std::string& deck) {
  SCOPED_TRACE(deck);
  ASSERT_GE(c.Nx, 1);
  ASSERT_GE(c.Ny, 1);
  EXPECT_EQ(c.NBlocks, c.Nx * c.Ny);
  EXPECT_GE(c.PoroRef.Rows(), c.Nx + 1);
  EXPECT_GE(c.PoroRef.Cols(), c.Ny + 1);
  EXPECT_GT(c.Thickness * c.Dx * c.Dy, 0.0);
  EXPECT_GT(c.OilVisc, 0.0);
  EXPECT_GT(c.WaterVisc, 0.0);
  EXPECT_GT(c.MinTStep, 0.0);
  EXPECT_GE(c.MaxCuts, 1);
  EXPECT_GE(c.NRMaxIter, 1);
  EXPECT_GT(st.ReportStepSize, 0.0);
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) {
      if (c.BlockActive[i][j] <= 0) continue;
      EXPECT_TRUE(c.PoroRef[i][j] > 0.0 && c.PoroRef[i][j] <= 1.0);
      EXPECT_TRUE(c.SwInit[i][j] >= 0.0 && c.SwInit[i][j] <= 1.0);
      EXPECT_TRUE(c.PermX[i][j] >= 0.0 && c.PermY[i][j] >= 0.0 && c.MultX[i][j] >= 0.0 &&
                  c.MultY[i][j] >= 0.0 && c.PInit[i][j] >= 0.0);
    }
  EXPECT_TRUE(c.RockComp >= 0.0 && c.OilComp >= 0.0 && c.WaterComp >= 0.0);
  ASSERT_EQ(st.Wells.size(), static_cast<std::size_t>(c.NWells) + 1);
  for (std::size_t w = 1; w < st.Wells.size(); ++w) {
    EXPECT_TRUE(st.Wells[w].I >= 1 && st.Wells[w].I <= c.Nx && st.Wells[w].J >= 1 && st.Wells[w].J <= c.Ny);
    EXPECT_GE(st.Wells[w].Status.size(), 2u);
    EXPECT_TRUE(st.Wells[w].Kind == TWellKind::kProducer || st.Wells[w].Kind == TWellKind::kInjector);
    EXPECT_TRUE(st.Wells[w].Target >= 0.0 && st.Wells[w].Target2 >= 0.0);
    for (std::size_t other = 1; other < w; ++other) EXPECT_NE(st.Wells[other].Name, st.Wells[w].Name);
  }
  ASSERT_EQ(st.Monitors.size(), static_cast<std::size_t>(c.NMonitors) + 1);
  if (c.RelPermModel == "POWERLAW") {
    EXPECT_GT(1.0 - c.Sor, c.Swc);
  }
}

using InputMutationTest = test::InputTest;

TEST_F(InputMutationTest, EveryMutatedDeckReadsCompletelyOrEndsInAnInputError) {
  const std::vector<std::string> bases = {test::WorkedDeck(), test::ScheduleDeck()};
  test::TTextMutator mutator(20111001u, kDeckWords);
  const int kDecks = 400;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const auto [complete, refused] = test::ReadMutants(mutator, bases, kDecks, "deck", [&](const std::string& deck) {
    ResetRun();
    c.InputFileName = Write("case.dat", deck);
    ASSERT_TRUE(deck_.Open(c.InputFileName));
    ReadOpenedDeck();
    CheckInputData(c);
    // The schedule as the driver reads it, with a few time steps between the records.
    for (int record = 0; record < 10 && !st.LastReportStep; ++record) {
      ++st.ReportStep;
      ApplyScheduleRecord(c, st, files());
      st.NSteps += 2;
      SizeStepHistories(st, st.NSteps);
    }
    ExpectSoundModel(c, st, deck);
  });
  testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(complete + refused, kDecks);
  // The mutations reach both ends: many decks are refused, and harmless ones still read.
  EXPECT_GT(complete, kDecks / 10);
  EXPECT_GT(refused, kDecks / 2);
}

}  // namespace
}  // namespace palvane
