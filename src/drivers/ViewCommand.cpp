#include "drivers/ViewCommand.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/CommandLine.h"
#include "drivers/RunCommand.h"
#include "core/Errors.h"
#include "core/OutputFiles.h"
#include "core/RunOptions.h"
#include "input/OptimizeSetup.h"
#include "input/uReadInputData.h"
#include "input/uReadMaps.h"
#include "reports/uKeywordMaps.h"
#include "core/uSplitString.h"
#include "view/uFanChart.h"
#include "view/uHtmlReport.h"
#include "view/uMatchPage.h"
#include "view/uOptimizePage.h"
#include "view/uResultFiles.h"
#include "view/uVtkExport.h"

namespace palvane {

namespace {

namespace fs = std::filesystem;

const char* const kUsage =
    "usage: palvane-view [--vtk | --keyword | --match] [--output-dir DIR] [--name NAME] CASE.dat\n"
    "       palvane-view [--vtk | --keyword | --match] [--output-dir DIR] CASE.out\n"
    "       palvane-view --optimize [--output-dir DIR] [--name NAME] CASE.dat SETUP\n"
    "       palvane-view --ensemble DIR\n";

const char* const kHelp =
    "Writes pictures of a finished run of palvane from its result files.\n"
    "\n"
    "  palvane-view CASE.dat            CASE.html: maps per report step, well and monitor charts\n"
    "                                   and the run's summary, one page for any browser\n"
    "  palvane-view --vtk CASE.dat      CASE.pvd and one CASE_NNN.vtr per map section (ParaView)\n"
    "  palvane-view --keyword CASE.dat  the deck's maps and the last pressure and saturation as\n"
    "                                   keyword include files CASE.PORO.inc, ..., CASE.SWAT.inc\n"
    "  palvane-view --match CASE.dat    CASE.match.html: the runs of \"palvane match CASE.dat\"\n"
    "                                   and its matched maps beside the deck's\n"
    "  palvane-view --optimize CASE.dat SETUP\n"
    "                                   CASE.optimize.html: the NPV of every evaluation of\n"
    "                                   \"palvane optimize CASE.dat SETUP\", each control's starting\n"
    "                                   and optimised values, and the best plan's cumulative\n"
    "                                   discounted cash flow at the setup's prices\n"
    "  palvane-view --ensemble DIR      DIR/ensemble.html: fan charts of a gathered ensemble\n"
    "\n"
    "The run's files are read from the deck's folder, and the files above written there.\n"
    "\n"
    "Options:\n"
    "  --output-dir DIR  the run wrote its files into DIR (palvane --output-dir DIR): read them\n"
    "                    and write the viewer's files there\n"
    "  --name NAME       the run was named NAME (palvane --name NAME)\n"
    "  -h, --help        show this text and exit\n"
    "      --version     show the version and exit\n"
    "Instead of the deck, the run's report CASE.out may be given (DIR/CASE.out, or CASE.out\n"
    "with --output-dir DIR): the viewer reads the files beside it and finds the deck beside it\n"
    "or in the folder the report names (WORKDIR).\n"
    "\n"
    "Exit status: 0 when the files are written, 1 when a file is missing or malformed (one line\n"
    "on standard error names the file, the line and the fault), 2 on a wrong command line.\n";

enum class TViewOutput { kHtml, kVtk, kKeyword, kMatch, kOptimize };

// What the command line asks for: the page or files to write, and of which run.
struct TViewCommand {
  TViewOutput Output = TViewOutput::kHtml;
  bool Ensemble = false, Help = false, Version = false;
  std::string Target;   // the deck, the run's report, or the ensemble folder
  std::string Setup;    // --optimize: the optimisation's setup file
  TRunOptions Options;  // --output-dir and --name, as the run was given them
};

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

}  // namespace

// The deck is read as a run reads it, observed data included. A history-matching deck makes that
// prepare the scratch directory of a run; one that was not there before is removed again.
void ReadViewerDeck(TCase& c, const std::string& deck, const TRunOptions& options) {
  // The reader's progress lines belong to a run.
  TNullStream quiet;
  TRunOptions quietOptions = options;
  quietOptions.Console = &quiet;
  c = TCase{};
  c.InputFileName = deck;
  DeriveModelNames(c, quietOptions);
  const fs::path scratch = fs::path(c.OutputFolder + "prime");
  std::error_code ignored;
  const bool hadScratch = fs::exists(scratch, ignored);
  TInputFile file;
  if (!file.Open(deck, c.InputFilesRead)) throw TInputError(deck, 0, "cannot open the input data file");
  ReadCaseInput(c, file, quietOptions);
  file.Close();
  if (!hadScratch && fs::is_directory(scratch, ignored) && fs::is_empty(scratch, ignored))
    fs::remove(scratch, ignored);
}

namespace {

// One keyword include file beside the deck, CASE.KEYWORD.inc.
void AddKeywordFile(const TCase& c, TStagedFiles& files, std::vector<std::string>& written,
                    const std::string& keyword, const std::vector<double>& values) {
  std::string text, error;
  if (!FormatKeywordMap(keyword, values, c.Nx, c.Ny, text, error)) throw TRunError(error);
  written.push_back(OutputPath(c, "." + keyword + ".inc"));
  files.Add(written.back(), text);
}

// The maps of the deck and, where the run wrote them, the pressure and saturation of its last
// report step, as keyword include files that the next run's deck can include.
void AddKeywordFiles(const TCase& c, TStagedFiles& files, std::vector<std::string>& written,
                     const TRunResults& results) {
  AddKeywordFile(c, files, written, kActiveMap.Keyword,
                 KeywordMapValues(c.BlockActive, c.Nx, c.Ny));
  for (const auto& [item, map] :
       {std::pair{&kPorosityMap, &c.PoroRef}, {&kPermXMap, &c.PermX}, {&kPermYMap, &c.PermY},
        {&kMultXMap, &c.MultX}, {&kMultYMap, &c.MultY}})
    AddKeywordFile(c, files, written, item->Keyword, KeywordMapValues(*map, c.Nx, c.Ny));
  if (results.HasPressure)
    AddKeywordFile(c, files, written, kPressureMap.Keyword,
                   KeywordMapValues(results.PressureMap.Sections.back().Values, c.Nx, c.Ny));
  if (results.HasSaturation)
    AddKeywordFile(c, files, written, kSaturationMap.Keyword,
                   KeywordMapValues(results.SaturationMap.Sections.back().Values, c.Nx, c.Ny));
}

// The matched map of `item` that palvane match wrote beside the deck, read by the simulator's
// include-file reader; false when the match did not write it.
bool ReadMatchedMap(const TCase& c, const TMapItem& item, const TMatrix& start,
                    TMatchedMap& map) {
  const std::string path = OutputPath(c, "." + item.Keyword + ".inc");
  if (!fs::exists(path)) return false;
  TInputFile file;
  if (!file.Open(path)) throw TInputError(path, 0, "cannot open the matched map: " + file.OpenFault());
  TMatrix matched;
  DimMatrix(matched, c.Nx, c.Ny);
  ReadMapBody(c, file, ReadDataLine(file), matched, item, true);
  map = {item.Keyword, KeywordMapValues(start, c.Nx, c.Ny), KeywordMapValues(matched, c.Nx, c.Ny),
         {}};
  for (double active : KeywordMapValues(c.BlockActive, c.Nx, c.Ny))
    map.Null.push_back(active == 0.0);
  return true;
}

// CASE.match.html of the match of the deck: its runs and its matched maps beside the deck's.
void WriteMatchPage(const TCase& c) {
  const std::vector<TMatchTableRow> rows = ReadMatchTable(OutputPath(c, ".match.csv"));
  std::vector<TMatchedMap> maps;
  for (const auto& [item, start] :
       {std::pair{&kPorosityMap, &c.PoroRef}, {&kPermXMap, &c.PermX}, {&kPermYMap, &c.PermY}}) {
    TMatchedMap map;
    if (ReadMatchedMap(c, *item, *start, map)) maps.push_back(map);
  }
  TStagedFiles files;
  const std::string path = OutputPath(c, ".match.html");
  files.Add(path, MatchPage(c.ModelName, rows, maps, c.Nx, c.Ny));
  files.Commit();
  std::cout << "Wrote " << path << "\n";
}

// CASE.optimize.html of the optimisation of the deck with `setupFile`: its evaluations, its
// controls and the cumulative discounted cash flow of the best and the starting plan at the
// setup's prices.
void WriteOptimizePage(const TCase& c, const std::string& setupFile) {
  TOptimizeSetup setup = ReadOptimizeSetup(setupFile);
  CheckSetupAgainstCase(c, setup);
  const std::vector<TOptimizeRow> rows = ReadOptimizeTable(OutputPath(c, ".opt.csv"));
  const std::vector<TControlRow> controls = ReadControlsTable(OutputPath(c, ".controls.csv"));
  // A robust plan's runs are the members', in their own folders: the case has no summary of it.
  const bool robust = rows.front().Members > 1 && !fs::exists(OutputPath(c, ".csv"));
  const std::vector<TCashFlowPoint> cashFlow =
      robust ? std::vector<TCashFlowPoint>{} : DiscountedCashFlow(OutputPath(c, ".csv"), setup);
  // The starting plan's summary, which the optimisation of a deck alone keeps.
  const std::string startPath = OutputPath(c, ".start.csv");
  const std::vector<TCashFlowPoint> starting =
      fs::exists(startPath) ? DiscountedCashFlow(startPath, setup) : std::vector<TCashFlowPoint>{};
  TStagedFiles files;
  const std::string path = OutputPath(c, ".optimize.html");
  files.Add(path, OptimizePage(c.ModelName, rows, controls, cashFlow, starting));
  files.Commit();
  std::cout << "Wrote " << path << "\n";
}

void WriteOutputs(const TCase& c, TViewOutput output, const std::string& setupFile) {
  if (output == TViewOutput::kMatch) return WriteMatchPage(c);
  if (output == TViewOutput::kOptimize) return WriteOptimizePage(c, setupFile);
  const bool vtk = output == TViewOutput::kVtk;
  const TRunResults results = ReadRunResults(c, output == TViewOutput::kHtml);
  if (vtk && results.NSections == 0)
    throw TInputError(c.InputFileName, 0, "the run wrote no pressure or saturation maps to export");
  TStagedFiles files;
  std::vector<std::string> written;
  if (output == TViewOutput::kKeyword) {
    AddKeywordFiles(c, files, written, results);
  } else if (vtk) {
    for (const TExportFile& file : VtkSeries(c, results)) {
      files.Add(c.OutputFolder + file.Name, file.Text);
      written.push_back(c.OutputFolder + file.Name);
    }
  } else {
    files.Add(OutputPath(c, ".html"), HtmlReportPage(c, results));
    written.push_back(OutputPath(c, ".html"));
  }
  files.Commit();
  if (output == TViewOutput::kKeyword)
    for (const std::string& path : written) std::cout << "Wrote " << path << "\n";
  else if (vtk)
    std::cout << "Wrote " << written.back() << " and " << written.size() - 1 << " .vtr files\n";
  else
    std::cout << "Wrote " << written.back() << "\n";
}

// One of the viewer's own words, which choose what it writes: sets it in `command`; false for
// any other argument.
bool TakeViewWord(std::string_view arg, TViewCommand& command) {
  if (arg != "--vtk" && arg != "--keyword" && arg != "--match" && arg != "--optimize" && arg != "--ensemble")
    return false;
  command.Ensemble = arg == "--ensemble";
  command.Output = arg == "--vtk"       ? TViewOutput::kVtk
                   : arg == "--keyword" ? TViewOutput::kKeyword
                   : arg == "--match"   ? TViewOutput::kMatch
                   : arg == "--optimize" ? TViewOutput::kOptimize
                                        : TViewOutput::kHtml;
  return true;
}

// Whether the viewer was given the run's report rather than its deck.
bool IsReport(const std::string& target) { return fs::path(target).extension() == ".out"; }

// What makes a command line the simulator's reader accepted unusable for the viewer; empty when
// nothing does.
std::string ViewCommandProblem(const TCommandLine& line, int viewWords,
                               const TViewCommand& command) {
  if (line.Quiet || line.Options.WriteGridFiles)
    return "--quiet and --grid-files are options of palvane, not of palvane-view";
  if (line.WriteKeywordDeck || !line.Options.Formulation.empty() || !line.Options.Solver.empty())
    return "--write-keyword-deck, --formulation and --solver are options of palvane, not of "
           "palvane-view";
  if (line.ThreadsGiven) return "--threads is an option of palvane, not of palvane-view";
  if (viewWords > 1) return "one of --vtk, --keyword, --match, --optimize and --ensemble only";
  if (command.Help || command.Version) return "";
  if (command.Output == TViewOutput::kOptimize && command.Setup.empty())
    return "give the deck and the setup file: palvane-view --optimize CASE.dat SETUP";
  if (command.Target.empty())
    return command.Ensemble ? "give the ensemble folder" : "give the deck or the run's report";
  if (command.Ensemble && !(line.Options.OutputDir.empty() && line.Options.CaseName.empty()))
    return "--output-dir and --name go with a deck or a report, not with --ensemble";
  if (IsReport(command.Target) && !line.Options.CaseName.empty())
    return "the report names the case: --name goes with a deck";
  if (IsReport(command.Target) && !line.Options.OutputDir.empty() &&
      !fs::path(command.Target).parent_path().empty())
    return "give the report as DIR/CASE.out or as --output-dir DIR CASE.out, not both";
  return "";
}

// The viewer's own words are taken out; every other argument goes to the simulator's
// command-line reader, so that --output-dir, --name and -- mean to the viewer what they meant to
// the run.
bool ParseViewCommand(int argc, char** argv, TViewCommand& command, std::string& problem) {
  std::vector<char*> rest = {argv[0]};
  std::vector<std::size_t> plain;  // where in `rest` the arguments that are no option stand
  int viewWords = 0;
  for (int k = 1; k < argc; ++k) {
    const std::string_view arg = argv[k];
    if (arg == "--") {
      rest.push_back(argv[k]);
      for (int j = k + 1; j < argc; ++j) plain.push_back(rest.size()), rest.push_back(argv[j]);
      break;
    }
    if (!arg.empty() && arg.front() != '-') plain.push_back(rest.size());
    if ((arg == "--output-dir" || arg == "--name") && k + 1 < argc) {
      rest.push_back(argv[k]);
      rest.push_back(argv[++k]);
    } else if (TakeViewWord(arg, command)) {
      ++viewWords;
    } else {
      rest.push_back(argv[k]);
    }
  }
  // The optimisation's page takes the setup file after the deck.
  if (command.Output == TViewOutput::kOptimize && plain.size() >= 2) {
    command.Setup = rest[plain.back()];
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(plain.back()));
  }
  TCommandLine line;
  if (!ParseCommandLine(static_cast<int>(rest.size()), rest.data(), line, problem)) return false;
  command.Help = line.Help;
  command.Version = line.Version;
  command.Target = line.InputFile;
  command.Options = line.Options;
  problem = ViewCommandProblem(line, viewWords, command);
  return problem.empty();
}

// A folder as messages show it: with its closing "/", and "./" for the current one.
std::string ShownFolder(const std::string& folder) {
  if (folder.empty()) return "./";
  return folder.back() == '/' ? folder : folder + "/";
}

// The deck of the run whose report is `report`: the deck of the report's case name beside the
// report, else in the folder the run read it from (the report's WORKDIR, taken from the current
// folder when relative, as the run took it from the folder it was started in).
std::string DeckOfReport(const std::string& report) {
  if (!fs::exists(report))
    throw TInputError(report, 0,
                      "no report in " + ShownFolder(fs::path(report).parent_path().string()) +
                          ": run palvane on the deck first");
  const TReportHeader header = ReadReportHeader(report);
  const std::string beside = ShownFolder(fs::path(report).parent_path().string());
  const std::string readFrom = ShownFolder(header.WorkDir);
  for (const std::string& folder : {beside, readFrom}) {
    std::error_code ignored;
    if (fs::is_regular_file(folder + header.Model, ignored)) return folder + header.Model;
  }
  throw TInputError(report, header.ModelLine,
                    "the deck " + header.Model + " of this report is neither in " + beside +
                        " nor in " + readFrom + "; give the deck: palvane-view --output-dir " +
                        beside + " DECK (with --name when the run had one)");
}

// The deck to read, and in `options` the folder and name of the run's files. A report given as
// CASE.out is found in the --output-dir folder; the run's files are those beside the report.
std::string DeckOfTarget(const TViewCommand& command, TRunOptions& options) {
  options = command.Options;
  if (!IsReport(command.Target)) return command.Target;
  const std::string report = command.Options.OutputDir.empty()
                                 ? command.Target
                                 : ShownFolder(command.Options.OutputDir) + command.Target;
  options.OutputDir = ShownFolder(fs::path(report).parent_path().string());
  options.CaseName = fs::path(report).stem().string();
  return DeckOfReport(report);
}

// A deck whose case has no result file at all in the output folder has not been run there: say
// so, and where the viewer looked, rather than that a map file cannot be opened. A deck that cannot
// be opened is left to the deck's reader, which says why.
void RequireResultsOfDeck(const std::string& deck, const TRunOptions& options) {
  std::error_code ignored;
  if (!fs::is_regular_file(deck, ignored)) return;
  // The names of the output files come from the deck's name.
  TCase c;
  c.InputFileName = deck;
  DeriveModelNames(c, options);
  for (const std::string_view extension : kResultExtensions)
    if (fs::exists(OutputPath(c, std::string(extension)), ignored)) return;
  throw TInputError(deck, 0,
                    "no results of the case " + c.ModelName + " in " + ShownFolder(c.OutputFolder) +
                        ": run palvane on the deck first");
}

}  // namespace

