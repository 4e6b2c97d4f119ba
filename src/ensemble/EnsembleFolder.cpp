#include "ensemble/EnsembleFolder.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "core/Errors.h"
#include "core/InputFile.h"
#include "core/OutputFiles.h"
#include "core/Case.h"
#include "core/RunOptions.h"
#include "core/RunFiles.h"
#include "core/State.h"
#include "model/uInitialization.h"
#include "core/uSplitString.h"
#include "input/ScheduleReader.h"
#include "input/uReadInputData.h"
#include "input/uReadMaps.h"
#include "reports/uKeywordMaps.h"

namespace palvane {

namespace {

const char* const kDescription = "ensemble.txt";

const TMapItem& ItemOf(TMapKind kind) {
  return kind == TMapKind::kPoro ? kPorosityMap : kind == TMapKind::kPermX ? kPermXMap : kPermYMap;
}

const TMatrix& DeckMapOf(const TCase& c, TMapKind kind) {
  return kind == TMapKind::kPoro ? c.PoroRef : kind == TMapKind::kPermX ? c.PermX : c.PermY;
}

bool ParseKind(const std::string& word, TMapKind& kind) {
  for (TMapKind k : {TMapKind::kPoro, TMapKind::kPermX, TMapKind::kPermY})
    if (word == KindKeyword(k)) {
      kind = k;
      return true;
    }
  return false;
}

// Silences standard output while the deck is read: the reader's phase messages are a run's.
// The path of the DECK line: the whole rest of the line, since a path may hold blanks and commas.
std::string DeckPathOf(const std::string& line) {
  const std::size_t keyword = line.find("DECK");
  const std::size_t start = line.find_first_not_of(" \t,", keyword + 4);
  return start == std::string::npos ? std::string() : line.substr(start);
}

}  // namespace

std::string KindKeyword(TMapKind kind) { return ItemOf(kind).Keyword; }
bool IsLogKind(TMapKind kind) { return kind != TMapKind::kPoro; }

std::string TEnsembleFolder::MemberFolder(int member) const {
  std::string number = std::to_string(member);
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
  if (ensemble.Deck.find_first_of("\n\r") != std::string::npos)
    throw TRunError("the deck's path " + ensemble.Deck + " holds a line end, which the ensemble's description cannot keep");
  std::ofstream file;
  const std::string path = ensemble.Folder + "/" + kDescription;
  CreateOutputFile(file, path);
  file << "-- palvane ensemble: the base deck, the number of members and the maps they draw\n"
       << "DECK " << ensemble.Deck << '\n'
       << "MEMBERS " << ensemble.Members << '\n'
       << "KINDS";
  for (TMapKind kind : ensemble.Kinds) file << ' ' << KindKeyword(kind);
  file << '\n';
  CloseOutputFile(file, path);
}

TEnsembleFolder ReadEnsembleFolder(const std::string& folder) {
  TEnsembleFolder ensemble;
  std::error_code error;
  ensemble.Folder = std::filesystem::absolute(folder, error).lexically_normal().string();
  while (ensemble.Folder.size() > 1 && ensemble.Folder.back() == '/') ensemble.Folder.pop_back();
  TInputFile file;
  const std::string path = ensemble.Folder + "/" + kDescription;
  if (!file.Open(path))
    throw TInputError(path, 0, "not an ensemble folder (made by palvane ensemble init): " +
                                   file.OpenFault());
  std::string line;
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
        if (!ParseKind(words[k], kind)) file.Fail("unknown map kind \"" + words[k] + "\"");
        ensemble.Kinds.push_back(kind);
      }
    } else {
      file.Fail("unknown line \"" + words[0] + "\"");
    }
  }
  if (ensemble.Deck.empty() || ensemble.Members < 1 || ensemble.Kinds.empty())
    file.Fail("the description needs DECK, MEMBERS (at least 1) and KINDS lines");
  return ensemble;
}

TLoadedDeck LoadDeck(const std::string& deck, const std::string& scratchFolder, bool strict) {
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
  for (const TReportStepRecord& record : c.Schedule) {
    if (record.Fault) throw *record.Fault;
    time += record.Length;
    loaded.ReportTimes.push_back(time);
  }
  return loaded;
}

std::vector<double> ReadMemberParameters(const TCase& c, const TEnsembleFolder& ensemble, int member, TMapKind kind) {
  TInputFile file;
  const std::string path = ensemble.MapFile(member, kind);
  if (!file.Open(path)) throw TInputError(path, 0, "cannot open the member's map: " + file.OpenFault());
  TMatrix map;
  DimMatrix(map, c.Nx, c.Ny);
  ReadMapBody(c, file, ReadDataLine(file), map, ItemOf(kind), true);
  std::vector<double> values;
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) {
      if (c.BlockActive[i][j] <= 0) continue;
      const double value = map[i][j];
      if (IsLogKind(kind) && !(value > 0.0))
        file.Fail("the " + KindKeyword(kind) + " of an active block must be above 0 to be updated in ln(md)");
      values.push_back(IsLogKind(kind) ? std::log(value) : value);
    }
  return values;
}

void WriteMemberParameters(const TCase& c, const TEnsembleFolder& ensemble, int member, TMapKind kind,
                           const std::vector<double>& values) {
  const TMatrix& deckMap = DeckMapOf(c, kind);
  std::vector<double> map;
  std::size_t next = 0;
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) {
      if (c.BlockActive[i][j] <= 0 || next >= values.size()) {
        map.push_back(deckMap[i][j]);
        continue;
      }
      const double value = values[next++];
      map.push_back(IsLogKind(kind) ? std::exp(value) : std::clamp(value, 1e-4, 1.0));
    }
  std::string error;
  const std::string path = ensemble.MapFile(member, kind);
  if (!WriteKeywordMap(path, KindKeyword(kind), map, c.Nx, c.Ny, error))
    throw TRunError("cannot write " + path + ": " + error);
}

int MemberStatus(const TEnsembleFolder& ensemble, int member) {
  std::ifstream in(ensemble.MemberFile(member, "status"));
  int status = -1;
  if (!(in >> status)) return -1;
  return status;
}

void ForgetMemberRun(const TEnsembleFolder& ensemble, int member) {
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
      fit.Found = static_cast<bool>(words >> fit.Objective);
    } else if (key == "DATUM") {
      std::string time, series, kindWord;
      double data = 0.0, sigma = 0.0, simulated = 0.0;
      if (!(words >> time >> series >> kindWord >> data >> sigma >> simulated)) continue;
      fit.Data.push_back(data);
      fit.Sigma.push_back(sigma);
      fit.Simulated.push_back(simulated);
    }
  }
  return fit;
}

}  // namespace palvane
