// The output files of a case through the real executable: exit statuses, a clean slate of results,
// files created afresh, checked writes, the output folder and the case name.
#include "core/OutputFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "ChildRun.h"
#include "DriverDecks.h"
#include "TestSupport.h"
#include "core/ExitStatus.h"

namespace palvane {
namespace {

namespace fs = std::filesystem;
using test::Replaced;
using test::RunPalvaneExe;
using test::TScratchDir;

// The names in `folder`, sorted.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(OutputFiles, EachWayARunEndsHasItsOwnExitStatus) {
  const std::string worked = test::WorkedDeck();
  const struct {
    std::string name, deck;
    std::vector<std::string> args;
    int status;
    std::string stderrStart;
  } cases[] = {
      {"finished", worked, {"case.dat"}, kExitSuccess, ""},
      {"quiet", worked, {"--quiet", "case.dat"}, kExitSuccess, ""},
      {"usage", worked, {"--frobnicate", "case.dat"}, kExitUsage, "palvane: unknown option"},
      {"input item",
       Replaced(worked, "3             -- Nx", "three -- Nx"),
       {"case.dat"},
       kExitInputError,
       "case.dat:4: expected an integer (Nx)"},
      {"schedule record",
       Replaced(worked, "RPTSTEP 30\nRPTSTEP 30", "RPTSTEP 30\nRPTSTEP x"),
       {"case.dat"},
       kExitInputError,
       "case.dat:"},
      {"output folder under a file",
       worked,
       {"--output-dir", "case.dat/runs", "case.dat"},
       kExitRunFailure,
       "palvane: cannot create the output folder case.dat/runs: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TScratchDir dir;
    test::WriteTextFile(dir.File("case.dat"), c.deck);
    const test::TRunResult run = RunPalvaneExe(dir.Path(), c.args);
    EXPECT_EQ(run.ExitCode, c.status) << run.Stderr;
    EXPECT_TRUE(run.Stderr.starts_with(c.stderrStart)) << run.Stderr;
    if (c.stderrStart.empty()) {
      EXPECT_EQ(run.Stderr, "");
    }
    EXPECT_FALSE(fs::exists(dir.Path() / "case.lock"));
  }
}

// A folder the run may not write in, as the input file's folder or as the output folder, gets a
// message that says so, before anything is read.
TEST(OutputFiles, AFolderThatCannotBeWrittenIsNamedAsSuch) {
  TScratchDir dir;
  test::WriteTextFile(dir.File("case.dat"), test::WorkedDeck());
  std::string folder = "read-only";
  std::vector<std::vector<std::string>> commands = {{"--output-dir", folder, "case.dat"},
                                                    {folder + "/case.dat"}};
  if (::geteuid() == 0) {
    // Permissions do not stop root: the kernel's read-only /sys stands in for such a folder.
    folder = "/sys";
    commands = {{"--output-dir", folder, "case.dat"}};
  } else {
    fs::create_directory(dir.Path() / folder);
    test::WriteTextFile(dir.File(folder + "/case.dat"), test::WorkedDeck());
    fs::permissions(dir.Path() / folder, fs::perms::owner_read | fs::perms::owner_exec);
  }
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args.back());
    const test::TRunResult run = RunPalvaneExe(dir.Path(), args);
    EXPECT_EQ(run.ExitCode, kExitRunFailure);
    EXPECT_TRUE(run.Stderr.starts_with("palvane: cannot write in the folder " + folder + "/: "))
        << run.Stderr;
    EXPECT_EQ(run.Stdout.find("Error in input data file"), std::string::npos);
  }
  if (fs::exists(dir.Path() / "read-only"))
    fs::permissions(dir.Path() / "read-only", fs::perms::owner_all);
}

