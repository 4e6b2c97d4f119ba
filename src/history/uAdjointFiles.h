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
// The scratch directory of a history-matching run, holding none of this case's state files: old
// ones are removed, then the directory is made if it is not there (TRunError when it cannot be).
void PrepareScratchDirectory();
// The state file of the accepted time step NSteps, from StateVec.
void WriteAcceptedStateFile();
// From now on every accepted time step of the fully implicit formulation writes its state file,
// which the adjoint sweep reads back (IMPES keeps no state files); StopStateFiles ends that.
void StartStateFiles();
void StopStateFiles();

}  // namespace palvane
