// Maps written as keyword include files, the form the field's tools exchange and the input reads
// back: a remark line, the map's keyword (PORO, PERMX, PRESSURE, ...), the values of the blocks
// row by row with x fastest, a few on a line and "n*v" for a run of n equal values, then "/".
//
// Every value is written as the shortest decimal that reads back to the same double, so that a
// map written and included again is the same map to the last bit.
#pragma once

#include <string>
#include <vector>

#include "core/Matrices.h"

namespace palvane {

// Most entries (a value or a run) on one line of a keyword file.
inline constexpr int kKeywordEntriesPerLine = 6;

// The text of the keyword file of `values` (nx*ny of them, x fastest) under `keyword`. Returns
// false, with `text` untouched and `error` saying why, when the keyword is not one word, the grid
// is empty, the count of values is not nx*ny, or a value is not finite.
bool FormatKeywordMap(const std::string& keyword, const std::vector<double>& values, int nx, int ny,
                      std::string& text, std::string& error);

// Writes the keyword file of `values` to `path`, replacing what was there. Returns false, with
// `error` saying why, on the faults of FormatKeywordMap and when the file cannot be written.
bool WriteKeywordMap(const std::string& path, const std::string& keyword,
                     const std::vector<double>& values, int nx, int ny, std::string& error);

// The values map[i][j] of blocks i = 1..nx, j = 1..ny, x fastest: the order of a keyword file.
std::vector<double> KeywordMapValues(const TMatrix& map, int nx, int ny);
std::vector<double> KeywordMapValues(const TIntMatrix& map, int nx, int ny);

}  // namespace palvane
