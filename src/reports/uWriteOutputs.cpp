#include "reports/uWriteOutputs.h"

#include <array>
#include <ostream>
#include <span>
#include <string>

#include "core/Banner.h"
#include "core/Calendar.h"
#include "core/TextFormats.h"
#include "reports/uRunReport.h"
#include "reports/uSummaryVectors.h"

namespace palvane {

namespace {

// Map entry of a block whose indicator is not 1: a zero in the default real format.
const std::string kInactiveEntry = FormatReal(0.0);
// Rate and pressure columns of a well that is not open.
const std::string kClosedEntry = "0.0000";
// The column titles of a well in the well history file, after its name.
constexpr std::array<const char*, 6> kProducerTags = {" [OPR]", " [WPR]", " [LPR]",
                                                      " [BHP]", " [OPT]", " [WPT]"};
constexpr std::array<const char*, 3> kInjectorTags = {" [WIR]", " [BHP]", " [WIT]"};

std::span<const char* const> ColumnTags(const TWell& well) {
  if (well.Kind == TWellKind::kProducer) return kProducerTags;
  return kInjectorTags;
}

// Every value of the result files is followed by a tab, also the last one of a line.
void Cell(std::ostream& out, const std::string& text) { out << text << '\t'; }

// The heading of a map section: the initial one before the first report step, otherwise the
// report step's size, cumulative time and date. `initialDateLabel` differs between the files.
void WriteMapHeading(const TCase& c, const TState& st, std::ostream& out,
                     const std::string& initialDateLabel) {
  if (st.ReportStep == 0) {
    out << "MODEL: " << c.ModelName << ".dat\n\n"
        << "-- Initial time\n"
        << initialDateLabel << FormatDate(c.StartDate) << '\n';
    return;
  }
  out << "-- REPORT STEP # " << st.ReportStep << '\n'
      << "-- Report step size :" << FormatFixed(st.ReportStepSize, 5, 0) << " days\n"
      << "-- Cumulative time  :" << FormatFixed(st.CumTime, 5, 0) << " days\n"
      << "-- Date             : " << FormatDate(st.CurrentDate) << '\n';
}

// One map section: heading, title, one line per row j of the grid, two empty lines.
void WriteMapSection(const TCase& c, const TState& st, std::ostream& out,
                     const std::string& initialDateLabel, const std::string& title,
                     const TMatrix& values) {
  WriteMapHeading(c, st, out, initialDateLabel);
  out << title << '\n';
  for (int j = 1; j <= c.Ny; ++j) {
    for (int i = 1; i <= c.Nx; ++i)
      Cell(out, c.BlockActive[i][j] == 1 ? FormatFixed(values[i][j], 0, 6) : kInactiveEntry);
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

void WriteReportHeader(const TCase& c, const TState& st, std::ostream& out) {
  out << kBorderLine << '\n' << kTitleLine << '\n' << kBlankBoxLine << '\n';
  for (const std::string& line : kAffiliationLines) out << line << '\n';
  out << kBlankBoxLine << '\n' << kVersionLine << '\n' << kBorderLine << "\n\n";
  out << "MODEL  : " << c.ModelName << ".dat\n"
      << "WORKDIR: " << AbsoluteFolder(c.WorkDir) << "\n\n"
      << "Nx   = " << c.Nx << '\n'
      << "Ny   = " << c.Ny << '\n'
      << "VOIP = " << FormatFixed(st.OilInPlaceInit, 0, 2) << ' ' << c.VolUnit << "\n\n";
}

void WriteMaps(const TCase& c, const TState& st, TRunFiles& files) {
  if (c.OutputSwitches[kPresFile])
    WriteMapSection(c, st, files.PresFile, "-- Date              : ",
                    "-- Pressures (" + c.PressUnit + ")", st.Pressure);
  if (c.OutputSwitches[kSwFile])
    WriteMapSection(c, st, files.SwFile, "-- Date             : ", "-- Water saturation",
                    st.WaterSat);
}

void WriteWellHeader(const TCase& c, const TState& st, std::ostream& out) {
  out << "MODEL: " << c.ModelName << ".dat\n"
      << "WELL DATA\n\n";
  Cell(out, "Date");
  Cell(out, "Time");
  for (int w = 1; w <= c.NWells; ++w) {
    const TWell& well = st.Wells[w];
    for (const char* tag : ColumnTags(well)) Cell(out, well.Name + tag);
  }
  for (int m = 1; m <= c.NMonitors; ++m) {
    const TMonitor& monitor = st.Monitors[m];
    Cell(out, monitor.Kind + " [" + FormatInt(monitor.I) + "," + FormatInt(monitor.J) + "]");
  }
  out << '\n';
}

void WriteWellRow(const TCase& c, const TState& st, std::ostream& out) {
  const int n = st.NSteps;
  Cell(out, FormatDate(st.CurrentDate));
  Cell(out, FormatFixed(st.CumTime, 0, 3));
  for (int w = 1; w <= c.NWells; ++w) {
    const TWell& well = st.Wells[w];
    // A well of any other kind is a water injector everywhere in the model; it writes the
    // injector cells under the three injector columns its header gave it, so that every value
    // after it stays under its own title.
    const TWellResults results = WellResultsAt(well, n);
    if (IsProducer(well))
      WriteProducerCells(out, results);
    else
      WriteInjectorCells(out, results);
  }
  for (int m = 1; m <= c.NMonitors; ++m)
    Cell(out, FormatFixed(StepValue(st.Monitors[m].Values, n), 0, 6));
  out << '\n';
}

}  // namespace palvane
