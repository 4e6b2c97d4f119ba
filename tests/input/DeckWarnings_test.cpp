// Words and lines of the deck that the reader takes with a default meaning: each gives a warning
// naming its file and line, on the console and in the report file, with the known word it most
// likely is a slip of; --strict refuses each of them as an input error of that line. The slips are
// run through the real executable, and so is each deck with the slip put right, which must run
// without any warning, strict or not.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "InputTestSupport.h"
#include "core/ExitStatus.h"
#include "core/RunOptions.h"
#include "core/RunKinds.h"
#include "input/DeckWarnings.h"
#include "input/ScheduleReader.h"

namespace palvane {
namespace {

using test::InputTest;
using TEdits = std::vector<std::pair<std::string, std::string>>;

const std::string kFatalInput = "FATAL ERROR: Error in input data file!";
// The start of every warning of the deck; the run's own warnings (a control switch) name no file.
const std::string kInputWarning = "WARNING: case.dat:";

std::string EditedDeck(const TEdits& edits) {
  std::string deck = test::WorkedDeck();
  for (const auto& [from, to] : edits) deck = test::Edit(deck, from, to);
  return deck;
}

TEST(NearestKnownWord, NamesTheWordASlipIsOfAndNoneForAWordTooFarFromAll) {
  const std::vector<std::string> units = {"FIELD", "METRIC"};
  const std::vector<std::string> switches = {"ON", "OFF"};
  const struct {
    std::string word;
    const std::vector<std::string>* known;
    std::string nearest;
  } cases[] = {
      {"Field", &units, "FIELD"},                      // other capitals
      {"metric", &units, "METRIC"},
      {"FEILD", &units, "FIELD"},                      // two letters swapped
      {"SI", &units, ""},                              // another unit word altogether
      {"cpr", &kSolverWords, "CPR"},
      {"SPARSE", &kSolverWords, "SPARSELU"},           // two letters missing
      {"BANDED", &kSolverWords, "BAND"},
      {"GMRES", &kSolverWords, ""},
      {"WCONTRL", &kScheduleKeywords, "WCONTROL"},     // one letter missing
      {"MAXSTEP", &kScheduleKeywords, "MAXTSTEP"},
      {"LASTTIME", &kScheduleKeywords, "LAST_TIME"},
      {"CLOSE", &kScheduleKeywords, "CLOSED"},
      {"WCONTORL", &kScheduleKeywords, "WCONTROL"},
      {"END", &kScheduleKeywords, ""},                 // a short word: two edits from OPEN are too many
      {"OPNE", &kScheduleKeywords, "OPEN"},
      {"NO", &switches, ""},  // a two-letter word is near only in other capitals
      {"on", &switches, "ON"},
  };
  for (const auto& example : cases) EXPECT_EQ(NearestKnownWord(example.word, *example.known), example.nearest) << example.word;
}

// Sets --strict for the life of the object.
class TStrict {
 public:
  explicit TStrict(TRunOptions& options) : options_(options) { options_.Strict = true; }
  ~TStrict() { options_.Strict = false; }
  TStrict(const TStrict&) = delete;
  TStrict& operator=(const TStrict&) = delete;

