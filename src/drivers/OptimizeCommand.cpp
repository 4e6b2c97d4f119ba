#include "drivers/OptimizeCommand.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <string_view>
#include <thread>

#include "core/Clock.h"
#include "core/Errors.h"
#include "core/ExitStatus.h"
#include "core/OutputFiles.h"
#include "core/RunControl.h"
#include "core/TextFormats.h"
#include "drivers/RunCommand.h"
#include "drivers/ViewCommand.h"
#include "ensemble/EnsembleFolder.h"
#include "history/NpvAdjoint.h"
#include "history/uAdjointFiles.h"
#include "input/ControlPlan.h"
#include "input/DeckCopy.h"
#include "optimisers/BoundedLbfgs.h"

namespace palvane {

namespace {

TNpvPrices PricesOf(const TOptimizeSetup& setup) {
  return {setup.OilPrice, setup.WaterProductionCost, setup.WaterInjectionCost, setup.DiscountRate};
}

// The targets of the plan in its order: control k in interval i is entry k * intervals + i.
std::vector<TNpvTarget> PlanTargets(const TOptimizeSetup& setup) {
  std::vector<TNpvTarget> targets;
  const std::vector<double>& starts = setup.Intervals;
  for (const TSetupControl& control : setup.Controls)
    for (std::size_t i = 0; i < starts.size(); ++i)
      targets.push_back({control.Well, control.Quantity, starts[i],
                         i + 1 < starts.size() ? starts[i + 1] : std::numeric_limits<double>::infinity()});
  return targets;
}

std::string ExtensionOf(const std::string& deck) {
  const std::string fileName = std::filesystem::path(deck).filename().string();
  const std::size_t dot = fileName.rfind('.');
  return dot == std::string::npos || dot == 0 ? "" : fileName.substr(dot);
}

// ---------------------------------------------------------------------------------------------
// The plan in the optimiser's variables: each value scaled to [0, 1] between its bounds, the field
// limits kept by projection.

class TScaledPlan {
 public:
  explicit TScaledPlan(const TOptimizeSetup& setup) : setup_(setup) {
    const std::size_t intervals = setup.Intervals.size();
    for (const TSetupControl& control : setup.Controls)
      for (std::size_t i = 0; i < intervals; ++i) {
        lower_.push_back(control.Lower);
        range_.push_back(control.Upper - control.Lower);
      }
    for (std::size_t i = 0; i < intervals; ++i) {
      AddGroup(setup.FieldInjectionMax, TControlKind::kWir, i);
      AddGroup(setup.FieldLiquidMax, TControlKind::kLpr, i);
    }
  }

  std::size_t Size() const { return lower_.size(); }
  std::vector<double> Values(const std::vector<double>& y) const {
    std::vector<double> x(y.size());
    for (std::size_t j = 0; j < y.size(); ++j) x[j] = lower_[j] + range_[j] * y[j];
    return x;
  }
  std::vector<double> Scaled(const std::vector<double>& x) const {
    std::vector<double> y(x.size(), 0.0);
    for (std::size_t j = 0; j < x.size(); ++j) y[j] = range_[j] > 0.0 ? (x[j] - lower_[j]) / range_[j] : 0.0;
    return y;
  }
  // d/dy of a function whose gradient in the values is g.
  std::vector<double> ScaledGradient(const std::vector<double>& g) const {
    std::vector<double> gy(g.size());
    for (std::size_t j = 0; j < g.size(); ++j) gy[j] = range_[j] * g[j];
    return gy;
  }

  // y := the nearest point of the box [0, 1] whose values keep every field limit: in each limit's
  // group sum r_j y_j <= b, which y_j = clamp(y_j - mu r_j) meets for the smallest mu >= 0 that
  // bisection finds, taken from the feasible side.
  void Project(std::vector<double>& y) const {
    for (double& v : y) v = std::clamp(v, 0.0, 1.0);
    for (const TGroup& group : groups_) {
      if (GroupSum(group, y, 0.0) <= group.Bound) continue;
      double low = 0.0, high = 1.0;
      while (GroupSum(group, y, high) > group.Bound) high *= 2.0;
      for (int k = 0; k < 100; ++k) {
        const double mid = 0.5 * (low + high);
        (GroupSum(group, y, mid) > group.Bound ? low : high) = mid;
      }
      for (const std::size_t j : group.Members) y[j] = std::clamp(y[j] - high * range_[j], 0.0, 1.0);
    }
  }

