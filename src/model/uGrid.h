// Grid geometry: bulk volume, null blocks and face transmissibilities.
#pragma once

namespace palvane {

// BulkVolume := Dx*Dy*Thickness/VolumeFactor, reservoir bbl (FIELD) or m3.
void ComputeBulkVolume();
// Every block with BlockActive = 0 gets porosity 1e-5 and zero permeability.
void SetNullBlocks();
// TransX, TransY from harmonic-mean permeabilities; releases MultX, MultY and, without history
// matching, PermX, PermY.
void ComputeTransmissibility();

}  // namespace palvane
