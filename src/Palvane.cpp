#include "Palvane.h"

#include <cmath>
#include <exception>
#include <iostream>
#include <new>
#include <string>

#include "core/Banner.h"
#include "core/Calendar.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/RunOptions.h"
#include "core/TextFormats.h"
#include "core/uGlobalVariables.h"
#include "history/uAdjoint.h"
#include "history/uAdjointFiles.h"
#include "impes/uIMPES.h"
#include "impes/uMassBalance.h"
#include "implicit/uIMPLICIT.h"
#include "input/uReadInputData.h"
#include "model/uGrid.h"
#include "model/uInitialization.h"
#include "reports/uGridFiles.h"
#include "reports/uSummaryOutput.h"
#include "reports/uWriteOutputs.h"
#include "wells/uPeaceman.h"

namespace palvane {

namespace {

const std::string kFatalInput = "FATAL ERROR: Error in input data file!";
const std::string kFatalSchedule = "FATAL ERROR: Error while reading recurrent data!";

// The calendar day of the last report step, split; 0-0-0 until a report step has run.
struct TDateParts {
  int Year = 0, Month = 0, Day = 0;
  std::string Text() const { return FormatDate(Year, Month, Day); }
};

void WriteConsoleBanner() {
  std::cout << kBorderLine << '\n' << kTitleLine << '\n' << kAdjointLine << '\n';
  for (std::size_t k = 0; k < 4; ++k) std::cout << kAffiliationLines[k] << '\n';
  std::cout << kBlankBoxLine << '\n' << kVersionLine << '\n' << kBorderLine << "\n\n";
}

// The input file name from the command line or, without one, from the prompt. False when standard
// input ends before a name is given.
bool TakeInputFileName(int argc, char** argv) {
  InputFileName = argc > 1 ? argv[1] : "";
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

// The guarded reading block: open, read, check. Any failure sets InputError.
void ReadAndCheckInput() {
  try {
    if (!DataFile.Open(InputFileName))
      throw TInputError(InputFileName, 0, "cannot open the input data file");
    ReadInputData();
    CheckInputData();
  } catch (const TInputError& error) {
    ReportInputFailure(error.what());
  } catch (const std::bad_alloc&) {
    ReportInputFailure(DataFile.Name() + ":" + std::to_string(DataFile.LineNumber()) +
                       ": the model is too large for the memory of this machine");
  } catch (const std::exception& error) {
    ReportInputFailure(DataFile.Name() + ":" + std::to_string(DataFile.LineNumber()) + ": " +
                       error.what());
  }
}

std::string OutputPath(const std::string& extension) { return WorkDir + ModelName + extension; }

// Creates (or replaces) an output file; a file that cannot be created ends the run.
void CreateOutputFile(std::ofstream& file, const std::string& extension) {
  const std::string path = OutputPath(extension);
  file.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!file.is_open()) throw TRunError("cannot create the output file " + path);
}

void CreateOptionalFiles() {
  if (OutputSwitches[kPresFile]) CreateOutputFile(PresFile, ".pres");
  if (OutputSwitches[kSwFile]) CreateOutputFile(SwFile, ".sw");
  if (OutputSwitches[kWellFile]) CreateOutputFile(WellFile, ".well");
  if (OutputSwitches[kWellFile]) OpenSummaryOutput(OutputPath(""));
  if (OutputSwitches[kDebugFile]) CreateOutputFile(DebugFile, ".debug");
}

void CloseFile(std::ofstream& file) {
  if (file.is_open()) file.close();
}

void CloseAllFiles() {
  DataFile.Close();
  for (std::ofstream* file : {&PresFile, &SwFile, &WellFile, &DebugFile, &OutFile}) CloseFile(*file);
  CloseSummaryOutput();
  CloseGridFiles();
}

void BuildModel() {
  std::cout << "    Building model..." << std::flush;
  ComputeBulkVolume();
  SetNullBlocks();
  ComputeWellIndex();
  // The grid files show the permeabilities, which the transmissibilities release.
  if (WriteGridFiles) WriteGridAndInitFiles(OutputPath(""));
  ComputeTransmissibility();
  std::cout << "  Done!\n\n";
}

void Initialize() {
  std::cout << "    Initialization..." << std::flush;
  InitializeState();
  std::cout << "  Done!\n\n\n";
}

void WriteFirstReports() {
  WriteReportHeader();
  WriteMaps();
  if (OutputSwitches[kWellFile]) WriteWellHeader();
  WriteSummaryStart();
  WriteRestartStep();
  if (AdjointOn) WriteStateFile(0, 0.0);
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

// The lines of a finished report step; the console omits mass-balance figures that are 0.
void WriteStepSummary(std::ostream& out, const TDateParts& date, bool omitZeroBalances) {
  const double oil = std::fabs(OilMassBalance), water = std::fabs(WaterMassBalance);
  out << "    Report step size   :" << FormatFixed(ReportStepSize, 5, 0) << " days\n"
      << "    Cumulative time    :" << FormatFixed(CumTime, 5, 0) << " days\n"
      << "    Date               : " << date.Text() << '\n';
  if (!omitZeroBalances || oil > 0) out << "    Oil mass balance   : " << FormatFixed(oil, 5, 3) << '\n';
  if (!omitZeroBalances || water > 0)
    out << "    Water mass balance : " << FormatFixed(water, 5, 3) << '\n';
  out << "    Average pressure   : " << FormatFixed(AvgPressure, 5, 1) << ' ' << PressUnit << "\n\n";
}

void RunReportStep(TDateParts& date) {
  CumTime += ReportStepSize;
  CurrentDate = StartDate + CumTime;
  DecodeDate(CurrentDate, date.Year, date.Month, date.Day);

  std::cout << std::string(44, '-') << '\n' << "REPORT STEP # " << ReportStep << '\n';
  OutFile << std::string(43, '-') << '\n' << "REPORT STEP # " << ReportStep << '\n';
  if (OutputSwitches[kDebugFile]) WriteDebugStepHeader(date);

  if (Method == "IMPES")
    RunImpesReportStep();
  else
    RunImplicitReportStep();

  WriteStepSummary(std::cout, date, true);
  WriteStepSummary(OutFile, date, false);
  WriteMaps();
  WriteRestartStep();
  if (OutputSwitches[kWellFile]) WriteWellRow();
  std::cout << '\n';
}

void RunReportSteps(TDateParts& date) {
  while (!LastReportStep) {
    ++ReportStep;
    if (!ReadScheduleRecord()) return;
    RunReportStep(date);
  }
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
  std::string list;
  if (OutputSwitches[kWellFile]) list += "   " + ModelName + ".well\n";
  if (OutputSwitches[kSwFile]) list += "   " + ModelName + ".sw\n";
  if (OutputSwitches[kPresFile]) list += "   " + ModelName + ".pres\n";
  if (AdjointOn && OutputSwitches[kGradFile]) list += "   " + ModelName + ".grad\n";
  if (OutputSwitches[kDebugFile]) list += "   " + ModelName + ".debug\n";
  std::cout << "\nOutput files:\n" << "   " << ModelName << ".out\n" << list << '\n';
  OutFile << "Output files:\n" << list;

  const double elapsed = (MillisecondTicks() - startTick) / 1000.0;
  SolverTime = SolverTime / 1000.0;
  const std::string times = "Elapsed time: " + FormatFixed(elapsed, 0, 2) + " sec.\n" +
                            "Solver time : " + FormatFixed(SolverTime, 0, 2) + " sec.\n";
  std::cout << times << '\n';
  OutFile << '\n' << times;
}

void WriteClosingLines() {
  ReleaseModelArrays();
  CloseFile(OutFile);
  std::cout << "End of process.\n" << "Press enter to exit..." << std::flush;
}

int Run(int argc, char** argv) {
  WriteConsoleBanner();
  if (!TakeInputFileName(argc, argv)) {
    std::cerr << "palvane: standard input ended before an input file name was given\n";
    return 1;
  }
  const double startTick = MillisecondTicks();
  std::cout << "\n    Reading input data file...\n\n";
  LastReportStep = false;
  ReportStep = 0;
  NSteps = 0;
  CumTime = 0.0;
  SolverTime = 0.0;
  InputError = false;

  ReadAndCheckInput();
  std::cout << '\n';
  CreateOutputFile(OutFile, ".out");
  if (InputError) {
    OutFile << kFatalInput << '\n';
    CloseAllFiles();
    WriteClosingLines();
    return 0;
  }

  CreateOptionalFiles();
  BuildModel();
  Initialize();
  WriteFirstReports();
  if (InputError) {  // a well in a null block; its error lines are written
    CloseAllFiles();
    return 0;
  }

  TDateParts date;
  RunReportSteps(date);

  GlobalMaterialBalance();
  WriteRunSummary(std::cout, date, true);
  WriteRunSummary(OutFile, date, false);
  DataFile.Close();
  for (std::ofstream* file : {&PresFile, &SwFile, &WellFile}) CloseFile(*file);
  CloseSummaryOutput();
  CloseGridFiles();
  if (AdjointOn) {
    ComputeAdjointGradient();
    RemoveAdjointFiles();
  }
  CloseFile(DebugFile);
  WriteOutputFileList(startTick);
  WriteClosingLines();
  return 0;
}

}  // namespace

int RunPalvane(int argc, char** argv) {
  ResetModelState();
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    // An error outside the two guarded blocks ends the run: its message, every file closed.
    std::cout.flush();
    std::cerr << "palvane: " << error.what() << '\n';
    CloseAllFiles();
    return 1;
  }
}

}  // namespace palvane
