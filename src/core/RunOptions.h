// Run options that come from the command line rather than from the input data file.
#pragma once

namespace palvane {

// Write the grid, initial-property and restart files (CASE.EGRID, CASE.INIT, CASE.UNRST) that
// the field's 3-D viewers open. Off unless asked for, so that a deck writes what it always wrote.
extern bool WriteGridFiles;

}  // namespace palvane
