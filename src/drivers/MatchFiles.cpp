/*
 * Turns the results of a history match, or of one finished run, into text files. The match side
 * writes a table of runs, then the matched maps as keyword files and a deck copy that includes
 * them; all its paths come from one TMatchPlace, so the names agree. The other side turns a run's
 * simulated values into observed data. Failed map writes are raised as exceptions, while an
 * observation time without a time step comes back as a message.
 */
#include "drivers/MatchFiles.h"

#include <cerrno>
#include <fstream>
#include <sstream>

#include "core/Errors.h"
#include "core/OutputFiles.h"
#include "core/TextFormats.h"
#include "history/uObservedData.h"
#include "input/DeckCopy.h"
#include "reports/uKeywordMaps.h"

namespace palvane {

namespace {

// A real of the table: the shortest text that reads back to the same double.
std::string CsvReal(double value) {
  // Seventeen significant digits are enough for any finite double to read back unchanged.
  std::ostringstream text;
  text.precision(17);
  text << value;
  return text.str();
}

void WriteKeywordFile(const std::string& path, const std::string& keyword,
                      const std::vector<double>& values, int nx, int ny) {
  std::string error;
  if (!WriteKeywordMap(path, keyword, values, nx, ny, error))
    throw TRunError("cannot write " + path + ": " + error);
}

const std::string kMatchedRemark = "    -- matched by palvane match";

bool IsMonitorKind(const std::string& kind) { return kind == "SW" || kind == "PRESS"; }

// The series line of an observed-data file: "NAME KIND", or "MONITOR KIND i j" for a monitor,
// whose name is KIND[i,j].
std::string SeriesLine(const TObsWell& series) {
  if (!IsMonitorKind(series.Kind)) return series.Name + " " + series.Kind;
  // Takes the text between the brackets and turns its comma into a space: SW[3,7] gives "3,7",
  // then "3 7", and the line reads "MONITOR SW 3 7". The name must hold that comma, because its
  // position is used unchecked.
  std::string inside = series.Name.substr(series.Name.find('[') + 1);
  inside = inside.substr(0, inside.find(']'));
  inside[inside.find(',')] = ' ';
  return "MONITOR " + series.Kind + " " + inside;
}

}  // namespace

std::vector<std::string> MatchFileSuffixes(const std::string& deckExtension) {
  // Keep this list in step with the suffixes the writers below use. For a ".dat" deck the last
  // entry is ".matched.dat".
  return {".match.csv", ".PORO.inc", ".PERMX.inc", ".PERMY.inc", ".matched" + deckExtension};
}

void WriteMatchTable(const TMatchPlace& place, const std::vector<TMatchRun>& runs) {
  std::ofstream file;
  const std::string path = place.Path(".match.csv");
  CreateOutputFile(file, path);
  file << "run,objective,misfit,gradient_norm,step,accepted,wall_time_s\n";
  for (const TMatchRun& run : runs)
    file << run.Run << ',' << CsvReal(run.Objective) << ',' << CsvReal(run.Misfit) << ','
         << CsvReal(run.GradientNorm) << ',' << CsvReal(run.Step) << ',' << run.Accepted << ','
         << FormatFixed(run.WallSeconds, 0, 3) << '\n';
  CloseOutputFile(file, path);
}

void WriteMatchedModel(const TMatchPlace& place, const TMatchSetup& setup, const TMatchMaps& maps,
                       const TLineRange& poroLines, const TLineRange& permXLines,
                       const TLineRange& permYLines) {
  bool porosity = false, permeability = false;
  // Every kind other than kPorosity counts as a permeability, so matching one direction alone
  // still writes both maps.
  for (TMatchKind kind : setup.Kinds) (kind == TMatchKind::kPorosity ? porosity : permeability) = true;
  std::vector<TDeckReplacement> replaced;
  // PERMY is written whenever a permeability is matched: a deck whose PERMY item copies PERMX
  // would otherwise copy the matched PERMX, which is not the model the match ran.
  if (porosity) {
    WriteKeywordFile(place.Path(".PORO.inc"), "PORO", maps.Poro, setup.Nx, setup.Ny);
    // The INCLUDE line names the file without its folder, since the deck copy is written to the
    // same folder as the map.
    replaced.push_back({poroLines, "INCLUDE " + place.MapFileName("PORO") + kMatchedRemark});
  }
  if (permeability) {
    WriteKeywordFile(place.Path(".PERMX.inc"), "PERMX", maps.PermX, setup.Nx, setup.Ny);
    WriteKeywordFile(place.Path(".PERMY.inc"), "PERMY", maps.PermY, setup.Nx, setup.Ny);
    replaced.push_back({permXLines, "INCLUDE " + place.MapFileName("PERMX") + kMatchedRemark});
    replaced.push_back({permYLines, "INCLUDE " + place.MapFileName("PERMY") + kMatchedRemark});
  }

  // Comes last, so a map that cannot be written raises its error before a deck naming it exists.
  WriteDeckCopy(place.Deck, place.WorkDir, replaced, place.FileNameLines, place.MatchedDeckPath());
}

std::string WriteObservedHistory(const TCase& c, const TState& st, const std::string& path) {
  // All times are checked before the file is created, so a refusal leaves no partly written
  // history. Step 0 means that no step ends at that time.
  for (int m = 1; m <= c.NObsTimes; ++m)
    if (StepOfTime(st, c.ObsData[m].Time) == 0)
      return "the observation time " + FormatFixed(c.ObsData[m].Time, 0, 4) +
             " days ends no time step of the run, so it has no simulated value";
  std::ofstream file;
  CreateOutputFile(file, path);
  file << "-- Observed history simulated by palvane from " << c.InputFileName << "\n"
       << "-- with the noise drawn by its observed data's perturbation\n"
       << "0\n"
       << FormatFixed(c.DampFactor, 0, 4) << "\n"
       << c.NObsWells << "\n";
  for (int j = 1; j <= c.NObsWells; ++j) file << SeriesLine(c.ObsWells[j]) << "\n";
  file << c.NObsTimes << "\n";
  for (int m = 1; m <= c.NObsTimes; ++m) {
    const TObsData& record = c.ObsData[m];
    const int n = StepOfTime(st, record.Time);
    file << "TIME " << FormatFixed(record.Time, 0, 4) << "\n";
    for (int j = 1; j <= c.NObsWells; ++j) {
      // The noise is the perturbed value less the observed one: 0.52 against 0.50 gives 0.02, and
      // a simulated 0.47 is written as 0.49.
      const double noise = c.PerturbObs ? record.Perturbed[j] - record.Observed[j] : 0.0;
      // Inactive entries get a line too, keeping each TIME block in the order of the series lines
      // above.
      file << record.Active[j] << ' ' << FormatReal(SimulatedValue(c, st, j, n) + noise) << ' '
           << FormatReal(record.Sigma[j]) << "\n";
    }
  }
  CloseOutputFile(file, path);
  return "";
}

}  // namespace palvane
