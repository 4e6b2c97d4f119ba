// A seeded mutation test of the observed-data file's reader: every damaged file ends either in
// complete observed data the objective can use, or in an input error; never in another exception,
// a crash, a hang or a sanitizer report.
#include <gtest/gtest.h>

#include <cmath>

#include "TestSupport.h"
#include "TextMutator.h"
#include "core/Errors.h"
#include "history/uObservedData.h"

namespace palvane {
namespace {

const std::vector<std::string> kObservedWords = {"TIME", "MONITOR", "SW", "PRESS", "BHP", "OPR", "WPR",
                                                 "LPR", "WIR", "P1", "INJ", "5", "6", "31328", "30081"};

// The five-spot's grid and wells, so that the series of its observed data find their wells.
TCase FiveSpotCase() {
  TCase c;
  c.Nx = c.Ny = 5;
  c.NBlocks = 25;
  const std::vector<std::pair<std::string, std::pair<int, int>>> wells = {
      {"INJ", {3, 3}}, {"P1", {1, 1}}, {"P2", {5, 1}}, {"P3", {1, 5}}, {"P4", {5, 5}}};
  c.NWells = static_cast<int>(wells.size());
  // Wells are numbered from 1 and element 0 stays an unused default, so five wells need six
  // elements.
  c.Wells.assign(wells.size() + 1, TWell{});
  for (std::size_t w = 0; w < wells.size(); ++w) {
    c.Wells[w + 1].Name = wells[w].first;
    // The list's order matters here: its first entry, INJ, becomes the injector and the other four
    // become producers.
    c.Wells[w + 1].Kind = w == 0 ? TWellKind::kInjector : TWellKind::kProducer;
    c.Wells[w + 1].I = wells[w].second.first;
    c.Wells[w + 1].J = wells[w].second.second;
  }
  return c;
}

// The size checks come before the indexing they guard, because a failed ASSERT ends this function
// at once. Observed wells and times count from 1, so 3 observed wells need 4 elements.
void ExpectSoundObservedData(const TCase& c, const std::string& text) {
  SCOPED_TRACE(text);
  ASSERT_GE(c.NObsWells, 1);
  ASSERT_GE(c.NObsTimes, 1);
  ASSERT_EQ(c.ObsWells.size(), static_cast<std::size_t>(c.NObsWells) + 1);
  ASSERT_EQ(c.ObsData.size(), static_cast<std::size_t>(c.NObsTimes) + 1);
  EXPECT_TRUE(c.DampFactor > 0.0 && std::isfinite(c.DampFactor));
  for (int j = 1; j <= c.NObsWells; ++j) EXPECT_TRUE(c.ObsWells[j].Block >= 0 && c.ObsWells[j].Block <= c.NBlocks);
  for (int i = 1; i <= c.NObsTimes; ++i) {
    const TObsData& data = c.ObsData[static_cast<std::size_t>(i)];
    EXPECT_TRUE(std::isfinite(data.Time));
    ASSERT_GE(data.Active.size(), static_cast<std::size_t>(c.NObsWells) + 1);
    ASSERT_GE(data.Observed.size(), static_cast<std::size_t>(c.NObsWells) + 1);
    ASSERT_GE(data.Sigma.size(), static_cast<std::size_t>(c.NObsWells) + 1);
    if (c.PerturbObs) {
      ASSERT_GE(data.Perturbed.size(), static_cast<std::size_t>(c.NObsWells) + 1);
    }
    for (int j = 1; j <= c.NObsWells; ++j) {
      // An inactive entry may hold anything, so its values are not judged.
      if (data.Active[j] <= 0) continue;
      EXPECT_TRUE(std::isfinite(data.Observed[j]));
      EXPECT_TRUE(data.Sigma[j] > 0.0 && std::isfinite(data.Sigma[j]));
      // Perturbed is read only with PerturbObs on, the one case in which its size was checked
      // above.
      EXPECT_TRUE(!c.PerturbObs || std::isfinite(data.Perturbed[j]));
    }
  }
}

TEST(ObservedDataMutation, EveryMutatedFileReadsCompletelyOrEndsInAnInputError) {
  test::TScratchDir dir("palvane-observed");
  const std::string base = test::ReadTextFile(test::ExamplePath("history-match-5spot.obs"));
  test::TTextMutator mutator(19950607u, kObservedWords);
  const int kFiles = 400;
  const std::string path = dir.File("observed.obs");
  // Whatever the 400 reads print is held back until GetCapturedStdout ends the capture, and is
  // then dropped.
  testing::internal::CaptureStdout();
  const auto [complete, refused] = test::ReadMutants(mutator, {base}, kFiles, "file", [&](const std::string& text) {
    // Each mutant gets a new case, so data read from an earlier one cannot make a damaged file
    // look complete.
    TCase c = FiveSpotCase();
    test::WriteTextFile(path, text);
    ReadObservedData(c, c.Wells, path);
    ExpectSoundObservedData(c, text);
  });
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(complete + refused, kFiles);
  // Of 400 files more than 40 must land on each side, so a mutator that spoils nearly nothing or
  // nearly everything fails the test.
  EXPECT_GT(complete, kFiles / 10);
  EXPECT_GT(refused, kFiles / 10);
}

}  // namespace
}  // namespace palvane
