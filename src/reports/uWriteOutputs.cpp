#include "reports/uWriteOutputs.h"

#include <ostream>
#include <string>

#include "core/Banner.h"
#include "core/Calendar.h"
#include "core/TextFormats.h"
#include "core/uGlobalVariables.h"
#include "reports/uRunReport.h"
#include "reports/uSummaryVectors.h"

namespace palvane {

namespace {

// Map entry of a block whose indicator is not 1: a zero in the default real format.
const std::string kInactiveEntry = FormatReal(0.0);
// Rate and pressure columns of a well that is not open.
const std::string kClosedEntry = "0.0000";

// Every value of the result files is followed by a tab, also the last one of a line.
void Cell(std::ostream& out, const std::string& text) { out << text << '\t'; }

// The heading of a map section: the initial one before the first report step, otherwise the
// report step's size, cumulative time and date. `initialDateLabel` differs between the files.
void WriteMapHeading(std::ostream& out, const std::string& initialDateLabel) {
  if (ReportStep == 0) {
    out << "MODEL: " << ModelName << ".dat\n\n"
        << "-- Initial time\n"
        << initialDateLabel << FormatDate(StartDate) << '\n';
    return;
  }
  out << "-- REPORT STEP # " << ReportStep << '\n'
      << "-- Report step size :" << FormatFixed(ReportStepSize, 5, 0) << " days\n"
      << "-- Cumulative time  :" << FormatFixed(CumTime, 5, 0) << " days\n"
      << "-- Date             : " << FormatDate(CurrentDate) << '\n';
}

// One map section: heading, title, one line per row j of the grid, two empty lines.
void WriteMapSection(std::ostream& out, const std::string& initialDateLabel,
                     const std::string& title, const TMatrix& values) {
  WriteMapHeading(out, initialDateLabel);
  out << title << '\n';
  for (int j = 1; j <= Ny; ++j) {
    for (int i = 1; i <= Nx; ++i)
      Cell(out, BlockActive[i][j] == 1 ? FormatFixed(values[i][j], 0, 6) : kInactiveEntry);
    out << '\n';
  }
  out << "\n\n";
}

void WriteProducerCells(std::ostream& out, const TWellResults& r) {
  if (r.Open) {
    for (double value : {r.Opr, r.Wpr, r.Lpr, r.Bhp}) Cell(out, FormatFixed(value, 0, 4));
  } else {
    for (int k = 0; k < 4; ++k) Cell(out, kClosedEntry);
  }
  Cell(out, FormatFixed(r.CumOil, 0, 3));
  Cell(out, FormatFixed(r.CumWater, 0, 3));
}

void WriteInjectorCells(std::ostream& out, const TWellResults& r) {
  if (r.Open) {
    Cell(out, FormatFixed(r.Wir, 0, 4));
    Cell(out, FormatFixed(r.Bhp, 0, 4));
  } else {
    Cell(out, kClosedEntry);
    Cell(out, kClosedEntry);
  }
  Cell(out, FormatFixed(r.CumInj, 0, 4));
}

}  // namespace

void WriteReportHeader() {
  OutFile << kBorderLine << '\n' << kTitleLine << '\n' << kBlankBoxLine << '\n';
  for (const std::string& line : kAffiliationLines) OutFile << line << '\n';
  OutFile << kBlankBoxLine << '\n' << kVersionLine << '\n' << kBorderLine << "\n\n";
  OutFile << "MODEL  : " << ModelName << ".dat\n"
          << "WORKDIR: " << AbsoluteFolder(WorkDir) << "\n\n"
          << "Nx   = " << Nx << '\n'
          << "Ny   = " << Ny << '\n'
          << "VOIP = " << FormatFixed(OilInPlaceInit, 0, 2) << ' ' << VolUnit << "\n\n";
}

void WriteMaps() {
  if (OutputSwitches[kPresFile])
    WriteMapSection(PresFile, "-- Date              : ", "-- Pressures (" + PressUnit + ")",
                    Pressure);
  if (OutputSwitches[kSwFile])
    WriteMapSection(SwFile, "-- Date             : ", "-- Water saturation", WaterSat);
}

void WriteWellHeader() {
  static const TStrVector kProducerTags = {" [OPR]", " [WPR]", " [LPR]",
                                           " [BHP]", " [OPT]", " [WPT]"};
  static const TStrVector kInjectorTags = {" [WIR]", " [BHP]", " [WIT]"};
  WellFile << "MODEL: " << ModelName << ".dat\n"
           << "WELL DATA\n\n";
  Cell(WellFile, "Date");
  Cell(WellFile, "Time");
  for (int w = 1; w <= NWells; ++w) {
    const TWell& well = Wells[w];
    for (const std::string& tag : well.Kind == TWellKind::kProducer ? kProducerTags : kInjectorTags)
      Cell(WellFile, well.Name + tag);
  }
  for (int m = 1; m <= NMonitors; ++m) {
    const TMonitor& monitor = Monitors[m];
    Cell(WellFile, monitor.Kind + " [" + FormatInt(monitor.I) + "," + FormatInt(monitor.J) + "]");
  }
  WellFile << '\n';
}

void WriteWellRow() {
  const int n = NSteps;
  Cell(WellFile, FormatDate(CurrentDate));
  Cell(WellFile, FormatFixed(CumTime, 0, 3));
  for (int w = 1; w <= NWells; ++w) {
    const TWell& well = Wells[w];
    // A well of any other kind is a water injector everywhere in the model; it writes the
    // injector cells under the three injector columns its header gave it, so that every value
    // after it stays under its own title.
    const TWellResults results = WellResultsAt(well, n);
    if (IsProducer(well))
      WriteProducerCells(WellFile, results);
    else
      WriteInjectorCells(WellFile, results);
  }
  for (int m = 1; m <= NMonitors; ++m)
    Cell(WellFile, FormatFixed(StepValue(Monitors[m].Values, n), 0, 6));
  WellFile << '\n';
}

}  // namespace palvane
