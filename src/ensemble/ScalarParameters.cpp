/*
 * Handles the scalar parameters of an ensemble from their text to their place in a member's deck.
 * ParseScalarParameter reads one definition with the help of two tables, kItems and
 * kDistributions, and refuses a distribution its item cannot hold. ScalarFromNormal and
 * ScalarToNormal then convert between a standard normal score and a value, relying on the numbers
 * having passed those checks. For a given deck, RequireScalarFitsCase has to come first; the
 * values then go in either as replaced words on deck lines (ScalarLineReplacements) or, for the
 * region multipliers, as a whole map (RegionMultiplierMap). Values and parameters are matched by
 * position.
 */
#include "ensemble/ScalarParameters.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/Errors.h"
#include "reports/uCsvSummary.h"

namespace palvane {

namespace {

// What an item may hold: [Low, High], Low excluded when LowOpen (a value of 0 divides by zero).
struct TItemBounds {
  double Low = -std::numeric_limits<double>::infinity(), High = std::numeric_limits<double>::infinity();
  bool LowOpen = false;
};

// One row per item: Word is matched when parsing and printed in labels, What serves the messages,
// and Bounds limits both the accepted distributions and the values drawn.
struct TItemName {
  TScalarItem Item;
  const char* Word;
  const char* What;
  TItemBounds Bounds;
};

constexpr double kInf = std::numeric_limits<double>::infinity();
// A new item needs a row here, or NameOf falls back to the first row and gives it the word and
// bounds of SWC.
const TItemName kItems[] = {
    {TScalarItem::kSwc, "SWC", "connate water saturation Swc", {0.0, 1.0, false}},
    {TScalarItem::kSor, "SOR", "residual oil saturation Sor", {0.0, 1.0, false}},
    {TScalarItem::kKrwMax, "KRW", "water relative permeability end point", {0.0, kInf, true}},
    {TScalarItem::kKroMax, "KRO", "oil relative permeability end point", {0.0, kInf, true}},
    {TScalarItem::kNw, "NW", "water exponent", {0.0, kInf, false}},
    {TScalarItem::kNo, "NO", "oil exponent", {0.0, kInf, false}},
    {TScalarItem::kOilVisc, "MUO", "oil viscosity", {0.0, kInf, true}},
    {TScalarItem::kWaterVisc, "MUW", "water viscosity", {0.0, kInf, true}},
    {TScalarItem::kRockComp, "CR", "rock compressibility", {0.0, kInf, false}},
    {TScalarItem::kMultXRegion, "MULTX_REGION", "x face multiplier", {0.0, kInf, false}},
    {TScalarItem::kMultYRegion, "MULTY_REGION", "y face multiplier", {0.0, kInf, false}},
    {TScalarItem::kSkin, "SKIN", "skin", {-kInf, kInf, false}},
};

// Numbers is how many numbers follow the distribution's word; the parser reads exactly that many.
struct TDistributionName {
  TDistribution Distribution;
  const char* Word;
  std::size_t Numbers;
};
// The order of the numbers, on which every use of p.Numbers by index relies: mean and deviation
// for NORMAL, the same of ln(value) for LOGNORMAL, lower and upper bound for UNIFORM, mean,
// deviation, lower and upper bound for TRUNCNORMAL, the value itself for CONSTANT.
const TDistributionName kDistributions[] = {{TDistribution::kNormal, "NORMAL", 2},
                                            {TDistribution::kLogNormal, "LOGNORMAL", 2},
                                            {TDistribution::kUniform, "UNIFORM", 2},
                                            {TDistribution::kTruncatedNormal, "TRUNCNORMAL", 4},
                                            {TDistribution::kConstant, "CONSTANT", 1}};

// The first row is only a fallback for an item without a row; parsed parameters take their item
// from the table and so find their own.
const TItemName& NameOf(TScalarItem item) {
  for (const TItemName& name : kItems)
    if (name.Item == item) return name;
  return kItems[0];
}

const TDistributionName& NameOf(TDistribution distribution) {
  for (const TDistributionName& name : kDistributions)
    if (name.Distribution == distribution) return name;
  return kDistributions[0];
}

bool IsRegion(TScalarItem item) { return item == TScalarItem::kMultXRegion || item == TScalarItem::kMultYRegion; }

// Scores beyond about 8 deviations have no double of the distribution function between them and 1.
constexpr double kSmallestTail = 1e-15;

// Keeps a probability off 0 and 1, whose quantiles are infinite: 0 becomes 1e-15, a score of about
// -7.9.
double Clamped(double p) { return std::clamp(p, kSmallestTail, 1.0 - kSmallestTail); }

// The value from the distribution's own variable y (log10 of the value under LOG).
double ValueOf(const TScalarParameter& p, double y) { return p.Log ? std::pow(10.0, y) : y; }
// The inverse of ValueOf. Under LOG, a value of 0 or below is raised to the smallest normal double
// first, so that the logarithm stays finite (about -308).
double VariableOf(const TScalarParameter& p, double value) {
  return p.Log ? std::log10(std::max(value, std::numeric_limits<double>::min())) : value;
}

// The smallest and largest values the distribution draws, in the item's terms.
void Support(const TScalarParameter& p, double& low, double& high) {
  const std::vector<double>& n = p.Numbers;
  switch (p.Distribution) {
    case TDistribution::kUniform:
      low = ValueOf(p, n[0]), high = ValueOf(p, n[1]);
      return;
    case TDistribution::kTruncatedNormal:
      low = ValueOf(p, n[2]), high = ValueOf(p, n[3]);
      return;
    case TDistribution::kConstant:
      // LOG is refused for CONSTANT, so its number is the value as it stands.
      low = high = n[0];
      return;
    case TDistribution::kLogNormal:
      low = 0.0, high = kInf;
      return;
    case TDistribution::kNormal:
      // Under LOG the value is a power of ten, which is above 0 however low the draw.
      low = p.Log ? 0.0 : -kInf, high = kInf;
      return;
  }
}

// Checks the numbers among themselves, before they are held against the item. `at` is the place of
// the first number in `words`, so that a refusal can quote it as typed.
void RequireNumbers(const TScalarParameter& p, const TInputFile& file, const std::string& of,
                    const TStrVector& words, std::size_t at) {
  const std::vector<double>& n = p.Numbers;
  auto word = [&](std::size_t k) { return words[at + k]; };
  switch (p.Distribution) {
    case TDistribution::kNormal:
    case TDistribution::kTruncatedNormal:
    case TDistribution::kLogNormal:
      // ScalarToNormal divides by this deviation. Written as a negation, the test refuses a NaN as
      // well.
      if (!(n[1] > 0.0))
        file.Fail("standard deviation" + of + " must be above 0 (CONSTANT gives a value that is not drawn), found " +
                  word(1));
      break;
    default:
      break;
  }
  // Equal bounds are refused too: the way back to a score divides by the width between them.
  if ((p.Distribution == TDistribution::kUniform && !(n[1] > n[0])) ||
      (p.Distribution == TDistribution::kTruncatedNormal && !(n[3] > n[2])))
    file.Fail("upper bound" + of + " must be above its lower bound");
  // Values beyond the range of doubles: e^690 and 10^300 are about the largest that keep finite.
  const double top = p.Distribution == TDistribution::kLogNormal ? std::abs(n[0]) + 10.0 * n[1]
                     : p.Log ? *std::max_element(n.begin(), n.end()) + (p.Distribution == TDistribution::kNormal ? 10.0 * n[1] : 0.0)
                             : 0.0;
  // NORMAL 2 0.5 LOG gives 2 + 10 x 0.5 = 7 against 300; LOGNORMAL 4.6 0.8 gives 4.6 + 8 = 12.6
  // against 690. Without LOG the other distributions have a `top` of 0 and pass.
  if (top > (p.Distribution == TDistribution::kLogNormal ? 690.0 : 300.0))
    file.Fail("the numbers" + of + " draw values beyond the range of numbers");
}

// Refuses a distribution that can draw values the item cannot hold.
void RequireWithinItem(const TScalarParameter& p, const TInputFile& file, const std::string& of) {
  // RequireNumbers must have passed: only then are the ends that Support reports in ascending
  // order.
  const TItemBounds& bounds = NameOf(p.Item).Bounds;
  double low = 0.0, high = 0.0;
  Support(p, low, high);
  // The logarithmic draws come near their lower bound 0 without reaching it.
  const bool lowExcluded = p.Distribution == TDistribution::kLogNormal || (p.Distribution == TDistribution::kNormal && p.Log);
  // Where the item excludes its lower bound, a distribution that can reach its own low end must
  // start strictly above it. UNIFORM 0 2 is thus refused for MUO but accepted for NW, and
  // LOGNORMAL, which never reaches 0, is accepted for both.
  const bool lowOut = bounds.LowOpen && !lowExcluded ? !(low > bounds.Low) : low < bounds.Low;
  if (p.Distribution == TDistribution::kNormal && !p.Log && bounds.LowOpen)
    file.Fail("a NORMAL" + of + " can draw 0 or below, which the item cannot hold: use LOGNORMAL, UNIFORM, "
              "TRUNCNORMAL or NORMAL ... LOG");
  // NORMAL is exempt because its tails pass any finite bound; ScalarFromNormal cuts its draws to
  // the item's bounds instead. LOGNORMAL has no such cut and is refused here for SWC and SOR,
  // whose upper bound is 1.
  if (p.Distribution != TDistribution::kNormal && (lowOut || high > bounds.High))
    file.Fail("the distribution" + of + " draws values outside the item's bounds [" + CsvNumber(bounds.Low) + ", " +
              CsvNumber(bounds.High) + "]");
}

}  // namespace

// Reads, from word `first` on: the item, its rectangle or well if it has one, the distribution,
// its numbers and an optional LOG. `at` moves along with each word read, so the order of the steps
// is the order of the words.
TScalarParameter ParseScalarParameter(const TStrVector& words, std::size_t first, const TInputFile& file) {
  TScalarParameter p;
  const std::string& name = TokenWord(words, first, file, "parameter name");
  const auto item = std::find_if(std::begin(kItems), std::end(kItems), [&](const TItemName& n) { return name == n.Word; });
  if (item == std::end(kItems))
    file.Fail("unknown parameter \"" + name +
              "\": expected SWC, SOR, KRW, KRO, NW, NO, MUO, MUW, CR, MULTX_REGION, MULTY_REGION or SKIN");
  p.Item = item->Item;
  std::size_t at = first + 1;
  if (IsRegion(p.Item)) {
    int* corners[] = {&p.I1, &p.I2, &p.J1, &p.J2};
    const char* names[] = {"I1", "I2", "J1", "J2"};
    for (int k = 0; k < 4; ++k) *corners[k] = TokenInteger(words, at++, file, std::string(names[k]) + " of " + name);
    // Only the order and the lower ends can be checked here, as the grid is not known yet;
    // RequireScalarFitsCase compares the upper ends with it.
    if (p.I1 < 1 || p.J1 < 1 || p.I2 < p.I1 || p.J2 < p.J1)
      file.Fail("the rectangle of " + name + " must have 1 <= I1 <= I2 and 1 <= J1 <= J2");
  } else if (p.Item == TScalarItem::kSkin) {
    p.Well = TokenWord(words, at++, file, "well of SKIN");
  }
  // Built only now, because the label needs the rectangle or the well read above.
  const std::string of = " of " + ScalarLabel(p);
  const std::string& dist = TokenWord(words, at++, file, "distribution" + of);
  const auto found = std::find_if(std::begin(kDistributions), std::end(kDistributions),
                                  [&](const TDistributionName& n) { return dist == n.Word; });
  if (found == std::end(kDistributions))
    file.Fail("unknown distribution \"" + dist + "\"" + of + ": expected NORMAL, LOGNORMAL, UNIFORM, TRUNCNORMAL or CONSTANT");
  p.Distribution = found->Distribution;
  const std::size_t numbersAt = at;
  for (std::size_t k = 0; k < found->Numbers; ++k)
    p.Numbers.push_back(TokenReal(words, at++, file, "number " + std::to_string(k + 1) + " of " + dist + of));
  if (at < words.size() && words[at] == "LOG") {
    // LOGNORMAL already works on a logarithm, and a constant is returned without passing through
    // the power of ten.
    if (p.Distribution == TDistribution::kLogNormal || p.Distribution == TDistribution::kConstant)
      file.Fail("LOG" + of + " goes with NORMAL, UNIFORM or TRUNCNORMAL only");
    p.Log = true;
    ++at;
  }
  // A word starting with "--" opens a remark, and nothing after it is looked at.
  if (at < words.size() && !words[at].starts_with("--")) file.Fail("unexpected \"" + words[at] + "\" after the numbers" + of);
  RequireNumbers(p, file, of, words, numbersAt);
  RequireWithinItem(p, file, of);
  return p;
}

// The identity of a parameter, such as "NW", "SKIN P1" or "MULTX_REGION 1 10 1 5" (I1 I2 J1 J2).
// ReadPriorFile finds repeated parameters by it, so two different parameters must not share a
// label.
std::string ScalarLabel(const TScalarParameter& p) {
  std::string label = NameOf(p.Item).Word;
  if (IsRegion(p.Item))
    for (int corner : {p.I1, p.I2, p.J1, p.J2}) label += " " + std::to_string(corner);
  if (p.Item == TScalarItem::kSkin) label += " " + p.Well;
  return label;
}

// Writes the words in the order in which ParseScalarParameter reads them, so the two have to
// change together.
std::string ScalarDefinition(const TScalarParameter& p) {
  std::string text = ScalarLabel(p) + " " + NameOf(p.Distribution).Word;
  for (double number : p.Numbers) text += " " + CsvNumber(number);
  return p.Log ? text + " LOG" : text;
}

// A constant has no score to move: ScalarFromNormal ignores the score and ScalarToNormal returns 0
// for it.
bool IsUpdated(const TScalarParameter& p) { return p.Distribution != TDistribution::kConstant; }

// Maps a standard normal score to a value that rises with it. `y` is the distribution's own
// variable, an exponent of ten under LOG, and becomes the value only at the end.
double ScalarFromNormal(const TScalarParameter& p, double z) {
  const std::vector<double>& n = p.Numbers;
  double y = 0.0;
  switch (p.Distribution) {
    case TDistribution::kNormal:
      y = n[0] + n[1] * z;
      break;
    case TDistribution::kLogNormal:
      // Needs no cut to the item's bounds: parsing admits LOGNORMAL only for items without an
      // upper bound, and the result is not negative.
      return std::exp(n[0] + n[1] * z);
    case TDistribution::kUniform:
      // The score's probability is spread evenly over the range: for UNIFORM 1.5 3.5, a score of 0
      // gives 2.5 and a score of 1 gives 1.5 + 2 x 0.841 = 3.18.
      y = n[0] + (n[1] - n[0]) * NormalCdf(z);
      break;
    case TDistribution::kTruncatedNormal: {
      // The shares of the untruncated normal below each bound. The score's probability is squeezed
      // between them and turned back into a value: TRUNCNORMAL 0.2 0.05 0.1 0.3 has a = 0.023 and
      // b = 0.977, so a score of 1 becomes the probability 0.826 and the value 0.247.
      const double a = NormalCdf((n[2] - n[0]) / n[1]), b = NormalCdf((n[3] - n[0]) / n[1]);
      // The outer clamp holds the value within the bounds where rounding or the limited tail would
      // carry it slightly past them.
      y = std::clamp(n[0] + n[1] * NormalQuantile(Clamped(a + NormalCdf(z) * (b - a))), n[2], n[3]);
      break;
    }
    case TDistribution::kConstant:
      return n[0];
  }
  const TItemBounds& bounds = NameOf(p.Item).Bounds;
  // This is where a NORMAL draw outside the item is cut: SWC NORMAL 0.2 0.1 at a score of -3 would
  // be -0.1 and becomes 0.
  return std::clamp(ValueOf(p, y), bounds.Low, bounds.High);
}

// The inverse of ScalarFromNormal, except for values that were cut to a bound: the SWC of 0 that
// came from a score of -3 under NORMAL 0.2 0.1 returns as -2.
double ScalarToNormal(const TScalarParameter& p, double value) {
  const std::vector<double>& n = p.Numbers;
  switch (p.Distribution) {
    case TDistribution::kNormal:
      return (VariableOf(p, value) - n[0]) / n[1];
    case TDistribution::kLogNormal:
      return (std::log(std::max(value, std::numeric_limits<double>::min())) - n[0]) / n[1];
    case TDistribution::kUniform:
      // A value on or beyond a bound gets a large but finite score: 3.5 under UNIFORM 1.5 3.5 has
      // the probability 1, which is clamped to give about 7.9.
      return NormalQuantile(Clamped((VariableOf(p, value) - n[0]) / (n[1] - n[0])));
    case TDistribution::kTruncatedNormal: {
      const double a = NormalCdf((n[2] - n[0]) / n[1]), b = NormalCdf((n[3] - n[0]) / n[1]);
      // Undoes the squeeze between a and b, giving back the probability of the score.
      return NormalQuantile(Clamped((NormalCdf((VariableOf(p, value) - n[0]) / n[1]) - a) / (b - a)));
    }
    case TDistribution::kConstant:
      break;
  }
  return 0.0;
}

// Checks what parsing could not know without the deck. `path` and `line` say where the parameter
// was defined, so the refusal points there and not at the deck.
void RequireScalarFitsCase(const TCase& c, const TScalarParameter& p, const std::string& path, int line) {
  const std::string label = ScalarLabel(p);
  switch (p.Item) {
    case TScalarItem::kSwc:
    case TScalarItem::kSor:
    case TScalarItem::kKrwMax:
    case TScalarItem::kKroMax:
    case TScalarItem::kNw:
    case TScalarItem::kNo:
      // These six items are numbers of the power law, so a deck with another model has no place
      // for them.
      if (c.RelPermModel != "POWERLAW")
        throw TInputError(path, line, "parameter " + label + ": the deck's relative permeability is a table, not "
                                      "the power law whose " + NameOf(p.Item).What + " it would draw");
      break;
    case TScalarItem::kMultXRegion:
    case TScalarItem::kMultYRegion:
      // The lower ends were already checked when the parameter was parsed.
      if (p.I2 > c.Nx || p.J2 > c.Ny)
        throw TInputError(path, line, "parameter " + label + ": the rectangle lies outside the grid of " +
                                      std::to_string(c.Nx) + " x " + std::to_string(c.Ny) + " blocks");
      break;
    case TScalarItem::kSkin:
      // WellNamed answers 0 when there is no such well, so index 0 of Wells never stands for a
      // named one.
      if (WellNamed(c.Wells, p.Well) == 0)
        throw TInputError(path, line, "parameter " + label + ": the deck has no well named \"" + p.Well + "\"");
      break;
    default:
      break;
  }
}

// Gives one replacement per parameter that has a place on a deck line, in the order of `params`.
// If the two lists differ in length, the surplus entries are left out.
std::vector<TDeckReplacement> ScalarLineReplacements(const TCase& c, const std::vector<TScalarParameter>& params,
                                                     const std::vector<double>& values) {
  std::vector<TDeckReplacement> replacements;
  for (std::size_t k = 0; k < params.size() && k < values.size(); ++k) {
    const TScalarParameter& p = params[k];
    int line = 0, token = 0;
    switch (p.Item) {
      case TScalarItem::kSwc: line = c.SwcLine; break;
      case TScalarItem::kSor: line = c.SorLine; break;
      case TScalarItem::kKrwMax: line = c.KrwMaxLine; break;
      case TScalarItem::kKroMax: line = c.KroMaxLine; break;
      case TScalarItem::kNw: line = c.NwLine; break;
      case TScalarItem::kNo: line = c.NoLine; break;
      case TScalarItem::kOilVisc: line = c.OilViscLine; break;
      case TScalarItem::kWaterVisc: line = c.WaterViscLine; break;
      case TScalarItem::kRockComp: line = c.RockCompLine; break;
      case TScalarItem::kSkin:
        // The well is looked up without a check, so RequireScalarFitsCase must have accepted the
        // parameter for this deck. The skin is one word of the well's own line, hence a token
        // other than the 0 used for the rest.
        line = c.Wells[static_cast<std::size_t>(WellNamed(c.Wells, p.Well))].LocationLine;
        token = 3;
        break;
      case TScalarItem::kMultXRegion:
      case TScalarItem::kMultYRegion:
        // Skips to the next parameter: a rectangle has no single deck line and goes through
        // RegionMultiplierMap.
        continue;
    }
    // Raised rather than skipped, since the member would otherwise run with the deck's value in
    // place of its own.
    if (line < 1) throw TRunError("the deck line of " + ScalarLabel(p) + " is not known");
    TDeckReplacement replacement;
    replacement.Lines = {line, line};
    replacement.Text = CsvNumber(values[k]);
    replacement.Token = token;
    replacements.push_back(replacement);
  }
  return replacements;
}

// Builds the full x or y multiplier map for `item`, starting from the deck's values. The result is
// false, with `map` left as it was, when no parameter has that item.
bool RegionMultiplierMap(const TCase& c, const std::vector<TScalarParameter>& params, const std::vector<double>& values,
                         TScalarItem item, std::vector<double>& map) {
  bool any = false;
  std::vector<double> result;
  const TMatrix& deck = item == TScalarItem::kMultXRegion ? c.MultX : c.MultY;
  // Blocks are stored with i running fastest, which the index below relies on: with Nx = 10, block
  // (3, 2) is entry (2 - 1) x 10 + 3 - 1 = 12.
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) result.push_back(deck[i][j]);
  for (std::size_t k = 0; k < params.size() && k < values.size(); ++k) {
    const TScalarParameter& p = params[k];
    if (p.Item != item) continue;
    any = true;
    // The value replaces the deck's multiplier and does not scale it; where rectangles overlap,
    // the later parameter wins. Parts beyond the grid are passed over.
    for (int j = p.J1; j <= p.J2 && j <= c.Ny; ++j)
      for (int i = p.I1; i <= p.I2 && i <= c.Nx; ++i) result[static_cast<std::size_t>((j - 1) * c.Nx + i - 1)] = values[k];
  }
  if (any) map = result;
  return any;
}