 private:
  TRunOptions& options_;
};

struct TWordCase {
  std::string name;
  TEdits edits;
  int line = 0;          // of the warning; 0: the deck reads without one
  std::string message;   // a part of it
  std::string notInIt;   // a text the warning must not hold (a wrong suggestion)
};

// Read in-process, so that each word of the items and of the schedule can be tried, also those
// whose accepted forms run without a word of warning.
TEST_F(InputTest, AWordTakenWithADefaultMeaningWarnsAtItsLineAndIsRefusedUnderStrict) {
  const std::string monitors = "0             -- monitors";
  const TWordCase cases[] = {
      {"metric units", {{"\nFIELD\n", "\nMETRIC\n"}}, 0, "", ""},
      {"unit word in other capitals", {{"\nFIELD\n", "\nField\n"}}, 2,
       "unit system \"Field\" is not FIELD or METRIC: the metric units are used"
       " (kgf/cm2, m, m3); did you mean FIELD?", ""},
      {"unit word of another system", {{"\nFIELD\n", "\nSI\n"}}, 2,
       "unit system \"SI\" is not FIELD or METRIC: the metric units are used", "did you mean"},
      {"formulation in small letters", {{"IMPES\nBAND", "impes\nBAND"}}, 34,
       "formulation \"impes\" is not IMPES or IMPLICIT: the fully implicit formulation is used, "
       "without its Newton items 27-29; did you mean IMPES?", ""},
      {"solver in small letters", {{"IMPES\nBAND", "IMPES\nsparselu"}}, 35,
       "linear solver \"sparselu\" is not CPR, SPARSELU, SPARLIN or BAND: the band solver is used;"
       " did you mean SPARSELU?", ""},
      {"the pressure monitor's forms", {{monitors, "3\nPRESS 1 1\nPress 2 1\npress 3 1"}}, 0, "", ""},
      {"the saturation monitor's forms", {{monitors, "3\nSW 1 1\nSw 2 1\nsw 3 1"}}, 0, "", ""},
      {"monitor kind of neither form", {{monitors, "2\nSW 1 1\nSAT 2 2"}}, 58,
       "kind of monitor 2 \"SAT\" is not SW or PRESS: the monitor records the pressure", ""},
      {"saturation monitor in mixed capitals", {{monitors, "1\nsW 2 2"}}, 57,
       "\"sW\" is not SW or PRESS: the monitor records the pressure; did you mean SW?", ""},
      {"history matching switched off", {{"ADJOINT OFF", "ADJOINT off"}}, 0, "", ""},
      {"history-matching switch of neither form", {{"ADJOINT OFF", "ADJOINT NO"}}, 57,
       "history-matching switch \"NO\" is not ON or OFF: history matching is off", "did you mean"},
      {"schedule keyword in small letters", {{"SCHEDULE\nRPTSTEP 30", "SCHEDULE\nrptstep 30"}}, 59,
       "schedule keyword \"rptstep\" is not RPTSTEP, LAST_TIME, MAXTSTEP, WCONTROL, OPEN or CLOSED:"
       " the line is skipped; did you mean RPTSTEP?", ""},
      {"a date line of the field's decks", {{"SCHEDULE\n", "SCHEDULE\nDATES\n"}}, 59,
       "\"DATES\" is not RPTSTEP, LAST_TIME, MAXTSTEP, WCONTROL, OPEN or CLOSED: the line is "
       "skipped; report steps are RPTSTEP lines of days, not dates", ""},
      {"a remark line in the schedule", {{"SCHEDULE\n", "SCHEDULE\nWaterflood from here on\n"}}, 0,
       "", ""},
      {"a word after the last report step", {{"LAST_TIME\nRPTSTEP 30\n", "LAST_TIME\nRPTSTEP 30\nEND\n"}},
       0, "", ""},
      {"no report step at all",
       {{"RPTSTEP 30\nRPTSTEP 30\nLAST_TIME\nRPTSTEP 30\n", "-- nothing yet\n"}}, 59,
       "the schedule holds no RPTSTEP line: the run will end in an error before its first report "
       "step; each report step is a record that ends with its RPTSTEP line, and the last one "
       "holds LAST_TIME", ""},
  };
  for (const TWordCase& example : cases) {
    SCOPED_TRACE(example.name);
    ResetRun();
    const std::string deck = EditedDeck(example.edits);
    ASSERT_NO_THROW(Read(deck));
    if (example.line == 0) {
      EXPECT_TRUE(c.InputWarnings.empty()) << c.InputWarnings.front();
      continue;
    }
    ASSERT_EQ(c.InputWarnings.size(), 1u);
    const std::string& warning = c.InputWarnings.front();
    EXPECT_EQ(warning.rfind("WARNING: " + c.InputFileName + ":" + std::to_string(example.line) + ": ", 0), 0u)
        << warning;
    EXPECT_NE(warning.find(example.message + (example.notInIt.empty() ? "\n" : "")), std::string::npos) << warning;
    if (!example.notInIt.empty()) {
      EXPECT_EQ(warning.find(example.notInIt), std::string::npos) << warning;
    }

    const TStrict strict(options);
    ResetRun();
    const TInputError error = ReadError(deck);
    EXPECT_EQ(error.Line(), example.line);
    EXPECT_NE(error.Message().find("(refused under --strict)"), std::string::npos) << error.what();
  }
}

// A slip of the deck, the text that puts it right, and what a run of each says.
struct TSlip {
  std::string name;
  std::string from, slip, right;  // the worked deck's `from` becomes `slip`, or `right`
  int line = 0;                   // the line that the warning and the error name
  std::string fault;              // the part of the message that says what is wrong
  std::string hint;               // the part that says what was meant
  bool warns = true;              // false: an error with or without --strict
  int status = kExitSuccess;      // of the run without --strict
};

std::vector<TSlip> Slips() {
  const std::string lastRecord = "LAST_TIME\nRPTSTEP 30\n";
  const std::string impes = "IMPES\nBAND\n";
  return {
      {"unit word in other capitals", "\nFIELD\n", "\nField\n", "\nFIELD\n", 2,
       "unit system \"Field\" is not FIELD or METRIC", "did you mean FIELD?"},
      {"solver word in small letters", impes, "IMPES\ncpr\n", "IMPES\nCPR\n", 35,
       "linear solver \"cpr\" is not CPR, SPARSELU, SPARLIN or BAND", "did you mean CPR?"},
      {"formulation word in other capitals", impes, "Impes\nBAND\n", impes, 34,
       "formulation \"Impes\" is not IMPES or IMPLICIT", "did you mean IMPES?"},
      {"misspelt schedule keyword", lastRecord, "WCONTRL P1 BHP 1500.0\n" + lastRecord,
       "WCONTROL P1 BHP 1500.0\n" + lastRecord, 61, "schedule keyword \"WCONTRL\" is not",
       "did you mean WCONTROL?"},
      {"TSTEP of the field's decks", "SCHEDULE\n", "SCHEDULE\nTSTEP 100\n",
       "SCHEDULE\nRPTSTEP 100\n", 59, "schedule keyword \"TSTEP\" is not",
       "report steps are RPTSTEP lines (RPTSTEP days)"},
      {"LAST_TIME after the last RPTSTEP", lastRecord, "RPTSTEP 30\nLAST_TIME\n", lastRecord, 62,
       "LAST_TIME is followed by no RPTSTEP line",
       "LAST_TIME belongs before the RPTSTEP line of the last report step (line 61)", true,
       kExitInputError},
      {"no LAST_TIME at all", lastRecord, "RPTSTEP 30\n", lastRecord, 61,
       "the schedule ends without LAST_TIME",
       "LAST_TIME marks the last report step and belongs before the RPTSTEP line of the last "
       "report step (line 61)",
       true, kExitInputError},
      {"Newton lines under IMPES", impes, impes + "DEFAULT\nDEFAULT\nDEFAULT\n",
       "IMPLICIT\nBAND\nDEFAULT\nDEFAULT\nDEFAULT\n", 42,
       "expected an integer (.pres switch), found \"DEFAULT\"",
       "this looks like one option line too many; the Newton items 27-29 are read only when item "
       "25 is IMPLICIT, and item 25 (line 34) is \"IMPES\"",
       false, kExitInputError},
      {"IMPLICIT without its Newton lines", impes, "IMPLICIT\nBAND\n",
       "IMPLICIT\nBAND\nDEFAULT\nDEFAULT\nDEFAULT\n", 44,
       "expected an integer (largest number of attempts of a time step), found \"P1\"",
       "this looks like one option line too few; item 25 (line 34) is IMPLICIT, so the three Newton "
       "items 27-29 follow item 26 before the largest time step",
       false, kExitInputError},
  };
}

struct TSlipRun {
  test::TRunResult run;
  std::string report;
};

TSlipRun RunDeck(const std::string& deck, bool strict) {
  test::TScratchDir dir("palvane-slip");
  test::WriteTextFile(dir.File("case.dat"), deck);
  std::vector<std::string> args = {"case.dat"};
  if (strict) args.insert(args.begin(), "--strict");
  TSlipRun result{test::RunPalvaneExe(dir.Path(), args), ""};
  result.report = test::ReadTextFile(dir.File("case.out"));
  return result;
}

TEST(DeckSlipRun, EachSlipWarnsAtItsLineAndStrictRefusesItBeforeTheRun) {
  for (const TSlip& example : Slips()) {
    SCOPED_TRACE(example.name);
    const std::string deck = test::Edit(test::WorkedDeck(), example.from, example.slip);
    const std::string located = "case.dat:" + std::to_string(example.line) + ": " + example.fault;

    const TSlipRun plain = RunDeck(deck, false);
    EXPECT_EQ(plain.run.ExitCode, example.status) << plain.run.Stderr;
    if (example.warns) {
      const std::size_t at = plain.run.Stdout.find("\nWARNING: " + located);
      ASSERT_NE(at, std::string::npos) << plain.run.Stdout;
      const std::string warning = plain.run.Stdout.substr(at + 1, plain.run.Stdout.find('\n', at + 1) - at);
      EXPECT_NE(warning.find(example.hint), std::string::npos) << warning;
      EXPECT_NE(plain.report.find(warning), std::string::npos) << plain.report;
    } else {
      EXPECT_EQ(plain.run.Stdout.find(kInputWarning), std::string::npos) << plain.run.Stdout;
    }
    if (example.status == kExitSuccess) {
      EXPECT_EQ(plain.run.Stderr, "");
    } else {
      EXPECT_NE(plain.run.Stderr.find(located), std::string::npos) << plain.run.Stderr;
      EXPECT_NE(plain.run.Stderr.find(example.hint), std::string::npos) << plain.run.Stderr;
    }

    const TSlipRun strict = RunDeck(deck, true);
    EXPECT_EQ(strict.run.ExitCode, kExitInputError);
    EXPECT_EQ(strict.run.Stderr.rfind(located, 0), 0u) << strict.run.Stderr;
    EXPECT_NE(strict.run.Stderr.find(example.hint), std::string::npos) << strict.run.Stderr;
    EXPECT_EQ(strict.run.Stderr.find('\n'), strict.run.Stderr.size() - 1) << strict.run.Stderr;
    EXPECT_NE(strict.run.Stdout.find("\n" + kFatalInput + "\n"), std::string::npos);
    EXPECT_EQ(strict.run.Stdout.find(kInputWarning), std::string::npos) << strict.run.Stdout;
    EXPECT_EQ(strict.report.find("REPORT STEP #"), std::string::npos) << strict.report;
  }
}

TEST(DeckSlipRun, EachDeckWithItsSlipPutRightRunsWithoutAWarning) {
  for (const TSlip& example : Slips()) {
    SCOPED_TRACE(example.name);
    const std::string deck = test::Edit(test::WorkedDeck(), example.from, example.right);
    for (const bool strict : {false, true}) {
      const TSlipRun run = RunDeck(deck, strict);
      EXPECT_EQ(run.run.ExitCode, kExitSuccess) << run.run.Stderr;
      EXPECT_EQ(run.run.Stderr, "");
      EXPECT_EQ(run.run.Stdout.find(kInputWarning), std::string::npos) << run.run.Stdout;
      EXPECT_EQ(run.report.find(kInputWarning), std::string::npos);
    }
  }
}

// The schedule is read ahead: a deck whose schedule has no last report step says so before the
// first report step, and its run, which still runs every step, ends in the error of that line.
TEST(DeckSlipRun, AScheduleWithoutALastReportStepIsSaidBeforeTheRunAndAtItsEnd) {
  const TSlipRun run = RunDeck(
      test::Edit(test::WorkedDeck(), "LAST_TIME\nRPTSTEP 30\n", "RPTSTEP 30\nLAST_TIME\n"), false);
  EXPECT_EQ(run.run.ExitCode, kExitInputError);
  const std::size_t warning = run.run.Stdout.find("WARNING: case.dat:62: LAST_TIME");
  const std::size_t firstStep = run.run.Stdout.find("REPORT STEP # 1\n");
  const std::size_t lastStep = run.run.Stdout.find("REPORT STEP # 3\n");
  ASSERT_NE(warning, std::string::npos) << run.run.Stdout;
  ASSERT_NE(lastStep, std::string::npos) << run.run.Stdout;
  EXPECT_LT(warning, firstStep);
  EXPECT_NE(run.run.Stdout.find("FATAL ERROR: Error while reading recurrent data!", lastStep),
            std::string::npos);
  EXPECT_EQ(run.run.Stderr,
            "case.dat:62: LAST_TIME is followed by no RPTSTEP line; LAST_TIME belongs before the "
            "RPTSTEP line of the last report step (line 61)\n");
  EXPECT_LT(run.report.find("WARNING: case.dat:62: LAST_TIME"), run.report.find("REPORT STEP # 1\n"));
}

}  // namespace
}  // namespace palvane
