/*
 * Edits a case's schedule in place, where a record's start day is not stored but summed from the
 * lengths before it. Setting a well's control first checks the input, then cuts the report step at
 * the given day, finds the record that now starts there, and replaces the well's control changes
 * from that record on. The checks come first so that refused input leaves the schedule as it was.
 */
#include "drivers/ScheduleEdit.h"

#include <cmath>
#include <stdexcept>

#include "core/RunKinds.h"
#include "core/Schedule.h"
#include "input/uReadMaps.h"

namespace palvane {

namespace {

// A millionth of a day: the tolerance of the report times (SummaryTime).
constexpr double kDayTolerance = 1e-6;

double ScheduleEndDay(const TCase& c) { return RecordStartDay(c, c.Schedule.size()); }

// The record that begins at `day`, once SplitReportStepAt has made one begin there.
std::size_t RecordStartingAt(const TCase& c, double day) {
  // With records of 10 and 20 days, day 10 gives index 1. A day inside a record with `Fault` set
  // was left uncut, so it reaches the throw, before any change has been erased.
  for (std::size_t k = 0; k < c.Schedule.size(); ++k)
    if (std::fabs(RecordStartDay(c, k) - day) <= kDayTolerance) return k;
  throw std::invalid_argument("no report step starts at day " + ValueText(day));
}

bool ChangesControlOf(const TScheduleChange& change, int well) {
  return change.Action == TScheduleAction::kControl && change.Well == well;
}

void EraseControlChanges(std::vector<TScheduleChange>& changes, int well) {
  std::erase_if(changes, [well](const TScheduleChange& change) { return ChangesControlOf(change, well); });
}

}  // namespace

double RecordStartDay(const TCase& c, std::size_t k) {
  double day = 0.0;
  for (std::size_t r = 0; r < k && r < c.Schedule.size(); ++r) day += c.Schedule[r].Length;
  return day;
}

void SplitReportStepAt(TCase& c, double day) {
  double start = 0.0;
  for (std::size_t k = 0; k < c.Schedule.size(); ++k) {
    TReportStepRecord& record = c.Schedule[k];
    const double end = start + record.Length;
    // The margin at both ends keeps a cut from making a record shorter than the tolerance.
    if (day > start + kDayTolerance && day < end - kDayTolerance) {
      if (record.Fault) return;
      TReportStepRecord rest;
      rest.Length = end - day;
      rest.Line = record.Line;
      rest.Last = record.Last;
      record.Length = day - start;
      record.Last = false;
      // The insertion may move the records, so `record` must not be used after it.
      c.Schedule.insert(c.Schedule.begin() + static_cast<std::ptrdiff_t>(k) + 1, rest);
      return;
    }
    start = end;
  }
}

void SetWellControl(TCase& c, const std::string& well, const std::string& control, double value,
                    double day) {
  const int w = WellNamed(c.Wells, well);
  if (w == 0) throw std::invalid_argument("no well is named \"" + well + "\"");
  const TControlKind kind = ControlKindOf(control);
  const TWell& target = c.Wells[static_cast<std::size_t>(w)];
  if (!IsControlOfWellKind(target.Kind, kind))
    throw std::invalid_argument("\"" + control + "\" is not a control of " +
                                (target.Kind == TWellKind::kProducer ? "producer " : "injector ") +
                                well + ": expected " + ControlsOfWellKind(target.Kind));
  if (!std::isfinite(value) || value < 0.0)
    throw std::invalid_argument("the target of " + control + " must be a number not below 0, found " +
                                ValueText(value));
  // An empty schedule ends at day 0, so every day is refused.
  if (!std::isfinite(day) || day < 0.0 || day >= ScheduleEndDay(c) - kDayTolerance)
    throw std::invalid_argument("day " + ValueText(day) + " is not within the schedule, which ends at day " +
                                ValueText(ScheduleEndDay(c)));

  SplitReportStepAt(c, day);
  const std::size_t first = RecordStartingAt(c, day);
  // Starts at `first` itself, so the new change must be added after this loop or it would be
  // erased too. Earlier records and other wells keep their changes.
  for (std::size_t k = first; k < c.Schedule.size(); ++k) EraseControlChanges(c.Schedule[k].Changes, w);
  TScheduleChange change;
  change.Action = TScheduleAction::kControl;
  change.Well = w;
  change.Control = kind;
  change.Value = value;
  change.ValueText = ValueText(value);
  change.Line = c.Schedule[first].Line;
  c.Schedule[first].Changes.push_back(change);
}

}  // namespace palvane
