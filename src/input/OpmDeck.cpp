/*
 * Fills a TCase from a keyword deck, with OPM doing the parsing and the processing of the grid
 * arrays. ReadOpmDeck runs the steps in a fixed order: screen the keywords, read dimensions and
 * units, allocate the maps, then read grid, rock, fluids, initial state, monitors and schedule.
 * The steps share a TDeckReading, which holds the case, the deck, its unit system and the notes
 * for the closing warning; the schedule steps add a TScheduleReading with the progress of each
 * well. A deck that asks for more than the model offers ends in a TInputError, mostly through
 * Refuse at the keyword's own line.
 */
#include "input/OpmDeck.h"

#include <fnmatch.h>

#include <opm/common/utility/OpmInputError.hpp>
#include <opm/input/eclipse/Deck/Deck.hpp>
#include <opm/input/eclipse/Deck/DeckItem.hpp>
#include <opm/input/eclipse/Deck/DeckKeyword.hpp>
#include <opm/input/eclipse/Deck/DeckRecord.hpp>
#include <opm/input/eclipse/Deck/UDAValue.hpp>
#include <opm/input/eclipse/EclipseState/EclipseState.hpp>
#include <opm/input/eclipse/EclipseState/Grid/EclipseGrid.hpp>
#include <opm/input/eclipse/EclipseState/Grid/FieldPropsManager.hpp>
#include <opm/input/eclipse/Parser/ErrorGuard.hpp>
#include <opm/input/eclipse/Parser/ParseContext.hpp>
#include <opm/input/eclipse/Parser/Parser.hpp>
#include <opm/input/eclipse/Units/UnitSystem.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <array>
#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Calendar.h"
#include "core/Errors.h"
#include "core/RunKinds.h"
#include "core/Schedule.h"
#include "core/Warnings.h"
#include "core/uUnitSystem.h"
#include "core/State.h"
#include "input/uReadInputData.h"
#include "input/uReadMaps.h"

