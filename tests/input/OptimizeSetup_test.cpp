// The setup file of the production optimisation: what it reads, and every bad setup refused with
// the setup file's name and line.
#include <gtest/gtest.h>

#include <string>

#include "InputTestSupport.h"
#include "input/ControlPlan.h"
#include "input/OptimizeSetup.h"

namespace palvane::test {
namespace {

// Tests the optimisation setup against the channel example: what a good setup yields, whether a
// control plan survives being written as deck lines, and which setups are refused and where. Most
// tests go through one helper that reads the deck into the fixture's case, then parses the setup,
// then checks it against that case. The order matters because the check needs the wells and
// schedule already read. Tests that read more than one deck reset the run in between.
inline std::string ChannelDeck() { return ReadTextFile(ExamplePath("channel-optimize-15x15.dat")); }
inline std::string ChannelSetup() { return ReadTextFile(ExamplePath("channel-optimize.setup")); }

// ReadOptimizeSetup gets only a path, so what depends on the deck, such as well numbers and
// interval records, is settled by CheckSetupAgainstCase, which therefore has to run before a test
// looks at those fields. An input error from either step passes through to the caller.
class OptimizeSetupTest : public InputTest {
 protected:
  // Reads `setup` (written as case.setup) and checks it against the case read from `deck`.
  TOptimizeSetup ReadSetup(const std::string& setup, const std::string& deck = ChannelDeck()) {
    Read(deck);
    TOptimizeSetup s = ReadOptimizeSetup(Write("case.setup", setup));
    CheckSetupAgainstCase(c, s);
    return s;
  }
};

TEST_F(OptimizeSetupTest, ReadsTheExampleSetupAndFindsItsIntervalsInTheSchedule) {
  const TOptimizeSetup s = ReadSetup(ChannelSetup());
  EXPECT_EQ(s.OilPrice, 60.0);
  EXPECT_EQ(s.WaterProductionCost, 6.0);
  EXPECT_EQ(s.WaterInjectionCost, 6.0);
  EXPECT_EQ(s.DiscountRate, 0.10);
  EXPECT_EQ(s.Intervals, (std::vector<double>{0, 360, 720, 1080}));
  ASSERT_EQ(s.Controls.size(), 5u);
  EXPECT_EQ(s.Controls[2].WellName, "P1");
  EXPECT_EQ(s.Controls[2].Quantity, TControlKind::kBhp);
  EXPECT_EQ(s.Controls[2].Lower, 1000.0);
  EXPECT_EQ(s.Controls[2].Upper, 2500.0);
  EXPECT_EQ(s.Controls[2].Well, WellNamed(c.Wells, "P1"));
  EXPECT_TRUE(s.FieldInjectionMax.Given());
  EXPECT_EQ(s.FieldInjectionMax.Max, 1200.0);
  EXPECT_FALSE(s.FieldLiquidMax.Given());
  EXPECT_EQ(s.MaxRuns, 40);
  // Records of 90 days: the intervals start at records 0, 4, 8 and 12 of 16.
  EXPECT_EQ(s.IntervalRecords, (std::vector<int>{0, 4, 8, 12}));
  EXPECT_EQ(s.Records, 16);
  // The plan is grouped by control, then by interval: 5 controls times 4 intervals make 20 values.
  // The two injectors come first with 2 * 4 = 8 rates of 400, then the three producers with 3 * 4
  // = 12 pressures of 2000.
  EXPECT_EQ(DeckPlan(c, s), (std::vector<double>{400, 400, 400, 400, 400, 400, 400, 400, 2000, 2000, 2000,
                                                  2000, 2000, 2000, 2000, 2000, 2000, 2000, 2000, 2000}));
}

// A plan laid onto the schedule and written back as deck lines reads back to the same records.
TEST_F(OptimizeSetupTest, APlanOnTheScheduleReadsBackFromItsDeckLines) {
  TOptimizeSetup s = ReadSetup(ChannelSetup());
  std::vector<double> plan = DeckPlan(c, s);
  // Gives neighbouring entries different values, so that a swapped well or interval shows up, and
  // adds a third so that the numbers have no short decimal form. Entry 0 becomes 400.333... and
  // entry 8 becomes 2000 + 0.8 + 0.333... = 2001.133..., which only text of full precision brings
  // back exactly.
  for (std::size_t j = 0; j < plan.size(); ++j) plan[j] += 0.1 * static_cast<double>(j) + 1.0 / 3.0;
  // The plan goes onto a copy, so `c` keeps the schedule as the deck gave it.
  TCase planned = c;
  ApplyControlPlan(planned, s, plan);
  const TLineRange lines = ScheduleLines(c);
  std::vector<std::string> deck = SplitLines(ChannelDeck());
  std::string text;
  // Line numbers count from 1, and First and Last both belong to the schedule. The new text goes
  // in once, at First, while the old lines from First to Last are dropped and the lines around
  // them are kept.
  for (int n = 1; n <= static_cast<int>(deck.size()); ++n) {
    if (n == lines.First) text += ScheduleText(planned) + "\n";
    if (n < lines.First || n > lines.Last) text += deck[static_cast<std::size_t>(n - 1)] + "\n";
  }
  // `text` and `planned` are complete by now, so clearing `c` loses nothing that the comparison
  // needs.
  ResetRun();
  Read(text);
  ASSERT_EQ(c.Schedule.size(), planned.Schedule.size());
  for (std::size_t r = 0; r < c.Schedule.size(); ++r) {
    // Equal sizes are asserted before the inner loop because it indexes both lists with the same
    // k.
    ASSERT_EQ(c.Schedule[r].Changes.size(), planned.Schedule[r].Changes.size()) << "record " << r;
    EXPECT_EQ(c.Schedule[r].Length, planned.Schedule[r].Length);
    EXPECT_EQ(c.Schedule[r].Last, planned.Schedule[r].Last);
    for (std::size_t k = 0; k < c.Schedule[r].Changes.size(); ++k) {
      EXPECT_EQ(c.Schedule[r].Changes[k].Well, planned.Schedule[r].Changes[k].Well);
      EXPECT_EQ(c.Schedule[r].Changes[k].Control, planned.Schedule[r].Changes[k].Control);
      EXPECT_EQ(c.Schedule[r].Changes[k].Value, planned.Schedule[r].Changes[k].Value);  // exactly
    }
  }
  // The setup is read and checked directly because ReadSetup, with its default deck, would read
  // the channel deck again and replace the case just built from the edited text.
  s = ReadOptimizeSetup(Write("case.setup", ChannelSetup()));
  CheckSetupAgainstCase(c, s);
  EXPECT_EQ(DeckPlan(c, s), plan);
}

struct TBadSetup {
  const char* what;
  const char* from;  // replaced in the example setup (empty: appended)
  const char* to;
  int line;          // of the setup file
  const char* message;
};

const TBadSetup kBadSetups[] = {
    {"unknown keyword", "MAX_RUNS 40", "MAX_RUN 40", 13, "unknown keyword \"MAX_RUN\""},
    {"repeated keyword", "", "OIL_PRICE 70\n", 14, "OIL_PRICE is given twice (first at line 2)"},
    {"price not a number", "OIL_PRICE 60.0", "OIL_PRICE sixty", 2, "expected a number (OIL_PRICE), found \"sixty\""},
    {"negative cost", "WATER_INJECTION_COST 6.0", "WATER_INJECTION_COST -6", 4, "must not be negative"},
    {"discount rate of percent", "DISCOUNT_RATE 0.10", "DISCOUNT_RATE 10", 5, "a fraction per year"},
    {"first interval after day 0", "INTERVALS 0 360", "INTERVALS 10 360", 6, "the first interval starts at day 0"},
    {"intervals that fall", "0 360 720 1080", "0 720 360 1080", 6, "the starts must rise"},
    {"unknown well", "CONTROL P3 BHP", "CONTROL P9 BHP", 11, "the deck has no well P9"},
    {"quantity of the other kind", "CONTROL I2 WIR 0 800", "CONTROL I2 LPR 0 800", 8,
     "well I2 is an Injector, which cannot be controlled by LPR"},
    {"quantity not known", "CONTROL I2 WIR 0 800", "CONTROL I2 GIR 0 800", 8, "must be WIR, LPR, OPR or BHP"},
    {"lower bound above the upper", "CONTROL P2 BHP 1000 2500", "CONTROL P2 BHP 2600 2500", 10,
     "the lower bound 2600 of well P2 lies above its upper bound 2500"},
    {"well controlled twice", "CONTROL P3 BHP", "CONTROL P2 BHP", 11, "well P2 is controlled twice (first at line 10)"},
    {"bound beyond the well's limit", "CONTROL I1 WIR 0 800", "CONTROL I1 BHP 3000 7000", 7,
     "the bounds of well I1 go beyond its own BHP limit 6000.00"},
    {"interval past the end", "720 1080", "720 1080 1440", 6, "starts at or after the end of the schedule, day 1440.00"},
    {"interval inside a report step", "720 1080", "720 1000", 6, "does not start at the start of a report step"},
    {"field limit below the lower bounds", "CONTROL I2 WIR 0 800", "CONTROL I2 WIR 1250 1300", 12,
     "FIELD_INJECTION_MAX 1200.00 lies below the sum of the lower bounds"},
    {"missing bound", "CONTROL P3 BHP 1000 2500", "CONTROL P3 BHP 1000", 11, "CONTROL takes a well"},
    {"run cap of zero", "MAX_RUNS 40", "MAX_RUNS 0", 13, "MAX_RUNS must be a whole number of runs above 0"},
    {"no prices", "OIL_PRICE 60.0                -- per STB\n", "", 12, "the setup gives no OIL_PRICE"},
};

TEST_F(OptimizeSetupTest, EveryBadSetupIsRefusedAtItsLine) {
  for (const TBadSetup& bad : kBadSetups) {
    SCOPED_TRACE(bad.what);
    ResetRun();
    // An empty `from` means that `to` is appended. Otherwise Edit throws if the example no longer
    // holds the text, and as this stands outside the try block, a stale row fails the test instead
    // of passing for a refusal.
    const std::string setup =
        *bad.from ? Edit(ChannelSetup(), bad.from, bad.to) : ChannelSetup() + bad.to;
    try {
      ReadSetup(setup);
      ADD_FAILURE() << "the setup was accepted";
    } catch (const TInputError& error) {
      // The deck is read in the same try block, so the file name tells a refusal of the setup from
      // an input error in case.dat.
      EXPECT_EQ(error.File(), dir_.File("case.setup"));
      EXPECT_EQ(error.Line(), bad.line) << error.what();
      EXPECT_NE(error.Message().find(bad.message), std::string::npos) << error.what();
    }
  }
}

// What the setup cannot know without the deck: a well closed during an interval, and a deck
// control of another quantity at an interval's start.
TEST_F(OptimizeSetupTest, AClosedWellOrADeckControlOfAnotherQuantityIsRefusedAtTheControlLine) {
  // P2 closes after the first report step, at day 90, which lies inside interval 1 (days 0 to
  // 360).
  const std::string closed = Edit(ChannelDeck(), "SCHEDULE\nRPTSTEP 90\nRPTSTEP 90\n",
                                  "SCHEDULE\nRPTSTEP 90\nCLOSED P2\nRPTSTEP 90\n");
  try {
    ReadSetup(ChannelSetup(), closed);
    ADD_FAILURE() << "a control of a closed well was accepted";
  } catch (const TInputError& error) {
    // The cause is in the deck, but the line is that of the setup's CONTROL P2.
    EXPECT_EQ(error.Line(), 10) << error.what();
    EXPECT_NE(error.Message().find("well P2 is closed in interval 1"), std::string::npos) << error.what();
  }
  ResetRun();
  // Placed before the first RPTSTEP, the change takes effect at day 0, where interval 1 starts,
  // and sets LPR while the setup controls P3 by BHP.
  const std::string otherControl = Edit(ChannelDeck(), "SCHEDULE\n", "SCHEDULE\nWCONTROL P3 LPR 500\n");
  try {
    ReadSetup(ChannelSetup(), otherControl);
    ADD_FAILURE() << "a deck control of another quantity was accepted";
  } catch (const TInputError& error) {
    EXPECT_EQ(error.Line(), 11) << error.what();
    EXPECT_NE(error.Message().find("controls well P3 by LPR at the start of interval 1"), std::string::npos)
        << error.what();
  }
}

}  // namespace
}  // namespace palvane::test