  // The largest amount by which the values break a bound or a field limit (0 when none does), in
  // the units of the controls.
  double LargestViolation(const std::vector<double>& x) const {
    double worst = 0.0;
    for (std::size_t j = 0; j < x.size(); ++j)
      worst = std::max({worst, lower_[j] - x[j], x[j] - (lower_[j] + range_[j])});
    for (const TGroup& group : groups_) {
      double sum = 0.0;
      for (const std::size_t j : group.Members) sum += x[j];
      worst = std::max(worst, sum - group.Max);
    }
    return worst;
  }

 private:
  struct TGroup {
    std::vector<std::size_t> Members;
    double Max = 0.0;    // of the sum of the members' values
    double Bound = 0.0;  // of sum range_j y_j: Max less the members' lower bounds
  };

  void AddGroup(const TFieldLimit& limit, TControlKind quantity, std::size_t interval) {
    if (!limit.Given()) return;
    TGroup group;
    group.Max = group.Bound = limit.Max;
    const std::size_t intervals = setup_.Intervals.size();
    for (std::size_t k = 0; k < setup_.Controls.size(); ++k) {
      if (setup_.Controls[k].Quantity != quantity) continue;
      group.Members.push_back(k * intervals + interval);
      group.Bound -= setup_.Controls[k].Lower;
    }
    if (!group.Members.empty()) groups_.push_back(group);
  }

  double GroupSum(const TGroup& group, const std::vector<double>& y, double mu) const {
    double sum = 0.0;
    for (const std::size_t j : group.Members) sum += range_[j] * std::clamp(y[j] - mu * range_[j], 0.0, 1.0);
    return sum;
  }

