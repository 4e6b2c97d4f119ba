// Grid geometry: bulk volume, null blocks and face transmissibilities.
#pragma once

#include "core/Case.h"

namespace palvane {

// BulkVolume := Dx*Dy*Thickness/VolumeFactor, reservoir bbl (FIELD) or m3.
void ComputeBulkVolume(TCase& c);
// Every block with BlockActive = 0 gets porosity 1e-5 and zero permeability.
void SetNullBlocks(TCase& c);
// TransX, TransY from harmonic-mean permeabilities; releases MultX, MultY and, without history
// matching, PermX, PermY.
void ComputeTransmissibility(TCase& c);

// Harmonic mean 2/(1/k1 + 1/k2) of two block permeabilities, md. A side that does not conduct
// (k <= 0) makes the face sealed: the result is exactly 0, never a division by zero.
double FacePermeability(double k1, double k2);

}  // namespace palvane
