// A copy of the input data file kept in another folder, with some of its items given by other
// lines: the deck of a matched model or of an ensemble member, whose map items include its own
// map files.
#pragma once

#include <string>
#include <vector>

#include "core/Case.h"

namespace palvane {

// The lines `Lines` of the deck, replaced by the one line `Text`; or, when `Token` is 0 or more,
// token `Token` of line Lines.First replaced by `Text`, the rest of the line (its remark among it)
// kept.
struct TDeckReplacement {
  TLineRange Lines;
  std::string Text;
  int Token = -1;
};

// Writes to `copyPath` the deck `deckPath` with each replacement's lines given by its text and
// every other line kept, except that, when the copy is not in the deck's folder `workDir`, token 1
// of each line of `fileNameLines` (a file name relative to `workDir`) becomes that file's absolute
// path, so that the copy finds the same files from its own folder; a file whose absolute path holds
// a blank (which a deck line cannot name) is named relative to the copy's folder instead, when that
// path holds none. Raises TRunError when a file cannot be read or written, or when neither path of
// a file can be named.
void WriteDeckCopy(const std::string& deckPath, const std::string& workDir,
                   const std::vector<TDeckReplacement>& replacements,
                   const std::vector<int>& fileNameLines, const std::string& copyPath);

}  // namespace palvane
