// What the report of a real run says about the run itself: the set-up block, the schedule changes
// in the report step they act in, each report step's well table against the well history file of
// the same run, and the list of output files against the files on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ReportDecks.h"
#include "TestSupport.h"
#include "core/ExitStatus.h"

namespace palvane {
namespace {

namespace fs = std::filesystem;
using test::ReadLines;
using test::RunPalvaneExe;
using test::TScratchDir;

const std::string kStepRule(43, '-');

std::string Folder(const fs::path& path) { return fs::canonical(path).string() + "/"; }

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) ADD_FAILURE() << "no \"" << from << "\" in the deck";
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The scheduled example, changed to run a fourth report step that opens the closed injector
// again on a new rate; IMPES or fully implicit.
std::string ScheduleDeck(const std::string& method) {
  std::string deck = test::ReadTextFile(test::ExamplePath("waterflood-3x2-schedule.dat"));
  deck = Replaced(deck, "LAST_TIME\nRPTSTEP 30",
                  "RPTSTEP 30\nOPEN I1\nWCONTROL I1 WIR 300.0\nLAST_TIME\nRPTSTEP 30");
  if (method == "IMPLICIT")
    deck = Replaced(deck, "\nIMPES\nBAND\n", "\nIMPLICIT\nBAND\nDEFAULT\nDEFAULT\nDEFAULT\n");
  return deck;
}

struct TRun {
  std::vector<std::string> Report, WellFile;
  std::string Stdout;
};

// Runs `deck` as case.dat in `dir` with `options`; `outputs` is the output folder they give, under
// `dir`.
TRun RunDeck(const TScratchDir& dir, const std::string& deck,
             const std::vector<std::string>& options = {}, const std::string& outputs = "") {
  test::WriteTextFile(dir.File("case.dat"), deck);
  std::vector<std::string> args = options;
  args.push_back("case.dat");
  const test::TRunResult run = RunPalvaneExe(dir.Path(), args);
  EXPECT_EQ(run.ExitCode, kExitSuccess) << run.Stdout << run.Stderr;
  const fs::path folder = dir.Path() / outputs;
  TRun result{ReadLines((folder / "case.out").string()), {}, run.Stdout};
  if (fs::exists(folder / "case.well"))
    result.WellFile = ReadLines((folder / "case.well").string());
  return result;
}

// The lines of the block that starts with `title` up to its empty line.
std::vector<std::string> Block(const std::vector<std::string>& lines, const std::string& title) {
  auto begin = std::find(lines.begin(), lines.end(), title);
  if (begin == lines.end()) return {};
  return {begin + 1, std::find(begin, lines.end(), "")};
}

// The lines of report step n: from its "REPORT STEP # " line to the next rule.
std::vector<std::string> StepLines(const std::vector<std::string>& report, int n) {
  auto begin = std::find(report.begin(), report.end(), "REPORT STEP # " + std::to_string(n));
  if (begin == report.end()) return {};
  return {begin + 1, std::find(begin, report.end(), kStepRule)};
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The well table of a report step: one row of words per well, after the two heading lines.
std::vector<std::vector<std::string>> WellTable(const std::vector<std::string>& step) {
  auto heading = std::find_if(step.begin(), step.end(), [](const std::string& line) {
    return line.starts_with("    WELL ");
  });
  std::vector<std::vector<std::string>> rows;
  if (heading == step.end() || heading + 1 == step.end()) return rows;
  for (auto line = heading + 2; line != step.end() && !line->empty(); ++line)
    rows.push_back(Words(*line));
  return rows;
}

std::vector<std::string> LinesStartingWith(const std::vector<std::string>& lines,
                                           const std::string& start) {
  std::vector<std::string> found;
  for (const std::string& line : lines)
    if (line.starts_with(start)) found.push_back(line);
  return found;
}

// The set-up block also says how many threads the run was given (--threads).
TEST(RunReport, TheSetUpBlockSaysWhatTheDeckAskedFor) {
  const struct {
    std::string method, formulation, limitsLine;
  } cases[] = {
      {"IMPES", "IMPES (implicit pressure, explicit saturation)",
       "    Step change limits : saturation 0.1, pressure 100 psi"},
      {"IMPLICIT", "IMPLICIT (fully implicit, Newton-Raphson)",
       "    Newton iterations  : 10 iterations at most; tolerances 0.001 (pressure), 0.0001 "
       "(saturation)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    TScratchDir dir("palvane-report");
    // A largest time step that is not the default shows as given.
    const std::string deck =
        Replaced(ScheduleDeck(c.method), "DEFAULT       -- largest time step", "12.5");
    const TRun run = RunDeck(dir, deck, {"--output-dir", "results", "--threads", "3"}, "results");
    ASSERT_GE(run.Report.size(), 20u);
    EXPECT_EQ(run.Report[18], "");
    EXPECT_EQ(run.Report[19], "RUN SET-UP:");
    EXPECT_EQ(Block(run.Report, "RUN SET-UP:"),
              (std::vector<std::string>{
                  "    Unit system        : FIELD (pressure psi, volume STB)",
                  "    Formulation        : " + c.formulation,
                  "    Linear solver      : BAND",
                  "    Threads            : 3",
                  "    Time steps         : initial 0.1, smallest 0.01, largest 12.5 days; 4 "
                  "attempts at most",
                  c.limitsLine,
                  "    Output folder      : " + Folder(dir.Path() / "results"),
                  "    Wells              : 2",
                  "        P1    Producer  block 3,2  OPEN    OPR 500  limit BHP 1000",
                  "        I1    Injector  block 1,1  OPEN    WIR 600  limit BHP 5000"}));
    // The next line after the block's empty line is the first report step's rule.
    const auto block = std::find(run.Report.begin(), run.Report.end(), "RUN SET-UP:");
    const auto after = std::find(block, run.Report.end(), "");
    ASSERT_NE(after + 1, run.Report.end());
    EXPECT_EQ(*(after + 1), kStepRule);
  }
}

// A formulation or solver word that the reader takes with its default meaning shows in the set-up
// as the deck gives it, beside the meaning it was given; a formulation word other than IMPLICIT
// leaves the Newton items at their defaults.
TEST(RunReport, TheSetUpBlockShowsWordsTakenWithADefaultMeaningAsTheDeckGivesThem) {
  TScratchDir dir("palvane-report");
  const TRun run = RunDeck(dir, Replaced(ScheduleDeck("IMPES"), "\nIMPES\nBAND\n", "\nimplicit\nband\n"));
  EXPECT_EQ(LinesStartingWith(run.Report, "    Formulation "),
            std::vector<std::string>{"    Formulation        : implicit (fully implicit, Newton-Raphson)"});
  EXPECT_EQ(LinesStartingWith(run.Report, "    Linear solver "),
            std::vector<std::string>{"    Linear solver      : band"});
  EXPECT_EQ(LinesStartingWith(run.Report, "    Newton iterations "),
            std::vector<std::string>{"    Newton iterations  : 10 iterations at most; tolerances 0.001 "
                                     "(pressure), 0.0001 (saturation)"});
}

// Each report step's table holds the .well row of the same step, cell for cell, the control in
// force with its target, and as many limit switches as the step has control-change warnings.
TEST(RunReport, EachReportStepsWellTableHoldsTheWellFilesValues) {
  for (const std::string method : {"IMPES", "IMPLICIT"}) {
    SCOPED_TRACE(method);
    TScratchDir dir("palvane-report");
    const TRun run = RunDeck(dir, ScheduleDeck(method));
    ASSERT_EQ(run.WellFile.size(), 8u);  // heading, column line and four rows
    for (int n = 1; n <= 4; ++n) {
      SCOPED_TRACE("report step " + std::to_string(n));
      const std::vector<std::string> step = StepLines(run.Report, n);
      const std::vector<std::vector<std::string>> table = WellTable(step);
      ASSERT_EQ(table.size(), 2u) << testing::PrintToString(step);
      const std::vector<std::string> well = test::TabCells(run.WellFile[3 + n]);
      ASSERT_EQ(well.size(), 11u);
      const std::vector<std::string>& p1 = table[0];
      const std::vector<std::string>& i1 = table[1];
      ASSERT_EQ(p1.size(), 10u);
      ASSERT_EQ(i1.size(), 10u);
      EXPECT_EQ(p1[0], "P1");
      EXPECT_EQ(std::vector<std::string>(p1.begin() + 4, p1.begin() + 7),
                std::vector<std::string>(well.begin() + 2, well.begin() + 5));  // OPR, WPR, LPR
      EXPECT_EQ(p1[7], "-");
      EXPECT_EQ(p1[8], well[5]);  // BHP
      EXPECT_EQ(i1[0], "I1");
      EXPECT_EQ(std::vector<std::string>(i1.begin() + 4, i1.begin() + 7),
                std::vector<std::string>(3, "-"));
      EXPECT_EQ(i1[7], well[8]);  // WIR
      EXPECT_EQ(i1[8], well[9]);  // BHP
      for (const auto* row : {&p1, &i1}) {
        const std::string warning = "WARNING: Primary control of well " + (*row)[0];
        EXPECT_EQ((*row)[9], std::to_string(LinesStartingWith(step, warning).size()));
      }
      if (n >= 2) {  // on the bottom-hole pressure the schedule's second record gave
        EXPECT_EQ(p1[2], "BHP");
        EXPECT_EQ(p1[3], "1500.0000");
      }
      EXPECT_EQ(i1[1], n == 3 ? "CLOSED" : "OPEN");
      if (n == 4) {
        EXPECT_EQ(i1[2], "WIR");
        EXPECT_EQ(i1[3], "300.0000");
      }
    }
  }
}

TEST(RunReport, EveryScheduleChangeHasItsLineInTheReportStepItActsIn) {
  TScratchDir dir("palvane-report");
  const TRun run = RunDeck(dir, ScheduleDeck("IMPES"));
  const std::vector<std::vector<std::string>> expected = {
      {},
      {"    Schedule           : WCONTROL P1 BHP 1500.0 from 30.000 days"},
      {"    Schedule           : CLOSED I1 from 90.000 days"},
      {"    Schedule           : OPEN I1 from 120.000 days",
       "    Schedule           : WCONTROL I1 WIR 300.0 from 120.000 days"}};
  for (int n = 1; n <= 4; ++n) {
    const std::vector<std::string> step = StepLines(run.Report, n);
    const std::vector<std::string> changes = LinesStartingWith(step, "    Schedule ");
    EXPECT_EQ(changes, expected[static_cast<std::size_t>(n - 1)]) << "report step " << n;
    if (!changes.empty()) {
      EXPECT_EQ(step.front(), changes.front()) << "report step " << n;
    }
  }
  // The messages of OPEN and CLOSED stay where they were, before the step's rule.
  const std::string closed = "MESSAGE: CLOSED Well I1";
  const auto message = std::find(run.Report.begin(), run.Report.end(), closed);
  ASSERT_NE(message, run.Report.end());
  ASSERT_GE(run.Report.end() - message, 4);
  EXPECT_EQ(std::vector<std::string>(message + 1, message + 4),
            (std::vector<std::string>{"", kStepRule, "REPORT STEP # 3"}));
}

// The file names under "Output files:" of the report (or the console, which adds the report file
// itself) and the folder of its "Output folder: " line.
struct TFileList {
  std::vector<std::string> Names;
  std::string Folder;
};

TFileList ListedFiles(const std::vector<std::string>& lines) {
  TFileList list;
  auto line = std::find(lines.begin(), lines.end(), "Output files:");
  if (line == lines.end()) return list;
  for (++line; line != lines.end() && line->starts_with("   "); ++line)
    list.Names.push_back(line->substr(3));
  if (line != lines.end() && line->starts_with("Output folder: ")) list.Folder = line->substr(15);
  std::sort(list.Names.begin(), list.Names.end());
  return list;
}

// The names in `folder` but those of `inputs`, sorted.
std::vector<std::string> FilesIn(const std::string& folder,
                                 const std::vector<std::string>& inputs) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (std::find(inputs.begin(), inputs.end(), name) == inputs.end()) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(RunReport, TheListOfOutputFilesIsTheFilesOnDisk) {
  const std::string scheduled =
      test::ReadTextFile(test::ExamplePath("waterflood-3x2-schedule.dat"));
  const std::string matched = test::ReadTextFile(test::ExamplePath("history-match-5spot.dat"));
  const std::string switches = "1 1 1 0 0     -- pres sw well grad debug";
  const struct {
    std::string name, deck;
    std::vector<std::string> options;
    std::string outputs;  // the output folder under the scratch directory ("" for the deck's)
  } cases[] = {
      {"every switch and the grid files", Replaced(scheduled, switches, "1 1 1 1 1"),
       {"--grid-files"}, ""},
      {"no optional file", Replaced(scheduled, switches, "0 0 0 0 0"), {}, ""},
      {"history matching in an output folder", matched, {"--output-dir", "runs/a"}, "runs/a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TScratchDir dir("palvane-report");
    fs::copy_file(test::ExamplePath("history-match-5spot.obs"),
                  dir.Path() / "history-match-5spot.obs");
    const TRun run = RunDeck(dir, c.deck, c.options, c.outputs);
    const std::string folder = Folder(dir.Path() / c.outputs);
    const TFileList report = ListedFiles(run.Report);
    EXPECT_EQ(report.Folder, folder);
    std::vector<std::string> written = report.Names;
    written.push_back("case.out");
    std::sort(written.begin(), written.end());
    EXPECT_EQ(FilesIn(folder, {"case.dat", "history-match-5spot.obs", "runs"}), written);

    const TFileList console = ListedFiles(test::SplitLines(run.Stdout));
    EXPECT_EQ(console.Names, written);
    EXPECT_EQ(console.Folder, folder);
  }
}

}  // namespace
}  // namespace palvane
