// The words of the deck's kinds and the values they select: every word the reader knows selects a
// value that gives the word back, and any other word selects what the reader documents for it.
#include "core/RunKinds.h"

#include <gtest/gtest.h>

#include <string>

#include "KindWords.h"

namespace palvane {
namespace {

TEST(RunKinds, EveryKnownWordSelectsAValueThatWritesTheWordBack) {
  for (const char* word : {"IMPES", "IMPLICIT"}) EXPECT_EQ(FormulationWord(FormulationOf(word)), word);
  // The words that the reader's warning offers for the solver item are exactly those it knows.
  for (const std::string& word : kSolverWords) EXPECT_EQ(SolverWord(SolverKindOf(word)), word);
  for (const char* word : {"Producer", "Injector"}) EXPECT_EQ(WellKindWord(WellKindOf(word)), word);
  for (const char* word : {"OPR", "LPR", "BHP", "WIR"}) EXPECT_EQ(ControlWord(ControlKindOf(word)), word);
  EXPECT_EQ(ControlWord(TControlKind::kNone), "");
}

TEST(RunKinds, AnyOtherWordSelectsTheDefaultValue) {
  // Words are compared exactly: a word in other letters is another word.
  for (const char* word : {"implicit", "impes", "IMPES ", "", "EXPLICIT"})
    EXPECT_EQ(FormulationOf(word), TFormulation::kImplicit) << word;
  for (const char* word : {"band", "cpr", "SPARSE", "GMRES", ""})
    EXPECT_EQ(SolverKindOf(word), TSolverKind::kBand) << word;
  for (const char* word : {"opr", "WPR", "SW", "PRESS", "NONE", ""})
    EXPECT_EQ(ControlKindOf(word), TControlKind::kNone) << word;
  EXPECT_EQ(WellKindOf("producer"), TWellKind::kInjector);
}

TEST(RunKinds, OnlyCprAndSparseLuAreSparseBlockSolvers) {
  EXPECT_TRUE(IsSparseSolver(TSolverKind::kCpr));
  EXPECT_TRUE(IsSparseSolver(TSolverKind::kSparseLu));
  EXPECT_FALSE(IsSparseSolver(TSolverKind::kSparlin));
  EXPECT_FALSE(IsSparseSolver(TSolverKind::kBand));
}

}  // namespace
}  // namespace palvane
