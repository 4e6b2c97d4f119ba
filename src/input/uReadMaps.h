// Per-block map items of the input data file and their include files.
//
// A map item is one line in one of these forms (the first word is a free label):
//   label CONST value   every block gets the value;
//   label ALL           Nx*Ny numbers follow, row by row with x varying fastest, spread over lines
//                       freely (read as numbers, so no comment lines among them);
//   label EQUALX        PermY := PermX (the y permeability only);
//   INCLUDE name        the map comes from the file name (relative to WorkDir unless absolute),
//                       whose first data line is one of the forms above, or the keyword form:
//   KEYWORD             alone on its line (PORO, PERMX, ...: the map's own keyword), then Nx*Ny
//                       numbers, x fastest, with n*v for n equal values, "--" remarks anywhere
//                       on a line, and a closing "/" (include files only).
// Any other form is refused, and so is a list that ends before every block has its value: either
// would leave blocks without porosity, permeability or multipliers. A value that no reservoir can
// have in an active block (a porosity above 1, a negative permeability, ...) is refused at the line
// that gives it; null blocks may hold anything.
#pragma once

#include <string>

#include "core/Case.h"
#include "core/InputFile.h"
#include "core/Matrices.h"

namespace palvane {

// The values an item may hold (a map: in an active block).
enum class TValueBound {
  kAny,
  kPositive,          // (0, inf): lengths, viscosities, time steps, tolerances
  kNotNegative,       // [0, inf): permeabilities, multipliers, pressures, compressibilities
  kFraction,          // [0, 1]: saturations
  kPositiveFraction,  // (0, 1]: porosities
};

// "block (i,j)", as the messages name a block.
std::string BlockName(int i, int j);

// Why `value` breaks `bound`, e.g. "must be above 0"; empty when it keeps it.
std::string BoundFault(double value, TValueBound bound);

// One map of the input: its name in messages, its keyword in keyword include files, its bound.
struct TMapItem {
  std::string Name;
  std::string Keyword;
  TValueBound Bound = TValueBound::kAny;
};

extern const TMapItem kActiveMap, kPorosityMap, kPermXMap, kPermYMap, kMultXMap, kMultYMap,
    kPressureMap, kSaturationMap;

// Reads one map of the case, starting at the next data line of `file`, the input data file.
// `copySource` is the map that the copy form copies (nullptr where it is not allowed). Returns the
// lines of `file` that the item took, from its first line to the line of its last number.
TLineRange ReadMapItem(TCase& c, TInputFile& file, TMatrix& map, const TMapItem& item,
                       const TMatrix* copySource = nullptr);
TLineRange ReadMapItem(TCase& c, TInputFile& file, TIntMatrix& map, const TMapItem& item);

// Reads the map that the line `tokens` of `file` introduces: constant, list or copy form, and in
// an include file (`included`) also the keyword form. The map has the case's grid and is bounded in
// the case's active blocks.
void ReadMapBody(const TCase& c, TInputFile& file, const TStrVector& tokens, TMatrix& map,
                 const TMapItem& item, bool included, const TMatrix* copySource = nullptr);

// The path of an include file named `name` in the input data file: `name` itself when absolute,
// otherwise the case's WorkDir + `name`.
std::string IncludePath(const TCase& c, const std::string& name);
// Opens the include file IncludePath(token 1) of the "INCLUDE" line `tokens` of `from`, the input
// data file, whose line then counts among the case's FileNameLines; a file that cannot be opened
// (missing, a directory, a FIFO, ...) is an error of that line.
void OpenIncludeFile(TCase& c, TInputFile& include, const TStrVector& tokens,
                     const TInputFile& from, const std::string& item);

// A value as the error messages show it.
std::string ValueText(double value);

}  // namespace palvane
