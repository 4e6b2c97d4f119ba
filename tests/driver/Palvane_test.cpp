// The driver through the real executable.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sys/stat.h>

#include "DriverDecks.h"
#include "TestSupport.h"
#include "core/ExitStatus.h"

namespace palvane {
namespace {

using test::RunPalvaneExe;
using test::TScratchDir;

// A name that is no regular file ends in the fatal line, the reason on standard error and the
// closing lines; no file of any case is written or removed.
TEST(Driver, AnInputFileThatIsNoRegularFileEndsInTheFatalMessageAndTouchesNoFile) {
  TScratchDir dir;
  std::filesystem::create_directory(dir.Path() / "folder.dat");
  // A FIFO opened for reading blocks until a writer comes, and none comes here, so a driver that
  // opened the name before looking at its type would hang this test instead of failing it.
  ASSERT_EQ(::mkfifo(dir.File("fifo.dat").c_str(), 0644), 0);
  // A report takes the stem of its deck, so this is the file that a run of missing.dat would
  // overwrite. Its text is compared again after the last run.
  test::WriteTextFile(dir.File("missing.out"), "an earlier run's\n");
  const struct {
    std::string name, reason;
  } cases[] = {{"missing.dat", "No such file or directory"},
               {"folder.dat", "is a directory"},
               {"fifo.dat", "is not a regular file"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The three runs share the folder, so a file left behind by one of them shows in the listing
    // at the end.
    const test::TRunResult run = RunPalvaneExe(dir.Path(), {c.name});
    EXPECT_EQ(run.ExitCode, kExitInputError);
    const std::vector<std::string> lines = test::SplitLines(run.Stdout);
    // An ASSERT, because the fixed indexes up to 8 and the iterator six lines before the end need
    // that many lines to exist.
    ASSERT_GE(lines.size(), 16u);
    EXPECT_EQ(lines[0], "   +--------------------------------------------+");
    EXPECT_EQ(lines[1], "   |      2-D & 2-PHASE RESERVOIR SIMULATOR     |");
    EXPECT_EQ(lines[2], "   |     ADJOINT METHOD FOR HISTORY MATCHING    |");
    EXPECT_EQ(lines[8], "   |       Version 2.0.7 - October, 2011        |");
    const std::vector<std::string> tail(lines.end() - 6, lines.end());
    EXPECT_EQ(tail, std::vector<std::string>({"    Reading input data file...", "",
                                              "FATAL ERROR: Error in input data file!", "",
                                              "End of process.", "Press enter to exit..."}));
    // Checked on the raw text, since the point is that no newline follows the prompt.
    EXPECT_TRUE(run.Stdout.ends_with("End of process.\nPress enter to exit..."));
    EXPECT_EQ(run.Stderr, c.name + ": cannot open the input data file: " + c.reason + "\n");
  }
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    left.push_back(entry.path().filename().string());
  // A directory iterator gives its entries in no specified order, so the names are sorted before
  // the comparison.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, std::vector<std::string>({"fifo.dat", "folder.dat", "missing.out"}));
  EXPECT_EQ(test::ReadTextFile(dir.File("missing.out")), "an earlier run's\n");
}

// With no file argument the driver asks for the name on standard input. An answered prompt and an
// ended input give different statuses: the first fails on the file, the second on the call itself.
TEST(Driver, ThePromptRepeatsOnEmptyAnswersAndStopsAtTheEndOfInput) {
  TScratchDir dir;
  const test::TRunResult answered = RunPalvaneExe(dir.Path(), {}, "\n\nmissing.dat\n");
  EXPECT_EQ(answered.ExitCode, kExitInputError);
  std::size_t prompts = 0;
  // Each search starts one character past the last hit, or it would find the same prompt for ever.
  for (std::size_t at = answered.Stdout.find("Input file: "); at != std::string::npos;
       at = answered.Stdout.find("Input file: ", at + 1))
    ++prompts;
  // One prompt for each line of the input: two empty answers and then missing.dat make three.
  EXPECT_EQ(prompts, 3u);
  EXPECT_NE(answered.Stdout.find("FATAL ERROR: Error in input data file!"), std::string::npos);

  const test::TRunResult ended = RunPalvaneExe(dir.Path(), {}, "\n");
  EXPECT_EQ(ended.ExitCode, kExitUsage);
  EXPECT_NE(ended.Stderr.find("standard input ended"), std::string::npos);
}

// The worked deck without wells: nothing flows, so the mass-balance figures are 0 and the pressure
// stays at 3000 psi. Report steps of 0.5 and 2.5 days show as 1 and 3 whole days; the .grad switch
// is on without history matching.
TEST(Driver, TheStepLinesTheSummariesAndTheFileListsComeInTheirOrder) {
  TScratchDir dir;
  std::string deck = test::ReadTextFile(test::ExamplePath("waterflood-3x2.dat"));
  const std::size_t wells = deck.find("2             -- wells");
  const std::size_t monitors = deck.find("0             -- monitors");
  // A text that is not found gives npos, with which the replacement below would throw or cut the
  // wrong range, so both positions are checked first.
  ASSERT_NE(wells, std::string::npos);
  ASSERT_NE(monitors, std::string::npos);
  // The cut runs from the well count up to the monitor count, which takes the well records with it
  // and leaves the monitor line as it was.
  deck.replace(wells, monitors - wells, "0 -- wells\n");
  // Only the nine characters of the five switches are replaced; the rest of the line stays.
  deck.replace(deck.find("1 1 1 0 0     -- pres"), 9, "0 0 1 1 0");
  // Everything from the first RPTSTEP 30 to the end of the deck goes. Halves are shown rounded up:
  // 0.5 as 1 and 2.5 as 3, where rounding to even would give 0 and 2.
  deck.replace(deck.find("RPTSTEP 30"), std::string::npos, "RPTSTEP 0.5\nLAST_TIME\nRPTSTEP 2.5\n");
  test::WriteTextFile(dir.File("case.dat"), deck);
  const test::TRunResult run = RunPalvaneExe(dir.Path(), {"case.dat"});
  EXPECT_EQ(run.ExitCode, kExitSuccess);
  EXPECT_EQ(run.Stderr, "");

  // The rule above a step has 44 hyphens on the console and 43 in the report file. The summary has
  // the 43 in both, so the two lengths must not be mixed up.
  const std::string console = std::string(44, '-'), report = std::string(43, '-');
  // One `days` text serves both lines, because the step size and the cumulative time look alike
  // once rounded: 0.5 and 0.5 give 1, then 2.5 and 3.0 give 3. The dates are three days apart
  // while the shown days go from 1 to 3, so a date is not counted from the rounded figure.
  auto step = [](const std::string& hyphens, int n, const std::string& days,
                 const std::string& date, bool balances) {
    std::vector<std::string> lines = {hyphens, "REPORT STEP # " + std::to_string(n),
                                      "    Report step size   :" + days + " days",
                                      "    Cumulative time    :" + days + " days",
                                      "    Date               : " + date};
    if (balances) {
      lines.push_back("    Oil mass balance   : 0.000");
      lines.push_back("    Water mass balance : 0.000");
    }
    lines.push_back("    Average pressure   : 3000.0 psi");
    lines.push_back("");
    return lines;
  };
  const std::vector<std::string> summary = {
      report, "GLOBAL MASS BALANCE:", "", "CUMULATIVE PRODUCTION:",
      "    Time             :    3 days", "    Date             : 2011-1-4",
      "    Oil production   : 0.000E+00 STB", "    Water production : 0.000E+00 STB",
      "    Water injection  : 0.000E+00 STB", "    Average pressure : 3000.0 psi"};

  // The .well switch also gives the summary files; the list ends with the folder of them all.
  const std::string folder = std::filesystem::canonical(dir.Path()).string() + "/";
  // The folder is expected in canonical form, with symbolic links resolved, and with a closing
  // slash. The empty string is the blank line after it.
  const std::vector<std::string> listed = {"   case.well",   "   case.csv",
                                           "   case.SMSPEC", "   case.UNSMRY",
                                           "Output folder: " + folder, ""};
  std::vector<std::string> expected;
  // Each {""} adds one blank line to the one that step() ends with, so the console has two after a
  // step and the report file has one.
  for (const auto& part : {step(console, 1, "    1", "2011-1-1", false), {""},
                           step(console, 2, "    3", "2011-1-4", false), {""}, summary,
                           std::vector<std::string>{"", "", "Output files:", "   case.out"},
                           listed})
    expected.insert(expected.end(), part.begin(), part.end());
  // Standard output is a file here: each step's lines end with a progress line (tested on its own).
  std::vector<std::string> lines = test::SplitLines(run.Stdout);
  const std::string progress = "    Progress           : ";
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& line) { return line.starts_with(progress); }),
            2);
  std::erase_if(lines, [&](const std::string& line) { return line.starts_with(progress); });
  // The banner and the reading messages come before the first 44-hyphen rule and are cut off, so
  // that the comparison starts at step 1.
  const auto first = std::find(lines.begin(), lines.end(), console);
  ASSERT_NE(first, lines.end()) << run.Stdout;
  lines.erase(lines.begin(), first);
  // The five further lines are the two times, a blank line and the two closing lines. The ASSERT
  // also keeps the indexes k and k + 1 below within the list.
  ASSERT_EQ(lines.size(), expected.size() + 5) << run.Stdout;
  const auto stepsEnd = lines.begin() + static_cast<long>(expected.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), stepsEnd), expected);
  // Times differ from run to run, so only their form is matched. The pattern takes either label;
  // the starts_with checks fix which comes first.
  const std::regex seconds(R"((Elapsed time: |Solver time : )\d+\.\d\d sec\.)");
  const std::size_t k = expected.size();
  EXPECT_TRUE(std::regex_match(lines[k], seconds)) << lines[k];
  EXPECT_TRUE(lines[k].starts_with("Elapsed time: "));
  EXPECT_TRUE(std::regex_match(lines[k + 1], seconds)) << lines[k + 1];
  EXPECT_TRUE(lines[k + 1].starts_with("Solver time : "));
  EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(k) + 2, lines.end()),
            (std::vector<std::string>{"", "End of process.", "Press enter to exit..."}));

  // The report file: the mass-balance lines also when 0, no empty line after the summary, and a
  // file list without the report file itself.
  expected.clear();
  for (const auto& part : {step(report, 1, "    1", "2011-1-1", true),
                           step(report, 2, "    3", "2011-1-4", true), summary,
                           std::vector<std::string>{"Output files:"}, listed})
    expected.insert(expected.end(), part.begin(), part.end());
  std::vector<std::string> out = test::ReadLines(dir.File("case.out"));
  const auto header = std::find(out.begin(), out.end(), report);
  ASSERT_NE(header, out.end());
  out.erase(out.begin(), header);
  // Two lines follow the file list, the last of them the solver time, whose figure varies, so both
  // stay out of the exact comparison.
  ASSERT_EQ(out.size(), expected.size() + 2);
  EXPECT_EQ(std::vector<std::string>(out.begin(), out.end() - 2), expected);
  EXPECT_TRUE(out.back().starts_with("Solver time : "));
}

