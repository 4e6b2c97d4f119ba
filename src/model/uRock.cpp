#include "model/uRock.h"

#include <algorithm>
#include <cmath>
#include <cstddef>


namespace palvane {

namespace {

// An integral exponent beyond this is not multiplied out one factor at a time (a bad deck could
// ask for 1e300 factors); its result is 0, 1 or an overflow anyway, which std::pow gives as well.
constexpr double kLargestMultipliedExponent = 1024.0;

bool IsTableModel(const TCase& c) { return c.RelPermModel == "TABLE"; }

// D = 1 - Sor - Swc, the mobile saturation range of the power law.
double MobileRange(const TCase& c) { return 1.0 - c.Sor - c.Swc; }

// Which column of the table a lookup reads.
enum class TColumn { kKrw, kKro };

double ColumnValue(const TRelPermRow& row, TColumn column) {
  return column == TColumn::kKrw ? row.Krw : row.Kro;
}

// The rows k-1 and k of the table segment that serves saturation x (see the header). Returns
// false when the table has no row at all.
bool FindTableSegment(const TCase& c, double x, const TRelPermRow*& lower,
                      const TRelPermRow*& upper) {
  const int lastRow = std::min(c.NRelPermRows, static_cast<int>(c.RelPermTable.size()) - 1);
  if (lastRow < 1) return false;
  int k = 1;
  while (k < lastRow && c.RelPermTable[static_cast<std::size_t>(k)].Sw < x) ++k;
  lower = &c.RelPermTable[static_cast<std::size_t>(k - 1)];
  upper = &c.RelPermTable[static_cast<std::size_t>(k)];
  return true;
}

// Slope of one column over a segment. A segment of zero width (row 1 at Sw = 0, or two rows with
// the same Sw) is a step, not a slope: it gives 0 rather than a division by zero.
double SegmentSlope(const TRelPermRow& lower, const TRelPermRow& upper, TColumn column) {
  const double width = upper.Sw - lower.Sw;
  if (width == 0.0) return 0.0;
  return (ColumnValue(upper, column) - ColumnValue(lower, column)) / width;
}

double TableValue(const TCase& c, double x, TColumn column) {
  const TRelPermRow* lower = nullptr;
  const TRelPermRow* upper = nullptr;
  if (!FindTableSegment(c, x, lower, upper)) return 0.0;
  // On a zero-width segment the value is the upper row's (x lies at that Sw).
  if (upper->Sw - lower->Sw == 0.0) return ColumnValue(*upper, column);
  const double v0 = ColumnValue(*lower, column);
  return v0 + (ColumnValue(*upper, column) - v0) / (upper->Sw - lower->Sw) * (x - lower->Sw);
}

double TableSlope(const TCase& c, double x, TColumn column) {
  const TRelPermRow* lower = nullptr;
  const TRelPermRow* upper = nullptr;
  if (!FindTableSegment(c, x, lower, upper)) return 0.0;
  return SegmentSlope(*lower, *upper, column);
}

}  // namespace

double Power(double base, double exponent) {
  if (exponent == 0.0) return 1.0;
  if (base == 0.0 && exponent > 0.0) return 0.0;
  if (exponent == std::trunc(exponent)) {
    if (std::fabs(exponent) > kLargestMultipliedExponent) return std::pow(base, exponent);
    const long count = static_cast<long>(std::fabs(exponent));
    double product = 1.0;
    for (long k = 0; k < count; ++k) product *= base;
    return exponent > 0.0 ? product : 1.0 / product;
  }
  return std::exp(exponent * std::log(base));
}

double TableWaterRelPerm(const TCase& c, double Sw) { return TableValue(c, Sw, TColumn::kKrw); }
double TableOilRelPerm(const TCase& c, double Sw) { return TableValue(c, Sw, TColumn::kKro); }
double TableWaterRelPermSlope(const TCase& c, double Sw) {
  return TableSlope(c, Sw, TColumn::kKrw);
}
double TableOilRelPermSlope(const TCase& c, double Sw) { return TableSlope(c, Sw, TColumn::kKro); }

double WaterRelPerm(const TCase& c, double Sw) {
  if (Sw >= 1.0 - c.Sor) return c.KrwMax;
  if (Sw <= c.Swc) return 0.0;
  if (IsTableModel(c)) return TableWaterRelPerm(c, Sw);
  return c.KrwMax * Power(Sw - c.Swc, c.Nw) / Power(MobileRange(c), c.Nw);
}

double OilRelPerm(const TCase& c, double Sw) {
  if (Sw <= c.Swc) return c.KroMax;
  if (1.0 - Sw <= c.Sor) return 0.0;
  if (IsTableModel(c)) return TableOilRelPerm(c, Sw);
  return c.KroMax * Power(1.0 - Sw - c.Sor, c.No) / Power(MobileRange(c), c.No);
}

// Each derivative is 0 wherever its relative permeability is held constant: below Swc for krw
// (held at 0) and above 1 - Sor (held at KrwMax), so that the Jacobian is the derivative of the
// residual also for an iterate beyond an end point. At the end points themselves the formula of the
// mobile range is kept.
double WaterRelPermDeriv(const TCase& c, double Sw) {
  if (Sw < c.Swc || Sw > 1.0 - c.Sor) return 0.0;
  if (IsTableModel(c)) return TableWaterRelPermSlope(c, Sw);
  return c.Nw * c.KrwMax * Power(Sw - c.Swc, c.Nw - 1.0) / Power(MobileRange(c), c.Nw);
}

// Likewise 0 above 1 - Sor (kro held at 0) and below Swc (held at KroMax).
double OilRelPermDeriv(const TCase& c, double Sw) {
  if (Sw > 1.0 - c.Sor || Sw < c.Swc) return 0.0;
  if (IsTableModel(c)) return TableOilRelPermSlope(c, Sw);
  // At Sw = 1 - Sor the base can round to a tiny negative number (1 - (1 - Sor) - Sor), and a
  // fractional power of that is NaN; the mobile oil saturation is never below 0 here.
  const double mobileOil = std::max(0.0, 1.0 - Sw - c.Sor);
  return -c.No * c.KroMax * Power(mobileOil, c.No - 1.0) / Power(MobileRange(c), c.No);
}

double PorosityAt(const TCase& c, int i, int j, double p) {
  return c.PoroRef[i][j] * (1.0 - (c.PRefRock - p) * c.RockComp);
}

double ComputeFwSlopeMax(const TCase& c) {
  // Valid saturations give at most 900 samples. The cap only stops a deck with absurd end points
  // (a huge negative Swc or Sor) from sweeping for ever; with |Swc| near 1e17 the step of 0.001
  // would not even change Sw.
  constexpr long kMaxSamples = 1000000;
  double slopeMax = 0.0;
  double Sw = c.Swc + 0.1;
  for (long sample = 0; Sw < 1.0 - c.Sor && sample < kMaxSamples; ++sample) {
    const double lo = OilRelPerm(c, Sw) / c.OilVisc;
    const double lw = WaterRelPerm(c, Sw) / c.WaterVisc;
    const double fw = lw / (lo + lw);
    const double r = fw / (Sw - c.Swc);
    Sw = Sw + 0.001;  // the step accumulates; Sw is not recomputed from the start
    if (r > slopeMax) slopeMax = r;
  }
  return slopeMax;
}

}  // namespace palvane
