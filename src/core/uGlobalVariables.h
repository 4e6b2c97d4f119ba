// The model state: one process-wide set of named globals that every part of the simulator reads
// and writes directly.
//
// All of it lives in one record, `Model`, so that `ResetModelState` can bring the whole state back
// to its initial values in one assignment (tests and repeated runs start clean). Every field is also
// reachable under its own name (`Nx`, `Pressure`, `Wells`, ...) through a reference, which is how
// the rest of the code uses it.
//
// Units: pressure in psi (FIELD) or kgf/cm2 (metric), lengths in ft or m, times in days,
// permeability in md, viscosity in cp, rates in standard volumes per day. Block (i, j) has
// i = 1..Nx along x and j = 1..Ny along y; its block number is n = (j - 1) * Nx + i.
#pragma once

#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "core/InputFile.h"
#include "core/RunKinds.h"
#include "core/matrices.h"

namespace palvane {

// Per time step: the control types of a well.
using TControlVector = std::vector<TControlKind>;

// One well, in a single block, completed over the whole thickness. Per-step arrays are indexed by
// time-step number 0..NSteps.
struct TWell {
  std::string Name;      // lookups by name compare exactly and take the first match
  TWellKind Kind = TWellKind::kProducer;  // producer or water injector
  int I = 0, J = 0;      // block holding the well
  double Rw = 0.0;       // wellbore radius, ft or m
  double Skin = 0.0;     // skin factor
  TControlVector Control;        // primary control per step; kNone until set
  TControlVector SolvedControl;  // per step: the control the step's results were computed with
  TControlKind Control2 = TControlKind::kNone;  // secondary control (limit) type
  double Target = 0.0;   // value of the primary control in force (rate or bottom-hole pressure)
  double Target2 = 0.0;  // value of the secondary control
  TStrVector Status;     // "OPEN" or "CLOSED" per step
  double WI = 0.0;       // well index, rb*cp/(day*psi) in FIELD units
  double RoFactor = 0.0; // > 0 selects ro = RoFactor * sqrt(Dx*Dy/pi)
  int LocationLine = 0;  // line of the input data file holding I, J, Rw, skin and RoFactor
  TVector LprHist, OprHist, WprHist, WirHist, BhpHist;  // per-step rates (std vol/day) and BHP
  double CumOil = 0.0, CumWater = 0.0, CumInj = 0.0;    // cumulative volumes, std vol
  int LimitSwitches = 0;  // switches between primary control and limit since the last well table
};

// A change that a schedule record made to a well, as the record gave it.
struct TScheduleChange {
  std::string Keyword;  // "WCONTROL", "OPEN" or "CLOSED"
  std::string Well;
  TControlKind Control = TControlKind::kNone;  // of a WCONTROL: the control type
  std::string Value;                           // of a WCONTROL: the value's token
};

// A block whose pressure ("PRESS") or water saturation ("SW") is recorded at every time step.
struct TMonitor {
  std::string Kind;
  int I = 0, J = 0;
  TVector Values;  // per step
};

struct TRelPermRow {
  double Sw = 0.0, Krw = 0.0, Kro = 0.0;
};

// One observed series of history matching: a well quantity or a monitored block value.
struct TObsWell {
  std::string Name;  // well name, or e.g. "SW[3,5]" for a monitor series
  std::string Kind;  // "BHP", "OPR", "WPR", "LPR", "WIR", or "SW"/"PRESS" for a monitor series
  int Block = 0;     // block number, 0 when no well has the series' name
};

// The observations at one time; the per-series arrays are indexed 0..NObsWells.
struct TObsData {
  double Time = 0.0;  // days from the start of the simulation
  TIntVector Active;  // > 0: the datum enters the objective and the gradient
  TVector Observed;
  TVector Perturbed;  // allocated only when PerturbObs
  TVector Sigma;      // standard deviation of the measurement error
};

// Lines first..last (from 1) of the input data file.
struct TLineRange {
  int First = 0, Last = 0;
};

// A warning written in the current report step and how many times it occurred in it.
struct TStepWarning {
  std::string ReportLines, ConsoleLines;
  int Count = 0;
};

struct TModelState {
  // Grid and counts
  int Nx = 0, Ny = 0, NBlocks = 0;
  double Thickness = 0.0, Dx = 0.0, Dy = 0.0;
  double BulkVolume = 0.0;  // Dx*Dy*Thickness/VolumeFactor, reservoir bbl or m3
  int NWells = 0, NMonitors = 0, NRelPermRows = 0, NParamKinds = 0, NParams = 0;

