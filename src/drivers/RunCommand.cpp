#include "drivers/RunCommand.h"

#include <cmath>
#include <exception>
#include <filesystem>
#include <iostream>
#include <new>
#include <string>
#include <system_error>

#include "drivers/CommandLine.h"
#include "drivers/KeywordDeckCommand.h"
#include "drivers/Progress.h"
#include "core/Banner.h"
#include "core/Calendar.h"
#include "core/CaseLock.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/ExitStatus.h"
#include "core/OutputFiles.h"
#include "core/RunControl.h"
#include "core/RunOptions.h"
#include "core/Schedule.h"
#include "core/TextFormats.h"
#include "core/Threads.h"
#include "core/Warnings.h"
#include "history/uAdjoint.h"
#include "history/uAdjointFiles.h"
#include "history/uAdjointMemory.h"
#include "history/uObservedData.h"
#include "impes/PressureLinearSystem.h"
#include "impes/uIMPES.h"
#include "implicit/NewtonLinearSystem.h"
#include "implicit/uIMPLICIT.h"
#include "input/KeywordDeck.h"
#include "input/ScheduleReader.h"
#include "input/uReadInputData.h"
#include "model/uFluid.h"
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

void WriteConsoleBanner(std::ostream& console) {
  console << kBorderLine << '\n' << kTitleLine << '\n' << kAdjointLine << '\n';
  for (std::size_t k = 0; k < 4; ++k) console << kAffiliationLines[k] << '\n';
  console << kBlankBoxLine << '\n' << kVersionLine << '\n' << kBorderLine << "\n\n";
}

// The lines of a finished report step, before its empty line; the console omits mass-balance
// figures that are 0.
void WriteStepSummary(std::ostream& out, const TCase& c, const TState& st, const TDateParts& date,
                      bool omitZeroBalances) {
  const double oil = std::fabs(st.OilMassBalance), water = std::fabs(st.WaterMassBalance);
  out << "    Report step size   :" << FormatFixed(st.ReportStepSize, 5, 0) << " days\n"
      << "    Cumulative time    :" << FormatFixed(st.CumTime, 5, 0) << " days\n"
      << "    Date               : " << date.Text() << '\n';
  if (!omitZeroBalances || oil > 0) out << "    Oil mass balance   : " << FormatFixed(oil, 5, 3) << '\n';
  if (!omitZeroBalances || water > 0)
    out << "    Water mass balance : " << FormatFixed(water, 5, 3) << '\n';
  out << "    Average pressure   : " << FormatFixed(st.AvgPressure, 5, 1) << ' ' << c.PressUnit << '\n';
}

// The global mass balance and cumulative production; the console block ends with an empty line.
void WriteRunSummary(std::ostream& out, const TCase& c, const TState& st, const TDateParts& date,
                     bool console) {
  const double oil = std::fabs(st.OilMassBalance), water = std::fabs(st.WaterMassBalance);
  out << std::string(43, '-') << '\n' << "GLOBAL MASS BALANCE:\n";
  if (oil > 0) out << "    Oil mass balance   : " << FormatFixed(oil, 5, 3) << '\n';
  if (water > 0) out << "    Water mass balance : " << FormatFixed(water, 5, 3) << '\n';
  out << '\n'
      << "CUMULATIVE PRODUCTION:\n"
      << "    Time             :" << FormatFixed(st.CumTime, 5, 0) << " days\n"
      << "    Date             : " << date.Text() << '\n'
      << "    Oil production   : " << FormatTotal(st.CumOilProd) << ' ' << c.VolUnit << '\n'
      << "    Water production : " << FormatTotal(st.CumWaterProd) << ' ' << c.VolUnit << '\n'
      << "    Water injection  : " << FormatTotal(st.CumWaterInj) << ' ' << c.VolUnit << '\n'
      << "    Average pressure : " << FormatFixed(st.AvgPressure, 5, 1) << ' ' << c.PressUnit << '\n';
  if (console) out << '\n';
}

}  // namespace

std::string DeckProblem(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error) return error.message();
  if (fs::is_directory(status)) return "is a directory";
  if (!fs::is_regular_file(status)) return "is not a regular file";
  return "";
}