namespace palvane {

namespace {

using Opm::DeckItem;
using Opm::DeckKeyword;
using Opm::DeckRecord;
using Measure = Opm::UnitSystem::measure;

// 1 kgf/cm2 = 0.980665 bar exactly (98066.5 Pa): palvane's metric pressures are in kgf/cm2, the
// deck's in bar, so a deck's pressure is divided by it.
constexpr double kKgfCm2InBar = 0.980665;

// ---------------------------------------------------------------------------------------------
// What palvane does not model, and why: each of these keywords ends the reading at its line.

struct TRefusal {
  std::string_view Keyword;
  std::string_view Why;
};

constexpr std::string_view kGas = "palvane models oil and water only: there is no gas phase";
constexpr std::string_view kComponents =
    "palvane models oil and water only, without chemical, thermal or tracer components";
constexpr std::string_view kSegments =
    "multi-segment wells are not modelled: a palvane well is one completion in one block";
constexpr std::string_view kGroups =
    "group controls are not modelled: palvane controls each well on its own";
constexpr std::string_view kActions =
    "actions and user quantities evaluated during the run are not modelled";
constexpr std::string_view kAquifers =
    "aquifers are not modelled: the reservoir is closed except through its wells";
constexpr std::string_view kFaults =
    "transmissibility changes across faults, regions or non-neighbour connections are not "
    "modelled: palvane's transmissibilities come from the grid, MULTX and MULTY";
constexpr std::string_view kScaling =
    "end-point scaling is not modelled: palvane uses the SWOF table as it stands";
constexpr std::string_view kEdit =
    "palvane computes pore volumes, transmissibilities and depths from the grid; values that "
    "overwrite them are not modelled";
constexpr std::string_view kLift =
    "lift curves are not modelled: palvane's wells are controlled at the bottom hole";
constexpr std::string_view kWellLimits =
    "economic limits, well tests and productivity multipliers are not modelled";
constexpr std::string_view kRefinement = "local grid refinement is not modelled";

// ScreenKeywords looks here before the other lists and before its rule for SUMMARY, so a name in
// this table is refused in whatever section it stands. Refuse puts the keyword's name in front of
// the reason, so the reasons themselves can be shared by keywords of one kind.
constexpr TRefusal kRefusals[] = {
    {"GAS", kGas}, {"DISGAS", "dissolved gas is not modelled: palvane's oil is dead oil"},
    {"VAPOIL", "vaporised oil is not modelled: there is no gas phase"},
    {"PVTO", kGas}, {"PVDG", kGas}, {"PVTG", kGas}, {"SGOF", kGas}, {"SGFN", kGas},
    {"SOF3", kGas}, {"SLGOF", kGas}, {"SGWFN", kGas}, {"RS", kGas}, {"RV", kGas},
    {"PBUB", kGas}, {"PDEW", kGas}, {"RSVD", kGas}, {"RVVD", kGas}, {"PBVD", kGas},
    {"SGAS", kGas}, {"DRSDT", kGas}, {"VAPPARS", kGas},
    {"SOLVENT", kComponents}, {"POLYMER", kComponents}, {"BRINE", kComponents},
    {"TEMP", kComponents}, {"THERMAL", kComponents}, {"FOAM", kComponents},
    {"MICP", kComponents}, {"CO2STORE", kComponents}, {"TRACERS", kComponents},
    {"TRACER", kComponents}, {"WTRACER", kComponents},
    {"SWFN", "palvane reads the water-oil relative permeabilities from SWOF only"},
    {"SOF2", "palvane reads the water-oil relative permeabilities from SWOF only"},
    {"WELSEGS", kSegments}, {"COMPSEGS", kSegments}, {"WSEGVALV", kSegments},
    {"WSEGAICD", kSegments}, {"WSEGSICD", kSegments},
    {"GCONPROD", kGroups}, {"GCONINJE", kGroups}, {"GRUPTREE", kGroups}, {"GCONSUMP", kGroups},
    {"GECON", kGroups}, {"GPMAINT", kGroups}, {"GCONSALE", kGroups}, {"GEFAC", kGroups},
    {"WGRUPCON", kGroups},
    {"ACTIONX", kActions}, {"ACTIONR", kActions}, {"ACTIONW", kActions}, {"ACTIONG", kActions},
    {"PYACTION", kActions}, {"UDQ", kActions},
    {"AQUCT", kAquifers}, {"AQUFETP", kAquifers}, {"AQUANCON", kAquifers},
    {"AQUNUM", kAquifers}, {"AQUCON", kAquifers}, {"AQUFLUX", kAquifers},
    {"FAULTS", kFaults}, {"MULTFLT", kFaults}, {"NNC", kFaults}, {"EDITNNC", kFaults},
    {"THPRES", kFaults}, {"MULTREGT", kFaults},
    {"MULTX-", "palvane multiplies the face toward i+1 only: give MULTX"},
    {"MULTY-", "palvane multiplies the face toward j+1 only: give MULTY"},
    {"ENDSCALE", kScaling}, {"SWL", kScaling}, {"SWCR", kScaling}, {"SWU", kScaling},
    {"SOWCR", kScaling}, {"KRW", kScaling}, {"KRO", kScaling}, {"KRORW", kScaling},
    {"SWATINIT", "capillary pressure is not modelled, so SWATINIT cannot be honoured"},
    {"SATOPTS", "hysteresis and directional saturation functions are not modelled"},
    {"EHYSTR", "hysteresis is not modelled"},
    {"PORV", kEdit}, {"TRANX", kEdit}, {"TRANY", kEdit}, {"DEPTH", kEdit},
    {"MINPV", "palvane keeps every active block, however small its pore volume"},
    {"MINPORV", "palvane keeps every active block, however small its pore volume"},
    {"DUALPORO", "dual porosity is not modelled"}, {"DUALPERM", "dual porosity is not modelled"},
    {"VFPPROD", kLift}, {"VFPINJ", kLift},
    {"WCONHIST", "history-mode controls are not modelled: give WCONPROD"},
    {"WCONINJH", "history-mode controls are not modelled: give WCONINJE"},
    {"WECON", kWellLimits}, {"WTEST", kWellLimits}, {"CECON", kWellLimits},
    {"WPIMULT", kWellLimits},
    {"LGR", kRefinement}, {"CARFIN", kRefinement},
    {"RESTART", "a run from a restart is not modelled: palvane starts from the deck's initial state"},
    {"ROCKTAB", "palvane's rock compressibility is one constant: give ROCK"},
};

// Keywords that change nothing in palvane's model: accepted, and listed once in the report.
constexpr std::string_view kHarmless[] = {
    "TITLE", "RPTRST", "RPTSCHED", "RPTSOL", "RPTGRID", "RPTPROPS", "RPTRUNSP", "RPTSMRY",
    "RPTONLY", "INIT", "GRIDFILE", "NOECHO", "ECHO", "UNIFOUT", "UNIFIN", "FMTOUT", "FMTIN",
    "MESSAGES", "NSTACK", "NOINSPEC", "NORSSPEC", "DEBUG", "SMRYDIMS", "SAVE", "MONITOR",
    "NOMONITO", "NUPCOL", "PERMZ", "MULTZ", "MULTZ-", "DENSITY", "GRAVITY", "PINCH", "FIPNUM",
    "MAPAXES", "MAPUNITS", "GRIDUNIT", "WRFTPLT", "TUNINGDP", "WPAVE", "NUMRES", "VFPPDIMS",
    "VFPIDIMS", "AQUDIMS", "EXCEL"};

// Keywords the reader takes, or that OPM's parser applies to the arrays it reads.
constexpr std::string_view kRead[] = {
    "RUNSPEC", "GRID", "EDIT", "PROPS", "REGIONS", "SOLUTION", "SUMMARY", "SCHEDULE", "END",
    "DIMENS", "OIL", "WATER", "FIELD", "METRIC", "START", "WELLDIMS", "TABDIMS", "EQLDIMS",
    "REGDIMS", "NOGRAV", "DX", "DY", "DZ", "TOPS", "DXV", "DYV", "DZV", "COORD", "ZCORN",
    "SPECGRID", "PORO", "PERMX", "PERMY", "NTG", "ACTNUM", "MULTX", "MULTY", "BOX", "ENDBOX",
    "EQUALS", "MULTIPLY", "ADD", "COPY", "SWOF", "PVDO", "PVCDO", "PVTW", "ROCK", "SATNUM",
    "PVTNUM", "EQUIL", "PRESSURE", "SWAT", "SOIL", "BPR", "BSWAT", "WELSPECS", "COMPDAT", "WCONPROD", "WCONINJE",
    "WELOPEN"};
// These count as read only under SCHEDULE; a TSTEP under RUNSPEC is refused as a keyword palvane
// does not know. A name in kRead or in this list passes without a note in the report, so adding
// one also calls for a step that reads it.
constexpr std::string_view kReadInSchedule[] = {"TSTEP", "DATES", "TUNING"};

template <std::size_t N>
bool Holds(const std::string_view (&names)[N], const std::string& name) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// The error carries the file and line that OPM recorded for the keyword, which for an included
// file is that file and not the main deck. [[noreturn]] lets a function such as OpenStatus end
// with this call instead of a return.
[[noreturn]] void Refuse(const DeckKeyword& keyword, const std::string& why) {
  const Opm::KeywordLocation& at = keyword.location();
  throw TInputError(at.filename, static_cast<int>(at.lineno), keyword.name() + ": " + why);
}

// ---------------------------------------------------------------------------------------------
// The deck as parsed, the grid's properties and the reading's own notes.

struct TDeckReading {
  // ReadOpmDeck initialises this struct by position, so the order of the members must match the
  // braces there. The references need the case and the parsed deck to outlive it. `metric` stays
  // false until ReadRunspec has seen the units, and the pressure conversions depend on it.
  TCase& c;
  const Opm::Deck& deck;
  const Opm::UnitSystem& units;
  bool metric = false;
  std::vector<std::string> ignored;  // "NAME (file:line)", each keyword once
  // SUMMARY keywords other than BPR and BSWAT; WriteIgnored reports just how many there are.
  std::vector<std::string> summaryRequests;
  // Names already noted, so that NoteIgnored lists a repeated keyword once, with its first place.
  std::set<std::string> ignoredNames;
};

// The first value of an item as the deck writes it (DeckItem::get<double> gives SI units).
double Raw(const DeckItem& item) { return item.getData<double>().at(0); }
double ItemValue(const DeckRecord& record, std::size_t item) { return Raw(record.getItem(item)); }

std::string Where(const DeckKeyword& keyword) {
  return keyword.location().filename + ":" + std::to_string(keyword.location().lineno);
}

void NoteIgnored(TDeckReading& r, const DeckKeyword& keyword) {
  if (!r.ignoredNames.insert(keyword.name()).second) return;
  r.ignored.push_back(keyword.name() + " (" + Where(keyword) + ")");
}

// A keyword of the deck that must be there once at most, or nullptr when it is not.
const DeckKeyword* OnlyKeyword(const Opm::Deck& deck, const std::string& name) {
  if (!deck.hasKeyword(name)) return nullptr;
  return &deck[name].back();
}

const DeckKeyword& RequiredKeyword(const TDeckReading& r, const std::string& name,
                                   const std::string& why) {
  const DeckKeyword* keyword = OnlyKeyword(r.deck, name);
  if (keyword == nullptr) throw TInputError(r.c.InputFileName, 0, name + " is missing: " + why);
  return *keyword;
}

// The deck's pressures in the case's units: psi, or kgf/cm2 for the deck's bar.
double CasePressure(const TDeckReading& r, double deckValue) {
  // 200 bar becomes 200 / 0.980665 = 203.94 kgf/cm2; a FIELD pressure is in psi already.
  return r.metric ? deckValue / kKgfCm2InBar : deckValue;
}
// A compressibility, per psi or per kgf/cm2.
double CaseCompressibility(const TDeckReading& r, double deckValue) {
  // The inverse of the pressure factor, since a compressibility is per unit of pressure: 5e-5 per
  // bar becomes 4.903e-5 per kgf/cm2, and its product with a pressure stays the same.
  return r.metric ? deckValue * kKgfCm2InBar : deckValue;
}

// ---------------------------------------------------------------------------------------------
// The keywords one by one: refused, read or harmless.

// Refuses what palvane does not model; notes the harmless keywords and the summary requests.
void ScreenKeywords(TDeckReading& r) {
  std::string section;
  for (const DeckKeyword& keyword : r.deck) {
    const std::string& name = keyword.name();
    // The order of the tests matters. Refusals come first; then whatever is left under SUMMARY is
    // taken as a request for an output vector, so a name unknown elsewhere is merely counted
    // there. BPR and BSWAT go on to kRead because ReadMonitors takes them. A keyword that no list
    // holds stops the reading instead of being skipped.
    for (const TRefusal& refusal : kRefusals)
      if (refusal.Keyword == name) Refuse(keyword, std::string(refusal.Why));
    if (name == "RUNSPEC" || name == "GRID" || name == "EDIT" || name == "PROPS" ||
        name == "REGIONS" || name == "SOLUTION" || name == "SUMMARY" || name == "SCHEDULE")
      section = name;
    else if (section == "SUMMARY" && name != "BPR" && name != "BSWAT")
      r.summaryRequests.push_back(name);
    else if (Holds(kHarmless, name))
      NoteIgnored(r, keyword);
    else if (!Holds(kRead, name) && !(section == "SCHEDULE" && Holds(kReadInSchedule, name)))
      Refuse(keyword,
             "palvane neither reads this keyword nor knows it to change nothing in its model, so "
             "the deck is not run without it");
  }
}

// One layer of oil and water in FIELD or METRIC units.
void ReadRunspec(TDeckReading& r) {
  const DeckKeyword& dimens = RequiredKeyword(r, "DIMENS", "the grid has no dimensions");
  const DeckRecord& record = dimens.getRecord(0);
  const int nx = record.getItem(0).get<int>(0), ny = record.getItem(1).get<int>(0);
  const int nz = record.getItem(2).get<int>(0);
  if (nz != 1)
    Refuse(dimens, "palvane models one layer (NZ = 1), and this grid has " + std::to_string(nz));
  if (!r.deck.hasKeyword("OIL") || !r.deck.hasKeyword("WATER"))
    throw TInputError(r.c.InputFileName, 0,
                      "RUNSPEC: palvane models oil and water, and the deck does not give both "
                      "OIL and WATER");
  if (r.deck.hasKeyword("FIELD") == r.deck.hasKeyword("METRIC"))
    Refuse(dimens, "palvane reads FIELD or METRIC units, and the deck gives " +
                       std::string(r.deck.hasKeyword("FIELD") ? "both" : "neither"));
  // A pressure converted before this line would keep its value in bar, as r.metric starts out
  // false.
  r.metric = r.deck.hasKeyword("METRIC");
  r.c.UnitSystem = r.metric ? "METRIC" : "FIELD";
  SetUnitSystem(r.c);
  r.c.Nx = nx;
  r.c.Ny = ny;
  // Map indices run from 1, so a map of Nx by Ny blocks is counted here as (Nx + 1)(Ny + 1)
  // entries. The product is formed in long long because large dimensions would overflow int before
  // the comparison: 100000 x 100000 is already 1e10. The int product for NBlocks comes after this
  // check for the same reason.
  if ((static_cast<long long>(nx) + 1) * (static_cast<long long>(ny) + 1) > kMaxMapEntries)
    Refuse(dimens, "a grid of " + std::to_string(nx) + " x " + std::to_string(ny) +
                       " blocks is too large: a map may hold at most " +
                       std::to_string(kMaxMapEntries) + " entries");
  r.c.NBlocks = nx * ny;
}

int MonthNumber(const std::string& month) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  std::string upper = month;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (upper == "JLY") upper = "JUL";
  for (std::size_t m = 0; m < kMonths.size(); ++m)
    if (kMonths[m] == upper) return static_cast<int>(m) + 1;
  // 0 marks an unknown name; RecordDate hands it to TryEncodeDate with the day and the year, and
  // refuses the date when that returns false.
  return 0;
}

// The day number of a START or DATES record (day, month name, year).
double RecordDate(const DeckKeyword& keyword, const DeckRecord& record) {
  const int day = record.getItem(0).get<int>(0);
  const std::string month = record.getItem(1).get<std::string>(0);
  const int year = record.getItem(2).get<int>(0);
  double date = 0.0;
  if (!TryEncodeDate(year, MonthNumber(month), day, date))
    Refuse(keyword, "the date " + std::to_string(day) + " " + month + " " +
                        std::to_string(year) + " does not exist");
  // The fourth item is the time of day. Only a time written in the deck is looked at: the parser's
  // default passes, and so does an explicit 00:00:00.
  if (record.size() > 3 && record.getItem(3).hasValue(0) && !record.getItem(3).defaultApplied(0) &&
      record.getItem(3).get<std::string>(0) != "00:00:00")
    Refuse(keyword, "palvane's report steps end at midnight: a time of day is not modelled");
  return date;
}

void ReadStart(TDeckReading& r) {
  const DeckKeyword& start = RequiredKeyword(r, "START", "the run has no start date");
  // ReadScheduleSection starts counting from this day, so the length of a first report step given
  // by DATES depends on it.
  r.c.StartDate = RecordDate(start, start.getRecord(0));
}

// ---------------------------------------------------------------------------------------------
// Grid and property maps, from OPM's processed arrays (SI) back in the deck's units.

// The one value of the active blocks; refused at `where` when they differ, with `why`.
double Uniform(const std::vector<double>& values, const std::vector<int>& active,
               const DeckKeyword& where, const std::string& why) {
  double first = 0.0;
  bool found = false;
  // Each active block is compared with the first active one and not with its neighbour, so small
  // differences cannot add up across the grid. The tolerance is relative: with a first value of
  // 100, a difference above 1e-7 refuses the deck.
  for (std::size_t g = 0; g < values.size(); ++g) {
    if (active[g] <= 0) continue;
    if (!found) {
      first = values[g];
      found = true;
    } else if (std::fabs(values[g] - first) > 1e-9 * std::fabs(first)) {
      Refuse(where, why + " (" + ValueText(first) + " and " + ValueText(values[g]) + ")");
    }
  }
  if (!found) Refuse(where, "the grid has no active block");
  return first;
}

// The first of `names` that the deck holds, else the GRID keyword: where a grid fault lies.
const DeckKeyword& GridKeyword(const TDeckReading& r, std::initializer_list<const char*> names) {
  // The names stand in order of preference: a grid given by DX is blamed on DX, and a corner-point
  // grid without DX or DXV on COORD.
  for (const char* name : names)
    if (r.deck.hasKeyword(name)) return r.deck[name].back();
  return RequiredKeyword(r, "GRID", "the deck has no GRID section");
}

std::string OneSize(const std::string& what) {
  return "palvane's grid has one " + what + " for every block, and the active blocks differ in it";
}

void ReadGeometry(TDeckReading& r, const Opm::EclipseState& es, const std::vector<int>& active) {
  const Opm::EclipseGrid& grid = es.getInputGrid();
  std::array<std::vector<double>, 3> sizes;
  std::vector<double> depths;
  // OPM holds sizes and depths in metres whatever the deck's units. from_si brings them back, so
  // that a refusal quotes the deck's own numbers: 100 ft arrive as 30.48 m and become 100 again.
  // The rounding of that round trip is covered by Uniform's tolerance.
  for (std::size_t g = 0; g < grid.getCartesianSize(); ++g) {
    const std::array<double, 3> dims = grid.getCellDims(g);
    for (std::size_t d = 0; d < 3; ++d) sizes[d].push_back(r.units.from_si(Measure::length, dims[d]));
    depths.push_back(r.units.from_si(Measure::length, grid.getCellDepth(g)));
  }
  r.c.Dx = Uniform(sizes[0], active, GridKeyword(r, {"DX", "DXV", "COORD"}), OneSize("Dx"));
  r.c.Dy = Uniform(sizes[1], active, GridKeyword(r, {"DY", "DYV", "COORD"}), OneSize("Dy"));
  r.c.Thickness =
      Uniform(sizes[2], active, GridKeyword(r, {"DZ", "DZV", "ZCORN"}), OneSize("thickness"));
  // In a tilted layer gravity drives the fluids along it, which palvane does not model.
  if (!r.deck.hasKeyword("NOGRAV"))
    Uniform(depths, active, GridKeyword(r, {"TOPS", "ZCORN"}),
            "gravity-driven flow along a tilted layer is not modelled, and the blocks lie at "
            "different depths (NOGRAV turns gravity off)");
}

// The values of a processed array, or the refusal of a missing one.
std::vector<double> ArrayOf(const TDeckReading& r, const Opm::FieldPropsManager& props,
                            const std::string& name) {
  // NTG, MULTX and MULTY may be left out of a deck, so they are asked for without this check; the
  // other arrays end the reading when absent.
  if (!props.has_double(name) && name != "NTG" && name != "MULTX" && name != "MULTY")
    throw TInputError(r.c.InputFileName, 0, name + " is missing: palvane needs it in every block");
  return props.get_global_double(name);
}

// Fills map[i][j] from the global array, converted from SI by `measure`, times `factor`.
void FillMap(const TDeckReading& r, TMatrix& map, const std::vector<double>& values,
             const std::vector<int>& active, Measure measure, const std::vector<double>& factor) {
  // Block (i, j), counted from 1, is entry g of OPM's array, counted from 0 with i running
  // fastest: with Nx = 10, block (3, 2) is g = 12. The other functions that walk the grid repeat
  // this formula, and all of them must agree.
  for (int j = 1; j <= r.c.Ny; ++j)
    for (int i = 1; i <= r.c.Nx; ++i) {
      const std::size_t g = static_cast<std::size_t>((j - 1) * r.c.Nx + (i - 1));
      // An inactive block's values may be undefined in the deck; palvane never reads them.
      map[i][j] = active[g] > 0 ? r.units.from_si(measure, values[g]) * factor[g] : 0.0;
    }
}

void ReadPropertyMaps(TDeckReading& r, const Opm::EclipseState& es, const std::vector<int>& active) {
  const Opm::FieldPropsManager& props = es.fieldProps();
  TCase& c = r.c;
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i)
      c.BlockActive[i][j] = active[static_cast<std::size_t>((j - 1) * c.Nx + (i - 1))] > 0 ? 1 : 0;
  // The net-to-gross ratio scales the pore volume and the horizontal flow of a block alike: in
  // one layer it is the same as scaling the porosity and both permeabilities.
  const std::vector<double> ntg = ArrayOf(r, props, "NTG");
  const std::vector<double> one(ntg.size(), 1.0);
  FillMap(r, c.PoroRef, ArrayOf(r, props, "PORO"), active, Measure::identity, ntg);
  FillMap(r, c.PermX, ArrayOf(r, props, "PERMX"), active, Measure::permeability, ntg);
  FillMap(r, c.PermY, ArrayOf(r, props, "PERMY"), active, Measure::permeability, ntg);
  FillMap(r, c.MultX, ArrayOf(r, props, "MULTX"), active, Measure::identity, one);
  FillMap(r, c.MultY, ArrayOf(r, props, "MULTY"), active, Measure::identity, one);
  // An absent region array is passed over. A given one may hold no number but 1 in the active
  // blocks, because OneRecordKeyword takes a single table of each kind.
  for (const std::string region : {"SATNUM", "PVTNUM", "EQLNUM"}) {
    if (!props.has_int(region)) continue;
    const std::vector<int> numbers = props.get_global_int(region);
    for (std::size_t g = 0; g < numbers.size(); ++g)
      if (active[g] > 0 && numbers[g] != 1)
        Refuse(r.deck[region].back(), "palvane has one set of tables: every block is in region 1");
  }
}

