// The kinds of the model in failure messages: a test writes `<< control` and reads the word the
// files use ("BHP"), and googletest shows the word when two kinds differ.
#pragma once

#include <ostream>

#include "core/RunKinds.h"

namespace palvane {

inline std::ostream& operator<<(std::ostream& out, TControlKind control) {
  return out << (control == TControlKind::kNone ? "(none)" : ControlWord(control));
}
inline std::ostream& operator<<(std::ostream& out, TWellKind kind) { return out << WellKindWord(kind); }
inline std::ostream& operator<<(std::ostream& out, TSolverKind solver) { return out << SolverWord(solver); }
inline std::ostream& operator<<(std::ostream& out, TFormulation formulation) {
  return out << FormulationWord(formulation);
}

}  // namespace palvane
