// The scratch directory "prime" and the per-time-step state files of history matching.
#pragma once

#include <string>

#include "core/Case.h"
#include "core/RunControl.h"
#include "core/State.h"
#include "core/Matrices.h"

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
// `st`, which the adjoint sweep reads back (IMPES keeps no state files), through an observer of
// `control`; returns its handle (0 for none), which StopStateFiles takes to end that.
int StartStateFiles(const TCase& c, const TState& st, TRunControl& control);
void StopStateFiles(TRunControl& control, int handle);

}  // namespace palvane