// Uses erfc instead of 1 + erf so that small probabilities far in the lower tail keep their digits
// and do not cancel to 0.
double NormalCdf(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

double NormalQuantile(double p) {
  // A rational first guess of the quantile (P. J. Acklam's coefficients), then two Newton steps on
  // the distribution function, which bring it to the precision of erfc.
  static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                                 1.383577518672690e+02, -3.066479806614716e+01, 2.506628277459239e+00};
  static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                                 6.680131188771972e+01, -1.328068155288572e+01};
  static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                                 -2.549732539343734e+00, 4.374664141464968e+00, 2.938163982698783e+00};
  static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                                 3.754408661907416e+00};
  // The logarithm in the tail formula needs a probability strictly between 0 and 1.
  p = Clamped(p);
  double z = 0.0;
  if (p < 0.02425 || p > 1.0 - 0.02425) {
    // Both tails share the lower tail's formula, and the sign is turned for the upper one: p =
    // 0.01 and p = 0.99 both have q = 3.03 and give -2.33 and 2.33.
    const double q = std::sqrt(-2.0 * std::log(p < 0.5 ? p : 1.0 - p));
    z = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
        ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
    if (p > 0.5) z = -z;
  } else {
    const double q = p - 0.5, r = q * q;
    // The middle range is odd in q, so p = 0.5 gives exactly 0.
    z = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
        (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1.0);
  }
  for (int step = 0; step < 2; ++step) {
    const double density = std::exp(-0.5 * z * z) / std::sqrt(2.0 * 3.14159265358979323846);
    // The test avoids a division by zero should the density underflow.
    if (density > 0.0) z -= (NormalCdf(z) - p) / density;
  }
  return z;
}

}  // namespace palvane
