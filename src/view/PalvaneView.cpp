#include "view/PalvaneView.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <streambuf>
#include <string>
#include <vector>

#include "Palvane.h"
#include "core/Errors.h"
#include "core/uGlobalVariables.h"
#include "input/uReadInputData.h"
#include "input/uReadMaps.h"
#include "reports/uKeywordMaps.h"
#include "core/uSplitString.h"
#include "view/uFanChart.h"
#include "view/uHtmlReport.h"
#include "view/uMatchPage.h"
#include "view/uResultFiles.h"
#include "view/uVtkExport.h"

namespace palvane {

namespace {

namespace fs = std::filesystem;

const char* const kUsage =
    "usage: palvane-view [--vtk | --keyword | --match] CASE.dat\n"
    "       palvane-view --ensemble DIR";

enum class TViewOutput { kHtml, kVtk, kKeyword, kMatch };

// Files written under temporary names beside their real ones and renamed into place together at
// the end, so that a failure leaves no half-written file under a real name. Whatever was not
// committed is removed.
class TStagedFiles {
 public:
  TStagedFiles() = default;
  TStagedFiles(const TStagedFiles&) = delete;
  TStagedFiles& operator=(const TStagedFiles&) = delete;
  ~TStagedFiles() {
    std::error_code ignored;
    for (const TStaged& file : staged_) fs::remove(file.Temporary, ignored);
  }

  void Add(const std::string& path, const std::string& text) {
    staged_.push_back({path, path + ".part"});
    std::ofstream out(staged_.back().Temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) throw TRunError("cannot write " + staged_.back().Temporary);
  }

  void Commit() {
    for (const TStaged& file : staged_) {
      std::error_code error;
      fs::rename(file.Temporary, file.Path, error);
      if (error) throw TRunError("cannot write " + file.Path + ": " + error.message());
    }
    staged_.clear();
  }

 private:
  struct TStaged {
    std::string Path, Temporary;
  };
  std::vector<TStaged> staged_;
};

// Console output dropped while the simulator's reader runs: its progress lines belong to a run.
class TQuietConsole {
 public:
  TQuietConsole() : saved_(std::cout.rdbuf(&sink_)) {}
  ~TQuietConsole() { std::cout.rdbuf(saved_); }
  TQuietConsole(const TQuietConsole&) = delete;
  TQuietConsole& operator=(const TQuietConsole&) = delete;

