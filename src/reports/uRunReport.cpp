#include "reports/uRunReport.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/OutputFiles.h"
#include "core/RunOptions.h"
#include "core/TextFormats.h"
#include "core/uGlobalVariables.h"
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
  padded.resize(std::max(kLabelWidth, label.size()), ' ');
  return "    " + padded + ": " + text + '\n';
}

std::string LeftAligned(const std::string& text, std::size_t width) {
  std::string padded = text;
  padded.resize(std::max(width, text.size()), ' ');
  return padded;
}

std::string RightAligned(const std::string& text, int width) {
  const std::size_t w = static_cast<std::size_t>(width);
  return text.size() >= w ? text : std::string(w - text.size(), ' ') + text;
}

std::string FormulationText() {
  if (Method == TFormulation::kImpes)
    return MethodWord + " (implicit pressure, explicit saturation)";
  return MethodWord + " (fully implicit, Newton-Raphson)";
}

std::string TimeStepText() {
  return "initial " + ValueText(InitTStep) + ", smallest " + ValueText(MinTStep) + ", largest " +
         ValueText(MaxTStep) + " days; " + FormatInt(MaxCuts) + " attempts at most";
}

std::string StepChangeText() {
  return "saturation " + ValueText(DSMax) + ", pressure " + ValueText(DPMax) + ' ' + PressUnit;
}

std::string NewtonText() {
  return FormatInt(NRMaxIter) + " iterations at most; tolerances " + ValueText(NRTolP) +
         " (pressure), " + ValueText(NRTolSw) + " (saturation)";
}

// "P1  Producer  block 1,2  OPEN  OPR 100  limit BHP 500": the well as the run starts it, before
// the schedule's first record.
std::string WellSetupLine(const TWell& well, std::size_t nameWidth) {
  const std::string status = well.Status.size() > 1 ? well.Status[1] : "";
  const std::string& control =
      ControlWord(well.Control.size() > 1 ? well.Control[1] : TControlKind::kNone);
  return "        " + LeftAligned(well.Name, nameWidth) + "  " +
         LeftAligned(WellKindWord(well.Kind), 8) +
         "  block " + FormatInt(well.I) + "," + FormatInt(well.J) + "  " +
         LeftAligned(status, 6) + "  " + control + ' ' + ValueText(well.Target) + "  limit " +
         ControlWord(well.Control2) + ' ' + ValueText(well.Target2) + '\n';
}

std::size_t LongestWellName() {
  std::size_t longest = 4;  // "WELL"
  for (int w = 1; w <= NWells; ++w) longest = std::max(longest, Wells[w].Name.size());
  return longest;
}

std::string ScheduleChangeText(const TScheduleChange& change) {
  std::string text = change.Keyword + ' ' + change.Well;
  if (change.Control != TControlKind::kNone)
    text += ' ' + ControlWord(change.Control) + ' ' + change.Value;
  return text;
}

std::string Number(double value) { return RightAligned(FormatFixed(value, 0, 4), kNumberWidth); }
// The cell of a rate a well of its kind has no column for in the well history file.
std::string NoNumber() { return RightAligned("-", kNumberWidth); }

std::string WellTableHeading(std::size_t nameWidth) {
  std::string line = "    " + LeftAligned("WELL", nameWidth) + "  STATUS  CONTROL";
  for (const char* title : {"TARGET", "OIL RATE", "WATER RATE", "LIQUID RATE", "INJ. RATE", "BHP"})
    line += RightAligned(title, kNumberWidth);
  line += "  SWITCHES\n";
  std::string units = "    " + std::string(nameWidth, ' ') + "                 ";
  units += std::string(kNumberWidth, ' ');
  for (int k = 0; k < 4; ++k) units += RightAligned(VolUnit + "/D", kNumberWidth);
  units += RightAligned(PressUnit, kNumberWidth) + '\n';
  return line + units;
}