// ---------------------------------------------------------------------------------------------
// Rock and fluids, from the deck's own values.

const DeckKeyword& OneRecordKeyword(const TDeckReading& r, const std::string& name,
                                    const std::string& why) {
  const DeckKeyword& keyword = RequiredKeyword(r, name, why);
  if (keyword.size() != 1)
    Refuse(keyword, "palvane has one set of tables, and this keyword gives " +
                        std::to_string(keyword.size()));
  return keyword;
}


void ReadRock(TDeckReading& r) {
  const DeckKeyword& rock = OneRecordKeyword(r, "ROCK", "palvane needs the rock compressibility");
  r.c.PRefRock = CasePressure(r, ItemValue(rock.getRecord(0), 0));
  r.c.RockComp = CaseCompressibility(r, ItemValue(rock.getRecord(0), 1));
}

// SWOF as palvane's relative permeability table; its end points from the first and last rows.
void ReadSwof(TDeckReading& r) {
  const DeckKeyword& swof = OneRecordKeyword(r, "SWOF", "palvane needs the relative permeabilities");
  const std::vector<double>& data = swof.getRecord(0).getItem(0).getData<double>();
  TCase& c = r.c;
  c.RelPermModel = "TABLE";
  // Row 0 is a placeholder so that the rows count from 1, as the wells and monitors of the case
  // do. The number of rows is therefore the size less 1, and the first real row has index 1.
  c.RelPermTable.assign(1, TRelPermRow{});
  // Each row has four columns: Sw, the water and oil relative permeabilities and the capillary
  // pressure. The bound k + 3 keeps the reads inside the data when the number of values is not a
  // multiple of four.
  for (std::size_t k = 0; k + 3 < data.size(); k += 4) {
    if (data[k + 3] != 0.0)
      Refuse(swof, "capillary pressure is not modelled, and row " + std::to_string(k / 4 + 1) +
                       " gives " + ValueText(data[k + 3]));
    // The size test keeps the first row from being compared with the placeholder. Negating >
    // refuses a NaN as well as an equal or lower Sw.
    if (c.RelPermTable.size() > 1 && !(data[k] > c.RelPermTable.back().Sw))
      Refuse(swof, "Sw of row " + std::to_string(k / 4 + 1) + " must be above the row before's");
    c.RelPermTable.push_back({data[k], data[k + 1], data[k + 2]});
  }
  c.NRelPermRows = static_cast<int>(c.RelPermTable.size()) - 1;
  if (c.NRelPermRows < 2) Refuse(swof, "the table needs at least 2 rows");
  // As Sw rises down the table, its ends are the end points: the first row holds the connate
  // water, and the last leaves the residual oil. A table from Sw 0.2 to 0.75 gives Swc = 0.2 and
  // Sor = 0.25. ReadEquilibrium uses Swc, so the table has to be read before the initial state.
  c.Swc = c.RelPermTable[1].Sw;
  c.Sor = 1.0 - c.RelPermTable.back().Sw;
  c.KroMax = c.RelPermTable[1].Kro;
  c.KrwMax = c.RelPermTable.back().Krw;
}

