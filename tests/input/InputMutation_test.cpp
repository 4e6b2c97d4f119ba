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
void ExpectSoundModel(const std::string& deck) {
  SCOPED_TRACE(deck);
  ASSERT_GE(Nx, 1);
  ASSERT_GE(Ny, 1);
  EXPECT_EQ(NBlocks, Nx * Ny);
  EXPECT_GE(PoroRef.Rows(), Nx + 1);
  EXPECT_GE(PoroRef.Cols(), Ny + 1);
  EXPECT_GT(Thickness * Dx * Dy, 0.0);
  EXPECT_GT(OilVisc, 0.0);
  EXPECT_GT(WaterVisc, 0.0);
  EXPECT_GT(MinTStep, 0.0);
  EXPECT_GE(MaxCuts, 1);
  EXPECT_GE(NRMaxIter, 1);
  EXPECT_GT(ReportStepSize, 0.0);
  for (int j = 1; j <= Ny; ++j)
    for (int i = 1; i <= Nx; ++i) {
      if (BlockActive[i][j] <= 0) continue;
      EXPECT_TRUE(PoroRef[i][j] > 0.0 && PoroRef[i][j] <= 1.0);
      EXPECT_TRUE(SwInit[i][j] >= 0.0 && SwInit[i][j] <= 1.0);
      EXPECT_TRUE(PermX[i][j] >= 0.0 && PermY[i][j] >= 0.0 && MultX[i][j] >= 0.0 &&
                  MultY[i][j] >= 0.0 && PInit[i][j] >= 0.0);
    }
  EXPECT_TRUE(RockComp >= 0.0 && OilComp >= 0.0 && WaterComp >= 0.0);
  ASSERT_EQ(Wells.size(), static_cast<std::size_t>(NWells) + 1);
  for (std::size_t w = 1; w < Wells.size(); ++w) {
    EXPECT_TRUE(Wells[w].I >= 1 && Wells[w].I <= Nx && Wells[w].J >= 1 && Wells[w].J <= Ny);
    EXPECT_GE(Wells[w].Status.size(), 2u);
    EXPECT_TRUE(Wells[w].Kind == TWellKind::kProducer || Wells[w].Kind == TWellKind::kInjector);
    EXPECT_TRUE(Wells[w].Target >= 0.0 && Wells[w].Target2 >= 0.0);
    for (std::size_t other = 1; other < w; ++other) EXPECT_NE(Wells[other].Name, Wells[w].Name);
  }
  ASSERT_EQ(Monitors.size(), static_cast<std::size_t>(NMonitors) + 1);
  if (RelPermModel == "POWERLAW") {
    EXPECT_GT(1.0 - Sor, Swc);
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
    ResetModelState();
    InputFileName = Write("case.dat", deck);
    ASSERT_TRUE(DataFile.Open(InputFileName));
    ReadCaseInput();
    CheckInputData();
    // The schedule as the driver reads it, with a few time steps between the records.
    for (int record = 0; record < 10 && !LastReportStep; ++record) {
      ReadRecurrentData();
      NSteps += 2;
      SizeStepHistories(NSteps);
    }
    ExpectSoundModel(deck);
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
