// palvane --write-keyword-deck CASE: the case written as a deck of the field's keyword format
// (reports/KeywordDeckWriter), so that a peer simulator runs it as it stands.
#pragma once

#include "drivers/CommandLine.h"

namespace palvane {

// Reads the deck of `line` as a run does and writes CASE.DATA (the case's name, in its output
// folder); nothing is run. Returns the exit status: 0 when written, 2 without an input file, 3
// when the deck is refused or the deck to write is one of its inputs, 4 when it cannot be written.
int WriteKeywordDeckCommand(const TCommandLine& line);

}  // namespace palvane
