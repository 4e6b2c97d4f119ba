/*
 * Translates deck words to enumerators and back through one table per kind. Reading a word
 * searches the table's texts or, for the two-valued kinds, tests a single word; writing a value
 * indexes the table by the enumerator's number. Both directions use the same strings, so the word
 * written for a value reads back as that value.
 */
#include "core/RunKinds.h"

#include <array>
#include <cstddef>
#include <utility>

namespace palvane {

namespace {

// One table per kind, in the order of its enumerators: the value and the word that selects it.
template <class E, std::size_t N>
using TWordTable = std::array<std::pair<E, std::string>, N>;

const TWordTable<TFormulation, 2> kFormulationWords = {{
    {TFormulation::kImpes, "IMPES"},
    {TFormulation::kImplicit, "IMPLICIT"},
}};

// WordOf takes kCpr, number 2, to the third row, so a new enumerator needs its row at the same
// position here.
const TWordTable<TSolverKind, 4> kSolverKindWords = {{
    {TSolverKind::kBand, "BAND"},
    {TSolverKind::kSparlin, "SPARLIN"},
    {TSolverKind::kCpr, "CPR"},
    {TSolverKind::kSparseLu, "SPARSELU"},
}};

const TWordTable<TWellKind, 2> kWellKindWords = {{
    {TWellKind::kProducer, "Producer"},
    {TWellKind::kInjector, "Injector"},
}};

const TWordTable<TControlKind, 5> kControlWords = {{
    {TControlKind::kNone, ""},
    {TControlKind::kOpr, "OPR"},
    {TControlKind::kLpr, "LPR"},
    {TControlKind::kBhp, "BHP"},
    {TControlKind::kWir, "WIR"},
}};

// The value of `word` in `table`, or `fallback` for a word the table does not hold.
template <class E, std::size_t N>
E ValueOf(const TWordTable<E, N>& table, const std::string& word, E fallback) {
  for (const auto& [value, text] : table)
    if (text == word) return value;
  return fallback;
}

template <class E, std::size_t N>
const std::string& WordOf(const TWordTable<E, N>& table, E value) {
  // The index is not checked, so every enumerator needs a row. The reference returned is to the
  // table's own string, not a copy.
  return table[static_cast<std::size_t>(value)].second;
}

}  // namespace

TFormulation FormulationOf(const std::string& word) {
  // Only the exact word gives kImpes: "impes" or an empty word gives kImplicit.
  return word == WordOf(kFormulationWords, TFormulation::kImpes) ? TFormulation::kImpes
                                                                  : TFormulation::kImplicit;
}
TSolverKind SolverKindOf(const std::string& word) {
  return ValueOf(kSolverKindWords, word, TSolverKind::kBand);
}
TWellKind WellKindOf(const std::string& word) {
  return word == WordOf(kWellKindWords, TWellKind::kProducer) ? TWellKind::kProducer
                                                               : TWellKind::kInjector;
}
TControlKind ControlKindOf(const std::string& word) {
  // An unknown word and the empty one both give kNone, so the result does not tell them apart.
  return ValueOf(kControlWords, word, TControlKind::kNone);
}

const std::string& FormulationWord(TFormulation formulation) {
  return WordOf(kFormulationWords, formulation);
}
const std::string& SolverWord(TSolverKind solver) { return WordOf(kSolverKindWords, solver); }
const std::string& WellKindWord(TWellKind kind) { return WordOf(kWellKindWords, kind); }
const std::string& ControlWord(TControlKind control) { return WordOf(kControlWords, control); }

bool IsControlOfWellKind(TWellKind kind, TControlKind control) {
  // BHP suits both kinds, so it is settled first; kNone fails both tests below and is refused.
  if (control == TControlKind::kBhp) return true;
  return kind == TWellKind::kProducer ? control == TControlKind::kOpr || control == TControlKind::kLpr
                                      : control == TControlKind::kWir;
}

std::string ControlsOfWellKind(TWellKind kind) {
  return kind == TWellKind::kProducer ? "OPR, LPR or BHP" : "WIR or BHP";
}

}  // namespace palvane
