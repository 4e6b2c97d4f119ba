#include "drivers/MatchCommand.h"

#include <cmath>
#include <filesystem>
#include <iostream>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "drivers/CommandLine.h"
#include "drivers/MatchFiles.h"
#include "drivers/RunCommand.h"
#include "core/CaseLock.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/ExitStatus.h"
#include "core/OutputFiles.h"
#include "core/RunControl.h"
#include "core/RunOptions.h"
#include "core/TextFormats.h"
#include "core/Warnings.h"
#include "core/uSplitString.h"
#include "optimisers/BoundedLbfgs.h"

namespace palvane {

namespace {

// ---------------------------------------------------------------------------------------------
// The command line: the options of the match, then those of a run.

bool ParsePositive(const std::string& text, double& value) {
  return ParseReal(text, value) && std::isfinite(value) && value > 0.0;
}

bool ParseBounds(const std::string& text, double& low, double& high) {
  const std::size_t colon = text.find(':');
  return colon != std::string::npos && ParsePositive(text.substr(0, colon), low) &&
         ParsePositive(text.substr(colon + 1), high);
}

// The value of the match option `arg` ("--option=value" or "--option value"); empty when missing.
std::string OptionValue(std::string_view arg, std::string_view option, int argc, char** argv,
                        int& k) {
  if (arg.size() > option.size()) return std::string(arg.substr(option.size() + 1));
  return k + 1 < argc ? std::string(argv[++k]) : std::string();
}

// Takes the match's own options out of argv[1..argc-1] into `options`; the rest go to the run's
// command line. False with `problem` set for an option the match cannot use.
bool ParseMatchCommandLine(int argc, char** argv, TMatchOptions& options, TCommandLine& line,
                           std::string& problem) {
  std::vector<char*> rest = {argv[0]};
  bool optionsEnded = false;
  for (int k = 1; k < argc; ++k) {
    const std::string_view arg = argv[k];
    if (arg == "--") optionsEnded = true;
    const auto value = [&](std::string_view option) { return OptionValue(arg, option, argc, argv, k); };
    const auto bad = [&](std::string_view option, const std::string& what) {
      problem = "option " + std::string(option) + " needs " + what;
      return false;
    };
    double number = 0.0;
    if (optionsEnded || !arg.starts_with("--")) {
      rest.push_back(argv[k]);
    } else if (IsOption(arg, "--max-runs")) {
      int runs = 0;
      if (!ParseInteger(value("--max-runs"), runs) || runs < 1)
        return bad("--max-runs", "a whole number of runs above 0");
      options.MaxRuns = runs;
    } else if (IsOption(arg, "--reduction")) {
      if (!ParsePositive(value("--reduction"), number) || number < 1.0)
        return bad("--reduction", "a factor of at least 1");
      options.Reduction = number;
    } else if (IsOption(arg, "--gradient-tolerance")) {
      if (!ParsePositive(value("--gradient-tolerance"), number))
        return bad("--gradient-tolerance", "a number above 0");
      options.GradientTolerance = number;
    } else if (IsOption(arg, "--min-change")) {
      if (!ParsePositive(value("--min-change"), number) || number >= 1.0)
        return bad("--min-change", "a fraction above 0 and below 1");
      options.RelativeChange = number;
    } else if (IsOption(arg, "--regularisation")) {
      if (!ParseReal(value("--regularisation"), number) || !std::isfinite(number) || number < 0.0)
        return bad("--regularisation", "a weight of at least 0");
      options.Regularisation = number;
    } else if (IsOption(arg, "--perm-bounds")) {
      if (!ParseBounds(value("--perm-bounds"), options.Bounds.PermLow, options.Bounds.PermHigh))
        return bad("--perm-bounds", "LOW:HIGH in md");
    } else if (IsOption(arg, "--poro-bounds")) {
      if (!ParseBounds(value("--poro-bounds"), options.Bounds.PoroLow, options.Bounds.PoroHigh))
        return bad("--poro-bounds", "LOW:HIGH as fractions");
    } else if (IsOption(arg, "--write-history")) {
      options.HistoryFile = value("--write-history");
      if (options.HistoryFile.empty()) return bad("--write-history", "a file name");
    } else {
      rest.push_back(argv[k]);
    }
  }
  if (const std::string fault = BoundsFault(options.Bounds); !fault.empty()) {
    problem = fault;
    return false;
  }
  if (!ParseCommandLine(static_cast<int>(rest.size()), rest.data(), line, problem)) return false;
  // The runs of a match follow one another; each takes one thread unless asked for more.
  if (!line.ThreadsGiven) line.Options.Threads = 1;
  if (line.InputFile.empty() && !line.Help && !line.Version) {
    problem = "the match needs the input data file";
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// The match.

std::string Scientific(double value) {
  return std::isfinite(value) ? FormatTotal(value) : std::string("failed");
}

class TMatch {
 public:
  TMatch(const TMatchOptions& options, const TCommandLine& line) : options_(options), line_(line) {
    inner_ = line;
    inner_.Quiet = true;  // the match writes one line per run instead
    place_.DeckExtension = ExtensionOf(line.InputFile);
  }

  int Run() {
    Say("History match of " + line_.InputFile + "\n");
    std::vector<double> g0;
    double f0 = 0.0;
    const bool started = Evaluate({}, f0, g0);
    // The runs are quiet: the warnings of the deck, the same in every run, are the match's to show
    // once.
    if (!line_.Quiet)
      for (const std::string& lines : inputWarnings_) std::cout << lines;
    if (!started) {
      // The same holds for the fatal line.
      if (failedStatus_ == kExitInputError) Say(kFatalInput + "\n");
      return failedStatus_;
    }
    if (setup_.MovedOntoBounds > 0)
      Say(FormatInt(setup_.MovedOntoBounds) + " starting values lay outside the bounds and start on them\n");

    TBoundedLbfgsOptions lbfgs;
    lbfgs.MaxEvaluations = options_.MaxRuns;
    lbfgs.TargetRatio = 1.0 / options_.Reduction;
    lbfgs.ProjectedGradientTolerance = options_.GradientTolerance;
    lbfgs.RelativeChange = options_.RelativeChange;
    bool first = true;
    const TObjectiveFunction objective = [&](const std::vector<double>& x, double& f,
                                             std::vector<double>& g) {
      if (first) {  // the run that read the deck evaluated the starting point
        first = false;
        f = f0;
        g = g0;
        return true;
      }
      return Evaluate(x, f, g);
    };
    const TEvaluationObserver observer = [&](const TEvaluationRecord& record) { Report(record); };
    const TBoundedLbfgsResult result =
        MinimiseBounded(objective, setup_.Start, setup_.Lower, setup_.Upper, lbfgs, observer);
    for (std::size_t k = 0; k < result.History.size() && k < runs_.size(); ++k)
      runs_[k].Accepted = result.History[k].Accepted ? "yes" : "no";

    const bool interrupted = StopSignal() != 0 || failedStatus_ == kExitInterrupted;
    Say("Stopped: " + StopReason(interrupted, result.Stop) + "\n");
    RunBestModelAgain(result.X, interrupted);
    WriteResults(result);
    if (interrupted) return kExitInterrupted;
    return ReportFailedRuns();
  }

 private:
  void Say(const std::string& text) const {
    if (!line_.Quiet) std::cout << text << std::flush;
  }

  static std::string ExtensionOf(const std::string& deck) {
    const std::string fileName = std::filesystem::path(deck).filename().string();
    const std::size_t dot = fileName.rfind('.');
    return dot == std::string::npos || dot == 0 ? "" : fileName.substr(dot);
  }

  std::string StopReason(bool interrupted, const std::string& optimiser) const {
    if (interrupted) return "interrupted";
    if (failedStatus_ == kExitInputError)
      return "run " + FormatInt(firstFailedRun_) + " was refused its input data";
    return optimiser;
  }

  // The case's run files are those of the best model. A stopped match, whose last run was cut
  // short, runs it again with the stop request forgotten (a second signal of the same kind ends
  // the process); a finished one when its last run was another model. After refused input no
  // run can give them.
  void RunBestModelAgain(const std::vector<double>& best, bool interrupted) {
    if (failedStatus_ == kExitInputError || (!interrupted && lastX_ == best)) return;
    if (interrupted) ClearStopRequest();
    std::vector<double> g;
    double f = 0.0;
    if (Evaluate(best, f, g) && std::isfinite(f)) {
      runs_.back().Accepted = "final";
      Say("Run " + FormatInt(runs_.back().Run) + ": the best model again, for its files, " +
          FormatFixed(runs_.back().WallSeconds, 0, 2) + " s\n");
    }
  }

  // The status of a match that was not stopped: 0, or that of the first run that failed, which
  // standard error tells besides the failed run's own message.
  int ReportFailedRuns() const {
    if (failedRuns_ == 0) return kExitSuccess;
    std::cerr << "palvane match: " << failedRuns_ << " of " << runs_.size()
              << " runs failed, the first (run " << firstFailedRun_ << ") with exit status "
              << firstFailedStatus_ << "; the match files hold the best model of the runs that finished\n";
    return firstFailedStatus_;
  }

  // One forward-plus-adjoint run with the maps of `x` (the deck's own maps when x is empty): f, g
  // of the variables. False when the match must stop: the first run failed (its status is kept),
  // a later run's input was refused (no other model can run either), or a stop was asked for. A
  // later run that fails otherwise gives f = +inf, which the line search avoids; the match's
  // status tells it at the end.
  bool Evaluate(const std::vector<double>& x, double& f, std::vector<double>& g) {
    const double start = MillisecondTicks();
    if (!x.empty()) lastX_ = x;  // also when the run fails before its maps are applied
    bool answered = false;
    double misfit = 0.0;
    TRunHooks hooks;
    hooks.AfterInputRead = [&](const TCase& c) {
      if (deck_) return;
      inputWarnings_ = c.InputWarnings;
      deck_ = c;
    };
    hooks.BeforeModelBuilt = [&](TCase& c) -> std::string {
      if (!setUp_) {
        if (const std::string fault = SetUp(c); !fault.empty()) return fault;
      }
      lastX_ = x.empty() ? setup_.Start : x;
      ApplyMatchMaps(c, MatchedMaps(setup_, lastX_), setup_.Nx, setup_.Ny);
      return "";
    };
    hooks.AfterAdjoint = [&](const TCase&, const TState&, std::ostream&,
                             const TAdjointResult& adjoint) {
      misfit = adjoint.ObjDamp;
      answered = VariableGradient(setup_, lastX_, adjoint.Grad, g);
    };
    hooks.WrittenFiles = [&](const TCase& c) { return MatchFilePaths(c); };
    const int status = deck_ ? RunCase(inner_, *deck_, hooks, lock_) : RunCase(inner_, hooks, lock_);
    const double seconds = (MillisecondTicks() - start) / 1000.0;
    if (status == kExitInterrupted || StopSignal() != 0) {
      failedStatus_ = kExitInterrupted;
      return false;
    }
    if (status != kExitSuccess || !answered) {
      if (runs_.empty()) {  // the deck is refused, or its own model does not run
        failedStatus_ = status == kExitSuccess ? kExitRunFailure : status;
        return false;
      }
      f = std::numeric_limits<double>::infinity();
      g.assign(lastX_.size(), 0.0);
      CountFailure(status == kExitSuccess ? kExitRunFailure : status);
    } else {
      f = misfit + AddRegularisation(setup_, options_.Regularisation, lastX_, g);
    }
    TMatchRun run;
    run.Run = static_cast<int>(runs_.size()) + 1;
    run.Objective = f;
    run.Misfit = std::isfinite(f) ? misfit : f;
    run.Accepted = "no";
    run.WallSeconds = seconds;
    runs_.push_back(run);
    if (status == kExitInputError) failedStatus_ = kExitInputError;
    return status != kExitInputError;
  }

  void CountFailure(int status) {
    if (failedRuns_++ > 0) return;
    firstFailedRun_ = static_cast<int>(runs_.size()) + 1;
    firstFailedStatus_ = status;
  }

  // At the first run, once the deck is read: the parameters and a clean slate of the match's
  // files (the run has refused a deck that reads one of them).
  std::string SetUp(const TCase& c) {
    if (const std::string fault = SetUpMatch(c, options_.Bounds, setup_); !fault.empty()) {
      // A map that the kinds cannot move is a fault of the PERMY item; any other of the
      // history-matching item.
      const bool ofMaps = fault.find("different ones") != std::string::npos;
      return c.InputFileName + ":" +
             FormatInt(ofMaps ? c.PermYItemLines.First : c.HistoryItemLines.First) +
             ": " + fault + (ofMaps ? " (y permeability)" : " (history-matching item)");
    }
    place_.Deck = c.InputFileName;
    place_.Folder = c.OutputFolder;
    place_.Case = c.ModelName;
    place_.WorkDir = c.WorkDir;
    place_.FileNameLines = c.FileNameLines;
    poroLines_ = c.PoroItemLines;
    permXLines_ = c.PermXItemLines;
    permYLines_ = c.PermYItemLines;
    for (const std::string& suffix : MatchFileSuffixes(place_.DeckExtension)) {
      std::error_code error;
      std::filesystem::remove(place_.Path(suffix), error);
    }
    setUp_ = true;
    return "";
  }

  // The paths of the match's own files for the case that the run has named.
  std::vector<std::string> MatchFilePaths(const TCase& c) const {
    TMatchPlace place = place_;
    place.Folder = c.OutputFolder;
    place.Case = c.ModelName;
    std::vector<std::string> paths;
    for (const std::string& suffix : MatchFileSuffixes(place.DeckExtension))
      paths.push_back(place.Path(suffix));
    return paths;
  }

  // The progress line of a run, once the optimiser has seen it.
  void Report(const TEvaluationRecord& record) {
    if (record.Evaluation < 1 || record.Evaluation > static_cast<int>(runs_.size())) return;
    TMatchRun& run = runs_[static_cast<std::size_t>(record.Evaluation - 1)];
    run.GradientNorm = record.ProjectedGradientNorm;
    run.Step = record.Step;
    const double first = runs_.front().Objective;
    Say("Run " + FormatInt(run.Run) + ": objective " + Scientific(run.Objective) +
        (std::isfinite(run.Objective) && first > 0.0
             ? " (" + FormatFixed(100.0 * run.Objective / first, 0, 2) + "% of the first)"
             : std::string()) +
        ", gradient " + Scientific(run.GradientNorm) + ", step " + FormatFixed(run.Step, 0, 4) +
        ", " + FormatFixed(run.WallSeconds, 0, 2) + " s\n");
  }

  void WriteResults(const TBoundedLbfgsResult& result) {
    if (!setUp_) return;
    WriteMatchTable(place_, runs_);
    WriteMatchedModel(place_, setup_, MatchedMaps(setup_, result.X), poroLines_, permXLines_,
                      permYLines_);
    const double first = runs_.front().Objective;
    Say("Best objective " + Scientific(result.F) + " after " + FormatInt(static_cast<long long>(runs_.size())) +
        " runs" + (first > 0.0 ? ", " + FormatFixed(first / result.F, 0, 1) + " times below the first" : "") +
        "\nMatch files:\n   " + place_.Case + ".match.csv\n");
    for (const TMatchKind kind : setup_.Kinds)
      if (kind == TMatchKind::kPorosity) Say("   " + place_.MapFileName("PORO") + "\n");
    for (const TMatchKind kind : setup_.Kinds)
      if (kind != TMatchKind::kPorosity) {
        Say("   " + place_.MapFileName("PERMX") + "\n   " + place_.MapFileName("PERMY") + "\n");
        break;
      }
    Say("   " + std::filesystem::path(place_.MatchedDeckPath()).filename().string() + "\n");
  }

  const TMatchOptions& options_;
  const TCommandLine& line_;
  TCommandLine inner_;
  TMatchSetup setup_;
  TMatchPlace place_;
  TCaseLock lock_;  // the case's, held from the first run to the last
  // The case as the first run read it, which every later run copies instead of reading the deck
  // again, and its warnings, which the match shows once.
  std::optional<TCase> deck_;
  std::vector<std::string> inputWarnings_;
  TLineRange poroLines_, permXLines_, permYLines_;
  bool setUp_ = false;
  std::vector<double> lastX_;
  std::vector<TMatchRun> runs_;
  int failedStatus_ = kExitSuccess;  // why the match stopped early: the first run's, 3 or 130
  int failedRuns_ = 0, firstFailedRun_ = 0, firstFailedStatus_ = kExitSuccess;
};

// --write-history: one run of the deck, whose simulated history becomes the observed data.
int WriteHistory(const TMatchOptions& options, const TCommandLine& line) {
  TCommandLine inner = line;
  inner.Quiet = true;
  std::string problem;
  TRunHooks hooks;
  std::vector<std::string> inputWarnings;
  std::string deck = line.InputFile;
  hooks.AfterInputRead = [&](const TCase& c) {
    inputWarnings = c.InputWarnings;
    deck = c.InputFileName;
  };
  hooks.BeforeModelBuilt = [&](TCase& c) -> std::string {
    if (!c.AdjointOn)
      return c.InputFileName + ":" + FormatInt(c.HistoryItemLines.First) +
             ": the history is written for the observed series of the deck: it needs history "
             "matching on (ADJOINT ON) and an observed-data file (history-matching item)";
    return "";
  };
  hooks.AfterAdjoint = [&](const TCase& c, const TState& st, std::ostream& report,
                           const TAdjointResult&) {
    problem = WriteObservedHistory(c, st, options.HistoryFile);
    if (!problem.empty()) report << kFatalInput << '\n';  // the report still open says so too
  };
  hooks.WrittenFiles = [&](const TCase&) { return std::vector<std::string>{options.HistoryFile}; };
  const int status = RunCase(inner, hooks);
  if (!line.Quiet)
    for (const std::string& lines : inputWarnings) std::cout << lines;
  if (status == kExitInputError && !line.Quiet) std::cout << kFatalInput << '\n';
  if (status != kExitSuccess) return status;
  if (!problem.empty()) {
    std::cerr << "palvane: " << deck << ": " << problem << '\n';
    return kExitInputError;
  }
  if (!line.Quiet) std::cout << "History written to " << options.HistoryFile << '\n';
  return kExitSuccess;
}

}  // namespace

int RunMatch(int argc, char** argv) {
  ForgetStopSignals();
  TMatchOptions options;
  TCommandLine line;
  std::string problem;
  if (!ParseMatchCommandLine(argc, argv, options, line, problem)) {
    std::cerr << "palvane match: " << problem << "\nTry 'palvane match --help'.\n";
    return kExitUsage;
  }
  if (line.Help || line.Version) {
    std::cout << (line.Help ? MatchUsageText() : VersionText()) << std::flush;
    return kExitSuccess;
  }

  int status = kExitRunFailure;
  try {
    if (!options.HistoryFile.empty()) {
      status = WriteHistory(options, line);
    } else {
      TMatch match(options, line);
      status = match.Run();
    }
  } catch (const std::exception& error) {
    std::cerr << "palvane match: " << error.what() << '\n';
    status = kExitRunFailure;
  }
  ReleaseStopSignals();
  return status;
}

std::string MatchUsageText() {
  return std::string() + "Usage: palvane match [OPTION]... INPUT_FILE\n"
         "Matches the history of INPUT_FILE: runs it again and again, forward and adjoint, and\n"
         "moves the porosity and permeability maps of its parameter kinds (POR, PERMX, PERMY,\n"
         "PERMH) with a bounded quasi-Newton method until the objective is low enough. Writes\n"
         "CASE.match.csv (one row per run), the matched maps CASE.PORO.inc, CASE.PERMX.inc and\n"
         "CASE.PERMY.inc, the deck CASE.matched.EXT (EXT: the deck's) that includes them, and\n"
         "the files of the best model's run. Ctrl-C stops the match with the best model so far\n"
         "written.\n"
         "\n"
         "Options:\n"
         "  --max-runs N            at most N forward-plus-adjoint runs (default 30)\n"
         "  --reduction R           stop once the objective is R times below the first (1000)\n"
         "  --gradient-tolerance G  stop once the largest projected gradient entry is at most G\n"
         "                          (1e-6; per unit of ln(md) or ln(porosity))\n"
         "  --min-change F          stop once an iteration lowers the objective by less than the\n"
         "                          fraction F (1e-4)\n"
         "  --regularisation W      add W times the squared distance from the starting maps, in\n"
         "                          ln(md) for permeability and in porosity (default 0)\n"
         "  --perm-bounds LO:HI     permeability bounds in md (default 0.01:10000)\n"
         "  --poro-bounds LO:HI     porosity bounds (default 0.01:0.5)\n"
         "  --write-history FILE    run INPUT_FILE once and write its simulated history, with\n"
         "                          the noise of its observed data's perturbation, to FILE as\n"
         "                          an observed-data file (a twin experiment's truth); no match\n"
         "  --threads N             run each forward and adjoint run on N threads (default 1)\n"
         "  --output-dir DIR, --name NAME, --strict, -q/--quiet, -h/--help: as for a run\n"
         "\n"
         "Exit status: 0 when the match ended by one of its tests or its run cap, 130 when\n"
         "SIGINT or SIGTERM stopped it (the best model so far is written), otherwise that of\n"
         "the first run that failed.\n";
}

}  // namespace palvane
