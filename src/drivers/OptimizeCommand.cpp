#include "drivers/OptimizeCommand.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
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
#include "core/uSplitString.h"
#include "ensemble/EnsembleFolder.h"
#include "ensemble/EnsembleRun.h"
#include "ensemble/MemberRun.h"
#include "history/NpvAdjoint.h"
#include "history/uAdjointFiles.h"
#include "input/ControlPlan.h"
#include "input/DeckCopy.h"
#include "optimisers/BoundedLbfgs.h"
#include "reports/uCsvSummary.h"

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

// "W1,WIR,2": the label of control k in interval i (0-based), as the tables write it.
std::string RowLabel(const TOptimizeSetup& setup, std::size_t k, std::size_t i) {
  return setup.Controls[k].WellName + "," + ControlWord(setup.Controls[k].Quantity) + "," +
         FormatInt(static_cast<long long>(i + 1));
}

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

// A table of one row per control and interval: `header`, then each row's label and the fields
// that `rest` gives for plan entry j, in interval i (0-based).
void WriteControlRows(const std::string& path, const TOptimizeSetup& setup, const std::string& header,
                      const std::function<std::string(std::size_t j, std::size_t i)>& rest) {
  std::ofstream file;
  CreateOutputFile(file, path);
  file << header << '\n';
  const std::size_t intervals = setup.Intervals.size();
  for (std::size_t k = 0; k < setup.Controls.size(); ++k)
    for (std::size_t i = 0; i < intervals; ++i) file << RowLabel(setup, k, i) << ',' << rest(k * intervals + i, i) << '\n';
  CloseOutputFile(file, path);
}

void WriteControlsTable(const std::string& path, const TOptimizeSetup& setup, const std::vector<double>& start,
                        const std::vector<double>& best) {
  WriteControlRows(path, setup, "well,quantity,interval,start_day,starting_value,optimised_value",
                   [&](std::size_t j, std::size_t i) {
                     return Number(setup.Intervals[i]) + ',' + Number(start[j]) + ',' + Number(best[j]);
                   });
}

