/*
 * Writes a case section by section to a stream, from the opening comment and RUNSPEC to the
 * schedule's END. WriteKeywordDeck fixes the units once and hands them to the sections that hold
 * pressures or quantities per pressure; maps go through WriteArray, which packs repeated values,
 * and computed or stored reals through Real. The schedule part keeps a running control for each
 * well, because a change alters one piece of it while the deck restates the whole control. Text
 * goes out as it is made, so an exception from a faulty schedule record leaves the earlier part of
 * the deck in the stream.
 */
#include "reports/KeywordDeckWriter.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/Banner.h"
#include "core/Calendar.h"
#include "core/RunKinds.h"
#include "core/Schedule.h"
#include "model/uRock.h"
#include "wells/uPeaceman.h"

namespace palvane {

namespace {

// palvane's metric pressures are in kgf/cm2, the deck's in bar: 1 kgf/cm2 = 0.980665 bar exactly.
constexpr double kKgfCm2InBar = 0.980665;

// A real in the fewest digits that read back as the same double, so that palvane reads back the
// value it wrote.
std::string Real(double value) {
  // 17 significant digits always identify a double, so the loop ends with a faithful text: 0.1
  // needs only the first try and prints as 0.1, while 1/3 takes 16 digits. The longest result,
  // with sign and exponent, is 24 characters.
  char text[32];
  for (int digits = 15; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

// Converts from the case's units to the deck's; FIELD values pass unchanged. In metric 200 kgf/cm2
// becomes 196.133 bar, and a compressibility is divided by the same factor so that its product
// with a pressure difference stays the same.
struct TDeckUnits {
  bool metric = false;
  double Pressure(double p) const { return metric ? p * kKgfCm2InBar : p; }
  double Compressibility(double perPressure) const {
    return metric ? perPressure / kKgfCm2InBar : perPressure;
  }
};

// The values block by block (x fastest), equal neighbours as "n*value", ten entries a line.
void WriteArray(std::ostream& out, const std::string& keyword, const TCase& c,
                const std::function<double(int, int)>& value) {
  out << keyword << '\n';
  std::vector<std::string> entries;
  std::string last;
  int repeat = 0;
  // Stores the run collected so far; before the first value repeat is 0 and nothing is stored. The
  // values 5 5 5 7 become "3*5" and "7".
  auto flush = [&] {
    if (repeat > 0) entries.push_back(repeat == 1 ? last : std::to_string(repeat) + "*" + last);
  };
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) {
      const std::string text = Real(value(i, j));
      // Comparing the texts is enough, since Real gives equal text only for equal values.
      if (repeat > 0 && text == last) {
        ++repeat;
        continue;
      }
      flush();
      last = text;
      repeat = 1;
    }
  // The last run has no differing neighbour to push it out, so it is stored here.
  flush();
  // The closing slash takes precedence over the line break, so a tenth entry that is also the last
  // ends with " /".
  for (std::size_t k = 0; k < entries.size(); ++k)
    out << entries[k] << (k + 1 == entries.size() ? " /\n" : (k % 10 == 9 ? "\n" : " "));
}

void WriteRunspec(std::ostream& out, const TCase& c) {
  static constexpr std::array<const char*, 12> kMonths = {
      "JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  int year = 0, month = 0, day = 0;
  DecodeDate(c.StartDate, year, month, day);
  // The dimensions ask for room for one well even when the case has none.
  const int wells = std::max(1, c.NWells);
  // The saturation table size allows for the 102 rows WriteSwof can produce from the power law,
  // 101 plus the one at Sw = 1; a longer given table raises it. The 100 matches the rows of PVDO.
  // A unit system other than METRIC is written as FIELD.
  out << "RUNSPEC\nTITLE\n" << c.ModelName << "\nDIMENS\n"
      << c.Nx << ' ' << c.Ny << " 1 /\nOIL\nWATER\n" << (c.UnitSystem == "METRIC" ? "METRIC" : "FIELD")
      << "\nSTART\n" << day << " '" << kMonths[static_cast<std::size_t>(month - 1)] << "' " << year
      << " /\nWELLDIMS\n" << wells << " 1 1 " << wells << " /\nTABDIMS\n1 1 "
      << std::max(c.NRelPermRows, 102) << " 100 /\n";
}

void WriteGrid(std::ostream& out, const TCase& c) {
  const int n = c.NBlocks;
  // One flat layer: its depth changes nothing without gravity along it.
  const double depth = c.UnitSystem == "METRIC" ? 2500.0 : 8000.0;
  out << "GRID\nDX\n" << n << '*' << Real(c.Dx) << " /\nDY\n" << n << '*' << Real(c.Dy)
      << " /\nDZ\n" << n << '*' << Real(c.Thickness) << " /\nTOPS\n" << n << '*' << Real(depth)
      << " /\n";
  WriteArray(out, "ACTNUM", c, [&](int i, int j) { return c.BlockActive[i][j] > 0 ? 1.0 : 0.0; });
  WriteArray(out, "PORO", c, [&](int i, int j) { return c.PoroRef[i][j]; });
  WriteArray(out, "PERMX", c, [&](int i, int j) { return c.PermX[i][j]; });
  WriteArray(out, "PERMY", c, [&](int i, int j) { return c.PermY[i][j]; });
  // The deck has a single layer, so no flow between blocks depends on PERMZ; the x permeability
  // fills it.
  WriteArray(out, "PERMZ", c, [&](int i, int j) { return c.PermX[i][j]; });
  WriteArray(out, "MULTX", c, [&](int i, int j) { return c.MultX[i][j]; });
  WriteArray(out, "MULTY", c, [&](int i, int j) { return c.MultY[i][j]; });
}

// The table as palvane gives it, or the power law at 101 saturations of its mobile range (and
// Sw = 1 when the residual oil leaves a range above it).
void WriteSwof(std::ostream& out, const TCase& c) {
  out << "SWOF\n";
  if (c.RelPermModel == "TABLE") {
    // Rows are numbered from 1, so entry 0 is passed over. The closing 0 of a row is the capillary
    // pressure.
    for (std::size_t r = 1; r < c.RelPermTable.size(); ++r)
      out << Real(c.RelPermTable[r].Sw) << ' ' << Real(c.RelPermTable[r].Krw) << ' '
          << Real(c.RelPermTable[r].Kro) << " 0\n";
  } else {
    // With Swc = 0.2 and Sor = 0.3 the rows run from 0.2 to 0.7 in steps of 0.005, and the extra
    // row at 1 follows. With Sor = 0 the last step already lies at 1, so a further row would
    // repeat that saturation.
    const double range = 1.0 - c.Swc - c.Sor;
    for (int k = 0; k <= 100; ++k) {
      const double sw = c.Swc + range * k / 100.0;
      out << Real(sw) << ' ' << Real(WaterRelPerm(c, sw)) << ' ' << Real(OilRelPerm(c, sw)) << " 0\n";
    }
    if (c.Sor > 0.0) out << "1 " << Real(c.KrwMax) << " 0 0\n";
  }
  out << "/\n";
}

void WriteProps(std::ostream& out, const TCase& c, const TDeckUnits& units) {
  out << "PROPS\n";
  WriteSwof(out, c);
  // palvane's oil b = 1/Bo is linear in pressure; so it is between the rows of PVDO.
  out << "PVDO\n";
  // The 100 rows reach from 7 to 700 bar, or from 100 to 10000 psi.
  const double low = units.metric ? 7.0 : 100.0, step = low;
  for (int k = 0; k < 100; ++k) {
    const double deckP = low + step * k;
    // PStd and OilComp are in the case's own units, so the deck's pressure is turned back before b
    // is computed. With OilBStd = 0.8 and OilComp * (p - PStd) = 0.01, b is 0.808 and the row
    // holds Bo = 1.2376.
    const double p = units.metric ? deckP / kKgfCm2InBar : deckP;
    const double b = c.OilBStd * (1.0 + c.OilComp * (p - c.PStd));
    out << Real(deckP) << ' ' << Real(1.0 / b) << ' ' << Real(c.OilVisc) << (k == 99 ? " /\n" : "\n");
  }
  const double pRef = c.PRefRock;
  // PVTW wants the water volume factor at its reference pressure, so b is carried from PStd to the
  // rock's reference pressure, which serves both keywords.
  const double bwRef = c.WaterBStd * (1.0 + c.WaterComp * (pRef - c.PStd));
  out << "PVTW\n" << Real(units.Pressure(pRef)) << ' ' << Real(1.0 / bwRef) << ' '
      << Real(units.Compressibility(c.WaterComp)) << ' ' << Real(c.WaterVisc) << " 0 /\n"
      << "ROCK\n" << Real(units.Pressure(c.PRefRock)) << ' ' << Real(units.Compressibility(c.RockComp))
      << " /\n"
      << "DENSITY\n" << (units.metric ? "800 1000 1" : "50 62.4 0.05") << " /\n";
}

void WriteSolution(std::ostream& out, const TCase& c, const TDeckUnits& units) {
  out << "SOLUTION\n";
  WriteArray(out, "PRESSURE", c, [&](int i, int j) { return units.Pressure(c.PInit[i][j]); });
  WriteArray(out, "SWAT", c, [&](int i, int j) { return c.SwInit[i][j]; });
  out << "SUMMARY\nFOPT\nFWPT\nFWIT\nFPR\nFOPR\nFWPR\nFWIR\n";
  // A well keyword followed by a bare slash asks for all wells.
  for (const char* vector : {"WOPR", "WWPR", "WWIR", "WOPT", "WWPT", "WWIT", "WBHP"})
    out << vector << "\n/\n";
  // The monitors: block pressures and water saturations, as palvane's summary names them too.
  for (int m = 1; m <= c.NMonitors; ++m) {
    const TMonitor& monitor = c.Monitors[static_cast<std::size_t>(m)];
    out << (monitor.Kind == "SW" ? "BSWAT" : "BPR") << '\n' << monitor.I << ' ' << monitor.J
        << " 1 /\n/\n";
  }
}

// A well's control as the schedule has made it so far.
struct TWellControl {
  // Kept between changes because each WCONPROD or WCONINJE record states control, limit and status
  // together.
  TControlKind Primary = TControlKind::kNone, Limit = TControlKind::kNone;
  double Target = 0.0, LimitValue = 0.0;
  bool Open = true;
};

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// WCONPROD or WCONINJE of one well: its control, its limit and its status.
void WriteControl(std::ostream& out, const TWell& well, const TWellControl& control,
                  const TDeckUnits& units) {
  // The deck's entry for one kind of control: the target if it is the primary control, else the
  // limit, else the default mark "1*". A metric producer at kOpr 500 with a kBhp limit of 100 gets
  // 'ORAT', 500 as oil rate and 98.0665 as bottom-hole pressure.
  auto value = [&](TControlKind kind) {
    const bool pressure = kind == TControlKind::kBhp;
    if (control.Primary == kind) return Real(pressure ? units.Pressure(control.Target) : control.Target);
    if (control.Limit == kind)
      return Real(pressure ? units.Pressure(control.LimitValue) : control.LimitValue);
    return std::string("1*");
  };
  const std::string status = control.Open ? "'OPEN'" : "'SHUT'";
  if (well.Kind == TWellKind::kProducer) {
    const std::string mode = control.Primary == TControlKind::kOpr   ? "'ORAT'"
                             : control.Primary == TControlKind::kLpr ? "'LRAT'"
                                                                     : "'BHP'";
    out << "WCONPROD\n" << Quoted(well.Name) << ' ' << status << ' ' << mode << ' '
        << value(TControlKind::kOpr) << " 1* 1* " << value(TControlKind::kLpr) << " 1* "
        << value(TControlKind::kBhp) << " /\n/\n";
  } else {
    out << "WCONINJE\n" << Quoted(well.Name) << " 'WATER' " << status << ' '
        << (control.Primary == TControlKind::kWir ? "'RATE'" : "'BHP'") << ' '
        << value(TControlKind::kWir) << " 1* " << value(TControlKind::kBhp) << " /\n/\n";
  }
}

// WELSPECS and COMPDAT, with palvane's well index as the connection factor.
void WriteWells(std::ostream& out, const TCase& c, const TDeckUnits& units) {
  if (c.NWells == 0) return;
  out << "WELSPECS\n";
  for (int w = 1; w <= c.NWells; ++w) {
    const TWell& well = c.Wells[static_cast<std::size_t>(w)];
    out << Quoted(well.Name) << " 'G1' " << well.I << ' ' << well.J << " 1* "
        << (well.Kind == TWellKind::kProducer ? "'OIL'" : "'WATER'") << " /\n";
  }
  out << "/\nCOMPDAT\n";
  for (int w = 1; w <= c.NWells; ++w) {
    const TWell& well = c.Wells[static_cast<std::size_t>(w)];
    // A well index given in the case wins over the one computed from the permeabilities of the
    // well's block.
    const double index = well.GivenWI > 0.0 ? well.GivenWI
                                            : WellIndexOf(c, well, c.PermX[well.I][well.J],
                                                          c.PermY[well.I][well.J]);
    // The index is a rate per pressure, so it is divided: 10 per kgf/cm2 is 10.1972 per bar. The
    // deck takes the bore diameter, hence twice Rw, and a radius that is not positive leaves the
    // default.
    out << Quoted(well.Name) << ' ' << well.I << ' ' << well.J << " 1 1 'OPEN' 1* "
        << Real(units.metric ? index / kKgfCm2InBar : index) << ' '
        << (well.Rw > 0.0 ? Real(2.0 * well.Rw) : std::string("1*")) << " 1* " << Real(well.Skin)
        << " /\n";
  }
  out << "/\n";
}

void WriteChange(std::ostream& out, const TCase& c, std::vector<TWellControl>& controls,
                 const TScheduleChange& change, const TDeckUnits& units) {
  // A step change concerns no well, so it returns before the well lookup. The "1*" skips the
  // initial step and the value lands on the largest step.
  if (change.Action == TScheduleAction::kLargestStep) {
    out << "TUNING\n1* " << Real(change.Value) << " /\n/\n/\n";
    return;
  }
  const TWell& well = c.Wells[static_cast<std::size_t>(change.Well)];
  TWellControl& control = controls[static_cast<std::size_t>(change.Well)];
  if (change.Action == TScheduleAction::kControl) {
    control.Primary = change.Control;
    control.Target = change.Value;
  } else if (change.Action == TScheduleAction::kLimit) {
    control.Limit = change.Control;
    control.LimitValue = change.Value;
  } else {
    // Only the status changes here. Target and limit survive a shut-in, so a reopened well comes
    // back with its former control.
    control.Open = change.Action == TScheduleAction::kOpen;
  }
  WriteControl(out, well, control, units);
}

void WriteSchedule(std::ostream& out, const TCase& c, const TDeckUnits& units) {
  out << "SCHEDULE\nTUNING\n" << Real(c.InitTStep) << ' ' << Real(c.MaxTStep) << ' '
      << Real(c.MinTStep) << " /\n/\n/\n";
  WriteWells(out, c, units);
  // Wells count from 1, which leaves slot 0 unused.
  std::vector<TWellControl> controls(static_cast<std::size_t>(c.NWells) + 1);
  for (int w = 1; w <= c.NWells; ++w) {
    const TWell& well = c.Wells[static_cast<std::size_t>(w)];
    // The starting control must be stored as well as written, because later changes build on it.
    controls[static_cast<std::size_t>(w)] = {well.Control[1], well.Control2, well.Target,
                                             well.Target2, well.Status[1] == "OPEN"};
    WriteControl(out, well, controls[static_cast<std::size_t>(w)], units);
  }
  for (const TReportStepRecord& record : c.Schedule) {
    // A fault is raised only when its record is reached; one behind the record marked Last does
    // not stop the deck.
    if (record.Fault) throw *record.Fault;
    // Changes come before the TSTEP of their record, so they hold from the start of that step.
    for (const TScheduleChange& change : record.Changes) WriteChange(out, c, controls, change, units);
    out << "TSTEP\n" << Real(record.Length) << " /\n";
    if (record.Last) break;
  }
  out << "END\n";
}

// What the keyword format has no keyword for, as the deck's opening comment says it.
void WriteOpening(std::ostream& out, const TCase& c) {
  out << "-- " << c.ModelName << ": written by palvane " << kVersion << " from " << c.InputFileName
      << "\n-- palvane's settings without a keyword here: formulation " << c.MethodWord
      << ", linear solver " << c.LinSolverWord << ", " << c.NRMaxIter
      << " Newton iterations at most, tolerances " << Real(c.NRTolP) << " (pressure) and "
      << Real(c.NRTolSw) << " (saturation), largest changes " << Real(c.DSMax) << " (Sw) and "
      << Real(c.DPMax) << " (p), " << c.MaxCuts << " attempts of a time step, history matching "
      << (c.AdjointOn ? "ON" : "OFF") << "\n";
}

}  // namespace

void WriteKeywordDeck(const TCase& c, std::ostream& out) {
  // Only the sections after the grid take the units: lengths, porosities and permeabilities are
  // written as the case holds them.
  const TDeckUnits units{c.UnitSystem == "METRIC"};
  WriteOpening(out, c);
  WriteRunspec(out, c);
  WriteGrid(out, c);
  WriteProps(out, c, units);
  WriteSolution(out, c, units);
  WriteSchedule(out, c, units);
}

}  // namespace palvane