  const TOptimizeSetup& setup_;
  std::vector<double> lower_, range_;
  std::vector<TGroup> groups_;
};

// ---------------------------------------------------------------------------------------------
// The optimisation's files.

struct TEvaluation {
  int Run = 0, Iteration = 0;
  double Npv = 0.0, Spread = 0.0, GradientNorm = 0.0, Violation = 0.0, Seconds = 0.0;
  int Members = 0, RunsUsed = 0;  // members that ran; forward runs so far, each with its sweep
  bool Accepted = false;
  bool Failed = false;
  std::vector<double> MemberNpvs;
};

std::string Number(double value) { return FormatShortest(value); }

void WriteOptTable(const std::string& path, const std::vector<TEvaluation>& evaluations) {
  std::ofstream file;
  CreateOutputFile(file, path);
  file << "evaluation,iteration,npv,npv_spread,members,gradient_norm,largest_violation,runs_used,accepted,"
          "wall_time_s\n";
  for (const TEvaluation& e : evaluations)
    file << e.Run << ',' << e.Iteration << ',' << (e.Failed ? std::string("failed") : Number(e.Npv)) << ','
         << Number(e.Spread) << ',' << e.Members << ',' << Number(e.GradientNorm) << ',' << Number(e.Violation)
         << ',' << e.RunsUsed << ',' << (e.Accepted ? "yes" : "no") << ',' << FormatFixed(e.Seconds, 0, 3) << '\n';
  CloseOutputFile(file, path);
}

void WriteControlsTable(const std::string& path, const TOptimizeSetup& setup, const std::vector<double>& start,
                        const std::vector<double>& best) {
  std::ofstream file;
  CreateOutputFile(file, path);
  file << "well,quantity,interval,start_day,starting_value,optimised_value\n";
  const std::size_t intervals = setup.Intervals.size();
  for (std::size_t k = 0; k < setup.Controls.size(); ++k)
    for (std::size_t i = 0; i < intervals; ++i)
      file << setup.Controls[k].WellName << ',' << ControlWord(setup.Controls[k].Quantity) << ',' << i + 1 << ','
           << Number(setup.Intervals[i]) << ',' << Number(start[k * intervals + i]) << ','
           << Number(best[k * intervals + i]) << '\n';
  CloseOutputFile(file, path);
}

template <class TRunValue>
void WriteGradientTable(const std::string& path, const TOptimizeSetup& setup, const std::vector<double>& plan,
                        const TRunValue& run) {
  std::ofstream file;
  CreateOutputFile(file, path);
  file << "well,quantity,interval,value,npv,dnpv_dvalue\n";
  const std::size_t intervals = setup.Intervals.size();
  for (std::size_t k = 0; k < setup.Controls.size(); ++k)
    for (std::size_t i = 0; i < intervals; ++i)
      file << setup.Controls[k].WellName << ',' << ControlWord(setup.Controls[k].Quantity) << ',' << i + 1 << ','
           << Number(plan[k * intervals + i]) << ',' << Number(run.Npv) << ','
           << Number(run.Gradient[k * intervals + i]) << '\n';
  CloseOutputFile(file, path);
}

// CASE.members.csv of a robust optimisation: each member's NPV with the deck's plan and with the
// optimised one (empty for a member whose run failed).
void WriteMembersTable(const std::string& path, const std::vector<double>& start, const std::vector<double>& best) {
  std::ofstream file;
  CreateOutputFile(file, path);
  file << "member,npv_deck_controls,npv_optimised\n";
  const auto text = [](double v) { return std::isfinite(v) ? Number(v) : std::string(); };
  for (std::size_t m = 0; m < start.size(); ++m)
    file << m + 1 << ',' << text(start[m]) << ',' << (m < best.size() ? text(best[m]) : std::string()) << '\n';
  CloseOutputFile(file, path);
}

// The deck with its schedule rewritten to hold `plan`.
void WriteOptimizedDeck(const std::string& path, const TCase& deck, const TOptimizeSetup& setup,
                        const std::vector<double>& plan) {
  TCase planned = deck;
  ApplyControlPlan(planned, setup, plan);
  const std::string text = "-- the schedule with the optimised well controls of " +
                           std::filesystem::path(setup.File).filename().string() + "\n" + ScheduleText(planned);
  WriteDeckCopy(deck.InputFileName, deck.WorkDir, {{ScheduleLines(deck), text}}, deck.FileNameLines, path);
}

// ---------------------------------------------------------------------------------------------
// The runs of one plan: the deck's alone, or every member's of an ensemble, on the local cores.

// What one plan gives: the mean over the members that ran (one for a deck alone).
struct TPlanValue {
  int Status = 0;
  double Npv = 0.0, Spread = 0.0;  // mean and standard deviation over the members that ran
  int Members = 0;                 // that ran
  std::vector<double> Gradient;    // of the mean NPV
  std::vector<double> MemberNpvs;  // per member, NaN for one that failed
};

class TPlanMembers {
 public:
  // `minimum`: members that must run for a plan to have a value (0: all of them).
  TPlanMembers(std::vector<std::unique_ptr<TPlanRunner>> runners, int minimum)
      : runners_(std::move(runners)),
        minimum_(minimum > 0 ? std::min<std::size_t>(static_cast<std::size_t>(minimum), runners_.size())
                             : runners_.size()) {}

  const TPlanRunner& First() const { return *runners_.front(); }
  std::size_t Count() const { return runners_.size(); }

  TPlanValue Evaluate(const std::vector<double>& plan, bool gradient) {
    std::vector<TPlanRun> runs(runners_.size());
    RunAll(plan, gradient, runs);
    return Combine(runs);
  }

