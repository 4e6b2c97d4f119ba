/*
 * Turns a vector of control values into schedule changes and prints the schedule as deck text.
 * ApplyControlPlan edits c.Schedule in place, and ScheduleText prints whatever the schedule then
 * holds, so a plan shows in the text only once applied. ScheduleLines should be asked before that:
 * removing the first record's changes can move its start to a later line.
 */
#include "input/ControlPlan.h"

#include <algorithm>

#include "core/RunKinds.h"
#include "core/TextFormats.h"

namespace palvane {

namespace {

void RemoveControlChanges(TReportStepRecord& record, int well) {
  std::erase_if(record.Changes, [well](const TScheduleChange& change) {
    return change.Well == well && change.Action == TScheduleAction::kControl;
  });
}

// A largest-step change returns before change.Well is used as an index.
std::string ChangeLine(const TCase& c, const TScheduleChange& change) {
  const std::string value = change.ValueText.empty() ? FormatShortest(change.Value) : change.ValueText;
  if (change.Action == TScheduleAction::kLargestStep) return "MAXTSTEP " + value;
  const std::string& well = c.Wells[static_cast<std::size_t>(change.Well)].Name;
  if (change.Action == TScheduleAction::kControl)
    return "WCONTROL " + well + " " + ControlWord(change.Control) + " " + value;
  return ScheduleWord(change.Action) + " " + well;
}

}  // namespace

// If two controls name the same well, the later one wins, since its removal pass also erases the
// change just added.
void ApplyControlPlan(TCase& c, const TOptimizeSetup& setup, const std::vector<double>& values) {
  const std::size_t intervals = setup.Intervals.size();
  for (std::size_t k = 0; k < setup.Controls.size(); ++k) {
    const TSetupControl& control = setup.Controls[k];
    for (std::size_t i = 0; i < intervals; ++i) {
      const int first = setup.IntervalRecords[i];
      // With IntervalRecords {0, 4} and Records 10, the intervals cover records 0 to 3 and 4 to 9.
      const int end = i + 1 < intervals ? setup.IntervalRecords[i + 1] : setup.Records;
      for (int r = first; r < end; ++r) RemoveControlChanges(c.Schedule[static_cast<std::size_t>(r)], control.Well);
      TScheduleChange change;
      change.Action = TScheduleAction::kControl;
      change.Well = control.Well;
      change.Control = control.Quantity;
      change.Value = values[k * intervals + i];
      change.ValueText = FormatShortest(change.Value);
      // Borrowing the record's own line leaves the minimum taken in ScheduleLines unaffected by
      // added changes.
      change.Line = c.Schedule[static_cast<std::size_t>(first)].Line;
      c.Schedule[static_cast<std::size_t>(first)].Changes.push_back(change);
    }
  }
}

std::vector<double> DeckPlan(const TCase& c, const TOptimizeSetup& setup) {
  std::vector<double> values;
  for (std::size_t k = 0; k < setup.Controls.size(); ++k)
    for (std::size_t i = 0; i < setup.Intervals.size(); ++i) values.push_back(DeckControlValue(c, setup, k, i));
  return values;
}

std::string ScheduleText(const TCase& c) {
  std::string text;
  for (std::size_t r = 0; r < c.Schedule.size(); ++r) {
    const TReportStepRecord& record = c.Schedule[r];
    for (const TScheduleChange& change : record.Changes) text += ChangeLine(c, change) + "\n";
    if (record.Last) text += "LAST_TIME\n";
    text += "RPTSTEP " + FormatShortest(record.Length);
    // The last line gets no line break; the caller supplies it.
    if (r + 1 < c.Schedule.size()) text += "\n";
  }
  return text;
}

TLineRange ScheduleLines(const TCase& c) {
  // front() and back() need at least one record.
  if (c.Schedule.empty()) return {};
  int first = c.Schedule.front().Line;
  for (const TScheduleChange& change : c.Schedule.front().Changes) first = std::min(first, change.Line);
  return {first, c.Schedule.back().Line};
}

}  // namespace palvane
