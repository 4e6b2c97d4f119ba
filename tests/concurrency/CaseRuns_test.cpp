// Runs in memory (drivers/CaseRun) side by side in threads, as Python's threads run them: copies of
// one history-matching case, each with the adjoint and its state files in a folder of its own, and
// an IMPES case, give what each gives alone, to the last bit.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "drivers/CaseRun.h"

namespace palvane {
namespace {

namespace fs = std::filesystem;

TEST(CaseRuns, InMemoryRunsInThreadsGiveWhatEachGivesAlone) {
  test::TScratchDir dir;
  for (const char* name : {"history-match-5spot.dat", "history-match-5spot.obs", "quarter-five-spot-10x10.dat"})
    fs::copy_file(test::ExamplePath(name), dir.File(name));
  const TCase matched = ReadCaseOfDeck(dir.File("history-match-5spot.dat"));
  TCase varied = matched;
  varied.PermX[2][3] *= 2.0;  // another model of the same deck, run from the same folder
  const TCase impes = ReadCaseOfDeck(dir.File("quarter-five-spot-10x10.dat"));
  TCaseRunSettings gradient;
  gradient.GradientKinds = {TGradientKind::kPorosity, TGradientKind::kPermX};
  const std::vector<std::pair<const TCase*, TCaseRunSettings>> runs = {
      {&matched, gradient}, {&varied, gradient}, {&impes, {}}};

  std::vector<TCaseRunResults> alone, beside(runs.size());
  for (const auto& [c, settings] : runs) alone.push_back(RunCaseInMemory(*c, settings));
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < runs.size(); ++k)
    threads.emplace_back([&, k] { beside[k] = RunCaseInMemory(*runs[k].first, runs[k].second); });
  for (std::thread& thread : threads) thread.join();

  EXPECT_NE(alone[0].Adjoint->ObjDamp, alone[1].Adjoint->ObjDamp);
  for (std::size_t k = 0; k < runs.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(beside[k].Summary, alone[k].Summary);
    EXPECT_EQ(beside[k].Pressure, alone[k].Pressure);
    EXPECT_EQ(beside[k].WaterSat, alone[k].WaterSat);
    ASSERT_EQ(beside[k].Adjoint.has_value(), alone[k].Adjoint.has_value());
    if (alone[k].Adjoint) {
      EXPECT_EQ(beside[k].Adjoint->ObjDamp, alone[k].Adjoint->ObjDamp);
      EXPECT_EQ(beside[k].Adjoint->Grad, alone[k].Adjoint->Grad);
    }
  }
  EXPECT_FALSE(fs::exists(dir.Path() / "prime"));
}

}  // namespace
}  // namespace palvane
