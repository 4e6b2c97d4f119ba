// The schedule records as the deck is read and as the run applies them: report-step lengths, the
// end marker, control changes, well events and their messages, and the errors of malformed
// records.
#include <gtest/gtest.h>

#include <fstream>

#include "InputTestSupport.h"
#include "core/Schedule.h"
#include "input/uReadInputData.h"
#include "wells/uSourceTerm.h"

namespace palvane {
namespace {

using test::InputTest;

// The worked deck with its schedule replaced by `schedule`.
std::string WithSchedule(const std::string& schedule) {
  const std::string deck = test::WorkedDeck();
  return deck.substr(0, deck.find("SCHEDULE\n") + 9) + schedule;
}
// Line number of the first schedule line of WithSchedule.
constexpr int kFirstScheduleLine = 59;

class ScheduleTest : public InputTest {
 protected:
  // Takes `steps` time steps as the step loops do: each after the first copies the controls and
  // statuses of the step before, unless the schedule has set them for that step.
  void TakeTimeSteps(int steps) {
    for (int s = 0; s < steps; ++s) {
      ++st.NSteps;
      SizeStepHistories(st, st.NSteps);
      if (st.NSteps > 1)
        for (std::size_t w = 1; w < st.Wells.size(); ++w) {
          if (st.Wells[w].Control[st.NSteps] == TControlKind::kNone) st.Wells[w].Control[st.NSteps] = st.Wells[w].Control[st.NSteps - 1];
          if (st.Wells[w].Status[st.NSteps].empty()) st.Wells[w].Status[st.NSteps] = st.Wells[w].Status[st.NSteps - 1];
        }
    }
  }
  // Applies the next record with the report file open; returns what the console got.
  std::string ReadRecord() {
    if (!files().OutFile.is_open()) files().OutFile.open(dir_.File("case.out"));
    ++st.ReportStep;
    testing::internal::CaptureStdout();
    try {
      ApplyScheduleRecord(c, st, files());
    } catch (...) {
      testing::internal::GetCapturedStdout();
      throw;
    }
    return testing::internal::GetCapturedStdout();
  }
  std::string ReportFile() {
    files().OutFile.flush();
    return test::ReadTextFile(dir_.File("case.out"));
  }
};

TEST_F(ScheduleTest, TheScheduleExampleRunsThreeStepsWithItsChanges) {
  Read(test::ScheduleDeck());
  EXPECT_EQ(ReadRecord(), "");
  EXPECT_EQ(st.ReportStepSize, 30.0);
  EXPECT_FALSE(st.LastReportStep);
  TakeTimeSteps(4);

  EXPECT_EQ(ReadRecord(), "");
  EXPECT_EQ(st.ReportStepSize, 60.0);
  // The change goes to the first step of the coming report step; step 4, already taken, keeps
  // the control and the bottom-hole pressure it ran with.
  TWell& p1 = st.Wells[1];
  EXPECT_EQ(p1.Control[5], TControlKind::kBhp);
  EXPECT_EQ(p1.Control[4], TControlKind::kOpr);
  EXPECT_EQ(p1.Target, 1500.0);
  EXPECT_EQ(p1.BhpHist[5], 1500.0);
  EXPECT_EQ(p1.BhpHist[4], 0.0);
  EXPECT_FALSE(st.LastReportStep);
  TakeTimeSteps(5);
  EXPECT_EQ(p1.Control[9], TControlKind::kBhp);

  st.NextTStep = 7.5;
  EXPECT_EQ(ReadRecord(), "MESSAGE: CLOSED Well I1\n\n");
  EXPECT_EQ(ReportFile(), "MESSAGE: CLOSED Well I1\n\n");
  EXPECT_EQ(st.Wells[2].Status[10], "CLOSED");
  EXPECT_EQ(st.Wells[2].Status[9], "OPEN");
  EXPECT_EQ(st.NextTStep, c.InitTStep);
  EXPECT_EQ(st.MaxTStep, 10.0);
  EXPECT_TRUE(st.LastReportStep);
  EXPECT_EQ(st.ReportStepSize, 30.0);
}

TEST_F(ScheduleTest, ChangesInTheFirstRecordWriteEntryOne) {
  Read(
      WithSchedule("DATES 2011 2 1\n"
                   "CLOSED P1\n"
                   "LAST_TIME\n"
                   "OPEN P1 -- again\n"
                   "WCONTROL I1 WIR 800.0\n"
                   "WCONTROL P1 LPR 3.0\n"
                   "RPTSTEP 15\n"
                   "RPTSTEP 20\n"));
  c.InitTStep = 0.25;
  EXPECT_EQ(ReadRecord(), "MESSAGE: CLOSED Well P1\n\nMESSAGE: OPEN Well P1\n\n");
  EXPECT_TRUE(st.LastReportStep);
  EXPECT_EQ(st.ReportStepSize, 15.0);
  EXPECT_EQ(st.NextTStep, 0.25);
  EXPECT_EQ(st.Wells[1].Status, TStrVector({"", "OPEN"}));
  EXPECT_EQ(st.Wells[2].WirHist, TVector({0.0, 800.0}));
  EXPECT_EQ(st.Wells[2].Target, 800.0);
  EXPECT_EQ(st.Wells[1].Control[1], TControlKind::kLpr);
  EXPECT_EQ(st.Wells[1].Target, 3.0);
  EXPECT_EQ(st.Wells[1].LprHist[1], 3.0);
  EXPECT_EQ(st.Wells[1].OprHist[1], 500.0);  // the history of another type keeps its entry

  // The record that holds LAST_TIME is the last one read: the line after it is not the schedule's.
  EXPECT_EQ(c.Schedule.size(), 1u);
}

TEST_F(ScheduleTest, MalformedRecordsAreErrorsOfTheirLine) {
  struct TExample {
    std::string schedule;
    int lineOffset;  // of the faulty line from the first schedule line
    std::string message;
  };
  const TExample cases[] = {
      {"WCONTROL P2 BHP 1500.0\nRPTSTEP 30\n", 0, "WCONTROL names no existing well: \"P2\""},
      {"OPEN P1\nCLOSED i1\nRPTSTEP 30\n", 1, "CLOSED names no existing well: \"i1\""},
      {"OPEN\n", 0, "missing well name of OPEN"},
      {"WCONTROL P1 BHP\nRPTSTEP 30\n", 0, "missing control value of WCONTROL"},
      {"WCONTROL P1 BHP high\n", 0,
       "expected a real number (control value of WCONTROL), found \"high\""},
      {"MAXTSTEP ten\nRPTSTEP 30\n", 0, "(largest time step of MAXTSTEP)"},
      {"\nRPTSTEP 0\n", 1, "the report step length must be above 0, found 0"},
      {"RPTSTEP -30.0\n", 0, "the report step length must be above 0, found -30.0"},
      {"RPTSTEP\n", 0, "missing report step length"},
      // The end of the file names the misplaced LAST_TIME, not the last line.
      {"LAST_TIME\n-- no RPTSTEP follows\n", 0, "LAST_TIME is followed by no RPTSTEP line"},
  };
  for (const TExample& example : cases) {
    ResetRun();
    Read(WithSchedule(example.schedule));
    const std::vector<TWell> before = st.Wells;
    try {
      ReadRecord();
      ADD_FAILURE() << example.schedule << " was read";
    } catch (const TInputError& error) {
      EXPECT_EQ(error.File(), c.InputFileName);
      EXPECT_EQ(error.Line(), kFirstScheduleLine + example.lineOffset) << example.schedule;
      EXPECT_NE(error.Message().find(example.message), std::string::npos) << error.what();
    }
    for (std::size_t w = 1; w < st.Wells.size(); ++w) {
      EXPECT_EQ(st.Wells[w].Status, before[w].Status) << example.schedule;
      EXPECT_EQ(st.Wells[w].Target, before[w].Target) << example.schedule;
    }
  }
}

// A record that cannot be read ends the schedule: the records before it run, its changes before
// the fault are made, and the lines after it are still looked at for their warnings.
TEST_F(ScheduleTest, AFaultyRecordIsTheLastOneAndRaisesItsFaultWhenReached) {
  Read(WithSchedule("RPTSTEP 30\n"
                    "CLOSED I1\n"
                    "WCONTROL P1 BHP low\n"
                    "RPTSTEP 30\n"
                    "TSTEP 10\n"
                    "LAST_TIME\n"
                    "RPTSTEP 30\n"));
  ASSERT_EQ(c.Schedule.size(), 2u);
  EXPECT_FALSE(c.Schedule[0].Fault);
  ASSERT_TRUE(c.Schedule[1].Fault);
  EXPECT_EQ(c.Schedule[1].Fault->Line(), kFirstScheduleLine + 2);
  EXPECT_EQ(c.ScheduledDays, 90.0);
  ASSERT_EQ(c.InputWarnings.size(), 1u);
  EXPECT_NE(c.InputWarnings[0].find("\"TSTEP\""), std::string::npos) << c.InputWarnings[0];

  EXPECT_EQ(ReadRecord(), "");
  EXPECT_THROW(ReadRecord(), TInputError);
  EXPECT_EQ(st.Wells[2].Status[1], "CLOSED");
  EXPECT_EQ(ReportFile(), "MESSAGE: CLOSED Well I1\n\n");
}

// The schedule example through the real executable: three report steps of 30, 60 and 30 days, and
// the message of the closed well before the lines of the step it governs.
TEST(ScheduleRun, TheScheduleExampleRunsItsThreeReportSteps) {
  test::TScratchDir dir("palvane-schedule");
  test::WriteTextFile(dir.File("case.dat"), test::ScheduleDeck());
  const test::TRunResult run = test::RunPalvaneExe(dir.Path(), {"case.dat"});
  EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
  const std::string& out = run.Stdout;
  EXPECT_EQ(out.find("FATAL"), std::string::npos) << out;
  const std::size_t message = out.find("MESSAGE: CLOSED Well I1\n\n");
  const std::size_t step3 = out.find("REPORT STEP # 3\n");
  ASSERT_NE(message, std::string::npos);
  ASSERT_NE(step3, std::string::npos);
  EXPECT_LT(out.find("REPORT STEP # 2\n"), message);
  EXPECT_LT(message, step3);
  EXPECT_EQ(out.find("REPORT STEP # 4"), std::string::npos);
  EXPECT_NE(out.find("    Report step size   :   60 days\n    Cumulative time    :   90 days\n"),
            std::string::npos);
  EXPECT_NE(out.find("    Cumulative time    :  120 days\n    Date               : 2011-5-1\n",
                     step3),
            std::string::npos);
}

}  // namespace
}  // namespace palvane
