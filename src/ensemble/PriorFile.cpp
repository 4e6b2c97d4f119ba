/*
 * Turns the text of a prior file into a checked TPrior, one data line at a time. ReadPriorFile
 * dispatches on the first word of each line: settings go straight into the TPrior, PARAM lines
 * through ParseScalarParameter, and map lines become either a Gaussian field's numbers or, through
 * GivenFiles, a sorted list of files. Each map and parameter keeps its line number, so that a
 * later refusal can still point at it. Whatever depends on the whole file, such as the number of
 * members against the number of given files, is checked after the last line, because the lines may
 * come in any order.
 */
#include "ensemble/PriorFile.h"

#include <glob.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "core/Errors.h"
#include "core/InputFile.h"
#include "core/TextFormats.h"
#include "core/uSplitString.h"

namespace palvane {

namespace {

constexpr double kMaxLogPermeability = 690.0;

// Reads word `k` as a number and refuses a negative one; zero passes only with `zeroAllowed`. The
// refusal quotes the word as it was typed.
double PositiveReal(const TStrVector& words, std::size_t k, const TInputFile& file,
                    const std::string& item, bool zeroAllowed) {
  const double value = TokenReal(words, k, file, item);
  if (value < 0.0 || (!zeroAllowed && value == 0.0))
    file.Fail(item + (zeroAllowed ? " must not be negative" : " must be above 0") + ", found " +
              words[k]);
  return value;
}

// The files of "FIELD KIND FILES PATTERN": the pattern's matches (relative to the prior file's
// folder), sorted by their bytes so that the order is the same on every machine.
std::vector<std::string> GivenFiles(const TStrVector& words, const TInputFile& file, const std::string& priorPath) {
  // words[3] is read below, so the count is checked first; words[1] was already read by the
  // caller.
  if (words.size() < 4 || words[2] != "FILES")
    file.Fail("expected FIELD " + words[1] + " FILES PATTERN (the keyword files of the given realisations)");
  if (words.size() > 4 && !words[4].starts_with("--")) file.Fail("the pattern of FIELD " + words[1] + " is one word; found \"" + words[4] + "\" after it");
  namespace fs = std::filesystem;
  const fs::path pattern = fs::path(words[3]).is_absolute() ? fs::path(words[3])
                                                           : fs::path(priorPath).parent_path() / words[3];
  glob_t matches{};
  // Sorting is left to the std::sort below, since glob's own order follows the locale. A non-zero
  // status, no match among them, leaves `files` empty and ends in the refusal below.
  const int status = glob(pattern.string().c_str(), GLOB_NOSORT, nullptr, &matches);
  std::vector<std::string> files;
  for (std::size_t k = 0; status == 0 && k < matches.gl_pathc; ++k) {
    std::error_code error;
    // Folders that match the pattern are passed over; the error code keeps an unreadable entry
    // from throwing.
    if (fs::is_regular_file(matches.gl_pathv[k], error)) files.emplace_back(matches.gl_pathv[k]);
  }
  // Freed before the refusal below, which would otherwise leave without releasing the matches.
  globfree(&matches);
  if (files.empty()) file.Fail("the pattern " + words[3] + " of FIELD " + words[1] + " matches no file");
  // The order decides which member gets which file. It is by bytes and not by number: r10.inc
  // comes before r2.inc, so numbered files need leading zeros to keep their order.
  std::sort(files.begin(), files.end());
  return files;
}

// Given realisations are one per member: their number is MEMBERS when it is left out, and must be
// the same for every given map.
void RequireOneFilePerMember(TPrior& prior) {
  // Drawn maps have no files and set no condition on the number of members.
  for (const TPriorKind& kind : prior.Kinds) {
    if (kind.Files.empty()) continue;
    const int count = static_cast<int>(kind.Files.size());
    // Zero can only mean that no MEMBERS line was read, since the reader refuses values below 2.
    // The first given map then fixes the number and the later ones are held to it: 50 files for
    // PERMX followed by 40 for PORO is refused at PORO's line.
    if (prior.Members == 0) {
      prior.Members = count;
      prior.MembersLine = kind.Line;
      // The same limits as for a MEMBERS line, which this number has not passed through.
      if (count < 2 || count > kMaxMembers)
        throw TInputError(prior.Path, kind.Line, "the pattern of FIELD " + KindKeyword(kind.Kind) + " matches " +
                                                     std::to_string(count) + " files: an ensemble has from 2 to " +
                                                     std::to_string(kMaxMembers) + " members");
    } else if (count != prior.Members) {
      throw TInputError(prior.Path, kind.Line, "the pattern of FIELD " + KindKeyword(kind.Kind) + " matches " +
                                                   std::to_string(count) + " files, but the ensemble has " +
                                                   std::to_string(prior.Members) + " members: give one file per member");
    }
  }
}

}  // namespace

// The checks on a line run before its result is stored, and the first one that fails ends the
// reading. Kinds and Scalars keep the order of their lines.
TPrior ReadPriorFile(const std::string& path) {
  TInputFile file;
  if (!file.Open(path)) throw TInputError(path, 0, "cannot open the prior file: " + file.OpenFault());
  TPrior prior;
  prior.Path = path;
  TStrVector words;
  while (NextDataLine(file, words)) {
    const std::string& key = words[0];
    if (key == "MEMBERS") {
      prior.Members = TokenInteger(words, 1, file, "number of members");
      prior.MembersLine = file.LineNumber();
      if (prior.Members < 2) file.Fail("number of members must be at least 2, found " + words[1]);
      if (prior.Members > kMaxMembers)
        file.Fail("number of members must be at most " + std::to_string(kMaxMembers) + ", found " + words[1]);
      continue;
    }
    if (key == "SEED") {
      // Read as an int, so the largest seed is that of an int; without a SEED line the default of
      // TPrior stands.
      const int seed = TokenInteger(words, 1, file, "seed");
      if (seed < 0) file.Fail("seed must not be negative, found " + words[1]);
      prior.Seed = static_cast<std::uint64_t>(seed);
      continue;
    }
    if (key == "PARAM") {
      const TScalarParameter p = ParseScalarParameter(words, 1, file);
      // The label includes the rectangle or the well, so SKIN may be given for two wells, and
      // MULTX_REGION for two rectangles, but not twice for the same one.
      for (const TScalarParameter& other : prior.Scalars)
        if (ScalarLabel(other) == ScalarLabel(p)) file.Fail("the parameter " + ScalarLabel(p) + " is given twice");
      prior.Scalars.push_back(p);
      // Kept in step with Scalars: entry k is the line of parameter k.
      prior.ScalarLines.push_back(file.LineNumber());
      continue;
    }
    // Any other first word must be a map: FIELD names it in its second word, a drawn map is its
    // own first word.
    TPriorKind kind;
    kind.Line = file.LineNumber();
    const bool given = key == "FIELD";
    const std::string& map = given ? TokenWord(words, 1, file, "map of FIELD") : key;
    if (!ParseMapKind(map, kind.Kind))
      file.Fail(given ? "unknown map \"" + map + "\" of FIELD: expected PORO, PERMX or PERMY"
                      : "unknown line \"" + key + "\": expected MEMBERS, SEED, PORO, PERMX, PERMY, FIELD or PARAM");
    // Drawn and given maps share this check, so PORO together with FIELD PORO is refused too.
    for (const TPriorKind& other : prior.Kinds)
      if (other.Kind == kind.Kind) file.Fail("the map " + map + " is given twice");
    if (given) {
      // A given map leaves its mean, deviation and lengths at zero; a non-empty Files is what
      // tells it from a drawn one.
      kind.Files = GivenFiles(words, file, path);
      prior.Kinds.push_back(kind);
      continue;
    }
    const std::string of = " of " + key;
    kind.Mean = TokenReal(words, 1, file, "mean" + of);
    // A deviation of zero is accepted, while the correlation lengths below must be above zero.
    kind.Deviation = PositiveReal(words, 2, file, "standard deviation" + of, true);
    kind.LengthX = PositiveReal(words, 3, file, "correlation length in x" + of, false);
    kind.LengthY = PositiveReal(words, 4, file, "correlation length in y" + of, false);
    if (kind.Kind == TMapKind::kPoro && !(kind.Mean > 0.0 && kind.Mean <= 1.0))
      file.Fail("mean" + of + " must be above 0 and at most 1, found " + words[1]);
    if (kind.Kind == TMapKind::kPoro && kind.Deviation > 1.0)
      file.Fail("standard deviation" + of + " must be at most 1, found " + words[2]);
    // ln(md) beyond about 700 is a permeability no double holds; ten deviations bound the draws.
    if (IsLogKind(kind.Kind) && !(std::abs(kind.Mean) + 10.0 * kind.Deviation <= kMaxLogPermeability))
      file.Fail("mean and standard deviation" + of + " (ln md) draw permeabilities beyond e^" +
                FormatFixed(kMaxLogPermeability, 0, 0) + " md: |mean| + 10 deviations must be at most " +
                FormatFixed(kMaxLogPermeability, 0, 0) + ", found " + words[1] + " and " + words[2]);
    prior.Kinds.push_back(kind);
  }
  // Must come after the loop, as MEMBERS may follow the FIELD lines, and before the next check, as
  // it can supply the number of members.
  RequireOneFilePerMember(prior);
  if (prior.Members == 0) file.Fail("the prior file has no MEMBERS line");
  if (prior.Kinds.empty() && prior.Scalars.empty())
    file.Fail("the prior file draws no map and no parameter: add a PORO, PERMX, PERMY or PARAM line");
  return prior;
}

}  // namespace palvane