// A fluid of constant compressibility given at a reference pressure (PVTW, PVCDO): palvane's b at
// the standard pressure that gives 1/B at the reference, its compressibility and viscosity.
struct TFluidConstants {
  // The fluid follows b(p) = BStd (1 + Comp (p - PStd)), where b is 1/B and the pressures are in
  // the case's units.
  double BStd = 0.0, Comp = 0.0, Visc = 0.0;
};

TFluidConstants ReadReferenceFluid(const TDeckReading& r, const DeckKeyword& keyword) {
  // PVTW and PVCDO have the same record: reference pressure, volume factor, compressibility,
  // viscosity and viscosibility, so one function serves both.
  const DeckRecord& record = keyword.getRecord(0);
  if (ItemValue(record, 4) != 0.0)
    Refuse(keyword, "palvane's viscosities do not change with pressure: the viscosibility must be 0");
  const double pRef = CasePressure(r, ItemValue(record, 0));
  TFluidConstants fluid;
  fluid.Comp = CaseCompressibility(r, ItemValue(record, 2));
  // Solves b(pRef) = 1/B for BStd. With pRef 3000, B 1.02, Comp 3e-6 and a PStd of 14.7 the
  // bracket is 1.008956, and BStd = 1 / (1.02 x 1.008956) = 0.97169. Comp must be converted before
  // this line, as pRef and PStd are in the case's units.
  fluid.BStd = 1.0 / (ItemValue(record, 1) * (1.0 + fluid.Comp * (pRef - r.c.PStd)));
  fluid.Visc = ItemValue(record, 3);
  return fluid;
}

// PVDO as palvane's oil: b = 1/Bo linear in pressure and a constant viscosity, both taken from
// the table's first and last rows and required of every row (to 1e-6).
TFluidConstants ReadPvdo(const TDeckReading& r, const DeckKeyword& pvdo) {
  const std::vector<double>& data = pvdo.getRecord(0).getItem(0).getData<double>();
  const std::size_t rows = data.size() / 3;
  if (rows < 2) Refuse(pvdo, "palvane needs two rows at least to find the oil compressibility");
  auto p = [&](std::size_t k) { return CasePressure(r, data[3 * k]); };
  auto b = [&](std::size_t k) { return 1.0 / data[3 * k + 1]; };
  // The slope of 1/Bo between the end rows, carried on to PStd, gives BStd; divided by BStd it
  // becomes a compressibility. Rows (1000, 1.25) and (3000, 1.2) give b = 0.8 and 0.83333 and a
  // slope of 1.6667e-5; with a PStd of 14.7, BStd is 0.78358 and Comp 2.127e-5.
  const double slope = (b(rows - 1) - b(0)) / (p(rows - 1) - p(0));
  TFluidConstants oil;
  oil.BStd = b(0) - slope * (p(0) - r.c.PStd);
  oil.Comp = slope / oil.BStd;
  oil.Visc = data[2];
  // The end rows lie on the line by construction, so the first check bites on the rows between
  // them. The viscosity of each row is held against that of the first.
  for (std::size_t k = 0; k < rows; ++k) {
    const double line = oil.BStd * (1.0 + oil.Comp * (p(k) - r.c.PStd));
    if (std::fabs(line - b(k)) > 1e-6 * b(k))
      Refuse(pvdo, "palvane's oil has 1/Bo linear in pressure, and row " + std::to_string(k + 1) +
                       " lies off the line through the first and last rows");
    if (std::fabs(data[3 * k + 2] - oil.Visc) > 1e-6 * oil.Visc)
      Refuse(pvdo, "palvane's oil viscosity does not change with pressure, and row " +
                       std::to_string(k + 1) + " gives another");
  }
  return oil;
}

void ReadFluids(TDeckReading& r) {
  TCase& c = r.c;
  const DeckKeyword* pvdo = OnlyKeyword(r.deck, "PVDO");
  const DeckKeyword* pvcdo = OnlyKeyword(r.deck, "PVCDO");
  // The two tests are equal both when the deck gives both keywords and when it gives neither. Past
  // this point exactly one pointer is set, so the choice below looks at pvdo alone, and
  // OneRecordKeyword gets an empty reason because the keyword is known to be there.
  if ((pvdo == nullptr) == (pvcdo == nullptr))
    throw TInputError(c.InputFileName, 0,
                      "PROPS: palvane's dead oil is given by PVDO or by PVCDO, and the deck gives " +
                          std::string(pvdo == nullptr ? "neither" : "both"));
  const TFluidConstants oil = pvdo != nullptr
                                  ? ReadPvdo(r, OneRecordKeyword(r, "PVDO", ""))
                                  : ReadReferenceFluid(r, OneRecordKeyword(r, "PVCDO", ""));
  const TFluidConstants water =
      ReadReferenceFluid(r, OneRecordKeyword(r, "PVTW", "palvane needs the water properties"));
  c.OilBStd = oil.BStd;
  c.OilComp = oil.Comp;
  c.OilVisc = oil.Visc;
  c.WaterBStd = water.BStd;
  c.WaterComp = water.Comp;
  c.WaterVisc = water.Visc;
  // A negated conjunction refuses a NaN too, since NaN fails every comparison. BStd is tested
  // after the extrapolation to PStd, where a steep PVDO line can come out at 0 or below.
  if (!(c.OilBStd > 0.0 && c.WaterBStd > 0.0 && c.OilVisc > 0.0 && c.WaterVisc > 0.0))
    throw TInputError(c.InputFileName, 0,
                      "PROPS: the formation volume factors and viscosities must be above 0");
}

// ---------------------------------------------------------------------------------------------
// Initial state: PRESSURE and SWAT, or EQUIL in one flat layer.

std::vector<double> SolutionArray(const TDeckReading& r, const DeckKeyword& keyword) {
  // These are the values as the deck writes them, unlike the property maps, which come through
  // OPM's arrays in SI, so the caller converts pressures itself. The count must equal NBlocks
  // because the callers index by block.
  const std::vector<double>& values = keyword.getRecord(0).getItem(0).getData<double>();
  if (values.size() != static_cast<std::size_t>(r.c.NBlocks))
    Refuse(keyword, "it gives " + std::to_string(values.size()) + " values for " +
                        std::to_string(r.c.NBlocks) + " blocks");
  return values;
}

// SOIL, which two phases leave no freedom: 1 - SWAT in every block, or refused.
void CheckOilSaturation(const TDeckReading& r, const std::vector<double>& sw) {
  const DeckKeyword* soil = OnlyKeyword(r.deck, "SOIL");
  if (soil == nullptr) return;
  const std::vector<double> so = SolutionArray(r, *soil);
  for (std::size_t g = 0; g < so.size(); ++g)
    if (std::fabs(so[g] + sw[g] - 1.0) > 1e-9)
      Refuse(*soil, "with oil and water alone SOIL is 1 - SWAT, and block " + std::to_string(g + 1) +
                        " has SOIL " + ValueText(so[g]) + " and SWAT " + ValueText(sw[g]));
}

void ReadEnumeratedState(TDeckReading& r, const DeckKeyword& pressure, const DeckKeyword& swat) {
  const std::vector<double> p = SolutionArray(r, pressure), sw = SolutionArray(r, swat);
  CheckOilSaturation(r, sw);
  for (int j = 1; j <= r.c.Ny; ++j)
    for (int i = 1; i <= r.c.Nx; ++i) {
      const std::size_t g = static_cast<std::size_t>((j - 1) * r.c.Nx + (i - 1));
      r.c.PInit[i][j] = CasePressure(r, p[g]);
      r.c.SwInit[i][j] = sw[g];
    }
}

