// Warnings of a run. Each is written to the report file and then to the console, the first time it
// occurs in a report step; a repeat within the same report step is only counted, so that a
// condition met at every time step cannot make the report grow without bound. At the end of the
// report step each repeated warning is named once more with the number of times it occurred.
#pragma once

#include <ostream>
#include <string>

#include "core/Case.h"
#include "core/RunFiles.h"

namespace palvane {

// A warning whose report-file and console texts differ; both include the line ends. The report
// text goes to files.OutFile, the warning counts among files.StepWarnings.
void WriteWarning(TRunFiles& files, const std::string& reportLines,
                  const std::string& consoleLines);
// A warning with the same text in the report file and on the console.
void WriteWarning(TRunFiles& files, const std::string& lines);
// For every warning that occurred more than once in this report step: its first line and its
// count, to the report file and the console. The counts then start again.
void WriteRepeatedWarnings(TRunFiles& files);

// A warning of the input at line `line` of `file`: "WARNING: file:line: message" and an empty
// line, on the console at once and kept among the case's InputWarnings for the report file, which
// is created only after the input has been read.
void WriteInputWarning(TCase& c, std::ostream& console, const std::string& file, int line, const std::string& message);
// The case's input warnings kept so far, to `out`: the report file, or the console of a command
// whose runs are quiet.
void WriteInputWarnings(const TCase& c, std::ostream& out);

}  // namespace palvane
