/*
 * Keeps an ensemble on disk as plain text files and turns them back into values. A description
 * file read by ReadEnsembleFolder gives the TEnsembleFolder that the member functions take, and
 * LoadDeck gives the case whose grid and active blocks the map functions rely on. A member's maps
 * travel between keyword files and vectors of active-block values, its scalars through a text
 * file, and WriteMemberDeck ties both into a deck by replacing lines of the base deck. That step
 * reads the scalars back from disk, so they must be written first. After a run, the status and fit
 * readers pick up what it left.
 */
#include "ensemble/EnsembleFolder.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <tuple>

#include "core/Errors.h"
#include "core/InputFile.h"
#include "core/OutputFiles.h"
#include "core/Case.h"
#include "core/RunOptions.h"
#include "core/RunFiles.h"
#include "core/State.h"
#include "model/uInitialization.h"
#include "core/uSplitString.h"
#include "input/DeckCopy.h"
#include "input/ScheduleReader.h"
#include "input/uReadInputData.h"
#include "input/uReadMaps.h"
#include "reports/uCsvSummary.h"
#include "reports/uKeywordMaps.h"

namespace palvane {

namespace {

const char* const kDescription = "ensemble.txt";
const char* const kScalarFile = "PARAMS.txt";

// The one place that ties a kind to its keyword: file names, the KINDS line and the map reader all
// take it from here. The last arm catches whatever is neither kPoro nor kPermX, so a new kind
// needs its own arm here, in DeckMapOf and in ItemLinesOf, and an entry in the list of
// ParseMapKind.
const TMapItem& ItemOf(TMapKind kind) {
  return kind == TMapKind::kPoro ? kPorosityMap : kind == TMapKind::kPermX ? kPermXMap : kPermYMap;
}

const TMatrix& DeckMapOf(const TCase& c, TMapKind kind) {
  return kind == TMapKind::kPoro ? c.PoroRef : kind == TMapKind::kPermX ? c.PermX : c.PermY;
}

// Silences standard output while the deck is read: the reader's phase messages are a run's.
// The path of the DECK line: the whole rest of the line, since a path may hold blanks and commas.
std::string DeckPathOf(const std::string& line) {
  // The 4 is the length of the keyword: "DECK  /runs/my case.dat" gives "/runs/my case.dat". A
  // line with nothing after the keyword gives an empty string, which ReadEnsembleFolder refuses.
  const std::size_t keyword = line.find("DECK");
  const std::size_t start = line.find_first_not_of(" \t,", keyword + 4);
  return start == std::string::npos ? std::string() : line.substr(start);
}

}  // namespace

std::string KindKeyword(TMapKind kind) { return ItemOf(kind).Keyword; }

const TLineRange& ItemLinesOf(const TCase& c, TMapKind kind) {
  return kind == TMapKind::kPoro ? c.PoroItemLines : kind == TMapKind::kPermX ? c.PermXItemLines : c.PermYItemLines;
}

std::vector<std::string> ParameterFileNames(const TEnsembleFolder& ensemble) {
  std::vector<std::string> names;
  for (TMapKind kind : ensemble.Kinds) names.push_back(KindKeyword(kind) + ".inc");
  if (!ensemble.Scalars.empty()) names.emplace_back(kScalarFile);
  return names;
}
bool IsLogKind(TMapKind kind) { return kind != TMapKind::kPoro; }

// `kind` is assigned only on a match, so a caller must not use it after false.
bool ParseMapKind(const std::string& word, TMapKind& kind) {
  for (TMapKind k : {TMapKind::kPoro, TMapKind::kPermX, TMapKind::kPermY})
    if (word == KindKeyword(k)) {
      kind = k;
      return true;
    }
  return false;
}

std::string TEnsembleFolder::MemberFolder(int member) const {
  std::string number = std::to_string(member);
  // Pads to three digits and never cuts: 7 gives member-007, 1000 gives member-1000.
  if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
  return Folder + "/member-" + number;
}
std::string TEnsembleFolder::MemberFile(int member, const std::string& name) const {
  return MemberFolder(member) + "/" + name;
}
std::string TEnsembleFolder::MapFile(int member, TMapKind kind) const {
  return MemberFile(member, KindKeyword(kind) + ".inc");
}

void WriteEnsembleFolder(const TEnsembleFolder& ensemble) {
  // The reader takes the path from a single line, so a line end inside it would split it. The test
  // comes before the file is created, so a refused path leaves an existing description untouched.
  if (ensemble.Deck.find_first_of("\n\r") != std::string::npos)
    throw TRunError("the deck's path " + ensemble.Deck + " holds a line end, which the ensemble's description cannot keep");
  std::ofstream file;
  const std::string path = ensemble.Folder + "/" + kDescription;
  CreateOutputFile(file, path);
  file << "-- palvane ensemble: the base deck, the number of members and the maps they draw\n"
       << "DECK " << ensemble.Deck << '\n'
       << "MEMBERS " << ensemble.Members << '\n'
       << "KINDS";
  // With scalars only, this leaves a bare KINDS line, which the reader accepts as an empty list as
  // long as a PARAM line follows.
  for (TMapKind kind : ensemble.Kinds) file << ' ' << KindKeyword(kind);
  file << '\n';
  for (const TScalarParameter& p : ensemble.Scalars) file << "PARAM " << ScalarDefinition(p) << '\n';
  CloseOutputFile(file, path);
}

TEnsembleFolder ReadEnsembleFolder(const std::string& folder) {
  TEnsembleFolder ensemble;
  std::error_code error;
  // Normalizing keeps a closing slash, which the loop below strips: "/work/a/../ens/" becomes
  // "/work/ens/" and then "/work/ens". The size test keeps the root "/" from becoming empty.
  ensemble.Folder = std::filesystem::absolute(folder, error).lexically_normal().string();
  while (ensemble.Folder.size() > 1 && ensemble.Folder.back() == '/') ensemble.Folder.pop_back();
  TInputFile file;
  const std::string path = ensemble.Folder + "/" + kDescription;
  if (!file.Open(path))
    throw TInputError(path, 0, "not an ensemble folder (made by palvane ensemble init): " +
                                   file.OpenFault());
  std::string line;
  // Lines may come in any order. KINDS and PARAM lines add to their lists, while a later DECK or
  // MEMBERS line replaces the earlier value.
  while (file.ReadLine(line)) {
    if (!IsDataLine(line)) continue;
    const TStrVector words = SplitString(line, ' ');
    if (words[0] == "DECK") {
      ensemble.Deck = DeckPathOf(line);
      if (ensemble.Deck.empty()) file.Fail("missing the base deck's path after DECK");
    } else if (words[0] == "MEMBERS") {
      ensemble.Members = TokenInteger(words, 1, file, "number of members");
    } else if (words[0] == "KINDS") {
      for (std::size_t k = 1; k < words.size(); ++k) {
        TMapKind kind;
        if (!ParseMapKind(words[k], kind)) file.Fail("unknown map kind \"" + words[k] + "\"");
        ensemble.Kinds.push_back(kind);
      }
    } else if (words[0] == "PARAM") {
      ensemble.Scalars.push_back(ParseScalarParameter(words, 1, file));
    } else {
      file.Fail("unknown line \"" + words[0] + "\"");
    }
  }
  // Completeness can be judged only after the last line, since no order is imposed. Members starts
  // at 0, so a missing MEMBERS line fails the same test as a count below 1.
  if (ensemble.Deck.empty() || ensemble.Members < 1 || (ensemble.Kinds.empty() && ensemble.Scalars.empty()))
    file.Fail("the description needs DECK, MEMBERS (at least 1) and KINDS or PARAM lines");
  return ensemble;
}

TLoadedDeck LoadDeck(const std::string& deck, const std::string& scratchFolder, bool strict) {
  // The options hold only a pointer to this stream, so it must live until both readers below are
  // done.
  TNullStream quiet;
  TRunOptions options;
  options.OutputDir = scratchFolder;
  options.Strict = strict;
  options.Console = &quiet;
  TLoadedDeck loaded;
  TCase& c = loaded.Case;
  c.InputFileName = deck;
  TInputFile data;
  if (!data.Open(deck, c.InputFilesRead))
    throw TInputError(deck, 0, "cannot open the input data file: " + data.OpenFault());
  ReadInputData(c, data, options);
  ReadSchedule(c, data, options);
  data.Close();
  double time = 0.0;
  // A fault found in the schedule is kept in its record and raised here, when its step is reached.
  // The times are running sums of the step lengths: 30, 31 and 28 give 30, 61 and 89. Time 0 is
  // not among them; the gathering adds it itself.
  for (const TReportStepRecord& record : c.Schedule) {
    if (record.Fault) throw *record.Fault;
    time += record.Length;
    loaded.ReportTimes.push_back(time);
  }
  return loaded;
}

std::vector<double> ReadMemberParameters(const TCase& c, const TEnsembleFolder& ensemble, int member, TMapKind kind) {
  TMatrix map;
  return ReadMapValues(c, ensemble.MapFile(member, kind), kind, map);
}

std::vector<double> ReadMapValues(const TCase& c, const std::string& path, TMapKind kind, TMatrix& map) {
  TInputFile file;
  if (!file.Open(path)) throw TInputError(path, 0, "cannot open the map: " + file.OpenFault());
  DimMatrix(map, c.Nx, c.Ny);
  ReadMapBody(c, file, ReadDataLine(file), map, ItemOf(kind), true);
  std::vector<double> values;
  // This order, x fastest and null blocks skipped, is the layout of the parameter vector, and
  // WriteMemberParameters must walk the grid the same way. On a 3 by 2 grid with block (2,1) null,
  // the vector has five values and index 1 is block (3,1).
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) {
      if (c.BlockActive[i][j] <= 0) continue;
      const double value = map[i][j];
      // Written as a negated comparison so that a NaN is refused along with zero and negative
      // values, none of which has a usable logarithm.
      if (IsLogKind(kind) && !(value > 0.0))
        file.Fail("the " + KindKeyword(kind) + " of an active block must be above 0 to be updated in ln(md)");
      values.push_back(IsLogKind(kind) ? std::log(value) : value);
    }
  return values;
}

