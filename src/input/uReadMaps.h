// Per-block map items of the input data file and their include files.
//
// A map item is one line in one of these forms (the first word is a free label):
//   label CONST value   every block gets the value;
//   label ALL           Nx*Ny numbers follow, row by row with x varying fastest, spread over lines
//                       freely (read as numbers, so no comment lines among them);
//   label EQUALX        PermY := PermX (the y permeability only);
//   INCLUDE name        the map comes from the file WorkDir + name, whose first data line is one
//                       of the forms above.
// Any other form is refused, and so is a list that ends before every block has its value: either
// would leave blocks without porosity, permeability or multipliers.
#pragma once

#include <string>

#include "core/InputFile.h"
#include "core/matrices.h"

namespace palvane {

// Reads one map item, starting at the next data line of DataFile. `item` names the map in error
// messages; `copySource` is the map that the copy form copies (nullptr where it is not allowed).
void ReadMapItem(TMatrix& map, const std::string& item, const TMatrix* copySource = nullptr);
void ReadMapItem(TIntMatrix& map, const std::string& item);

// Reads the map that the line `tokens` of `file` introduces (constant, list or copy form).
void ReadMapBody(TInputFile& file, const TStrVector& tokens, TMatrix& map, const std::string& item,
                 const TMatrix* copySource = nullptr);
void ReadMapBody(TInputFile& file, const TStrVector& tokens, TIntMatrix& map,
                 const std::string& item);

// Opens the include file WorkDir + token 1 of the "INCLUDE" line `tokens` of `from`; a file that
// cannot be opened is an error of that line.
void OpenIncludeFile(TInputFile& include, const TStrVector& tokens, const TInputFile& from,
                     const std::string& item);

}  // namespace palvane
