// Words and lines of the input that the reader takes with a default meaning: a unit word other
// than FIELD and METRIC selects the metric units, an unknown solver word the band solver, an
// unknown schedule line is skipped. Decks that rely on these rules keep running, but never
// silently: each such word gives a warning naming its file and line, and under --strict it is an
// input error of that line instead.
#pragma once

#include <string>
#include <vector>

#include "core/Case.h"
#include "core/InputFile.h"
#include "core/RunOptions.h"

namespace palvane {

// The word of `known` that `word` most likely is a slip of (another case, a letter or two missing,
// added, changed or swapped); empty when none is that near.
std::string NearestKnownWord(const std::string& word, const std::vector<std::string>& known);

// "A, B or C": the known words of an item as its messages list them.
std::string KnownWordsText(const std::vector<std::string>& known);
std::string UpperCase(std::string word);

// Line `line` of the input file `file` holds something the reader takes with a default meaning:
// `fault` says what it is, `consequence` what the reader does with it, `hint` (may be empty) what
// was probably meant. A warning "fault: consequence; hint" at that line among the case's input
// warnings, or under --strict (of `options`) an input error "fault; hint" there.
void TakeWithDefault(TCase& c, const TRunOptions& options, const std::string& file, int line,
                     const std::string& fault, const std::string& consequence,
                     const std::string& hint);

// Item `item` of the current line of `file` is the word `word`, which the reader takes as one of
// `known` or, when it is none of them, with the meaning `consequence` says; the second case goes
// through TakeWithDefault, with the nearest known word as its hint.
void CheckKnownWord(TCase& c, const TInputFile& file, const TRunOptions& options,
                    const std::string& item, const std::string& word,
                    const std::vector<std::string>& known, const std::string& consequence);

}  // namespace palvane
