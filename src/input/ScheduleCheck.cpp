/*
 * Scans the schedule ahead on a second TInputFile, so the caller's file keeps its position.
 * CheckSchedule adds up the RPTSTEP lengths until the one that follows LAST_TIME, and passes lines
 * with an unknown first word to CheckSkippedLine for a warning. If the file ends first,
 * ScheduleEnd words the fault and the result is 0 days.
 */
#include "input/ScheduleCheck.h"

#include <algorithm>
#include <map>

#include "core/InputFile.h"
#include "core/RunOptions.h"
#include "core/uSplitString.h"
#include "input/DeckWarnings.h"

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

// Exact match, capitals included; CheckSkippedLine raises the word to capitals itself to catch
// "rptstep".
bool IsKeyword(const std::string& word) {
  return std::find(kScheduleKeywords.begin(), kScheduleKeywords.end(), word) !=
         kScheduleKeywords.end();
}

// Capitals and underscores only, as every keyword is; a remark or a label in small letters is not.
bool LooksLikeKeyword(const std::string& word) {
  const auto capitalOrUnderscore = [](char c) { return (c >= 'A' && c <= 'Z') || c == '_'; };
  return word.size() >= 2 && std::all_of(word.begin(), word.end(), capitalOrUnderscore);
}

// A line of `schedule` that the reader skips, whose first word is `word`.
void CheckSkippedLine(TCase& c, const TInputFile& schedule, const TRunOptions& options,
                      const std::string& word) {
  // "RPTSTP" and "rptstep" get past this line and are warned of; "remark" is skipped without a
  // word.
  if (!LooksLikeKeyword(word) && !IsKeyword(UpperCase(word))) return;
  std::string hint;
  if (const auto habit = kFieldHabits.find(word); habit != kFieldHabits.end())
    hint = habit->second;
  else if (const std::string nearest = NearestKnownWord(word, kScheduleKeywords); !nearest.empty())
    hint = "did you mean " + nearest + "?";
  TakeWithDefault(c, options, schedule.Name(), schedule.LineNumber(),
                  "schedule keyword \"" + word + "\" is not " + KnownWordsText(kScheduleKeywords),
                  "the line is skipped", hint);
}

}  // namespace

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

double CheckSchedule(TCase& c, const TInputFile& file, const TRunOptions& options) {
  TInputFile schedule;
  // A file that cannot be opened here gives 0 days and no warning.
  if (!schedule.Open(file.Name(), c.InputFilesRead)) return 0.0;
  std::string text;
  // Catches up with the caller's file, so the scan begins at the line after its current one.
  while (schedule.LineNumber() < file.LineNumber())
    if (!schedule.ReadLine(text)) return 0.0;
  double days = 0.0;
  bool daysKnown = true;
  int lastTimeLine = 0, reportStepLine = 0;
  TStrVector tokens;
  while (NextDataLine(schedule, tokens)) {
    const std::string& keyword = tokens[0];
    if (keyword == "RPTSTEP") {
      reportStepLine = schedule.LineNumber();
      double length = 0.0;
      // One unreadable length makes the total unknown for good, but the scan goes on so that later
      // lines still get their warnings.
      daysKnown = daysKnown && tokens.size() >= 2 && ParseReal(tokens[1], length);
      days += length;
      // Lines after the last report step are not looked at.
      if (lastTimeLine > 0) return daysKnown ? days : 0.0;
    } else if (keyword == "LAST_TIME") {
      // Keeps the first LAST_TIME when it is repeated.
      if (lastTimeLine == 0) lastTimeLine = schedule.LineNumber();
    } else if (!IsKeyword(keyword)) {
      CheckSkippedLine(c, schedule, options, keyword);
    }
  }
  // Reached only when no RPTSTEP line follows a LAST_TIME.
  const TScheduleEnd end = ScheduleEnd(lastTimeLine, reportStepLine, schedule.LineNumber());
  const std::string when = reportStepLine > 0 ? "after its last report step" : "before its first report step";
  TakeWithDefault(c, options, schedule.Name(), end.Line, end.Fault,
                  "the run will end in an error " + when, end.Hint);
  return 0.0;
}

}  // namespace palvane
