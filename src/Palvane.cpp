#include "Palvane.h"

#include <cmath>
#include <exception>
#include <filesystem>
#include <iostream>
#include <new>
#include <string>
#include <system_error>

#include "CommandLine.h"
#include "Progress.h"
#include "core/Banner.h"
#include "core/Calendar.h"
#include "core/CaseLock.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/ExitStatus.h"
#include "core/OutputFiles.h"
#include "core/RunControl.h"
#include "core/RunOptions.h"
#include "core/TextFormats.h"
#include "core/Warnings.h"
#include "core/uGlobalVariables.h"
#include "history/uAdjoint.h"
#include "history/uAdjointFiles.h"
#include "history/uAdjointMemory.h"
#include "history/uObservedData.h"
#include "impes/PressureLinearSystem.h"
#include "impes/uIMPES.h"
#include "implicit/NewtonLinearSystem.h"
#include "implicit/uIMPLICIT.h"
#include "input/ScheduleCheck.h"
#include "input/uReadInputData.h"
#include "model/uGrid.h"
#include "model/uInitialization.h"
#include "model/uRock.h"
#include "reports/uGridFiles.h"
#include "reports/uRunReport.h"
#include "reports/uSummaryOutput.h"
#include "reports/uWriteOutputs.h"
#include "solvers/SolverFactory.h"
#include "stepping/uMassBalance.h"
#include "wells/uPeaceman.h"

