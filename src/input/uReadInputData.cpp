#include "input/uReadInputData.h"

#include <algorithm>
#include <climits>
#include <iostream>
#include <utility>

#include "core/BandLayout.h"
#include "core/Calendar.h"
#include "core/Errors.h"
#include "core/RunOptions.h"
#include "core/RunKinds.h"
#include "core/uSplitString.h"
#include "core/uUnitSystem.h"
#include "input/DeckWarnings.h"
#include "input/uReadMaps.h"

namespace palvane {

namespace {

// ---------------------------------------------------------------------------------------------
// One item is one data line of DataFile; its value is token 0 unless the item says otherwise.

TStrVector NextLine() { return ReadDataLine(DataFile); }

std::string ReadWordItem(const std::string& item) {
  const TStrVector tokens = NextLine();
  return TokenWord(tokens, 0, DataFile, item);
}

// Token k of `tokens` as a real within `bound`: a zero or negative length, viscosity or b divides
// by zero (or takes the logarithm of a negative number) in every flow computation, a negative
// compressibility makes the pore volume grow as the pressure falls, a saturation lies in [0, 1].
double TokenRealWithin(const TStrVector& tokens, std::size_t k, const std::string& item,
                       TValueBound bound) {
  const double value = TokenReal(tokens, k, DataFile, item);
  const std::string fault = BoundFault(value, bound);
  if (!fault.empty()) DataFile.Fail(item + " " + fault + ", found " + tokens[k]);
  return value;
}

double ReadRealItem(const std::string& item, TValueBound bound) {
  return TokenRealWithin(NextLine(), 0, item, bound);
}
double ReadPositiveRealItem(const std::string& item) {
  return ReadRealItem(item, TValueBound::kPositive);
}

// A number of records (wells, monitors): 0 or more.
int ReadCountItem(const std::string& item) {
  const TStrVector tokens = NextLine();
  const int count = TokenInteger(tokens, 0, DataFile, item);
  if (count < 0) DataFile.Fail(item + " must not be negative, found " + tokens[0]);
  return count;
}

bool IsDefaultWord(const std::string& word) { return word == "DEFAULT" || word == "Default"; }
bool IsOnWord(const std::string& word) { return word == "ON" || word == "On" || word == "on"; }
bool IsOffWord(const std::string& word) { return word == "OFF" || word == "Off" || word == "off"; }

// Token 1 of `tokens`, a switch: on for the forms of "ON"; any other word is off, with a warning
// (`off` says what then happens) unless it is a form of "OFF".
bool TokenSwitch(const TStrVector& tokens, const std::string& item, const std::string& off) {
  const std::string& word = TokenWord(tokens, 1, DataFile, item);
  if (IsOnWord(word)) return true;
  if (!IsOffWord(word)) CheckKnownWord(DataFile, item, word, {"ON", "OFF"}, off);
  return false;
}

// A numerical option: token 0 is a number above 0, or the default word that keeps the initial
// value. A step, change or tolerance of 0 or below would hold the step loops at no progress.
// The option line read last and how many option lines have been read, for the messages of an error.
struct TOptionLine {
  TStrVector tokens;
  int count = 0;
};

void ReadRealOption(TOptionLine& line, double& value, const std::string& item) {
  const TStrVector& tokens = line.tokens = NextLine();
  ++line.count;
  if (IsDefaultWord(tokens[0])) return;
  value = TokenRealWithin(tokens, 0, item, TValueBound::kPositive);
}

void ReadIntegerOption(TOptionLine& line, int& value, const std::string& item, int minimum) {
  const TStrVector& tokens = line.tokens = NextLine();
  ++line.count;
  if (IsDefaultWord(tokens[0])) return;
  const int read = TokenInteger(tokens, 0, DataFile, item);
  if (read < minimum)
    DataFile.Fail(item + " must be at least " + std::to_string(minimum) + ", found " + tokens[0]);
  value = read;
}

std::string BlockName(int i, int j) {
  return "block (" + std::to_string(i) + "," + std::to_string(j) + ")";
}

// Fails unless block (i, j) lies inside the grid.
void RequireInsideGrid(int i, int j, const std::string& what) {
  if (i < 1 || i > Nx || j < 1 || j > Ny)
    DataFile.Fail(what + " lies in " + BlockName(i, j) + ", outside the grid of " +
                  std::to_string(Nx) + " x " + std::to_string(Ny) + " blocks");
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

TStrVector FirstDataLine() {
  std::string line;
  while (DataFile.ReadLine(line))
    if (IsDataLine(line)) return SplitString(line, ' ');
  DataFile.Fail("the input data file holds no data line");
}

int ReadGridCount(const std::string& item) {
  const TStrVector tokens = NextLine();
  const int count = TokenInteger(tokens, 0, DataFile, item);
  if (count < 1) DataFile.Fail(item + " must be at least 1, found " + tokens[0]);
  return count;
}

// Refuses a grid whose maps could not sensibly be allocated, before anything is allocated.
void CheckMapSize() {
  const long long entries = (static_cast<long long>(Nx) + 1) * (static_cast<long long>(Ny) + 1);
  if (entries > kMaxMapEntries)
    DataFile.Fail("a grid of " + std::to_string(Nx) + " x " + std::to_string(Ny) +
                  " blocks is too large: a map may hold at most " + std::to_string(kMaxMapEntries) +
                  " entries");
}

void ReadUnitsAndGrid() {
  const TStrVector first = FirstDataLine();
  UnitSystem = TokenWord(first, 0, DataFile, "unit system");
  CheckKnownWord(DataFile, "unit system", UnitSystem, {"FIELD", "METRIC"},
                 "the metric units are used (kgf/cm2, m, m3)");
  SetUnitSystem();
  Thickness = ReadPositiveRealItem("thickness");
  Nx = ReadGridCount("Nx");
  Dx = ReadPositiveRealItem("Dx");
  Ny = ReadGridCount("Ny");
  CheckMapSize();
  Dy = ReadPositiveRealItem("Dy");

  NBlocks = Nx * Ny;
  std::cout << "    Allocating memory..." << std::flush;
  AllocateModelArrays();
  std::cout << "  Done!\n";
}

// Items 7 to 12: property maps.
void ReadPropertyMaps() {
  ReadMapItem(BlockActive, kActiveMap);
  PoroItemLines = ReadMapItem(PoroRef, kPorosityMap);
  PermXItemLines = ReadMapItem(PermX, kPermXMap);
  PermYItemLines = ReadMapItem(PermY, kPermYMap, &PermX);
  ReadMapItem(MultX, kMultXMap);
  ReadMapItem(MultY, kMultYMap);
}

// ---------------------------------------------------------------------------------------------
// Items 13 to 21: rock, relative permeability and fluids.

// 15a-15f. The power law divides by 1 - Sor - Swc, which must therefore be above 0.
void ReadPowerLaw() {
  Swc = ReadRealItem("connate water saturation Swc", TValueBound::kFraction);
  Sor = ReadRealItem("residual oil saturation Sor", TValueBound::kFraction);
  if (!(1.0 - Sor > Swc))
    DataFile.Fail("1 - Sor must be above Swc: the power law divides by 1 - Sor - Swc");
  // An end point of 0 leaves its phase without any mobile range.
  KrwMax = ReadPositiveRealItem("water relative permeability end point");
  KroMax = ReadPositiveRealItem("oil relative permeability end point");
  Nw = ReadRealItem("water exponent", TValueBound::kNotNegative);
  No = ReadRealItem("oil exponent", TValueBound::kNotNegative);
}

// Fails unless some row of the table lets the phase flow.
void RequireMobilePhase(double TRelPermRow::*kr, const std::string& name) {
  for (std::size_t r = 1; r < RelPermTable.size(); ++r)
    if (RelPermTable[r].*kr > 0.0) return;
  DataFile.Fail("the relative permeability table has no mobile range: " + name +
                " is 0 in every row");
}

// The table rows, in strictly increasing Sw within [0, 1] (the lookup scans them in order and
// interpolates between neighbours, so a row out of order would silently pick the wrong segment
// and two rows of one Sw leave a segment of no width), relative permeabilities not below 0, and
// the end points from the first and last rows. Two rows at least make one segment.
void ReadRelPermTable(int rows) {
  if (rows < 2)
    DataFile.Fail("the relative permeability table needs at least 2 rows, found " +
                  std::to_string(rows));
  NRelPermRows = rows;
  RelPermTable.assign(1, TRelPermRow{});
  for (int r = 1; r <= rows; ++r) {
    GrowRecords(RelPermTable, r, rows);
    const TStrVector tokens = NextLine();
    const std::string row = " of table row " + std::to_string(r);
    TRelPermRow& entry = RelPermTable[static_cast<std::size_t>(r)];
    entry.Sw = TokenRealWithin(tokens, 0, "Sw" + row, TValueBound::kFraction);
    entry.Krw = TokenRealWithin(tokens, 1, "Krw" + row, TValueBound::kNotNegative);
    entry.Kro = TokenRealWithin(tokens, 2, "Kro" + row, TValueBound::kNotNegative);
    if (r > 1 && !(entry.Sw > RelPermTable[static_cast<std::size_t>(r) - 1].Sw))
      DataFile.Fail("Sw" + row + " must be above the Sw of the row before, found " + tokens[0]);
  }
  RequireMobilePhase(&TRelPermRow::Krw, "Krw");
  RequireMobilePhase(&TRelPermRow::Kro, "Kro");
  const TRelPermRow& firstRow = RelPermTable[1];
  const TRelPermRow& lastRow = RelPermTable[static_cast<std::size_t>(rows)];
  Swc = firstRow.Sw;
  Sor = 1.0 - lastRow.Sw;
  KroMax = firstRow.Kro;
  KrwMax = lastRow.Krw;
}

void ReadRelPermModel() {
  const TStrVector tokens = NextLine();
  RelPermModel = TokenWord(tokens, 1, DataFile, "relative permeability model");
  if (RelPermModel == "POWERLAW")
    ReadPowerLaw();
  else if (RelPermModel == "TABLE")
    ReadRelPermTable(TokenInteger(tokens, 2, DataFile, "number of table rows"));
  else
    DataFile.Fail("unknown relative permeability model \"" + RelPermModel +
                  "\": expected POWERLAW or TABLE");
}

void ReadRockAndFluids() {
  RockComp = ReadRealItem("rock compressibility", TValueBound::kNotNegative);
  PRefRock = ReadRealItem("reference pressure of porosity", TValueBound::kNotNegative);
  ReadRelPermModel();
  OilBStd = ReadPositiveRealItem("oil b at standard pressure");
  OilComp = ReadRealItem("oil compressibility", TValueBound::kNotNegative);
  OilVisc = ReadPositiveRealItem("oil viscosity");
  WaterBStd = ReadPositiveRealItem("water b at standard pressure");
  WaterComp = ReadRealItem("water compressibility", TValueBound::kNotNegative);
  // Without any compressibility the pressure of a closed reservoir is fixed only by a well held at
  // a bottom-hole pressure, and rate-controlled wells whose volumes do not cancel exactly have no
  // solution at all: the pressure system is singular.
  if (RockComp == 0.0 && OilComp == 0.0 && WaterComp == 0.0)
    DataFile.Fail("water compressibility is 0, and so are the rock and oil compressibilities: the "
                  "pressure of a closed reservoir without any compressibility is undetermined");
  WaterVisc = ReadPositiveRealItem("water viscosity");
}

// Items 22 and 23: the initial pressure and water saturation. An include file in place of item 22
// gives both maps, one after the other; when it ends after the pressure map (a keyword file of
// PRESSURE alone, say), item 23 follows in the main file, where it may be an include line too.
void ReadInitialState() {
  const TStrVector tokens = NextLine();
  if (tokens[0] != "INCLUDE") {
    ReadMapBody(DataFile, tokens, PInit, kPressureMap, false);
    ReadMapItem(SwInit, kSaturationMap);
    return;
  }
  TInputFile include;
  OpenIncludeFile(include, tokens, DataFile, kPressureMap.Name);
  ReadMapBody(include, ReadDataLine(include), PInit, kPressureMap, true);
  TStrVector saturation;
  if (NextDataLine(include, saturation))
    ReadMapBody(include, saturation, SwInit, kSaturationMap, true);
  else
    ReadMapItem(SwInit, kSaturationMap);
}

// ---------------------------------------------------------------------------------------------
// Items 24 to 36: date, formulation and options.

void ReadStartDate() {
  const TStrVector tokens = NextLine();
  const int year = TokenInteger(tokens, 1, DataFile, "start year");
  const int month = TokenInteger(tokens, 2, DataFile, "start month");
  const int day = TokenInteger(tokens, 3, DataFile, "start day");
  if (!TryEncodeDate(year, month, day, StartDate))
    DataFile.Fail("the start date " + FormatDate(year, month, day) + " does not exist");
}

// Refuses a grid whose band matrix could not sensibly be allocated (row lengths of
// core/BandLayout.h): IMPES, NBlocks rows of 2*Nx+1 columns; fully implicit, 2*NBlocks rows of
// 4*Nx+3 columns for SPARLIN and of 4*min(Nx, Ny)+3 for the band solver, which numbers the unknowns
// across the shorter side. The sparse solver words ("CPR", "SPARSELU") use no band matrix.
void CheckBandSize() {
  if (IsSparseSolver(LinSolver)) return;
  const bool impes = Method == TFormulation::kImpes;
  const long long rows = (impes ? 1LL : 2LL) * NBlocks;
  const long long nx = Nx;
  const long long across = LinSolver == TSolverKind::kSparlin ? Nx : std::min(Nx, Ny);
  const long long width = BandRowLength(impes ? ImpesHalfWidth(nx) : ImplicitHalfWidth(across));
  if (rows * width > kMaxBandEntries)
    DataFile.Fail("a grid of " + std::to_string(Nx) + " x " + std::to_string(Ny) +
                  " blocks is too large for this formulation: its band matrix would hold " +
                  std::to_string(rows * width) + " entries, more than " +
                  std::to_string(kMaxBandEntries));
}

// Items 25 and 26; returns the line of item 25.
int ReadFormulation() {
  MethodWord = ReadWordItem("formulation");
  Method = FormulationOf(MethodWord);
  const int methodLine = DataFile.LineNumber();
  CheckKnownWord(DataFile, "formulation", MethodWord,
                 {FormulationWord(TFormulation::kImpes), FormulationWord(TFormulation::kImplicit)},
                 "the fully implicit formulation is used, without its Newton items 27-29");
  LinSolverWord = ReadWordItem("linear solver");
  LinSolver = SolverKindOf(LinSolverWord);
  CheckKnownWord(DataFile, "linear solver", LinSolverWord, kSolverWords, "the band solver is used");
  CheckBandSize();
  return methodLine;
}

// Whether the file gives the Newton items 27-29: only when item 25 is the word "IMPLICIT" itself.
// Another word that selects the fully implicit formulation leaves them at their defaults.
bool NewtonItemsGiven() { return MethodWord == FormulationWord(TFormulation::kImplicit); }

// Whether `tokens` look like a line of items 27 to 35: a number or the default word, alone or
// followed by a remark.
bool IsOptionLine(const TStrVector& tokens) {
  double value = 0.0;
  if (!IsDefaultWord(tokens[0]) && !ParseReal(tokens[0], value)) return false;
  return tokens.size() < 2 || !ParseReal(tokens[1], value);
}

// Items 27 to 35. A smallest time step of 0 or fewer than 1 attempt or Newton iteration would
// make the step loops hang or never solve.
void ReadOptionItems(TOptionLine& line) {
  if (NewtonItemsGiven()) {
    ReadIntegerOption(line, NRMaxIter, "largest number of Newton iterations", 1);
    ReadRealOption(line, NRTolP, "Newton pressure tolerance");
    ReadRealOption(line, NRTolSw, "Newton saturation tolerance");
  }
  ReadRealOption(line, MaxTStep, "largest time step");
  ReadRealOption(line, MinTStep, "smallest time step");
  // Every step is at least the smallest one, so a smallest step above the largest would overrule it.
  if (MinTStep > MaxTStep)
    DataFile.Fail("the smallest time step (" + ValueText(MinTStep) +
                  " days) must not be above the largest time step (" + ValueText(MaxTStep) +
                  " days)");
  ReadRealOption(line, InitTStep, "first time step");
  NextTStep = InitTStep;
  ReadRealOption(line, DSMax, "largest saturation change");
  ReadRealOption(line, DPMax, "largest pressure change");
  ReadIntegerOption(line, MaxCuts, "largest number of attempts of a time step", 1);
}

// Items 27 to 35. When item 25 selects the Newton items but the file leaves them out, the last
// three options run into the lines that follow them (the switches, the wells), and one of them
// meets a line that is no option line: the error then says so, since its cause lies lines above.
void ReadNumericalOptions(int methodLine) {
  TOptionLine line;
  try {
    ReadOptionItems(line);
  } catch (const TInputError& error) {
    const int lastThree = 9 - 3;
    if (!NewtonItemsGiven() || line.count <= lastThree || IsOptionLine(line.tokens)) throw;
    DataFile.Fail(error.Message() + ": this looks like one option line too few; item 25 (line " +
                  std::to_string(methodLine) + ") is IMPLICIT, so the three Newton items 27-29 " +
                  "follow item 26 before the largest time step");
  }
}

// Item 36. When item 25 does not select the Newton items but the file holds them, every item from
// 30 on is read three lines early, and the switches meet one more option line: the error then says
// so, since its cause lies lines above it.
void ReadOutputSwitches(int methodLine) {
  const TStrVector tokens = NextLine();
  static const char* const names[] = {".pres switch", ".sw switch", ".well switch", ".grad switch",
                                      ".debug switch"};
  try {
    for (std::size_t k = 0; k < OutputSwitches.size(); ++k)
      OutputSwitches[k] = TokenInteger(tokens, k, DataFile, names[k]) >= 1;
  } catch (const TInputError& error) {
    if (NewtonItemsGiven() || !IsOptionLine(tokens)) throw;
    DataFile.Fail(error.Message() + ": this looks like one option line too many; the Newton " +
                  "items 27-29 are read only when item 25 is IMPLICIT, and item 25 (line " +
                  std::to_string(methodLine) + ") is \"" + MethodWord + "\"");
  }
}

// Items 25 to 36.
void ReadFormulationAndOptions() {
  const int methodLine = ReadFormulation();
  ReadNumericalOptions(methodLine);
  ReadOutputSwitches(methodLine);
}

// ---------------------------------------------------------------------------------------------
// Item 37: wells, six lines each.

// Lines c and d: a control type that the well's kind has and its value, a rate or a pressure that
// is never negative; the history of that type gets entry 1.
void ReadControl(TWell& well, TControlKind& type, double& target, const std::string& item) {
  const TStrVector tokens = NextLine();
  const std::string& word = TokenWord(tokens, 0, DataFile, item + " type of well " + well.Name);
  RequireControlOfKind(well, word, DataFile);
  target = TokenReal(tokens, 1, DataFile, item + " value of well " + well.Name);
  RequireControlValue(word, target, tokens[1], DataFile);
  type = ControlKindOf(word);
  if (TVector* history = ControlHistory(well, type)) (*history)[1] = target;
}

// Line a: a name that no well before it has, since the schedule and the observed data find a
// well by its name.
void ReadWellName(TWell& well, int w) {
  well.Name = ReadWordItem("name of well " + std::to_string(w));
  for (int other = 1; other < w; ++other)
    if (Wells[static_cast<std::size_t>(other)].Name == well.Name)
      DataFile.Fail("well " + std::to_string(w) + " has the name \"" + well.Name +
                    "\" of well " + std::to_string(other) + ": well names must differ");
}

// Line b: any kind but "Producer" would silently make an injector, line e any status but
// "OPEN" a closed well.
std::string ReadChoiceItem(const std::string& item, const std::string& first,
                           const std::string& second) {
  std::string word = ReadWordItem(item);
  if (word != first && word != second)
    DataFile.Fail(item + " must be \"" + first + "\" or \"" + second + "\", found \"" + word +
                  "\"");
  return word;
}

void ReadWell(TWell& well, int w) {
  ReadWellName(well, w);
  well.Kind = WellKindOf(ReadChoiceItem("kind of well " + well.Name,
                                         WellKindWord(TWellKind::kProducer),
                                         WellKindWord(TWellKind::kInjector)));
  ReadControl(well, well.Control[1], well.Target, "primary control");
  ReadControl(well, well.Control2, well.Target2, "secondary control");
  well.Status[1] = ReadChoiceItem("status of well " + well.Name, "OPEN", "CLOSED");

  const TStrVector tokens = NextLine();
  const std::string of = " of well " + well.Name;
  well.I = TokenInteger(tokens, 0, DataFile, "I" + of);
  well.J = TokenInteger(tokens, 1, DataFile, "J" + of);
  well.Rw = TokenReal(tokens, 2, DataFile, "wellbore radius" + of);
  well.Skin = TokenReal(tokens, 3, DataFile, "skin" + of);
  well.RoFactor = TokenReal(tokens, 4, DataFile, "equivalent-radius factor" + of);
  RequireInsideGrid(well.I, well.J, "well " + well.Name);
  if (!(well.Rw > 0.0))
    DataFile.Fail("wellbore radius" + of + " must be above 0, found " + tokens[2]);
  well.LocationLine = DataFile.LineNumber();
}

void ReadWells() {
  NWells = ReadCountItem("number of wells");
  Wells.assign(1, TWell{});
  SizeStepHistories(1);
  for (int w = 1; w <= NWells; ++w) {
    if (GrowRecords(Wells, w, NWells)) SizeStepHistories(1);
    ReadWell(Wells[static_cast<std::size_t>(w)], w);
  }
}

// Item 38: monitors, one line each.
void ReadMonitors() {
  NMonitors = ReadCountItem("number of monitors");
  Monitors.assign(1, TMonitor{});
  for (int m = 1; m <= NMonitors; ++m) {
    GrowRecords(Monitors, m, NMonitors);
    TMonitor& monitor = Monitors[static_cast<std::size_t>(m)];
    const TStrVector tokens = NextLine();
    const std::string of = " of monitor " + std::to_string(m);
    const std::string& kind = TokenWord(tokens, 0, DataFile, "kind" + of);
    const bool sw = kind == "SW" || kind == "Sw" || kind == "sw";
    if (!sw && kind != "PRESS" && kind != "Press" && kind != "press")
      CheckKnownWord(DataFile, "kind" + of, kind, {"SW", "PRESS"},
                     "the monitor records the pressure");
    monitor.Kind = sw ? "SW" : "PRESS";
    monitor.I = TokenInteger(tokens, 1, DataFile, "I" + of);
    monitor.J = TokenInteger(tokens, 2, DataFile, "J" + of);
    RequireInsideGrid(monitor.I, monitor.J, "monitor " + std::to_string(m));
  }
}

// ---------------------------------------------------------------------------------------------
// Item 39: history matching.

void ReadParameterKinds() {
  const TStrVector tokens = NextLine();
  const int kinds = TokenInteger(tokens, 1, DataFile, "number of parameter kinds");
  if (kinds < 0)
    DataFile.Fail("number of parameter kinds must not be negative, found " + tokens[1]);
  if (static_cast<long long>(kinds) * NBlocks > INT_MAX)
    DataFile.Fail("too many parameters: " + tokens[1] + " kinds of " + std::to_string(NBlocks) +
                  " blocks");
  NParamKinds = kinds;
  NParams = kinds * NBlocks;
  // A misspelt or repeated kind would count among the parameters without selecting one.
  for (int k = 1; k <= kinds; ++k) {
    const std::string item = "parameter kind " + std::to_string(k);
    const std::string kind = ReadWordItem(item);
    bool* selected = kind == "POR"     ? &ParamPor
                     : kind == "PERMX" ? &ParamPermX
                     : kind == "PERMY" ? &ParamPermY
                     : kind == "PERMH" ? &ParamPermH
                                       : nullptr;
    if (selected == nullptr)
      DataFile.Fail(item + " must be POR, PERMX, PERMY or PERMH, found \"" + kind + "\"");
    if (*selected) DataFile.Fail(item + " " + kind + " is given twice");
    *selected = true;
  }
}

void ReadHistoryMatching() {
  const TStrVector tokens = NextLine();
  HistoryItemLines = {DataFile.LineNumber(), DataFile.LineNumber()};
  AdjointOn = TokenSwitch(tokens, "history-matching switch", "history matching is off");
  if (!AdjointOn) return;

  const TStrVector gradient = NextLine();
  GradientOn = TokenSwitch(gradient, "gradient switch", "the gradient is not computed");
  if (GradientOn && Method == TFormulation::kImpes)
    DataFile.Fail("the gradient needs the fully implicit formulation: IMPES writes no state files");
  ReadParameterKinds();

  const TStrVector observed = NextLine();
  HistoryItemLines.Last = DataFile.LineNumber();
  FileNameLines.push_back(DataFile.LineNumber());
  ObservedDataFile = IncludePath(TokenWord(observed, 1, DataFile, "observed-data file name"));
}

// Item 40: the schedule follows in this file, or in the file an "INCLUDE" line names.
void ReadScheduleLocation() {
  const TStrVector tokens = NextLine();
  if (tokens[0] != "INCLUDE") return;
  FileNameLines.push_back(DataFile.LineNumber());
  const std::string path = IncludePath(TokenWord(tokens, 1, DataFile, "schedule file name"));
  TInputFile schedule;
  if (!schedule.Open(path))
    DataFile.Fail("cannot open the schedule file " + path + ": " + schedule.OpenFault());
  DataFile.Close();
  DataFile = std::move(schedule);
}

}  // namespace

void DeriveModelNames() {
  const std::size_t separator = InputFileName.find_last_of("/\\");
  WorkDir = separator == std::string::npos ? std::string() : InputFileName.substr(0, separator + 1);
  const std::string rest = InputFileName.substr(WorkDir.size());
  const std::size_t dot = rest.rfind('.');
  // Without an extension the whole name is the case's, so that no output is a hidden file.
  ModelName = dot == std::string::npos || dot == 0 ? rest : rest.substr(0, dot);
  if (!RunOptions.CaseName.empty()) ModelName = RunOptions.CaseName;
}

void RequireControlOfKind(const TWell& well, const std::string& controlType,
                          const TInputFile& file) {
  const bool producer = well.Kind == TWellKind::kProducer;
  const TControlKind control = ControlKindOf(controlType);
  const bool known = control == TControlKind::kBhp ||
                     (producer ? control == TControlKind::kOpr || control == TControlKind::kLpr
                               : control == TControlKind::kWir);
  if (!known)
    file.Fail("unknown control \"" + controlType + "\" of " + (producer ? "producer " : "injector ") +
              well.Name + ": expected " + (producer ? "OPR, LPR or BHP" : "WIR or BHP"));
}

void RequireControlValue(const std::string& controlType, double value, const std::string& text,
                         const TInputFile& file) {
  if (value < 0.0)
    file.Fail("the " + controlType + " value must not be negative, found " + text);
}

TVector* ControlHistory(TWell& well, TControlKind control) {
  switch (control) {
    case TControlKind::kLpr: return &well.LprHist;
    case TControlKind::kOpr: return &well.OprHist;
    case TControlKind::kBhp: return &well.BhpHist;
    case TControlKind::kWir: return &well.WirHist;
    case TControlKind::kNone: break;
  }
  return nullptr;
}

void ReadInputData() {
  DeriveModelNames();
  ReadUnitsAndGrid();
  ReadPropertyMaps();
  ReadRockAndFluids();
  ReadInitialState();
  ReadStartDate();
  ReadFormulationAndOptions();
  ReadWells();
  ReadMonitors();
  ReadHistoryMatching();
  ReadScheduleLocation();
}

void CheckInputData() {
  for (const TMatrix* map : {&PoroRef, &PermX, &PermY, &SwInit, &PInit})
    if (map->Rows() < Nx + 1 || map->Cols() < Ny + 1) return;  // nothing was read
  if (BlockActive.Rows() < Nx + 1 || BlockActive.Cols() < Ny + 1) return;

  for (int j = 1; j <= Ny; ++j) {
    for (int i = 1; i <= Nx; ++i) {
      if (BlockActive[i][j] <= 0) continue;
      std::string fault;
      if (PoroRef[i][j] < 1e-8)
        fault = "porosity " + ValueText(PoroRef[i][j]);
      else if (PermX[i][j] < 0.0)
        fault = "x permeability " + ValueText(PermX[i][j]);
      else if (PermY[i][j] < 0.0)
        fault = "y permeability " + ValueText(PermY[i][j]);
      else if (SwInit[i][j] < 0.0)
        fault = "initial water saturation " + ValueText(SwInit[i][j]);
      else if (PInit[i][j] < 0.0)
        fault = "initial pressure " + ValueText(PInit[i][j]);
      if (fault.empty()) continue;
      InputError = true;
      std::cerr << InputFileName << ": " << BlockName(i, j) << " is active but has " << fault
                << '\n';
      return;
    }
  }
  // A well in an active block without permeability has a well index of 0: its rate could never
  // flow, and a rate-controlled well would report an infinite bottom-hole pressure.
  for (int w = 1; w <= NWells; ++w) {
    const TWell& well = Wells[w];
    if (BlockActive[well.I][well.J] <= 0) continue;  // a null block has its own error later
    if (PermX[well.I][well.J] > 0.0 && PermY[well.I][well.J] > 0.0) continue;
    InputError = true;
    std::cerr << InputFileName << ": well " << well.Name << " lies in " << BlockName(well.I, well.J)
              << ", which has no permeability\n";
    return;
  }
}

}  // namespace palvane
