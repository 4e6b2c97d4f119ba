/*
 * Reads the setup of a production optimisation and ties it to the case it will optimise, in two
 * stages. TSetupReader takes the file line by line into a TOptimizeSetup and applies the checks
 * that need no case; CheckSetupAgainstCase then resolves wells and maps interval days to schedule
 * records. The second stage fills Well, IntervalRecords and Records, so it must run before
 * DeckControlValue is asked for a starting value. Line numbers are kept with the items so that the
 * second stage can still point at the setup's line.
 */
#include "input/OptimizeSetup.h"

#include <cmath>
#include <map>

#include "core/Errors.h"
#include "core/InputFile.h"
#include "core/RunKinds.h"
#include "core/TextFormats.h"
#include "core/uSplitString.h"

namespace palvane {

namespace {

// The words of a data line up to the first that starts a comment.
TStrVector ItemWords(const TStrVector& words) {
  // Only a word that begins with "--" ends the items: "--note" does, while "a--b" is kept as a
  // word.
  TStrVector items;
  for (const std::string& word : words) {
    if (word.rfind("--", 0) == 0) break;
    items.push_back(word);
  }
  return items;
}

// Holds the state of one reading: each data line goes into words_, and ReadItem hands it to the
// method for its keyword, which reads its values from there.
class TSetupReader {
 public:
  explicit TSetupReader(const std::string& path) { setup_.File = path; }

