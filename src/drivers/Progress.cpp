#include "drivers/Progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <streambuf>

#include "core/Clock.h"
#include "core/RunControl.h"
#include "core/State.h"
#include "core/TextFormats.h"

namespace palvane {

namespace {

// h:mm:ss of `seconds`.
std::string ClockText(double seconds) {
  const long long whole = std::llround(std::max(seconds, 0.0));
  const long long minutes = whole / 60 % 60, secs = whole % 60;
  return FormatInt(whole / 3600) + ":" + (minutes < 10 ? "0" : "") + FormatInt(minutes) + ":" +
         (secs < 10 ? "0" : "") + FormatInt(secs);
}

// The columns of the terminal; 80 when it does not say.
std::size_t TerminalColumns() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col;
  return 80;
}

bool IsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace

// Erases the progress line before anything else is written to the terminal, so that a warning or
// a step line never runs on from it; the line comes back at the next time step.
void TProgressDisplay::TEraseFirst::Erase() {
  if (!shown_) return;
  shown_ = false;
  terminal_->sputn("\r\x1b[K", 4);
}

TProgressDisplay::TEraseFirst::int_type TProgressDisplay::TEraseFirst::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  Erase();
  return terminal_->sputc(traits_type::to_char_type(c));
}

std::streamsize TProgressDisplay::TEraseFirst::xsputn(const char* text, std::streamsize count) {
  if (count > 0) Erase();
  return terminal_->sputn(text, count);
}

double TProgressDisplay::ElapsedSeconds() const { return (MillisecondTicks() - startTick_) / 1000.0; }

void TProgressDisplay::Draw(const TState& st, const TRunControl& control, double days) {
  std::string text = ProgressText(days, totalDays_, st.NSteps, control.NewtonIterations(), ElapsedSeconds(), true);
  // A line that wrapped could not be drawn again in place.
  const std::size_t columns = TerminalColumns() - 1;
  if (text.size() > columns) text.resize(columns);
  std::streambuf* terminal = terminal_.Terminal();
  terminal->sputc('\r');
  terminal->sputn(text.data(), static_cast<std::streamsize>(text.size()));
  terminal->sputn("\x1b[K", 3);
  terminal->pubsync();
  terminal_.Shown();
  lastDraw_ = MillisecondTicks();
}


double SimulatedDays(const TState& st) {
  if (st.NSteps >= 0 && static_cast<int>(st.StepTimes.size()) > st.NSteps) return st.StepTimes[st.NSteps];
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
  if (totalDays > 0.0 && days > 0.0)
    text += separator + "remaining " + ClockText(elapsed * std::max(totalDays - days, 0.0) / days);
  return text;
}

void TProgressDisplay::Start(const TState& st, TRunControl& control, bool quiet, double startTick) {
  startTick_ = startTick;
  lastDraw_ = -1e300;
  totalDays_ = 0.0;
  quiet_ = quiet;
  if (quiet) {
    mode_ = TMode::kOff;
    console_.rdbuf(&discard_);
  } else if (IsTerminal()) {
    mode_ = TMode::kTerminal;
    terminal_.Attach(std::cout.rdbuf());
    console_.rdbuf(&terminal_);
    // The observer is told at every time step: a redraw at most ten times a second.
    control.SetTimeStepObserver([this, &st, &control] {
      if (MillisecondTicks() - lastDraw_ >= 100.0) Draw(st, control, SimulatedDays(st));
    });
  } else {
    mode_ = TMode::kLines;
  }
}

void TProgressDisplay::ShowReportStep(const TState& st, const TRunControl& control) {
  // The step lines that follow erase the terminal line; the next time step draws it again.
  if (mode_ == TMode::kTerminal) lastDraw_ = -1e300;
  if (mode_ != TMode::kLines) return;
  console_ << "    Progress           : "
           << ProgressText(st.CumTime, totalDays_, st.NSteps, control.NewtonIterations(), ElapsedSeconds(), false)
           << '\n'
           << std::flush;
}

void TProgressDisplay::End(TRunControl& control) {
  if (mode_ == TMode::kTerminal) {
    terminal_.Erase();
    control.SetTimeStepObserver(nullptr);
  }
  console_.flush();
  // A quiet run stays quiet to its end.
  if (!quiet_) console_.rdbuf(std::cout.rdbuf());
  mode_ = TMode::kOff;
}

}  // namespace palvane
