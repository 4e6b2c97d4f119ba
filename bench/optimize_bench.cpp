// Production-optimisation benchmark, through the real executable: "palvane optimize" on the
// channelised 15 x 15 deck (examples/channel-optimize-15x15.dat with channel-optimize.setup), for
// the deck alone and robust over an ensemble of its permeability. Prints the evaluations, the
// iterations, the forward runs and backward sweeps used, the wall time in all and per iteration and
// the NPV gain, beside the forward runs a gradient without the adjoint would need per iteration for
// the same control values (central differences, a one-sided difference, an ensemble gradient of M
// perturbations) and the time they would take at the measured time of one forward run of the deck.
//
//   build/bench_optimize PATH/TO/palvane [--examples DIR] [--perturbations M] [--threads N]
//                        [--no-ensemble] [--backends LIST]
//
// DIR (default: the source tree's examples folder) holds the deck, the setup and the prior.
// M (default 20) is the ensemble gradient's perturbations per iteration for the deck alone; over
// an ensemble, each member takes one perturbed run and its own run of the plan (StoSAG's pairing),
// 2 runs per member. N (default 1) is the threads of every run, the optimisation's and the forward
// runs' alike. The robust form is stopped after a minute. LIST (default local,parallel) names the
// ensemble backends whose robust iteration is timed beside the members run as threads, one line
// each (parallel when GNU parallel is installed; slurm needs a cluster, SLURM_CONF set).
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kDeck = "channel-optimize-15x15.dat";
constexpr const char* kSetup = "channel-optimize.setup";
constexpr const char* kPrior = "channel-optimize-prior.txt";
constexpr int kEnsembleSeconds = 60;  // the robust form is shown only when it ends within this

struct TSettings {
  std::string Exe, Threads = "1";
  fs::path Examples;
  int Perturbations = 20;
  bool Ensemble = true;
  std::vector<std::string> Backends = {"local", "parallel"};
};

// Runs a shell command in `dir` with standard output into `log` (or discarded) and standard error
// discarded; returns its exit status (-1 when it did not exit) and its wall time in seconds.
int Timed(const fs::path& dir, const std::string& command, double& seconds, const std::string& log = "/dev/null") {
  const auto start = std::chrono::steady_clock::now();
  const std::string line = "cd '" + dir.string() + "' && " + command + " >'" + log + "' 2>/dev/null";
  const int status = std::system(line.c_str());
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One row of CASE.opt.csv.
struct TOptRow {
  int Evaluation = 0, Iteration = 0, Members = 0, RunsUsed = 0;
  double Npv = NAN, Spread = NAN, Violation = 0, Seconds = 0;
  bool Accepted = false;
};

std::vector<TOptRow> ReadOptTable(const fs::path& path) {
  std::ifstream in(path);
  std::vector<TOptRow> rows;
  std::string line;
  std::getline(in, line);  // evaluation,iteration,npv,npv_spread,members,gradient_norm,largest_violation,runs_used,accepted,wall_time_s
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
    if (f.size() < 10) continue;
    // "failed" for an evaluation whose runs failed, empty for a figure it has not.
    const auto number = [](const std::string& text) {
      char* end = nullptr;
      const double value = std::strtod(text.c_str(), &end);
      return text.empty() || *end != '\0' ? NAN : value;
    };
    TOptRow row;
    row.Evaluation = std::stoi(f[0]);
    row.Iteration = std::stoi(f[1]);
    row.Npv = number(f[2]);
    row.Spread = number(f[3]);
    row.Members = f[4].empty() ? 0 : std::stoi(f[4]);
    row.Violation = number(f[6]);
    row.RunsUsed = std::stoi(f[7]);
    row.Accepted = f[8] == "yes";
    row.Seconds = number(f[9]);
    rows.push_back(row);
  }
  return rows;
}

bool Contains(const fs::path& path, const std::string& text) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// What one optimisation used, read from its table and its console output.
struct TOptimisation {
  int Evaluations = 0, Iterations = 0, Members = 1, ForwardRuns = 0, BackwardSweeps = 0;
  double StartNpv = NAN, BestNpv = NAN, Violation = 0, Seconds = 0, EvaluationSeconds = 0;
};

TOptimisation Summarise(const std::vector<TOptRow>& rows, const fs::path& console, double seconds) {
  TOptimisation o;
  o.Evaluations = static_cast<int>(rows.size());
  o.Seconds = seconds;
  o.StartNpv = rows.front().Npv;
  o.BestNpv = o.StartNpv;
  for (const TOptRow& row : rows) {
    o.Iterations = std::max(o.Iterations, row.Iteration);
    o.Members = std::max(o.Members, row.Members);
    o.Violation = std::max(o.Violation, std::isfinite(row.Violation) ? row.Violation : 0.0);
    o.EvaluationSeconds += row.Seconds / static_cast<double>(rows.size());
    if (row.Accepted && std::isfinite(row.Npv)) o.BestNpv = std::max(o.BestNpv, row.Npv);
  }
  // Each evaluation that ran is one forward run and its backward sweep per member; the best plan
  // is run once more, forward only, for its run files when it was not the last one run.
  o.BackwardSweeps = rows.back().RunsUsed;
  o.ForwardRuns = o.BackwardSweeps + (Contains(console, "The best plan again") ? o.Members : 0);
  return o;
}

