// The command line through the real executable: help, version, usage errors and the end of options.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "DriverDecks.h"
#include "TestSupport.h"
#include "core/ExitStatus.h"

namespace palvane {
namespace {

namespace fs = std::filesystem;
using test::RunPalvaneExe;
using test::TScratchDir;

bool IsEmptyFolder(const fs::path& path) { return fs::is_empty(path); }

TEST(CommandLine, HelpAndVersionPrintTheirTextAndExitWithZero) {
  TScratchDir dir;
  for (const std::string option : {"--help", "-h"}) {
    // No file ignored.dat exists in the folder, so success shows that the help option wins before
    // the input file is looked at.
    const test::TRunResult help = RunPalvaneExe(dir.Path(), {option, "ignored.dat"});
    EXPECT_EQ(help.ExitCode, kExitSuccess);
    EXPECT_EQ(help.Stderr, "");
    EXPECT_TRUE(help.Stdout.starts_with("Usage: palvane [OPTION]... [INPUT_FILE]\n"))
        << help.Stdout;
    // The numbers are searched for with the blanks around them, so that a digit elsewhere in the
    // text, such as in a version or a range, does not count as a match.
    for (const std::string part :
         {"--output-dir DIR", "--name NAME", "--grid-files", "--strict", "--threads N", "--quiet", "--version",
          "  2    ",
          "  3    ", "  4    ", "  5    ", "  130  "})
      EXPECT_NE(help.Stdout.find(part), std::string::npos) << part;
  }
  const test::TRunResult version = RunPalvaneExe(dir.Path(), {"--version"});
  EXPECT_EQ(version.ExitCode, kExitSuccess);
  EXPECT_EQ(version.Stdout, "palvane 2.0.7 - October, 2011\n");
  EXPECT_EQ(version.Stderr, "");
  // Neither option may leave an output or log file in the working folder.
  EXPECT_TRUE(IsEmptyFolder(dir.Path()));
}

// The help names every command and the viewer, and each one it names answers its own --help.
TEST(CommandLine, HelpNamesEveryCommandAndTheViewerAndEachOneAnswers) {
  TScratchDir dir;
  const std::string help = RunPalvaneExe(dir.Path(), {"--help"}).Stdout;
  for (const std::string part : {"palvane match", "palvane ensemble",
                                 "init, run, run-member, gather, match", "palvane-view",
                                 "\"palvane-view --help\""})
    EXPECT_NE(help.find(part), std::string::npos) << part;
  // The vector type is spelled out because a range-for cannot deduce a type from nested braces.
  for (const std::vector<std::string>& command : {std::vector<std::string>{"match", "--help"},
                                                 std::vector<std::string>{"ensemble", "--help"}}) {
    const test::TRunResult answer = RunPalvaneExe(dir.Path(), command);
    EXPECT_EQ(answer.ExitCode, kExitSuccess) << command[0];
    EXPECT_NE(answer.Stdout, "") << command[0];
  }
  // The viewer is looked for in the folder of the palvane executable, so both have to be built
  // into the same place.
  const fs::path viewer = fs::path(PALVANE_EXE).parent_path() / "palvane-view";
  // The single quotes keep a path with blanks together as one word for the shell; a result of 0
  // means that the viewer ran and exited with 0.
  EXPECT_EQ(std::system(("'" + viewer.string() + "' --help >/dev/null").c_str()), 0);
  EXPECT_TRUE(IsEmptyFolder(dir.Path()));
}

// A command line that cannot be used prints one line saying why and a hint, runs nothing and
// writes nothing.
TEST(CommandLine, AnUnusableCommandLineIsAUsageError) {
  // An option that needs a value takes the next word whatever it is: "--threads case.dat" swallows
  // the input file and quotes it in the message, and "--threads -2" is a bad number, not an
  // unknown option. An empty value after "=" counts as no value. The thread rows test both sides
  // of 1 to 256 with 0 and 257, then a fraction and a number too large for a 32-bit int.
  const struct {
    std::vector<std::string> args;
    std::string problem;
  } cases[] = {
      {{"--bogus", "case.dat"}, "unknown option --bogus"},
      {{"-x"}, "unknown option -x"},
      {{"case.dat", "--output-dir"}, "option --output-dir needs a value"},
      {{"--output-dir=", "case.dat"}, "option --output-dir needs a value"},
      {{"--name"}, "option --name needs a value"},
      {{"--name", "runs/a", "case.dat"}, "the case name must be a file name without a folder"},
      {{"--name=..", "case.dat"}, "the case name must be a file name without a folder"},
      {{"case.dat", "other.dat"}, "one input data file only"},
      {{"--threads", "case.dat"}, "option --threads needs a whole number of threads from 1 to 256, found \"case.dat\""},
      {{"case.dat", "--threads"}, "option --threads needs a value"},
      {{"--threads=0", "case.dat"}, "option --threads needs a whole number of threads from 1 to 256, found \"0\""},
      {{"--threads", "257", "case.dat"}, "option --threads needs a whole number of threads from 1 to 256"},
      {{"--threads", "-2", "case.dat"}, "option --threads needs a whole number of threads from 1 to 256"},
      {{"--threads=2.5", "case.dat"}, "option --threads needs a whole number of threads from 1 to 256"},
      {{"--threads", "99999999999", "case.dat"}, "option --threads needs a whole number of threads from 1 to 256"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    TScratchDir dir;
    // The deck is a good one, so a run that ignored the bad option would succeed and leave files
    // behind.
    test::WriteTextFile(dir.File("case.dat"), test::WorkedDeck());
    const test::TRunResult run = RunPalvaneExe(dir.Path(), c.args);
    EXPECT_EQ(run.ExitCode, kExitUsage);
    EXPECT_EQ(run.Stdout, "");
    const std::vector<std::string> lines = test::SplitLines(run.Stderr);
    // Asserted, not just expected, because both lines are indexed below.
    ASSERT_EQ(lines.size(), 2u) << run.Stderr;
    // Only the beginning is compared, since some rows leave out the end of the message, where the
    // refused value is quoted.
    EXPECT_TRUE(lines[0].starts_with("palvane: " + c.problem)) << lines[0];
    EXPECT_EQ(lines[1], "Try 'palvane --help'.");
    // The one entry is case.dat itself; anything more was written by the run.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
  }
}

// "--" ends the options, so that an input file may begin with "-"; the options may come in any
// order around the input file, in both the "--option value" and the "--option=value" form.
TEST(CommandLine, OptionsAndTheInputFileComeInAnyOrder) {
  TScratchDir dir;
  test::WriteTextFile(dir.File("case.dat"), test::WorkedDeck());
  test::WriteTextFile(dir.File("-odd.dat"), test::WorkedDeck());
  // The first line sets the reference with neither a name nor a thread count. The second puts
  // options on both sides of the input file with separate values, and the third uses the "=" form
  // and needs "--" to pass a file name that begins with a dash.
  const std::vector<std::string> lines[] = {{"case.dat"},
                                            {"--quiet", "case.dat", "--name", "second", "--threads", "2"},
                                            {"--name=third", "--threads=3", "--", "-odd.dat"}};
  for (const std::vector<std::string>& args : lines)
    EXPECT_EQ(RunPalvaneExe(dir.Path(), args).ExitCode, kExitSuccess) << args.back();
  // The same results under each name; only the line naming the model differs.
  std::vector<std::string> expected = test::ReadLines(dir.File("case.well"));
  // Guards the erase below and makes sure that there are rows to compare, as two files with only a
  // heading would match without proving anything.
  ASSERT_GT(expected.size(), 4u);
  expected.erase(expected.begin());
  for (const std::string name : {"second", "third"}) {
    std::vector<std::string> well = test::ReadLines(dir.File(name + ".well"));
    ASSERT_FALSE(well.empty()) << name;
    // The heading follows --name and not the input file: the third run reads -odd.dat but is
    // headed third.dat.
    EXPECT_EQ(well.front(), "MODEL: " + name + ".dat");
    well.erase(well.begin());
    // The runs also differ in their thread settings, with 2 and 3 asked for here, so the equality
    // covers those as well.
    EXPECT_EQ(well, expected) << name;
  }
  // With --name given, no output may take its name from the input file.
  EXPECT_FALSE(fs::exists(dir.Path() / "-odd.out"));
}

}  // namespace
}  // namespace palvane
