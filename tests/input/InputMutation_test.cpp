// A seeded mutation test of the reader: decks made from the worked files by truncating them,
// deleting and doubling lines and replacing words with garbage, huge, negative and empty values.
// Every one must end either in a complete read of a sound model or in an input error: never in
// another exception, a crash, a hang or a sanitizer report.
#include <gtest/gtest.h>

#include <random>

#include "InputTestSupport.h"
#include "input/uReadInputData.h"
#include "wells/uSourceTerm.h"

namespace palvane {
namespace {

// Words put in place of a word of the deck; the last one holds a NUL character.
const std::vector<std::string> kReplacements = {
    "", "x", "--", "**", ",", "-1", "0", "-0", "1", "3", "1.5", "1e-300", "1e300", "-1e300",
    "1e999", "2147483647", "-2147483648", "99999999999", "nan", "inf", "0.0.0", "INCLUDE", "ALL",
    "CONST", "EQUALX", "TABLE", "POWERLAW", "ON", "IMPLICIT", "IMPES", "RPTSTEP", "LAST_TIME",
    "OPEN", "\xff\xfe", std::string("1\0" "2", 3)};

// Start and length of every word (run of characters other than blanks, tabs and line ends).
std::vector<std::pair<std::size_t, std::size_t>> Words(const std::string& deck) {
  std::vector<std::pair<std::size_t, std::size_t>> words;
  std::size_t at = 0;
  while ((at = deck.find_first_not_of(" \t\r\n", at)) != std::string::npos) {
    std::size_t end = deck.find_first_of(" \t\r\n", at);
    if (end == std::string::npos) end = deck.size();
    words.emplace_back(at, end - at);
    at = end;
  }
  return words;
}

std::vector<std::string> LinesOf(const std::string& deck) { return test::SplitLines(deck); }

std::string Join(const std::vector<std::string>& lines) {
  std::string deck;
  for (const std::string& line : lines) deck += line + "\n";
  return deck;
}

class TMutator {
 public:
  explicit TMutator(unsigned seed) : random_(seed) {}

  std::string Mutate(const std::string& deck) {
    switch (Below(5)) {
      case 0:  // truncated anywhere
        return deck.substr(0, Below(deck.size()));
      case 1: {  // one to three lines deleted
        std::vector<std::string> lines = LinesOf(deck);
        const std::size_t first = Below(lines.size());
        const std::size_t count = std::min<std::size_t>(1 + Below(3), lines.size() - first);
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(first),
                    lines.begin() + static_cast<std::ptrdiff_t>(first + count));
        return Join(lines);
      }
      case 2: {  // a line doubled
        std::vector<std::string> lines = LinesOf(deck);
        const std::size_t at = Below(lines.size());
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), lines[at]);
        return Join(lines);
      }
      case 3:  // one word replaced
        return ReplaceWord(deck);
      default:  // two words replaced
        return ReplaceWord(ReplaceWord(deck));
    }
  }

 private:
  std::size_t Below(std::size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }
  std::string ReplaceWord(std::string deck) {
    const auto words = Words(deck);
    const auto [at, length] = words[Below(words.size())];
    return deck.replace(at, length, kReplacements[Below(kReplacements.size())]);
  }
  std::mt19937 random_;
};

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
    EXPECT_TRUE(Wells[w].Kind == "Producer" || Wells[w].Kind == "Injector");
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
  const std::string bases[] = {test::WorkedDeck(), test::ScheduleDeck()};
  TMutator mutator(20111001u);
  const int kDecks = 400;
  int complete = 0, refused = 0;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  for (int d = 0; d < kDecks; ++d) {
    const std::string deck = mutator.Mutate(bases[d % 2]);
    ResetModelState();
    InputFileName = Write("case.dat", deck);
    ASSERT_TRUE(DataFile.Open(InputFileName));
    try {
      ReadCaseInput();
      CheckInputData();
      // The schedule as the driver reads it, with a few time steps between the records.
      for (int record = 0; record < 10 && !LastReportStep; ++record) {
        ReadRecurrentData();
        NSteps += 2;
        SizeStepHistories(NSteps);
      }
      ExpectSoundModel(deck);
      ++complete;
    } catch (const TInputError&) {
      ++refused;
    } catch (const std::exception& error) {
      ADD_FAILURE() << "deck " << d << " ended in " << error.what() << ":\n" << deck;
    }
  }
  testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(complete + refused, kDecks);
  // The mutations reach both ends: many decks are refused, and harmless ones still read.
  EXPECT_GT(complete, kDecks / 10);
  EXPECT_GT(refused, kDecks / 2);
}

}  // namespace
}  // namespace palvane
