// The process-wide model of the tests that have not yet been given cases, states and files of
// their own: one record with a case, a state and the run's files, each field also under its own
// name, and the forms of the library's functions that read it.
#pragma once

#include <array>
#include <string>

#include "core/Case.h"
#include "core/RunFiles.h"
#include "core/State.h"
#include "drivers/CommandLine.h"
#include "drivers/RunCommand.h"
#include "drivers/Progress.h"
#include "core/BandLayout.h"
#include "core/Banner.h"
#include "core/Calendar.h"
#include "core/CaseLock.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/ExitStatus.h"
#include "core/InputFile.h"
#include "core/OutputFiles.h"
#include "core/RunControl.h"
#include "core/RunKinds.h"
#include "core/RunOptions.h"
#include "core/State.h"
#include "core/TextFormats.h"
#include "core/Warnings.h"
#include "core/uSplitString.h"
#include "core/uUnitSystem.h"
#include "history/MatchParameters.h"
#include "history/MatrixOperations.h"
#include "history/RandomNumber.h"
#include "history/uAdjoint.h"
#include "history/uAdjointFiles.h"
#include "history/uAdjointMatrix.h"
#include "history/uAdjointMemory.h"
#include "history/uObservedData.h"
#include "impes/PressureLinearSystem.h"
#include "impes/uIMPES.h"
#include "implicit/NewtonLinearSystem.h"
#include "implicit/uIMPLICIT.h"
#include "input/DeckWarnings.h"
#include "input/ScheduleCheck.h"
#include "input/uReadInputData.h"
#include "input/uReadMaps.h"
#include "model/uFluid.h"
#include "model/uGrid.h"
#include "model/uInitialization.h"
#include "model/uRock.h"
#include "reports/uGridFiles.h"
#include "reports/uRunReport.h"
#include "reports/uSummaryOutput.h"
#include "reports/uSummaryVectors.h"
#include "reports/uWriteOutputs.h"
#include "solvers/BandLU.h"
#include "solvers/GridPattern.h"
#include "solvers/ImplicitBandSolve.h"
#include "solvers/Krylov.h"
#include "solvers/MarkowitzMatrix.h"
#include "solvers/SolverFactory.h"
#include "solvers/SparseLu.h"
#include "solvers/uSparLin.h"
#include "stepping/LinearSolveTally.h"
#include "stepping/uMassBalance.h"
#include "stepping/uTimeStepSize.h"
#include "wells/WellModel.h"
#include "wells/uPeaceman.h"
#include "wells/uSourceTerm.h"
#include "wells/uUpdateVariables.h"

namespace palvane {

struct TModelState {
  TCase Case;
  TState State;
  TRunFiles Files;
  bool InputError = false;

