// Decks in the field's keyword format (RUNSPEC, GRID, PROPS, SOLUTION, SCHEDULE sections): a deck
// whose first keyword is RUNSPEC is read with OPM's parser into the same case that palvane's own
// format gives, so that everything after the reading is the same for both.
#pragma once

#include <string>

#include "core/Case.h"
#include "core/RunOptions.h"

namespace palvane {

// The Debian package whose parser reads keyword decks.
inline constexpr const char* kKeywordParserPackage = "libopm-common-dev";

// Whether this build reads keyword decks (it found OPM's parser).
bool KeywordDecksSupported();

// Whether the file `path` holds a keyword deck: its first word outside comments ("--" to the end
// of a line) and blank lines is RUNSPEC. False for a file that cannot be read.
bool IsKeywordDeck(const std::string& path);

// Reads the keyword deck `path` into the case (see OpmDeck.h). Without the parser in the build it
// raises TInputError at the RUNSPEC line, naming the package to install.
void ReadKeywordDeck(TCase& c, const std::string& path, const TRunOptions& options);

}  // namespace palvane
