// A case run in memory (drivers/CaseRun) against the run that writes its files: the same results
// per report step and the same objective and gradient, to the last bit, with nothing written; and
// the schedule edits of drivers/ScheduleEdit.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "DriverDecks.h"
#include "TestSupport.h"
#include "core/Errors.h"
#include "core/ExitStatus.h"
#include "drivers/CaseRun.h"
#include "drivers/ScheduleEdit.h"

namespace palvane {
namespace {

namespace fs = std::filesystem;
using test::TScratchDir;

// Pairs the results of a run with its exit status, which stays -1 unless the run sets it.
struct TFileRun {
  int Status = -1;
  TCaseRunResults Results;
};

TFileRun RunWithFiles(const TCase& c, const fs::path& folder) {
  TFileRun run;
  run.Results = RunCaseWithFiles(c, folder.string(), {}, run.Status);
  return run;
}

// Compares with exact equality throughout, no tolerance, so a difference in the last bit of one
// pressure fails, and so does a NaN on both sides, since NaN never equals itself.
void ExpectSameResults(const TCaseRunResults& memory, const TCaseRunResults& files) {
  EXPECT_EQ(memory.Times, files.Times);
  EXPECT_EQ(memory.Pressure, files.Pressure);
  EXPECT_EQ(memory.WaterSat, files.WaterSat);
  EXPECT_EQ(memory.SummaryNames, files.SummaryNames);
  EXPECT_EQ(memory.Summary, files.Summary);
}

TEST(CaseRun, InMemoryGivesWhatTheRunWithFilesGivesAndWritesNothing) {
  for (const char* name : {"waterflood-3x2-schedule.dat", "quarter-five-spot-10x10.dat",
                           "heterogeneous-five-spot-15x15.dat"}) {
    SCOPED_TRACE(name);
    TScratchDir dir;
    // The deck is copied so that its folder is a scratch one, where a stray file would show up in
    // the snapshot.
    fs::copy_file(test::ExamplePath(name), dir.File(name));
    const TCase c = ReadCaseOfDeck(dir.File(name));
    const auto before = test::SnapshotOf(dir.Path());
    const TCaseRunResults memory = RunCaseInMemory(c, {});
    // Must come before RunWithFiles, which is given a folder "out" inside the same directory and
    // would change the snapshot.
    EXPECT_EQ(test::SnapshotOf(dir.Path()), before);
    const TFileRun files = RunWithFiles(c, dir.Path() / "out");
    ASSERT_EQ(files.Status, kExitSuccess);
    // At least the initial state at time 0 and one report step; this also guards the front() calls
    // below.
    ASSERT_GE(memory.Times.size(), 2u);
    EXPECT_EQ(memory.Times.front(), 0.0);
    // Each stored map is one flat vector of Nx * Ny values, without the extra row and column that
    // the case's own arrays have.
    EXPECT_EQ(memory.Pressure.front().size(), static_cast<std::size_t>(c.Nx * c.Ny));
    ExpectSameResults(memory, files.Results);
  }
}

TEST(CaseRun, TheObjectiveAndGradientAreThoseOfTheHistoryMatchingRun) {
  TScratchDir dir;
  for (const char* name : {"history-match-5spot.dat", "history-match-5spot.obs"})
    fs::copy_file(test::ExamplePath(name), dir.File(name));
  const TCase c = ReadCaseOfDeck(dir.File("history-match-5spot.dat"));
  ASSERT_TRUE(c.AdjointOn);
  const auto before = test::SnapshotOf(dir.Path());
  TCaseRunSettings settings;
  // The deck's own kinds, given in another order: the gradient keeps its fixed order.
  settings.GradientKinds = {TGradientKind::kPermH, TGradientKind::kPermY, TGradientKind::kPermX,
                            TGradientKind::kPorosity};
  const TCaseRunResults memory = RunCaseInMemory(c, settings);
  EXPECT_EQ(test::SnapshotOf(dir.Path()), before);  // the state files had a folder of their own
  const TFileRun files = RunWithFiles(c, dir.Path() / "out");
  ASSERT_EQ(files.Status, kExitSuccess);
  // Both optionals are asserted first, because reading through an empty one below would be
  // undefined.
  ASSERT_TRUE(memory.Adjoint.has_value());
  ASSERT_TRUE(files.Results.Adjoint.has_value());
  EXPECT_EQ(memory.Adjoint->ObjDamp, files.Results.Adjoint->ObjDamp);
  EXPECT_EQ(memory.Adjoint->NData, files.Results.Adjoint->NData);
  EXPECT_EQ(memory.Adjoint->Grad, files.Results.Adjoint->Grad);
  ExpectSameResults(memory, files.Results);
}

TEST(CaseRun, ACaseThatCannotRunIsRefusedBeforeAnyStep) {
  TScratchDir dir;
  fs::copy_file(test::ExamplePath("waterflood-3x2.dat"), dir.File("case.dat"));
  const TCase good = ReadCaseOfDeck(dir.File("case.dat"));
  // One way to make a good case unusable: What is text the error must contain, and Spoil makes the
  // change that provokes it.
  struct TFault {
    std::string What;
    std::function<void(TCase&)> Spoil;
  };
  // The value 1.5 lies above the porosity limit of 1, NAN is no number, and 7 is neither 0 nor 1.
  // The fourth row switches off the block that holds well 1, so the block map is valid by itself
  // and only the combination with the well is wrong. The last row leaves the case alone, as its
  // fault is in the settings.
  const std::vector<TFault> faults = {
      {"porosity of block (2,1) must be above 0 and at most 1", [](TCase& c) { c.PoroRef[2][1] = 1.5; }},
      {"x permeability of block (1,2) must be a number", [](TCase& c) { c.PermX[1][2] = NAN; }},
      {"must be 0 or 1", [](TCase& c) { c.BlockActive[3][1] = 7; }},
      {"is located in a null block", [](TCase& c) { c.BlockActive[c.Wells[1].I][c.Wells[1].J] = 0; }},
      {"needs history matching on", [](TCase&) {}},
  };
  for (const TFault& fault : faults) {
    SCOPED_TRACE(fault.What);
    // A fresh copy for each fault, so that one fault cannot hide behind the one before it.
    TCase c = good;
    fault.Spoil(c);
    TCaseRunSettings settings;
    // Asks for a gradient from a deck without history matching; the start of What selects this
    // row.
    if (fault.What.starts_with("needs")) settings.GradientKinds = {TGradientKind::kPermX};
    try {
      // The constructor alone has to throw; no step is ever asked of the run.
      TCaseRun run(c, settings);
      ADD_FAILURE() << "not refused";
    } catch (const TInputError& error) {
      EXPECT_NE(std::string(error.what()).find(fault.What), std::string::npos) << error.what();
    }
  }
}

TEST(CaseRun, ADeckWithAFaultyScheduleRecordIsRefusedWhenRead) {
  TScratchDir dir;
  // Replaced throws when "CLOSED I1" is not in the deck, so a changed example cannot turn this
  // into a test of an unspoiled deck.
  test::WriteTextFile(dir.File("case.dat"),
                      test::Replaced(test::ReadTextFile(test::ExamplePath("waterflood-3x2-schedule.dat")),
                                     "CLOSED I1", "CLOSED NOBODY"));
  try {
    ReadCaseOfDeck(dir.File("case.dat"));
    ADD_FAILURE() << "not refused";
  } catch (const TInputError& error) {
    EXPECT_EQ(error.File(), dir.File("case.dat"));
    EXPECT_GT(error.Line(), 50);
  }
  EXPECT_THROW(ReadCaseOfDeck(dir.Path().string()), TInputError);  // a folder
}

// ---------------------------------------------------------------------------------------------
// Schedule edits, on the 3 x 2 deck's records of 30, 60 and 30 days.

std::vector<double> Lengths(const TCase& c) {
  std::vector<double> lengths;
  for (const TReportStepRecord& record : c.Schedule) lengths.push_back(record.Length);
  return lengths;
}

TEST(ScheduleEdit, AReportStepIsCutOnlyStrictlyInsideIt) {
  TScratchDir dir;
  fs::copy_file(test::ExamplePath("waterflood-3x2-schedule.dat"), dir.File("case.dat"));
  const TCase read = ReadCaseOfDeck(dir.File("case.dat"));
  // These lengths put the step boundaries at days 30, 90 and 120, which the cut days below rely
  // on.
  ASSERT_EQ(Lengths(read), (std::vector<double>{30.0, 60.0, 30.0}));
  // Day 45 lies 15 days into the second step and cuts its 60 days into 15 and 45; day 119 cuts the
  // last 30 into 29 and 1. Days 0, 30 and 120 are boundaries and 500 is past the end, so nothing
  // is cut. Day 30.0000001 is just inside the second step but counts as its boundary, which keeps
  // out a step of almost no length.
  const struct {
    double Day;
    std::vector<double> Lengths;
  } cuts[] = {{0.0, {30, 60, 30}}, {30.0, {30, 60, 30}}, {30.0000001, {30, 60, 30}},
              {45.0, {30, 15, 45, 30}}, {119.0, {30, 60, 29, 1}}, {120.0, {30, 60, 30}},
              {500.0, {30, 60, 30}}};
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.Day);
    TCase c = read;
    SplitReportStepAt(c, cut.Day);
    EXPECT_EQ(Lengths(c), cut.Lengths);
    // After the cut at day 119 the flag has to move from the shortened record to the new final
    // one; exactly one record may carry it.
    EXPECT_TRUE(c.Schedule.back().Last);
    for (std::size_t k = 0; k + 1 < c.Schedule.size(); ++k) EXPECT_FALSE(c.Schedule[k].Last);
    // Index 1 is the second record, and after the cut at day 45 it is the 15-day part, which has
    // to keep all the changes.
    EXPECT_EQ(c.Schedule[1].Changes.size(), read.Schedule[1].Changes.size());  // kept by the first part
  }
}