// Whatever an earlier run of the case left is gone when a run ends early, its state files in the
// scratch directory too: a script never reads old results as new. Other cases' files stay.
TEST(OutputFiles, AFailedRunLeavesNoEarlierResults) {
  const std::string worked = test::WorkedDeck();
  const struct {
    std::string name, deck;
    std::vector<std::string> left;
  } cases[] = {
      {"input error",
       Replaced(worked, "PORO    CONST 0.2", "PORO    CONST x"),
       {"case.dat", "case.out", "other.pres"}},
      {"schedule error",
       Replaced(worked, "RPTSTEP 30\nRPTSTEP 30", "RPTSTEP 30\nRPTSTEP x"),
       {"case.SMSPEC", "case.UNSMRY", "case.csv", "case.dat", "case.out", "case.pres", "case.sw",
        "case.well", "other.pres"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TScratchDir dir;
    test::WriteTextFile(dir.File("case.dat"), c.deck);
    for (const std::string_view extension : kResultExtensions)
      test::WriteTextFile(dir.File("case" + std::string(extension)), "an earlier run's\n");
    test::WriteTextFile(dir.File("other.pres"), "another case's\n");
    fs::create_directory(dir.Path() / "prime");
    test::WriteTextFile(dir.File("prime/case_3"), "a state file of a run that died\n");
    const test::TRunResult run = RunPalvaneExe(dir.Path(), {"case.dat"});
    EXPECT_EQ(run.ExitCode, kExitInputError);
    EXPECT_EQ(Names(dir.Path()), c.left);
    for (const std::string& name : c.left) {
      if (!name.starts_with("case.")) continue;
      EXPECT_EQ(test::ReadTextFile(dir.File(name)).find("an earlier run's"), std::string::npos)
          << name;
    }
  }
}

// A run owns only the files it creates: a deck named like one of its case's outputs, or one that
// reads such a file (a map include, the schedule file, through a link or another spelling of the
// folder), is refused before anything is removed or written, the clashing file named.
TEST(OutputFiles, ARunRefusesADeckThatReadsOrIsOneOfItsOutputs) {
  const std::string worked = test::WorkedDeck();
  const std::string mapItem = "PERMX   ALL\n  100 120 150\n  100 120 150\n";
  const std::string mapFile = "PERMX ALL\n100 120 150\n100 120 150\n";
  const std::string scheduleItem = "SCHEDULE\nRPTSTEP 30\nRPTSTEP 30\nLAST_TIME\nRPTSTEP 30\n";
  const std::string scheduleFile = "RPTSTEP 30\nLAST_TIME\nRPTSTEP 30\n";
  const struct {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;  // name, text
    std::string link;  // "NAME TARGET": a link made before the run
    std::vector<std::string> args;
    std::string read, written;
  } cases[] = {
      {"the report", {{"run.out", worked}}, "", {"run.out"}, "run.out", "run.out"},
      {"the lock", {{"run.lock", worked}}, "", {"run.lock"}, "run.lock", "run.lock"},
      {"the summary", {{"run.csv", worked}}, "", {"run.csv"}, "run.csv", "run.csv"},
      {"a two-part extension", {{"run.grad.csv", worked}}, "", {"run.grad.csv"}, "run.grad.csv",
       "run.grad.csv"},
      {"another spelling of the folder", {{"run.out", worked}}, "", {"--output-dir", "sub/..", "run.out"},
       "run.out", "sub/../run.out"},
      {"a map include",
       {{"case.dat", Replaced(worked, mapItem, "INCLUDE case.debug\n")}, {"case.debug", mapFile}},
       "", {"case.dat"}, "case.debug", "case.debug"},
      {"the schedule file under another case name",
       {{"case.dat", Replaced(worked, scheduleItem, "INCLUDE base.well\n")}, {"base.well", scheduleFile}},
       "", {"--name", "base", "case.dat"}, "base.well", "base.well"},
      {"a map include named as the lock",
       {{"case.dat", Replaced(worked, mapItem, "INCLUDE case.lock\n")}, {"case.lock", mapFile}},
       "", {"case.dat"}, "case.lock", "case.lock"},
      {"an include that links to an output",
       {{"case.dat", Replaced(worked, mapItem, "INCLUDE perm.inc\n")}, {"case.csv", mapFile}},
       "perm.inc case.csv", {"case.dat"}, "perm.inc", "case.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TScratchDir dir;
    fs::create_directory(dir.Path() / "sub");
    for (const auto& [name, text] : c.files) test::WriteTextFile(dir.File(name), text);
    if (!c.link.empty()) {
      const std::size_t blank = c.link.find(' ');
      fs::create_symlink(c.link.substr(blank + 1), dir.Path() / c.link.substr(0, blank));
    }
    test::ExpectClashRefused(dir.Path(), c.args, c.read, c.written);
  }

  // A link at an output path that leads to the deck is the run's to replace: the deck stays.
  TScratchDir dir;
  test::WriteTextFile(dir.File("case.dat"), worked);
  fs::create_symlink("case.dat", dir.Path() / "case.out");
  const test::TRunResult run = RunPalvaneExe(dir.Path(), {"-q", "case.dat"});
  EXPECT_EQ(run.ExitCode, kExitSuccess) << run.Stderr;
  EXPECT_EQ(test::ReadTextFile(dir.File("case.dat")), worked);
  EXPECT_FALSE(fs::is_symlink(dir.Path() / "case.out"));
}

// A link at an output path is replaced, never written through; a FIFO is replaced, never blocked
// on; a directory there is a write error.
TEST(OutputFiles, EachOutputIsCreatedAfreshAsARegularFile) {
  TScratchDir dir;
  test::WriteTextFile(dir.File("case.dat"), test::WorkedDeck());
  test::WriteTextFile(dir.File("precious"), "keep me\n");
  fs::create_symlink("precious", dir.Path() / "case.pres");
  fs::create_symlink("nowhere/at/all", dir.Path() / "case.out");
  ASSERT_EQ(::mkfifo(dir.File("case.well").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(dir.File("case.sw").c_str(), 0644), 0);
  test::TChildRun run(dir.Path(), {"case.dat"});
  ASSERT_EQ(run.Wait(60.0), kExitSuccess) << run.Stderr();
  EXPECT_EQ(test::ReadTextFile(dir.File("precious")), "keep me\n");
  for (const std::string name : {"case.out", "case.pres", "case.sw", "case.well"}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.Path() / name))) << name;
    EXPECT_GT(fs::file_size(dir.Path() / name), 100u) << name;
  }

  fs::remove(dir.Path() / "case.sw");
  fs::create_directory(dir.Path() / "case.sw");
  const test::TRunResult blocked = RunPalvaneExe(dir.Path(), {"case.dat"});
  EXPECT_EQ(blocked.ExitCode, kExitRunFailure);
  EXPECT_EQ(blocked.Stderr, "palvane: cannot write case.sw: Is a directory\n");
}

// With the size of any file it writes limited, the run ends at the first write that fails,
// naming the file and the reason, with the run-failure status; the finished lines stay.
TEST(OutputFiles, AWriteThatFailsEndsTheRunNamingTheFile) {
  TScratchDir dir;
  test::WriteTextFile(dir.File("case.dat"), test::LongDeck(200));
  test::TChildRun run(dir.Path(), {"case.dat"}, {.FileSizeLimit = 20000});
  EXPECT_EQ(run.Wait(60.0), kExitRunFailure);
  std::smatch match;
  const std::string errors = run.Stderr();
  ASSERT_TRUE(std::regex_match(
      errors, match, std::regex("palvane: cannot write (case\\.[a-z]+): File too large\n")))
      << errors;
  const std::string failed = match[1];
  EXPECT_EQ(fs::file_size(dir.Path() / failed), 20000u);
  EXPECT_EQ(run.Stdout().find("End of process."), std::string::npos);
  if (failed != "case.out") {
    const std::vector<std::string> out = test::ReadLines(dir.File("case.out"));
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), "FATAL ERROR: cannot write " + failed + ": File too large");
  }
  EXPECT_FALSE(fs::exists(dir.Path() / "case.lock"));
}