int RunPalvaneView(int argc, char** argv) {
  TViewCommand command;
  std::string problem;
  if (!ParseViewCommand(argc, argv, command, problem)) {
    std::cerr << "palvane-view: " << problem << '\n' << kUsage;
    return 2;
  }
  if (command.Help || command.Version) {
    std::cout << (command.Help ? std::string(kUsage) + "\n" + kHelp : VersionText()) << std::flush;
    return 0;
  }
  int status = 0;
  try {
    if (command.Ensemble) {
      WriteEnsembleFanCharts(command.Target);
      std::cout << "Wrote " << command.Target << "/ensemble.html\n";
    } else {
      TRunOptions options;
      const std::string deck = DeckOfTarget(command, options);
      // An optimisation's own tables say when it has not been run.
      if (command.Output != TViewOutput::kOptimize) RequireResultsOfDeck(deck, options);
      TCase c;
      ReadViewerDeck(c, deck, options);
      WriteOutputs(c, command.Output, command.Setup);
    }
  } catch (const std::bad_alloc&) {
    std::cerr << "palvane-view: the run is too large for the memory of this machine\n";
    status = 1;
  } catch (const std::exception& error) {
    std::cerr << "palvane-view: " << error.what() << '\n';
    status = 1;
  }
  return status;
}

}  // namespace palvane
