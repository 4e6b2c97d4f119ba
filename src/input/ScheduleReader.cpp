#include "input/ScheduleReader.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <map>

#include "core/Calendar.h"
#include "core/Errors.h"
#include "core/uSplitString.h"
#include "input/DeckWarnings.h"
#include "input/uReadInputData.h"
#include "input/uReadMaps.h"

namespace palvane {

namespace {

// The words that users of the field's other decks write for what the schedule says otherwise.
const std::map<std::string, std::string> kFieldHabits = {
    {"TSTEP", "report steps are RPTSTEP lines (RPTSTEP days)"},
    {"DATES", "report steps are RPTSTEP lines of days, not dates"},
    {"END", "the last report step is the record that holds LAST_TIME before its RPTSTEP line"},
    {"SHUT", "a well is closed by CLOSED well"},
    {"WELOPEN", "a well is opened by OPEN well"},
};

bool IsKeyword(const std::string& word) {
  return std::find(kScheduleKeywords.begin(), kScheduleKeywords.end(), word) !=
         kScheduleKeywords.end();
}

// Capitals and underscores only, as every keyword is; a remark or a label in small letters is not.
bool LooksLikeKeyword(const std::string& word) {
  const auto capitalOrUnderscore = [](char c) { return (c >= 'A' && c <= 'Z') || c == '_'; };
  return word.size() >= 2 && std::all_of(word.begin(), word.end(), capitalOrUnderscore);
}

// Why a schedule that ends without a last report step is wrong, for the warning when it is read
// and the error when the run reaches its end: at `Line`, `Fault`, then `Hint` (where LAST_TIME
// belongs).
struct TScheduleEnd {
  int Line = 0;
  std::string Fault, Hint;
};

// `lastTimeLine`: the line of a LAST_TIME that no RPTSTEP line follows, or 0; `reportStepLine`:
// the line of the last RPTSTEP line, or 0; `endLine`: the last line of the file.
TScheduleEnd ScheduleEnd(int lastTimeLine, int reportStepLine, int endLine) {
  const std::string where =
      "before the RPTSTEP line of the last report step" +
      (reportStepLine > 0 ? " (line " + std::to_string(reportStepLine) + ")" : std::string());
  if (lastTimeLine > 0)
    return {lastTimeLine, "LAST_TIME is followed by no RPTSTEP line", "LAST_TIME belongs " + where};
  if (reportStepLine > 0)
    return {reportStepLine, "the schedule ends without LAST_TIME",
            "LAST_TIME marks the last report step and belongs " + where};
  return {endLine, "the schedule holds no RPTSTEP line",
          "each report step is a record that ends with its RPTSTEP line, and the last one holds "
          "LAST_TIME"};
}

// One pass over the schedule's lines. The records are read until the first fault; the lines after
// it are still looked at for the warnings and the scheduled days, as a run that never reaches
// them would otherwise keep them to itself.
class TScheduleReader {
 public:
  TScheduleReader(TCase& c, TInputFile& file, const TRunOptions& options)
      : c_(c), file_(file), options_(options) {}

  void Read() {
    c_.Schedule.clear();
    c_.ScheduledDays = 0.0;
    TStrVector tokens;
    while (NextDataLine(file_, tokens)) {
      const std::string& keyword = tokens[0];
      if (keyword == "RPTSTEP") {
        reportStepLine_ = file_.LineNumber();
        CountDays(tokens);
        Guarded([&] { EndRecord(tokens); });
        if (lastTimeLine_ > 0) {
          c_.ScheduledDays = daysKnown_ ? days_ : 0.0;
          return;
        }
      } else if (keyword == "LAST_TIME") {
        if (lastTimeLine_ == 0) lastTimeLine_ = file_.LineNumber();
        if (!faulted_) record_.Last = true;
      } else if (IsKeyword(keyword)) {
        Guarded([&] { ReadChange(tokens); });
      } else {
        CheckSkippedLine(keyword);
      }
    }
    EndWithoutLastReportStep();
  }

 private:
  // Runs `read` on the record being read, unless an earlier one failed; a failure becomes the
  // record's fault, and the record the last one.
  void Guarded(const std::function<void()>& read) {
    if (faulted_) return;
    try {
      read();
      return;
    } catch (const TInputError& error) {
      record_.Fault = error;
    } catch (const std::exception& error) {
      record_.Fault = TInputError(file_.Name(), file_.LineNumber(), error.what());
    }
    faulted_ = true;
    c_.Schedule.push_back(std::move(record_));
  }

  void CountDays(const TStrVector& tokens) {
    double length = 0.0;
    daysKnown_ = daysKnown_ && tokens.size() >= 2 && ParseReal(tokens[1], length);
    days_ += length;
  }

