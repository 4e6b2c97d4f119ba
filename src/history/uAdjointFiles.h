// The scratch directory "prime" and the per-time-step state files of history matching.
#pragma once

#include <string>

#include "core/Case.h"
#include "core/State.h"
#include "core/matrices.h"

namespace palvane {

// The case's OutputFolder + "prime/".
std::string AdjointDirectory(const TCase& c);
// Creates the state file of step n of the case from the state's StateVec, at time
// CumTime - ReportStepSize + dt.
void WriteStateFile(const TCase& c, const TState& st, int n, double dt);
// Reads the state file of step n of the case into V[1..2*NBlocks].
void ReadStateFile(const TCase& c, int n, TVector& V);
// Deletes the case's state files from the scratch directory, then the directory when it is empty.
void RemoveAdjointFiles(const TCase& c);
// The scratch directory of a history-matching run, holding none of the case's state files: old
// ones are removed, then the directory is made if it is not there (TRunError when it cannot be).
void PrepareScratchDirectory(const TCase& c);
// The state file of the accepted time step NSteps of the state, from its StateVec.
void WriteAcceptedStateFile(const TCase& c, const TState& st);
// From now on every accepted time step of the fully implicit formulation writes the state file of
// the process-wide model, which the adjoint sweep reads back (IMPES keeps no state files);
// StopStateFiles ends that.
void StartStateFiles(const TCase& c);
void StopStateFiles();

// Forms that read the process-wide model, for callers not yet converted.
void WriteStateFile(int n, double dt);
void RemoveAdjointFiles();
void PrepareScratchDirectory();
void StartStateFiles();

}  // namespace palvane