void WriteMemberMap(const TCase& c, const TEnsembleFolder& ensemble, int member, TMapKind kind, const TMatrix& map) {
  // Unlike the parameter vector, this holds null blocks too: block (i,j) lands at (j-1)*Nx + i-1,
  // so (2,2) with Nx = 3 is index 4. No logarithm is undone here, so permeabilities must come in
  // md.
  std::vector<double> values;
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) values.push_back(map[i][j]);
  std::string error;
  const std::string path = ensemble.MapFile(member, kind);
  if (!WriteKeywordMap(path, KindKeyword(kind), values, c.Nx, c.Ny, error))
    throw TRunError("cannot write " + path + ": " + error);
}

void WriteMemberParameters(const TCase& c, const TEnsembleFolder& ensemble, int member, TMapKind kind,
                           const std::vector<double>& values) {
  const TMatrix& deckMap = DeckMapOf(c, kind);
  std::vector<double> map;
  std::size_t next = 0;
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) {
      // `next` moves only on active blocks, which keeps the values in step with the grid. When the
      // vector is shorter than the active blocks, the remaining ones keep the deck's values.
      if (c.BlockActive[i][j] <= 0 || next >= values.size()) {
        map.push_back(deckMap[i][j]);
        continue;
      }
      const double value = values[next++];
      // The exponential undoes the logarithm of ReadMapValues. Porosity is clamped, so 1.2 is
      // stored as 1 and -0.03 as 0.0001, and reading the file back can give other values than were
      // passed in.
      map.push_back(IsLogKind(kind) ? std::exp(value) : std::clamp(value, 1e-4, 1.0));
    }
  std::string error;
  const std::string path = ensemble.MapFile(member, kind);
  if (!WriteKeywordMap(path, KindKeyword(kind), map, c.Nx, c.Ny, error))
    throw TRunError("cannot write " + path + ": " + error);
}

