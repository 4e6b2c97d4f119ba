// Data-line reading: blank and comment lines are skipped and each data line is cut into words.
//
// Word separators are the blank, the tab and the comma; any run of them is one separation. A line
// is a comment when its first word contains "--" or "**" anywhere.
#pragma once

#include <string>

#include "core/InputFile.h"
#include "core/Matrices.h"

namespace palvane {

// Replaces every blank, tab, comma and `delimiter` character of `line` by `delimiter`; `count`
// returns the number of characters replaced.
void NormalizeDelimiters(std::string& line, char delimiter, int& count);
// The non-empty words of `line` in order; one empty word when there is none. A NUL character ends
// the scan.
TStrVector SplitString(const std::string& line, char delimiter = ' ');
// False for an empty line, a line of separators only, and a comment line.
bool IsDataLine(const std::string& line);
// The words of the next data line of `file`; raises an input error at the end of the file.
TStrVector ReadDataLine(TInputFile& file);
// The same, but false (and `words` untouched) at the end of the file.
bool NextDataLine(TInputFile& file, TStrVector& words);

// Plain decimal integer with an optional sign, within 32 bits.
bool ParseInteger(const std::string& token, int& value);
// Decimal real with a point as decimal separator and an optional exponent (E or e); finite only.
bool ParseReal(const std::string& token, double& value);

}  // namespace palvane