// One run of a case: its case, state and files, its solvers' workspaces, its summary and grid
// writers, its run control and progress. Nothing of it outlives the run, so a failed run leaves
// nothing behind and two runs go on side by side.
class TRun {
 public:
  TRun(const TCommandLine& line, const TRunHooks& hooks, TCaseLock& lock, const TCase* read)
      : line_(line), hooks_(hooks), lock_(lock), read_(read) {}

  int Execute();

 private:
  int Run();
  bool TakeInputFileName();
  void ReportInputFailure(const std::string& where);
  void ReadAndCheckInput();
  void CreateCaseFile(std::ofstream& file, const std::string& extension);
  void CreateOptionalFiles();
  void CloseAllFiles();
  bool ClaimCase();
  std::string OutputClash(const std::vector<std::string>& read);
  void RemoveEarlierFiles();
  bool BuildModel();
  void WriteFirstReports();
  bool StartScheduleRecord();
  void WriteDebugStepHeader(const TDateParts& date);
  void FlushEverything();
  void RunReportStep(TDateParts& date);
  bool RunReportSteps(TDateParts& date);
  void WriteOutputFileList(double startTick);
  void WriteClosingLines();
  int RefuseUntouched(const std::string& where);
  void WriteEnding(const TDateParts& date, double startTick);
  std::string RunPosition();
  void AbandonRun();
  int EndInterrupted(const TInterruption& stop);
  int EndFailed(const std::string& what);
  void StartSummary();
  void StopSummary();

  const TCommandLine& line_;
  const TRunHooks& hooks_;
  TCaseLock& lock_;
  const TCase* read_;  // the case as read before, which the run copies; nullptr: the run reads it
  TRunOptions options_ = line_.Options;
  TCase c_;
  TState st_;
  TRunFiles files_;
  TRunControl& control_ = files_.Control;
  TProgressDisplay progress_;
  std::ostream& console_ = progress_.Console();
  TThreadPool pool_{options_.Threads};  // the threads of the run's loops, handed to its workspaces
  TNewtonWorkspace newton_{&pool_};
  TPressureWorkspace pressure_{&pool_};
  TSummaryOutput summary_;
  TGridFiles grid_;
  int summaryObserver_ = 0;  // the handle of the summary's accepted-step observer; 0: none
  int stateFilesObserver_ = 0;  // the handle of the state files' accepted-step observer; 0: none
  int finishedReportSteps_ = 0;  // the report steps whose lines, maps and well rows are written
  bool inputError_ = false;
};

// The input file name from the command line or, without one, from the prompt. False when standard
// input ends before a name is given.
bool TRun::TakeInputFileName() {
  c_.InputFileName = line_.InputFile;
  while (c_.InputFileName.empty()) {
    console_ << "Input file: " << std::flush;
    if (!std::getline(std::cin, c_.InputFileName)) return false;
    if (!c_.InputFileName.empty() && c_.InputFileName.back() == '\r') c_.InputFileName.pop_back();
  }
  return true;
}

// Writes "FATAL ERROR: Error in input data file!" on the console and one line on standard error
// saying where and what.
void TRun::ReportInputFailure(const std::string& where) {
  console_ << kFatalInput << '\n';
  std::cerr << where << '\n';
  inputError_ = true;
}

// The guarded reading block: open, read (or copy the case read before), check. Any failure of the
// input is refused input; a failure to write (the scratch directory) is a run failure and goes on
// up.
void TRun::ReadAndCheckInput() {
  TInputFile deck;
  try {
    if (read_ != nullptr) {
      c_ = *read_;
    } else {
      if (!deck.Open(c_.InputFileName, c_.InputFilesRead))
        throw TInputError(c_.InputFileName, 0, "cannot open the input data file");
      ReadCaseInput(c_, deck, options_);
    }
    // The state's wells and monitors are there from now on: the summary's header names them.
    BeginState(c_, st_);
    if (!CheckInputData(c_)) inputError_ = true;
  } catch (const TInputError& error) {
    ReportInputFailure(error.what());
  } catch (const TRunError&) {
    throw;
  } catch (const std::bad_alloc&) {
    ReportInputFailure(deck.Name() + ":" + std::to_string(deck.LineNumber()) +
                       ": the model is too large for the memory of this machine");
  } catch (const std::exception& error) {
    ReportInputFailure(deck.Name() + ":" + std::to_string(deck.LineNumber()) + ": " +
                       error.what());
  }
}

// Creates an output file of the case afresh; a file that cannot be created ends the run.
void TRun::CreateCaseFile(std::ofstream& file, const std::string& extension) {
  CreateOutputFile(files_, file, OutputPath(c_, extension));
}

