// The reading of a keyword-format deck with OPM's parser (libopm-common-dev): the one unit that
// uses it, compiled only when the build finds it. KeywordDeck is its caller.
#pragma once

#include <string>

#include "core/Case.h"
#include "core/RunOptions.h"

namespace palvane {

// Parses the keyword deck `path` (its include files, BOX, EQUALS, MULTIPLY, COPY, ACTNUM, units
// and dates as the format defines them) and fills the case as the reader of palvane's own decks
// does, schedule included. Raises TInputError at the keyword, file and line of anything palvane
// does not model, with a sentence of why; keywords that change nothing here go into one input
// warning.
void ReadOpmDeck(TCase& c, const std::string& path, const TRunOptions& options);

}  // namespace palvane
