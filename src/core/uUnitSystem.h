// Unit systems: FIELD (psi, ft, STB) or metric (kgf/cm2, m, m3). No input value is converted; the
// choice sets the four conversion constants and the unit labels of the reports.
#pragma once

#include "core/Case.h"

namespace palvane {

// Sets DarcyConst, VolumeFactor, WellConst, PStd, PressUnit and VolUnit from UnitSystem: the FIELD
// values when it is exactly "FIELD", the metric values for any other word, in the case.
void SetUnitSystem(TCase& c);

}  // namespace palvane
