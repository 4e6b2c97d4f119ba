// Reading back the files a run wrote: the pressure and saturation maps (.pres, .sw), the well
// history (.well) and the report file (.out).
//
// The readers check every line against the case read from the deck (its Nx, Ny, ModelName, Wells
// and Monitors), so a file from another model or a cut-off file is refused. Any
// line that does not fit raises a TInputError naming the file and the line.
#pragma once

#include <string>
#include <vector>

#include "core/Case.h"
#include "core/Matrices.h"

namespace palvane {

// One section of a map file: the state at the start (ReportStep 0) or after a report step.
struct TMapSection {
  int ReportStep = 0;
  double StepSize = 0.0;  // days, as written in the heading (whole days)
  double CumTime = 0.0;   // days, as written in the heading (whole days)
  std::string Date;       // year-month-day, as written
  TMatrix Values;         // [i][j], i = 1..Nx, j = 1..Ny; null blocks hold 0
};

enum class TMapKind { kPressure, kWaterSaturation };

struct TMapFile {
  std::string Path;
  TMapKind Kind = TMapKind::kPressure;
  std::string Unit;  // the pressure unit of the title, "fraction" for saturations
  std::vector<TMapSection> Sections;
};

// One column of the well history file after Date and Time: a quantity of a well or a monitor.
struct TWellColumn {
  std::string Title;  // e.g. "P1 [OPR]" or "PRESS [3,2]"
  int Well = 0;       // 1..NWells, 0 for a monitor column
  int Monitor = 0;    // 1..NMonitors, 0 for a well column
  std::string
      Quantity;  // "OPR", "WPR", "LPR", "BHP", "OPT", "WPT", "WIR" or "WIT"; empty for a monitor
};

// The well history file: one row per report step, one column per well quantity or monitor.
struct TWellHistory {
  std::string Path;
  std::vector<TWellColumn> Columns;  // as in the column line
  std::vector<std::string> Dates;    // per row
  TVector Times;                     // per row, days
  std::vector<TVector> Values;       // Values[c][row], c in the order of Columns; empty when
                                     // the column is not in the rows
};

// The figures of the report file worth showing beside the pictures.
struct TReportSummary {
  std::string Path;
  std::string OilInPlace;  // the "VOIP = " value with its unit
  // "label: value" lines of the global mass balance, the cumulative production and the run times.
  std::vector<std::pair<std::string, std::string>> Figures;
  std::vector<std::string> Fatal;  // "FATAL ERROR: ..." lines
  bool Finished = false;           // the "CUMULATIVE PRODUCTION:" block was written
};

// The gradient file CASE.grad.csv of a history-matching run: the objective, the simulated value of
// every observed series at every observation time of the observed data the deck names, and the
// gradient map of each parameter kind.
struct TGradientMap {
  std::string Kind;  // "PORO", "PERMX", "PERMY" or "PERMH"
  TMatrix Values;    // [i][j], i = 1..Nx, j = 1..Ny
};

struct THistoryMatch {
  std::string Path;
  double Objective = 0.0;
  int NData = 0;
  std::vector<TVector> Simulated;  // [record 1..NObsTimes][series 1..NObsWells]; entries 0 unused
  std::vector<TGradientMap> Gradients;  // the selected kinds, in the order of the file
};

// Everything a run of the case wrote beside its deck that the pictures show.
// A file whose output switch is off in the deck was not written and is not read.
struct TRunResults {
  bool HasPressure = false, HasSaturation = false, HasWells = false, HasSummary = false;
  bool HasHistoryMatch = false;
  THistoryMatch HistoryMatch;
  TMapFile PressureMap, SaturationMap;
  TWellHistory WellHistory;
  TReportSummary Summary;
  int NSections = 0;     // map sections: the initial state and every report step
  TVector SectionTimes;  // days at each map section; from the well rows when written
  std::vector<std::string> SectionDates;
};

// Reads OutputPath(".pres"), ".sw" and ".well" as the output switches say and, with
// `withSummary`, the ".out" report file and, for a history-matching deck that writes its gradient,
// the ".grad.csv" file; checks that they describe the same report steps. A run without maps must
// be a history-matching run with its gradient file.
TRunResults ReadRunResults(const TCase& c, bool withSummary);

// Reads a .grad.csv file of the case, whose observed data have been read.
THistoryMatch ReadGradientCsv(const TCase& c, const std::string& path);

// Reads a .pres or .sw file of the case.
TMapFile ReadMapFile(const TCase& c, const std::string& path, TMapKind kind);
// Reads a .well file of the case.
TWellHistory ReadWellHistory(const TCase& c, const std::string& path);
// Reads the header and the summaries of a report file of the case.
TReportSummary ReadReportSummary(const TCase& c, const std::string& path);

// What the opening lines of a report file say about its run, before any deck is read: the deck's
// file name as "MODEL  : " gives it (the case name and ".dat") and the folder the run read it from,
// as "WORKDIR: " gives it (relative to the folder the run was started in; empty for that folder).
struct TReportHeader {
  std::string Model, WorkDir;
  int ModelLine = 0;  // line number of the "MODEL  : " line
};
// Reads them; raises TInputError for a file that cannot be read or has no such lines before its
// grid size.
TReportHeader ReadReportHeader(const std::string& path);

// The columns the well file of the case has after Date and Time: the well's
// name with " [OPR]", " [WPR]", " [LPR]", " [BHP]", " [OPT]", " [WPT]" for a producer and " [WIR]",
// " [BHP]", " [WIT]" for any other well, then "KIND [I,J]" for each monitor.
std::vector<TWellColumn> ExpectedWellColumns(const TCase& c);

}  // namespace palvane