  // Unit system (set by SetUnitSystem)
  std::string UnitSystem;
  double DarcyConst = 0.0, VolumeFactor = 0.0, WellConst = 0.0, PStd = 0.0;
  std::string PressUnit, VolUnit;

  // Rock, fluid and relative permeability constants
  double RockComp = 0.0, PRefRock = 0.0;
  double OilBStd = 0.0, WaterBStd = 0.0, OilComp = 0.0, WaterComp = 0.0;
  double OilVisc = 0.0, WaterVisc = 0.0, OilBDeriv = 0.0, WaterBDeriv = 0.0;
  double Swc = 0.0, Sor = 0.0, KrwMax = 0.0, KroMax = 0.0, Nw = 0.0, No = 0.0;
  std::string RelPermModel;
  std::vector<TRelPermRow> RelPermTable;  // rows 1..NRelPermRows, row 0 zero
  double FwSlopeMax = 0.0;

  // Per-block maps, (Nx+1) x (Ny+1), indexed [i][j]
  TIntMatrix BlockActive;
  TMatrix PInit, SwInit, Pressure, WaterSat, PoroRef, Poro, PermX, PermY, MultX, MultY;
  TMatrix BOil, BWater, TransX, TransY, TransOilX, TransWaterX, TransOilY, TransWaterY;

  // Vectors of the implicit and adjoint computations
  TVector StateVec;   // 2n-1: pressure, 2n: water saturation of block n
  TVector NewtonRhs;  // Newton right-hand side, overwritten by the update
  TMatrix Jacobian;   // band storage, 2*NBlocks rows of the fully implicit band (core/BandLayout.h)
  TVector StepTimes;  // time at the end of each step, days; entry 0 is 0

  // Records
  std::vector<TWell> Wells;        // 0..NWells, element 0 unused
  std::vector<TMonitor> Monitors;  // 0..NMonitors, element 0 unused
  std::vector<TObsWell> ObsWells;  // 0..NObsWells
  std::vector<TObsData> ObsData;   // 0..NObsTimes

  // Time, counters and results
  int ReportStep = 0, NSteps = 0;
  double ReportStepSize = 0.0, CumTime = 0.0, Dt = 0.0;
  double StartDate = 0.0, CurrentDate = 0.0;  // day numbers
  bool LastReportStep = false;
  int ReportStepLine = 0;      // line of the RPTSTEP line that ended the last schedule record read
  double ScheduledDays = 0.0;  // days of the report steps up to the last; 0: no last report step
  double SolverTime = 0.0;  // milliseconds in linear solves
  int LinearSolves = 0, LinearIterations = 0;  // linear solves of the run and their iterations
  int LinearFallbacks = 0;  // solves that the iterative solver left to the sparse LU
  double AvgPressure = 0.0;
  double OilInPlace = 0.0, WaterInPlace = 0.0, OilInPlaceInit = 0.0, WaterInPlaceInit = 0.0;
  double OilMassBalance = 0.0, WaterMassBalance = 0.0;
  double CumOilProd = 0.0, CumWaterProd = 0.0, CumWaterInj = 0.0;
  double MaxDSw = 0.0, MaxDP = 0.0;
  std::vector<TStepWarning> StepWarnings;  // the warnings of the current report step
  std::vector<TScheduleChange> ScheduleChanges;  // the changes of the schedule record read last
  std::vector<std::string> InputWarnings;  // the warnings of the input, for the report file

