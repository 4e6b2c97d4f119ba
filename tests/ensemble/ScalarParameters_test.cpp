// The scalar parameters' distributions: the normal quantile against the distribution function,
// each distribution's scores and values as inverses of each other and its draws inside its bounds.
#include <gtest/gtest.h>

#include <cmath>

#include "TestSupport.h"
#include "core/InputFile.h"
#include "ensemble/ScalarParameters.h"

namespace palvane::test {
namespace {

TEST(ScalarParameters, TheNormalQuantileInvertsTheDistributionFunction) {
  for (double p : {1e-12, 1e-6, 0.001, 0.02, 0.02425, 0.1, 0.3, 0.5, 0.7, 0.97575, 0.999, 1 - 1e-9})
    EXPECT_NEAR(NormalCdf(NormalQuantile(p)), p, 1e-13 + 1e-10 * p) << p;
  EXPECT_NEAR(NormalQuantile(0.975), 1.959963984540054, 1e-12);
  EXPECT_DOUBLE_EQ(NormalQuantile(0.5), 0.0);
}

// The parameter of one prior line, read as the prior file reads it.
TScalarParameter Parsed(const std::string& line) {
  TInputFile file;
  return ParseScalarParameter(SplitString(line, ' '), 0, file);
}

TEST(ScalarParameters, ScoresAndValuesAreInversesAndValuesStayInTheirBounds) {
  struct TCase {
    std::string Line;
    double Low, High;  // the values' bounds
  };
  for (const TCase& c : std::vector<TCase>{{"SKIN P1 NORMAL 2 0.5", -INFINITY, INFINITY},
                                           {"MUO LOGNORMAL 0.7 0.3", 0, INFINITY},
                                           {"SWC UNIFORM 0.1 0.3", 0.1, 0.3},
                                           {"MULTX_REGION 1 2 1 2 UNIFORM -3 0 LOG", 1e-3, 1},
                                           {"SKIN P1 TRUNCNORMAL 2 1 0 5", 0, 5},
                                           {"KRW TRUNCNORMAL -0.5 0.2 -1 0 LOG", 0.1, 1},
                                           {"CR NORMAL -5.5 0.2 LOG", 0, INFINITY}}) {
    SCOPED_TRACE(c.Line);
    const TScalarParameter p = Parsed(c.Line);
    EXPECT_EQ(ScalarDefinition(Parsed(ScalarDefinition(p))), ScalarDefinition(p));
    for (double z : {-6.0, -2.5, -1.0, 0.0, 0.3, 1.7, 6.0}) {
      const double value = ScalarFromNormal(p, z);
      EXPECT_GE(value, c.Low);
      EXPECT_LE(value, c.High);
      EXPECT_NEAR(ScalarToNormal(p, value), z, 1e-6 * (1 + std::abs(z))) << z;
    }
  }
  // A normal draw of an item with bounds is kept inside them.
  EXPECT_EQ(ScalarFromNormal(Parsed("NW NORMAL 2 0.5"), -6.0), 0.0);
  EXPECT_EQ(ScalarFromNormal(Parsed("SWC NORMAL 0.9 0.1"), 3.0), 1.0);
  // A constant is not updated: every score gives its value.
  const TScalarParameter constant = Parsed("SOR CONSTANT 0.25");
  EXPECT_FALSE(IsUpdated(constant));
  EXPECT_EQ(ScalarFromNormal(constant, 3.0), 0.25);
}

TEST(ScalarParameters, UniformScoresAreStandardNormal) {
  // The median and the quartiles of a uniform map to the normal's.
  const TScalarParameter p = Parsed("NW UNIFORM 1 5");
  EXPECT_NEAR(ScalarToNormal(p, 3.0), 0.0, 1e-12);
  EXPECT_NEAR(ScalarToNormal(p, 2.0), NormalQuantile(0.25), 1e-12);
  EXPECT_NEAR(ScalarFromNormal(p, NormalQuantile(0.75)), 4.0, 1e-12);
}

}  // namespace
}  // namespace palvane::test
