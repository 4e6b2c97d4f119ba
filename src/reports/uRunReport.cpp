/*
 * Builds the parts of the report that describe the run, mostly as text made by small helpers that
 * pad words and numbers into columns. WriteRunSetup shows the wells as they stand at the start,
 * WriteScheduleChanges and WriteWellTable serve one report step at a time, and OutputFileList
 * names the files at the end. The state is read throughout but changed in one place:
 * WriteWellTable sets the switch counts of the wells back to zero, so it belongs once in each
 * report step.
 */
#include "reports/uRunReport.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/OutputFiles.h"
#include "core/RunOptions.h"
#include "core/TextFormats.h"
#include "input/uReadMaps.h"
#include "reports/uSummaryVectors.h"

namespace palvane {

namespace {

// The labels of the set-up and schedule lines line up with those of the report-step lines.
constexpr std::size_t kLabelWidth = 19;
// Width of a number column of the well table.
constexpr int kNumberWidth = 14;

std::string Labelled(const std::string& label, const std::string& text) {
  std::string padded = label;
  // The larger of the two widths is used because resize would otherwise cut a label longer than
  // kLabelWidth; such a label pushes its colon to the right instead.
  padded.resize(std::max(kLabelWidth, label.size()), ' ');
  return "    " + padded + ": " + text + '\n';
}

std::string LeftAligned(const std::string& text, std::size_t width) {
  std::string padded = text;
  padded.resize(std::max(width, text.size()), ' ');
  return padded;
}

// A text that already fills the width is returned whole, so a very large number shifts its row
// rather than losing digits. The test also keeps the unsigned subtraction from wrapping.
std::string RightAligned(const std::string& text, int width) {
  const std::size_t w = static_cast<std::size_t>(width);
  return text.size() >= w ? text : std::string(w - text.size(), ' ') + text;
}

// The method word comes from the case, while the explanation follows the Method value; whatever is
// not kImpes is described as fully implicit.
std::string FormulationText(const TCase& c) {
  if (c.Method == TFormulation::kImpes)
    return c.MethodWord + " (implicit pressure, explicit saturation)";
  return c.MethodWord + " (fully implicit, Newton-Raphson)";
}

// The largest time step as the state has it before the schedule's first record.
std::string TimeStepText(const TCase& c, const TState& st) {
  return "initial " + ValueText(c.InitTStep) + ", smallest " + ValueText(c.MinTStep) +
         ", largest " + ValueText(st.MaxTStep) + " days; " + FormatInt(c.MaxCuts) +
         " attempts at most";
}

std::string StepChangeText(const TCase& c) {
  return "saturation " + ValueText(c.DSMax) + ", pressure " + ValueText(c.DPMax) + ' ' +
         c.PressUnit;
}

std::string NewtonText(const TCase& c) {
  return FormatInt(c.NRMaxIter) + " iterations at most; tolerances " + ValueText(c.NRTolP) +
         " (pressure), " + ValueText(c.NRTolSw) + " (saturation)";
}

// "P1  Producer  block 1,2  OPEN  OPR 100  limit BHP 500": the well as the run starts it, before
// the schedule's first record.
std::string WellSetupLine(const TWell& well, std::size_t nameWidth) {
  // The status and control histories are indexed by time step, and element 1 is the first step's.
  // A history too short to have it gives an empty status and the word for kNone.
  const std::string status = well.Status.size() > 1 ? well.Status[1] : "";
  const std::string& control =
      ControlWord(well.Control.size() > 1 ? well.Control[1] : TControlKind::kNone);
  return "        " + LeftAligned(well.Name, nameWidth) + "  " +
         LeftAligned(WellKindWord(well.Kind), 8) +
         "  block " + FormatInt(well.I) + "," + FormatInt(well.J) + "  " +
         LeftAligned(status, 6) + "  " + control + ' ' + ValueText(well.Target) + "  limit " +
         ControlWord(well.Control2) + ' ' + ValueText(well.Target2) + '\n';
}

// Starting from the width of the heading word keeps the heading aligned when the names are
// shorter. The set-up block and the well table both use this width, so their name columns are
// equally wide.
std::size_t LongestWellName(const TCase& c, const TState& st) {
  std::size_t longest = 4;  // "WELL"
  for (int w = 1; w <= c.NWells; ++w) longest = std::max(longest, st.Wells[w].Name.size());
  return longest;
}

std::string ScheduleChangeText(const TCase& c, const TScheduleChange& change) {
  std::string text = ScheduleWord(change.Action) + ' ' + c.Wells[static_cast<std::size_t>(change.Well)].Name;
  // These two actions carry a control and a value, so their line goes on after the well name; for
  // the others the action word and the name are the whole text.
  if (change.Action == TScheduleAction::kControl || change.Action == TScheduleAction::kLimit)
    text += ' ' + ControlWord(change.Control) + ' ' + change.ValueText;
  return text;
}

std::string Number(double value) { return RightAligned(FormatFixed(value, 0, 4), kNumberWidth); }
// The cell of a rate a well of its kind has no column for in the well history file.
std::string NoNumber() { return RightAligned("-", kNumberWidth); }

std::string WellTableHeading(const TCase& c, std::size_t nameWidth) {
  std::string line = "    " + LeftAligned("WELL", nameWidth) + "  STATUS  CONTROL";
  for (const char* title : {"TARGET", "OIL RATE", "WATER RATE", "LIQUID RATE", "INJ. RATE", "BHP"})
    line += RightAligned(title, kNumberWidth);
  line += "  SWITCHES\n";
  // The 17 blanks stand for "  STATUS  CONTROL", and the next kNumberWidth blanks for TARGET,
  // which shows no unit here. The four rate units and the pressure unit then fall under their own
  // titles, so a change to the columns above must be repeated here.
  std::string units = "    " + std::string(nameWidth, ' ') + "                 ";
  units += std::string(kNumberWidth, ' ');
  for (int k = 0; k < 4; ++k) units += RightAligned(c.VolUnit + "/D", kNumberWidth);
  units += RightAligned(c.PressUnit, kNumberWidth) + '\n';
  return line + units;
}

// The cells follow the order and widths of WellTableHeading: 6 for the status, 7 for the control,
// kNumberWidth for each number and 10 for the switches, the length of "  SWITCHES".
std::string WellTableRow(const TWell& well, int n, std::size_t nameWidth) {
  const TWellResults r = WellResultsAt(well, n);
  // A history that does not reach step n gives an empty status and the word for kNone instead of a
  // read past its end.
  const std::string status = n < static_cast<int>(well.Status.size()) ? well.Status[n] : "";
  const std::string& control =
      ControlWord(n < static_cast<int>(well.Control.size()) ? well.Control[n] : TControlKind::kNone);
  std::string line = "    " + LeftAligned(well.Name, nameWidth) + "  " + LeftAligned(status, 6) +
                     "  " + LeftAligned(control, 7) + Number(well.Target);
  // Both branches fill four cells, so the pressure stays in its column: a producer has a dash
  // under the injection rate, another well has dashes under the three production rates.
  if (IsProducer(well))
    line += Number(r.Opr) + Number(r.Wpr) + Number(r.Lpr) + NoNumber();
  else
    line += NoNumber() + NoNumber() + NoNumber() + Number(r.Wir);
  return line + Number(r.Bhp) + RightAligned(FormatInt(well.LimitSwitches), 10) + '\n';
}

}  // namespace

std::string AbsoluteFolder(const std::string& folder) {
  namespace fs = std::filesystem;
  // The overloads that take an error code do not throw, so a folder that cannot be resolved does
  // not stop the report; a relative form is printed instead.
  std::error_code error;
  const fs::path path = folder.empty() ? fs::current_path(error) : fs::absolute(folder, error);
  if (error) return folder.empty() ? "./" : folder;
  // Normalising works on the text alone: "out/../res" seen from /work becomes /work/res, and the
  // slash is added below. A path that already ends in one, such as the root, does not get a
  // second.
  std::string text = path.lexically_normal().string();
  if (!text.ends_with('/')) text += '/';
  return text;
}

std::string ThreadsLine(int threads) { return "Threads            : " + FormatInt(threads) + '\n'; }

void WriteRunSetup(const TCase& c, const TState& st, int threads, std::ostream& out) {
  out << "RUN SET-UP:\n"
      << Labelled("Unit system",
                  c.UnitSystem + " (pressure " + c.PressUnit + ", volume " + c.VolUnit + ")")
      << Labelled("Formulation", FormulationText(c)) << Labelled("Linear solver", c.LinSolverWord);
  out << Labelled("Threads", FormatInt(threads)) << Labelled("Time steps", TimeStepText(c, st));
  // The two formulations are held by different limits: kImpes by the saturation and pressure
  // change in a step, the other by its iteration count and tolerances.
  if (c.Method == TFormulation::kImpes)
    out << Labelled("Step change limits", StepChangeText(c));
  else
    out << Labelled("Newton iterations", NewtonText(c));
  out << Labelled("Output folder", AbsoluteFolder(c.OutputFolder))
      << Labelled("Wells", FormatInt(c.NWells));
  const std::size_t nameWidth = LongestWellName(c, st);
  for (int w = 1; w <= c.NWells; ++w) out << WellSetupLine(st.Wells[w], nameWidth);
  out << '\n';
}

void WriteScheduleChanges(const TCase& c, const TState& st, std::ostream& out) {
  // Report step 1 takes record 0. For step 0 the cast turns -1 into the largest size_t, so the
  // test below returns for it just as it does for a step past the last record.
  const std::size_t record = static_cast<std::size_t>(st.ReportStep - 1);
  if (record >= c.Schedule.size()) return;
  // The start of the step is worked back from its end, so CumTime must already include the step:
  // 90 days with a step size of 30 gives "from 60.000 days".
  const double from = st.CumTime - st.ReportStepSize;
  for (const TScheduleChange& change : c.Schedule[record].Changes)
    if (change.Action != TScheduleAction::kLargestStep)
      out << Labelled("Schedule",
                      ScheduleChangeText(c, change) + " from " + FormatFixed(from, 0, 3) + " days");
}

void WriteWellTable(const TCase& c, TState& st, std::ostream& out) {
  if (c.NWells == 0) return;
  const std::size_t nameWidth = LongestWellName(c, st);
  out << WellTableHeading(c, nameWidth);
  // NSteps picks the last time step taken, so the row shows the rates at the end of the report
  // step, not an average over it.
  for (int w = 1; w <= c.NWells; ++w) out << WellTableRow(st.Wells[w], st.NSteps, nameWidth);
  out << '\n';
  // The next table counts the switches of its own report step.
  for (int w = 1; w <= c.NWells; ++w) st.Wells[w].LimitSwitches = 0;
}

std::string OutputFileList(const TCase& c, bool gridFiles) {
  struct TListed {
    const char* Extension;
    bool Written;
  };
  const bool wells = c.OutputSwitches[kWellFile], grid = gridFiles;
  // The gradient files need both the adjoint run and their switch; the switch alone does not list
  // them.
  const bool grad = c.AdjointOn && c.OutputSwitches[kGradFile];
  // The order of this array is the order of the printed list. A new kind of output file needs an
  // entry here to be named in the report.
  const TListed files[] = {
      {".well", wells},   {".csv", wells},     {".SMSPEC", wells},  {".UNSMRY", wells},
      {".sw", c.OutputSwitches[kSwFile]},      {".pres", c.OutputSwitches[kPresFile]},
      {".EGRID", grid},   {".INIT", grid},     {".UNRST", grid},    {".grad", grad},
      {".grad.csv", grad}, {".debug", c.OutputSwitches[kDebugFile]}};
  std::string list;
  for (const TListed& file : files)
    if (file.Written) list += "   " + c.ModelName + file.Extension + '\n';
  return list + "Output folder: " + AbsoluteFolder(c.OutputFolder) + '\n';
}

}  // namespace palvane