  // Run options (initial values are the defaults that "DEFAULT" keeps)
  TFormulation Method = TFormulation::kImplicit;
  TSolverKind LinSolver = TSolverKind::kBand;
  std::string MethodWord, LinSolverWord;  // items 25 and 26 as the deck gives them, for the report
  int NRMaxIter = 10;
  double NRTolP = 0.001, NRTolSw = 0.0001;
  double MaxTStep = 30.0, MinTStep = 0.01, InitTStep = 0.1, NextTStep = 0.1;
  double DSMax = 0.1, DPMax = 100.0;
  int MaxCuts = 4;  // attempts of a time step in all, the first one included, not halvings
  std::array<bool, 5> OutputSwitches{};  // .pres, .sw, .well, .grad, .debug
  bool AdjointOn = false, GradientOn = false, PerturbObs = false;
  std::string ObservedDataFile;  // path of the observed-data file of history matching
  double DampFactor = 0.0;
  int NObsTimes = 0, NObsWells = 0;
  bool ParamPor = false, ParamPermX = false, ParamPermY = false, ParamPermH = false;
  int Seed1 = 1234, Seed2 = 5678;
  bool InputError = false;

  // State of the RANMAR random generator
  std::array<double, 98> RanmarU{};  // entries 1..97
  double RanmarC = 0.0, RanmarCD = 0.0, RanmarCM = 0.0;
  int RanmarI97 = 0, RanmarJ97 = 0;
  bool RanmarSeeded = false;