// EQUIL in one flat layer: the pressure at the layer's centre from the oil gradient below or
// above the datum, and the connate water saturation above the contact (water below it).
void ReadEquilibrium(TDeckReading& r, const DeckKeyword& equil, double depth) {
  const DeckRecord& record = equil.getRecord(0);
  if (equil.size() != 1) Refuse(equil, "palvane has one equilibration region");
  const double datum = ItemValue(record, 0), pDatum = ItemValue(record, 1);
  const double contact = ItemValue(record, 2);
  if (ItemValue(record, 3) != 0.0)
    Refuse(equil, "capillary pressure is not modelled: the capillary pressure at the contact must be 0");
  // Without DENSITY, or with NOGRAV, the gradient stays 0 and the layer gets the datum pressure.
  double gradient = 0.0;  // deck pressure per deck length, of the oil at surface density
  if (const DeckKeyword* density = OnlyKeyword(r.deck, "DENSITY");
      density != nullptr && !r.deck.hasKeyword("NOGRAV")) {
    const double oilDensity = ItemValue(density->getRecord(0), 0);
    // Turns a density into a pressure per length. kg/m3 times g over 1e5 is bar per metre, so 800
    // gives 0.0785; lb/ft3 over the 144 square inches of a square foot is psi per foot, so 50
    // gives 0.347.
    gradient = r.metric ? oilDensity * 9.80665 / 1e5 : oilDensity / 144.0;
  }
  double p = pDatum;
  // The oil's density grows with its b; a few passes of the midpoint pressure settle it.
  for (int pass = 0; pass < 20; ++pass) {
    // p and pDatum stay in the deck's units throughout the loop; only the midpoint is converted,
    // because OilComp and PStd are in the case's units.
    const double mid = CasePressure(r, 0.5 * (p + pDatum));
    // This is 1/Bo at the midpoint pressure: a reservoir volume of dead oil holds that many
    // surface volumes, so its density is the surface density times this ratio.
    const double bRatio = (1.0 + r.c.OilComp * (mid - r.c.PStd)) * r.c.OilBStd;
    p = pDatum + gradient * bRatio * (depth - datum);
  }
  // A layer centre exactly at the contact counts as water. Swc comes from ReadSwof, and OilComp
  // and OilBStd from ReadFluids, so both must have run.
  const double sw = depth < contact ? r.c.Swc : 1.0;
  for (int j = 1; j <= r.c.Ny; ++j)
    for (int i = 1; i <= r.c.Nx; ++i) {
      r.c.PInit[i][j] = CasePressure(r, p);
      r.c.SwInit[i][j] = sw;
    }
}

