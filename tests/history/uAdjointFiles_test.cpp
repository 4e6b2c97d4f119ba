// The scratch directory of history matching: state files (names, exact text, round trip, errors)
// and their removal, which never follows a symbolic link.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/Errors.h"
#include "history/uAdjointFiles.h"

namespace palvane {
namespace {

namespace fs = std::filesystem;

class AdjointFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    c_.OutputFolder = dir_.Path().string() + "/";
    c_.ModelName = "CASE1";
    c_.Nx = 2;
    c_.Ny = 1;
    c_.NBlocks = 2;
    DimVector(st_.StateVec, 4);
  }
  fs::path Prime() const { return dir_.Path() / "prime"; }

  test::TScratchDir dir_{"palvane-adjoint-files"};
  TCase c_;
  TState st_;
};

TEST_F(AdjointFiles, AStateFileHoldsTheStepTheTimeAndTheStateAndReadsBack) {
  fs::create_directory(Prime());
  EXPECT_EQ(AdjointDirectory(c_), c_.OutputFolder + "prime/");
  st_.StateVec = {0.0, 3200.0, 0.25, -0.25, 1.0 / 3.0};
  st_.CumTime = 60.0;
  st_.ReportStepSize = 30.0;
  WriteStateFile(c_, st_, 12, 15.5);
  EXPECT_EQ(test::ReadTextFile((Prime() / "CASE1_12").string()),
            "-- TIMESTEP # 12\n"
            "-- TIME : 45.5000\n"
            " 3.20000000000000E+0003\n"
            " 2.50000000000000E-0001\n"
            "-2.50000000000000E-0001\n"
            " 3.33333333333333E-0001\n");

  TVector v;
  DimVector(v, 4);
  ReadStateFile(c_, 12, v);
  EXPECT_EQ(v[1], 3200.0);
  EXPECT_EQ(v[2], 0.25);
  EXPECT_EQ(v[3], -0.25);
  EXPECT_EQ(v[4], 0.333333333333333);  // rounded to 15 significant digits on the way

  // The initial state: before the first report step both times are 0.
  st_.CumTime = st_.ReportStepSize = 0.0;
  WriteStateFile(c_, st_, 0, 0.0);
  EXPECT_EQ(test::ReadLines((Prime() / "CASE1_0").string())[1], "-- TIME : 0.0000");
}

TEST_F(AdjointFiles, FailuresToWriteOrReadAStateFileEndTheRun) {
  test::WriteTextFile(Prime().string(), "not a directory");
  EXPECT_THROW(WriteStateFile(c_, st_, 1, 0.0), TRunError);  // no scratch directory can be made
  fs::remove(Prime());

  fs::create_directory(Prime());
  TVector v;
  DimVector(v, 4);
  EXPECT_THROW(ReadStateFile(c_, 7, v), TRunError);  // missing file

  const std::string name = (Prime() / "CASE1_3").string();
  test::WriteTextFile(name, "-- TIMESTEP # 3\n-- TIME : 1.0000\n 1.0E+0003\n 2.0E-0001\nabc\n 0.5\n");
  try {
    ReadStateFile(c_, 3, v);
    ADD_FAILURE() << "a value that is not a number was read";
  } catch (const TRunError& error) {
    EXPECT_EQ(std::string(error.what()).rfind(name + ":5: ", 0), 0u) << error.what();
  }

  test::WriteTextFile(name, "-- TIMESTEP # 3\n-- TIME : 1.0000\n 1.0E+0003\n");
  EXPECT_THROW(ReadStateFile(c_, 3, v), TRunError);  // too few values
  test::WriteTextFile(name, "-- TIMESTEP # 3\n");
  EXPECT_THROW(ReadStateFile(c_, 3, v), TRunError);  // no header

  TVector tooShort;
  DimVector(tooShort, 3);
  EXPECT_THROW(ReadStateFile(c_, 3, tooShort), TRunError);
}

// Only this case's state files go: another case's, a user's file and subdirectories stay, and the
// directory goes only when nothing is left in it.
TEST_F(AdjointFiles, RemovalDeletesThisCasesStateFilesThenTheDirectoryWhenEmpty) {
  RemoveAdjointFiles(c_);  // no directory: nothing happens
  fs::create_directory(Prime());
  test::WriteTextFile((Prime() / "CASE1_0").string(), "x");
  test::WriteTextFile((Prime() / "CASE1_17").string(), "x");
  test::WriteTextFile((Prime() / "read-only").string(), "x");
  fs::permissions(Prime() / "CASE1_17", fs::perms::owner_read);
  RemoveAdjointFiles(c_);
  EXPECT_FALSE(fs::exists(Prime() / "CASE1_0"));
  EXPECT_FALSE(fs::exists(Prime() / "CASE1_17"));
  EXPECT_TRUE(fs::exists(Prime() / "read-only"));
  fs::remove(Prime() / "read-only");
  test::WriteTextFile((Prime() / "CASE1_2").string(), "x");
  RemoveAdjointFiles(c_);
  EXPECT_FALSE(fs::exists(Prime()));

  fs::create_directories(Prime() / "sub");
  for (const char* name : {"CASE1_1", "CASE2_1", "CASE1_1.bak", "CASE1_", "CASE1_x", ".hidden"})
    test::WriteTextFile((Prime() / name).string(), "x");
  test::WriteTextFile((Prime() / "sub" / "kept").string(), "x");
  RemoveAdjointFiles(c_);
  std::vector<std::string> left;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(Prime()))
    left.push_back(fs::relative(entry.path(), Prime()).string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, std::vector<std::string>({".hidden", "CASE1_", "CASE1_1.bak", "CASE1_x",
                                            "CASE2_1", "sub", "sub/kept"}));
}