  // State of the RANMAR random generator
  std::array<double, 98> RanmarU{};  // entries 1..97
  double RanmarC = 0.0, RanmarCD = 0.0, RanmarCM = 0.0;
  int RanmarI97 = 0, RanmarJ97 = 0;
  bool RanmarSeeded = false;
};

inline TModelState Model;
inline TRunOptions RunOptions;

// Brings every name of the model state back to its initial value and closes its files.
void ResetModelState();
// Allocates the per-block maps of the case and the state of the model.
void AllocateModelArrays();
// Releases the arrays of the run; nothing reads the state afterwards.
void ReleaseModelArrays();
// SizeStepHistories of the model's state.
void SizeStepHistories(int n);
// WellNamed among the wells of the model's state.
int WellNamed(const std::string& name);
// BlockNumber of the model's case.
inline int BlockNumber(int i, int j) { return BlockNumber(Model.Case, i, j); }

// Every field under its own name.
inline int& Nx = Model.Case.Nx;
inline int& Ny = Model.Case.Ny;
inline int& NBlocks = Model.Case.NBlocks;
inline double& Thickness = Model.Case.Thickness;
inline double& Dx = Model.Case.Dx;
inline double& Dy = Model.Case.Dy;
inline double& BulkVolume = Model.Case.BulkVolume;
inline int& NWells = Model.Case.NWells;
inline int& NMonitors = Model.Case.NMonitors;
inline int& NRelPermRows = Model.Case.NRelPermRows;
inline int& NParamKinds = Model.Case.NParamKinds;
inline int& NParams = Model.Case.NParams;
inline std::string& UnitSystem = Model.Case.UnitSystem;
inline double& DarcyConst = Model.Case.DarcyConst;
inline double& VolumeFactor = Model.Case.VolumeFactor;
inline double& WellConst = Model.Case.WellConst;
inline double& PStd = Model.Case.PStd;
inline std::string& PressUnit = Model.Case.PressUnit;
inline std::string& VolUnit = Model.Case.VolUnit;
inline double& RockComp = Model.Case.RockComp;
inline double& PRefRock = Model.Case.PRefRock;
inline double& OilBStd = Model.Case.OilBStd;
inline double& WaterBStd = Model.Case.WaterBStd;
inline double& OilComp = Model.Case.OilComp;
inline double& WaterComp = Model.Case.WaterComp;
inline double& OilVisc = Model.Case.OilVisc;
inline double& WaterVisc = Model.Case.WaterVisc;
inline double& OilBDeriv = Model.Case.OilBDeriv;
inline double& WaterBDeriv = Model.Case.WaterBDeriv;
inline double& Swc = Model.Case.Swc;
inline double& Sor = Model.Case.Sor;
inline double& KrwMax = Model.Case.KrwMax;
inline double& KroMax = Model.Case.KroMax;
inline double& Nw = Model.Case.Nw;
inline double& No = Model.Case.No;
inline std::string& RelPermModel = Model.Case.RelPermModel;
inline std::vector<TRelPermRow>& RelPermTable = Model.Case.RelPermTable;
inline double& FwSlopeMax = Model.Case.FwSlopeMax;
inline TIntMatrix& BlockActive = Model.Case.BlockActive;
inline TMatrix& PInit = Model.Case.PInit;
inline TMatrix& SwInit = Model.Case.SwInit;
inline TMatrix& Pressure = Model.State.Pressure;
inline TMatrix& WaterSat = Model.State.WaterSat;
inline TMatrix& PoroRef = Model.Case.PoroRef;
inline TMatrix& Poro = Model.State.Poro;
inline TMatrix& PermX = Model.Case.PermX;
inline TMatrix& PermY = Model.Case.PermY;
inline TMatrix& MultX = Model.Case.MultX;
inline TMatrix& MultY = Model.Case.MultY;
inline TMatrix& BOil = Model.State.BOil;
inline TMatrix& BWater = Model.State.BWater;
inline TMatrix& TransX = Model.Case.TransX;
inline TMatrix& TransY = Model.Case.TransY;
inline TMatrix& TransOilX = Model.State.TransOilX;
inline TMatrix& TransWaterX = Model.State.TransWaterX;
inline TMatrix& TransOilY = Model.State.TransOilY;
inline TMatrix& TransWaterY = Model.State.TransWaterY;
inline TVector& StateVec = Model.State.StateVec;
inline TVector& NewtonRhs = Model.State.NewtonRhs;
inline TMatrix& Jacobian = Model.State.Jacobian;
inline TVector& StepTimes = Model.State.StepTimes;
inline std::vector<TWell>& Wells = Model.State.Wells;
inline std::vector<TMonitor>& Monitors = Model.State.Monitors;
inline std::vector<TObsWell>& ObsWells = Model.Case.ObsWells;
inline std::vector<TObsData>& ObsData = Model.Case.ObsData;
inline int& ReportStep = Model.State.ReportStep;
inline int& NSteps = Model.State.NSteps;
inline double& ReportStepSize = Model.State.ReportStepSize;
inline double& CumTime = Model.State.CumTime;
inline double& Dt = Model.State.Dt;
inline double& StartDate = Model.Case.StartDate;
inline double& CurrentDate = Model.State.CurrentDate;
inline bool& LastReportStep = Model.State.LastReportStep;
inline int& ReportStepLine = Model.State.ReportStepLine;
inline double& ScheduledDays = Model.Case.ScheduledDays;
inline double& SolverTime = Model.State.SolverTime;
inline int& LinearSolves = Model.State.LinearSolves;
inline int& LinearIterations = Model.State.LinearIterations;
inline int& LinearFallbacks = Model.State.LinearFallbacks;
inline double& AvgPressure = Model.State.AvgPressure;
inline double& OilInPlace = Model.State.OilInPlace;
inline double& WaterInPlace = Model.State.WaterInPlace;
inline double& OilInPlaceInit = Model.State.OilInPlaceInit;
inline double& WaterInPlaceInit = Model.State.WaterInPlaceInit;
inline double& OilMassBalance = Model.State.OilMassBalance;
inline double& WaterMassBalance = Model.State.WaterMassBalance;
inline double& CumOilProd = Model.State.CumOilProd;
inline double& CumWaterProd = Model.State.CumWaterProd;
inline double& CumWaterInj = Model.State.CumWaterInj;
inline double& MaxDSw = Model.State.MaxDSw;
inline std::vector<TStepWarning>& StepWarnings = Model.Files.StepWarnings;
inline std::vector<TScheduleChange>& ScheduleChanges = Model.State.ScheduleChanges;
inline std::vector<std::string>& InputWarnings = Model.Case.InputWarnings;
inline double& MaxDP = Model.State.MaxDP;
inline TFormulation& Method = Model.Case.Method;
inline TSolverKind& LinSolver = Model.Case.LinSolver;
inline std::string& MethodWord = Model.Case.MethodWord;
inline std::string& LinSolverWord = Model.Case.LinSolverWord;
inline int& NRMaxIter = Model.Case.NRMaxIter;
inline double& NRTolP = Model.Case.NRTolP;
inline double& NRTolSw = Model.Case.NRTolSw;
inline double& MaxTStep = Model.State.MaxTStep;
inline double& MinTStep = Model.Case.MinTStep;
inline double& InitTStep = Model.Case.InitTStep;
inline double& NextTStep = Model.State.NextTStep;
inline double& DSMax = Model.Case.DSMax;
inline double& DPMax = Model.Case.DPMax;
inline int& MaxCuts = Model.Case.MaxCuts;
inline std::array<bool, 5>& OutputSwitches = Model.Case.OutputSwitches;
inline bool& AdjointOn = Model.Case.AdjointOn;
inline bool& GradientOn = Model.Case.GradientOn;
inline std::string& ObservedDataFile = Model.Case.ObservedDataFile;
inline bool& PerturbObs = Model.Case.PerturbObs;
inline double& DampFactor = Model.Case.DampFactor;
inline int& NObsTimes = Model.Case.NObsTimes;
inline int& NObsWells = Model.Case.NObsWells;
inline bool& ParamPor = Model.Case.ParamPor;
inline bool& ParamPermX = Model.Case.ParamPermX;
inline bool& ParamPermY = Model.Case.ParamPermY;
inline bool& ParamPermH = Model.Case.ParamPermH;
inline int& Seed1 = Model.Case.Seed1;
inline int& Seed2 = Model.Case.Seed2;
inline bool& InputError = Model.InputError;
inline std::array<double, 98>& RanmarU = Model.RanmarU;
inline double& RanmarC = Model.RanmarC;
inline double& RanmarCD = Model.RanmarCD;
inline double& RanmarCM = Model.RanmarCM;
inline int& RanmarI97 = Model.RanmarI97;
inline int& RanmarJ97 = Model.RanmarJ97;
inline bool& RanmarSeeded = Model.RanmarSeeded;
inline std::string& InputFileName = Model.Case.InputFileName;
inline std::string& WorkDir = Model.Case.WorkDir;
inline std::string& ModelName = Model.Case.ModelName;
inline TInputFile& DataFile = Model.Files.DataFile;
inline TLineRange& PoroItemLines = Model.Case.PoroItemLines;
inline TLineRange& PermXItemLines = Model.Case.PermXItemLines;
inline TLineRange& PermYItemLines = Model.Case.PermYItemLines;
inline std::vector<int>& FileNameLines = Model.Case.FileNameLines;
inline std::vector<std::string>& InputFilesRead = Model.Case.InputFilesRead;
inline TLineRange& HistoryItemLines = Model.Case.HistoryItemLines;
inline std::ofstream& OutFile = Model.Files.OutFile;
inline std::ofstream& PresFile = Model.Files.PresFile;
inline std::ofstream& SwFile = Model.Files.SwFile;
inline std::ofstream& WellFile = Model.Files.WellFile;
inline std::ofstream& DebugFile = Model.Files.DebugFile;

// Forms of the library's functions on the model.
// src/Palvane.h
void ReadCaseInput();

// src/core/CaseLock.h
// They act on one lock of the process, which the run of a case and the command that runs it (an
// ensemble member's) share until the run takes its lock as an argument.
TCaseLock& TransitionalCaseLock();
bool LockCase(const std::string& path, std::string& holder);
void StampCaseLock();
void UnlockCase();

// src/core/OutputFiles.h
std::string OutputFolder();
std::string OutputPath(const std::string& extension);
std::vector<std::string> CaseOutputPaths();
void MakeOutputFolder();
void RemoveEarlierResults();
void FlushOutputFiles();
void CloseOutputFile(std::ofstream& file);
void AbandonOutputFiles();

// src/core/RunControl.h
// They act on one TRunControl of the process, TransitionalRunControl.
TRunControl& TransitionalRunControl();
void PassTimeStepBoundary();
void SetTimeStepObserver(void (*observer)());
void PassAcceptedTimeStep();
void AddAcceptedStepObserver(void (*observer)());
void RemoveAcceptedStepObserver(void (*observer)());
void CountNewtonIteration();
long long NewtonIterations();
// Clears the stop request, the signals received, the observers and the count: the state of a run
// that has not started.
void ResetRunControl();

// src/core/Warnings.h
void WriteWarning(const std::string& reportLines, const std::string& consoleLines);
void WriteWarning(const std::string& lines);
void WriteRepeatedWarnings();
void WriteInputWarnings(std::ostream& out);

// src/core/uUnitSystem.h
void SetUnitSystem();

// src/history/MatchParameters.h
std::string SetUpMatch(const TMatchBounds& bounds, TMatchSetup& setup);
void ApplyMatchMaps(const TMatchMaps& maps, int nx, int ny);

// src/history/uAdjoint.h

// src/history/uAdjointFiles.h
void WriteStateFile(int n, double dt);
void RemoveAdjointFiles();
void PrepareScratchDirectory();

// src/history/uAdjointMemory.h
void CheckAdjointMemory();

// src/history/uObservedData.h
void ReadObservedData(const std::string& fileName);
int StepOfTime(double t);
double SimulatedValue(int j, int n);

// src/impes/PressureLinearSystem.h
TPressureWorkspace& ModelPressureWorkspace();
void ReleasePressureSystem();

// src/impes/uIMPES.h
void RunImpesReportStep();

// src/implicit/NewtonLinearSystem.h
TNewtonWorkspace& ModelNewtonWorkspace();
void ReleaseNewtonSystem();

// src/implicit/uIMPLICIT.h
void ComputeImplicitPhaseTrans();
void ComputeResidual();
void AssembleJacobianAt(double dt, int wellStep, bool transposed);
void AssembleBlockJacobianAt(double dt, int wellStep, bool transposed, TBlockCsrMatrix& a);
void RunImplicitReportStep();

// src/input/ScheduleCheck.h
double CheckSchedule();

// src/input/uReadInputData.h
// ReadInputData of the model's case from its DataFile, the model's state then begun from it.
void ReadInputData();
// CheckInputData of the model's case; sets InputError when it fails.
void CheckInputData();
void ReadRecurrentData();
void DeriveModelNames();

// src/input/uReadMaps.h
void ReadMapBody(TInputFile& file, const TStrVector& tokens, TMatrix& map, const TMapItem& item,
                 bool included, const TMatrix* copySource = nullptr);

// src/model/uFluid.h
double OilB(double p);
double WaterB(double p);

// src/model/uGrid.h
void ComputeBulkVolume();
void SetNullBlocks();
void ComputeTransmissibility();

// src/model/uInitialization.h
// InitializeState of the model: its case takes the wells of its state first (their well index),
// its fluid derivatives are computed, and its initial maps are released afterwards.
void InitializeState();
TInPlace InPlaceVolumes();

// src/model/uRock.h
double WaterRelPerm(double Sw);
double OilRelPerm(double Sw);
double WaterRelPermDeriv(double Sw);
double OilRelPermDeriv(double Sw);
double PorosityAt(int i, int j, double p);
// ComputeFwSlopeMax of the model's case, also stored as its FwSlopeMax.
double ComputeFwSlopeMax();

// src/reports/uGridFiles.h
// They write the grid files of one run-wide TGridFiles.
void WriteGridAndInitFiles(const std::string& stem);
void WriteRestartStep();
void CloseGridFiles();

// src/reports/uRunReport.h
void WriteRunSetup();
void WriteScheduleChanges();
void WriteWellTable();

// src/reports/uSummaryOutput.h
// They write the summary files of one run-wide TSummaryOutput; WriteSummaryStart makes the row of
// each accepted time step an observer of the steps and CloseSummaryOutput stops it.
void OpenSummaryOutput(const std::string& stem);
void WriteSummaryStart();
void CloseSummaryOutput();

// src/reports/uWriteOutputs.h
void WriteReportHeader();
void WriteMaps();
void WriteWellHeader();
void WriteWellRow();

// src/solvers/ImplicitBandSolve.h
// With a band workspace of the calling thread.
void SolveAdjointBand(TVector& b, TVector& x);

// src/solvers/uSparLin.h
void SolveNewtonSparse();

// src/stepping/uMassBalance.h
double AveragePressure();
void GlobalMaterialBalance();

// src/wells/WellModel.h
TWellBlock WellBlockAt(double sw, double p);
TWellRates WellRatesAt(const TWell& well, TControlKind control, double target, const TWellBlock& b);

// src/wells/uPeaceman.h
// The deck reader still fills the wells of the state: these take the case's wells from there, and
// ComputeWellIndex gives the indices back to the state's wells.
void RequirePositiveWellIndices();
void ComputeWellIndex();

// src/wells/uSourceTerm.h
double OilRateDPerm(int i, int j, int s, double Sw, double p, int dir);
double WaterRateDPerm(int i, int j, int s, double Sw, double p, int dir);
double WellIndexDPermX(int i, int j, int w);
double WellIndexDPermY(int i, int j, int w);

// src/wells/uUpdateVariables.h
TWellRates BindingControlRates(const TWell& well, int n, const TWellBlock& b);

}  // namespace palvane
