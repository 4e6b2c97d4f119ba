#include "core/Warnings.h"

#include <iostream>

#include "core/Errors.h"
#include "core/TextFormats.h"
#include "core/uGlobalVariables.h"

namespace palvane {

void WriteWarning(const std::string& reportLines, const std::string& consoleLines) {
  for (TStepWarning& warning : StepWarnings)
    if (warning.ReportLines == reportLines && warning.ConsoleLines == consoleLines) {
      ++warning.Count;
      return;
    }
  StepWarnings.push_back({reportLines, consoleLines, 1});
  OutFile << reportLines;
  std::cout << consoleLines;
}

void WriteWarning(const std::string& lines) { WriteWarning(lines, lines); }

namespace {
std::string FirstLine(const std::string& lines) { return lines.substr(0, lines.find('\n')); }
}  // namespace

void WriteRepeatedWarnings() {
  for (const TStepWarning& warning : StepWarnings) {
    if (warning.Count < 2) continue;
    const std::string count =
        "         occurred " + FormatInt(warning.Count) + " times in this report step\n\n";
    OutFile << FirstLine(warning.ReportLines) << '\n' << count;
    std::cout << FirstLine(warning.ConsoleLines) << '\n' << count;
  }
  StepWarnings.clear();
}

void WriteInputWarning(const std::string& file, int line, const std::string& message) {
  const std::string lines = "WARNING: " + LocatedText(file, line, message) + "\n\n";
  InputWarnings.push_back(lines);
  std::cout << lines;
}

void WriteInputWarnings(std::ostream& out) {
  for (const std::string& lines : InputWarnings) out << lines;
}

}  // namespace palvane