std::vector<double> ReadMemberScalars(const TEnsembleFolder& ensemble, int member) {
  TInputFile file;
  const std::string path = ensemble.MemberFile(member, kScalarFile);
  if (!file.Open(path)) throw TInputError(path, 0, "cannot open the member's parameters: " + file.OpenFault());
  std::vector<double> values;
  TStrVector words;
  while (NextDataLine(file, words)) {
    // Tested before the next line indexes Scalars with the number of values read so far.
    if (values.size() >= ensemble.Scalars.size()) file.Fail("more lines than the ensemble's parameters");
    const std::string label = ScalarLabel(ensemble.Scalars[values.size()]);
    std::string named;
    // The last word is the value and all words before it form the label, so a label may hold
    // blanks: "A B 2.5" gives the label "A B" and the value 2.5. Comparing labels catches a file
    // whose parameters differ from the description's or stand in another order.
    for (std::size_t k = 0; k + 1 < words.size(); ++k) named += (k ? " " : "") + words[k];
    if (named != label) file.Fail("expected the parameter " + label + ", found \"" + named + "\"");
    values.push_back(TokenReal(words, words.size() - 1, file, "value of " + label));
  }
  if (values.size() != ensemble.Scalars.size())
    file.Fail("the member's parameters end before " + ScalarLabel(ensemble.Scalars[values.size()]));
  return values;
}

