// Warnings and output files of a run: each run counts its warnings and keeps its open files in its
// own TRunFiles, so two runs side by side never mix their reports.
#include "core/Warnings.h"

#include <gtest/gtest.h>

#include <sstream>

#include "TestSupport.h"
#include "core/OutputFiles.h"
#include "core/RunFiles.h"

namespace palvane {
namespace {

// The first warning of a kind is written in full and its repeats are only counted. The same text
// sent to two runs must therefore appear in full in both, as each has its own counts.
TEST(Warnings, EachRunCountsItsOwnRepeatsAndWritesThemToItsOwnReport) {
  const test::TScratchDir dir("palvane-warnings");
  // The bystander receives nothing and must stay empty, which would show counts or open files held
  // in common.
  TRunFiles first, second, bystander;
  CreateOutputFile(first, first.OutFile, dir.File("first.out"));
  CreateOutputFile(second, second.OutFile, dir.File("second.out"));
  ASSERT_EQ(first.OpenOutputs.size(), 1u);

  testing::internal::CaptureStdout();
  for (int k = 0; k < 3; ++k) WriteWarning(first, "WARNING: backflow\n  in P1\n\n");
  WriteWarning(second, "WARNING: backflow\n  in P1\n\n");
  // With two texts, the first goes to the report and the second to the console.
  WriteWarning(first, "report text\n", "console text\n");
  // Writes the warning's first line with its count of 3, then clears the counts. It is not called
  // for the second run, whose count of 1 therefore remains.
  WriteRepeatedWarnings(first);
  const std::string console = testing::internal::GetCapturedStdout();

  EXPECT_TRUE(first.StepWarnings.empty());  // the counts start again
  ASSERT_EQ(second.StepWarnings.size(), 1u);
  EXPECT_EQ(second.StepWarnings[0].Count, 1);
  EXPECT_TRUE(bystander.StepWarnings.empty());
  EXPECT_TRUE(bystander.OpenOutputs.empty());

  // Both files are closed before they are read back, so that buffered text has reached them.
  // Closing one takes only that run's entry off its list.
  CloseOutputFile(first, first.OutFile);
  EXPECT_TRUE(first.OpenOutputs.empty());
  EXPECT_EQ(second.OpenOutputs.size(), 1u);
  CloseOutputFile(second, second.OutFile);
  const std::string repeated = "         occurred 3 times in this report step\n\n";
  EXPECT_EQ(test::ReadTextFile(dir.File("first.out")),
            "WARNING: backflow\n  in P1\n\nreport text\nWARNING: backflow\n" + repeated);
  EXPECT_EQ(test::ReadTextFile(dir.File("second.out")), "WARNING: backflow\n  in P1\n\n");
  // The console is shared, so both full warnings appear there in call order, ahead of the first
  // run's summary.
  EXPECT_EQ(console,
            "WARNING: backflow\n  in P1\n\nWARNING: backflow\n  in P1\n\nconsole text\n"
            "WARNING: backflow\n" +
                repeated);
}

TEST(Warnings, InputWarningsAreTheCasesAndGoToTheStreamGiven) {
  TCase c;
  std::ostringstream consoleStream;
  // The message goes to the stream at once and is also kept in the case, so that it can be
  // repeated in a report opened later.
  WriteInputWarning(c, consoleStream, "deck.dat", 7, "unit system \"FEILD\" is not FIELD or METRIC");
  const std::string console = consoleStream.str();
  ASSERT_EQ(c.InputWarnings.size(), 1u);
  EXPECT_EQ(console, c.InputWarnings[0]);
  EXPECT_NE(console.find("deck.dat"), std::string::npos);
  EXPECT_NE(console.find("7"), std::string::npos);
  std::ostringstream report;
  // The report gets the stored text unchanged, identical to what the console showed.
  WriteInputWarnings(c, report);
  EXPECT_EQ(report.str(), c.InputWarnings[0]);
}

}  // namespace
}  // namespace palvane