 private:
  // Each member on a thread of its own, as many at once as the machine has cores: every run is its
  // own object, so runs side by side share nothing but the stop signals.
  void RunAll(const std::vector<double>& plan, bool gradient, std::vector<TPlanRun>& runs) {
    if (runners_.size() == 1) {
      runs[0] = runners_[0]->Run(plan, gradient);
      return;
    }
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
      for (std::size_t m = next++; m < runners_.size(); m = next++) runs[m] = runners_[m]->Run(plan, gradient);
    };
    const std::size_t jobs = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, runners_.size());
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < jobs; ++k) threads.emplace_back(work);
    for (std::thread& thread : threads) thread.join();
  }

  TPlanValue Combine(const std::vector<TPlanRun>& runs) const {
    TPlanValue value;
    int failure = kExitSuccess;
    for (const TPlanRun& run : runs) {
      if (run.Status == kExitInterrupted) failure = kExitInterrupted;
      if (run.Status != kExitSuccess && failure == kExitSuccess) failure = run.Status;
      value.MemberNpvs.push_back(run.Status == kExitSuccess ? run.Npv : std::numeric_limits<double>::quiet_NaN());
      if (run.Status != kExitSuccess) continue;
      ++value.Members;
      value.Npv += run.Npv;
      value.Gradient.resize(run.Gradient.size(), 0.0);
      for (std::size_t j = 0; j < run.Gradient.size(); ++j) value.Gradient[j] += run.Gradient[j];
    }
    if (failure == kExitInterrupted || static_cast<std::size_t>(value.Members) < minimum_) {
      value.Status = failure;
      return value;
    }
    value.Npv /= value.Members;
    for (double& g : value.Gradient) g /= value.Members;
    double squares = 0.0;
    for (const TPlanRun& run : runs)
      if (run.Status == kExitSuccess) squares += (run.Npv - value.Npv) * (run.Npv - value.Npv);
    value.Spread = value.Members > 1 ? std::sqrt(squares / (value.Members - 1)) : 0.0;
    return value;
  }

  std::vector<std::unique_ptr<TPlanRunner>> runners_;
  std::size_t minimum_;
};

// ---------------------------------------------------------------------------------------------
// The command.

struct TOptimizeOptions {
  bool GradientOnly = false;
  std::string SetupFile;
  std::string EnsembleFolder;  // --ensemble: the mean NPV over its members
};

// Takes --gradient-only out; the last argument is the setup file and the rest the run's command line.
bool ParseOptimizeCommandLine(int argc, char** argv, TOptimizeOptions& options, TCommandLine& line,
                              std::string& problem) {
  std::vector<char*> rest = {argv[0]};
  for (int k = 1; k < argc; ++k) {
    const std::string_view arg = argv[k];
    if (arg == "--gradient-only") {
      options.GradientOnly = true;
    } else if (IsOption(arg, "--ensemble")) {
      options.EnsembleFolder = arg.size() > 10 ? std::string(arg.substr(11)) : k + 1 < argc ? std::string(argv[++k]) : std::string();
      if (options.EnsembleFolder.empty()) {
        problem = "option --ensemble needs the ensemble folder";
        return false;
      }
    } else {
      rest.push_back(argv[k]);
    }
  }
  const bool help = std::any_of(rest.begin() + 1, rest.end(), [](const char* arg) {
    const std::string_view a = arg;
    return a == "--help" || a == "-h" || a == "--version";
  });
  if (!help) {
    if (rest.size() < 3) {
      problem = "the optimisation needs the input data file and the setup file";
      return false;
    }
    options.SetupFile = rest.back();
    rest.pop_back();
  }
  if (!ParseCommandLine(static_cast<int>(rest.size()), rest.data(), line, problem)) return false;
  if (!help && line.InputFile.empty()) {
    problem = "the optimisation needs the input data file before the setup file";
    return false;
  }
  return true;
}

class TOptimization {
 public:
  TOptimization(const TOptimizeOptions& options, const TCommandLine& line) : options_(options), line_(line) {}

  int Run() {
    std::vector<std::string> memberDecks;
    try {
      setup_ = ReadOptimizeSetup(options_.SetupFile);
      deck_ = ReadDeckForSetup(line_.InputFile, line_.Options, setup_);
      if (!options_.EnsembleFolder.empty()) {
        const TEnsembleFolder ensemble = ReadEnsembleFolder(options_.EnsembleFolder);
        for (int m = 1; m <= ensemble.Members; ++m) memberDecks.push_back(ensemble.MemberFile(m, "member.dat"));
      }
    } catch (const TInputError& error) {
      std::cerr << error.what() << '\n';
      Say(kFatalInput + "\n");
      return kExitInputError;
    }
    place_ = OutputPath(deck_, "");
    extension_ = ExtensionOf(deck_.InputFileName);
    TScaledPlan scaled(setup_);
    start_ = StartingPlan(deck_, scaled);
    TPlanMembers members(Runners(memberDecks), setup_.MinMembers);
    if (options_.GradientOnly) return GradientOnly(members);
    return Optimise(members, scaled);
  }

 private:
  void Say(const std::string& text) const {
    if (!line_.Quiet) std::cout << text << std::flush;
  }

