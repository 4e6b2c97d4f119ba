// The scratch directory "prime" and the per-time-step state files of history matching.
#pragma once

#include <string>

#include "core/matrices.h"

namespace palvane {

// OutputFolder() + "prime/".
std::string AdjointDirectory();
// Creates the state file of step n from StateVec, at time CumTime - ReportStepSize + dt.
void WriteStateFile(int n, double dt);
// Reads the state file of step n into V[1..2*NBlocks].
void ReadStateFile(int n, TVector& V);
// Deletes this case's state files from the scratch directory, then the directory when it is empty.
void RemoveAdjointFiles();

}  // namespace palvane