// Every output, and the scratch directory of history matching, goes into the output folder under
// the case name; the input files are still found beside the input file.
TEST(OutputFiles, TheOutputFolderAndTheCaseNameNameEveryOutput) {
  TScratchDir dir;
  fs::create_directory(dir.Path() / "decks");
  std::string deck = Replaced(test::WorkedDeck(), "PERMX   ALL\n  100 120 150\n  100 120 150",
                              "INCLUDE permx.inc");
  test::WriteTextFile(dir.File("decks/case.dat"), deck);
  test::WriteTextFile(dir.File("decks/permx.inc"), "PERMX ALL\n100 120 150\n100 120 150\n");
  for (const std::string name : {"history-match-5spot.dat", "history-match-5spot.obs"})
    fs::copy_file(test::ExamplePath(name), dir.Path() / "decks" / name);

  const test::TRunResult plain = RunPalvaneExe(dir.Path(), {"decks/case.dat"});
  ASSERT_EQ(plain.ExitCode, kExitSuccess) << plain.Stderr;
  const test::TRunResult named =
      RunPalvaneExe(dir.Path(), {"--output-dir", "runs/one", "--name", "trial", "decks/case.dat"});
  ASSERT_EQ(named.ExitCode, kExitSuccess) << named.Stderr;
  EXPECT_EQ(Names(dir.Path() / "runs" / "one"),
            (std::vector<std::string>{"trial.SMSPEC", "trial.UNSMRY", "trial.csv", "trial.out",
                                      "trial.pres", "trial.sw", "trial.well"}));
  EXPECT_NE(named.Stdout.find("\n   trial.out\n   trial.well\n   trial.csv\n   trial.SMSPEC\n"
                              "   trial.UNSMRY\n   trial.sw\n   trial.pres\nOutput folder: " +
                              (fs::canonical(dir.Path()) / "runs" / "one").string() + "/\n"),
            std::string::npos)
      << named.Stdout;
  EXPECT_EQ(test::ReadLines(dir.File("runs/one/trial.pres")).back(),
            test::ReadLines(dir.File("decks/case.pres")).back());

  const test::TRunResult matched =
      RunPalvaneExe(dir.Path(), {"--output-dir=runs/two/", "decks/history-match-5spot.dat"});
  ASSERT_EQ(matched.ExitCode, kExitSuccess) << matched.Stderr;
  EXPECT_EQ(Names(dir.Path() / "runs" / "two"),
            (std::vector<std::string>{"history-match-5spot.SMSPEC", "history-match-5spot.UNSMRY",
                                      "history-match-5spot.csv", "history-match-5spot.grad",
                                      "history-match-5spot.grad.csv",
                                      "history-match-5spot.out", "history-match-5spot.well"}));
  EXPECT_EQ(Names(dir.Path() / "decks"),
            (std::vector<std::string>{"case.SMSPEC", "case.UNSMRY", "case.csv", "case.dat",
                                      "case.out", "case.pres", "case.sw", "case.well",
                                      "history-match-5spot.dat", "history-match-5spot.obs",
                                      "permx.inc"}));
}

// An input file without an extension names its outputs after its whole name: none is hidden.
TEST(OutputFiles, AnInputFileWithoutADotNamesItsOutputsAfterItsWholeName) {
  TScratchDir dir;
  test::WriteTextFile(dir.File("waterflood"), test::WorkedDeck());
  const test::TRunResult run = RunPalvaneExe(dir.Path(), {"waterflood"});
  ASSERT_EQ(run.ExitCode, kExitSuccess) << run.Stderr;
  EXPECT_EQ(Names(dir.Path()),
            (std::vector<std::string>{"waterflood", "waterflood.SMSPEC", "waterflood.UNSMRY",
                                      "waterflood.csv", "waterflood.out", "waterflood.pres",
                                      "waterflood.sw", "waterflood.well"}));
}

}  // namespace
}  // namespace palvane
