/*
 * Shows how far a run has come by changing the buffer behind std::cout. StartProgress saves the
 * current buffer and picks a mode; quiet and terminal runs get a substitute buffer, while a pipe
 * or log keeps its own. On a terminal, the time-step observer calls Draw, which writes past the
 * substitute buffer, and ordinary std::cout output goes through it and wipes the drawn line first.
 * The modes share one TProgress record and ProgressText. EndProgress must follow each
 * StartProgress, since it alone restores the saved buffer.
 */
#include "Progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <streambuf>

#include "core/Clock.h"
#include "core/RunControl.h"
#include "core/TextFormats.h"
#include "core/uGlobalVariables.h"

namespace palvane {

namespace {

enum class TMode { kOff, kTerminal, kLines };

// Erases the progress line before anything else is written to the terminal, so that a warning or
// a step line never runs on from it; the line comes back at the next time step.
class TEraseFirst : public std::streambuf {
 public:
  void Attach(std::streambuf* terminal) { terminal_ = terminal; }
  std::streambuf* Terminal() const { return terminal_; }
  void Shown() { shown_ = true; }
  // The flag makes repeated calls cheap: after one wipe, nothing more is sent until Draw calls
  // Shown again. The sequence goes straight to terminal_, so it does not pass through overflow or
  // xsputn again.
  void Erase() {
    if (!shown_) return;
    shown_ = false;
    terminal_->sputn("\r\x1b[K", 4);
  }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    Erase();
    return terminal_->sputc(traits_type::to_char_type(c));
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    if (count > 0) Erase();
    return terminal_->sputn(text, count);
  }
  // A flush passes through without erasing, so flushing std::cout leaves the progress line on
  // display.
  int sync() override { return terminal_->pubsync(); }

