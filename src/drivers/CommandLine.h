// The command line of palvane: options, then at most one input data file.
#pragma once

#include <string>
#include <string_view>

#include "core/RunOptions.h"

namespace palvane {

struct TCommandLine {
  bool Help = false, Version = false;
  bool Quiet = false;     // nothing on standard output: no banner, step lines or progress
  bool WriteKeywordDeck = false;  // write the case as a keyword deck instead of running it
  std::string InputFile;  // empty: asked for at the prompt
  TRunOptions Options;    // --output-dir, --name, --grid-files, --strict, --formulation, --solver,
                          // --threads
  bool ThreadsGiven = false;  // --threads was given (otherwise Options.Threads is the default)
};

// Reads argv[1..argc-1] into `line`; false with `problem` set for a command line that cannot be
// used (an unknown option, an option without its value, a bad case name, two input files).
bool ParseCommandLine(int argc, char** argv, TCommandLine& line, std::string& problem);
// Whether the argument `arg` is the option `option`, alone or as "option=value".
bool IsOption(std::string_view arg, std::string_view option);
// The text of --help: the usage line, the options and the exit statuses.
std::string UsageText();
// The text of --version.
std::string VersionText();

}  // namespace palvane