void TRun::CreateOptionalFiles() {
  const auto& on = c_.OutputSwitches;
  if (on[kPresFile]) CreateCaseFile(files_.PresFile, ".pres");
  if (on[kSwFile]) CreateCaseFile(files_.SwFile, ".sw");
  if (on[kWellFile]) CreateCaseFile(files_.WellFile, ".well");
  if (on[kWellFile]) summary_.Open(c_, st_, OutputPath(c_, ""));
  if (on[kDebugFile]) {
    CreateCaseFile(files_.DebugFile, ".debug");
    files_.DebugFile << ThreadsLine(pool_.Size());
  }
}

// The summary's rows: the initial one, then one per accepted time step.
void TRun::StartSummary() {
  if (summary_.WriteStart(c_, st_) && summaryObserver_ == 0)
    summaryObserver_ = control_.AttachAcceptedStepObserver([this] { summary_.WriteStep(c_, st_); });
}

void TRun::StopSummary() {
  if (summaryObserver_ != 0) control_.DetachAcceptedStepObserver(summaryObserver_);
  summaryObserver_ = 0;
  summary_.Close();
}

// Closes every file of an orderly ending, each write checked.
void TRun::CloseAllFiles() {
  for (std::ofstream* file : {&files_.PresFile, &files_.SwFile, &files_.WellFile, &files_.DebugFile,
                              &files_.OutFile})
    CloseOutputFile(files_, *file);
  StopSummary();
  grid_.Close();
}

// The case's output folder and its lock, before anything is read or written. False (after the
// message) when another run of the case holds the lock.
bool TRun::ClaimCase() {
  MakeOutputFolder(options_);
  const std::string lockPath = OutputPath(c_, ".lock");
  std::string holder;
  if (!lock_.Lock(lockPath, holder)) {
    std::cerr << "palvane: the case " << c_.ModelName << " is already running"
              << (holder.empty() ? std::string() : " (process " + holder + ")")
              << "; its lock file is " << lockPath << '\n';
    return false;
  }
  return true;
}

// Why the input files `read` cannot be read by this case: one of them is a file that the run or
// its caller removes or replaces. Empty when none is.
std::string TRun::OutputClash(const std::vector<std::string>& read) {
  std::vector<std::string> written = CaseOutputPaths(c_);
  if (hooks_.WrittenFiles)
    for (const std::string& path : hooks_.WrittenFiles(c_)) written.push_back(path);
  const TPathClash clash = FindPathClash(read, written);
  if (clash.Read.empty()) return "";
  return clash.Read + ": this input file is also the output file " + clash.Written +
         ", which the command would replace; nothing is run or written (rename the input file, " +
         "or give the outputs another name or folder: --name, --output-dir)";
}

// A clean slate of results (and of state files in the scratch directory, which a run that died
// may have left), once the input is known not to be among them. The reading of a history-matching
// deck prepares its scratch directory, with this case's earlier state files removed; a copied case
// has its own prepared again.
void TRun::RemoveEarlierFiles() {
  RemoveEarlierResults(c_);
  if (!c_.AdjointOn)
    RemoveAdjointFiles(c_);
  else if (read_ != nullptr)
    PrepareScratchDirectory(c_);
}

// Builds the model. A well in a null block is reported at once, and the building goes on, so that
// the run ends as refused input after its first reports; false then.
bool TRun::BuildModel() {
  console_ << "    Building model..." << std::flush;
  ComputeBulkVolume(c_);
  SetNullBlocks(c_);
  bool wellsPlaced = true;
  try {
    ComputeWellIndex(c_);
  } catch (const TWellInNullBlock& error) {
    console_ << error.ReportLine() << "\n\n";
    files_.OutFile << error.ReportLine() << "\n\n";
    std::cerr << error.what() << '\n';
    wellsPlaced = false;
  }
  // The grid files show the permeabilities, which the transmissibilities release.
  if (options_.WriteGridFiles) grid_.Open(c_, OutputPath(c_, ""));
  ComputeTransmissibility(c_);
  console_ << "  Done!\n\n";
  return wellsPlaced;
}