  std::vector<std::string> OutputFiles() const {
    return {place_ + ".opt.csv", place_ + ".controls.csv", place_ + ".npv-gradient.csv", place_ + ".members.csv",
            place_ + ".optimized" + extension_, place_ + ".start.csv"};
  }

  // The deck's runner, or one per member deck: a member runs under the case name "optimize" in its
  // own folder, beside what the ensemble's runs left there.
  std::vector<std::unique_ptr<TPlanRunner>> Runners(const std::vector<std::string>& memberDecks) const {
    std::vector<std::unique_ptr<TPlanRunner>> runners;
    if (memberDecks.empty()) runners.push_back(std::make_unique<TPlanRunner>(line_, setup_, OutputFiles()));
    for (const std::string& member : memberDecks) {
      TCommandLine line = line_;
      line.InputFile = member;
      line.Options.OutputDir.clear();
      line.Options.CaseName = "optimize";
      runners.push_back(std::make_unique<TPlanRunner>(line, setup_, OutputFiles()));
    }
    return runners;
  }

  // The deck's controls, each moved onto its bounds and the field limits with a warning.
  std::vector<double> StartingPlan(const TCase& deck, const TScaledPlan& scaled) {
    std::vector<double> plan = DeckPlan(deck, setup_);
    const std::size_t intervals = setup_.Intervals.size();
    for (std::size_t j = 0; j < plan.size(); ++j) {
      const TSetupControl& control = setup_.Controls[j / intervals];
      const double moved = std::clamp(plan[j], control.Lower, control.Upper);
      if (moved != plan[j])
        Say("Warning: " + options_.SetupFile + ":" + FormatInt(control.Line) + ": the deck's " +
            ControlWord(control.Quantity) + " " + Number(plan[j]) + " of well " + control.WellName +
            " in interval " + FormatInt(static_cast<long long>(j % intervals + 1)) +
            " lies outside its bounds; it starts at " + Number(moved) + "\n");
      plan[j] = moved;
    }
    if (scaled.LargestViolation(plan) <= 0.0) return plan;
    Say("Warning: the deck's controls break a field limit of " + options_.SetupFile +
        "; the optimisation starts from the nearest plan that keeps it\n");
    std::vector<double> y = scaled.Scaled(plan);
    scaled.Project(y);
    return scaled.Values(y);
  }

  int GradientOnly(TPlanMembers& members) {
    Say("NPV gradient of " + line_.InputFile + " with the controls of " + options_.SetupFile + "\n");
    const TPlanValue run = members.Evaluate(start_, true);
    if (run.Status != kExitSuccess) return Failed(members.First(), run.Status);
    ShowWarnings(members.First());
    const std::string path = place_ + ".npv-gradient.csv";
    WriteGradientTable(path, setup_, start_, run);
    Say("NPV " + Number(run.Npv) + "\nGradient written to " + std::filesystem::path(path).filename().string() + "\n");
    return kExitSuccess;
  }

  int Failed(const TPlanRunner& runner, int status) const {
    ShowWarnings(runner);
    if (status == kExitInputError) Say(kFatalInput + "\n");
    return status;
  }

  void ShowWarnings(const TPlanRunner& runner) const {
    if (line_.Quiet) return;
    for (const std::string& lines : runner.InputWarnings()) std::cout << lines;
    warningsShown_ = true;
  }