std::string WellTableRow(const TWell& well, std::size_t nameWidth) {
  const int n = NSteps;
  const TWellResults r = WellResultsAt(well, n);
  const std::string status = n < static_cast<int>(well.Status.size()) ? well.Status[n] : "";
  const std::string& control =
      ControlWord(n < static_cast<int>(well.Control.size()) ? well.Control[n] : TControlKind::kNone);
  std::string line = "    " + LeftAligned(well.Name, nameWidth) + "  " + LeftAligned(status, 6) +
                     "  " + LeftAligned(control, 7) + Number(well.Target);
  if (IsProducer(well))
    line += Number(r.Opr) + Number(r.Wpr) + Number(r.Lpr) + NoNumber();
  else
    line += NoNumber() + NoNumber() + NoNumber() + Number(r.Wir);
  return line + Number(r.Bhp) + RightAligned(FormatInt(well.LimitSwitches), 10) + '\n';
}

}  // namespace

std::string AbsoluteFolder(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path path = folder.empty() ? fs::current_path(error) : fs::absolute(folder, error);
  if (error) return folder.empty() ? "./" : folder;
  std::string text = path.lexically_normal().string();
  if (!text.ends_with('/')) text += '/';
  return text;
}

void WriteRunSetup() {
  OutFile << "RUN SET-UP:\n"
          << Labelled("Unit system", UnitSystem + " (pressure " + PressUnit + ", volume " +
                                         VolUnit + ")")
          << Labelled("Formulation", FormulationText()) << Labelled("Linear solver", LinSolverWord);
  // The run has one thread; a "Threads" line belongs here once the solvers run on more.
  OutFile << Labelled("Time steps", TimeStepText());
  if (Method == TFormulation::kImpes)
    OutFile << Labelled("Step change limits", StepChangeText());
  else
    OutFile << Labelled("Newton iterations", NewtonText());
  OutFile << Labelled("Output folder", AbsoluteFolder(OutputFolder()))
          << Labelled("Wells", FormatInt(NWells));
  const std::size_t nameWidth = LongestWellName();
  for (int w = 1; w <= NWells; ++w) OutFile << WellSetupLine(Wells[w], nameWidth);
  OutFile << '\n';
}

void WriteScheduleChanges() {
  const double from = CumTime - ReportStepSize;
  for (const TScheduleChange& change : ScheduleChanges)
    OutFile << Labelled("Schedule",
                        ScheduleChangeText(change) + " from " + FormatFixed(from, 0, 3) + " days");
}

void WriteWellTable() {
  if (NWells == 0) return;
  const std::size_t nameWidth = LongestWellName();
  OutFile << WellTableHeading(nameWidth);
  for (int w = 1; w <= NWells; ++w) OutFile << WellTableRow(Wells[w], nameWidth);
  OutFile << '\n';
  // The next table counts the switches of its own report step.
  for (int w = 1; w <= NWells; ++w) Wells[w].LimitSwitches = 0;
}

std::string OutputFileList() {
  struct TListed {
    const char* Extension;
    bool Written;
  };
  const bool wells = OutputSwitches[kWellFile], grid = WriteGridFiles;
  const bool grad = AdjointOn && OutputSwitches[kGradFile];
  const TListed files[] = {
      {".well", wells},   {".csv", wells},     {".SMSPEC", wells},  {".UNSMRY", wells},
      {".sw", OutputSwitches[kSwFile]},        {".pres", OutputSwitches[kPresFile]},
      {".EGRID", grid},   {".INIT", grid},     {".UNRST", grid},    {".grad", grad},
      {".grad.csv", grad}, {".debug", OutputSwitches[kDebugFile]}};
  std::string list;
  for (const TListed& file : files)
    if (file.Written) list += "   " + ModelName + file.Extension + '\n';
  return list + "Output folder: " + AbsoluteFolder(OutputFolder()) + '\n';
}

}  // namespace palvane