void TRun::WriteFirstReports() {
  std::ostream& out = files_.OutFile;
  WriteReportHeader(c_, st_, out);
  WriteRunSetup(c_, st_, pool_.Size(), out);
  WriteInputWarnings(c_, out);
  WriteMaps(c_, st_, files_);
  if (c_.OutputSwitches[kWellFile]) WriteWellHeader(c_, st_, files_.WellFile);
  grid_.WriteRestartStep(c_, st_);
  if (c_.AdjointOn) {
    WriteStateFile(c_, st_, 0, 0.0);
    stateFilesObserver_ = StartStateFiles(c_, st_, control_);
  }
}

// Starts the report step with its schedule record; false (after the fatal lines) when the record
// could not be read.
bool TRun::StartScheduleRecord() {
  try {
    ApplyScheduleRecord(c_, st_, files_);
    return true;
  } catch (const TInputError& error) {
    std::cerr << error.what() << '\n';
  }
  console_ << kFatalSchedule << '\n';
  files_.OutFile << kFatalSchedule << '\n';
  return false;
}

void TRun::WriteDebugStepHeader(const TDateParts& date) {
  files_.DebugFile << std::string(43, '-') << '\n'
                   << "REPORT STEP # " << st_.ReportStep << '\n'
                   << "Report step size   :" << FormatFixed(st_.ReportStepSize, 5, 0) << " days\n"
                   << "Cumulative time    :" << FormatFixed(st_.CumTime, 5, 0) << " days\n"
                   << "Date               : " << date.Text() << '\n';
}

// Every output file and the console hold all that is written so far.
void TRun::FlushEverything() {
  FlushOutputFiles(files_);
  summary_.Flush();
  grid_.Flush();
  console_.flush();
}

void TRun::RunReportStep(TDateParts& date) {
  st_.CumTime += st_.ReportStepSize;
  st_.CurrentDate = c_.StartDate + st_.CumTime;
  DecodeDate(st_.CurrentDate, date.Year, date.Month, date.Day);

  console_ << std::string(44, '-') << '\n' << "REPORT STEP # " << st_.ReportStep << '\n';
  files_.OutFile << std::string(43, '-') << '\n' << "REPORT STEP # " << st_.ReportStep << '\n';
  WriteScheduleChanges(c_, st_, files_.OutFile);
  if (c_.OutputSwitches[kDebugFile]) WriteDebugStepHeader(date);
  // The summary's initial row takes the wells' bottom-hole pressures under the controls of the
  // first schedule record, which govern the run from its start.
  if (st_.ReportStep == 1) StartSummary();

  if (c_.Method == TFormulation::kImpes)
    RunImpesReportStep(c_, st_, files_, pressure_);
  else
    RunImplicitReportStep(c_, st_, files_, newton_);
  WriteRepeatedWarnings(files_);

  WriteStepSummary(console_, c_, st_, date, true);
  progress_.ShowReportStep(st_, control_);
  console_ << '\n';
  WriteStepSummary(files_.OutFile, c_, st_, date, false);
  files_.OutFile << '\n';
  WriteWellTable(c_, st_, files_.OutFile);
  WriteMaps(c_, st_, files_);
  grid_.WriteRestartStep(c_, st_);
  if (c_.OutputSwitches[kWellFile]) WriteWellRow(c_, st_, files_.WellFile);
  console_ << '\n';
  FlushEverything();
  finishedReportSteps_ = st_.ReportStep;
}

// The report steps of the schedule; false when a schedule record could not be read.
bool TRun::RunReportSteps(TDateParts& date) {
  while (!st_.LastReportStep) {
    StopIfAsked();
    ++st_.ReportStep;
    if (!StartScheduleRecord()) return false;
    if (hooks_.ReportStepStarted) hooks_.ReportStepStarted(c_, st_);
    RunReportStep(date);
    if (hooks_.ReportStepFinished) hooks_.ReportStepFinished(c_, st_);
  }
  return true;
}

void TRun::WriteOutputFileList(double startTick) {
  const std::string list = OutputFileList(c_, options_.WriteGridFiles);
  console_ << "\nOutput files:\n" << "   " << c_.ModelName << ".out\n" << list << '\n';
  files_.OutFile << "Output files:\n" << list;

  const double elapsed = (MillisecondTicks() - startTick) / 1000.0;
  const double solverSeconds = st_.SolverTime / 1000.0;
  std::string times = "Elapsed time: " + FormatFixed(elapsed, 0, 2) + " sec.\n" +
                      "Solver time : " + FormatFixed(solverSeconds, 0, 2) + " sec.\n";
  // The sparse solvers also say how hard they worked and how often the iteration needed the LU.
  if (IsSparseSolver(c_.LinSolver))
    times += "Linear solves: " + FormatInt(st_.LinearSolves) + ", " +
             FormatInt(st_.LinearIterations) + " iterations, " + FormatInt(st_.LinearFallbacks) +
             " fallbacks\n";
  console_ << times << '\n';
  files_.OutFile << '\n' << times;
}

