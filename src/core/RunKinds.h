// The kinds that deck words select: the formulation, the linear solver, the kind of a well and the
// type of a well control. The reader turns each word into its value once; everything after it
// compares values. The texts that the files and messages write for a value are made here too,
// so that every report, summary and page keeps the words it has always written.
#pragma once

#include <string>
#include <vector>

namespace palvane {

// Item 25: "IMPES" selects the implicit-pressure, explicit-saturation formulation; any other word
// the fully implicit one.
enum class TFormulation { kImpes, kImplicit };

// Item 26: "CPR" and "SPARSELU" select the sparse solvers of the block (or pressure) system,
// "SPARLIN" the Markowitz sparse solver of the fully implicit formulation; "BAND", and any other
// word, the band solver.
enum class TSolverKind { kBand, kSparlin, kCpr, kSparseLu };

// A well's kind: "Producer" or "Injector".
enum class TWellKind { kProducer, kInjector };

// The type of a well control: "OPR", "LPR", "BHP" or "WIR". kNone stands for a step whose control
// was not set yet, which gives no rate.
enum class TControlKind { kNone, kOpr, kLpr, kBhp, kWir };

// Every word of the linear-solver item, for the reader's warning about an unknown one.
inline const std::vector<std::string> kSolverWords = {"CPR", "SPARSELU", "SPARLIN", "BAND"};

TFormulation FormulationOf(const std::string& word);
TSolverKind SolverKindOf(const std::string& word);
// "Producer" gives kProducer; any other word kInjector (the reader accepts only the two words).
TWellKind WellKindOf(const std::string& word);
// kNone for any word but the four control types (exact, case-sensitive).
TControlKind ControlKindOf(const std::string& word);

// The words of the values: "IMPES"/"IMPLICIT", "BAND"/"SPARLIN"/"CPR"/"SPARSELU",
// "Producer"/"Injector", "OPR"/"LPR"/"BHP"/"WIR" and "" for kNone.
const std::string& FormulationWord(TFormulation formulation);
const std::string& SolverWord(TSolverKind solver);
const std::string& WellKindWord(TWellKind kind);
const std::string& ControlWord(TControlKind control);

// Whether a well of `kind` can be held to `control`: OPR, LPR or BHP a producer, WIR or BHP an
// injector (any other would leave the well without a rate).
bool IsControlOfWellKind(TWellKind kind, TControlKind control);
// The controls of a well of `kind` for messages: "OPR, LPR or BHP", "WIR or BHP".
std::string ControlsOfWellKind(TWellKind kind);

// Whether the solver is one of the sparse solvers of the block system ("CPR", "SPARSELU").
inline bool IsSparseSolver(TSolverKind solver) {
  return solver == TSolverKind::kCpr || solver == TSolverKind::kSparseLu;
}

}  // namespace palvane