// The median wall time of three plain runs of the deck (its own controls, no adjoint).
double ForwardRunSeconds(const TSettings& s, const fs::path& dir) {
  std::vector<double> times;
  for (int k = 0; k < 3; ++k) {
    double seconds = 0;
    if (Timed(dir, "'" + s.Exe + "' --quiet --threads " + s.Threads + " --name forward " + kDeck, seconds) != 0)
      return NAN;
    times.push_back(seconds);
  }
  std::sort(times.begin(), times.end());
  return times[1];
}

// The forward runs of a gradient without the adjoint, one after another and, as they are
// independent, side by side on the machine's cores (whole waves of them, without contention: a
// bound the machine does not reach).
void PrintComparison(const TSettings& s, const TOptimisation& o, double forward, int controls) {
  const int members = o.Members;
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const double iterations = std::max(1, o.Iterations);
  const int central = 2 * controls * members, oneSided = (controls + 1) * members;
  const int ensemble = members > 1 ? 2 * members : s.Perturbations;
  const std::string ensembleName =
      members > 1 ? "ensemble gradient, M = " + std::to_string(ensemble) + " (2 per member)"
                  : "ensemble gradient, M = " + std::to_string(ensemble);
  std::printf("\n  %-46s %12s %11s %12s %14s\n", "gradient, per iteration", "runs", "serial, s", "all iter., s",
              ("on " + std::to_string(cores) + " cores, s").c_str());
  std::printf("  %-46s %5.1f + %-4.1f %11.2f %12.1f %14s\n", "adjoint (palvane optimize): forward + backward",
              o.ForwardRuns / iterations, o.BackwardSweeps / iterations, o.Seconds / iterations, o.Seconds,
              members > 1 ? "(as run)" : "");
  const auto row = [&](const std::string& name, int runs) {
    const double waves = std::ceil(static_cast<double>(runs) / cores);
    std::printf("  %-46s %12d %11.2f %12.1f %14.2f\n", name.c_str(), runs, runs * forward,
                runs * forward * iterations, waves * forward);
  };
  row("central differences (2 x " + std::to_string(controls) + (members > 1 ? " x members)" : ")"), central);
  row("one-sided difference (" + std::to_string(controls) + " + 1" + (members > 1 ? ") x members" : ")"), oneSided);
  row(ensembleName, ensemble);
  std::printf("  (the others: runs x the forward run's %.3f s for the gradient alone, over the adjoint's %d\n"
              "   iterations; on the cores: whole waves of runs side by side, per iteration. The line\n"
              "   search's runs of each trial plan come on top of theirs, as they are in the adjoint's count)\n",
              forward, o.Iterations);
}

void PrintOptimisation(const std::string& title, const TOptimisation& o) {
  const double gain = 100.0 * (o.BestNpv - o.StartNpv) / std::fabs(o.StartNpv);
  std::printf("\n%s\n", title.c_str());
  std::printf("  evaluations %d, iterations %d, members %d\n", o.Evaluations, o.Iterations, o.Members);
  std::printf("  forward runs %d, backward sweeps %d\n", o.ForwardRuns, o.BackwardSweeps);
  std::printf("  wall time %.1f s in all, %.2f s per iteration, %.3f s per evaluation (forward + backward%s)\n",
              o.Seconds, o.Seconds / std::max(1, o.Iterations), o.EvaluationSeconds,
              o.Members > 1 ? ", all members" : "");
  std::printf("  %s %.4e -> %.4e (%+.1f %%), largest bound or limit violation %.3g\n",
              o.Members > 1 ? "mean NPV" : "NPV", o.StartNpv, o.BestNpv, gain, o.Violation);
}

// The control values of the setup: its CONTROL lines times its intervals.
int ControlValues(const fs::path& setup) {
  std::ifstream in(setup);
  int wells = 0, intervals = 0;
  for (std::string line; std::getline(in, line);) {
    std::stringstream words(line.substr(0, line.find("--")));
    std::string keyword;
    words >> keyword;
    if (keyword == "CONTROL") ++wells;
    if (keyword == "INTERVALS")
      for (std::string start; words >> start;) ++intervals;
  }
  return wells * intervals;
}