 private:
  struct TSink : std::streambuf {
    int overflow(int c) override { return c; }
  };
  TSink sink_;
  std::streambuf* saved_;
};

}  // namespace

// The deck is read as a run reads it, observed data included. A history-matching deck makes that
// prepare the scratch directory of a run; one that was not there before is removed again.
void ReadViewerDeck(const std::string& deck) {
  ResetModelState();
  InputFileName = deck;
  const fs::path scratch = fs::path(deck).parent_path() / "prime";
  std::error_code ignored;
  const bool hadScratch = fs::exists(scratch, ignored);
  if (!DataFile.Open(deck)) throw TInputError(deck, 0, "cannot open the input data file");
  {
    TQuietConsole quiet;
    ReadCaseInput();
  }
  DataFile.Close();
  if (!hadScratch && fs::is_directory(scratch, ignored) && fs::is_empty(scratch, ignored))
    fs::remove(scratch, ignored);
}

namespace {

// One keyword include file beside the deck, CASE.KEYWORD.inc.
void AddKeywordFile(TStagedFiles& files, std::vector<std::string>& written,
                    const std::string& keyword, const std::vector<double>& values) {
  std::string text, error;
  if (!FormatKeywordMap(keyword, values, Nx, Ny, text, error)) throw TRunError(error);
  written.push_back(WorkDir + ModelName + "." + keyword + ".inc");
  files.Add(written.back(), text);
}

// The maps of the deck and, where the run wrote them, the pressure and saturation of its last
// report step, as keyword include files that the next run's deck can include.
void AddKeywordFiles(TStagedFiles& files, std::vector<std::string>& written,
                     const TRunResults& results) {
  AddKeywordFile(files, written, kActiveMap.Keyword, KeywordMapValues(BlockActive, Nx, Ny));
  for (const auto& [item, map] : {std::pair{&kPorosityMap, &PoroRef}, {&kPermXMap, &PermX},
                                  {&kPermYMap, &PermY}, {&kMultXMap, &MultX}, {&kMultYMap, &MultY}})
    AddKeywordFile(files, written, item->Keyword, KeywordMapValues(*map, Nx, Ny));
  if (results.HasPressure)
    AddKeywordFile(files, written, kPressureMap.Keyword,
                   KeywordMapValues(results.PressureMap.Sections.back().Values, Nx, Ny));
  if (results.HasSaturation)
    AddKeywordFile(files, written, kSaturationMap.Keyword,
                   KeywordMapValues(results.SaturationMap.Sections.back().Values, Nx, Ny));
}

// The matched map of `item` that palvane match wrote beside the deck, read by the simulator's
// include-file reader; false when the match did not write it.
bool ReadMatchedMap(const TMapItem& item, const TMatrix& start, TMatchedMap& map) {
  const std::string path = WorkDir + ModelName + "." + item.Keyword + ".inc";
  if (!fs::exists(path)) return false;
  TInputFile file;
  if (!file.Open(path)) throw TInputError(path, 0, "cannot open the matched map: " + file.OpenFault());
  TMatrix matched;
  DimMatrix(matched, Nx, Ny);
  ReadMapBody(file, ReadDataLine(file), matched, item, true);
  map = {item.Keyword, KeywordMapValues(start, Nx, Ny), KeywordMapValues(matched, Nx, Ny), {}};
  for (double active : KeywordMapValues(BlockActive, Nx, Ny)) map.Null.push_back(active == 0.0);
  return true;
}

// CASE.match.html of the match of the deck: its runs and its matched maps beside the deck's.
void WriteMatchPage() {
  const std::vector<TMatchTableRow> rows = ReadMatchTable(WorkDir + ModelName + ".match.csv");
  std::vector<TMatchedMap> maps;
  for (const auto& [item, start] : {std::pair{&kPorosityMap, &PoroRef}, {&kPermXMap, &PermX}, {&kPermYMap, &PermY}}) {
    TMatchedMap map;
    if (ReadMatchedMap(*item, *start, map)) maps.push_back(map);
  }
  TStagedFiles files;
  const std::string path = WorkDir + ModelName + ".match.html";
  files.Add(path, MatchPage(ModelName, rows, maps, Nx, Ny));
  files.Commit();
  std::cout << "Wrote " << path << "\n";
}

void WriteOutputs(TViewOutput output) {
  if (output == TViewOutput::kMatch) return WriteMatchPage();
  const bool vtk = output == TViewOutput::kVtk;
  const TRunResults results = ReadRunResults(output == TViewOutput::kHtml);
  if (vtk && results.NSections == 0)
    throw TInputError(InputFileName, 0, "the run wrote no pressure or saturation maps to export");
  TStagedFiles files;
  std::vector<std::string> written;
  if (output == TViewOutput::kKeyword) {
    AddKeywordFiles(files, written, results);
  } else if (vtk) {
    for (const TExportFile& file : VtkSeries(results)) {
      files.Add(WorkDir + file.Name, file.Text);
      written.push_back(WorkDir + file.Name);
    }
  } else {
    files.Add(WorkDir + ModelName + ".html", HtmlReportPage(results));
    written.push_back(WorkDir + ModelName + ".html");
  }
  files.Commit();
  if (output == TViewOutput::kKeyword)
    for (const std::string& path : written) std::cout << "Wrote " << path << "\n";
  else if (vtk)
    std::cout << "Wrote " << written.back() << " and " << written.size() - 1 << " .vtr files\n";
  else
    std::cout << "Wrote " << written.back() << "\n";
}

}  // namespace

int RunPalvaneView(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  TViewOutput output = TViewOutput::kHtml;
  if (!args.empty() && (args[0] == "--vtk" || args[0] == "--keyword" || args[0] == "--match")) {
    output = args[0] == "--vtk"       ? TViewOutput::kVtk
             : args[0] == "--keyword" ? TViewOutput::kKeyword
                                      : TViewOutput::kMatch;
    args.erase(args.begin());
  }
  const bool ensemble = output == TViewOutput::kHtml && !args.empty() && args[0] == "--ensemble";
  if (ensemble) args.erase(args.begin());
  if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
    std::cerr << kUsage << '\n';
    return 2;
  }
  try {
    if (ensemble) {
      WriteEnsembleFanCharts(args[0]);
      std::cout << "Wrote " << args[0] << "/ensemble.html\n";
      return 0;
    }
    ReadViewerDeck(args[0]);
    WriteOutputs(output);
  } catch (const std::bad_alloc&) {
    std::cerr << "palvane-view: the run is too large for the memory of this machine\n";
    return 1;
  } catch (const std::exception& error) {
    std::cerr << "palvane-view: " << error.what() << '\n';
    return 1;
  }
  ReleaseModelArrays();
  return 0;
}

}  // namespace palvane