TEST_F(AdjointFiles, RemovalNeverFollowsASymbolicLink) {
  const fs::path elsewhere = dir_.Path() / "elsewhere";
  fs::create_directories(elsewhere / "inner");
  test::WriteTextFile((elsewhere / "precious").string(), "keep me");
  test::WriteTextFile((elsewhere / "CASE1_4").string(), "keep me");

  // A "prime" that is a link to a directory: the link goes, the directory and its files stay.
  fs::create_directory_symlink(elsewhere, Prime());
  RemoveAdjointFiles(c_);
  EXPECT_FALSE(fs::exists(fs::symlink_status(Prime())));
  EXPECT_EQ(test::ReadTextFile((elsewhere / "CASE1_4").string()), "keep me");

  // Links inside "prime" with state-file names, to a file and to a directory, go as links; what
  // they point to stays.
  fs::create_directory(Prime());
  fs::create_symlink(elsewhere / "precious", Prime() / "CASE1_1");
  fs::create_directory_symlink(elsewhere / "inner", Prime() / "CASE1_2");
  fs::create_symlink(dir_.Path() / "nowhere", Prime() / "CASE1_3");
  RemoveAdjointFiles(c_);
  EXPECT_FALSE(fs::exists(fs::symlink_status(Prime())));
  EXPECT_EQ(test::ReadTextFile((elsewhere / "precious").string()), "keep me");
  EXPECT_TRUE(fs::is_directory(elsewhere / "inner"));
}

// The worked waterflood, fully implicit, history matched against one observed oil rate.
std::string HistoryMatchedWaterflood() {
  std::string text = test::ReadTextFile(test::ExamplePath("waterflood-3x2.dat"));
  const std::string method = "IMPES\nBAND\n", switches = "1 1 1 0 0", adjoint = "ADJOINT OFF\n";
  for (const std::string& line : {method, switches, adjoint})
    if (text.find(line) == std::string::npos) return {};
  text.replace(text.find(method), method.size(), "IMPLICIT\nBAND\nDEFAULT\nDEFAULT\nDEFAULT\n");
  text.replace(text.find(switches), switches.size(), "0 0 0 1 0");
  text.replace(text.find(adjoint), adjoint.size(),
               "ADJOINT ON\nGRADIENT ON\nPARAMETERS 1\nPOR\nOBSERVED observed.dat\n");
  return text;
}

TEST(AdjointFilesRun, AHistoryMatchedRunRemovesItsStateFilesAndALeftoverDirectoryKeepsOnlyItsSubdirectory) {
  const std::string deck = HistoryMatchedWaterflood();
  ASSERT_FALSE(deck.empty());
  const std::string observed = "0\n1.0\n1\nP1 OPR\n1\nTIME 30.0\n1 480.0 10.0\n";
  for (const bool leftover : {false, true}) {
    SCOPED_TRACE(leftover ? "leftover directory" : "no directory");
    test::TScratchDir dir("palvane-adjoint-run");
    test::WriteTextFile(dir.File("case.dat"), deck);
    test::WriteTextFile(dir.File("observed.dat"), observed);
    const fs::path prime = dir.Path() / "prime";
    if (leftover) {
      fs::create_directories(prime / "keep");
      test::WriteTextFile((prime / "case_99").string(), "stale");
      test::WriteTextFile((prime / "keep" / "mine").string(), "mine");
    }
    const test::TRunResult run = test::RunPalvaneExe(dir.Path(), {"case.dat"});
    EXPECT_EQ(run.ExitCode, 0) << run.Stdout;
    EXPECT_EQ(run.Stderr, "");
    EXPECT_TRUE(fs::exists(dir.File("case.grad")));  // the adjoint read every state file back
    if (!leftover) {
      EXPECT_FALSE(fs::exists(prime));
    } else {
      std::vector<std::string> left;
      for (const fs::directory_entry& entry : fs::recursive_directory_iterator(prime))
        left.push_back(fs::relative(entry.path(), prime).string());
      EXPECT_EQ(left, std::vector<std::string>({"keep", "keep/mine"}));
    }
  }
}

}  // namespace
}  // namespace palvane
