#include "core/Schedule.h"

#include <ostream>

#include "core/Case.h"
#include "core/RunFiles.h"
#include "core/State.h"

namespace palvane {

namespace {

const std::string kScheduleWords[] = {"MAXTSTEP", "WCONTROL", "OPEN", "CLOSED", "WLIMIT"};

// The history entry a change writes: that of the first time step of the coming report step. The
// steps already taken keep the controls, statuses and rates they ran with, which the objective of
// history matching and its gradient read back after the run; the step loop carries the change on
// from there. The histories are made long enough to hold the entry.
std::size_t ChangeEntry(TState& st) {
  const int k = st.NSteps + 1;
  SizeStepHistories(st, k);
  return static_cast<std::size_t>(k);
}

void ChangeControl(TWell& well, std::size_t k, const TScheduleChange& change) {
  well.Control[k] = change.Control;
  well.Target = change.Value;
  if (TVector* history = ControlHistory(well, change.Control)) (*history)[k] = change.Value;
}

void ChangeLimit(TWell& well, std::size_t k, const TScheduleChange& change) {
  well.Control2 = change.Control;
  well.Target2 = change.Value;
  if (TVector* history = ControlHistory(well, change.Control)) (*history)[k] = change.Value;
}

void ChangeStatus(const TCase& c, TState& st, TRunFiles& files, TWell& well, std::size_t k,
                  const std::string& status) {
  well.Status[k] = status;
  st.NextTStep = c.InitTStep;
  const std::string message = "MESSAGE: " + status + " Well " + well.Name + "\n\n";
  files.OutFile << message;
  *files.Console << message;
}

void ApplyChange(const TCase& c, TState& st, TRunFiles& files, const TScheduleChange& change) {
  if (change.Action == TScheduleAction::kLargestStep) {
    st.MaxTStep = change.Value;
    return;
  }
  TWell& well = st.Wells[static_cast<std::size_t>(change.Well)];
  const std::size_t k = ChangeEntry(st);
  if (change.Action == TScheduleAction::kControl)
    ChangeControl(well, k, change);
  else if (change.Action == TScheduleAction::kLimit)
    ChangeLimit(well, k, change);
  else
    ChangeStatus(c, st, files, well, k, ScheduleWord(change.Action));
}

}  // namespace

const std::string& ScheduleWord(TScheduleAction action) {
  return kScheduleWords[static_cast<int>(action)];
}

void ApplyScheduleRecord(const TCase& c, TState& st, TRunFiles& files) {
  const std::size_t k = static_cast<std::size_t>(st.ReportStep - 1);
  if (st.ReportStep < 1 || k >= c.Schedule.size())
    throw TRunError("the schedule holds no record for report step " +
                    std::to_string(st.ReportStep));
  const TReportStepRecord& record = c.Schedule[k];
  for (const TScheduleChange& change : record.Changes) ApplyChange(c, st, files, change);
  if (record.Last) st.LastReportStep = true;
  if (record.Fault) throw *record.Fault;
  st.ReportStepSize = record.Length;
}

}  // namespace palvane