  int Optimise(TPlanMembers& members, const TScaledPlan& scaled) {
    const TPlanRunner& runner = members.First();
    Say("Production optimisation of " + line_.InputFile + " with " + options_.SetupFile + "\n");
    double& scale = scale_;
    int firstStatus = kExitSuccess;
    bool stopped = false;
    std::vector<double> lastPlan;
    const TObjectiveFunction objective = [&](const std::vector<double>& y, double& f, std::vector<double>& g) {
      const double tick = MillisecondTicks();
      lastPlan = scaled.Values(y);
      TEvaluation e;
      e.Run = static_cast<int>(evaluations_.size()) + 1;
      e.Violation = scaled.LargestViolation(lastPlan);
      // A plan that breaks a bound or a limit is never run, so that it can never be accepted.
      TPlanValue run;
      run.Status = kExitRunFailure;
      if (e.Violation <= 1e-9 * (1.0 + MaxAbs(lastPlan))) {
        run = members.Evaluate(lastPlan, true);
        runsUsed_ += static_cast<int>(members.Count());
      }
      e.RunsUsed = runsUsed_;
      e.Members = run.Members;
      e.MemberNpvs = run.MemberNpvs;
      if (!warningsShown_) ShowWarnings(runner);
      e.Seconds = (MillisecondTicks() - tick) / 1000.0;
      if (run.Status == kExitInterrupted || StopSignal() != 0) {
        stopped = true;
        return false;
      }
      if (run.Status != kExitSuccess) {
        if (evaluations_.empty()) {
          firstStatus = run.Status;
          return false;
        }
        e.Failed = true;
        f = std::numeric_limits<double>::infinity();
        g.assign(y.size(), 0.0);
      } else {
        if (evaluations_.empty()) {
          scale = std::max(std::fabs(run.Npv), 1.0);
          KeepStartingSummary();
        }
        e.Npv = run.Npv;
        e.Spread = run.Spread;
        f = -run.Npv / scale;
        g = scaled.ScaledGradient(run.Gradient);
        for (double& v : g) v = -v / scale;
      }
      evaluations_.push_back(e);
      return true;
    };
    const TEvaluationObserver observer = [&](const TEvaluationRecord& record) { Report(record, scale); };
    TBoundedLbfgsOptions lbfgs;
    lbfgs.MaxEvaluations = setup_.MaxRuns;
    lbfgs.RelativeChange = setup_.MinGain;
    lbfgs.ProjectedGradientTolerance = 1e-8;
    lbfgs.FirstStep = 0.25;
    lbfgs.Project = [&scaled](std::vector<double>& y) { scaled.Project(y); };
    const std::vector<double> y0 = scaled.Scaled(start_);
    const TBoundedLbfgsResult result = MinimiseBounded(objective, y0, std::vector<double>(y0.size(), 0.0),
                                                       std::vector<double>(y0.size(), 1.0), lbfgs, observer);
    if (evaluations_.empty()) return stopped ? kExitInterrupted : Failed(runner, firstStatus);
    MarkAccepted(result);
    const std::vector<double> best = scaled.Values(result.X);
    const bool interrupted = stopped || StopSignal() != 0;
    Say("Stopped: " + (interrupted ? std::string("interrupted") : result.Stop) + "\n");
    if (!interrupted && lastPlan != best) RunBestPlanAgain(members, best);
    WriteResults(best, -result.F * scale, members.Count() > 1);
    return interrupted ? kExitInterrupted : kExitSuccess;
  }

  static double MaxAbs(const std::vector<double>& x) {
    double m = 0.0;
    for (const double v : x) m = std::max(m, std::fabs(v));
    return m;
  }

  void MarkAccepted(const TBoundedLbfgsResult& result) {
    int iteration = 0;
    for (std::size_t k = 0; k < result.History.size() && k < evaluations_.size(); ++k) {
      evaluations_[k].Accepted = result.History[k].Accepted;
      evaluations_[k].GradientNorm = result.History[k].ProjectedGradientNorm * scale_;
      evaluations_[k].Iteration = iteration;
      if (evaluations_[k].Accepted && k > 0) evaluations_[k].Iteration = ++iteration;
    }
  }

  void Report(const TEvaluationRecord& record, double scale) const {
    if (record.Evaluation < 1 || record.Evaluation > static_cast<int>(evaluations_.size())) return;
    const TEvaluation& e = evaluations_[static_cast<std::size_t>(record.Evaluation - 1)];
    const double first = evaluations_.front().Npv;
    Say("Run " + FormatInt(e.Run) + ": NPV " + (e.Failed ? std::string("failed") : FormatTotal(e.Npv)) +
        (!e.Failed && first != 0.0 ? " (" + FormatFixed(100.0 * (e.Npv - first) / std::fabs(first), 0, 2) + "% on the deck's)" : "") +
        ", gradient " + FormatTotal(record.ProjectedGradientNorm * scale) + ", " + FormatFixed(e.Seconds, 0, 2) + " s\n");
  }

