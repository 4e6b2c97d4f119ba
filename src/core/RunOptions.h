// The settings of the command line that the layers below the driver read.
#pragma once

#include <iostream>
#include <string>

namespace palvane {

struct TRunOptions {
  // Folder of every output file and of the scratch directory; empty: the input file's folder.
  std::string OutputDir;
  // Name of the case, which names the output files; empty: the input file's name without its
  // extension.
  std::string CaseName;
  // Also write the grid, initial-property and restart files of the case.
  bool WriteGridFiles = false;
  // Refuse, as an input error, every word or line of the input that would otherwise be taken
  // with a default meaning after a warning (a unit word other than FIELD and METRIC, ...).
  bool Strict = false;
  // The threads of the run's loops (--threads): its results are the same for any count. A run
  // made by the library's callers (an ensemble member, a test) takes one unless it asks for more.
  int Threads = 1;
  // --formulation and --solver: the formulation and linear-solver words that replace the deck's
  // (a keyword deck has none of its own); empty: the deck's.
  std::string Formulation, Solver;
  // Where the reader writes its console lines (its progress, the input warnings): standard
  // output, or a stream that drops them for a quiet run. The caller owns the stream.
  std::ostream* Console = &std::cout;
};

}  // namespace palvane