// The gradient's column is empty for a run without the backward sweep (--npv-only).
template <class TRunValue>
void WriteGradientTable(const std::string& path, const TOptimizeSetup& setup, const std::vector<double>& plan,
                        const TRunValue& run) {
  WriteControlRows(path, setup, "well,quantity,interval,value,npv,dnpv_dvalue", [&](std::size_t j, std::size_t) {
    return Number(plan[j]) + ',' + Number(run.Npv) + ',' + (run.Gradient.empty() ? std::string() : Number(run.Gradient[j]));
  });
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
// The table of a plan: one row per control and interval, as CASE.controls.csv, CASE.npv-gradient.csv
// and the plan that the members' jobs read hold it.

// The plan's values, in the shortest text that reads back to the same doubles.
void WritePlanTable(const std::string& path, const TOptimizeSetup& setup, const std::vector<double>& plan) {
  WriteControlRows(path, setup, "well,quantity,interval,value", [&](std::size_t j, std::size_t) { return Number(plan[j]); });
}

// The numbers of `columns` of a table with the columns well, quantity and interval, one row per
// control and interval of the setup in any order: result[c][j] for column c and plan entry j.
// Raises TInputError naming the file and line for a file that is not such a table.
std::vector<std::vector<double>> ReadPlanColumns(const std::string& path, const TOptimizeSetup& setup,
                                                 const std::vector<std::string>& columns) {
  std::ifstream in(path);
  if (!in) throw TInputError(path, 0, "cannot open the plan");
  std::string text;
  int line = 0;
  const auto next = [&]() -> bool {
    if (!std::getline(in, text)) return false;
    ++line;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return true;
  };
  if (!next()) throw TInputError(path, 1, "the plan is empty: expected the header well,quantity,interval,...");
  const std::vector<std::string> header = CsvFields(text);
  const auto column = [&](const std::string& name) -> std::size_t {
    const auto found = std::find(header.begin(), header.end(), name);
    if (found == header.end()) throw TInputError(path, 1, "the header has no column \"" + name + "\"");
    return static_cast<std::size_t>(found - header.begin());
  };
  const std::size_t labelColumns[3] = {column("well"), column("quantity"), column("interval")};
  std::vector<std::size_t> wanted;
  for (const std::string& name : columns) wanted.push_back(column(name));
  const std::size_t intervals = setup.Intervals.size();
  std::map<std::string, std::size_t> entryOf;  // row label -> plan entry
  for (std::size_t k = 0; k < setup.Controls.size(); ++k)
    for (std::size_t i = 0; i < intervals; ++i) entryOf[RowLabel(setup, k, i)] = k * intervals + i;
  std::vector<std::vector<double>> values(columns.size(), std::vector<double>(entryOf.size(), 0.0));
  std::vector<bool> seen(entryOf.size(), false);
  while (next()) {
    if (text.find_first_not_of(" \t") == std::string::npos) continue;
    const std::vector<std::string> fields = CsvFields(text);
    if (fields.size() != header.size())
      throw TInputError(path, line, "expected " + FormatInt(static_cast<long long>(header.size())) + " fields, found " +
                                        FormatInt(static_cast<long long>(fields.size())));
    const std::string label = fields[labelColumns[0]] + "," + fields[labelColumns[1]] + "," + fields[labelColumns[2]];
    const auto entry = entryOf.find(label);
    if (entry == entryOf.end())
      throw TInputError(path, line, "well " + fields[labelColumns[0]] + ", quantity " + fields[labelColumns[1]] +
                                        ", interval " + fields[labelColumns[2]] + " is no control of " + setup.File);
    if (seen[entry->second]) throw TInputError(path, line, "a second row for " + label);
    seen[entry->second] = true;
    for (std::size_t c = 0; c < wanted.size(); ++c)
      if (!ParseReal(fields[wanted[c]], values[c][entry->second]))
        throw TInputError(path, line, "the " + columns[c] + " \"" + fields[wanted[c]] + "\" is not a number");
  }
  for (const auto& [label, entry] : entryOf)
    if (!seen[entry]) throw TInputError(path, line, "no row for " + label);
  return values;
}

// The plan of `path` (--plan): the "value" column of a table, or else its "optimised_value" (so
// that CASE.controls.csv serves as it is). A value outside its bounds is refused.
std::vector<double> ReadPlanFile(const std::string& path, const TOptimizeSetup& setup) {
  std::string header;
  std::ifstream in(path);
  std::getline(in, header);
  const std::vector<std::string> names = CsvFields(header);
  const std::string column = std::find(names.begin(), names.end(), "value") != names.end() ? "value" : "optimised_value";
  std::vector<double> plan = ReadPlanColumns(path, setup, {column}).front();
  const std::size_t intervals = setup.Intervals.size();
  for (std::size_t j = 0; j < plan.size(); ++j) {
    const TSetupControl& control = setup.Controls[j / intervals];
    const double slack = 1e-9 * (1.0 + std::max(std::fabs(control.Lower), std::fabs(control.Upper)));
    if (plan[j] < control.Lower - slack || plan[j] > control.Upper + slack)
      throw TInputError(path, 0, "the value " + Number(plan[j]) + " of " + RowLabel(setup, j / intervals, j % intervals) +
                                     " lies outside its bounds " + Number(control.Lower) + " to " + Number(control.Upper) +
                                     " (" + setup.File + ":" + FormatInt(control.Line) + ")");
  }
  return plan;
}

// ---------------------------------------------------------------------------------------------
// The runs of one plan: the deck's alone, or every member's of an ensemble, as threads of this
// process or as the jobs of one of the ensemble's backends.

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
  // `numbers`: the members' numbers in the ensemble (empty for a deck alone); `minimum`: members
  // that must run for a plan to have a value (0: all of them).
  TPlanMembers(std::vector<int> numbers, int minimum, std::size_t count)
      : numbers_(std::move(numbers)),
        minimum_(minimum > 0 ? std::min<std::size_t>(static_cast<std::size_t>(minimum), count) : count),
        count_(count) {}
  virtual ~TPlanMembers() = default;

  std::size_t Count() const { return count_; }
  // The warnings of the deck as it was read, shown once.
  virtual const std::vector<std::string>& InputWarnings() const = 0;

  TPlanValue Evaluate(const std::vector<double>& plan, bool gradient) {
    std::vector<TPlanRun> runs(count_);
    std::vector<std::string> reasons(count_);
    RunAll(plan, gradient, runs, reasons);
    ReportFailed(runs, reasons);
    return Combine(runs);
  }

 protected:
  // Runs every member with `plan`; a member that fails has its reason in `reasons`.
  virtual void RunAll(const std::vector<double>& plan, bool gradient, std::vector<TPlanRun>& runs,
                      std::vector<std::string>& reasons) = 0;

 private:
  // Each member that failed, on standard error, by its number and the reason.
  void ReportFailed(const std::vector<TPlanRun>& runs, const std::vector<std::string>& reasons) const {
    if (numbers_.empty()) return;
    for (std::size_t m = 0; m < runs.size(); ++m)
      if (runs[m].Status != kExitSuccess && runs[m].Status != kExitInterrupted)
        std::cerr << "palvane optimize: member " << numbers_[m] << " failed: "
                  << (reasons[m].empty() ? "exit status " + FormatInt(runs[m].Status) : reasons[m]) << '\n';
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

  std::vector<int> numbers_;
  std::size_t minimum_;
  std::size_t count_;
};

// The members as threads of this process, each with its runner.
class TMembersInProcess : public TPlanMembers {
 public:
  TMembersInProcess(std::vector<std::unique_ptr<TPlanRunner>> runners, std::vector<int> numbers, int minimum)
      : TPlanMembers(std::move(numbers), minimum, runners.size()), runners_(std::move(runners)) {}

  const std::vector<std::string>& InputWarnings() const override { return runners_.front()->InputWarnings(); }

 protected:
  // Each member on a thread of its own, as many at once as the machine has cores: every run is its
  // own object, so runs side by side share nothing but the stop signals.
  void RunAll(const std::vector<double>& plan, bool gradient, std::vector<TPlanRun>& runs,
              std::vector<std::string>&) override {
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

 private:
  std::vector<std::unique_ptr<TPlanRunner>> runners_;
};

// The files of a member's job in its folder: the console, the exit status, the NPV and gradient.
constexpr char kMemberJobLog[] = "optimize.log";
constexpr char kMemberJobStatus[] = "optimize.status";
constexpr char kMemberJobResult[] = "optimize.npv-gradient.csv";

// The members as the jobs of one of the ensemble's backends: each evaluation writes the plan in
// the ensemble folder, removes what the members' jobs left before, runs them all
// ("palvane optimize --gradient-only --plan PLAN --member-of DIR K DECK SETUP", its console and exit
// status in the member's folder) and reads each member's NPV and gradient from its
// optimize.npv-gradient.csv. While it lives, stop signals are counted and passed on to the jobs.
class TMembersOnBackend : public TPlanMembers {
 public:
  TMembersOnBackend(const TEnsembleFolder& ensemble, TRunSettings settings, const TOptimizeSetup& setup,
                    const TCase& deck)
      : TPlanMembers(AllMembers(ensemble), setup.MinMembers, static_cast<std::size_t>(ensemble.Members)),
        ensemble_(ensemble), settings_(std::move(settings)), setup_(setup), warnings_(deck.InputWarnings),
        members_(AllMembers(ensemble)) {}

  const std::vector<std::string>& InputWarnings() const override { return warnings_; }
  std::string PlanPath() const { return ensemble_.Folder + "/optimize-plan.csv"; }
  // The members' commands with the backward sweep and without it.
  void SetCommands(TMemberCommand gradient, TMemberCommand npvOnly) {
    gradientCommand_ = std::move(gradient);
    npvCommand_ = std::move(npvOnly);
  }

 protected:
  void RunAll(const std::vector<double>& plan, bool gradient, std::vector<TPlanRun>& runs,
              std::vector<std::string>& reasons) override {
    for (TPlanRun& run : runs) run.Status = kExitInterrupted;
    if (StopSignalCount() > 0) return;
    WritePlanTable(PlanPath(), setup_, plan);
    settings_.Command = gradient ? gradientCommand_ : npvCommand_;
    for (int member : members_) ForgetJob(member);
    std::vector<int> timedOut;
    std::string problem;
    const bool ran = RunMembersOnce(ensemble_, members_, settings_, timedOut, problem);
    if (StopSignalCount() > 0) return;
    if (!ran) std::cerr << "palvane optimize: " << problem << '\n';
    for (std::size_t m = 0; m < members_.size(); ++m)
      runs[m] = ran ? Gather(members_[m], plan, gradient, timedOut, reasons[m]) : TPlanRun{kExitRunFailure, 0.0, {}, {}, {}};
    if (!ran) reasons.assign(reasons.size(), "the backend did not run its job");
  }

 private:
  // Nothing that a job of an earlier evaluation left can pass for this one's.
  void ForgetJob(int member) const {
    std::error_code ignored;
    std::filesystem::remove(ensemble_.MemberFile(member, kMemberJobStatus), ignored);
    std::filesystem::remove(ensemble_.MemberFile(member, kMemberJobResult), ignored);
  }

  // The member's NPV and gradient of `plan` as its job left them, or its failure and the reason.
  TPlanRun Gather(int member, const std::vector<double>& plan, bool gradient, const std::vector<int>& timedOut,
                  std::string& reason) const {
    TPlanRun run;
    run.Status = kExitRunFailure;
    const std::string log = " (see " + ensemble_.MemberFile(member, kMemberJobLog) + ")";
    if (std::find(timedOut.begin(), timedOut.end(), member) != timedOut.end()) {
      reason = "it ran longer than the member timeout of " + FormatInt(settings_.MemberTimeout) + " s and was stopped" + log;
      return run;
    }
    const int status = MemberStatus(ensemble_, member, kMemberJobStatus);
    if (status < 0) {
      reason = "its job left no exit status" + log;
      return run;
    }
    if (status != kExitSuccess) {
      // A job stopped by a signal that this process did not pass on failed; it did not stop the optimisation.
      run.Status = status == kExitInterrupted ? kExitRunFailure : status;
      reason = "exit status " + FormatInt(status) + log;
      return run;
    }
    try {
      ReadResult(ensemble_.MemberFile(member, kMemberJobResult), plan, gradient, run);
      run.Status = kExitSuccess;
    } catch (const TInputError& error) {
      reason = std::string("its result cannot be used: ") + error.what();
    }
    return run;
  }

  // The job's CASE.npv-gradient.csv, which must be of `plan` to the last bit.
  void ReadResult(const std::string& path, const std::vector<double>& plan, bool gradient, TPlanRun& run) const {
    if (!std::filesystem::exists(path)) throw TInputError(path, 0, "the job wrote no such file");
    std::vector<std::string> columns = {"value", "npv"};
    if (gradient) columns.emplace_back("dnpv_dvalue");
    const std::vector<std::vector<double>> table = ReadPlanColumns(path, setup_, columns);
    if (table[0] != plan) throw TInputError(path, 0, "it holds another plan than the one of this evaluation");
    if (std::any_of(table[1].begin(), table[1].end(), [&](double npv) { return npv != table[1].front(); }))
      throw TInputError(path, 0, "its rows give different NPVs");
    run.Npv = table[1].front();
    if (gradient) run.Gradient = table[2];
  }

  const TEnsembleFolder ensemble_;
  TRunSettings settings_;
  const TOptimizeSetup& setup_;
  const std::vector<std::string> warnings_;
  const std::vector<int> members_;
  TMemberCommand gradientCommand_, npvCommand_;
  const TPassedOnStopSignals stopSignals_;  // a signal between two rounds stops the next one at its start
};

// ---------------------------------------------------------------------------------------------
// The command.

struct TOptimizeOptions {
  bool GradientOnly = false;   // one run of a plan; with NpvOnly, without the backward sweep
  bool NpvOnly = false;
  std::string SetupFile;
  std::string EnsembleFolder;  // --ensemble: the mean NPV over its members
  std::string PlanFile;        // --plan: the plan of --gradient-only instead of the deck's controls
  std::string MemberOfFolder;  // --member-of DIR K: member K of the ensemble DIR alone, as a job
  int MemberOf = 0;
  bool BackendGiven = false;   // --backend: the members through one of the ensemble's backends
  TRunSettings Backend;
};

// The value of an option that takes one, "--option=value" or "--option value"; empty when none.
std::string OptionValue(const std::vector<std::string>& words, std::size_t& k, const std::string& option) {
  const std::string& arg = words[k];
  if (arg.size() > option.size()) return arg.substr(option.size() + 1);
  return k + 1 < words.size() ? words[++k] : std::string();
}

// The combinations of options that cannot be used; empty when there is none.
std::string OptionProblem(const TOptimizeOptions& options, const TCommandLine& line) {
  const TRunSettings& backend = options.Backend;
  const bool backendDetail =
      backend.Jobs > 0 || !backend.SshLoginFile.empty() || !backend.Sbatch.empty() || backend.MemberTimeout > 0;
  if ((options.BackendGiven || backendDetail) && options.EnsembleFolder.empty())
    return "the backend options (--backend, -j, --sshloginfile, --sbatch, --member-timeout) are for the members "
           "of --ensemble";
  if (backendDetail && !options.BackendGiven)
    return "the options -j, --sshloginfile, --sbatch and --member-timeout need --backend";
  if (!options.PlanFile.empty() && !options.GradientOnly) return "option --plan needs --gradient-only or --npv-only";
  if (options.MemberOf > 0) {
    if (!options.GradientOnly) return "option --member-of needs --gradient-only or --npv-only";
    if (!options.EnsembleFolder.empty()) return "options --member-of and --ensemble cannot be used together";
    if (!line.Options.OutputDir.empty() || !line.Options.CaseName.empty())
      return "option --member-of writes in the member's folder under the case name optimize: it takes no "
             "--output-dir or --name";
  }
  return "";
}

// Takes out the backend options, --gradient-only, --ensemble, --plan and --member-of; the last
// argument is the setup file and the rest the run's command line.
bool ParseOptimizeCommandLine(int argc, char** argv, TOptimizeOptions& options, TCommandLine& line,
                              std::string& problem) {
  std::vector<std::string> words;
  if (!ParseRunSettings(argc, argv, 1, options.Backend, words, problem)) return false;
  if (options.Backend.Quiet) words.insert(words.begin(), "-q");  // a run's option too
  options.Backend.Quiet = true;                         // the optimisation writes one line per run
  options.BackendGiven = std::any_of(argv + 1, argv + argc, [](const char* arg) { return std::string_view(arg) == "--backend"; });
  std::vector<char*> rest = {argv[0]};
  for (std::size_t k = 0; k < words.size(); ++k) {
    const std::string_view arg = words[k];
    if (arg == "--gradient-only" || arg == "--npv-only") {
      options.GradientOnly = true;
      options.NpvOnly = options.NpvOnly || arg == "--npv-only";
    } else if (IsOption(arg, "--ensemble")) {
      options.EnsembleFolder = OptionValue(words, k, "--ensemble");
      if (options.EnsembleFolder.empty()) {
        problem = "option --ensemble needs the ensemble folder";
        return false;
      }
    } else if (IsOption(arg, "--plan")) {
      options.PlanFile = OptionValue(words, k, "--plan");
      if (options.PlanFile.empty()) {
        problem = "option --plan needs the plan file";
        return false;
      }
    } else if (arg == "--member-of") {
      options.MemberOfFolder = k + 1 < words.size() ? words[++k] : std::string();
      const std::string number = k + 1 < words.size() ? words[++k] : std::string();
      if (options.MemberOfFolder.empty() || !ParseWholeNumber(number, 1, options.MemberOf)) {
        problem = "option --member-of needs the ensemble folder and a member's number above 0";
        return false;
      }
    } else {
      rest.push_back(words[k].data());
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
  problem = help ? std::string() : OptionProblem(options, line);
  return problem.empty();
}

// The command of the members' jobs around the ensemble folder and the member's number: with or
// without the backward sweep, the plan, the run options that change what a member's run does, the
// base deck and the setup.
TMemberCommand MemberJobCommand(const std::string& planPath, const TCommandLine& line, const std::string& setupFile,
                                bool gradient) {
  TMemberCommand command;
  command.Before = {"optimize", gradient ? "--gradient-only" : "--npv-only", "--plan", planPath};
  const TRunOptions& options = line.Options;
  if (options.Strict) command.Before.emplace_back("--strict");
  if (options.WriteGridFiles) command.Before.emplace_back("--grid-files");
  if (line.ThreadsGiven) command.Before.insert(command.Before.end(), {"--threads", FormatInt(options.Threads)});
  if (!options.Formulation.empty()) command.Before.insert(command.Before.end(), {"--formulation", options.Formulation});
  if (!options.Solver.empty()) command.Before.insert(command.Before.end(), {"--solver", options.Solver});
  command.Before.emplace_back("--member-of");
  command.After = {std::filesystem::absolute(line.InputFile).string(), std::filesystem::absolute(setupFile).string()};
  return command;
}

class TOptimization {
 public:
  TOptimization(const TOptimizeOptions& options, const TCommandLine& line) : options_(options), line_(line) {}

  int Run() {
    try {
      setup_ = ReadOptimizeSetup(options_.SetupFile);
      deck_ = ReadDeckForSetup(line_.InputFile, line_.Options, setup_);
      ReadMembers();
      if (!options_.PlanFile.empty()) start_ = ReadPlanFile(options_.PlanFile, setup_);
    } catch (const TInputError& error) {
      std::cerr << error.what() << '\n';
      Say(kFatalInput + "\n");
      return kExitInputError;
    }
    place_ = options_.MemberOf > 0 ? ensemble_.MemberFile(options_.MemberOf, "optimize") : OutputPath(deck_, "");
    extension_ = ExtensionOf(deck_.InputFileName);
    TScaledPlan scaled(setup_);
    if (options_.PlanFile.empty()) start_ = StartingPlan(deck_, scaled);
    std::unique_ptr<TPlanMembers> members;
    std::optional<TEnsembleClaim> claim;
    if (options_.BackendGiven) {
      // The jobs read the members' decks at every evaluation: no ensemble run or match may change
      // them meanwhile.
      claim.emplace(ensemble_, "optimize", "palvane");
      if (!claim->Held()) return kExitCaseRunning;
      auto backend = std::make_unique<TMembersOnBackend>(ensemble_, options_.Backend, setup_, deck_);
      backend->SetCommands(MemberJobCommand(backend->PlanPath(), line_, options_.SetupFile, true),
                           MemberJobCommand(backend->PlanPath(), line_, options_.SetupFile, false));
      members = std::move(backend);
    } else {
      members = std::make_unique<TMembersInProcess>(Runners(), memberNumbers_, setup_.MinMembers);
    }
    if (options_.GradientOnly) return GradientOnly(*members);
    return Optimise(*members, scaled);
  }

 private:
  void Say(const std::string& text) const {
    if (!line_.Quiet) std::cout << text << std::flush;
  }

  // The ensemble of --ensemble, every member, or of --member-of, the one member.
  void ReadMembers() {
    const std::string& folder = options_.MemberOf > 0 ? options_.MemberOfFolder : options_.EnsembleFolder;
    if (folder.empty()) return;
    ensemble_ = ReadEnsembleFolder(folder);
    if (options_.MemberOf > ensemble_.Members)
      throw TInputError(ensemble_.Folder + "/ensemble.txt", 0,
                        "the ensemble has no member " + FormatInt(options_.MemberOf) + " (--member-of)");
    memberNumbers_ = options_.MemberOf > 0 ? std::vector<int>{options_.MemberOf} : AllMembers(ensemble_);
  }

  std::vector<std::string> OutputFiles() const {
    return {place_ + ".opt.csv", place_ + ".controls.csv", place_ + ".npv-gradient.csv", place_ + ".members.csv",
            place_ + ".optimized" + extension_, place_ + ".start.csv"};
  }

  // The deck's runner, or one per member deck: a member runs under the case name "optimize" in its
  // own folder, beside what the ensemble's runs left there.
  std::vector<std::unique_ptr<TPlanRunner>> Runners() const {
    std::vector<std::unique_ptr<TPlanRunner>> runners;
    if (memberNumbers_.empty()) runners.push_back(std::make_unique<TPlanRunner>(line_, setup_, OutputFiles()));
    for (const int member : memberNumbers_) {
      TCommandLine line = line_;
      line.InputFile = ensemble_.MemberFile(member, "member.dat");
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
    const std::string deck =
        options_.MemberOf > 0 ? ensemble_.MemberFile(options_.MemberOf, "member.dat") : line_.InputFile;
    Say(std::string(options_.NpvOnly ? "NPV of " : "NPV gradient of ") + deck + " with the controls of " +
        (options_.PlanFile.empty() ? options_.SetupFile : options_.PlanFile) + "\n");
    const TPlanValue run = members.Evaluate(start_, !options_.NpvOnly);
    if (run.Status != kExitSuccess) return Failed(members, run.Status);
    ShowWarnings(members);
    const std::string path = place_ + ".npv-gradient.csv";
    WriteGradientTable(path, setup_, start_, run);
    Say("NPV " + Number(run.Npv) + (options_.NpvOnly ? "\nNPV written to " : "\nGradient written to ") +
        std::filesystem::path(path).filename().string() + "\n");
    return kExitSuccess;
  }

  int Failed(const TPlanMembers& members, int status) const {
    ShowWarnings(members);
    if (status == kExitInputError) Say(kFatalInput + "\n");
    return status;
  }

  void ShowWarnings(const TPlanMembers& members) const {
    if (line_.Quiet) return;
    for (const std::string& lines : members.InputWarnings()) std::cout << lines;
    warningsShown_ = true;
  }

  int Optimise(TPlanMembers& members, const TScaledPlan& scaled) {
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
      if (!warningsShown_) ShowWarnings(members);
      e.Seconds = (MillisecondTicks() - tick) / 1000.0;
      if (run.Status == kExitInterrupted || Interrupted()) {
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
    if (evaluations_.empty()) return stopped ? kExitInterrupted : Failed(members, firstStatus);
    MarkAccepted(result);
    const std::vector<double> best = scaled.Values(result.X);
    const bool interrupted = stopped || Interrupted();
    Say("Stopped: " + (interrupted ? std::string("interrupted") : result.Stop) + "\n");
    if (!interrupted && lastPlan != best) RunBestPlanAgain(members, best);
    WriteResults(best, -result.F * scale, members.Count() > 1);
    return interrupted ? kExitInterrupted : kExitSuccess;
  }

  // A stop signal came: to a run in this process, or counted while the jobs of a backend ran.
  static bool Interrupted() { return StopSignal() != 0 || StopSignalCount() > 0; }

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
  TEnsembleFolder ensemble_;         // of --ensemble or --member-of
  std::vector<int> memberNumbers_;   // the members that run, none for a deck alone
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

namespace {

int RunOptimization(const TOptimizeOptions& options, const TCommandLine& line) {
  try {
    TOptimization optimization(options, line);
    return optimization.Run();
  } catch (const std::exception& error) {
    std::cerr << "palvane optimize: " << error.what() << '\n';
    return kExitRunFailure;
  }
}

// --member-of DIR K, a member's job of a robust plan on a backend: its console goes to the member's
// optimize.log and, last, its exit status to optimize.status.
int RunMemberJob(const TOptimizeOptions& options, const TCommandLine& line) {
  TEnsembleFolder ensemble;
  try {
    ensemble = ReadEnsembleFolder(options.MemberOfFolder);
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return kExitInputError;
  }
  if (options.MemberOf > ensemble.Members) {
    std::cerr << "palvane optimize: no member " << options.MemberOf << " in " << ensemble.Folder << '\n';
    return kExitUsage;
  }
  const std::string log = ensemble.MemberFile(options.MemberOf, kMemberJobLog);
  if (!SendConsoleTo(log)) {
    std::cerr << "palvane optimize: cannot write " << log << '\n';
    return kExitRunFailure;
  }
  const int status = RunOptimization(options, line);
  std::cout.flush();
  std::fflush(stdout);
  WriteStatusFile(ensemble.MemberFile(options.MemberOf, kMemberJobStatus), status);
  return status;
}

}  // namespace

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
  const int status = options.MemberOf > 0 ? RunMemberJob(options, line) : RunOptimization(options, line);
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
         "  --npv-only              as --gradient-only without the backward sweep: the NPV\n"
         "                          alone, the table's dnpv_dvalue column empty\n"
         "  --plan FILE             with --gradient-only or --npv-only: the plan of FILE, not the\n"
         "                          deck's controls: a table with the columns well, quantity,\n"
         "                          interval and value (or optimised_value: CASE.controls.csv\n"
         "                          serves as it is), one row per control and interval, each\n"
         "                          within its bounds\n"
         "  --ensemble DIR          a robust plan: maximise the mean NPV over the members of the\n"
         "                          ensemble folder DIR (palvane ensemble init), run side by side\n"
         "                          on this machine's cores, or with --backend as the jobs of\n"
         "                          one of the ensemble's backends; writes CASE.members.csv too\n"
         "  --member-of DIR K       with --gradient-only or --npv-only: member K of the ensemble\n"
         "                          DIR alone, as the backends run it: its console in\n"
         "                          DIR/member-K/optimize.log, its NPV and gradient in\n"
         "                          optimize.npv-gradient.csv there, its exit status in\n"
         "                          optimize.status\n"
         "  --output-dir DIR, --name NAME, --strict, -q/--quiet, -h/--help: as for a run\n"
         "\n"
         "Backend options, with --ensemble (without --backend the members run as threads of this\n"
         "process); each member's job runs palvane optimize --gradient-only --member-of DIR K\n"
         "with the plan of DIR/optimize-plan.csv:\n" +
         BackendOptionsText() +
         "\n"
         "Exit status: 0 when the optimisation ended by one of its tests or its run cap, 3 for a\n"
         "refused deck or setup file, 130 when SIGINT or SIGTERM stopped it (the best plan so far\n"
         "is written), otherwise that of the first run, which failed; 2 for a command line that\n"
         "cannot be used, 5 when another command holds the ensemble (with --backend).\n";
}

}  // namespace palvane