TEST(ScheduleEdit, AControlHoldsFromItsDayToTheEndAndABadOneChangesNothing) {
  TScratchDir dir;
  fs::copy_file(test::ExamplePath("waterflood-3x2-schedule.dat"), dir.File("case.dat"));
  const TCase read = ReadCaseOfDeck(dir.File("case.dat"));
  TCase c = read;
  SetWellControl(c, "P1", "LPR", 700.0, 10.0);
  // Day 10 falls inside the first 30-day step, so the control first cuts it into 10 and 20; the
  // change then belongs to record 1, which starts on day 10.
  ASSERT_EQ(Lengths(c), (std::vector<double>{10, 20, 60, 30}));
  const int p1 = WellNamed(c.Wells, "P1");
  ASSERT_EQ(c.Schedule[1].Changes.size(), 1u);
  EXPECT_EQ(c.Schedule[1].Changes[0].Control, TControlKind::kLpr);
  EXPECT_EQ(c.Schedule[1].Changes[0].Value, 700.0);
  for (std::size_t k = 2; k < c.Schedule.size(); ++k)  // the deck's WCONTROL P1 BHP at day 30 went
    for (const TScheduleChange& change : c.Schedule[k].Changes)
      EXPECT_FALSE(change.Action == TScheduleAction::kControl && change.Well == p1);
  // Record 2 is the deck's record of day 30, moved up by the cut, and is left with no changes.
  EXPECT_EQ(c.Schedule[2].Changes.size(), 0u);

  // A producer's control is refused for I1 and an injector's for P1. NAN has its own row beside
  // -1.0 because it fails every comparison, so a plain test for less than 0 would let it through.
  // Day 120 is the end of the schedule, where no time is left for a control to hold.
  const struct {
    std::string Well, Control;
    double Value, Day;
    std::string Fault;
  } bad[] = {{"P9", "BHP", 1.0, 0.0, "no well"},          {"P1", "WIR", 1.0, 0.0, "expected OPR, LPR or BHP"},
             {"I1", "OPR", 1.0, 0.0, "expected WIR or BHP"}, {"P1", "BHP", -1.0, 0.0, "not below 0"},
             {"P1", "BHP", NAN, 0.0, "not below 0"},        {"P1", "BHP", 1.0, 120.0, "ends at day 120"},
             {"P1", "BHP", 1.0, -1.0, "not within"}};
  for (const auto& call : bad) {
    SCOPED_TRACE(call.Fault);
    TCase edited = read;
    try {
      SetWellControl(edited, call.Well, call.Control, call.Value, call.Day);
      ADD_FAILURE() << "not refused";
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string(error.what()).find(call.Fault), std::string::npos) << error.what();
    }
    // A refusal that came after the step was cut would leave an extra length here, and one after
    // changes were added or dropped would show in the counts below.
    EXPECT_EQ(Lengths(edited), Lengths(read));
    for (std::size_t k = 0; k < read.Schedule.size(); ++k)
      EXPECT_EQ(edited.Schedule[k].Changes.size(), read.Schedule[k].Changes.size());
  }
}

}  // namespace
}  // namespace palvane
