/*
 * Lends the process-wide Model and RunOptions to the library functions of the same names, so that
 * a test can call them without a case, a state or files. A typical function makes one call whose
 * extra arguments pick the library's overload, so it does not call itself. The case lock, the
 * solver workspaces, the grid files and the summary output are kept in static objects outside
 * Model and outlive a reset of it. The case and the state each have their own wells, and several
 * functions copy from one to the other around a call. Reading fills the case first and then begins
 * the state from it.
 */
#include "ModelForms.h"

#include <filesystem>
#include <iostream>

namespace palvane {

// Assigns into the existing object instead of replacing it, because the references of the header
// are bound to its members and must stay valid. RunOptions and the static workspaces and writers
// are not part of Model and keep their contents.
void ResetModelState() { Model = TModelState{}; }

int WellNamed(const std::string& name) { return WellNamed(Wells, name); }

void AllocateModelArrays() {
  AllocateCaseMaps(Model.Case);
  AllocateStateMaps(Model.Case, Model.State);
}

void ReleaseModelArrays() {
  // The bounds of -1 ask for an empty matrix, where a used one has indices from 1.
  DimIntMatrix(BlockActive, -1, -1);
  // The list holds addresses, so the loop empties the model's own maps and not copies of them.
  // PoroRef belongs to the case, the others to the state.
  for (TMatrix* map : {&PoroRef, &Poro, &BOil, &BWater, &Pressure, &WaterSat, &TransOilX,
                       &TransWaterX, &TransOilY, &TransWaterY})
    DimMatrix(*map, -1, -1);
  // Swapping with a temporary hands it the storage, which is freed at the end of the statement;
  // clear() would keep the capacity. The wells of the case and of the state are separate vectors,
  // so both are swapped.
  std::vector<TWell>().swap(Model.Case.Wells);
  std::vector<TWell>().swap(Model.State.Wells);
  std::vector<TRelPermRow>().swap(RelPermTable);
  std::vector<TObsWell>().swap(ObsWells);
  std::vector<TObsData>().swap(ObsData);
}

void SizeStepHistories(int n) { SizeStepHistories(Model.State, n); }


// src/Palvane.cpp
void ReadCaseInput() {
  // The case must be filled before BeginState, which takes it as the source of the state.
  ReadCaseInput(Model.Case, Model.Files.DataFile, RunOptions);
  BeginState(Model.Case, Model.State);
}

// src/core/CaseLock.cpp
// Never destroyed: a process that exits holding it leaves its lock file, as the system releases
// the lock itself.
TCaseLock& TransitionalCaseLock() {
  // Only the reference is static, so no destructor is registered for the object itself. The first
  // call creates it and later calls return the same lock, which is what lets Lock, Stamp and
  // Unlock work together.
  static TCaseLock& lock = *new TCaseLock;
  return lock;
}
bool LockCase(const std::string& path, std::string& holder) { return TransitionalCaseLock().Lock(path, holder); }
void StampCaseLock() { TransitionalCaseLock().Stamp(); }
void UnlockCase() { TransitionalCaseLock().Unlock(); }

// src/core/InputFile.cpp


// src/core/OutputFiles.cpp

std::string OutputFolder() { return Model.Case.OutputFolder; }
std::string OutputPath(const std::string& extension) {
  return OutputPath(Model.Case, extension);
}
std::vector<std::string> CaseOutputPaths() { return CaseOutputPaths(Model.Case); }
// Works from the run options, whereas OutputFolder and OutputPath read the case; changing only the
// case's folder does not change what is passed here.
void MakeOutputFolder() { MakeOutputFolder(RunOptions); }
void RemoveEarlierResults() { RemoveEarlierResults(Model.Case); }
void FlushOutputFiles() { FlushOutputFiles(Model.Files); }
void CloseOutputFile(std::ofstream& file) {
  // A file that was never opened, or is already closed, is left alone, so a repeated call does
  // nothing.
  if (file.is_open()) CloseOutputFile(Model.Files, file);
}
void AbandonOutputFiles() { AbandonOutputFiles(Model.Files); }

// src/core/RunControl.cpp
TRunControl& TransitionalRunControl() { return Model.Files.Control; }
void PassTimeStepBoundary() { TransitionalRunControl().PassTimeStepBoundary(); }
void SetTimeStepObserver(void (*observer)()) {
  // A null pointer is turned into an empty std::function, the state of having no observer; both
  // branches of the conditional convert to that type.
  TransitionalRunControl().SetTimeStepObserver(observer == nullptr ? std::function<void()>() : observer);
}
void PassAcceptedTimeStep() { TransitionalRunControl().PassAcceptedTimeStep(); }
void AddAcceptedStepObserver(void (*observer)()) { TransitionalRunControl().AddAcceptedStepObserver(observer); }
void RemoveAcceptedStepObserver(void (*observer)()) { TransitionalRunControl().RemoveAcceptedStepObserver(observer); }
void CountNewtonIteration() { TransitionalRunControl().CountNewtonIteration(); }
long long NewtonIterations() { return TransitionalRunControl().NewtonIterations(); }
void ResetRunControl() {
  // The received signals are cleared by a call of their own, besides the fresh control.
  // ResetModelState also replaces the control, as part of the files, but does not make this call.
  ForgetStopSignals();
  Model.Files.Control = TRunControl();
}

// src/core/Warnings.cpp

void WriteWarning(const std::string& reportLines, const std::string& consoleLines) {
  WriteWarning(Model.Files, reportLines, consoleLines);
}
void WriteWarning(const std::string& lines) { WriteWarning(Model.Files, lines); }
void WriteRepeatedWarnings() { WriteRepeatedWarnings(Model.Files); }
// Input warnings are kept in the case, while step warnings are kept in the run's files, so this
// one takes its stream from the caller.
void WriteInputWarnings(std::ostream& out) { WriteInputWarnings(Model.Case, out); }

// src/core/uUnitSystem.cpp

void SetUnitSystem() { SetUnitSystem(Model.Case); }

// src/history/MatchParameters.cpp

std::string SetUpMatch(const TMatchBounds& bounds, TMatchSetup& setup) {
  return SetUpMatch(Model.Case, bounds, setup);
}
void ApplyMatchMaps(const TMatchMaps& maps, int nx, int ny) { ApplyMatchMaps(Model.Case, maps, nx, ny); }

// src/history/uAdjoint.cpp


// src/history/uAdjointFiles.cpp


void WriteStateFile(int n, double dt) { WriteStateFile(Model.Case, Model.State, n, dt); }
void RemoveAdjointFiles() { RemoveAdjointFiles(Model.Case); }
void PrepareScratchDirectory() { PrepareScratchDirectory(Model.Case); }

// src/history/uAdjointMemory.cpp

void CheckAdjointMemory() { CheckAdjointMemory(Model.Case); }

// src/history/uObservedData.cpp

void ReadObservedData(const std::string& fileName) {
  // The wells handed over are the state's, which the deck reader fills, not the case's copy.
  ReadObservedData(Model.Case, Model.Files.DataFile, Model.State.Wells, fileName);
}
int StepOfTime(double t) { return StepOfTime(Model.State, t); }
double SimulatedValue(int j, int n) { return SimulatedValue(Model.Case, Model.State, j, n); }

// src/impes/PressureLinearSystem.cpp

TPressureWorkspace& ModelPressureWorkspace() {
  // Created at the first call and then shared by each IMPES report step, so its storage can be
  // reused between steps until ReleasePressureSystem is called.
  static TPressureWorkspace workspace;
  return workspace;
}

void ReleasePressureSystem() { ModelPressureWorkspace().Release(); }

// src/impes/uIMPES.cpp

void RunImpesReportStep() { RunImpesReportStep(Model.Case, Model.State, Model.Files, ModelPressureWorkspace()); }

// src/implicit/NewtonLinearSystem.cpp

TNewtonWorkspace& ModelNewtonWorkspace() {
  // One workspace serves the whole implicit path: RunImplicitReportStep gets all of it, while the
  // transmissibility and Jacobian functions get its Assembly part. What one of them leaves there
  // is therefore visible to the next.
  static TNewtonWorkspace workspace;
  return workspace;
}

void ReleaseNewtonSystem() { ModelNewtonWorkspace().Release(); }

// src/implicit/uIMPLICIT.cpp

void ComputeImplicitPhaseTrans() {
  ComputeImplicitPhaseTrans(Model.Case, Model.State, ModelNewtonWorkspace().Assembly);
}

void ComputeResidual() { ComputeResidual(Model.Case, Model.State); }

void AssembleJacobianAt(double dt, int wellStep, bool transposed) {
  AssembleJacobianAt(Model.Case, Model.State, ModelNewtonWorkspace().Assembly, dt, wellStep, transposed);
}

// The caller owns the block matrix a and passes it in; AssembleJacobianAt has no such argument.
void AssembleBlockJacobianAt(double dt, int wellStep, bool transposed, TBlockCsrMatrix& a) {
  AssembleBlockJacobianAt(Model.Case, Model.State, ModelNewtonWorkspace().Assembly, dt, wellStep, transposed, a);
}

void RunImplicitReportStep() { RunImplicitReportStep(Model.Case, Model.State, Model.Files, ModelNewtonWorkspace()); }

// src/input/ScheduleCheck.cpp

double CheckSchedule() { return CheckSchedule(Model.Case, Model.Files.DataFile, RunOptions); }

// src/input/uReadInputData.cpp

void ReadInputData() {
  ReadInputData(Model.Case, Model.Files.DataFile, RunOptions);
  BeginState(Model.Case, Model.State);
}
void CheckInputData() {
  // The flag is only ever raised here. A later check that succeeds does not lower it, so it has to
  // be reset before another case is judged by it.
  if (!CheckInputData(Model.Case)) Model.InputError = true;
}
void DeriveModelNames() { DeriveModelNames(Model.Case, RunOptions); }

// src/input/uReadMaps.cpp

void ReadMapBody(TInputFile& file, const TStrVector& tokens, TMatrix& map, const TMapItem& item,
                 bool included, const TMatrix* copySource) {
  ReadMapBody(Model.Case, file, tokens, map, item, included, copySource);
}

// src/input/uReadRecurrentData.cpp

void ReadRecurrentData() { ReadRecurrentData(Model.Case, Model.State, Model.Files); }

// src/model/uFluid.cpp

double OilB(double p) { return OilB(Model.Case, p); }
double WaterB(double p) { return WaterB(Model.Case, p); }

// src/model/uGrid.cpp

void ComputeBulkVolume() { ComputeBulkVolume(Model.Case); }
void SetNullBlocks() { SetNullBlocks(Model.Case); }
void ComputeTransmissibility() { ComputeTransmissibility(Model.Case); }

// src/model/uInitialization.cpp

void InitializeState() {
  // The well index of the old form is set in the state's wells, which the state begins from.
  Model.Case.Wells = Model.State.Wells;
  // The derivatives are stored in the case, so they must be there before the state is made from
  // it. The initial maps go last, once the state no longer needs them; another call needs them
  // filled again.
  ComputeFluidDerivatives(Model.Case);
  InitializeState(Model.Case, Model.State);
  ReleaseInitialMaps(Model.Case);
}
TInPlace InPlaceVolumes() { return InPlaceVolumes(Model.Case, Model.State); }

// src/model/uRock.cpp

double WaterRelPerm(double Sw) { return WaterRelPerm(Model.Case, Sw); }
double OilRelPerm(double Sw) { return OilRelPerm(Model.Case, Sw); }
double WaterRelPermDeriv(double Sw) { return WaterRelPermDeriv(Model.Case, Sw); }
double OilRelPermDeriv(double Sw) { return OilRelPermDeriv(Model.Case, Sw); }
double PorosityAt(int i, int j, double p) { return PorosityAt(Model.Case, i, j, p); }
double ComputeFwSlopeMax() { return Model.Case.FwSlopeMax = ComputeFwSlopeMax(Model.Case); }

// src/reports/uGridFiles.cpp

namespace {
// The same object must serve opening, each restart step and closing, since it holds the files
// between those calls.
TGridFiles& ModelGridFiles() {
  static TGridFiles files;
  return files;
}
}  // namespace

void WriteGridAndInitFiles(const std::string& stem) { ModelGridFiles().Open(Model.Case, stem); }
void WriteRestartStep() { ModelGridFiles().WriteRestartStep(Model.Case, Model.State); }
void CloseGridFiles() { ModelGridFiles().Close(); }

// src/reports/uRunReport.cpp

void WriteRunSetup() { WriteRunSetup(Model.Case, Model.State, Model.Files.OutFile); }
void WriteScheduleChanges() { WriteScheduleChanges(Model.State, Model.Files.OutFile); }
void WriteWellTable() { WriteWellTable(Model.Case, Model.State, Model.Files.OutFile); }

// src/reports/uSummaryOutput.cpp

namespace {
TSummaryOutput& ModelSummaryOutput() {
  static TSummaryOutput output;
  return output;
}
// Takes no arguments because an accepted-step observer is a plain function pointer; it finds the
// output and the model by itself. The same pointer is used to add and to remove it.
void WriteSummaryStep() { ModelSummaryOutput().WriteStep(Model.Case, Model.State); }
}  // namespace

void OpenSummaryOutput(const std::string& stem) {
  // Ends an earlier summary first, so that its observer is gone before new files are opened and a
  // step is not written twice. This also runs when nothing has been opened yet.
  CloseSummaryOutput();
  ModelSummaryOutput().Open(Model.Case, Model.State, stem);
}
void WriteSummaryStart() {
  // Steps are observed only if WriteStart returns true; otherwise no row is requested for them.
  if (ModelSummaryOutput().WriteStart(Model.Case, Model.State))
    AddAcceptedStepObserver(WriteSummaryStep);
}
void CloseSummaryOutput() {
  // The observer is removed before the files are closed, so that no accepted step can reach a
  // closed output.
  RemoveAcceptedStepObserver(WriteSummaryStep);
  ModelSummaryOutput().Close();
}

// src/reports/uWriteOutputs.cpp

void WriteReportHeader() { WriteReportHeader(Model.Case, Model.State, Model.Files.OutFile); }
void WriteMaps() { WriteMaps(Model.Case, Model.State, Model.Files); }
void WriteWellHeader() { WriteWellHeader(Model.Case, Model.State, Model.Files.WellFile); }
void WriteWellRow() { WriteWellRow(Model.Case, Model.State, Model.Files.WellFile); }

// src/solvers/ImplicitBandSolve.cpp

namespace {
// The band workspace of the callers of the old forms; it goes with them.
thread_local TBandWorkspace transitionalNewtonBandWorkspace;
}  // namespace

// Only the workspace belongs to the calling thread; the case and the state are still the shared
// Model.
void SolveAdjointBand(TVector& b, TVector& x) {
  SolveAdjointBand(Model.Case, Model.State, transitionalNewtonBandWorkspace, b, x);
}

// src/solvers/uSparLin.cpp

void SolveNewtonSparse() { SolveNewtonSparse(Model.Case, Model.State); }

// src/stepping/uMassBalance.cpp

double AveragePressure() { return AveragePressure(Model.Case, Model.State); }

void GlobalMaterialBalance() { GlobalMaterialBalance(Model.Case, Model.State); }

// src/wells/WellModel.cpp

TWellBlock WellBlockAt(double sw, double p) { return WellBlockAt(Model.Case, sw, p); }

TWellRates WellRatesAt(const TWell& well, TControlKind control, double target, const TWellBlock& b) {
  return WellRatesAt(Model.Case, well, control, target, b);
}

// src/wells/uPeaceman.cpp

namespace {
// Wells are numbered from 1, so with NWells = 2 entries 1 and 2 are copied and both vectors need
// at least three elements. The caller has just copied the state's vector into the case, which
// keeps their sizes equal. Only WI is written; the other fields of the state's wells stay as they
// are.
void GiveWellIndicesToState() {
  for (int w = 1; w <= Model.Case.NWells; ++w) Model.State.Wells[w].WI = Model.Case.Wells[w].WI;
}
}  // namespace

void RequirePositiveWellIndices() {
  // Replaces all the case's wells, so a change made only there is lost. Nothing is copied back
  // afterwards.
  Model.Case.Wells = Model.State.Wells;
  RequirePositiveWellIndices(Model.Case);
}

void ComputeWellIndex() {
  Model.Case.Wells = Model.State.Wells;
  try {
    ComputeWellIndex(Model.Case);
  } catch (const TWellInNullBlock&) {
    // Indices set before the well in a null block was met still reach the state, and the same
    // exception then goes on to the caller. Any other exception skips this copy and leaves the
    // state's indices unchanged.
    GiveWellIndicesToState();
    throw;
  }
  GiveWellIndicesToState();
}

// src/wells/uSourceTerm.cpp

double OilRateDPerm(int i, int j, int s, double Sw, double p, int dir) {
  return OilRateDPerm(Model.Case, Model.State, i, j, s, Sw, p, dir);
}

double WaterRateDPerm(int i, int j, int s, double Sw, double p, int dir) {
  return WaterRateDPerm(Model.Case, Model.State, i, j, s, Sw, p, dir);
}

double WellIndexDPermX(int i, int j, int w) { return WellIndexDPermX(Model.Case, Model.State, i, j, w); }

double WellIndexDPermY(int i, int j, int w) { return WellIndexDPermY(Model.Case, Model.State, i, j, w); }

// src/wells/uUpdateVariables.cpp

TWellRates BindingControlRates(const TWell& well, int n, const TWellBlock& b) {
  // The well and the block values come from the caller and only the case from Model, so a test can
  // pass a well it has altered without storing it in the state.
  return BindingControlRates(Model.Case, well, n, b);
}

}  // namespace palvane