bool Optimise(const TSettings& s, const fs::path& dir, const std::string& extra, int limit, TOptimisation& o) {
  double seconds = 0;
  const fs::path console = dir / "optimize.console.txt";
  const std::string command = (limit > 0 ? "timeout " + std::to_string(limit) + " " : std::string()) + "'" +
                              s.Exe + "' optimize --threads " + s.Threads + " " + extra + kDeck + " " + kSetup;
  const int status = Timed(dir, command, seconds, console.string());
  const std::vector<TOptRow> rows = ReadOptTable(dir / "channel-optimize-15x15.opt.csv");
  if (status == 124) {
    std::printf("\n%s did not end within %d s; not shown\n", extra.empty() ? "The optimisation" : "The robust form",
                limit);
    return false;
  }
  if (status != 0 || rows.empty()) {
    std::printf("\npalvane optimize %sended with status %d\n", extra.c_str(), status);
    return false;
  }
  o = Summarise(rows, console, seconds);
  return true;
}

// The robust optimisation again with its members as the jobs of each backend of s.Backends: the
// same plan (the optimisation is the same to the bit), its time per iteration and per evaluation
// beside that of the members run as threads.
void PrintBackends(const TSettings& s, const fs::path& dir, const TOptimisation& threads) {
  std::printf("\n  %-34s %11s %12s %15s %14s\n", "robust, members run as", "iterations", "wall time, s",
              "per iteration, s", "per evaluation, s");
  const auto line = [](const std::string& name, const TOptimisation& o) {
    std::printf("  %-34s %11d %12.1f %15.2f %14.3f\n", name.c_str(), o.Iterations, o.Seconds,
                o.Seconds / std::max(1, o.Iterations), o.EvaluationSeconds);
  };
  line("threads of palvane optimize", threads);
  for (const std::string& backend : s.Backends) {
    if (backend == "parallel" && std::system("command -v parallel >/dev/null 2>&1") != 0) {
      std::printf("  %-34s not installed\n", "jobs of GNU parallel");
      continue;
    }
    TOptimisation jobs;
    if (!Optimise(s, dir, "--ensemble ensemble --backend " + backend + " ", kEnsembleSeconds, jobs)) continue;
    line("jobs of --backend " + backend, jobs);
    if (jobs.BestNpv != threads.BestNpv) std::printf("  (its best mean NPV %.17g differs: %.17g)\n", jobs.BestNpv, threads.BestNpv);
  }
}

int Main(const TSettings& s) {
  const fs::path dir = fs::temp_directory_path() / "palvane_optimize_bench";
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char* file : {kDeck, kSetup, kPrior}) fs::copy_file(s.Examples / file, dir / file);
  const int controls = ControlValues(dir / kSetup);
  const double forward = ForwardRunSeconds(s, dir);
  if (!std::isfinite(forward)) {
    std::printf("the plain run of %s failed\n", kDeck);
    return 1;
  }
  std::printf("Production optimisation of %s with %s: %d control values, %s thread(s) a run\n"
              "one forward run of the deck alone (palvane --quiet, median of 3): %.3f s\n",
              kDeck, kSetup, controls, s.Threads.c_str(), forward);
  TOptimisation alone;
  if (!Optimise(s, dir, "", 0, alone)) return 1;
  PrintOptimisation("The deck alone (palvane optimize):", alone);
  PrintComparison(s, alone, forward, controls);
  if (!s.Ensemble) return 0;
  double seconds = 0;
  if (Timed(dir, "'" + s.Exe + "' ensemble init " + kPrior + " " + kDeck + " ensemble", seconds) != 0) {
    std::printf("\npalvane ensemble init %s failed\n", kPrior);
    return 1;
  }
  TOptimisation robust;
  if (!Optimise(s, dir, "--ensemble ensemble ", kEnsembleSeconds, robust)) return 0;
  PrintOptimisation("Robust over the ensemble of " + std::string(kPrior) +
                        " (palvane optimize --ensemble, members side by side on this machine's cores):",
                    robust);
  PrintComparison(s, robust, forward, controls);
  PrintBackends(s, dir, robust);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: bench_optimize PATH/TO/palvane [--examples DIR] [--perturbations M] [--threads N] "
                 "[--no-ensemble] [--backends LIST]\n";
    return 2;
  }
  TSettings s;
  s.Exe = fs::absolute(argv[1]).string();
  s.Examples = PALVANE_EXAMPLES;
  for (int k = 2; k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg == "--examples" && k + 1 < argc) s.Examples = fs::absolute(argv[++k]);
    if (arg == "--perturbations" && k + 1 < argc) s.Perturbations = std::max(1, std::atoi(argv[++k]));
    if (arg == "--threads" && k + 1 < argc) s.Threads = argv[++k];
    if (arg == "--no-ensemble") s.Ensemble = false;
    if (arg == "--backends" && k + 1 < argc) {
      s.Backends.clear();
      std::stringstream names(argv[++k]);
      for (std::string name; std::getline(names, name, ',');)
        if (!name.empty()) s.Backends.push_back(name);
    }
  }
  return Main(s);
}
