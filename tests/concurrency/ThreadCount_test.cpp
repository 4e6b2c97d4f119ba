// One run on 1, 2 and 8 threads: every output file and the final state are the same to the last
// bit (the lines that name the thread count and the timings aside). The grids are large enough
// that the block ILU(0) and the AMG smoother are cut into partitions and every loop into several
// chunks, so that a sum or an ordering that followed the thread count would show.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../driver/DriverDecks.h"
#include "InProcessRun.h"
#include "TestSupport.h"
#include "core/ExitStatus.h"

namespace palvane {
namespace {

namespace fs = std::filesystem;
using test::Replaced;

// The 20 x 20 quarter five-spot on 60 x 60 blocks of a third the size, with `formulation` and
// `solver` and the debug file.
std::string FineFiveSpot(const std::string& formulation, const std::string& solver) {
  std::string deck = test::ReadTextFile(test::ExamplePath("quarter-five-spot-20x20.dat"));
  deck = Replaced(deck, "20            -- Nx\n50.0 ", "60            -- Nx\n16.667 ");
  deck = Replaced(deck, "20            -- Ny\n50.0 ", "60            -- Ny\n16.667 ");
  deck = Replaced(deck, "20 20 0.25 0.0 0.0", "60 60 0.25 0.0 0.0");
  deck = Replaced(deck, "\nIMPLICIT\nBAND\n", "\n" + formulation + "\n" + solver + "\n");
  if (formulation == "IMPES")  // the Newton items are read for IMPLICIT only
    deck = Replaced(deck, "DEFAULT       -- Newton iterations\nDEFAULT       -- pressure tolerance\n"
                          "DEFAULT       -- saturation tolerance\n", "");
  deck = Replaced(deck, "1 1 1 0 0     -- pres sw well grad debug", "1 1 1 0 1     -- pres sw well grad debug");
  // IMPES takes a few hundred pressure solves in its first ten days, the Newton loop a few dozen
  // in three hundred.
  const std::string schedule =
      formulation == "IMPES" ? "LAST_TIME\nRPTSTEP 10\n" : "RPTSTEP 100\nRPTSTEP 100\nLAST_TIME\nRPTSTEP 100\n";
  return deck.substr(0, deck.find("SCHEDULE\n")) + "SCHEDULE\n" + schedule;
}

TEST(ThreadCount, ARunGivesTheSameBitsOnOneTwoAndEightThreads) {
  test::TScratchDir dir;
  for (const char* name : {"history-match-5spot.dat", "history-match-5spot.obs"})
    fs::copy_file(test::ExamplePath(name), dir.File(name));
  test::WriteTextFile(dir.File("implicit-cpr.dat"), FineFiveSpot("IMPLICIT", "CPR"));
  test::WriteTextFile(dir.File("impes-cpr.dat"), FineFiveSpot("IMPES", "CPR"));
  // The history match's forward run and its adjoint's transposed solves on CPR.
  test::WriteTextFile(dir.File("match-cpr.dat"),
                      Replaced(test::ReadTextFile(dir.File("history-match-5spot.dat")), "\nBAND\n", "\nCPR\n"));
  const struct {
    std::string Name, Deck;
    std::vector<std::string> Options;
  } cases[] = {{"implicit CPR with grid files", "implicit-cpr.dat", {"--grid-files"}},
               {"IMPES CPR", "impes-cpr.dat", {}},
               {"history match on CPR", "match-cpr.dat", {}}};
  for (const auto& run : cases) {
    SCOPED_TRACE(run.Name);
    const fs::path deck = dir.File(run.Deck);
    const test::TRunOutcome one = test::RunInProcess(deck, dir.Path() / (run.Deck + "-1"), run.Options, 1);
    ASSERT_EQ(one.Status, kExitSuccess);
    ASSERT_FALSE(one.Pressure.empty());
    for (const int threads : {2, 8}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      test::ExpectSameOutcome(
          one, test::RunInProcess(deck, dir.Path() / (run.Deck + "-" + std::to_string(threads)), run.Options, threads));
    }
  }
}

}  // namespace
}  // namespace palvane