  // Names, files and labels
  std::string InputFileName, WorkDir, ModelName;
  TInputFile DataFile;
  // The lines of the input data file that hold the porosity and permeability items, so that a
  // copy of the file can give them from other files (the matched maps of a history match).
  TLineRange PoroItemLines, PermXItemLines, PermYItemLines;
  // The lines of the input data file whose token 1 names a file (include files, the observed
  // data, the schedule), so that a copy of the file kept elsewhere still finds them.
  std::vector<int> FileNameLines;
  // Every input file opened so far, as its path was given (the deck, its include files, the
  // observed data, the schedule), so that the run can refuse to remove or overwrite one of them.
  std::vector<std::string> InputFilesRead;
  TLineRange HistoryItemLines;  // the history-matching item, its switch to its observed-data line
  std::ofstream OutFile, PresFile, SwFile, WellFile, DebugFile;
};

inline TModelState Model;

// Brings every name of the model state back to its initial value and closes its files.
void ResetModelState();
// Allocates the per-block maps, each (Nx+1) x (Ny+1) and zero-filled, once Nx and Ny are known.
void AllocateModelArrays();
// Releases the arrays of the run; nothing reads the state afterwards.
void ReleaseModelArrays();
// Makes every per-step history (StepTimes, well controls, statuses, rates, monitor values) hold
// entries 0..n, keeping old entries; new ones are 0 or empty.
void SizeStepHistories(int n);

// Indices of the output switches.
enum TOutputSwitch { kPresFile = 0, kSwFile = 1, kWellFile = 2, kGradFile = 3, kDebugFile = 4 };

// The first well (1..NWells) whose Name equals `name` exactly, or 0 when none does.
int WellNamed(const std::string& name);

// Block number of block (i, j): x runs fastest.
inline int BlockNumber(int i, int j) { return (j - 1) * Model.Nx + i; }

// Every field under its own name.
inline int& Nx = Model.Nx;
inline int& Ny = Model.Ny;
inline int& NBlocks = Model.NBlocks;
inline double& Thickness = Model.Thickness;
inline double& Dx = Model.Dx;
inline double& Dy = Model.Dy;
inline double& BulkVolume = Model.BulkVolume;
inline int& NWells = Model.NWells;
inline int& NMonitors = Model.NMonitors;
inline int& NRelPermRows = Model.NRelPermRows;
inline int& NParamKinds = Model.NParamKinds;
inline int& NParams = Model.NParams;
inline std::string& UnitSystem = Model.UnitSystem;
inline double& DarcyConst = Model.DarcyConst;
inline double& VolumeFactor = Model.VolumeFactor;
inline double& WellConst = Model.WellConst;
inline double& PStd = Model.PStd;
inline std::string& PressUnit = Model.PressUnit;
inline std::string& VolUnit = Model.VolUnit;
inline double& RockComp = Model.RockComp;
inline double& PRefRock = Model.PRefRock;
inline double& OilBStd = Model.OilBStd;
inline double& WaterBStd = Model.WaterBStd;
inline double& OilComp = Model.OilComp;
inline double& WaterComp = Model.WaterComp;
inline double& OilVisc = Model.OilVisc;
inline double& WaterVisc = Model.WaterVisc;
inline double& OilBDeriv = Model.OilBDeriv;
inline double& WaterBDeriv = Model.WaterBDeriv;
inline double& Swc = Model.Swc;
inline double& Sor = Model.Sor;
inline double& KrwMax = Model.KrwMax;
inline double& KroMax = Model.KroMax;
inline double& Nw = Model.Nw;
inline double& No = Model.No;
inline std::string& RelPermModel = Model.RelPermModel;
inline std::vector<TRelPermRow>& RelPermTable = Model.RelPermTable;
inline double& FwSlopeMax = Model.FwSlopeMax;
inline TIntMatrix& BlockActive = Model.BlockActive;
inline TMatrix& PInit = Model.PInit;
inline TMatrix& SwInit = Model.SwInit;
inline TMatrix& Pressure = Model.Pressure;
inline TMatrix& WaterSat = Model.WaterSat;
inline TMatrix& PoroRef = Model.PoroRef;
inline TMatrix& Poro = Model.Poro;
inline TMatrix& PermX = Model.PermX;
inline TMatrix& PermY = Model.PermY;
inline TMatrix& MultX = Model.MultX;
inline TMatrix& MultY = Model.MultY;
inline TMatrix& BOil = Model.BOil;
inline TMatrix& BWater = Model.BWater;
inline TMatrix& TransX = Model.TransX;
inline TMatrix& TransY = Model.TransY;
inline TMatrix& TransOilX = Model.TransOilX;
inline TMatrix& TransWaterX = Model.TransWaterX;
inline TMatrix& TransOilY = Model.TransOilY;
inline TMatrix& TransWaterY = Model.TransWaterY;
inline TVector& StateVec = Model.StateVec;
inline TVector& NewtonRhs = Model.NewtonRhs;
inline TMatrix& Jacobian = Model.Jacobian;
inline TVector& StepTimes = Model.StepTimes;
inline std::vector<TWell>& Wells = Model.Wells;
inline std::vector<TMonitor>& Monitors = Model.Monitors;
inline std::vector<TObsWell>& ObsWells = Model.ObsWells;
inline std::vector<TObsData>& ObsData = Model.ObsData;
inline int& ReportStep = Model.ReportStep;
inline int& NSteps = Model.NSteps;
inline double& ReportStepSize = Model.ReportStepSize;
inline double& CumTime = Model.CumTime;
inline double& Dt = Model.Dt;
inline double& StartDate = Model.StartDate;
inline double& CurrentDate = Model.CurrentDate;
inline bool& LastReportStep = Model.LastReportStep;
inline int& ReportStepLine = Model.ReportStepLine;
inline double& ScheduledDays = Model.ScheduledDays;
inline double& SolverTime = Model.SolverTime;
inline int& LinearSolves = Model.LinearSolves;
inline int& LinearIterations = Model.LinearIterations;
inline int& LinearFallbacks = Model.LinearFallbacks;
inline double& AvgPressure = Model.AvgPressure;
inline double& OilInPlace = Model.OilInPlace;
inline double& WaterInPlace = Model.WaterInPlace;
inline double& OilInPlaceInit = Model.OilInPlaceInit;
inline double& WaterInPlaceInit = Model.WaterInPlaceInit;
inline double& OilMassBalance = Model.OilMassBalance;
inline double& WaterMassBalance = Model.WaterMassBalance;
inline double& CumOilProd = Model.CumOilProd;
inline double& CumWaterProd = Model.CumWaterProd;
inline double& CumWaterInj = Model.CumWaterInj;
inline double& MaxDSw = Model.MaxDSw;
inline std::vector<TStepWarning>& StepWarnings = Model.StepWarnings;
inline std::vector<TScheduleChange>& ScheduleChanges = Model.ScheduleChanges;
inline std::vector<std::string>& InputWarnings = Model.InputWarnings;
inline double& MaxDP = Model.MaxDP;
inline TFormulation& Method = Model.Method;
inline TSolverKind& LinSolver = Model.LinSolver;
inline std::string& MethodWord = Model.MethodWord;
inline std::string& LinSolverWord = Model.LinSolverWord;
inline int& NRMaxIter = Model.NRMaxIter;
inline double& NRTolP = Model.NRTolP;
inline double& NRTolSw = Model.NRTolSw;
inline double& MaxTStep = Model.MaxTStep;
inline double& MinTStep = Model.MinTStep;
inline double& InitTStep = Model.InitTStep;
inline double& NextTStep = Model.NextTStep;
inline double& DSMax = Model.DSMax;
inline double& DPMax = Model.DPMax;
inline int& MaxCuts = Model.MaxCuts;
inline std::array<bool, 5>& OutputSwitches = Model.OutputSwitches;
inline bool& AdjointOn = Model.AdjointOn;
inline bool& GradientOn = Model.GradientOn;
inline std::string& ObservedDataFile = Model.ObservedDataFile;
inline bool& PerturbObs = Model.PerturbObs;
inline double& DampFactor = Model.DampFactor;
inline int& NObsTimes = Model.NObsTimes;
inline int& NObsWells = Model.NObsWells;
inline bool& ParamPor = Model.ParamPor;
inline bool& ParamPermX = Model.ParamPermX;
inline bool& ParamPermY = Model.ParamPermY;
inline bool& ParamPermH = Model.ParamPermH;
inline int& Seed1 = Model.Seed1;
inline int& Seed2 = Model.Seed2;
inline bool& InputError = Model.InputError;
inline std::array<double, 98>& RanmarU = Model.RanmarU;
inline double& RanmarC = Model.RanmarC;
inline double& RanmarCD = Model.RanmarCD;
inline double& RanmarCM = Model.RanmarCM;
inline int& RanmarI97 = Model.RanmarI97;
inline int& RanmarJ97 = Model.RanmarJ97;
inline bool& RanmarSeeded = Model.RanmarSeeded;
inline std::string& InputFileName = Model.InputFileName;
inline std::string& WorkDir = Model.WorkDir;
inline std::string& ModelName = Model.ModelName;
inline TInputFile& DataFile = Model.DataFile;
inline TLineRange& PoroItemLines = Model.PoroItemLines;
inline TLineRange& PermXItemLines = Model.PermXItemLines;
inline TLineRange& PermYItemLines = Model.PermYItemLines;
inline std::vector<int>& FileNameLines = Model.FileNameLines;
inline std::vector<std::string>& InputFilesRead = Model.InputFilesRead;
inline TLineRange& HistoryItemLines = Model.HistoryItemLines;
inline std::ofstream& OutFile = Model.OutFile;
inline std::ofstream& PresFile = Model.PresFile;
inline std::ofstream& SwFile = Model.SwFile;
inline std::ofstream& WellFile = Model.WellFile;
inline std::ofstream& DebugFile = Model.DebugFile;

}  // namespace palvane