void TRun::WriteClosingLines() {
  CloseOutputFile(files_, files_.OutFile);
  console_ << "End of process.\n" << "Press enter to exit..." << std::flush;
}

// Input that is refused before any file of the case is touched: the fatal line, the reason
// `where` on standard error and the closing lines; no report is written. The scratch directory
// that the reading may have made goes again.
int TRun::RefuseUntouched(const std::string& where) {
  ReportInputFailure(where);
  console_ << '\n';
  if (c_.AdjointOn) RemoveAdjointFiles(c_);
  WriteClosingLines();
  return kExitInputError;
}

// The global balance, the summaries, the adjoint run, the file list and the closing lines.
void TRun::WriteEnding(const TDateParts& date, double startTick) {
  GlobalMaterialBalance(c_, st_);
  WriteRunSummary(console_, c_, st_, date, true);
  WriteRunSummary(files_.OutFile, c_, st_, date, false);
  for (std::ofstream* file : {&files_.PresFile, &files_.SwFile, &files_.WellFile})
    CloseOutputFile(files_, *file);
  StartSummary();  // when the first schedule record could not be read
  StopSummary();
  grid_.Close();
  if (c_.AdjointOn) {
    StopStateFiles(control_, stateFilesObserver_);
    stateFilesObserver_ = 0;
    StopIfAsked();
    if (hooks_.Backward) {
      hooks_.Backward(c_, st_, files_, newton_);
      RemoveAdjointFiles(c_);
    } else {
      const TAdjointResult adjoint = ComputeAdjointGradient(c_, st_, files_, newton_);
      RemoveAdjointFiles(c_);
      if (hooks_.AfterAdjoint) hooks_.AfterAdjoint(c_, st_, files_.OutFile, adjoint);
    }
  }
  CloseOutputFile(files_, files_.DebugFile);
  WriteOutputFileList(startTick);
  if (hooks_.AfterRun) hooks_.AfterRun(c_, st_);
  WriteClosingLines();
}

int TRun::Run() {
  if (!line_.Quiet) WriteConsoleBanner(console_);
  if (!TakeInputFileName()) {
    std::cerr << "palvane: standard input ended before an input file name was given\n";
    return kExitUsage;
  }
  const double startTick = MillisecondTicks();
  progress_.Start(st_, control_, line_.Quiet, startTick);
  options_.Console = files_.Console = &console_;
  console_ << "\n    Reading input data file...\n\n";

  if (const std::string problem = DeckProblem(c_.InputFileName); !problem.empty())
    return RefuseUntouched(c_.InputFileName + ": cannot open the input data file: " + problem);
  DeriveModelNames(c_, options_);
  if (const std::string clash = OutputClash({c_.InputFileName}); !clash.empty())
    return RefuseUntouched(clash);
  if (!ClaimCase()) return kExitCaseRunning;
  if (!hooks_.KeepCallersSignalHandlers) CatchStopSignals();

  ReadAndCheckInput();
  if (hooks_.AfterInputRead) hooks_.AfterInputRead(c_);
  if (const std::string clash = OutputClash(c_.InputFilesRead); !clash.empty())
    return RefuseUntouched(clash);
  lock_.Stamp();
  RemoveEarlierFiles();
  if (!inputError_ && hooks_.BeforeModelBuilt) {
    if (const std::string problem = hooks_.BeforeModelBuilt(c_); !problem.empty())
      ReportInputFailure(problem);
  }
  console_ << '\n';
  CreateCaseFile(files_.OutFile, ".out");
  if (inputError_) {
    WriteInputWarnings(c_, files_.OutFile);
    files_.OutFile << kFatalInput << '\n';
    CloseAllFiles();
    WriteClosingLines();
    return kExitInputError;
  }

  progress_.SetScheduledDays(c_.ScheduledDays);
  CreateOptionalFiles();
  const bool wellsPlaced = BuildModel();
  CheckAdjointMemory(c_);
  console_ << "    Initialization..." << std::flush;
  ComputeFluidDerivatives(c_);
  InitializeState(c_, st_);
  ReleaseInitialMaps(c_);
  console_ << "  Done!\n\n\n";
  WriteFirstReports();
  if (!wellsPlaced) {
    console_ << kFatalInput << '\n';
    files_.OutFile << kFatalInput << '\n';
    CloseAllFiles();
    return kExitInputError;
  }
  FlushEverything();

  TDateParts date;
  const bool scheduleRead = RunReportSteps(date);
  WriteEnding(date, startTick);
  return scheduleRead ? kExitSuccess : kExitInputError;
}

