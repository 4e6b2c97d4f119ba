// The scalar uncertainties of an ensemble: one number of the deck per parameter (a relative
// permeability item, a viscosity, the rock compressibility, the face multiplier of a rectangle of
// blocks, a well's skin), drawn for every member from its distribution and updated by ES-MDA in a
// space where it is standard normal. A prior file gives one per line:
//
//   PARAM NW UNIFORM 1.5 3.5                   -- water exponent, uniform between 1.5 and 3.5
//   PARAM MULTX_REGION 5 5 1 20 UNIFORM -3 0 LOG  -- x face multipliers of blocks (5,1)-(5,20),
//                                              -- 10^u with u uniform between -3 and 0
//   PARAM SKIN P1 TRUNCNORMAL 2 1 0 5          -- P1's skin, N(2, 1) truncated to [0, 5]
//
// Distributions and their numbers: NORMAL mean sd, LOGNORMAL mu sigma (of the natural logarithm),
// UNIFORM low high, TRUNCNORMAL mean sd low high, CONSTANT value. LOG after NORMAL, UNIFORM or
// TRUNCNORMAL makes the numbers those of the value's base-10 logarithm.
#pragma once

#include <string>
#include <vector>

#include "core/Case.h"
#include "core/InputFile.h"
#include "core/uSplitString.h"
#include "input/DeckCopy.h"

namespace palvane {

enum class TScalarItem {
  kSwc, kSor, kKrwMax, kKroMax, kNw, kNo, kOilVisc, kWaterVisc, kRockComp, kMultXRegion, kMultYRegion, kSkin
};
enum class TDistribution { kNormal, kLogNormal, kUniform, kTruncatedNormal, kConstant };

struct TScalarParameter {
  TScalarItem Item = TScalarItem::kNw;
  int I1 = 0, I2 = 0, J1 = 0, J2 = 0;  // the rectangle of a region multiplier
  std::string Well;                    // the well of a skin
  TDistribution Distribution = TDistribution::kConstant;
  std::vector<double> Numbers;         // as the distribution takes them
  bool Log = false;                    // the numbers are those of log10 of the value
};

// Reads "NAME [I1 I2 J1 J2 | WELL] DIST numbers [LOG]" from words[first..]; raises TInputError at
// the file's line naming the item for anything it cannot use (an unknown name or distribution, a
// missing or surplus number, a distribution that draws values outside the item's bounds).
TScalarParameter ParseScalarParameter(const TStrVector& words, std::size_t first, const TInputFile& file);
// "NW", "MULTX_REGION 5 5 1 20", "SKIN P1": which number of the deck the parameter is.
std::string ScalarLabel(const TScalarParameter& p);
// The label, the distribution and its numbers, as ParseScalarParameter reads them back.
std::string ScalarDefinition(const TScalarParameter& p);
// Whether ES-MDA updates it: every distribution but CONSTANT.
bool IsUpdated(const TScalarParameter& p);
// The value whose standard normal score is z, inside the distribution's and the item's bounds.
double ScalarFromNormal(const TScalarParameter& p, double z);
// The standard normal score of `value` (the inverse of ScalarFromNormal).
double ScalarToNormal(const TScalarParameter& p, double value);

// Refuses (TInputError at `path`:`line`) a parameter the deck cannot take: a relative
// permeability item of a deck whose model is a table, a rectangle outside the grid, a well the
// deck does not have.
void RequireScalarFitsCase(const TCase& c, const TScalarParameter& p, const std::string& path, int line);

// The deck lines that give a member the values `values` (one per parameter, in order): token 0
// of a one-line item, the skin token of a well's location line.
std::vector<TDeckReplacement> ScalarLineReplacements(const TCase& c, const std::vector<TScalarParameter>& params,
                                                     const std::vector<double>& values);
// The deck's face multiplier map of `item` (kMultXRegion or kMultYRegion; x fastest) with the
// rectangles of its parameters set to their values, later ones over earlier ones; false (and
// `map` untouched) when no parameter is of that item.
bool RegionMultiplierMap(const TCase& c, const std::vector<TScalarParameter>& params, const std::vector<double>& values,
                         TScalarItem item, std::vector<double>& map);

// The standard normal distribution function and its inverse (p within (0, 1)).
double NormalCdf(double z);
double NormalQuantile(double p);

}  // namespace palvane
