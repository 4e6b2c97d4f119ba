// The process-wide model of the layers not yet given their case, state and files as arguments:
// one record holding a case, its state and its files, each field also under its own name.
#pragma once

#include <array>
#include <string>

#include "core/Case.h"
#include "core/RunFiles.h"
#include "core/State.h"

namespace palvane {

// Groups the data by lifetime: Case holds what the input describes, State what changes as the run
// advances, Files the open streams and the warnings of the current report step. The default member
// initializers matter, because ResetModelState assigns a freshly built record: a scalar added here
// without one relies on value initialization alone for its starting value.
struct TModelState {
  TCase Case;
  TState State;
  TRunFiles Files;
  bool InputError = false;

  // State of the RANMAR random generator
  std::array<double, 98> RanmarU{};  // entries 1..97
  // The arithmetic sequence that RANMAR mixes into its lagged sequence: each draw lowers C by CD
  // and adds CM when the result is negative, which keeps C from drifting below zero.
  double RanmarC = 0.0, RanmarCD = 0.0, RanmarCM = 0.0;
  // Positions in RanmarU of the two entries that the next draw combines. Each moves down by one
  // per draw and wraps from 1 to 97, so the initial 0 is no valid position and seeding has to come
  // before the first draw.
  int RanmarI97 = 0, RanmarJ97 = 0;
  bool RanmarSeeded = false;
};

// One object shared by every source file that includes this header. The names below are references
// bound once to its fields, so a reset must assign to Model in place; they then show the new
// values without being bound again. A write through a name is seen at once by a function that is
// handed Model.Case or Model.State. A TCaseRun holds a case and a state of its own, which these
// names do not reach.
inline TModelState Model;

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
// This count belongs to the case, while Wells below names the state's vector, so code that changes
// one has to keep the other in step.
inline int& NWells = Model.Case.NWells;
inline int& NMonitors = Model.Case.NMonitors;
inline int& NRelPermRows = Model.Case.NRelPermRows;
inline int& NParamKinds = Model.Case.NParamKinds;
// TCaseRun derives this field in its own case as NParamKinds * NBlocks: two kinds on 500 blocks
// give 1000 parameters.
inline int& NParams = Model.Case.NParams;
inline std::string& UnitSystem = Model.Case.UnitSystem;
// SetUnitSystem fills this constant, VolumeFactor, WellConst and PStd together from UnitSystem,
// and they must stay a matching set. WellConst is 1 / (2 * pi * DarcyConst) in both systems:
// 0.0083612040134 gives about 19.0349 in the metric one.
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
// Indexed [i][j] from 1, like the other block maps. CaseMapFault accepts 0 and 1 only, and the map
// checks skip a block whose value is not positive.
inline TIntMatrix& BlockActive = Model.Case.BlockActive;
inline TMatrix& PInit = Model.Case.PInit;
inline TMatrix& SwInit = Model.Case.SwInit;
// The current pressure, in the state; PInit above is the input map in the case. Changing PInit
// once the state has been initialized does not by itself change this map.
inline TMatrix& Pressure = Model.State.Pressure;
inline TMatrix& WaterSat = Model.State.WaterSat;
inline TMatrix& PoroRef = Model.Case.PoroRef;
// Porosity in the state, apart from the reference porosity PoroRef in the case, which is the one
// CaseMapFault checks.
inline TMatrix& Poro = Model.State.Poro;
inline TMatrix& PermX = Model.Case.PermX;
inline TMatrix& PermY = Model.Case.PermY;
inline TMatrix& MultX = Model.Case.MultX;
inline TMatrix& MultY = Model.Case.MultY;
inline TMatrix& BOil = Model.State.BOil;
inline TMatrix& BWater = Model.State.BWater;
inline TMatrix& TransX = Model.Case.TransX;
inline TMatrix& TransY = Model.Case.TransY;
// The phase transmissibilities of this and the following three maps belong to the state, whereas
// TransX and TransY belong to the case and are computed before the state is initialized.
inline TMatrix& TransOilX = Model.State.TransOilX;
inline TMatrix& TransWaterX = Model.State.TransWaterX;
inline TMatrix& TransOilY = Model.State.TransOilY;
inline TMatrix& TransWaterY = Model.State.TransWaterY;
inline TVector& StateVec = Model.State.StateVec;
inline TVector& NewtonRhs = Model.State.NewtonRhs;
inline TMatrix& Jacobian = Model.State.Jacobian;
inline TVector& StepTimes = Model.State.StepTimes;
// The wells of the state, not those of Model.Case.Wells, which have no short name here. WellNamed
// without a well list searches these.
inline std::vector<TWell>& Wells = Model.State.Wells;
inline std::vector<TMonitor>& Monitors = Model.State.Monitors;
inline std::vector<TObsWell>& ObsWells = Model.Case.ObsWells;
inline std::vector<TObsData>& ObsData = Model.Case.ObsData;
inline int& ReportStep = Model.State.ReportStep;
inline int& NSteps = Model.State.NSteps;
inline double& ReportStepSize = Model.State.ReportStepSize;
// Days from the start. TCaseRun adds ReportStepSize before it calls the solver, so within a report
// step the field already holds the time of its end: after 30 days, a 31-day step is solved with 61
// here.
inline double& CumTime = Model.State.CumTime;
inline double& Dt = Model.State.Dt;
inline double& StartDate = Model.Case.StartDate;
inline double& CurrentDate = Model.State.CurrentDate;
// The loop condition of a TCaseRun: once true, no further report step is run.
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
// Entries last for one report step. They must be cleared at its end, or the first occurrence of a
// warning in the next one would pass for a repeat.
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
// This flag and the next three follow the order of TGradientKind, and TCaseRun indexes its list of
// them by that enum.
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
// The stream itself and not a copy, so ResetModelState closes it when it replaces Files; finish
// writing before a reset.
inline std::ofstream& OutFile = Model.Files.OutFile;
inline std::ofstream& PresFile = Model.Files.PresFile;
inline std::ofstream& SwFile = Model.Files.SwFile;
inline std::ofstream& WellFile = Model.Files.WellFile;
inline std::ofstream& DebugFile = Model.Files.DebugFile;

}  // namespace palvane