namespace palvane {

namespace {

const std::string kFatalSchedule = "FATAL ERROR: Error while reading recurrent data!";

// The calendar day of the last report step, split; 0-0-0 until a report step has run.
struct TDateParts {
  int Year = 0, Month = 0, Day = 0;
  std::string Text() const { return FormatDate(Year, Month, Day); }
};

// The report steps whose lines, maps and well rows are all written.
int finishedReportSteps = 0;

void WriteConsoleBanner() {
  std::cout << kBorderLine << '\n' << kTitleLine << '\n' << kAdjointLine << '\n';
  for (std::size_t k = 0; k < 4; ++k) std::cout << kAffiliationLines[k] << '\n';
  std::cout << kBlankBoxLine << '\n' << kVersionLine << '\n' << kBorderLine << "\n\n";
}

// The input file name from the command line or, without one, from the prompt. False when standard
// input ends before a name is given.
bool TakeInputFileName(const std::string& given) {
  InputFileName = given;
  while (InputFileName.empty()) {
    std::cout << "Input file: " << std::flush;
    if (!std::getline(std::cin, InputFileName)) return false;
    if (!InputFileName.empty() && InputFileName.back() == '\r') InputFileName.pop_back();
  }
  return true;
}

// Writes "FATAL ERROR: Error in input data file!" on the console and one line on standard error
// saying where and what.
void ReportInputFailure(const std::string& where) {
  std::cout << kFatalInput << '\n';
  std::cerr << where << '\n';
  InputError = true;
}

// Why InputFileName cannot be read as the input data file; empty when it names a regular file (or
// a link to one). A directory or a FIFO is never opened: the first cannot be read, the second
// would block the run.
std::string DeckProblem() {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::status(InputFileName, error);
  if (error) return error.message();
  if (fs::is_directory(status)) return "is a directory";
  if (!fs::is_regular_file(status)) return "is not a regular file";
  return "";
}

// The guarded reading block: open, read, check. Any failure of the input sets InputError; a
// failure to write (the scratch directory) is a run failure and goes on up.
void ReadAndCheckInput() {
  try {
    if (!DataFile.Open(InputFileName))
      throw TInputError(InputFileName, 0, "cannot open the input data file");
    ReadCaseInput();
    CheckInputData();
  } catch (const TInputError& error) {
    ReportInputFailure(error.what());
  } catch (const TRunError&) {
    throw;
  } catch (const std::bad_alloc&) {
    ReportInputFailure(DataFile.Name() + ":" + std::to_string(DataFile.LineNumber()) +
                       ": the model is too large for the memory of this machine");
  } catch (const std::exception& error) {
    ReportInputFailure(DataFile.Name() + ":" + std::to_string(DataFile.LineNumber()) + ": " +
                       error.what());
  }
}

// Creates an output file of the case afresh; a file that cannot be created ends the run.
void CreateCaseFile(std::ofstream& file, const std::string& extension) {
  CreateOutputFile(file, OutputPath(extension));
}

void CreateOptionalFiles() {
  if (OutputSwitches[kPresFile]) CreateCaseFile(PresFile, ".pres");
  if (OutputSwitches[kSwFile]) CreateCaseFile(SwFile, ".sw");
  if (OutputSwitches[kWellFile]) CreateCaseFile(WellFile, ".well");
  if (OutputSwitches[kWellFile]) OpenSummaryOutput(OutputPath(""));
  if (OutputSwitches[kDebugFile]) CreateCaseFile(DebugFile, ".debug");
}

// Closes every file of an orderly ending, each write checked.
void CloseAllFiles() {
  DataFile.Close();
  for (std::ofstream* file : {&PresFile, &SwFile, &WellFile, &DebugFile, &OutFile})
    CloseOutputFile(*file);
  CloseSummaryOutput();
  CloseGridFiles();
}

// The case's output folder and its lock, before anything is read or written. False (after the
// message) when another run of the case holds the lock.
bool ClaimCase() {
  MakeOutputFolder();
  const std::string lockPath = OutputPath(".lock");
  std::string holder;
  if (!LockCase(lockPath, holder)) {
    std::cerr << "palvane: the case " << ModelName << " is already running"
              << (holder.empty() ? std::string() : " (process " + holder + ")")
              << "; its lock file is " << lockPath << '\n';
    return false;
  }
  return true;
}

// Why the input files `read` cannot be read by this case: one of them is a file that the run or
// its caller removes or replaces. Empty when none is.
std::string OutputClash(const std::vector<std::string>& read, const TRunHooks& hooks) {
  std::vector<std::string> written = CaseOutputPaths();
  if (hooks.WrittenFiles)
    for (const std::string& path : hooks.WrittenFiles()) written.push_back(path);
  const TPathClash clash = FindPathClash(read, written);
  if (clash.Read.empty()) return "";
  return clash.Read + ": this input file is also the output file " + clash.Written +
         ", which the command would replace; nothing is run or written (rename the input file, " +
         "or give the outputs another name or folder: --name, --output-dir)";
}

// A clean slate of results (and of state files in the scratch directory, which a run that died
// may have left), once the input is known not to be among them. The reading of a history-matching
// deck has prepared its scratch directory already, with this case's earlier state files removed.
void RemoveEarlierFiles() {
  RemoveEarlierResults();
  if (!AdjointOn) RemoveAdjointFiles();
}

// A well in a null block, on the console and in the report, and where on standard error.
void ReportWellInNullBlock(const TWellInNullBlock& error) {
  std::cout << error.ReportLine() << "\n\n";
  OutFile << error.ReportLine() << "\n\n";
  std::cerr << error.what() << '\n';
}

// Builds the model. A well in a null block is reported at once, and the building goes on, so that
// the run ends as refused input after its first reports; false then.
bool BuildModel() {
  std::cout << "    Building model..." << std::flush;
  ComputeBulkVolume();
  SetNullBlocks();
  bool wellsPlaced = true;
  try {
    ComputeWellIndex();
  } catch (const TWellInNullBlock& error) {
    ReportWellInNullBlock(error);
    wellsPlaced = false;
  }
  // The grid files show the permeabilities, which the transmissibilities release.
  if (WriteGridFiles) WriteGridAndInitFiles(OutputPath(""));
  ComputeTransmissibility();
  std::cout << "  Done!\n\n";
  return wellsPlaced;
}

void Initialize() {
  std::cout << "    Initialization..." << std::flush;
  InitializeState();
  std::cout << "  Done!\n\n\n";
}

void WriteFirstReports() {
  WriteReportHeader();
  WriteRunSetup();
  WriteInputWarnings(OutFile);
  WriteMaps();
  if (OutputSwitches[kWellFile]) WriteWellHeader();
  WriteRestartStep();
  if (AdjointOn) {
    WriteStateFile(0, 0.0);
    StartStateFiles();
  }
}

// Reads the next schedule record; false (after the fatal lines) when it cannot be read.
bool ReadScheduleRecord() {
  try {
    ReadRecurrentData();
    return true;
  } catch (const TInputError& error) {
    std::cerr << error.what() << '\n';
  } catch (const std::exception& error) {
    std::cerr << DataFile.Name() << ":" << DataFile.LineNumber() << ": " << error.what() << '\n';
  }
  std::cout << kFatalSchedule << '\n';
  OutFile << kFatalSchedule << '\n';
  return false;
}

void WriteDebugStepHeader(const TDateParts& date) {
  DebugFile << std::string(43, '-') << '\n'
            << "REPORT STEP # " << ReportStep << '\n'
            << "Report step size   :" << FormatFixed(ReportStepSize, 5, 0) << " days\n"
            << "Cumulative time    :" << FormatFixed(CumTime, 5, 0) << " days\n"
            << "Date               : " << date.Text() << '\n';
}

// The lines of a finished report step, before its empty line; the console omits mass-balance
// figures that are 0.
void WriteStepSummary(std::ostream& out, const TDateParts& date, bool omitZeroBalances) {
  const double oil = std::fabs(OilMassBalance), water = std::fabs(WaterMassBalance);
  out << "    Report step size   :" << FormatFixed(ReportStepSize, 5, 0) << " days\n"
      << "    Cumulative time    :" << FormatFixed(CumTime, 5, 0) << " days\n"
      << "    Date               : " << date.Text() << '\n';
  if (!omitZeroBalances || oil > 0) out << "    Oil mass balance   : " << FormatFixed(oil, 5, 3) << '\n';
  if (!omitZeroBalances || water > 0)
    out << "    Water mass balance : " << FormatFixed(water, 5, 3) << '\n';
  out << "    Average pressure   : " << FormatFixed(AvgPressure, 5, 1) << ' ' << PressUnit << '\n';
}

// Every output file and the console hold all that is written so far.
void FlushEverything() {
  FlushOutputFiles();
  std::cout.flush();
}

void RunReportStep(TDateParts& date) {
  CumTime += ReportStepSize;
  CurrentDate = StartDate + CumTime;
  DecodeDate(CurrentDate, date.Year, date.Month, date.Day);

  std::cout << std::string(44, '-') << '\n' << "REPORT STEP # " << ReportStep << '\n';
  OutFile << std::string(43, '-') << '\n' << "REPORT STEP # " << ReportStep << '\n';
  WriteScheduleChanges();
  if (OutputSwitches[kDebugFile]) WriteDebugStepHeader(date);
  // The summary's initial row takes the wells' bottom-hole pressures under the controls of the
  // first schedule record, which govern the run from its start.
  if (ReportStep == 1) WriteSummaryStart();

  if (Method == TFormulation::kImpes)
    RunImpesReportStep();
  else
    RunImplicitReportStep();
  WriteRepeatedWarnings();

  WriteStepSummary(std::cout, date, true);
  ShowReportStepProgress();
  std::cout << '\n';
  WriteStepSummary(OutFile, date, false);
  OutFile << '\n';
  WriteWellTable();
  WriteMaps();
  WriteRestartStep();
  if (OutputSwitches[kWellFile]) WriteWellRow();
  std::cout << '\n';
  FlushEverything();
  finishedReportSteps = ReportStep;
}

// The report steps of the schedule; false when a schedule record could not be read.
bool RunReportSteps(TDateParts& date) {
  while (!LastReportStep) {
    StopIfAsked();
    ++ReportStep;
    if (!ReadScheduleRecord()) return false;
    RunReportStep(date);
  }
  return true;
}

// The global mass balance and cumulative production; the console block ends with an empty line.
void WriteRunSummary(std::ostream& out, const TDateParts& date, bool console) {
  const double oil = std::fabs(OilMassBalance), water = std::fabs(WaterMassBalance);
  out << std::string(43, '-') << '\n' << "GLOBAL MASS BALANCE:\n";
  if (oil > 0) out << "    Oil mass balance   : " << FormatFixed(oil, 5, 3) << '\n';
  if (water > 0) out << "    Water mass balance : " << FormatFixed(water, 5, 3) << '\n';
  out << '\n'
      << "CUMULATIVE PRODUCTION:\n"
      << "    Time             :" << FormatFixed(CumTime, 5, 0) << " days\n"
      << "    Date             : " << date.Text() << '\n'
      << "    Oil production   : " << FormatTotal(CumOilProd) << ' ' << VolUnit << '\n'
      << "    Water production : " << FormatTotal(CumWaterProd) << ' ' << VolUnit << '\n'
      << "    Water injection  : " << FormatTotal(CumWaterInj) << ' ' << VolUnit << '\n'
      << "    Average pressure : " << FormatFixed(AvgPressure, 5, 1) << ' ' << PressUnit << '\n';
  if (console) out << '\n';
}

void WriteOutputFileList(double startTick) {
  const std::string list = OutputFileList();
  std::cout << "\nOutput files:\n" << "   " << ModelName << ".out\n" << list << '\n';
  OutFile << "Output files:\n" << list;

  const double elapsed = (MillisecondTicks() - startTick) / 1000.0;
  SolverTime = SolverTime / 1000.0;
  std::string times = "Elapsed time: " + FormatFixed(elapsed, 0, 2) + " sec.\n" +
                      "Solver time : " + FormatFixed(SolverTime, 0, 2) + " sec.\n";
  // The sparse solvers also say how hard they worked and how often the iteration needed the LU.
  if (IsSparseSolver(LinSolver))
    times += "Linear solves: " + FormatInt(LinearSolves) + ", " + FormatInt(LinearIterations) +
             " iterations, " + FormatInt(LinearFallbacks) + " fallbacks\n";
  std::cout << times << '\n';
  OutFile << '\n' << times;
}

void WriteClosingLines() {
  ReleaseNewtonSystem();
  ReleasePressureSystem();
  ReleaseModelArrays();
  CloseOutputFile(OutFile);
  std::cout << "End of process.\n" << "Press enter to exit..." << std::flush;
}

// Input that is refused before any file of the case is touched: the fatal line, the reason
// `where` on standard error and the closing lines; no report is written. The scratch directory
// that the reading may have made goes again.
int RefuseUntouched(const std::string& where) {
  ReportInputFailure(where);
  std::cout << '\n';
  DataFile.Close();
  if (AdjointOn) RemoveAdjointFiles();
  WriteClosingLines();
  return kExitInputError;
}

// The input data file cannot be read at all. No file of any case is touched, since the name may
// not be a case's at all.
int RefuseDeck(const std::string& problem) {
  return RefuseUntouched(InputFileName + ": cannot open the input data file: " + problem);
}

// The global balance, the summaries, the adjoint run, the file list and the closing lines.
void WriteEnding(const TDateParts& date, double startTick, const TRunHooks& hooks) {
  GlobalMaterialBalance();
  WriteRunSummary(std::cout, date, true);
  WriteRunSummary(OutFile, date, false);
  DataFile.Close();
  for (std::ofstream* file : {&PresFile, &SwFile, &WellFile}) CloseOutputFile(*file);
  WriteSummaryStart();  // when the first schedule record could not be read
  CloseSummaryOutput();
  CloseGridFiles();
  if (AdjointOn) {
    StopStateFiles();
    StopIfAsked();
    const TAdjointResult adjoint = ComputeAdjointGradient();
    RemoveAdjointFiles();
    if (hooks.AfterAdjoint) hooks.AfterAdjoint(adjoint);
  }
  CloseOutputFile(DebugFile);
  WriteOutputFileList(startTick);
  WriteClosingLines();
}

int RunCase(const TCommandLine& line, const TRunHooks& hooks) {
  if (!line.Quiet) WriteConsoleBanner();
  if (!TakeInputFileName(line.InputFile)) {
    std::cerr << "palvane: standard input ended before an input file name was given\n";
    return kExitUsage;
  }
  const double startTick = MillisecondTicks();
  StartProgress(line.Quiet, startTick);
  std::cout << "\n    Reading input data file...\n\n";
  LastReportStep = false;
  ReportStep = 0;
  NSteps = 0;
  CumTime = 0.0;
  SolverTime = 0.0;
  LinearSolves = LinearIterations = LinearFallbacks = 0;
  InputError = false;

  if (const std::string problem = DeckProblem(); !problem.empty()) return RefuseDeck(problem);
  DeriveModelNames();
  if (const std::string clash = OutputClash({InputFileName}, hooks); !clash.empty())
    return RefuseUntouched(clash);
  if (!ClaimCase()) return kExitCaseRunning;
  CatchStopSignals();

  ReadAndCheckInput();
  if (const std::string clash = OutputClash(InputFilesRead, hooks); !clash.empty())
    return RefuseUntouched(clash);
  StampCaseLock();
  RemoveEarlierFiles();
  if (!InputError && hooks.BeforeModelBuilt) {
    if (const std::string problem = hooks.BeforeModelBuilt(); !problem.empty())
      ReportInputFailure(problem);
  }
  std::cout << '\n';
  CreateCaseFile(OutFile, ".out");
  if (InputError) {
    WriteInputWarnings(OutFile);
    OutFile << kFatalInput << '\n';
    CloseAllFiles();
    WriteClosingLines();
    return kExitInputError;
  }

  SetScheduledDays(ScheduledDays);
  CreateOptionalFiles();
  const bool wellsPlaced = BuildModel();
  CheckAdjointMemory();
  Initialize();
  WriteFirstReports();
  if (!wellsPlaced) {
    std::cout << kFatalInput << '\n';
    OutFile << kFatalInput << '\n';
    CloseAllFiles();
    return kExitInputError;
  }
  FlushEverything();

  TDateParts date;
  const bool scheduleRead = RunReportSteps(date);
  WriteEnding(date, startTick, hooks);
  return scheduleRead ? kExitSuccess : kExitInputError;
}

// Where the run stands, for the messages of an ending that cut it short.
std::string RunPosition() {
  std::string where = "at " + FormatFixed(SimulatedDays(), 0, 2) + " days, after time step " +
                      FormatInt(NSteps);
  if (ReportStep > finishedReportSteps) where += ", in report step " + FormatInt(ReportStep);
  return where + "; the output files hold report steps 0 to " + FormatInt(finishedReportSteps);
}

// Every file closed without further checks, this case's state files removed, the state released.
void AbandonRun() {
  DataFile.Close();
  AbandonOutputFiles();
  CloseSummaryOutput();
  CloseGridFiles();
  if (AdjointOn) RemoveAdjointFiles();
  ReleaseModelArrays();
}

// A run that SIGINT or SIGTERM stopped: where it stopped, in the report and on standard error.
int EndInterrupted(const TInterruption& stop) {
  EndProgress();
  const std::string message = "RUN INTERRUPTED by " + stop.SignalName() + " " + RunPosition();
  if (OutFile.is_open()) OutFile << message << '\n';
  std::cerr << "palvane: " << message << '\n';
  AbandonRun();
  return kExitInterrupted;
}

// A run that failed: its message in the report and on standard error.
int EndFailed(const std::string& what) {
  EndProgress();
  std::cout.flush();
  if (OutFile.is_open()) OutFile << "FATAL ERROR: " << what << '\n';
  std::cerr << "palvane: " << what << '\n';
  AbandonRun();
  return kExitRunFailure;
}

}  // namespace

int RunCaseOnce(const TCommandLine& line, const TRunHooks& hooks) {
  ResetModelState();
  finishedReportSteps = 0;
  int status = kExitRunFailure;
  try {
    status = RunCase(line, hooks);
  } catch (const TInterruption& stop) {
    status = EndInterrupted(stop);
  } catch (const std::bad_alloc&) {
    status = EndFailed("the run needs more memory than this machine has");
  } catch (const std::exception& error) {
    status = EndFailed(error.what());
  }
  EndProgress();
  return status;
}

void ReadCaseInput() {
  ReadInputData();
  ScheduledDays = CheckSchedule();
  if (Method == TFormulation::kImpes) FwSlopeMax = ComputeFwSlopeMax();
  RequirePositiveWellIndices();
  if (AdjointOn) {
    PrepareScratchDirectory();
    ReadObservedData(ObservedDataFile);
  }
}

int RunPalvane(int argc, char** argv) {
  ResetModelState();
  ResetRunControl();
  TCommandLine line;
  std::string problem;
  if (!ParseCommandLine(argc, argv, line, problem)) {
    std::cerr << "palvane: " << problem << "\nTry 'palvane --help'.\n";
    return kExitUsage;
  }
  if (line.Help || line.Version) {
    std::cout << (line.Help ? UsageText() : VersionText()) << std::flush;
    return kExitSuccess;
  }
  RunOptions = line.Options;

  const int status = RunCaseOnce(line, {});
  ReleaseStopSignals();
  UnlockCase();
  return status;
}

}  // namespace palvane
