// A case: what the input data file and the grid define (grid, rock, fluid, wells, monitors,
// observations, run settings, and the names and lines of the deck). The deck reader and the model
// build fill it; a run reads it only, so that one case can be copied and changed (a history match
// changes its maps) or run more than once.
//
// Units: pressure in psi (FIELD) or kgf/cm2 (metric), lengths in ft or m, times in days,
// permeability in md, viscosity in cp, rates in standard volumes per day. Block (i, j) has
// i = 1..Nx along x and j = 1..Ny along y; its block number is n = (j - 1) * Nx + i.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/Matrices.h"
#include "core/RunKinds.h"
#include "core/Schedule.h"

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
  double GivenWI = 0.0;  // > 0: the well index the deck gives (a keyword deck's), taken as it is
  double RoFactor = 0.0; // > 0 selects ro = RoFactor * sqrt(Dx*Dy/pi)
  int LocationLine = 0;  // line of the input data file holding I, J, Rw, skin and RoFactor
  TVector LprHist, OprHist, WprHist, WirHist, BhpHist;  // per-step rates (std vol/day) and BHP
  double CumOil = 0.0, CumWater = 0.0, CumInj = 0.0;    // cumulative volumes, std vol
  int LimitSwitches = 0;  // switches between primary control and limit since the last well table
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

struct TCase {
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

  // Per-block maps, (Nx+1) x (Ny+1), indexed [i][j]. The permeabilities are released once the
  // transmissibilities are known, unless the adjoint or the grid files need them.
  TIntMatrix BlockActive;
  TMatrix PInit, SwInit, PoroRef, PermX, PermY, MultX, MultY, TransX, TransY;

  // Records as the deck gives them; a run's own copies (TState) carry their histories.
  std::vector<TWell> Wells;        // 0..NWells, element 0 unused
  std::vector<TMonitor> Monitors;  // 0..NMonitors, element 0 unused
  std::vector<TObsWell> ObsWells;  // 0..NObsWells
  std::vector<TObsData> ObsData;   // 0..NObsTimes

  // Calendar and schedule
  double StartDate = 0.0;      // day number
  double ScheduledDays = 0.0;  // days of the report steps up to the last; 0: no last report step
  TSchedule Schedule;          // the report steps, read whole with the deck

  // Run options (initial values are the defaults that "DEFAULT" keeps)
  TFormulation Method = TFormulation::kImplicit;
  TSolverKind LinSolver = TSolverKind::kBand;
  std::string MethodWord, LinSolverWord;  // items 25 and 26 as the deck gives them, for the report
  int NRMaxIter = 10;
  double NRTolP = 0.001, NRTolSw = 0.0001;
  double MaxTStep = 30.0, MinTStep = 0.01, InitTStep = 0.1;
  double DSMax = 0.1, DPMax = 100.0;
  int MaxCuts = 4;  // attempts of a time step in all, the first one included, not halvings
  std::array<bool, 5> OutputSwitches{};  // .pres, .sw, .well, .grad, .debug
  bool AdjointOn = false, GradientOn = false, PerturbObs = false;
  std::string ObservedDataFile;  // path of the observed-data file of history matching
  double DampFactor = 0.0;
  int NObsTimes = 0, NObsWells = 0;
  bool ParamPor = false, ParamPermX = false, ParamPermY = false, ParamPermH = false;
  int Seed1 = 1234, Seed2 = 5678;

  // Names and lines of the deck
  std::string InputFileName, WorkDir, ModelName;
  // The folder of the case's outputs and scratch directory, with its closing "/" (empty: the
  // working folder): --output-dir, or else the input file's folder.
  std::string OutputFolder;
  // The lines of the input data file that hold the porosity and permeability items, so that a
  // copy of the file can give them from other files (the matched maps of a history match).
  TLineRange PoroItemLines, PermXItemLines, PermYItemLines;
  // The lines of the items an ensemble may give each member its own value of (the face
  // multiplier maps, the one-line rock, relative permeability and fluid items: their token 0),
  // and of the output switches, which an ensemble needs to find its members' summaries.
  TLineRange MultXItemLines, MultYItemLines;
  int RockCompLine = 0, SwcLine = 0, SorLine = 0, KrwMaxLine = 0, KroMaxLine = 0, NwLine = 0, NoLine = 0;
  int OilViscLine = 0, WaterViscLine = 0, OutputSwitchesLine = 0;
  // The lines of the input data file whose token 1 names a file (include files, the observed
  // data, the schedule), so that a copy of the file kept elsewhere still finds them.
  std::vector<int> FileNameLines;
  // Every input file opened so far, as its path was given (the deck, its include files, the
  // observed data, the schedule), so that the run can refuse to remove or overwrite one of them.
  std::vector<std::string> InputFilesRead;
  TLineRange HistoryItemLines;  // the history-matching item, its switch to its observed-data line
  std::vector<std::string> InputWarnings;  // the warnings of the input, for the report file
};

// Indices of the output switches.
enum TOutputSwitch { kPresFile = 0, kSwFile = 1, kWellFile = 2, kGradFile = 3, kDebugFile = 4 };

// Block number of block (i, j) of the case: x runs fastest.
inline int BlockNumber(const TCase& c, int i, int j) { return (j - 1) * c.Nx + i; }

// The first well (1..NWells) whose Name equals `name` exactly, or 0 when none does.
int WellNamed(const std::vector<TWell>& wells, const std::string& name);
// The rate or pressure history that a control type writes its target into (LprHist for kLpr,
// ...); nullptr for kNone.
TVector* ControlHistory(TWell& well, TControlKind control);

// Allocates the case's per-block maps, each (Nx+1) x (Ny+1) and zero-filled, once Nx and Ny are
// known.
void AllocateCaseMaps(TCase& c);

}  // namespace palvane