// The number of the first line of `text` that is `line`.
int LineOf(const std::string& text, const std::string& line) {
  // The whole line must match, not a part of it. Counting starts at 1, as in the driver's
  // messages; a line that is not there gives one more than the number of lines.
  const std::vector<std::string> lines = test::SplitLines(text);
  return static_cast<int>(std::find(lines.begin(), lines.end(), line) - lines.begin()) + 1;
}

// Whatever ends a run early, --quiet or not, standard error says why, and the report, when there
// is one, ends with the fatal line.
TEST(Driver, EveryFatalEndingWritesItsLineOnStandardErrorAndInTheReport) {
  const std::string worked = test::WorkedDeck();
  // The last 0 is column 3 of row 2, the block (3,2) of well P1. The edit turns one line into
  // three and moves the later ones down by two, so the expected line number is looked up in the
  // edited deck.
  const std::string nullBlock = test::Replaced(worked, "ACTNUM  CONST 1", "ACTNUM ALL\n1 1 1\n1 1 0");
  // The same block stays active here but gets permeability 0, which leads to a different message,
  // one without a line number.
  const std::string noPermeability =
      test::Replaced(worked, "PERMX   ALL\n  100 120 150\n  100 120 150", "PERMX ALL\n100 120 150\n100 120 0");
  const struct {
    std::string name, deck;
    std::vector<std::string> args;
    int status;
    // Only the start of standard error is compared, as some messages go on with text that the case
    // does not spell out.
    std::string stderrStart, reportLine;  // reportLine empty: no report is written
  } cases[] = {
      {"a well in a null block", nullBlock, {}, kExitInputError,
       "case.dat:" + std::to_string(LineOf(nullBlock, "3 2 0.25 0.0 0.0")) +
           ": well P1 is located in a null block (3,2)\n",
       "FATAL ERROR: Error in input data file!"},
      {"a well in a block without permeability", noPermeability, {}, kExitInputError,
       "case.dat: well P1 lies in block (3,2), which has no permeability\n",
       "FATAL ERROR: Error in input data file!"},
      {"an active block without porosity", test::Replaced(worked, "PORO    CONST 0.2", "PORO    CONST 1e-9"),
       {}, kExitInputError, "case.dat: block (1,1) is active but has porosity", "FATAL ERROR: Error in input data file!"},
      {"an item", test::Replaced(worked, "3             -- Nx", "three -- Nx"), {}, kExitInputError,
       "case.dat:4: expected an integer (Nx)", "FATAL ERROR: Error in input data file!"},
      {"a schedule record", test::Replaced(worked, "RPTSTEP 30\nRPTSTEP 30", "RPTSTEP 30\nRPTSTEP x"), {},
       kExitInputError, "case.dat:", "FATAL ERROR: Error while reading recurrent data!"},
      {"an output folder under a file", worked, {"--output-dir", "case.dat/runs"}, kExitRunFailure,
       "palvane: cannot create the output folder case.dat/runs: ", ""},
  };
  for (const auto& c : cases) {
    for (const bool quiet : {true, false}) {
      SCOPED_TRACE(c.name + (quiet ? " (quiet)" : ""));
      // A new folder for each run, so that a report from the run before cannot satisfy the checks
      // of this one.
      TScratchDir dir;
      test::WriteTextFile(dir.File("case.dat"), c.deck);
      std::vector<std::string> args = c.args;
      if (quiet) args.push_back("-q");
      args.push_back("case.dat");
      const test::TRunResult run = RunPalvaneExe(dir.Path(), args);
      EXPECT_EQ(run.ExitCode, c.status);
      // The deck must come through unchanged, also in the case where the output folder is asked
      // for beneath the deck file itself.
      EXPECT_EQ(test::ReadTextFile(dir.File("case.dat")), c.deck);
      EXPECT_TRUE(run.Stderr.starts_with(c.stderrStart)) << run.Stderr;
      // This holds both ways: with -q nothing at all is written on standard output, and without it
      // something is. The check of standard error above is the same for both.
      EXPECT_EQ(run.Stdout.empty(), quiet) << run.Stdout;
      if (c.reportLine.empty()) {
        // When the output folder cannot be made, the report does not fall back to the folder of
        // the deck.
        EXPECT_FALSE(std::filesystem::exists(dir.File("case.out")));
        continue;
      }
      const std::vector<std::string> report = test::ReadLines(dir.File("case.out"));
      ASSERT_FALSE(report.empty());
      // The line is counted over the whole report, so a fatal ending that was written twice would
      // fail here too.
      EXPECT_EQ(std::count(report.begin(), report.end(), c.reportLine), 1) << test::ReadTextFile(dir.File("case.out"));
    }
  }
}

}  // namespace
}  // namespace palvane