// Where the run stands, for the messages of an ending that cut it short.
std::string TRun::RunPosition() {
  std::string where = "at " + FormatFixed(SimulatedDays(st_), 0, 2) + " days, after time step " +
                      FormatInt(st_.NSteps);
  if (st_.ReportStep > finishedReportSteps_) where += ", in report step " + FormatInt(st_.ReportStep);
  return where + "; the output files hold report steps 0 to " + FormatInt(finishedReportSteps_);
}

// Every file closed without further checks and this case's state files removed.
void TRun::AbandonRun() {
  AbandonOutputFiles(files_);
  if (summaryObserver_ != 0) control_.DetachAcceptedStepObserver(summaryObserver_);
  summaryObserver_ = 0;
  summary_.Abandon();
  grid_.Abandon();
  if (c_.AdjointOn) RemoveAdjointFiles(c_);
}

// A run that SIGINT or SIGTERM stopped: where it stopped, in the report and on standard error.
int TRun::EndInterrupted(const TInterruption& stop) {
  progress_.End(control_);
  const std::string message = "RUN INTERRUPTED by " + stop.SignalName() + " " + RunPosition();
  if (files_.OutFile.is_open()) files_.OutFile << message << '\n';
  std::cerr << "palvane: " << message << '\n';
  AbandonRun();
  return kExitInterrupted;
}

// A run that failed: its message in the report and on standard error.
int TRun::EndFailed(const std::string& what) {
  progress_.End(control_);
  console_.flush();
  if (files_.OutFile.is_open()) files_.OutFile << "FATAL ERROR: " << what << '\n';
  std::cerr << "palvane: " << what << '\n';
  AbandonRun();
  return kExitRunFailure;
}

int TRun::Execute() {
  int status = kExitRunFailure;
  try {
    status = Run();
  } catch (const TInterruption& stop) {
    status = EndInterrupted(stop);
  } catch (const std::bad_alloc&) {
    status = EndFailed("the run needs more memory than this machine has");
  } catch (const std::exception& error) {
    status = EndFailed(error.what());
  }
  progress_.End(control_);
  return status;
}

int RunCase(const TCommandLine& line, const TRunHooks& hooks, TCaseLock& lock) {
  TRun run(line, hooks, lock, nullptr);
  return run.Execute();
}

int RunCase(const TCommandLine& line, const TCase& read, const TRunHooks& hooks, TCaseLock& lock) {
  TRun run(line, hooks, lock, &read);
  return run.Execute();
}

int RunCase(const TCommandLine& line, const TRunHooks& hooks) {
  TCaseLock lock;
  return RunCase(line, hooks, lock);
}

void ReadCaseData(TCase& c, TInputFile& file, const TRunOptions& options) {
  if (IsKeywordDeck(file.Name())) {
    ReadKeywordDeck(c, file.Name(), options);
  } else {
    ReadInputData(c, file, options);
    ReadSchedule(c, file, options);
  }
  ApplyCommandLineWords(c, options);
  if (c.Method == TFormulation::kImpes) c.FwSlopeMax = ComputeFwSlopeMax(c);
  RequirePositiveWellIndices(c);
  if (c.AdjointOn) ReadObservedData(c, c.Wells, c.ObservedDataFile);
}

void ReadCaseInput(TCase& c, TInputFile& file, const TRunOptions& options) {
  ReadCaseData(c, file, options);
  if (c.AdjointOn) PrepareScratchDirectory(c);
}

int RunPalvane(int argc, char** argv) {
  ForgetStopSignals();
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
  const int status = line.WriteKeywordDeck ? WriteKeywordDeckCommand(line) : RunCase(line);
  ReleaseStopSignals();
  return status;
}

}  // namespace palvane
