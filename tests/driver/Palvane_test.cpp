// The driver through the real executable.
#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"

namespace palvane {
namespace {

using test::RunPalvaneExe;
using test::TScratchDir;

TEST(Driver, AMissingInputFileEndsInTheFatalMessageAndAnOutFileInTheWorkingDirectory) {
  TScratchDir dir;
  const test::TRunResult run = RunPalvaneExe(dir.Path(), {"missing.dat"});
  EXPECT_EQ(run.ExitCode, 0);
  const std::vector<std::string> lines = test::SplitLines(run.Stdout);
  ASSERT_GE(lines.size(), 16u);
  EXPECT_EQ(lines[0], "   +--------------------------------------------+");
  EXPECT_EQ(lines[1], "   |      2-D & 2-PHASE RESERVOIR SIMULATOR     |");
  EXPECT_EQ(lines[2], "   |     ADJOINT METHOD FOR HISTORY MATCHING    |");
  EXPECT_EQ(lines[8], "   |       Version 2.0.7 - October, 2011        |");
  const std::vector<std::string> tail(lines.end() - 6, lines.end());
  EXPECT_EQ(tail, std::vector<std::string>({"    Reading input data file...", "",
                                            "FATAL ERROR: Error in input data file!", "",
                                            "End of process.", "Press enter to exit..."}));
  EXPECT_TRUE(run.Stdout.ends_with("End of process.\nPress enter to exit..."));
  EXPECT_EQ(test::ReadTextFile(dir.File(".out")), "FATAL ERROR: Error in input data file!\n");
  EXPECT_EQ(run.Stderr, "missing.dat: cannot open the input data file\n");
}

TEST(Driver, ThePromptRepeatsOnEmptyAnswersAndStopsAtTheEndOfInput) {
  TScratchDir dir;
  const test::TRunResult answered = RunPalvaneExe(dir.Path(), {}, "\n\nmissing.dat\n");
  EXPECT_EQ(answered.ExitCode, 0);
  std::size_t prompts = 0;
  for (std::size_t at = answered.Stdout.find("Input file: "); at != std::string::npos;
       at = answered.Stdout.find("Input file: ", at + 1))
    ++prompts;
  EXPECT_EQ(prompts, 3u);
  EXPECT_NE(answered.Stdout.find("FATAL ERROR: Error in input data file!"), std::string::npos);

  const test::TRunResult ended = RunPalvaneExe(dir.Path(), {}, "\n");
  EXPECT_EQ(ended.ExitCode, 1);
  EXPECT_NE(ended.Stderr.find("standard input ended"), std::string::npos);
}

}  // namespace
}  // namespace palvane