  // The RPTSTEP line: the length of the report step, which ends within the calendar (on
  // 9999-12-31 at the latest): a longer one would give a date that cannot be written and, step
  // after step of at most MaxTStep days, a run that never ends.
  void EndRecord(const TStrVector& tokens) {
    const double length = TokenReal(tokens, 1, file_, "report step length");
    if (!(length > 0.0)) file_.Fail("the report step length must be above 0, found " + tokens[1]);
    double lastDay = 0.0;
    TryEncodeDate(9999, 12, 31, lastDay);
    if (c_.StartDate + scheduledSoFar_ + length > lastDay)
      file_.Fail("the report step of " + tokens[1] + " days takes the date past 9999-12-31");
    scheduledSoFar_ += length;
    record_.Length = length;
    record_.Line = file_.LineNumber();
    c_.Schedule.push_back(std::move(record_));
    record_ = TReportStepRecord{};
  }

  void ReadChange(const TStrVector& tokens) {
    const std::string& keyword = tokens[0];
    TScheduleChange change;
    change.Line = file_.LineNumber();
    if (keyword == "MAXTSTEP") {
      ReadLargestTimeStep(tokens, change);
    } else if (keyword == "WCONTROL") {
      ReadControl(tokens, change);
    } else {
      change.Action = keyword == "OPEN" ? TScheduleAction::kOpen : TScheduleAction::kClose;
      change.Well = NamedWell(tokens, keyword);
    }
    record_.Changes.push_back(std::move(change));
  }

  // A largest time step that is not positive would hold every step at the smallest one.
  void ReadLargestTimeStep(const TStrVector& tokens, TScheduleChange& change) {
    const double days = TokenReal(tokens, 1, file_, "largest time step of MAXTSTEP");
    if (!(days > 0.0)) file_.Fail("the largest time step must be above 0, found " + tokens[1]);
    if (days < c_.MinTStep)
      file_.Fail("the largest time step must not be below the smallest time step (" +
                 ValueText(c_.MinTStep) + " days), found " + tokens[1]);
    change.Action = TScheduleAction::kLargestStep;
    change.Value = days;
    change.ValueText = tokens[1];
  }

  void ReadControl(const TStrVector& tokens, TScheduleChange& change) {
    change.Action = TScheduleAction::kControl;
    change.Well = NamedWell(tokens, "WCONTROL");
    const std::string type = TokenWord(tokens, 2, file_, "control type of WCONTROL");
    RequireControlOfKind(c_.Wells[static_cast<std::size_t>(change.Well)], type, file_);
    const double value = TokenReal(tokens, 3, file_, "control value of WCONTROL");
    RequireControlValue(type, value, tokens[3], file_);
    change.Control = ControlKindOf(type);
    change.Value = value;
    change.ValueText = tokens[3];
  }

  // The well that token 1 names; a name that matches no well is an error, so that a misspelt name
  // never leaves a change silently undone.
  int NamedWell(const TStrVector& tokens, const std::string& keyword) {
    const std::string& name = TokenWord(tokens, 1, file_, "well name of " + keyword);
    const int w = WellNamed(c_.Wells, name);
    if (w == 0) file_.Fail(keyword + " names no existing well: \"" + name + "\"");
    return w;
  }

  // A line that the schedule skips, whose first word is `word`.
  void CheckSkippedLine(const std::string& word) {
    if (!LooksLikeKeyword(word) && !IsKeyword(UpperCase(word))) return;
    std::string hint;
    if (const auto habit = kFieldHabits.find(word); habit != kFieldHabits.end())
      hint = habit->second;
    else if (const std::string nearest = NearestKnownWord(word, kScheduleKeywords); !nearest.empty())
      hint = "did you mean " + nearest + "?";
    TakeWithDefault(c_, options_, file_.Name(), file_.LineNumber(),
                    "schedule keyword \"" + word + "\" is not " + KnownWordsText(kScheduleKeywords),
                    "the line is skipped", hint);
  }

  // The end of the file within a record: the schedule has no last report step. The warning comes
  // now; the error, when the run reaches the record, names the line where LAST_TIME is misplaced
  // or missing rather than the end of the file.
  void EndWithoutLastReportStep() {
    const TScheduleEnd end = ScheduleEnd(lastTimeLine_, reportStepLine_, file_.LineNumber());
    const std::string when =
        reportStepLine_ > 0 ? "after its last report step" : "before its first report step";
    TakeWithDefault(c_, options_, file_.Name(), end.Line, end.Fault,
                    "the run will end in an error " + when, end.Hint);
    if (faulted_) return;
    record_.Fault = TInputError(file_.Name(), end.Line, end.Fault + "; " + end.Hint);
    c_.Schedule.push_back(std::move(record_));
  }

  TCase& c_;
  TInputFile& file_;
  const TRunOptions& options_;
  TReportStepRecord record_;    // the record being read
  bool faulted_ = false;        // a record held a fault: no record follows it
  double scheduledSoFar_ = 0.0;  // days of the records read
  double days_ = 0.0;           // of every RPTSTEP line, read or not
  bool daysKnown_ = true;
  int lastTimeLine_ = 0, reportStepLine_ = 0;
};

}  // namespace

void ReadSchedule(TCase& c, TInputFile& file, const TRunOptions& options) {
  TScheduleReader(c, file, options).Read();
}

}  // namespace palvane