  // The summary of the starting plan's run, CASE.start.csv, for the cash flow before and after:
  // the case's run files end as the best plan's. A deck that writes no summary keeps none, and no
  // earlier one is left to pass for it. The members of an ensemble run in their own folders.
  void KeepStartingSummary() const {
    std::error_code ignored;
    if (!options_.EnsembleFolder.empty() ||
        !std::filesystem::copy_file(place_ + ".csv", place_ + ".start.csv",
                                    std::filesystem::copy_options::overwrite_existing, ignored))
      std::filesystem::remove(place_ + ".start.csv", ignored);
  }

  // The case's run files are those of the best plan.
  void RunBestPlanAgain(TPlanMembers& members, const std::vector<double>& best) {
    const TPlanValue run = members.Evaluate(best, false);
    if (run.Status == kExitSuccess) Say("The best plan again, for its run files: NPV " + FormatTotal(run.Npv) + "\n");
  }

  // The member NPVs of the best plan: those of the last accepted evaluation.
  std::vector<double> BestMemberNpvs() const {
    for (std::size_t k = evaluations_.size(); k-- > 0;)
      if (evaluations_[k].Accepted) return evaluations_[k].MemberNpvs;
    return {};
  }

  void WriteResults(const std::vector<double>& best, double npv, bool ensemble) {
    const TCase& deck = deck_;
    WriteOptTable(place_ + ".opt.csv", evaluations_);
    WriteControlsTable(place_ + ".controls.csv", setup_, start_, best);
    if (ensemble) WriteMembersTable(place_ + ".members.csv", evaluations_.front().MemberNpvs, BestMemberNpvs());
    const std::string deckPath = place_ + ".optimized" + extension_;
    WriteOptimizedDeck(deckPath, deck, setup_, best);
    const double first = evaluations_.front().Npv;
    Say(std::string(ensemble ? "Best mean NPV " : "Best NPV ") + FormatTotal(npv) + " after " +
        FormatInt(static_cast<long long>(evaluations_.size())) + (ensemble ? " evaluations (" + FormatInt(runsUsed_) + " runs)" : " runs") +
        (first != 0.0 ? ", " + FormatFixed(100.0 * (npv - first) / std::fabs(first), 0, 2) + "% above the deck's" : "") +
        "\nOptimisation files:\n   " + deck.ModelName + ".opt.csv\n   " + deck.ModelName + ".controls.csv\n   " +
        (ensemble ? deck.ModelName + ".members.csv\n   " : std::string()) +
        std::filesystem::path(deckPath).filename().string() + "\n");
  }

  const TOptimizeOptions& options_;
  const TCommandLine& line_;
  TOptimizeSetup setup_;
  TCase deck_;  // as read for the setup's check, the base deck of an ensemble
  int runsUsed_ = 0;
  std::string place_, extension_;
  std::vector<double> start_;
  std::vector<TEvaluation> evaluations_;
  // The NPV the optimiser's objective is divided by: that of the first plan (at least 1).
  double scale_ = 0.0;
  mutable bool warningsShown_ = false;
};

}  // namespace

TCase ReadDeckForSetup(const std::string& deck, const TRunOptions& options, TOptimizeSetup& setup) {
  TCase c;
  ReadViewerDeck(c, deck, options);
  if (c.Method == TFormulation::kImpes)
    throw TInputError(deck, 0, "the optimisation needs the fully implicit formulation (IMPLICIT): "
                               "its backward sweep reads the states of every time step, which IMPES does not keep");
  CheckSetupAgainstCase(c, setup);
  return c;
}

TPlanRunner::TPlanRunner(const TCommandLine& line, const TOptimizeSetup& setup, std::vector<std::string> writtenFiles)
    : line_(line), setup_(setup), writtenFiles_(std::move(writtenFiles)) {
  line_.Quiet = true;  // the optimisation writes one line per run instead
}