void ReadInitialState(TDeckReading& r, double depth) {
  const DeckKeyword* equil = OnlyKeyword(r.deck, "EQUIL");
  const DeckKeyword* pressure = OnlyKeyword(r.deck, "PRESSURE");
  const DeckKeyword* swat = OnlyKeyword(r.deck, "SWAT");
  // The two ways exclude each other: EQUIL together with PRESSURE or SWAT is refused, and so is
  // PRESSURE without SWAT, so the initial maps are not filled from two sources or left half
  // filled.
  if (equil != nullptr && pressure == nullptr && swat == nullptr) return ReadEquilibrium(r, *equil, depth);
  if (equil == nullptr && pressure != nullptr && swat != nullptr)
    return ReadEnumeratedState(r, *pressure, *swat);
  throw TInputError(r.c.InputFileName, 0,
                    "SOLUTION: palvane starts from EQUIL, or from PRESSURE and SWAT together");
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------------
// Wells: WELSPECS and COMPDAT anywhere in the schedule (a well that comes later is closed until
// then), then the controls and the report steps in order.

struct TControlSet {
  // One control record in the case's units: the controlling quantity with its target, and at most
  // one limit beside it. With kNone as Limit there is no limit, and LimitValue says nothing.
  TWellKind Kind = TWellKind::kProducer;
  TControlKind Primary = TControlKind::kNone, Limit = TControlKind::kNone;
  double Target = 0.0, LimitValue = 0.0;
  bool Open = true;
};

// What the schedule has made of each well so far.
struct TWellProgress {
  bool Completed = false;  // COMPDAT seen
  bool Controlled = false;  // WCONPROD or WCONINJE seen
  // Open and the limit below hold the state that the records read so far lead to. ApplyControl and
  // ReadWelopen compare a new record with it and note an opening, a closing or a new limit only
  // when it differs.
  bool Open = false;
  TControlKind Limit = TControlKind::kNone;
  double LimitValue = 0.0;
};

struct TScheduleReading {
  TDeckReading& r;
  const Opm::EclipseState& es;
  TSchedule records;
  std::vector<TScheduleChange> pending;  // the changes of the record that comes next
  // Kept in step with the case's Wells: ReadWelspecs appends to both, and entry 0 is a placeholder
  // in both.
  std::vector<TWellProgress> progress;   // 0..NWells
  double date = 0.0;                     // the day number of the last report step's end
};

// Until the first report step exists, keywords set the initial values of the case and its wells;
// after that they become changes in `pending`.
bool Started(const TScheduleReading& s) { return !s.records.empty(); }

// The wells whose names match `pattern` (a name, or one with the wildcard "*"); refused when none.
std::vector<int> WellsMatching(const TScheduleReading& s, const DeckKeyword& keyword,
                               const std::string& pattern) {
  // fnmatch returns 0 on a match, and a plain name matches itself, so names and patterns take one
  // path: "P*" finds P1 and PROD2. ReadScheduleSection collects the wells in an earlier pass, so
  // one whose WELSPECS stands further down is found too.
  std::vector<int> wells;
  for (int w = 1; w <= s.r.c.NWells; ++w)
    if (fnmatch(pattern.c_str(), s.r.c.Wells[static_cast<std::size_t>(w)].Name.c_str(), 0) == 0)
      wells.push_back(w);
  if (wells.empty()) Refuse(keyword, "no well of WELSPECS has the name " + pattern);
  return wells;
}

bool Given(const DeckItem& item) { return item.hasValue(0) && !item.defaultApplied(0); }

double UdaValue(const DeckKeyword& keyword, const DeckItem& item) {
  const Opm::UDAValue value = item.get<Opm::UDAValue>(0);
  // The item may be a number or the name of a user quantity, and only a number can be used.
  // get<double> gives it in the deck's units, so a pressure still has to go through CasePressure.
  if (!value.is<double>()) Refuse(keyword, "user quantities (UDQ) are not modelled");
  return value.get<double>();
}

void ReadWelspecs(TScheduleReading& s, const DeckKeyword& keyword) {
  TCase& c = s.r.c;
  for (std::size_t k = 0; k < keyword.size(); ++k) {
    const DeckRecord& record = keyword.getRecord(k);
    const std::string name = record.getItem(0).get<std::string>(0);
    if (WellNamed(c.Wells, name) != 0) continue;
    TWell well;
    well.Name = name;
    well.I = record.getItem(2).get<int>(0);
    well.J = record.getItem(3).get<int>(0);
    well.LocationLine = static_cast<int>(keyword.location().lineno);
    // Element 1 holds the start of the run. A well begins closed, which is the state it keeps when
    // its first control comes only after some report steps.
    SizeWellHistories(well, 1);
    well.Status[1] = "CLOSED";
    c.Wells.push_back(well);
    c.NWells = static_cast<int>(c.Wells.size()) - 1;
    s.progress.emplace_back();
  }
}

// Peaceman's equivalent radius of a well in the centre of an anisotropic rectangular block and the
// well index 2 pi sqrt(kx ky) h / (ln(ro/rw) + skin), all in SI, as the field's simulators compute
// a connection factor that the deck leaves out; returned in the case's units.
double ComputedWellIndex(const TScheduleReading& s, const DeckKeyword& keyword, const TWell& well,
                         std::size_t g) {
  const Opm::FieldPropsManager& props = s.es.fieldProps();
  // The same scaling by NTG as in ReadPropertyMaps, so that the well index and the flow between
  // blocks use the same permeabilities.
  const double ntg = props.get_global_double("NTG")[g];
  const double kx = props.get_global_double("PERMX")[g] * ntg;
  const double ky = props.get_global_double("PERMY")[g] * ntg;
  const std::array<double, 3> dims = s.es.getInputGrid().getCellDims(g);
  // Returns before ky / kx can divide by zero. ReadCompletion accepts the resulting 0 only in an
  // inactive block.
  if (!(kx > 0.0 && ky > 0.0)) return 0.0;
  const double ratio = std::sqrt(ky / kx);
  // In an isotropic block of 100 m x 100 m the ratio is 1 and ro = 0.28 x 141.42 / 2 = 19.8 m; a
  // higher ky / kx gives more weight to the size in x.
  const double ro = 0.28 * std::sqrt(ratio * dims[0] * dims[0] + dims[1] * dims[1] / ratio) /
                    (std::sqrt(ratio) + 1.0 / std::sqrt(ratio));
  const double rw = s.r.units.to_si(Measure::length, well.Rw);
  const double sum = std::log(ro / rw) + well.Skin;
  // A well radius of ro or more without skin, or a strongly negative skin, brings the sum to 0 or
  // below, where the index would be infinite or negative.
  if (!(sum > 0.0))
    Refuse(keyword, "well " + well.Name + " has no positive well index: ln(ro/rw) + skin is " +
                        ValueText(sum));
  const double index = 2.0 * M_PI * std::sqrt(kx * ky) * dims[2] / sum;
  const double deckIndex = s.r.units.from_si(Measure::transmissibility, index);
  // The deck's factor is a rate per bar. As 1 kgf/cm2 is 0.980665 bar, the same well yields that
  // fraction of it per kgf/cm2.
  return s.r.metric ? deckIndex * kKgfCm2InBar : deckIndex;
}

void ReadCompletion(TScheduleReading& s, const DeckKeyword& keyword, const DeckRecord& record,
                    int w) {
  TWell& well = s.r.c.Wells[static_cast<std::size_t>(w)];
  TWellProgress& progress = s.progress[static_cast<std::size_t>(w)];
  if (progress.Completed)
    Refuse(keyword, "well " + well.Name + " has one completion in palvane: it is given again");
  const int i = Given(record.getItem(1)) ? record.getItem(1).get<int>(0) : well.I;
  const int j = Given(record.getItem(2)) ? record.getItem(2).get<int>(0) : well.J;
  if (record.getItem(3).get<int>(0) != 1 || record.getItem(4).get<int>(0) != 1)
    Refuse(keyword, "the grid has one layer: well " + well.Name + " is completed in layer 1");
  if (i < 1 || i > s.r.c.Nx || j < 1 || j > s.r.c.Ny)
    Refuse(keyword, "well " + well.Name + " lies outside the grid");
  const std::string state = record.getItem(5).get<std::string>(0);
  if (state != "OPEN")
    Refuse(keyword, "palvane opens and shuts whole wells (WELOPEN): the completion of " +
                        well.Name + " must be OPEN");
  if (Given(record.getItem(9)))
    Refuse(keyword, "palvane computes Kh from the block's permeability and thickness");
  if (Given(record.getItem(11)) && Raw(record.getItem(11)) != 0.0)
    Refuse(keyword, "non-Darcy flow (the D factor) is not modelled");
  if (Given(record.getItem(12)) && record.getItem(12).get<std::string>(0) != "Z")
    Refuse(keyword, "palvane's wells are vertical: the direction must be Z");
  if (Given(record.getItem(13)))
    Refuse(keyword, "palvane computes the pressure equivalent radius itself");
  well.I = i;
  well.J = j;
  well.LocationLine = static_cast<int>(keyword.location().lineno);
  well.Skin = Given(record.getItem(10)) ? Raw(record.getItem(10)) : 0.0;
  // The deck gives a diameter and the case keeps the radius. Rw and Skin must both be set before
  // ComputedWellIndex, which reads them from the well.
  if (Given(record.getItem(8))) well.Rw = Raw(record.getItem(8)) / 2.0;
  const std::size_t g = static_cast<std::size_t>((j - 1) * s.r.c.Nx + (i - 1));
  // A connection factor in the deck wins over the computed index, even when a diameter is given
  // too.
  if (Given(record.getItem(7))) {
    const double factor = Raw(record.getItem(7));
    well.GivenWI = s.r.metric ? factor * kKgfCm2InBar : factor;
  } else if (well.Rw > 0.0) {
    well.GivenWI = ComputedWellIndex(s, keyword, well, g);
  } else {
    Refuse(keyword, "well " + well.Name + " needs its connection factor or its diameter");
  }
  // This covers both sources of the index. An inactive block is exempt, since a computed index can
  // be 0 there.
  if (!(well.GivenWI > 0.0) && s.r.c.BlockActive[i][j] > 0)
    Refuse(keyword, "the connection factor of well " + well.Name + " must be above 0");
  progress.Completed = true;
}

void ReadCompdat(TScheduleReading& s, const DeckKeyword& keyword) {
  for (std::size_t k = 0; k < keyword.size(); ++k) {
    const DeckRecord& record = keyword.getRecord(k);
    for (const int w : WellsMatching(s, keyword, record.getItem(0).get<std::string>(0)))
      ReadCompletion(s, keyword, record, w);
  }
}

// The one limit of a control, from the values given besides the controlling one; a rate-controlled
// producer without one is held above one atmosphere, as the field's simulators do.
void TakeLimit(const DeckKeyword& keyword, TControlSet& set,
               const std::vector<std::pair<TControlKind, double>>& given, double atmosphere,
               const std::string& well) {
  // A producer on ORAT with an LRAT value gets LRAT as its limit; with a BHP value as well there
  // would be two, which is refused. With ORAT alone the limit is a bottom-hole pressure of
  // `atmosphere`, for which the callers pass PStd. An injector, or a producer on BHP, may end
  // without a limit.
  std::vector<std::pair<TControlKind, double>> limits;
  for (const auto& [kind, value] : given)
    if (kind != set.Primary) limits.emplace_back(kind, value);
  if (limits.size() > 1)
    Refuse(keyword, "palvane takes one limit beside the control, and well " + well + " has " +
                        std::to_string(limits.size()));
  if (limits.size() == 1) {
    set.Limit = limits[0].first;
    set.LimitValue = limits[0].second;
  } else if (set.Kind == TWellKind::kProducer && set.Primary != TControlKind::kBhp) {
    set.Limit = TControlKind::kBhp;
    set.LimitValue = atmosphere;
  }
}

// The target of the controlling quantity `mode`, which must be among the values given, and the one
// limit from the others.
void TakeTargetAndLimit(const DeckKeyword& keyword, TControlSet& set,
                        const std::vector<std::pair<TControlKind, double>>& given,
                        const std::string& mode, double atmosphere, const std::string& well) {
  for (const auto& [kind, value] : given)
    if (kind == set.Primary) set.Target = value;
  // A missing value leaves Target at 0, which could also be a target from the deck, so its
  // presence is tested separately.
  if (std::none_of(given.begin(), given.end(), [&](const auto& g) { return g.first == set.Primary; }))
    Refuse(keyword, "well " + well + " is controlled by " + mode + " without its value");
  TakeLimit(keyword, set, given, atmosphere, well);
}

// STOP shuts a well at the surface but leaves its bore open to flow between connections. With one
// completion in one block there is no such flow, so it is the same as SHUT.
bool OpenStatus(const DeckKeyword& keyword, const std::string& status) {
  if (status == "OPEN") return true;
  if (status == "SHUT" || status == "STOP") return false;
  Refuse(keyword, "palvane opens or shuts a well: status " + status + " is not modelled");
}

TControlSet ProducerControl(const TScheduleReading& s, const DeckKeyword& keyword,
                            const DeckRecord& record, const std::string& well) {
  TControlSet set;
  set.Open = OpenStatus(keyword, record.getItem(1).get<std::string>(0));
  const std::string mode = record.getItem(2).get<std::string>(0);
  set.Primary = mode == "ORAT" ? TControlKind::kOpr
                : mode == "LRAT" ? TControlKind::kLpr
                : mode == "BHP"  ? TControlKind::kBhp
                                 : TControlKind::kNone;
  if (set.Primary == TControlKind::kNone)
    Refuse(keyword, "palvane controls a producer by ORAT, LRAT or BHP, not by " + mode);
  // An explicit 0 in one of these items passes; any other number ends the reading, and UdaValue
  // refuses a user quantity.
  for (const std::size_t unmodelled : {4, 5, 7, 9})  // WRAT, GRAT, RESV, THP
    if (Given(record.getItem(unmodelled)) && UdaValue(keyword, record.getItem(unmodelled)) != 0.0)
      Refuse(keyword, "palvane limits a producer by ORAT, LRAT or BHP only: well " + well +
                          " gives a water, gas, reservoir-volume or tubing-head limit");
  std::vector<std::pair<TControlKind, double>> given;
  const std::array<std::pair<std::size_t, TControlKind>, 3> items = {
      {{3, TControlKind::kOpr}, {6, TControlKind::kLpr}, {8, TControlKind::kBhp}}};
  // The rates are kept as the deck writes them; only the bottom-hole pressure changes units.
  for (const auto& [item, kind] : items)
    if (Given(record.getItem(item))) {
      double value = UdaValue(keyword, record.getItem(item));
      if (kind == TControlKind::kBhp) value = CasePressure(s.r, value);
      given.emplace_back(kind, value);
    }
  TakeTargetAndLimit(keyword, set, given, mode, s.r.c.PStd, well);
  return set;
}

TControlSet InjectorControl(const TScheduleReading& s, const DeckKeyword& keyword,
                            const DeckRecord& record, const std::string& well) {
  TControlSet set;
  set.Kind = TWellKind::kInjector;
  if (record.getItem(1).get<std::string>(0) != "WATER")
    Refuse(keyword, "palvane injects water only");
  set.Open = OpenStatus(keyword, record.getItem(2).get<std::string>(0));
  const std::string mode = record.getItem(3).get<std::string>(0);
  set.Primary = mode == "RATE" ? TControlKind::kWir : mode == "BHP" ? TControlKind::kBhp
                                                                    : TControlKind::kNone;
  if (set.Primary == TControlKind::kNone)
    Refuse(keyword, "palvane controls an injector by RATE or BHP, not by " + mode);
  for (const std::size_t unmodelled : {5, 7})  // RESV, THP
    if (Given(record.getItem(unmodelled)) && UdaValue(keyword, record.getItem(unmodelled)) != 0.0)
      Refuse(keyword, "palvane limits an injector by RATE or BHP only: well " + well +
                          " gives a reservoir-volume or tubing-head limit");
  // The scheme is that of the producers, with the rate in item 4 and the pressure in item 6. An
  // injector with one value has no limit, since TakeLimit supplies the atmosphere to producers
  // only.
  std::vector<std::pair<TControlKind, double>> given;
  if (Given(record.getItem(4))) given.emplace_back(TControlKind::kWir, UdaValue(keyword, record.getItem(4)));
  if (Given(record.getItem(6)))
    given.emplace_back(TControlKind::kBhp, CasePressure(s.r, UdaValue(keyword, record.getItem(6))));
  TakeTargetAndLimit(keyword, set, given, mode, s.r.c.PStd, well);
  return set;
}

// Control, Value and ValueText are left for the caller to fill where the action needs them.
// ReadTuning passes well 0 for a change that belongs to no well.
TScheduleChange Change(TScheduleAction action, int well, const DeckKeyword& keyword) {
  TScheduleChange change;
  change.Action = action;
  change.Well = well;
  change.Line = static_cast<int>(keyword.location().lineno);
  return change;
}

// The well's control from the start of the run (before the first report step, or the first one
// a well that comes later gets, which governs it until it opens).
void SetInitialControl(TWell& well, const TControlSet& set) {
  well.Kind = set.Kind;
  well.Control[1] = set.Primary;
  well.Target = set.Target;
  well.Control2 = set.Limit;
  well.Target2 = set.LimitValue;
  // The target and the limit each go into the history of their own quantity; the test skips a kind
  // for which ControlHistory returns no vector.
  for (const auto& [kind, value] : {std::pair{set.Primary, set.Target}, std::pair{set.Limit, set.LimitValue}})
    if (TVector* history = ControlHistory(well, kind)) (*history)[1] = value;
}

void ApplyControl(TScheduleReading& s, const DeckKeyword& keyword, int w, const TControlSet& set) {
  TWell& well = s.r.c.Wells[static_cast<std::size_t>(w)];
  TWellProgress& progress = s.progress[static_cast<std::size_t>(w)];
  if (progress.Controlled && well.Kind != set.Kind)
    Refuse(keyword, "well " + well.Name + " turns from producer to injector or back, which "
                    "palvane does not model");
  // The first control fills the initial values even when report steps already exist.
  // progress.Controlled stays false until the end of the function, because the limit test below
  // must still see that this is the first control and add no kLimit change for it.
  if (!progress.Controlled) {
    SetInitialControl(well, set);
    progress.Limit = set.Limit;
    progress.LimitValue = set.LimitValue;
  }
  if (!Started(s)) {
    well.Status[1] = set.Open ? "OPEN" : "CLOSED";
  } else {
    if (progress.Controlled && (set.Limit != progress.Limit || set.LimitValue != progress.LimitValue)) {
      TScheduleChange limit = Change(TScheduleAction::kLimit, w, keyword);
      limit.Control = set.Limit;
      limit.Value = set.LimitValue;
      limit.ValueText = set.Limit == TControlKind::kNone ? "" : ValueText(set.LimitValue);
      s.pending.push_back(limit);
    }
    // A well whose first WCONPROD comes after two report steps, with status OPEN, keeps CLOSED in
    // Status[1]; a kControl and a kOpen change go into `pending` and so into the third step. The
    // control is recorded even when it repeats the target in force, unlike the limit and the
    // status.
    TScheduleChange control = Change(TScheduleAction::kControl, w, keyword);
    control.Control = set.Primary;
    control.Value = set.Target;
    control.ValueText = ValueText(set.Target);
    s.pending.push_back(control);
    if (set.Open != progress.Open)
      s.pending.push_back(Change(set.Open ? TScheduleAction::kOpen : TScheduleAction::kClose, w, keyword));
  }
  progress.Controlled = true;
  progress.Open = set.Open;
  progress.Limit = set.Limit;
  progress.LimitValue = set.LimitValue;
}

void ReadWellControls(TScheduleReading& s, const DeckKeyword& keyword, bool producers) {
  for (std::size_t k = 0; k < keyword.size(); ++k) {
    const DeckRecord& record = keyword.getRecord(k);
    // The control is built anew for each matching well because its refusals name the well. The
    // reference to the name holds, since no well is added during this pass.
    for (const int w : WellsMatching(s, keyword, record.getItem(0).get<std::string>(0))) {
      const std::string& name = s.r.c.Wells[static_cast<std::size_t>(w)].Name;
      ApplyControl(s, keyword, w,
                   producers ? ProducerControl(s, keyword, record, name)
                             : InjectorControl(s, keyword, record, name));
    }
  }
}

void ReadWelopen(TScheduleReading& s, const DeckKeyword& keyword) {
  for (std::size_t k = 0; k < keyword.size(); ++k) {
    const DeckRecord& record = keyword.getRecord(k);
    for (std::size_t item = 2; item < record.size(); ++item)
      if (Given(record.getItem(item)))
        Refuse(keyword, "palvane opens and shuts whole wells: the connection items must be defaulted");
    const bool open = OpenStatus(keyword, record.getItem(1).get<std::string>(0));
    for (const int w : WellsMatching(s, keyword, record.getItem(0).get<std::string>(0))) {
      // Before the first report step the initial status is overwritten, so the last record counts.
      // Later, opening a well that is already open adds no change.
      TWellProgress& progress = s.progress[static_cast<std::size_t>(w)];
      if (!progress.Controlled)
        Refuse(keyword, "well " + s.r.c.Wells[static_cast<std::size_t>(w)].Name +
                            " opens or shuts before WCONPROD or WCONINJE gives its control");
      if (!Started(s))
        s.r.c.Wells[static_cast<std::size_t>(w)].Status[1] = open ? "OPEN" : "CLOSED";
      else if (open != progress.Open)
        s.pending.push_back(Change(open ? TScheduleAction::kOpen : TScheduleAction::kClose, w, keyword));
      progress.Open = open;
    }
  }
}

// TUNING: its first and largest time steps; before the first report step they are the case's.
void ReadTuning(TScheduleReading& s, const DeckKeyword& keyword) {
  const DeckRecord& record = keyword.getRecord(0);
  const bool first = Given(record.getItem(0)), largest = Given(record.getItem(1));
  // A defaulted item leaves the case's own value in place, so the test below covers that value
  // too. Times are in days in both FIELD and METRIC units and need no conversion.
  if (!Started(s)) {
    if (first) s.r.c.InitTStep = Raw(record.getItem(0));
    if (largest) s.r.c.MaxTStep = Raw(record.getItem(1));
    if (!(s.r.c.InitTStep > 0.0 && s.r.c.MaxTStep > 0.0))
      Refuse(keyword, "the first and the largest time steps must be above 0");
    return;
  }
  if (!largest) return;
  TScheduleChange change = Change(TScheduleAction::kLargestStep, 0, keyword);
  change.Value = Raw(record.getItem(1));
  change.ValueText = ValueText(change.Value);
  if (!(change.Value > 0.0)) Refuse(keyword, "the largest time step must be above 0");
  s.pending.push_back(change);
}

void AddReportStep(TScheduleReading& s, const DeckKeyword& keyword, double length) {
  // ReadDates passes differences between dates, so a date equal to or before the last one arrives
  // as a length of 0 or less and is refused here.
  if (!(length > 0.0)) Refuse(keyword, "a report step must be longer than 0 days");
  TReportStepRecord record;
  // The changes gathered since the last report step belong to this one. The clear() after the move
  // is needed because a moved-from vector has unspecified contents, and leftovers would be
  // recorded again with the next step.
  record.Changes = std::move(s.pending);
  s.pending.clear();
  record.Length = length;
  record.Line = static_cast<int>(keyword.location().lineno);
  s.records.push_back(std::move(record));
  s.date += length;
}

void ReadTstep(TScheduleReading& s, const DeckKeyword& keyword) {
  // A TSTEP with three values makes three report steps. Changes that were pending go to the first
  // of them, as AddReportStep empties the list.
  for (const double length : keyword.getRecord(0).getItem(0).getData<double>())
    AddReportStep(s, keyword, length);
}

void ReadDates(TScheduleReading& s, const DeckKeyword& keyword) {
  // AddReportStep moves s.date on, so each date is measured from the one before: after a start on
  // 1 JAN 2020, the dates 1 FEB and 1 MAR 2020 give steps of 31 and 29 days.
  for (std::size_t k = 0; k < keyword.size(); ++k)
    AddReportStep(s, keyword, RecordDate(keyword, keyword.getRecord(k)) - s.date);
}

void ReadScheduleKeyword(TScheduleReading& s, const DeckKeyword& keyword) {
  const std::string& name = keyword.name();
  // Other keywords are passed over without a word: ScreenKeywords has already refused or noted
  // those that are not read, and ReadWelspecs has handled WELSPECS.
  if (name == "COMPDAT") ReadCompdat(s, keyword);
  else if (name == "WCONPROD") ReadWellControls(s, keyword, true);
  else if (name == "WCONINJE") ReadWellControls(s, keyword, false);
  else if (name == "WELOPEN") ReadWelopen(s, keyword);
  else if (name == "TUNING") ReadTuning(s, keyword);
  else if (name == "TSTEP") ReadTstep(s, keyword);
  else if (name == "DATES") ReadDates(s, keyword);
}

// Every well needs its one completion and a control before the run can start with it.
void RequireWellsComplete(const TScheduleReading& s, const DeckKeyword& schedule) {
  for (int w = 1; w <= s.r.c.NWells; ++w) {
    const TWellProgress& progress = s.progress[static_cast<std::size_t>(w)];
    const std::string& name = s.r.c.Wells[static_cast<std::size_t>(w)].Name;
    if (!progress.Completed) Refuse(schedule, "well " + name + " has no COMPDAT");
    if (!progress.Controlled) Refuse(schedule, "well " + name + " has no WCONPROD or WCONINJE");
  }
}

TSchedule ReadScheduleSection(TDeckReading& r, const Opm::EclipseState& es) {
  const DeckKeyword& schedule = RequiredKeyword(r, "SCHEDULE", "the deck has no schedule");
  // The braces fill the members in their order of declaration. `progress` starts with one entry to
  // match the placeholder well 0, and `date` with the start of the run.
  TScheduleReading s{r, es, {}, {}, {TWellProgress{}}, r.c.StartDate};
  r.c.Wells.assign(1, TWell{});
  r.c.NWells = 0;
  bool inSchedule = false;
  // This pass numbers all wells, those of later WELSPECS among them. In the second pass c.Wells
  // and s.progress no longer grow, so references into them stay valid.
  for (const DeckKeyword& keyword : r.deck) {
    if (keyword.name() == "SCHEDULE") inSchedule = true;
    if (inSchedule && keyword.name() == "WELSPECS") ReadWelspecs(s, keyword);
  }
  // The second pass follows the order of the deck, because a change belongs to the report step
  // that comes next after it.
  inSchedule = false;
  for (const DeckKeyword& keyword : r.deck) {
    if (keyword.name() == "SCHEDULE") inSchedule = true;
    if (inSchedule) ReadScheduleKeyword(s, keyword);
  }
  RequireWellsComplete(s, schedule);
  if (s.records.empty()) Refuse(schedule, "the schedule has no report step (TSTEP or DATES)");
  s.records.back().Last = true;
  // Changes after the last report step act on no report step.
  if (!s.pending.empty())
    r.ignored.push_back("the changes after the last report step (from line " +
                        std::to_string(s.pending.front().Line) + ")");
  // s.records is a member and not a local variable of its own, so without the move the whole
  // schedule would be copied.
  return std::move(s.records);
}

// ---------------------------------------------------------------------------------------------
// The run's settings that a keyword deck does not give: palvane's defaults, and the report files
// that palvane's own decks of the peer's cases select.

void SetRunDefaults(TCase& c) {
  c.MethodWord = FormulationWord(c.Method);
  c.LinSolverWord = SolverWord(c.LinSolver);
  c.OutputSwitches = {true, true, true, false, false};
}

// The block pressures (BPR) and water saturations (BSWAT) that the SUMMARY section asks for are
// palvane's monitors, whose summary vectors have those names.
void ReadMonitors(TDeckReading& r) {
  TCase& c = r.c;
  c.Monitors.assign(1, TMonitor{});
  bool inSummary = false;
  for (const DeckKeyword& keyword : r.deck) {
    // BPR and BSWAT count only between SUMMARY and SCHEDULE; these two section keywords set the
    // flag, and other keywords leave it alone.
    if (keyword.name() == "SUMMARY" || keyword.name() == "SCHEDULE")
      inSummary = keyword.name() == "SUMMARY";
    if (!inSummary || (keyword.name() != "BPR" && keyword.name() != "BSWAT")) continue;
    for (std::size_t k = 0; k < keyword.size(); ++k) {
      const DeckRecord& record = keyword.getRecord(k);
      TMonitor monitor;
      monitor.Kind = keyword.name() == "BPR" ? "PRESS" : "SW";
      monitor.I = record.getItem(0).get<int>(0);
      monitor.J = record.getItem(1).get<int>(0);
      if (record.getItem(2).get<int>(0) != 1 || monitor.I < 1 || monitor.I > c.Nx || monitor.J < 1 ||
          monitor.J > c.Ny)
        Refuse(keyword, "block (" + std::to_string(monitor.I) + "," + std::to_string(monitor.J) + "," +
                            std::to_string(record.getItem(2).get<int>(0)) + ") is not in the grid's one layer");
      c.Monitors.push_back(monitor);
    }
  }
  c.NMonitors = static_cast<int>(c.Monitors.size()) - 1;
}

void ListInputFiles(TCase& c, const Opm::Deck& deck) {
  // OPM merges included files into one deck, so the files are recovered from the keywords'
  // locations, in order of first appearance. A file in which no keyword starts is not listed.
  for (const DeckKeyword& keyword : deck) {
    const std::string& file = keyword.location().filename;
    if (std::find(c.InputFilesRead.begin(), c.InputFilesRead.end(), file) == c.InputFilesRead.end())
      c.InputFilesRead.push_back(file);
  }
}

void WriteIgnored(TDeckReading& r, const TRunOptions& options) {
  std::string text;
  for (const std::string& entry : r.ignored) text += (text.empty() ? "" : ", ") + entry;
  if (!r.summaryRequests.empty())
    text += std::string(text.empty() ? "" : "; ") + "the SUMMARY requests (" +
            std::to_string(r.summaryRequests.size()) +
            " keywords: palvane's summary holds its own vectors)";
  if (text.empty()) return;
  WriteInputWarning(r.c, *options.Console, r.c.InputFileName, 0,
                    "keywords that change nothing in palvane's model are ignored: " + text);
}

// The first line of `path` whose first word is `keyword`, or 0.
int LineStartingWith(const std::string& path, const std::string& keyword) {
  std::ifstream in(path);
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    // Blanks and tabs before the keyword are skipped, and it must be followed by white space or
    // the end of the line, so a search for PORO passes over POROSITY. isspace also accepts the
    // carriage return of a Windows line end.
    const std::size_t start = text.find_first_not_of(" \t");
    if (start != std::string::npos && text.compare(start, keyword.size(), keyword) == 0 &&
        (text.size() == start + keyword.size() ||
         std::isspace(static_cast<unsigned char>(text[start + keyword.size()]))))
      return line;
  }
  return 0;
}