void WriteMemberScalars(const TEnsembleFolder& ensemble, int member, const std::vector<double>& values) {
  std::ofstream file;
  const std::string path = ensemble.MemberFile(member, kScalarFile);
  CreateOutputFile(file, path);
  file << "-- the member's scalar parameters, which its member.dat carries\n";
  // Stops at the shorter list; ReadMemberScalars refuses a file that ends before the last
  // parameter.
  for (std::size_t k = 0; k < ensemble.Scalars.size() && k < values.size(); ++k)
    file << ScalarLabel(ensemble.Scalars[k]) << ' ' << CsvNumber(values[k]) << '\n';
  CloseOutputFile(file, path);
}

void WriteMemberDeck(const TCase& c, const TEnsembleFolder& ensemble, int member) {
  std::vector<TDeckReplacement> replacements;
  for (TMapKind kind : ensemble.Kinds)
    replacements.push_back({ItemLinesOf(c, kind), "INCLUDE " + KindKeyword(kind) + ".inc    -- drawn by palvane ensemble init"});
  if (!ensemble.Scalars.empty()) {
    // Read from the member's file, not passed in, so the deck carries exactly the values stored
    // there.
    const std::vector<double> values = ReadMemberScalars(ensemble, member);
    const std::vector<TDeckReplacement> lines = ScalarLineReplacements(c, ensemble.Scalars, values);
    replacements.insert(replacements.end(), lines.begin(), lines.end());
    for (const auto& [item, keyword, itemLines] :
         {std::tuple{TScalarItem::kMultXRegion, "MULTX", c.MultXItemLines},
          std::tuple{TScalarItem::kMultYRegion, "MULTY", c.MultYItemLines}}) {
      std::vector<double> map;
      // Without a multiplier map for this item nothing is replaced, and the deck's own lines stay.
      if (!RegionMultiplierMap(c, ensemble.Scalars, values, item, map)) continue;
      std::string error;
      const std::string name = std::string(keyword) + ".inc", path = ensemble.MemberFile(member, name);
      if (!WriteKeywordMap(path, keyword, map, c.Nx, c.Ny, error)) throw TRunError("cannot write " + path + ": " + error);
      replacements.push_back({itemLines, "INCLUDE " + name + "    -- the member's region multipliers"});
    }
  }
  WriteDeckCopy(ensemble.Deck, c.WorkDir, replacements, c.FileNameLines, ensemble.MemberFile(member, "member.dat"));
}

int MemberStatus(const TEnsembleFolder& ensemble, int member, const std::string& name) {
  std::ifstream in(ensemble.MemberFile(member, name));
  int status = -1;
  // The stream is tested, not the number: a failed parse sets `status` to 0, which would pass for
  // a successful run. A missing, empty or non-numeric file therefore gives -1.
  if (!(in >> status)) return -1;
  return status;
}

void ForgetMemberRun(const TEnsembleFolder& ensemble, int member) {
  // With an error code, remove does not throw, and a file that is not there is no error. The fit
  // goes along with the status, so ReadMemberFit cannot return the earlier run's objective.
  std::error_code error;
  std::filesystem::remove(ensemble.MemberFile(member, "status"), error);
  std::filesystem::remove(ensemble.MemberFile(member, "member.fit"), error);
}

TMemberFit ReadMemberFit(const TEnsembleFolder& ensemble, int member) {
  TMemberFit fit;
  std::ifstream in(ensemble.MemberFile(member, "member.fit"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "OBJECTIVE") {
      // Found becomes true only when a number follows the keyword; a missing file leaves it false
      // and the vectors empty.
      fit.Found = static_cast<bool>(words >> fit.Objective);
    } else if (key == "DATUM") {
      std::string time, series, kindWord;
      double data = 0.0, sigma = 0.0, simulated = 0.0;
      // All six fields must parse before anything is stored, so the three vectors keep equal
      // lengths and one index means the same datum in each. "DATUM 30 A B 210 5 208.4" stores 210,
      // 5 and 208.4; the first three fields are only read past.
      if (!(words >> time >> series >> kindWord >> data >> sigma >> simulated)) continue;
      fit.Data.push_back(data);
      fit.Sigma.push_back(sigma);
      fit.Simulated.push_back(simulated);
    }
  }
  return fit;
}

}  // namespace palvane
