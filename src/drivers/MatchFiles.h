// The files of a history match: the table of its runs, the matched maps as keyword include files,
// the copy of the deck that includes them, and the observed-data file of a run (the history of a
// twin experiment's true model).
#pragma once

#include <string>
#include <vector>

#include "core/Case.h"
#include "core/State.h"
#include "history/MatchParameters.h"

namespace palvane {

// One run of a match as CASE.match.csv lists it.
struct TMatchRun {
  int Run = 0;
  double Objective = 0.0;      // misfit + regularisation (+inf for a run that failed)
  double Misfit = 0.0;         // ObjDamp of the run
  double GradientNorm = 0.0;   // max |P(x - g) - x| in the variables
  double Step = 0.0;           // step length along the search direction, 0 for the first run
  std::string Accepted;        // "yes", "no", or "final" for the rerun of the best model
  double WallSeconds = 0.0;
};

// Where a match writes, fixed by its first run.
struct TMatchPlace {
  std::string Deck;        // the input data file as given
  std::string Folder;      // the output folder, with its closing "/" (or empty)
  std::string Case;        // the case name
  std::string DeckExtension;  // of the input data file, e.g. ".dat" (empty when it has none)
  std::string WorkDir;        // the deck's folder, and the deck's lines that name files, so that
  std::vector<int> FileNameLines;  // the matched copy of the deck still finds them
  std::string Path(const std::string& suffix) const { return Folder + Case + suffix; }
  // The keyword file of a map, e.g. CASE.PERMX.inc, and the matched deck, CASE.matched.dat.
  std::string MapFileName(const std::string& keyword) const { return Case + "." + keyword + ".inc"; }
  std::string MatchedDeckPath() const { return Path(".matched" + DeckExtension); }
};

// The suffixes of everything a match writes besides the runs' own files; a match removes them at
// its start.
std::vector<std::string> MatchFileSuffixes(const std::string& deckExtension);

// Writes CASE.match.csv: a header line, then one row per run. Raises TRunError when it cannot.
void WriteMatchTable(const TMatchPlace& place, const std::vector<TMatchRun>& runs);

// Writes CASE.PORO.inc when porosity is matched, CASE.PERMX.inc and CASE.PERMY.inc when a
// permeability is, and the copy of the deck whose porosity and permeability items include them.
// The copy keeps every other line as it is. Raises TRunError when a file cannot be written.
void WriteMatchedModel(const TMatchPlace& place, const TMatchSetup& setup, const TMatchMaps& maps,
                       const TLineRange& poroLines, const TLineRange& permXLines,
                       const TLineRange& permYLines);

// Writes the observed-data file `path` of the run just finished: the series, times, active flags
// and standard deviations of the deck's observed data, each value the run's simulated value plus
// the noise the deck's perturbation drew (none without perturbation), and the perturbation switch
// off, since the values already hold their noise. Returns why it cannot (an observation time that
// ends no time step of the run); empty when written.
std::string WriteObservedHistory(const TCase& c, const TState& st, const std::string& path);

}  // namespace palvane
