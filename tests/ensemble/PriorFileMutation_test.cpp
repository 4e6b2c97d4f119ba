// A seeded mutation test of the prior file's reader: every damaged prior ends either in a prior
// whose every map can be drawn as finite values, or in an input error; never in another exception,
// a crash, a hang or a sanitizer report.
#include <gtest/gtest.h>

#include <cmath>

#include "TextMutator.h"
#include "core/Errors.h"
#include "ensemble/PriorFile.h"
#include "model/GaussianField.h"

namespace palvane {
namespace {

const std::vector<std::string> kPriorWords = {"MEMBERS", "SEED", "PORO", "PERMX", "PERMY", "2", "10000", "10001"};

const std::string kPriors[] = {
    "-- prior\nMEMBERS 50\nSEED 2024\nPORO  0.20 0.03 600 300  -- porosity\nPERMX 4.6  0.8  600 300\n"
    "PERMY 4.0  0.8  600 300\n",
    "MEMBERS 3\nPERMX 5 0.4 1e6 20\n"};

// What every prior the reader accepts must give: a member count the ensemble can hold, and maps
// that draw finite values on a small grid.
void ExpectSoundPrior(const TPrior& prior, const std::string& text) {
  SCOPED_TRACE(text);
  EXPECT_GE(prior.Members, 2);
  EXPECT_LE(prior.Members, kMaxMembers);
  EXPECT_GE(prior.MembersLine, 1);
  ASSERT_FALSE(prior.Kinds.empty());
  for (std::size_t k = 0; k < prior.Kinds.size(); ++k) {
    const TPriorKind& kind = prior.Kinds[k];
    for (std::size_t other = 0; other < k; ++other) EXPECT_NE(prior.Kinds[other].Kind, kind.Kind);
    TGaussianFieldShape shape;
    shape.Nx = 7, shape.Ny = 4, shape.Dx = 100.0, shape.Dy = 50.0;
    shape.Mean = kind.Mean, shape.Deviation = kind.Deviation;
    shape.LengthX = kind.LengthX, shape.LengthY = kind.LengthY;
    const std::vector<double> field = DrawGaussianField(shape, prior.Seed);
    ASSERT_EQ(field.size(), 28u);
    for (double v : field) {
      ASSERT_TRUE(std::isfinite(v));
      ASSERT_TRUE(!IsLogKind(kind.Kind) || std::isfinite(std::exp(v)));
    }
  }
}

TEST(PriorFileMutation, EveryMutatedPriorReadsSoundlyOrEndsInAnInputError) {
  test::TScratchDir dir("palvane-prior");
  test::TTextMutator mutator(20260101u, kPriorWords);
  const int kPriorsToRead = 600;
  const std::string path = dir.File("prior.txt");
  const std::vector<std::string> bases(std::begin(kPriors), std::end(kPriors));
  const auto [complete, refused] = test::ReadMutants(mutator, bases, kPriorsToRead, "prior", [&](const std::string& text) {
    test::WriteTextFile(path, text);
    try {
      ExpectSoundPrior(ReadPriorFile(path), text);
    } catch (const TInputError& error) {
      EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
      throw;
    }
  });
  EXPECT_EQ(complete + refused, kPriorsToRead);
  EXPECT_GT(complete, kPriorsToRead / 10);
  EXPECT_GT(refused, kPriorsToRead / 4);
}

}  // namespace
}  // namespace palvane
