/*
 * Writes warnings to the report and the console, holding back repeats. WriteWarning prints a text
 * the first time and afterwards only counts it in files.StepWarnings, until WriteRepeatedWarnings
 * reports the counts and empties the list. Input warnings are also kept in the case, so that
 * WriteInputWarnings can print them again to another stream.
 */
#include "core/Warnings.h"

#include <iostream>

#include "core/Errors.h"
#include "core/TextFormats.h"

namespace palvane {

void WriteWarning(TRunFiles& files, const std::string& reportLines,
                  const std::string& consoleLines) {
  for (TStepWarning& warning : files.StepWarnings)
    if (warning.ReportLines == reportLines && warning.ConsoleLines == consoleLines) {
      ++warning.Count;
      return;
    }
  files.StepWarnings.push_back({reportLines, consoleLines, 1});
  files.OutFile << reportLines;
  *files.Console << consoleLines;
}

void WriteWarning(TRunFiles& files, const std::string& lines) { WriteWarning(files, lines, lines); }

namespace {
// Without a line break find gives npos, and the whole text is returned.
std::string FirstLine(const std::string& lines) { return lines.substr(0, lines.find('\n')); }
}  // namespace

void WriteRepeatedWarnings(TRunFiles& files) {
  for (const TStepWarning& warning : files.StepWarnings) {
    // A warning counted once was already printed in full.
    if (warning.Count < 2) continue;
    const std::string count =
        "         occurred " + FormatInt(warning.Count) + " times in this report step\n\n";
    files.OutFile << FirstLine(warning.ReportLines) << '\n' << count;
    *files.Console << FirstLine(warning.ConsoleLines) << '\n' << count;
  }
  // From here on the same warning prints in full again.
  files.StepWarnings.clear();
}

void WriteInputWarning(TCase& c, std::ostream& console, const std::string& file, int line,
                       const std::string& message) {
  const std::string lines = "WARNING: " + LocatedText(file, line, message) + "\n\n";
  c.InputWarnings.push_back(lines);
  console << lines;
}

void WriteInputWarnings(const TCase& c, std::ostream& out) {
  for (const std::string& lines : c.InputWarnings) out << lines;
}

}  // namespace palvane
