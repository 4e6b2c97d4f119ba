/*
 * Turns argv into a TCommandLine and builds the texts of --help and --version. ParseCommandLine
 * walks the arguments once, from left to right: IsOption recognises an option, TakeValue fetches
 * its value and may step the loop's index over it, and a check of the value follows where one is
 * needed. The first fault ends the walk with false and a message in `problem`. Nothing is printed
 * here, and --help and --version only set flags for the caller to act on. The match command passes
 * the arguments it does not use itself through the same parser.
 */
#include "drivers/CommandLine.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/Banner.h"
#include "core/ExitStatus.h"
#include "core/RunKinds.h"
#include "core/Threads.h"

namespace palvane {

namespace {

// A case name names files in the output folder: it must be a plain file name.
bool IsPlainFileName(const std::string& name) {
  // "." and ".." hold no separator but name folders, so they need their own tests. Both kinds of
  // slash are refused on every platform: "a\b" fails as "a/b" does, while "run.1" passes.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos;
}

// The value of an option that takes one: "--option=value" or "--option value".
bool TakeValue(std::string_view arg, std::string_view option, int argc, char** argv, int& k,
               std::string& value, std::string& problem) {
  // IsOption has matched `arg` before the call, so a longer `arg` has '=' right after the option's
  // name and the + 1 skips it: for "--name=A" the option has 6 characters and the value starts at
  // index 7.
  if (arg.size() > option.size()) {
    value = std::string(arg.substr(option.size() + 1));
  } else if (k + 1 < argc) {
    // Moves the caller's loop index, or the value would be read again as the next argument. The
    // value is taken whatever it looks like: "--name --quiet" names the case "--quiet".
    value = argv[++k];
  } else {
    problem = "option " + std::string(option) + " needs a value";
    return false;
  }
  // Catches "--name=" as well as an empty argument after the option; `value` has been overwritten
  // by then.
  if (value.empty()) {
    problem = "option " + std::string(option) + " needs a value";
    return false;
  }
  return true;
}

// The most threads --threads takes.
constexpr int kMostThreads = 256;

// The value of --threads: a whole number from 1 to kMostThreads.
bool ParseThreadCount(const std::string& text, int& threads, std::string& problem) {
  int value = 0;
  // The limit of four characters keeps `value` at 9999 or less, so the sum below cannot overflow
  // an int. Leading zeros count towards it: "0008" gives 8, "00008" is refused.
  bool whole = !text.empty() && text.size() <= 4;
  for (const char digit : text) {
    if (digit < '0' || digit > '9') whole = false;
    // Once a character has cleared `whole` nothing sets it again, so the sum stops there: "12"
    // goes 1, 12, while "1x2" stays at 1 and is refused below.
    if (whole) value = 10 * value + (digit - '0');
  }
  if (!whole || value < 1 || value > kMostThreads) {
    problem = "option --threads needs a whole number of threads from 1 to " + std::to_string(kMostThreads) +
              ", found \"" + text + "\"";
    return false;
  }
  // Written only for a valid count, so a refused one leaves the caller's number as it was.
  threads = value;
  return true;
}

// One line of the exit-status table of the help text.
std::string StatusLine(int status, const std::string& meaning) {
  // The meanings line up because number and padding together fill five columns: "0" gets four
  // spaces, "130" two. A status longer than five characters would wrap the unsigned difference, so
  // it must not occur.
  const std::string number = std::to_string(status);
  return "  " + number + std::string(5 - number.size(), ' ') + meaning + "\n";
}

}  // namespace

bool IsOption(std::string_view arg, std::string_view option) {
  // The '=' test keeps an option from matching a longer word that begins with it: "--name=A" is
  // --name, "--names" is not. The size is compared first so that the index stays inside `arg`.
  return arg == option ||
         (arg.starts_with(option) && arg.size() > option.size() && arg[option.size()] == '=');
}

bool ParseCommandLine(int argc, char** argv, TCommandLine& line, std::string& problem) {
  // Starts afresh, so nothing from an earlier use of `line` survives. The default thread count has
  // to be set before the loop, where --threads replaces it.
  line = TCommandLine();
  line.Options.Threads = DefaultThreadCount();
  bool optionsEnded = false;
  for (int k = 1; k < argc; ++k) {
    const std::string_view arg = argv[k];
    // A lone "-" is not an option and falls through to the input file, as does everything after
    // "--". Options may also stand after the input file, and a repeated one takes its last value.
    if (!optionsEnded && arg.starts_with("-") && arg != "-") {
      if (arg == "--") {
        // The marker itself is dropped: "-- -case.dat" reads the file "-case.dat". A second "--"
        // is then taken as a file name.
        optionsEnded = true;
      } else if (arg == "--help" || arg == "-h") {
        // The walk goes on after this flag, so a fault in a later argument still makes the whole
        // command line fail.
        line.Help = true;
      } else if (arg == "--version") {
        line.Version = true;
      } else if (arg == "--quiet" || arg == "-q") {
        line.Quiet = true;
      } else if (arg == "--grid-files") {
        line.Options.WriteGridFiles = true;
      } else if (arg == "--write-keyword-deck") {
        line.WriteKeywordDeck = true;
      } else if (arg == "--strict") {
        line.Options.Strict = true;
      } else if (IsOption(arg, "--formulation") || IsOption(arg, "--solver")) {
        // Both options take one word of a fixed list, so they share this branch and differ only in
        // the field they fill and the list they are checked against.
        const bool formulation = IsOption(arg, "--formulation");
        const std::string option = formulation ? "--formulation" : "--solver";
        // A reference, so TakeValue writes straight into the options; a word refused below is
        // still there when false is returned.
        std::string& word = formulation ? line.Options.Formulation : line.Options.Solver;
        if (!TakeValue(arg, option, argc, argv, k, word, problem)) return false;
        const std::vector<std::string> words =
            formulation ? std::vector<std::string>{FormulationWord(TFormulation::kImplicit),
                                                   FormulationWord(TFormulation::kImpes)}
                        : kSolverWords;
        // The comparison is exact, upper and lower case included.
        if (std::find(words.begin(), words.end(), word) == words.end()) {
          problem = "option " + option + " takes one of";
          for (const std::string& known : words) problem += " " + known;
          problem += ", found \"" + word + "\"";
          return false;
        }
      } else if (IsOption(arg, "--output-dir")) {
        if (!TakeValue(arg, "--output-dir", argc, argv, k, line.Options.OutputDir, problem))
          return false;
      } else if (IsOption(arg, "--threads")) {
        // Read as text first: Options.Threads keeps its default until ParseThreadCount has
        // accepted the count.
        std::string count;
        if (!TakeValue(arg, "--threads", argc, argv, k, count, problem)) return false;
        if (!ParseThreadCount(count, line.Options.Threads, problem)) return false;
        // Lets a caller tell a requested count from the default; the match command falls back to
        // one thread when this is false.
        line.ThreadsGiven = true;
      } else if (IsOption(arg, "--name")) {
        if (!TakeValue(arg, "--name", argc, argv, k, line.Options.CaseName, problem)) return false;
        if (!IsPlainFileName(line.Options.CaseName)) {
          problem = "the case name must be a file name without a folder, found \"" +
                    line.Options.CaseName + "\"";
          return false;
        }
      } else {
        // Options without a value are compared whole, so "--quiet=1" ends here, and so do joined
        // short ones such as "-qh".
        problem = "unknown option " + std::string(arg);
        return false;
      }
      continue;
    }
    // A filled InputFile is the sign that a file was already given, so an empty argument does not
    // count as one.
    if (!line.InputFile.empty()) {
      problem = "one input data file only, found \"" + line.InputFile + "\" and \"" +
                std::string(arg) + "\"";
      return false;
    }
    line.InputFile = arg;
  }
  // True does not promise an input file: callers that need one test InputFile themselves.
  return true;
}

// The status numbers come from the constants of the exit statuses, so the table follows them. The
// rest is plain text to be kept in step by hand, such as the solver words, the thread default and
// the "status 3" of --strict.
std::string UsageText() {
  return "Usage: palvane [OPTION]... [INPUT_FILE]\n"
         "       palvane match [OPTION]... INPUT_FILE\n"
         "       palvane optimize [OPTION]... INPUT_FILE SETUP_FILE\n"
         "       palvane ensemble COMMAND [OPTION]... ARGUMENT...\n"
         "Simulates oil and water flow in a 2-D reservoir as INPUT_FILE describes it; without\n"
         "INPUT_FILE, asks for its name.\n"
         "\n"
         "Commands:\n"
         "  (none)            run the case INPUT_FILE, with the options below\n"
         "  match             match the history of INPUT_FILE by its adjoint gradient\n"
         "                    (see \"palvane match --help\")\n"
         "  optimize          find the well controls of INPUT_FILE's schedule that maximise\n"
         "                    its net present value (see \"palvane optimize --help\")\n"
         "  ensemble          make, run and gather an ensemble of INPUT_FILE and match it by\n"
         "                    ES-MDA: init, run, run-member, gather, match\n"
         "                    (see \"palvane ensemble --help\")\n"
         "The pictures of a finished run (a page of maps and charts, VTK files) are made by\n"
         "palvane-view (see \"palvane-view --help\").\n"
         "\n"
         "Options:\n"
         "  --output-dir DIR  write every output file and the scratch directory into DIR\n"
         "                    (created when missing) instead of the input file's folder\n"
         "  --name NAME       name the case, and so its output files, NAME instead of the\n"
         "                    input file's name without its extension\n"
         "  --grid-files      also write the grid, initial-property and restart files\n"
         "  --strict          refuse (status 3) every word or line of the input that would\n"
         "                    otherwise be taken with a default meaning after a warning\n"
         "  --formulation WORD  run with IMPLICIT or IMPES instead of the deck's formulation\n"
         "                    (a keyword deck runs IMPLICIT unless told)\n"
         "  --solver WORD     run with the linear solver CPR, SPARSELU, SPARLIN or BAND instead\n"
         "                    of the deck's (a keyword deck's is BAND unless told)\n"
         "  --write-keyword-deck\n"
         "                    write the case as a deck of the field's keyword format,\n"
         "                    CASE.DATA in the output folder, instead of running it\n"
         "  --threads N       run the case's loops on N threads (default: the cores this\n"
         "                    process may use, at most 8); the results are the same for any N\n"
         "  -q, --quiet       write nothing on standard output (errors still go to standard\n"
         "                    error, and the report file holds everything)\n"
         "  -h, --help        show this text and exit\n"
         "      --version     show the version and exit\n"
         "  --                what follows is the input file, even if it begins with \"-\"\n"
         "\n"
         "Exit status:\n" +
         StatusLine(kExitSuccess, "the run finished and every output file was written") +
         StatusLine(kExitUsage,
                    "the command line cannot be used, or no input file name was given") +
         StatusLine(kExitInputError,
                    "the input data was refused (the fatal message names file, line and item)") +
         StatusLine(kExitRunFailure,
                    "the run failed: an output could not be written, or the simulation could "
                    "not go on") +
         StatusLine(kExitCaseRunning, "another run of the same case is running") +
         StatusLine(kExitInterrupted,
                    "SIGINT or SIGTERM stopped the run; the files hold the finished report steps");
}

// Ends with its own newline, so a caller prints it as it stands.
std::string VersionText() { return "palvane " + std::string(kVersion) + "\n"; }

}  // namespace palvane