  TOptimizeSetup Read() {
    std::vector<std::string> filesRead;
    // The list of files read is local and dropped afterwards; the case's own list is not touched.
    if (!file_.Open(setup_.File, filesRead))
      throw TInputError(setup_.File, 0, "cannot open the optimisation setup: " + file_.OpenFault());
    TStrVector words;
    while (NextDataLine(file_, words)) {
      words_ = ItemWords(words);
      if (words_.empty() || words_[0].empty()) continue;
      ReadItem(words_[0]);
    }
    // Left until every line is read, because a field limit may stand before the CONTROL lines
    // whose lower bounds it is compared with.
    RequireGiven();
    return setup_;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const { file_.Fail(what); }

  void ReadItem(const std::string& keyword) {
    // CONTROL may repeat, one line for each well; ReadControl refuses a second line for the same
    // well instead.
    if (keyword != "CONTROL") {
      if (const auto earlier = seen_.find(keyword); earlier != seen_.end())
        Fail(keyword + " is given twice (first at line " + std::to_string(earlier->second) + ")");
      // Noted before the value is parsed; the same map later tells RequireGiven which keywords
      // were present.
      seen_[keyword] = file_.LineNumber();
    }
    if (keyword == "OIL_PRICE") setup_.OilPrice = OneNotNegative(keyword);
    else if (keyword == "WATER_PRODUCTION_COST") setup_.WaterProductionCost = OneNotNegative(keyword);
    else if (keyword == "WATER_INJECTION_COST") setup_.WaterInjectionCost = OneNotNegative(keyword);
    else if (keyword == "DISCOUNT_RATE") setup_.DiscountRate = DiscountRate();
    else if (keyword == "INTERVALS") ReadIntervals();
    else if (keyword == "CONTROL") ReadControl();
    else if (keyword == "FIELD_INJECTION_MAX") setup_.FieldInjectionMax = {OnePositive(keyword), file_.LineNumber()};
    else if (keyword == "FIELD_LIQUID_MAX") setup_.FieldLiquidMax = {OnePositive(keyword), file_.LineNumber()};
    else if (keyword == "MAX_RUNS") setup_.MaxRuns = MaxRuns();
    else if (keyword == "MIN_GAIN") setup_.MinGain = MinGain();
    else if (keyword == "MIN_MEMBERS") setup_.MinMembers = MinMembers();
    else
      Fail("unknown keyword \"" + keyword +
           "\" (the setup knows OIL_PRICE, WATER_PRODUCTION_COST, WATER_INJECTION_COST, "
           "DISCOUNT_RATE, INTERVALS, CONTROL, FIELD_INJECTION_MAX, FIELD_LIQUID_MAX, MAX_RUNS, "
           "MIN_GAIN, MIN_MEMBERS)");
  }

  // words_ holds the keyword too, hence the one added: "OIL_PRICE 60 70" has three words and is
  // refused as 2 values. Passing this check is what makes the later words_[1] and up valid to
  // read.
  void RequireCount(const std::string& keyword, std::size_t values, const std::string& what) const {
    if (words_.size() != values + 1)
      Fail(keyword + " takes " + what + ", found " + std::to_string(words_.size() - 1) + " values");
  }

  // The caller must already have made sure that word k exists.
  double Real(std::size_t k, const std::string& item) const {
    double value = 0.0;
    if (!ParseReal(words_[k], value)) Fail("expected a number (" + item + "), found \"" + words_[k] + "\"");
    return value;
  }

  double OneNotNegative(const std::string& keyword) const {
    RequireCount(keyword, 1, "one value");
    const double value = Real(1, keyword);
    if (value < 0.0) Fail(keyword + " must not be negative, found " + words_[1]);
    return value;
  }

  double OnePositive(const std::string& keyword) const {
    RequireCount(keyword, 1, "one value");
    const double value = Real(1, keyword);
    // Written as a negated comparison so that a NaN would be refused as well.
    if (!(value > 0.0)) Fail(keyword + " must be above 0, found " + words_[1]);
    return value;
  }

  double DiscountRate() const {
    RequireCount("DISCOUNT_RATE", 1, "one value (a fraction per year)");
    const double value = Real(1, "DISCOUNT_RATE");
    // A rate of ten percent is written 0.1; a 10 is refused here rather than taken as a
    // percentage.
    if (value < 0.0 || value >= 1.0)
      Fail("DISCOUNT_RATE is a fraction per year, at least 0 and below 1, found " + words_[1]);
    return value;
  }

  // Both go through Count, which refuses 0. So the default MinMembers of 0, every member must run,
  // is had only by leaving the keyword out.
  int MaxRuns() const { return Count("MAX_RUNS", "runs"); }
  int MinMembers() const { return Count("MIN_MEMBERS", "members"); }

  // The line's one value as a whole number of `what` above 0.
  int Count(const std::string& keyword, const std::string& what) const {
    RequireCount(keyword, 1, "one value");
    int count = 0;
    if (!ParseInteger(words_[1], count) || count < 1)
      Fail(keyword + " must be a whole number of " + what + " above 0, found \"" + words_[1] + "\"");
    return count;
  }

  double MinGain() const {
    RequireCount("MIN_GAIN", 1, "one value");
    const double value = Real(1, "MIN_GAIN");
    // Both ends are excluded: 0 and 1 are refused, 0.0001 is accepted.
    if (!(value > 0.0) || value >= 1.0) Fail("MIN_GAIN is a fraction above 0 and below 1, found " + words_[1]);
    return value;
  }

  // For example "INTERVALS 0 30 90" gives three intervals, while "INTERVALS 0 30 30" fails at
  // interval 3 because its start equals the one before.
  void ReadIntervals() {
    if (words_.size() < 2) Fail("INTERVALS takes the start of each control interval in days");
    for (std::size_t k = 1; k < words_.size(); ++k) {
      const double start = Real(k, "start of interval " + std::to_string(k));
      if (k == 1 && start != 0.0) Fail("the first interval starts at day 0, found " + words_[k]);
      // Each start is appended as soon as it passes, so back() is the start of interval k - 1 and
      // is there whenever k is above 1.
      if (k > 1 && !(start > setup_.Intervals.back()))
        Fail("interval " + std::to_string(k) + " starts at day " + words_[k] +
             ", not after interval " + std::to_string(k - 1) + ": the starts must rise");
      setup_.Intervals.push_back(start);
    }
    setup_.IntervalsLine = file_.LineNumber();
  }

  // Checks what the line alone can show; whether the well exists and can take the quantity is left
  // to CheckControl.
  void ReadControl() {
    RequireCount("CONTROL", 4, "a well, a quantity (WIR, LPR, OPR or BHP), a lower and an upper bound");
    TSetupControl control;
    control.WellName = words_[1];
    control.Quantity = ControlKindOf(words_[2]);
    if (control.Quantity == TControlKind::kNone)
      Fail("the controlled quantity of well " + words_[1] + " must be WIR, LPR, OPR or BHP, found \"" +
           words_[2] + "\"");
    control.Lower = Real(3, "lower bound of well " + words_[1]);
    control.Upper = Real(4, "upper bound of well " + words_[1]);
    if (control.Lower < 0.0) Fail("the lower bound of well " + words_[1] + " must not be negative, found " + words_[3]);
    // Equal bounds pass, which leaves the control a single value.
    if (control.Lower > control.Upper)
      Fail("the lower bound " + words_[3] + " of well " + words_[1] + " lies above its upper bound " + words_[4]);
    control.Line = file_.LineNumber();
    // Compared by name alone, so a well cannot have, say, both an LPR and a BHP control.
    for (const TSetupControl& earlier : setup_.Controls)
      if (earlier.WellName == control.WellName)
        Fail("well " + control.WellName + " is controlled twice (first at line " + std::to_string(earlier.Line) + ")");
    setup_.Controls.push_back(control);
  }

  void RequireGiven() const {
    // A missing keyword has no line of its own, so the error names the line where reading ended.
    const int last = file_.LineNumber();
    for (const char* keyword :
         {"OIL_PRICE", "WATER_PRODUCTION_COST", "WATER_INJECTION_COST", "DISCOUNT_RATE", "INTERVALS"})
      if (seen_.find(keyword) == seen_.end())
        throw TInputError(setup_.File, last, std::string("the setup gives no ") + keyword);
    // ReadItem does not enter CONTROL in seen_, so the list of controls is tested itself.
    if (setup_.Controls.empty()) throw TInputError(setup_.File, last, "the setup gives no CONTROL");
    RequireReachable(setup_.FieldInjectionMax, TControlKind::kWir, "FIELD_INJECTION_MAX");
    RequireReachable(setup_.FieldLiquidMax, TControlKind::kLpr, "FIELD_LIQUID_MAX");
  }

  // A field limit below the sum of its controls' lower bounds leaves no plan that keeps it.
  void RequireReachable(const TFieldLimit& limit, TControlKind quantity, const std::string& keyword) const {
    if (!limit.Given()) return;
    double lowest = 0.0;
    for (const TSetupControl& control : setup_.Controls)
      if (control.Quantity == quantity) lowest += control.Lower;
    // Two WIR controls with lower bounds 100 and 150 sum to 250: a FIELD_INJECTION_MAX of 200 is
    // refused and one of 250 passes. With no control of the quantity the sum is 0 and the limit
    // passes.
    if (lowest > limit.Max)
      throw TInputError(setup_.File, limit.Line,
                        keyword + " " + FormatFixed(limit.Max, 0, 2) + " lies below the sum of the lower bounds of its " +
                            ControlWord(quantity) + " controls, " + FormatFixed(lowest, 0, 2) + ": no plan can keep it");
  }

  TOptimizeSetup setup_;
  TInputFile file_;
  // The current line's words without its comment, the keyword at index 0.
  TStrVector words_;
  // Keyword to the line that first gave it.
  std::map<std::string, int> seen_;
};

// A well's control, target and status at the start of schedule record r, after its changes.
struct TWellAtRecord {
  TControlKind Control = TControlKind::kNone;
  double Target = 0.0;
  bool Open = true;
};

// Starts from the well as the deck defines it and replays the changes of records 0 to r in order,
// so the latest one wins. With a WCONTROL in records 0 and 3, record 2 still has the target of
// record 0.
TWellAtRecord WellAtRecord(const TCase& c, int w, int r) {
  const TWell& well = c.Wells[static_cast<std::size_t>(w)];
  TWellAtRecord at{well.Control[1], well.Target, well.Status[1] == "OPEN"};
  for (int k = 0; k <= r && k < static_cast<int>(c.Schedule.size()); ++k)
    for (const TScheduleChange& change : c.Schedule[static_cast<std::size_t>(k)].Changes) {
      if (change.Well != w) continue;
      // Control and target change together. Opening and closing leave both alone, so a well that
      // is reopened comes back with the control it had.
      if (change.Action == TScheduleAction::kControl) at.Control = change.Control, at.Target = change.Value;
      if (change.Action == TScheduleAction::kOpen) at.Open = true;
      if (change.Action == TScheduleAction::kClose) at.Open = false;
    }
  return at;
}

// Whether a control's bounds go beyond the well's own limit of the same quantity: a rate limit is a
// maximum, a producer's pressure limit a minimum and an injector's a maximum.
bool BeyondLimit(const TWell& well, const TSetupControl& control) {
  // The well's second control is its limit; when it is of another quantity there is nothing to
  // compare the bounds with.
  if (well.Control2 != control.Quantity) return false;
  // A producer's pressure may not fall below its limit, so with a limit of 100 a lower bound of 80
  // goes beyond it, whatever the upper bound.
  if (control.Quantity == TControlKind::kBhp && well.Kind == TWellKind::kProducer)
    return control.Lower < well.Target2;
  return control.Upper > well.Target2;
}

bool KindTakes(const TWell& well, TControlKind quantity) {
  if (quantity == TControlKind::kBhp) return true;
  if (well.Kind == TWellKind::kInjector) return quantity == TControlKind::kWir;
  return quantity == TControlKind::kLpr || quantity == TControlKind::kOpr;
}

// Turns each interval's start day into the index of the record that begins on that day.
void CheckIntervals(const TCase& c, TOptimizeSetup& setup) {
  const std::vector<double> starts = RecordStarts(c);
  // RecordStarts also gives the end of the last record, one entry more than there are records.
  setup.Records = static_cast<int>(starts.size()) - 1;
  const auto fail = [&](const std::string& what) { throw TInputError(setup.File, setup.IntervalsLine, what); };
  if (setup.Records < 1 || c.ScheduledDays <= 0.0)
    fail("the deck's schedule has no last report step, so the intervals have no end");
  // Emptied first so that checking the same setup again does not append a second set.
  setup.IntervalRecords.clear();
  for (std::size_t i = 0; i < setup.Intervals.size(); ++i) {
    const double day = setup.Intervals[i];
    const std::string name = "interval " + std::to_string(i + 1) + " (day " + FormatFixed(day, 0, 2) + ")";
    if (day >= starts.back())
      fail(name + " starts at or after the end of the schedule, day " + FormatFixed(starts.back(), 0, 2));
    int record = -1;
    // The tolerance absorbs rounding in the summed lengths: 1e-6 days up to day 1, then in
    // proportion, so 0.001 days at day 1000.
    for (int r = 0; r < setup.Records; ++r)
      if (std::fabs(starts[static_cast<std::size_t>(r)] - day) <= 1e-6 * std::max(1.0, day)) record = r;
    if (record < 0) fail(name + " does not start at the start of a report step of the deck");
    setup.IntervalRecords.push_back(record);
  }
}

// The records of interval i: [first, end).
void IntervalRecordRange(const TOptimizeSetup& setup, std::size_t i, int& first, int& end) {
  // With IntervalRecords {0, 2} and Records 5, interval 0 covers records 0 and 1 and interval 1
  // covers records 2 to 4.
  first = setup.IntervalRecords[i];
  end = i + 1 < setup.IntervalRecords.size() ? setup.IntervalRecords[i + 1] : setup.Records;
}

// Needs the interval records, so CheckIntervals must have run.
void CheckControl(const TCase& c, TOptimizeSetup& setup, TSetupControl& control) {
  const auto fail = [&](const std::string& what) { throw TInputError(setup.File, control.Line, what); };
  control.Well = WellNamed(c.Wells, control.WellName);
  // WellNamed answers 0 for no match, as wells count from 1.
  if (control.Well == 0) fail("the deck has no well " + control.WellName);
  const TWell& well = c.Wells[static_cast<std::size_t>(control.Well)];
  const std::string quantity = ControlWord(control.Quantity);
  if (!KindTakes(well, control.Quantity))
    fail("well " + well.Name + " is an " + WellKindWord(well.Kind) + ", which cannot be controlled by " + quantity);
  if (BeyondLimit(well, control))
    fail("the bounds of well " + well.Name + " go beyond its own " + quantity + " limit " +
         FormatFixed(well.Target2, 0, 2) + " in the deck");
  for (std::size_t i = 0; i < setup.Intervals.size(); ++i) {
    int first = 0, end = 0;
    IntervalRecordRange(setup, i, first, end);
    // Every record is tested, not just the first, since a CLOSED may come partway through an
    // interval.
    for (int r = first; r < end; ++r)
      if (!WellAtRecord(c, control.Well, r).Open)
        fail("well " + well.Name + " is closed in interval " + std::to_string(i + 1) +
             ": a closed well has no control to optimise");
    // DeckControlValue takes the starting value from this same record, so the quantity is compared
    // here.
    const TWellAtRecord at = WellAtRecord(c, control.Well, first);
    if (at.Control != control.Quantity)
      fail("the deck controls well " + well.Name + " by " + ControlWord(at.Control) + " at the start of interval " +
           std::to_string(i + 1) + ", not by " + quantity + ": its starting value would not be the deck's own");
  }
}

}  // namespace

TOptimizeSetup ReadOptimizeSetup(const std::string& path) { return TSetupReader(path).Read(); }

// Lengths of 10, 20 and 30 days give {0, 10, 30, 60}; an empty schedule gives {0}.
std::vector<double> RecordStarts(const TCase& c) {
  std::vector<double> starts = {0.0};
  for (const TReportStepRecord& record : c.Schedule) {
    // A faulted record adds no start, while the last record adds its end before the loop stops.
    if (record.Fault) break;
    starts.push_back(starts.back() + record.Length);
    if (record.Last) break;
  }
  return starts;
}

// The intervals come first because CheckControl walks their records.
void CheckSetupAgainstCase(const TCase& c, TOptimizeSetup& setup) {
  CheckIntervals(c, setup);
  for (TSetupControl& control : setup.Controls) CheckControl(c, setup, control);
}

// Neither index is checked: k must be below the number of controls and i below the number of
// intervals.
double DeckControlValue(const TCase& c, const TOptimizeSetup& setup, std::size_t k, std::size_t i) {
  return WellAtRecord(c, setup.Controls[k].Well, setup.IntervalRecords[i]).Target;
}

}  // namespace palvane
