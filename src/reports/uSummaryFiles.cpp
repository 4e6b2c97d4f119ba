/*
 * Writes the summary of a run as a pair of binary files: a specification that describes the
 * columns, and a data file with one row of values per time step. Create builds the column tables,
 * writes the specification whole and opens the data file; WriteStep then appends the rows. The two
 * are tied by position alone, so the values of each step must come in the order of the vectors
 * given to Create.
 */
#include "reports/uSummaryFiles.h"

#include <algorithm>

#include "core/Calendar.h"

namespace palvane {

namespace {

// The name that the readers give to "no well" and the number of a vector without a block.
const std::string kNoName = ":+:+:+:+";
// Elements of the restart reference (a case name in 8-character pieces, blank: no restart).
constexpr int kRestartPieces = 9;

// Parallel lists in which index k describes column k of PARAMS. Add extends all four together,
// which keeps them equally long.
struct TVectorTables {
  std::vector<std::string> keywords, names, units;
  std::vector<int> numbers;

  void Add(const std::string& keyword, const std::string& name, int number,
           const std::string& unit) {
    keywords.push_back(keyword);
    names.push_back(name);
    numbers.push_back(number);
    units.push_back(unit);
  }
};

TVectorTables Tables(const TCase& c, const TState& st,
                     const std::vector<TSummaryVector>& vectors) {
  TVectorTables t;
  // TIME and YEARS take the first two columns, matching the two numbers that WriteStep puts ahead
  // of the caller's values.
  t.Add("TIME", kNoName, 0, TimeUnit());
  t.Add("YEARS", kNoName, 0, "YEARS");
  for (const TSummaryVector& v : vectors) {
    const bool well = v.Scope == TVectorScope::kWell;
    // Block vectors are told apart by their number and well vectors by their name; the field that
    // does not apply gets 0 or kNoName.
    const int block = v.Scope == TVectorScope::kBlock ? BlockNumber(c, v.I, v.J) : 0;
    t.Add(v.Keyword, well ? st.Wells[v.Well].Name : kNoName, block, v.Unit);
  }
  return t;
}

std::vector<int> StartDateFields(const TCase& c) {
  int year = 0, month = 0, day = 0;
  DecodeDate(c.StartDate, year, month, day);
  return {day, month, year, 0, 0, 0};
}

}  // namespace

void TBinarySummary::Create(const TCase& c, const TState& st, const std::string& stem,
                            const std::vector<TSummaryVector>& vectors) {
  const TVectorTables t = Tables(c, st, vectors);
  TKeywordFile smspec;
  smspec.Create(stem + ".SMSPEC");
  smspec.WriteInts("INTEHEAD", {UnitSystemCode(c), kSimulatorCode});
  smspec.WriteStrings("RESTART", std::vector<std::string>(kRestartPieces));
  // The first number is the column count with TIME and YEARS included: 10 vectors give 12, the
  // length of each PARAMS array.
  smspec.WriteInts("DIMENS", {static_cast<int>(t.keywords.size()), c.Nx, c.Ny, 1, 0, 0});
  smspec.WriteStrings("KEYWORDS", t.keywords);
  // Well names longer than 8 characters need the wide string type, under the newer array name.
  std::size_t longest = 8;
  for (const std::string& name : t.names) longest = std::max(longest, name.size());
  if (longest > 8)
    smspec.WriteStrings("NAMES", t.names, longest);
  else
    smspec.WriteStrings("WGNAMES", t.names);
  smspec.WriteInts("NUMS", t.numbers);
  smspec.WriteStrings("UNITS", t.units);
  smspec.WriteInts("STARTDAT", StartDateFields(c));
  smspec.Close();

  unsmry_.Create(stem + ".UNSMRY");
  // No report step has the number -1, so the first WriteStep writes a SEQHDR even for report step
  // 0.
  reportStep_ = -1;
  steps_ = 0;
}

void TBinarySummary::WriteStep(int reportStep, double days, const std::vector<double>& values) {
  // Time steps within one report step share a SEQHDR, so the calls must come grouped by report
  // step; going back to an earlier one would start another section.
  if (reportStep != reportStep_) {
    unsmry_.WriteInts("SEQHDR", {reportStep});
    reportStep_ = reportStep;
  }
  std::vector<float> params;
  params.reserve(values.size() + 2);
  params.push_back(static_cast<float>(days));
  params.push_back(static_cast<float>(days / kDaysPerYear));
  for (double value : values) params.push_back(static_cast<float>(value));
  // The counter runs on from 0 across report steps and is not reset by a new SEQHDR.
  unsmry_.WriteInts("MINISTEP", {steps_++});
  unsmry_.WriteReals("PARAMS", params);
}

}  // namespace palvane