TPlanRun TPlanRunner::Run(const std::vector<double>& plan, bool gradient) {
  TPlanRun result;
  const TNpvPrices prices = PricesOf(setup_);
  const std::vector<TNpvTarget> targets = PlanTargets(setup_);
  TRunHooks hooks;
  std::optional<TCase> read;  // kept for the next runs only when this run's input was not refused
  hooks.AfterInputRead = [&](const TCase& c) {
    if (deck_) return;
    inputWarnings_ = c.InputWarnings;
    read = c;
  };
  hooks.BeforeModelBuilt = [&](TCase& c) -> std::string {
    // A member deck whose schedule or wells do not take the setup as the base deck does is
    // refused, before the plan is laid onto it.
    TOptimizeSetup check = setup_;
    try {
      CheckSetupAgainstCase(c, check);
    } catch (const TInputError& error) {
      return error.what();
    }
    if (check.IntervalRecords != setup_.IntervalRecords || check.Records != setup_.Records)
      return c.InputFileName + ": its report steps differ from those of the deck that the setup was checked against";
    // The run keeps the state of every time step for the backward sweep, as a history match does.
    c.AdjointOn = true;
    c.GradientOn = false;
    c.OutputSwitches[kGradFile] = false;
    PrepareScratchDirectory(c);
    ApplyControlPlan(c, setup_, plan);
    return "";
  };
  hooks.Backward = [&](const TCase& c, TState& st, TRunFiles& files, TNewtonWorkspace& forward) {
    result.Npv = RunNpv(c, st, prices);
    result.CashFlows = StepCashFlows(c, st, prices);
    result.StepTimes.assign(st.StepTimes.begin(), st.StepTimes.begin() + st.NSteps + 1);
    if (gradient) result.Gradient = NpvGradient(c, st, files, forward, prices, targets);
  };
  hooks.WrittenFiles = [&](const TCase&) { return writtenFiles_; };
  result.Status = deck_ ? RunCase(line_, *deck_, hooks, lock_) : RunCase(line_, hooks, lock_);
  if (read && result.Status != kExitInputError) deck_ = std::move(read);
  if (result.Status == kExitSuccess && gradient && result.Gradient.size() != plan.size())
    result.Status = kExitRunFailure;
  return result;
}

int RunOptimize(int argc, char** argv) {
  ForgetStopSignals();
  TOptimizeOptions options;
  TCommandLine line;
  std::string problem;
  if (!ParseOptimizeCommandLine(argc, argv, options, line, problem)) {
    std::cerr << "palvane optimize: " << problem << "\nTry 'palvane optimize --help'.\n";
    return kExitUsage;
  }
  if (line.Help || line.Version) {
    std::cout << (line.Help ? OptimizeUsageText() : VersionText()) << std::flush;
    return kExitSuccess;
  }
  int status = kExitRunFailure;
  try {
    TOptimization optimization(options, line);
    status = optimization.Run();
  } catch (const std::exception& error) {
    std::cerr << "palvane optimize: " << error.what() << '\n';
    status = kExitRunFailure;
  }
  ReleaseStopSignals();
  return status;
}

std::string OptimizeUsageText() {
  return std::string() +
         "Usage: palvane optimize [OPTION]... INPUT_FILE SETUP_FILE\n"
         "Finds the well controls of INPUT_FILE's schedule that maximise its net present value:\n"
         "runs it again and again, forward and backward (the adjoint NPV gradient), and moves the\n"
         "controls that SETUP_FILE names, in each of its intervals, with a bounded quasi-Newton\n"
         "method that keeps every bound and field limit. Writes CASE.opt.csv (one row per run),\n"
         "CASE.controls.csv (each control's starting and optimised value per interval), the deck\n"
         "CASE.optimized.EXT (EXT: the deck's) with the optimised schedule, and the files of the\n"
         "best plan's run. Ctrl-C stops it with the best plan so far written.\n"
         "\n"
         "Options:\n"
         "  --gradient-only         one run of the deck's controls: write CASE.npv-gradient.csv\n"
         "                          (well, quantity, interval, value, NPV, dNPV/dvalue) and stop\n"
         "  --ensemble DIR          a robust plan: maximise the mean NPV over the members of the\n"
         "                          ensemble folder DIR (palvane ensemble init), run side by side\n"
         "                          on this machine's cores; writes CASE.members.csv too\n"
         "  --output-dir DIR, --name NAME, --strict, -q/--quiet, -h/--help: as for a run\n"
         "\n"
         "Exit status: 0 when the optimisation ended by one of its tests or its run cap, 3 for a\n"
         "refused deck or setup file, 130 when SIGINT or SIGTERM stopped it (the best plan so far\n"
         "is written), otherwise that of the first run, which failed.\n";
}

}  // namespace palvane
