// Decks that once ended with status 0 and a result no reservoir can give, run through the real
// executable with both formulations: each ends either with a clear message and its status, or
// with a result that balances oil and water in every report step and over the whole run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DriverDecks.h"
#include "TestSupport.h"

namespace palvane {
namespace {

using TEdits = std::vector<std::pair<std::string, std::string>>;

// The worked deck (IMPES) or the same with the Newton items of the fully implicit formulation.
std::string DeckOf(bool implicit, const TEdits& edits) {
  std::string deck = test::WorkedDeck();
  if (implicit) deck = test::Replaced(deck, "IMPES\nBAND\n", "IMPLICIT\nBAND\nDEFAULT\nDEFAULT\nDEFAULT\n");
  for (const auto& [from, to] : edits) deck = test::Replaced(deck, from, to);
  return deck;
}

// Every balance line of the report: each report step's and the global one, as written.
std::vector<std::string> BalanceLines(const std::vector<std::string>& report) {
  std::vector<std::string> lines;
  for (const std::string& line : report)
    if (line.starts_with("    Oil mass balance   : ") || line.starts_with("    Water mass balance : "))
      lines.push_back(line);
  return lines;
}

// A figure of 0.000 is one that could not be formed (nothing moved); any other must be 1.
void ExpectEveryBalanceOfOne(const std::vector<std::string>& report) {
  const std::vector<std::string> lines = BalanceLines(report);
  ASSERT_FALSE(lines.empty());
  int ones = 0;
  for (const std::string& line : lines) {
    const double figure = std::stod(line.substr(line.find(':') + 1));
    if (figure == 0.0) continue;
    EXPECT_NEAR(figure, 1.0, 1e-3 + 1e-12) << line;  // 0.999 and 1.001 as written are within
    ++ones;
  }
  EXPECT_GT(ones, 0);
  test::ExpectGlobalBalanceOfOne(report);
}

const std::string kOneBlock = "1 --";
const TEdits kOneByOneGrid = {{"3             -- Nx", kOneBlock},
                              {"2             -- Ny", kOneBlock},
                              {"  100 120 150\n  100 120 150", "  100"},
                              {"3 2 0.25", "1 1 0.25"}};
const TEdits kNoCompressibility = {{"3.0E-6        -- rock compressibility", "0.0"},
                                   {"1.0E-5        -- oil compressibility", "0.0"},
                                   {"3.0E-6        -- water compressibility", "0.0"}};
const TEdits kFirstStepOf125000Days = {{"DEFAULT       -- largest time step", "125000.0"},
                                       {"DEFAULT       -- first time step", "125000.0"},
                                       {"RPTSTEP 30\nRPTSTEP 30\nLAST_TIME\nRPTSTEP 30", "LAST_TIME\nRPTSTEP 125000"}};

// A third well, a producer on a liquid rate, in the block of the producer P1.
const TEdits kSecondProducerBesideP1 = {
    {"2             -- wells", "3"},
    {"1 1 0.25 0.0 0.0\n0             -- monitors",
     "1 1 0.25 0.0 0.0\nP2\nProducer\nLPR 150.0\nBHP 1000.0\nOPEN\n3 2 0.25 0.0 0.0\n0 -- monitors"}};

struct TCase {
  std::string name;
  TEdits edits;
  bool implicit = false;
  int status = 0;       // 0: a sound result that balances
  std::string message;  // otherwise a part of the line on standard error
};

TEST(SoundResults, EveryImpossibleResultEndsInAMessageOrBalances) {
  const std::vector<TCase> cases = {
      {"a first step of 125000 days that does not converge", kFirstStepOf125000Days, true, 4,
       "the Newton iteration failed after 4 attempts (item 35), with a time step of 15625.000000 days: it did not converge in 10 iterations"},
      {"a first step of 125000 days, IMPES", kFirstStepOf125000Days, false, 4,
       "and the time step cannot be cut further"},
      {"no compressibility anywhere, IMPES", kNoCompressibility, false, 3,
       "case.dat:29: water compressibility is 0, and so are the rock and oil compressibilities"},
      {"no compressibility anywhere", kNoCompressibility, true, 3,
       "case.dat:29: water compressibility is 0, and so are the rock and oil compressibilities"},
      {"porosity 1e-7, IMPES", {{"PORO    CONST 0.2", "PORO    CONST 1e-7"}}, false, 4,
       "block (1,1) would have water saturation"},
      {"porosity 1e-7", {{"PORO    CONST 0.2", "PORO    CONST 1e-7"}}, true, 4,
       "the Newton iteration failed after 4 attempts"},
      {"water compressibility 100, IMPES", {{"3.0E-6        -- water compressibility", "100.0"}}, false, 0, ""},
      {"water compressibility 100", {{"3.0E-6        -- water compressibility", "100.0"}}, true, 0, ""},
      {"a 1 x 1 grid with an injector and a producer, IMPES", kOneByOneGrid, false, 0, ""},
      {"a 1 x 1 grid with an injector and a producer", kOneByOneGrid, true, 0, ""},
      {"an injector and a producer in one block, IMPES", {{"3 2 0.25", "1 1 0.25"}}, false, 0, ""},
      {"an injector and a producer in one block", {{"3 2 0.25", "1 1 0.25"}}, true, 0, ""},
      {"two producers in one block, IMPES", kSecondProducerBesideP1, false, 0, ""},
      {"two producers in one block", kSecondProducerBesideP1, true, 0, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TScratchDir dir("sound-results");
    test::WriteTextFile(dir.File("case.dat"), DeckOf(c.implicit, c.edits));
    const test::TRunResult run = test::RunPalvaneExe(dir.Path(), {"case.dat"});
    const std::vector<std::string> report = test::ReadLines(dir.File("case.out"));
    if (c.status == 0) {
      ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
      ExpectEveryBalanceOfOne(report);
      continue;
    }
    EXPECT_EQ(run.ExitCode, c.status);
    const std::vector<std::string> errors = test::SplitLines(run.Stderr);
    ASSERT_EQ(errors.size(), 1u) << run.Stderr;
    EXPECT_NE(errors[0].find(c.message), std::string::npos) << errors[0];
    // No step of a run stopped for its numbers is reported as a result.
    for (const std::string& line : BalanceLines(report)) ADD_FAILURE() << line;
  }
}

// The two wells of one block both reach the reservoir: the water injected there goes into the
// rock (the block floods) rather than being booked and lost, in both formulations.
TEST(SoundResults, TheInjectorBesideAProducerFloodsTheirBlock) {
  for (const bool implicit : {false, true}) {
    SCOPED_TRACE(implicit ? "fully implicit" : "IMPES");
    test::TScratchDir dir("sound-results");
    test::WriteTextFile(dir.File("case.dat"), DeckOf(implicit, {{"3 2 0.25", "1 1 0.25"}}));
    const test::TRunResult run = test::RunPalvaneExe(dir.Path(), {"case.dat"});
    ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
    // The first row of the last saturation map starts with block (1,1).
    const std::vector<std::string> sw = test::ReadLines(dir.File("case.sw"));
    std::string lastFirstRow;
    for (std::size_t k = 0; k + 1 < sw.size(); ++k)
      if (sw[k] == "-- Water saturation") lastFirstRow = sw[k + 1];
    ASSERT_FALSE(lastFirstRow.empty());
    EXPECT_GT(std::stod(lastFirstRow), 0.5) << lastFirstRow;
  }
}

}  // namespace
}  // namespace palvane