// OPM's message of a deck it cannot parse, on one line at the file and line it names; an unknown
// keyword, which it names without a place, is found in the deck.
[[noreturn]] void RethrowParseError(const std::string& path, const std::exception& error) {
  std::string text = error.what();
  std::smatch found;
  std::string file = path;
  int line = 0;
  if (std::regex_search(text, found, std::regex("In (.*) line ([0-9]+)")) &&
      found[1].str() != "<memory string>") {
    file = found[1].str();
    line = std::stoi(found[2].str());
  } else if (std::regex_search(text, found, std::regex("Unknown keyword: ([A-Za-z0-9_+-]+)"))) {
    line = LineStartingWith(path, found[1].str());
    text = found[0].str();
  }
  for (char& ch : text)
    if (ch == '\n') ch = ' ';
  throw TInputError(file, line, "the keyword deck cannot be parsed: " + text);
}

Opm::Deck ParseDeck(const std::string& path) {
  Opm::Parser parser;
  Opm::ParseContext context(Opm::InputError::THROW_EXCEPTION);
  Opm::ErrorGuard errors;
  try {
    Opm::Deck deck = parser.parseFile(path, context, errors);
    // An ErrorGuard that is destroyed with errors still in it ends the program, so it is cleared
    // on both ways out: here, and in the catch before the error is raised again.
    errors.clear();
    return deck;
  } catch (const std::exception& error) {
    errors.clear();
    RethrowParseError(path, error);
  }
}

}  // namespace

