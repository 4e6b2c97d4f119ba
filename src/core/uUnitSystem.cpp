#include "core/uUnitSystem.h"

#include "core/uGlobalVariables.h"

namespace palvane {

void SetUnitSystem() {
  if (UnitSystem == "FIELD") {
    DarcyConst = 0.001127115;  // transmissibility constant, rb/(day*psi) per md*ft
    VolumeFactor = 5.614584;   // cubic feet per reservoir barrel
    WellConst = 141.2056;      // 1/(2*pi*DarcyConst)
    PStd = 14.69595;           // standard pressure, psi
    PressUnit = "psi";
    VolUnit = "STB";
  } else {
    DarcyConst = 0.0083612040134;
    VolumeFactor = 1.0;
    WellConst = 19.0349311937;
    PStd = 1.033227;  // kgf/cm2
    PressUnit = "kgf/cm2";
    VolUnit = "m3-std";
  }
}

}  // namespace palvane
