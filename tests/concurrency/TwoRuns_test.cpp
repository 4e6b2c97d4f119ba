// Runs in one process: cases at the same time in threads give what each gives alone, to the last
// bit, and a failed run leaves nothing that the next run sees.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../driver/DriverDecks.h"
#include "InProcessRun.h"
#include "TestSupport.h"
#include "core/ExitStatus.h"
#include "drivers/RunCommand.h"

namespace palvane {
namespace {

namespace fs = std::filesystem;
using test::ExpectSameOutcome;
using test::RunInProcess;
using test::TRunOutcome;
using test::TScratchDir;

// Cases that share no file run in threads at the same time: a fully implicit history-matching case
// (adjoint, state files, observed data) on the band solver, a fully implicit case on CPR with its
// grid and summary files, and an IMPES case; each pair of them shares one formulation or one
// output writer, so that a workspace or writer held in common would show. Each gives what it gives
// alone.
TEST(TwoRuns, CasesInThreadsAtTheSameTimeGiveWhatEachGivesAlone) {
  TScratchDir dir;
  for (const char* name : {"history-match-5spot.dat", "history-match-5spot.obs",
                           "quarter-five-spot-10x10.dat"})
    fs::copy_file(test::ExamplePath(name), dir.File(name));
  test::WriteTextFile(dir.File("cpr.dat"),
                      test::Replaced(test::ReadTextFile(test::ExamplePath("quarter-five-spot-20x20.dat")),
                                     "\nBAND\n", "\nCPR\n"));
  const struct {
    std::string Name, Deck;
    std::vector<std::string> Options;
  } cases[] = {{"history match", "history-match-5spot.dat", {}},
               {"implicit CPR with grid files", "cpr.dat", {"--grid-files"}},
               {"IMPES with grid files", "quarter-five-spot-10x10.dat", {"--grid-files"}}};
  constexpr std::size_t kCases = std::size(cases);

  std::vector<TRunOutcome> alone(kCases), beside(kCases);
  for (std::size_t k = 0; k < kCases; ++k) {
    alone[k] = RunInProcess(dir.File(cases[k].Deck), dir.Path() / ("alone-" + std::to_string(k)),
                            cases[k].Options);
    ASSERT_EQ(alone[k].Status, kExitSuccess) << cases[k].Name;
    ASSERT_FALSE(alone[k].Pressure.empty()) << cases[k].Name;
  }
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < kCases; ++k)
    threads.emplace_back([&, k] {
      beside[k] = RunInProcess(dir.File(cases[k].Deck), dir.Path() / ("beside-" + std::to_string(k)),
                               cases[k].Options);
    });
  for (std::thread& thread : threads) thread.join();
  for (std::size_t k = 0; k < kCases; ++k) {
    SCOPED_TRACE(cases[k].Name);
    ExpectSameOutcome(alone[k], beside[k]);
  }
}

// A run that fails in its Newton iterations (one iteration to a tolerance no step meets, one
// attempt) and a run refused for its input, both on the CPR solver, then the good case again: it
// gives what it gave before them.
TEST(TwoRuns, AFailedRunLeavesNothingThatTheNextRunSees) {
  TScratchDir dir;
  const std::string deck = test::Replaced(
      test::ReadTextFile(test::ExamplePath("quarter-five-spot-20x20.dat")), "\nBAND\n", "\nCPR\n");
  test::WriteTextFile(dir.File("good.dat"), deck);
  const TRunOutcome before = RunInProcess(dir.File("good.dat"), dir.Path() / "before");
  ASSERT_EQ(before.Status, kExitSuccess);

  const std::string failing = test::Replaced(
      test::Replaced(deck, "DEFAULT       -- Newton iterations\nDEFAULT       -- pressure tolerance\n"
                           "DEFAULT       -- saturation tolerance",
                     "1\n1.0E-12\n1.0E-12"),
      "DEFAULT       -- largest number of cuts", "1");
  test::WriteTextFile(dir.File("failing.dat"), failing);
  EXPECT_EQ(RunInProcess(dir.File("failing.dat"), dir.Path() / "failing").Status, kExitRunFailure);
  test::WriteTextFile(dir.File("refused.dat"), deck.substr(0, deck.size() / 2));
  EXPECT_EQ(RunInProcess(dir.File("refused.dat"), dir.Path() / "refused").Status,
            kExitInputError);

  const TRunOutcome after = RunInProcess(dir.File("good.dat"), dir.Path() / "after");
  ExpectSameOutcome(before, after);
}

}  // namespace
}  // namespace palvane