void ReadOpmDeck(TCase& c, const std::string& path, const TRunOptions& options) {
  DeriveModelNames(c, options);
  const Opm::Deck deck = ParseDeck(path);
  ListInputFiles(c, deck);
  TDeckReading r{c, deck, deck.getActiveUnitSystem(), false, {}, {}, {}};
  // Screening comes before EclipseState is built, so that an unmodelled keyword is refused with
  // palvane's own reason and not with whatever OPM makes of it.
  ScreenKeywords(r);
  ReadRunspec(r);
  ReadStart(r);
  *options.Console << "    Allocating memory..." << std::flush;
  // ReadRunspec has set the grid size by now, and the steps below write into these maps.
  AllocateCaseMaps(c);
  *options.Console << "  Done!\n";
  // Building the state can fail on a deck that parsed, so its exceptions become a TInputError in
  // the same way as those of the parser.
  std::unique_ptr<Opm::EclipseState> es;
  try {
    es = std::make_unique<Opm::EclipseState>(deck);
  } catch (const std::exception& error) {
    RethrowParseError(path, error);
  }
  const std::vector<int> active = es->fieldProps().actnum();
  ReadGeometry(r, *es, active);
  ReadPropertyMaps(r, *es, active);
  ReadRock(r);
  ReadSwof(r);
  ReadFluids(r);
  const double depth = r.units.from_si(Measure::length, es->getInputGrid().getCellDepth(0));
  ReadInitialState(r, depth);
  SetRunDefaults(c);
  ReadMonitors(r);
  c.Schedule = ReadScheduleSection(r, *es);
  c.ScheduledDays = 0.0;
  for (const TReportStepRecord& record : c.Schedule) c.ScheduledDays += record.Length;
  // Comes last because ReadScheduleSection can still add an entry to r.ignored.
  WriteIgnored(r, options);
}

}  // namespace palvane

#if defined(__SANITIZE_ADDRESS__)
// OPM's parser starts the Python interpreter it embeds, whose allocations live until the process
// ends; the leak checker of the sanitizer build is told that they are not palvane's.
extern "C" const char* __lsan_default_suppressions() {
  // Each line suppresses the leaks whose stack passes through a matching module. The sanitizer's
  // runtime finds this function by name, so the name and the C linkage must stay.
  return "leak:libpython3\nleak:libopmcommon\n";
}
// Without the list of suppressions used on standard error, which a refusal's one line must stay.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
