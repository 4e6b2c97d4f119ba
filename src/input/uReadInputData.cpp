#include "input/uReadInputData.h"

#include <algorithm>
#include <climits>
#include <iostream>
#include <utility>

#include "core/BandLayout.h"
#include "core/Calendar.h"
#include "core/Errors.h"
#include "core/RunKinds.h"
#include "core/RunOptions.h"
#include "core/uSplitString.h"
#include "core/uUnitSystem.h"
#include "input/DeckWarnings.h"
#include "input/uReadMaps.h"

namespace palvane {

namespace {

// ---------------------------------------------------------------------------------------------
// One item is one data line of DataFile; its value is token 0 unless the item says otherwise.

TStrVector NextLine(TInputFile& file) { return ReadDataLine(file); }

std::string ReadWordItem(TInputFile& file, const std::string& item) {
  const TStrVector tokens = NextLine(file);
  return TokenWord(tokens, 0, file, item);
}

// Token k of `tokens` as a real within `bound`: a zero or negative length, viscosity or b divides
// by zero (or takes the logarithm of a negative number) in every flow computation, a negative
// compressibility makes the pore volume grow as the pressure falls, a saturation lies in [0, 1].
double TokenRealWithin(const TInputFile& file, const TStrVector& tokens, std::size_t k,
                       const std::string& item, TValueBound bound) {
  const double value = TokenReal(tokens, k, file, item);
  const std::string fault = BoundFault(value, bound);
  if (!fault.empty()) file.Fail(item + " " + fault + ", found " + tokens[k]);
  return value;
}

double ReadRealItem(TInputFile& file, const std::string& item, TValueBound bound) {
  return TokenRealWithin(file, NextLine(file), 0, item, bound);
}
double ReadPositiveRealItem(TInputFile& file, const std::string& item) {
  return ReadRealItem(file, item, TValueBound::kPositive);
}

// A number of records (wells, monitors): 0 or more.
int ReadCountItem(TInputFile& file, const std::string& item) {
  const TStrVector tokens = NextLine(file);
  const int count = TokenInteger(tokens, 0, file, item);
  if (count < 0) file.Fail(item + " must not be negative, found " + tokens[0]);
  return count;
}

bool IsDefaultWord(const std::string& word) { return word == "DEFAULT" || word == "Default"; }
bool IsOnWord(const std::string& word) { return word == "ON" || word == "On" || word == "on"; }
bool IsOffWord(const std::string& word) { return word == "OFF" || word == "Off" || word == "off"; }

// Token 1 of `tokens`, a switch: on for the forms of "ON"; any other word is off, with a warning
// (`off` says what then happens) unless it is a form of "OFF".
bool TokenSwitch(TCase& c, const TInputFile& file, const TRunOptions& options,
                 const TStrVector& tokens, const std::string& item, const std::string& off) {
  const std::string& word = TokenWord(tokens, 1, file, item);
  if (IsOnWord(word)) return true;
  if (!IsOffWord(word)) CheckKnownWord(c, file, options, item, word, {"ON", "OFF"}, off);
  return false;
}

// A numerical option: token 0 is a number above 0, or the default word that keeps the initial
// value. A step, change or tolerance of 0 or below would hold the step loops at no progress.
// The option line read last and how many option lines have been read, for the messages of an error.
struct TOptionLine {
  TStrVector tokens;
  int count = 0;
};

void ReadRealOption(TInputFile& file, TOptionLine& line, double& value, const std::string& item) {
  const TStrVector& tokens = line.tokens = NextLine(file);
  ++line.count;
  if (IsDefaultWord(tokens[0])) return;
  value = TokenRealWithin(file, tokens, 0, item, TValueBound::kPositive);
}

void ReadIntegerOption(TInputFile& file, TOptionLine& line, int& value, const std::string& item,
                       int minimum) {
  const TStrVector& tokens = line.tokens = NextLine(file);
  ++line.count;
  if (IsDefaultWord(tokens[0])) return;
  const int read = TokenInteger(tokens, 0, file, item);
  if (read < minimum)
    file.Fail(item + " must be at least " + std::to_string(minimum) + ", found " + tokens[0]);
  value = read;
}

// Fails unless block (i, j) lies inside the grid.
void RequireInsideGrid(const TCase& c, const TInputFile& file, int i, int j,
                       const std::string& what) {
  if (i < 1 || i > c.Nx || j < 1 || j > c.Ny)
    file.Fail(what + " lies in " + BlockName(i, j) + ", outside the grid of " +
              std::to_string(c.Nx) + " x " + std::to_string(c.Ny) + " blocks");
}

// Makes element k of `records`, which is to hold 0..count, exist. The array grows by doubling
// instead of to `count` at once, so that a huge count in the file allocates no more than about
// twice the records that really follow it. True when the array grew.
template <class R>
bool GrowRecords(std::vector<R>& records, int k, int count) {
  const std::size_t needed = static_cast<std::size_t>(k) + 1;
  if (records.size() >= needed) return false;
  const std::size_t doubled = std::max(needed, 2 * records.size());
  records.resize(std::min(doubled, static_cast<std::size_t>(count) + 1));
  return true;
}

// ---------------------------------------------------------------------------------------------
// Items 1 to 6: units and grid.

TStrVector FirstDataLine(TInputFile& file) {
  std::string line;
  while (file.ReadLine(line))
    if (IsDataLine(line)) return SplitString(line, ' ');
  file.Fail("the input data file holds no data line");
}

int ReadGridCount(TInputFile& file, const std::string& item) {
  const TStrVector tokens = NextLine(file);
  const int count = TokenInteger(tokens, 0, file, item);
  if (count < 1) file.Fail(item + " must be at least 1, found " + tokens[0]);
  return count;
}

// Refuses a grid whose maps could not sensibly be allocated, before anything is allocated.
void CheckMapSize(const TCase& c, const TInputFile& file) {
  const long long entries = (static_cast<long long>(c.Nx) + 1) * (static_cast<long long>(c.Ny) + 1);
  if (entries > kMaxMapEntries)
    file.Fail("a grid of " + std::to_string(c.Nx) + " x " + std::to_string(c.Ny) +
              " blocks is too large: a map may hold at most " + std::to_string(kMaxMapEntries) +
              " entries");
}

void ReadUnitsAndGrid(TCase& c, TInputFile& file, const TRunOptions& options) {
  const TStrVector first = FirstDataLine(file);
  c.UnitSystem = TokenWord(first, 0, file, "unit system");
  CheckKnownWord(c, file, options, "unit system", c.UnitSystem, {"FIELD", "METRIC"},
                 "the metric units are used (kgf/cm2, m, m3)");
  SetUnitSystem(c);
  c.Thickness = ReadPositiveRealItem(file, "thickness");
  c.Nx = ReadGridCount(file, "Nx");
  c.Dx = ReadPositiveRealItem(file, "Dx");
  c.Ny = ReadGridCount(file, "Ny");
  CheckMapSize(c, file);
  c.Dy = ReadPositiveRealItem(file, "Dy");

  c.NBlocks = c.Nx * c.Ny;
  *options.Console << "    Allocating memory..." << std::flush;
  AllocateCaseMaps(c);
  *options.Console << "  Done!\n";
}

// Items 7 to 12: property maps.
void ReadPropertyMaps(TCase& c, TInputFile& file) {
  ReadMapItem(c, file, c.BlockActive, kActiveMap);
  c.PoroItemLines = ReadMapItem(c, file, c.PoroRef, kPorosityMap);
  c.PermXItemLines = ReadMapItem(c, file, c.PermX, kPermXMap);
  c.PermYItemLines = ReadMapItem(c, file, c.PermY, kPermYMap, &c.PermX);
  c.MultXItemLines = ReadMapItem(c, file, c.MultX, kMultXMap);
  c.MultYItemLines = ReadMapItem(c, file, c.MultY, kMultYMap);
}

// ---------------------------------------------------------------------------------------------
// Items 13 to 21: rock, relative permeability and fluids.

// 15a-15f. The power law divides by 1 - Sor - Swc, which must therefore be above 0.
void ReadPowerLaw(TCase& c, TInputFile& file) {
  c.Swc = ReadRealItem(file, "connate water saturation Swc", TValueBound::kFraction);
  c.SwcLine = file.LineNumber();
  c.Sor = ReadRealItem(file, "residual oil saturation Sor", TValueBound::kFraction);
  c.SorLine = file.LineNumber();
  if (!(1.0 - c.Sor > c.Swc))
    file.Fail("1 - Sor must be above Swc: the power law divides by 1 - Sor - Swc");
  // An end point of 0 leaves its phase without any mobile range.
  c.KrwMax = ReadPositiveRealItem(file, "water relative permeability end point");
  c.KrwMaxLine = file.LineNumber();
  c.KroMax = ReadPositiveRealItem(file, "oil relative permeability end point");
  c.KroMaxLine = file.LineNumber();
  c.Nw = ReadRealItem(file, "water exponent", TValueBound::kNotNegative);
  c.NwLine = file.LineNumber();
  c.No = ReadRealItem(file, "oil exponent", TValueBound::kNotNegative);
  c.NoLine = file.LineNumber();
}

// Fails unless some row of the table lets the phase flow.
void RequireMobilePhase(const TCase& c, const TInputFile& file, double TRelPermRow::*kr,
                        const std::string& name) {
  for (std::size_t r = 1; r < c.RelPermTable.size(); ++r)
    if (c.RelPermTable[r].*kr > 0.0) return;
  file.Fail("the relative permeability table has no mobile range: " + name + " is 0 in every row");
}

// The table rows, in strictly increasing Sw within [0, 1] (the lookup scans them in order and
// interpolates between neighbours, so a row out of order would silently pick the wrong segment
// and two rows of one Sw leave a segment of no width), relative permeabilities not below 0, and
// the end points from the first and last rows. Two rows at least make one segment.
void ReadRelPermTable(TCase& c, TInputFile& file, int rows) {
  if (rows < 2)
    file.Fail("the relative permeability table needs at least 2 rows, found " +
              std::to_string(rows));
  c.NRelPermRows = rows;
  c.RelPermTable.assign(1, TRelPermRow{});
  for (int r = 1; r <= rows; ++r) {
    GrowRecords(c.RelPermTable, r, rows);
    const TStrVector tokens = NextLine(file);
    const std::string row = " of table row " + std::to_string(r);
    TRelPermRow& entry = c.RelPermTable[static_cast<std::size_t>(r)];
    entry.Sw = TokenRealWithin(file, tokens, 0, "Sw" + row, TValueBound::kFraction);
    entry.Krw = TokenRealWithin(file, tokens, 1, "Krw" + row, TValueBound::kNotNegative);
    entry.Kro = TokenRealWithin(file, tokens, 2, "Kro" + row, TValueBound::kNotNegative);
    if (r > 1 && !(entry.Sw > c.RelPermTable[static_cast<std::size_t>(r) - 1].Sw))
      file.Fail("Sw" + row + " must be above the Sw of the row before, found " + tokens[0]);
  }
  RequireMobilePhase(c, file, &TRelPermRow::Krw, "Krw");
  RequireMobilePhase(c, file, &TRelPermRow::Kro, "Kro");
  const TRelPermRow& firstRow = c.RelPermTable[1];
  const TRelPermRow& lastRow = c.RelPermTable[static_cast<std::size_t>(rows)];
  c.Swc = firstRow.Sw;
  c.Sor = 1.0 - lastRow.Sw;
  c.KroMax = firstRow.Kro;
  c.KrwMax = lastRow.Krw;
}

void ReadRelPermModel(TCase& c, TInputFile& file) {
  const TStrVector tokens = NextLine(file);
  c.RelPermModel = TokenWord(tokens, 1, file, "relative permeability model");
  if (c.RelPermModel == "POWERLAW")
    ReadPowerLaw(c, file);
  else if (c.RelPermModel == "TABLE")
    ReadRelPermTable(c, file, TokenInteger(tokens, 2, file, "number of table rows"));
  else
    file.Fail("unknown relative permeability model \"" + c.RelPermModel +
              "\": expected POWERLAW or TABLE");
}

void ReadRockAndFluids(TCase& c, TInputFile& file) {
  c.RockComp = ReadRealItem(file, "rock compressibility", TValueBound::kNotNegative);
  c.RockCompLine = file.LineNumber();
  c.PRefRock = ReadRealItem(file, "reference pressure of porosity", TValueBound::kNotNegative);
  ReadRelPermModel(c, file);
  c.OilBStd = ReadPositiveRealItem(file, "oil b at standard pressure");
  c.OilComp = ReadRealItem(file, "oil compressibility", TValueBound::kNotNegative);
  c.OilVisc = ReadPositiveRealItem(file, "oil viscosity");
  c.OilViscLine = file.LineNumber();
  c.WaterBStd = ReadPositiveRealItem(file, "water b at standard pressure");
  c.WaterComp = ReadRealItem(file, "water compressibility", TValueBound::kNotNegative);
  // Without any compressibility the pressure of a closed reservoir is fixed only by a well held at
  // a bottom-hole pressure, and rate-controlled wells whose volumes do not cancel exactly have no
  // solution at all: the pressure system is singular.
  if (c.RockComp == 0.0 && c.OilComp == 0.0 && c.WaterComp == 0.0)
    file.Fail(
        "water compressibility is 0, and so are the rock and oil compressibilities: the "
        "pressure of a closed reservoir without any compressibility is undetermined");
  c.WaterVisc = ReadPositiveRealItem(file, "water viscosity");
  c.WaterViscLine = file.LineNumber();
}

// Items 22 and 23: the initial pressure and water saturation. An include file in place of item 22
// gives both maps, one after the other; when it ends after the pressure map (a keyword file of
// PRESSURE alone, say), item 23 follows in the main file, where it may be an include line too.
void ReadInitialState(TCase& c, TInputFile& file) {
  const TStrVector tokens = NextLine(file);
  if (tokens[0] != "INCLUDE") {
    ReadMapBody(c, file, tokens, c.PInit, kPressureMap, false);
    ReadMapItem(c, file, c.SwInit, kSaturationMap);
    return;
  }
  TInputFile include;
  OpenIncludeFile(c, include, tokens, file, kPressureMap.Name);
  ReadMapBody(c, include, ReadDataLine(include), c.PInit, kPressureMap, true);
  TStrVector saturation;
  if (NextDataLine(include, saturation))
    ReadMapBody(c, include, saturation, c.SwInit, kSaturationMap, true);
  else
    ReadMapItem(c, file, c.SwInit, kSaturationMap);
}

// ---------------------------------------------------------------------------------------------
// Items 24 to 36: date, formulation and options.

void ReadStartDate(TCase& c, TInputFile& file) {
  const TStrVector tokens = NextLine(file);
  const int year = TokenInteger(tokens, 1, file, "start year");
  const int month = TokenInteger(tokens, 2, file, "start month");
  const int day = TokenInteger(tokens, 3, file, "start day");
  if (!TryEncodeDate(year, month, day, c.StartDate))
    file.Fail("the start date " + FormatDate(year, month, day) + " does not exist");
}

// Refuses a grid whose band matrix could not sensibly be allocated (BandSizeFault).
void CheckBandSize(const TCase& c, const TInputFile& file) {
  if (const std::string fault = BandSizeFault(c); !fault.empty()) file.Fail(fault);
}

// Items 25 and 26; returns the line of item 25.
int ReadFormulation(TCase& c, TInputFile& file, const TRunOptions& options) {
  c.MethodWord = ReadWordItem(file, "formulation");
  c.Method = FormulationOf(c.MethodWord);
  const int methodLine = file.LineNumber();
  CheckKnownWord(c, file, options, "formulation", c.MethodWord,
                 {FormulationWord(TFormulation::kImpes), FormulationWord(TFormulation::kImplicit)},
                 "the fully implicit formulation is used, without its Newton items 27-29");
  c.LinSolverWord = ReadWordItem(file, "linear solver");
  c.LinSolver = SolverKindOf(c.LinSolverWord);
  CheckKnownWord(c, file, options, "linear solver", c.LinSolverWord, kSolverWords,
                 "the band solver is used");
  CheckBandSize(c, file);
  return methodLine;
}

// Whether the file gives the Newton items 27-29: only when item 25 is the word "IMPLICIT" itself.
// Another word that selects the fully implicit formulation leaves them at their defaults.
bool NewtonItemsGiven(const TCase& c) {
  return c.MethodWord == FormulationWord(TFormulation::kImplicit);
}

// Whether `tokens` look like a line of items 27 to 35: a number or the default word, alone or
// followed by a remark.
bool IsOptionLine(const TStrVector& tokens) {
  double value = 0.0;
  if (!IsDefaultWord(tokens[0]) && !ParseReal(tokens[0], value)) return false;
  return tokens.size() < 2 || !ParseReal(tokens[1], value);
}

// Items 27 to 35. A smallest time step of 0 or fewer than 1 attempt or Newton iteration would
// make the step loops hang or never solve.
void ReadOptionItems(TCase& c, TInputFile& file, TOptionLine& line) {
  if (NewtonItemsGiven(c)) {
    ReadIntegerOption(file, line, c.NRMaxIter, "largest number of Newton iterations", 1);
    ReadRealOption(file, line, c.NRTolP, "Newton pressure tolerance");
    ReadRealOption(file, line, c.NRTolSw, "Newton saturation tolerance");
  }
  ReadRealOption(file, line, c.MaxTStep, "largest time step");
  ReadRealOption(file, line, c.MinTStep, "smallest time step");
  // Every step is at least the smallest one, so a smallest step above the largest would overrule it.
  if (c.MinTStep > c.MaxTStep)
    file.Fail("the smallest time step (" + ValueText(c.MinTStep) +
              " days) must not be above the largest time step (" + ValueText(c.MaxTStep) +
              " days)");
  ReadRealOption(file, line, c.InitTStep, "first time step");
  ReadRealOption(file, line, c.DSMax, "largest saturation change");
  ReadRealOption(file, line, c.DPMax, "largest pressure change");
  ReadIntegerOption(file, line, c.MaxCuts, "largest number of attempts of a time step", 1);
}

// Items 27 to 35. When item 25 selects the Newton items but the file leaves them out, the last
// three options run into the lines that follow them (the switches, the wells), and one of them
// meets a line that is no option line: the error then says so, since its cause lies lines above.
void ReadNumericalOptions(TCase& c, TInputFile& file, int methodLine) {
  TOptionLine line;
  try {
    ReadOptionItems(c, file, line);
  } catch (const TInputError& error) {
    const int lastThree = 9 - 3;
    if (!NewtonItemsGiven(c) || line.count <= lastThree || IsOptionLine(line.tokens)) throw;
    file.Fail(error.Message() + ": this looks like one option line too few; item 25 (line " +
              std::to_string(methodLine) + ") is IMPLICIT, so the three Newton items 27-29 " +
              "follow item 26 before the largest time step");
  }
}

// Item 36. When item 25 does not select the Newton items but the file holds them, every item from
// 30 on is read three lines early, and the switches meet one more option line: the error then says
// so, since its cause lies lines above it.
void ReadOutputSwitches(TCase& c, TInputFile& file, int methodLine) {
  const TStrVector tokens = NextLine(file);
  c.OutputSwitchesLine = file.LineNumber();
  static constexpr const char* kNames[] = {".pres switch", ".sw switch", ".well switch", ".grad switch",
                                      ".debug switch"};
  try {
    for (std::size_t k = 0; k < c.OutputSwitches.size(); ++k)
      c.OutputSwitches[k] = TokenInteger(tokens, k, file, kNames[k]) >= 1;
  } catch (const TInputError& error) {
    if (NewtonItemsGiven(c) || !IsOptionLine(tokens)) throw;
    file.Fail(error.Message() + ": this looks like one option line too many; the Newton " +
              "items 27-29 are read only when item 25 is IMPLICIT, and item 25 (line " +
              std::to_string(methodLine) + ") is \"" + c.MethodWord + "\"");
  }
}

// Items 25 to 36.
void ReadFormulationAndOptions(TCase& c, TInputFile& file, const TRunOptions& options) {
  const int methodLine = ReadFormulation(c, file, options);
  ReadNumericalOptions(c, file, methodLine);
  ReadOutputSwitches(c, file, methodLine);
}

// ---------------------------------------------------------------------------------------------
// Item 37: wells, six lines each.

// Lines c and d: a control type that the well's kind has and its value, a rate or a pressure that
// is never negative; the history of that type gets entry 1.
void ReadControl(TInputFile& file, TWell& well, TControlKind& type, double& target,
                 const std::string& item) {
  const TStrVector tokens = NextLine(file);
  const std::string& word = TokenWord(tokens, 0, file, item + " type of well " + well.Name);
  RequireControlOfKind(well, word, file);
  target = TokenReal(tokens, 1, file, item + " value of well " + well.Name);
  RequireControlValue(word, target, tokens[1], file);
  type = ControlKindOf(word);
  if (TVector* history = ControlHistory(well, type)) (*history)[1] = target;
}

// Line a: a name that no well before it has, since the schedule and the observed data find a
// well by its name.
void ReadWellName(const TCase& c, TInputFile& file, TWell& well, int w) {
  well.Name = ReadWordItem(file, "name of well " + std::to_string(w));
  for (int other = 1; other < w; ++other)
    if (c.Wells[static_cast<std::size_t>(other)].Name == well.Name)
      file.Fail("well " + std::to_string(w) + " has the name \"" + well.Name + "\" of well " +
                std::to_string(other) + ": well names must differ");
}

// Line b: any kind but "Producer" would silently make an injector, line e any status but
// "OPEN" a closed well.
std::string ReadChoiceItem(TInputFile& file, const std::string& item, const std::string& first,
                           const std::string& second) {
  std::string word = ReadWordItem(file, item);
  if (word != first && word != second)
    file.Fail(item + " must be \"" + first + "\" or \"" + second + "\", found \"" + word + "\"");
  return word;
}

void ReadWell(const TCase& c, TInputFile& file, TWell& well, int w) {
  ReadWellName(c, file, well, w);
  well.Kind = WellKindOf(ReadChoiceItem(file, "kind of well " + well.Name,
                                        WellKindWord(TWellKind::kProducer),
                                        WellKindWord(TWellKind::kInjector)));
  ReadControl(file, well, well.Control[1], well.Target, "primary control");
  ReadControl(file, well, well.Control2, well.Target2, "secondary control");
  well.Status[1] = ReadChoiceItem(file, "status of well " + well.Name, "OPEN", "CLOSED");

  const TStrVector tokens = NextLine(file);
  const std::string of = " of well " + well.Name;
  well.I = TokenInteger(tokens, 0, file, "I" + of);
  well.J = TokenInteger(tokens, 1, file, "J" + of);
  well.Rw = TokenReal(tokens, 2, file, "wellbore radius" + of);
  well.Skin = TokenReal(tokens, 3, file, "skin" + of);
  well.RoFactor = TokenReal(tokens, 4, file, "equivalent-radius factor" + of);
  RequireInsideGrid(c, file, well.I, well.J, "well " + well.Name);
  if (!(well.Rw > 0.0)) file.Fail("wellbore radius" + of + " must be above 0, found " + tokens[2]);
  well.LocationLine = file.LineNumber();
}

void ReadWells(TCase& c, TInputFile& file) {
  c.NWells = ReadCountItem(file, "number of wells");
  c.Wells.assign(1, TWell{});
  for (int w = 1; w <= c.NWells; ++w) {
    GrowRecords(c.Wells, w, c.NWells);
    TWell& well = c.Wells[static_cast<std::size_t>(w)];
    SizeWellHistories(well, 1);
    ReadWell(c, file, well, w);
  }
}

// Item 38: monitors, one line each.
void ReadMonitors(TCase& c, TInputFile& file, const TRunOptions& options) {
  c.NMonitors = ReadCountItem(file, "number of monitors");
  c.Monitors.assign(1, TMonitor{});
  for (int m = 1; m <= c.NMonitors; ++m) {
    GrowRecords(c.Monitors, m, c.NMonitors);
    TMonitor& monitor = c.Monitors[static_cast<std::size_t>(m)];
    const TStrVector tokens = NextLine(file);
    const std::string of = " of monitor " + std::to_string(m);
    const std::string& kind = TokenWord(tokens, 0, file, "kind" + of);
    const bool sw = kind == "SW" || kind == "Sw" || kind == "sw";
    if (!sw && kind != "PRESS" && kind != "Press" && kind != "press")
      CheckKnownWord(c, file, options, "kind" + of, kind, {"SW", "PRESS"},
                     "the monitor records the pressure");
    monitor.Kind = sw ? "SW" : "PRESS";
    monitor.I = TokenInteger(tokens, 1, file, "I" + of);
    monitor.J = TokenInteger(tokens, 2, file, "J" + of);
    RequireInsideGrid(c, file, monitor.I, monitor.J, "monitor " + std::to_string(m));
  }
}

// ---------------------------------------------------------------------------------------------
// Item 39: history matching.

void ReadParameterKinds(TCase& c, TInputFile& file) {
  const TStrVector tokens = NextLine(file);
  const int kinds = TokenInteger(tokens, 1, file, "number of parameter kinds");
  if (kinds < 0) file.Fail("number of parameter kinds must not be negative, found " + tokens[1]);
  if (static_cast<long long>(kinds) * c.NBlocks > INT_MAX)
    file.Fail("too many parameters: " + tokens[1] + " kinds of " + std::to_string(c.NBlocks) +
              " blocks");
  c.NParamKinds = kinds;
  c.NParams = kinds * c.NBlocks;
  // A misspelt or repeated kind would count among the parameters without selecting one.
  for (int k = 1; k <= kinds; ++k) {
    const std::string item = "parameter kind " + std::to_string(k);
    const std::string kind = ReadWordItem(file, item);
    bool* selected = kind == "POR"     ? &c.ParamPor
                     : kind == "PERMX" ? &c.ParamPermX
                     : kind == "PERMY" ? &c.ParamPermY
                     : kind == "PERMH" ? &c.ParamPermH
                                       : nullptr;
    if (selected == nullptr)
      file.Fail(item + " must be POR, PERMX, PERMY or PERMH, found \"" + kind + "\"");
    if (*selected) file.Fail(item + " " + kind + " is given twice");
    *selected = true;
  }
}

void ReadHistoryMatching(TCase& c, TInputFile& file, const TRunOptions& options) {
  const TStrVector tokens = NextLine(file);
  c.HistoryItemLines = {file.LineNumber(), file.LineNumber()};
  c.AdjointOn =
      TokenSwitch(c, file, options, tokens, "history-matching switch", "history matching is off");
  if (!c.AdjointOn) return;

  const TStrVector gradient = NextLine(file);
  c.GradientOn =
      TokenSwitch(c, file, options, gradient, "gradient switch", "the gradient is not computed");
  if (c.GradientOn && c.Method == TFormulation::kImpes)
    file.Fail("the gradient needs the fully implicit formulation: IMPES writes no state files");
  ReadParameterKinds(c, file);

  const TStrVector observed = NextLine(file);
  c.HistoryItemLines.Last = file.LineNumber();
  c.FileNameLines.push_back(file.LineNumber());
  c.ObservedDataFile = IncludePath(c, TokenWord(observed, 1, file, "observed-data file name"));
}

// Item 40: the schedule follows in this file, or in the file an "INCLUDE" line names.
void ReadScheduleLocation(TCase& c, TInputFile& file) {
  const TStrVector tokens = NextLine(file);
  if (tokens[0] != "INCLUDE") return;
  c.FileNameLines.push_back(file.LineNumber());
  const std::string path = IncludePath(c, TokenWord(tokens, 1, file, "schedule file name"));
  TInputFile schedule;
  if (!schedule.Open(path, c.InputFilesRead))
    file.Fail("cannot open the schedule file " + path + ": " + schedule.OpenFault());
  file.Close();
  file = std::move(schedule);
}

}  // namespace

std::string BandSizeFault(const TCase& c) {
  if (IsSparseSolver(c.LinSolver)) return "";
  const bool impes = c.Method == TFormulation::kImpes;
  const long long rows = (impes ? 1LL : 2LL) * c.NBlocks;
  const long long nx = c.Nx;
  const long long across = c.LinSolver == TSolverKind::kSparlin ? c.Nx : std::min(c.Nx, c.Ny);
  const long long width = BandRowLength(impes ? ImpesHalfWidth(nx) : ImplicitHalfWidth(across));
  if (rows * width <= kMaxBandEntries) return "";
  return "a grid of " + std::to_string(c.Nx) + " x " + std::to_string(c.Ny) +
         " blocks is too large for this formulation: its band matrix would hold " +
         std::to_string(rows * width) + " entries, more than " + std::to_string(kMaxBandEntries);
}

void ApplyCommandLineWords(TCase& c, const TRunOptions& options) {
  if (!options.Formulation.empty()) {
    c.MethodWord = options.Formulation;
    c.Method = FormulationOf(c.MethodWord);
  }
  if (!options.Solver.empty()) {
    c.LinSolverWord = options.Solver;
    c.LinSolver = SolverKindOf(c.LinSolverWord);
  }
  if (const std::string fault = BandSizeFault(c); !fault.empty())
    throw TInputError(c.InputFileName, 0, fault);
}

void DeriveModelNames(TCase& c, const TRunOptions& options) {
  const std::size_t separator = c.InputFileName.find_last_of("/\\");
  c.WorkDir =
      separator == std::string::npos ? std::string() : c.InputFileName.substr(0, separator + 1);
  const std::string rest = c.InputFileName.substr(c.WorkDir.size());
  const std::size_t dot = rest.rfind('.');
  // Without an extension the whole name is the case's, so that no output is a hidden file.
  c.ModelName = dot == std::string::npos || dot == 0 ? rest : rest.substr(0, dot);
  if (!options.CaseName.empty()) c.ModelName = options.CaseName;
  const std::string& folder = options.OutputDir;
  c.OutputFolder = folder.empty() ? c.WorkDir : folder.back() == '/' ? folder : folder + "/";
}

void RequireControlOfKind(const TWell& well, const std::string& controlType,
                          const TInputFile& file) {
  const bool producer = well.Kind == TWellKind::kProducer;
  if (!IsControlOfWellKind(well.Kind, ControlKindOf(controlType)))
    file.Fail("unknown control \"" + controlType + "\" of " + (producer ? "producer " : "injector ") +
              well.Name + ": expected " + ControlsOfWellKind(well.Kind));
}

void RequireControlValue(const std::string& controlType, double value, const std::string& text,
                         const TInputFile& file) {
  if (value < 0.0)
    file.Fail("the " + controlType + " value must not be negative, found " + text);
}

void ReadInputData(TCase& c, TInputFile& file, const TRunOptions& options) {
  DeriveModelNames(c, options);
  ReadUnitsAndGrid(c, file, options);
  ReadPropertyMaps(c, file);
  ReadRockAndFluids(c, file);
  ReadInitialState(c, file);
  ReadStartDate(c, file);
  ReadFormulationAndOptions(c, file, options);
  ReadWells(c, file);
  ReadMonitors(c, file, options);
  ReadHistoryMatching(c, file, options);
  ReadScheduleLocation(c, file);
}

std::string InputDataFault(const TCase& c) {
  for (const TMatrix* map : {&c.PoroRef, &c.PermX, &c.PermY, &c.SwInit, &c.PInit})
    if (map->Rows() < c.Nx + 1 || map->Cols() < c.Ny + 1) return "";  // nothing was read
  if (c.BlockActive.Rows() < c.Nx + 1 || c.BlockActive.Cols() < c.Ny + 1) return "";

  for (int j = 1; j <= c.Ny; ++j) {
    for (int i = 1; i <= c.Nx; ++i) {
      if (c.BlockActive[i][j] <= 0) continue;
      std::string fault;
      if (c.PoroRef[i][j] < 1e-8)
        fault = "porosity " + ValueText(c.PoroRef[i][j]);
      else if (c.PermX[i][j] < 0.0)
        fault = "x permeability " + ValueText(c.PermX[i][j]);
      else if (c.PermY[i][j] < 0.0)
        fault = "y permeability " + ValueText(c.PermY[i][j]);
      else if (c.SwInit[i][j] < 0.0)
        fault = "initial water saturation " + ValueText(c.SwInit[i][j]);
      else if (c.PInit[i][j] < 0.0)
        fault = "initial pressure " + ValueText(c.PInit[i][j]);
      if (!fault.empty()) return BlockName(i, j) + " is active but has " + fault;
    }
  }
  // A well in an active block without permeability has a well index of 0: its rate could never
  // flow, and a rate-controlled well would report an infinite bottom-hole pressure.
  for (int w = 1; w <= c.NWells; ++w) {
    const TWell& well = c.Wells[w];
    if (c.BlockActive[well.I][well.J] <= 0) continue;  // a null block has its own error later
    if (c.PermX[well.I][well.J] > 0.0 && c.PermY[well.I][well.J] > 0.0) continue;
    return "well " + well.Name + " lies in " + BlockName(well.I, well.J) +
           ", which has no permeability";
  }
  return "";
}

bool CheckInputData(const TCase& c) {
  const std::string fault = InputDataFault(c);
  if (fault.empty()) return true;
  std::cerr << c.InputFileName << ": " << fault << '\n';
  return false;
}

}  // namespace palvane
