// The progress of a run on standard output: simulated days of the schedule's total, time steps,
// Newton iterations, elapsed and remaining time. On a terminal it is one line redrawn in place at
// every time step; in a pipe or a log it is one plain line per report step, among the step lines.
// Quiet, standard output carries nothing at all.
#pragma once

#include <iostream>
#include <ostream>
#include <streambuf>
#include <string>

namespace palvane {

struct TState;
class TRunControl;

// The display of one run. It draws on a terminal from the time-step observer of the run's
// TRunControl, and reads the run's time steps from its TState.
class TProgressDisplay {
 public:
  TProgressDisplay() = default;
  TProgressDisplay(const TProgressDisplay&) = delete;
  TProgressDisplay& operator=(const TProgressDisplay&) = delete;

  // Starts the display and the clock of its estimates (`startTick` on MillisecondTicks). `quiet`
  // silences standard output until End.
  void Start(const TState& st, TRunControl& control, bool quiet, double startTick);
  // The days of the schedule up to its last report step, as the reader found them ahead of the
  // run; the display then shows the total and the remaining time. 0: unknown (the schedule has no
  // last report step, or a length is no number; its error comes when the run reaches it).
  void SetScheduledDays(double days) { totalDays_ = days; }
  // At the end of a report step: the plain line "    Progress           : ..." (with its line
  // end) in a pipe or log; on a terminal, the line is drawn again at the next time step.
  void ShowReportStep(const TState& st, const TRunControl& control);
  // Clears the terminal line and gives standard output back as it was.
  void End(TRunControl& control);
  // The run's console: standard output (through the eraser of the progress line on a terminal),
  // or nothing for a quiet run.
  std::ostream& Console() { return console_; }

 private:
  class TEraseFirst : public std::streambuf {
   public:
    void Attach(std::streambuf* terminal) { terminal_ = terminal; }
    std::streambuf* Terminal() const { return terminal_; }
    void Shown() { shown_ = true; }
    void Erase();

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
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
  enum class TMode { kOff, kTerminal, kLines };

  double ElapsedSeconds() const;
  void Draw(const TState& st, const TRunControl& control, double days);

  TMode mode_ = TMode::kOff;
  double startTick_ = 0.0, lastDraw_ = -1e300, totalDays_ = 0.0;
  bool quiet_ = false;
  TEraseFirst terminal_;
  TDiscard discard_;
  std::ostream console_{std::cout.rdbuf()};
};

// The time simulated up to the end of the last accepted time step, days.
double SimulatedDays(const TState& st);

// The figures of the display: `days` simulated of `totalDays` (0 when unknown), after `elapsed`
// seconds. `compact` is the terminal form.
std::string ProgressText(double days, double totalDays, int timeSteps, long long newtonIterations,
                         double elapsed, bool compact);

}  // namespace palvane
