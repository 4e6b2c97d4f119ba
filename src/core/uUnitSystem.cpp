#include "core/uUnitSystem.h"


namespace palvane {

void SetUnitSystem(TCase& c) {
  if (c.UnitSystem == "FIELD") {
    c.DarcyConst = 0.001127115;  // transmissibility constant, rb/(day*psi) per md*ft
    c.VolumeFactor = 5.614584;   // cubic feet per reservoir barrel
    c.WellConst = 141.2056;      // 1/(2*pi*DarcyConst)
    c.PStd = 14.69595;           // standard pressure, psi
    c.PressUnit = "psi";
    c.VolUnit = "STB";
  } else {
    c.DarcyConst = 0.0083612040134;
    c.VolumeFactor = 1.0;
    c.WellConst = 19.0349311937;
    c.PStd = 1.033227;  // kgf/cm2
    c.PressUnit = "kgf/cm2";
    c.VolUnit = "m3-std";
  }
}

}  // namespace palvane