 private:
  std::streambuf* terminal_ = nullptr;
  bool shown_ = false;
};

// Takes every character and keeps none: the standard output of a quiet run.
class TDiscard : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

struct TProgress {
  TMode Mode = TMode::kOff;
  // The hugely negative LastDraw makes the 100 ms test in DrawAtTimeStep succeed at once, so the
  // first time step draws without waiting.
  double StartTick = 0.0, LastDraw = -1e300, TotalDays = 0.0;
  std::streambuf* SavedBuffer = nullptr;
  TEraseFirst Terminal;
  TDiscard Discard;
};

TProgress& Display() {
  static TProgress progress;
  return progress;
}

double ElapsedSeconds() { return (MillisecondTicks() - Display().StartTick) / 1000.0; }

// h:mm:ss of `seconds`.
std::string ClockText(double seconds) {
  // Rounds to whole seconds before splitting, so no field can show 60: 3725.4 becomes 3725, which
  // gives 1:02:05. Negative input counts as 0.
  const long long whole = std::llround(std::max(seconds, 0.0));
  const long long minutes = whole / 60 % 60, secs = whole % 60;
  return FormatInt(whole / 3600) + ":" + (minutes < 10 ? "0" : "") + FormatInt(minutes) + ":" +
         (secs < 10 ? "0" : "") + FormatInt(secs);
}

// The columns of the terminal; 80 when it does not say.
std::size_t TerminalColumns() {
  winsize size{};
  // A width of 0 or 1 falls back to 80, because Draw subtracts one column and needs at least one
  // left.
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col;
  return 80;
}

void Draw(double days) {
  TProgress& progress = Display();
  std::string text =
      ProgressText(days, progress.TotalDays, NSteps, NewtonIterations(), ElapsedSeconds(), true);
  // A line that wrapped could not be drawn again in place.
  const std::size_t columns = TerminalColumns() - 1;
  if (text.size() > columns) text.resize(columns);
  // Writes to the real terminal buffer; going through std::cout would trigger the erase meant for
  // other output.
  std::streambuf* terminal = progress.Terminal.Terminal();
  terminal->sputc('\r');
  terminal->sputn(text.data(), static_cast<std::streamsize>(text.size()));
  // Clears what a longer previous line left to the right of the new text.
  terminal->sputn("\x1b[K", 3);
  terminal->pubsync();
  progress.Terminal.Shown();
  progress.LastDraw = MillisecondTicks();
}

// The time-step observer on a terminal: a redraw at most ten times a second.
void DrawAtTimeStep() {
  if (MillisecondTicks() - Display().LastDraw >= 100.0) Draw(SimulatedDays());
}

bool IsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace

double SimulatedDays() {
  // The size check comes before the indexing, so 0 is returned while StepTimes has no entry for
  // NSteps.
  if (NSteps >= 0 && static_cast<int>(StepTimes.size()) > NSteps) return StepTimes[NSteps];
  return 0.0;
}

std::string ProgressText(double days, double totalDays, int timeSteps, long long newtonIterations,
                         double elapsed, bool compact) {
  const std::string separator = compact ? "  " : ", ";
  std::string text = FormatFixed(days, 0, 1);
  if (totalDays > 0.0) {
    text += " of " + FormatFixed(totalDays, 0, 1) + " days (" +
            FormatFixed(100.0 * days / totalDays, 0, 1) + " %)";
  } else {
    text += " days";
  }
  text += separator + FormatInt(timeSteps) + (compact ? " steps" : " time steps");
  if (newtonIterations > 0)
    text += separator + FormatInt(newtonIterations) + (compact ? " Newton" : " Newton iterations");
  text += separator + "elapsed " + ClockText(elapsed);
  // Assumes the pace so far continues: 30 of 120 days in 10 s leaves 10 * 90 / 30 = 30 s.
  // Requiring days above 0 avoids a division by zero at the start.
  if (totalDays > 0.0 && days > 0.0)
    text += separator + "remaining " + ClockText(elapsed * std::max(totalDays - days, 0.0) / days);
  return text;
}

void StartProgress(bool quiet, double startTick) {
  TProgress& progress = Display();
  progress.StartTick = startTick;
  progress.LastDraw = -1e300;
  progress.TotalDays = 0.0;
  // Calling this twice without EndProgress between would save the substitute buffer as the
  // original, and on a terminal it would then forward to itself endlessly.
  progress.SavedBuffer = std::cout.rdbuf();
  if (quiet) {
    progress.Mode = TMode::kOff;
    std::cout.rdbuf(&progress.Discard);
  } else if (IsTerminal()) {
    progress.Mode = TMode::kTerminal;
    progress.Terminal.Attach(progress.SavedBuffer);
    std::cout.rdbuf(&progress.Terminal);
    SetTimeStepObserver(DrawAtTimeStep);
  } else {
    progress.Mode = TMode::kLines;
  }
}

void SetScheduledDays(double days) { Display().TotalDays = days; }

void ShowReportStepProgress() {
  TProgress& progress = Display();
  // The step lines that follow erase the terminal line; the next time step draws it again.
  if (progress.Mode == TMode::kTerminal) progress.LastDraw = -1e300;
  if (progress.Mode != TMode::kLines) return;
  std::cout << "    Progress           : "
            << ProgressText(CumTime, progress.TotalDays, NSteps, NewtonIterations(),
                            ElapsedSeconds(), false)
            << '\n'
            << std::flush;
}

// May be called repeatedly: after the first call the mode is kOff and the saved buffer is null, so
// a further call only flushes. RunCaseOnce relies on this after an interrupted or failed run.
void EndProgress() {
  TProgress& progress = Display();
  if (progress.Mode == TMode::kTerminal) {
    // The erase needs the attached terminal buffer and happens before later messages, so these
    // start on a clean line.
    progress.Terminal.Erase();
    SetTimeStepObserver(nullptr);
  }
  if (progress.SavedBuffer != nullptr) std::cout.rdbuf(progress.SavedBuffer);
  std::cout.flush();
  progress.SavedBuffer = nullptr;
  progress.Mode = TMode::kOff;
}

}  // namespace palvane
