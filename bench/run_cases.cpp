// Whole-run benchmark: the quarter five-spot of the peer directory bench/peers (the keyword deck
// Q5_N.DATA of its make-decks script, which both programs read as it stands) on N x N blocks over
// 1500 days, run through the real executable with each formulation and solver word (--formulation,
// --solver), and OPM Flow on the same deck, side by side: for each count of --threads, palvane on
// that many threads (--threads N) and OPM Flow on as many MPI ranks of one thread each (one rank:
// flow alone; more: mpirun -np N). With --heterogeneous the deck is make-heterogeneous's HET_N.DATA.
//
//   bench_runs PATH/TO/palvane [--solvers BAND,SPARLIN,CPR,SPARSELU] [--sizes 20,50,100,200,400]
//              [--methods IMPLICIT,IMPES] [--threads 1,8] [--heterogeneous] [--budget SECONDS]
//              [--peers DIR] [--no-flow]
//
// Per run: wall time, the linear-solve time the run reports, milliseconds per Newton solve, time
// steps and Newton iterations (palvane: from its last progress line), linear iterations and fallbacks
// (from the run summary, where the solver reports them), the peak memory of the process and the
// cumulative oil at the end (palvane: the well file; OPM Flow: FOPT of its summary), with the
// cumulative oil's difference from a direct solver's (the first of the list to run on that grid:
// the band solver's where it ran, SPARSELU's where it alone did), the wall time over OPM Flow's on
// as many threads or ranks, and the speed-up over the same program's first count. The peak memory
// is that of the largest process (one MPI rank).
//
// A run is not started when its cost, extrapolated from the smaller grids of the same solver (or a
// default growth where there is only one), exceeds the budget (default 600 s) or the memory
// available; the table gives the estimate instead.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct TOptions {
  std::string Exe, Peers = PALVANE_PEERS;
  std::vector<std::string> Solvers = {"BAND", "SPARLIN", "CPR", "SPARSELU"};
  std::vector<std::string> Methods = {"IMPLICIT", "IMPES"};
  std::vector<int> Sizes = {20, 50, 100, 200, 400};
  std::vector<int> Threads = {1};
  double BudgetSeconds = 600;
  bool Flow = true;
  bool Heterogeneous = false;  // make-heterogeneous's deck instead of make-decks'
};

std::vector<std::string> SplitList(const std::string& list) {
  std::vector<std::string> items;
  std::stringstream cells(list);
  for (std::string item; std::getline(cells, item, ',');)
    if (!item.empty()) items.push_back(item);
  return items;
}

bool ParseOptions(int argc, char** argv, TOptions& options) {
  if (argc < 2) return false;
  options.Exe = fs::absolute(argv[1]).string();
  for (int k = 2; k < argc; ++k) {
    const std::string flag = argv[k];
    if (flag == "--no-flow") {
      options.Flow = false;
      continue;
    }
    if (flag == "--heterogeneous") {
      options.Heterogeneous = true;
      continue;
    }
    if (k + 1 >= argc) return false;
    const std::string value = argv[++k];
    if (flag == "--solvers") {
      options.Solvers = SplitList(value);
    } else if (flag == "--methods") {
      options.Methods = SplitList(value);
    } else if (flag == "--threads") {
      options.Threads.clear();
      for (const std::string& count : SplitList(value)) options.Threads.push_back(std::stoi(count));
    } else if (flag == "--sizes") {
      options.Sizes.clear();
      for (const std::string& size : SplitList(value)) options.Sizes.push_back(std::stoi(size));
    } else if (flag == "--budget") {
      options.BudgetSeconds = std::stod(value);
    } else if (flag == "--peers") {
      options.Peers = value;
    } else {
      return false;
    }
  }
  return true;
}

// What one run of either program came to; negative counts are not reported by the program.
struct TFigures {
  double WallSeconds = 0, LinearSeconds = -1, PeakMiB = 0, CumulativeOil = -1;
  long TimeSteps = -1, NewtonIterations = -1, LinearIterations = -1, Fallbacks = -1;
  int ExitCode = -1;
};

// Runs argv in dir with extra environment variables, standard output to outPath; wall time, peak
// memory and exit code into figures.
void RunProcess(const std::vector<std::string>& argv, const fs::path& dir,
                const std::vector<std::pair<std::string, std::string>>& environment,
                const fs::path& outPath, TFigures& figures) {
  const auto start = std::chrono::steady_clock::now();
  std::fflush(nullptr);  // the child must not repeat what is still buffered
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    const std::string errPath = outPath.string() + ".err";
    if (!freopen(outPath.c_str(), "w", stdout) || !freopen(errPath.c_str(), "w", stderr) ||
        !freopen("/dev/null", "r", stdin))
      _exit(127);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  figures.WallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  figures.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  figures.PeakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The last number on a line, or -1.
double LastNumber(const std::string& line) {
  double value = -1;
  std::stringstream words(line);
  for (std::string word; words >> word;) {
    try {
      std::size_t used = 0;
      const double number = std::stod(word, &used);
      if (used > 0) value = number;
    } catch (...) {
    }
  }
  return value;
}

// The first number after `label` on the first line holding it, or -1.
double NumberAfter(const fs::path& file, const std::string& label) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find(label);
    if (at == std::string::npos) continue;
    std::stringstream rest(line.substr(at + label.size()));
    double value = -1;
    rest >> value;
    return value;
  }
  return -1;
}

// Solver time, and for the sparse solvers the line "Linear solves: S, I iterations, F fallbacks",
// from the run summary of the .out file.
void ReadPalvaneSummary(const fs::path& out, TFigures& figures) {
  figures.LinearSeconds = NumberAfter(out, "Solver time : ");
  std::ifstream in(out);
  const std::string label = "Linear solves: ";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(label, 0) != 0) continue;
    long solves = 0;
    char comma = 0;
    std::string word;
    std::stringstream counts(line.substr(label.size()));
    if (counts >> solves >> comma >> figures.LinearIterations >> word >> figures.Fallbacks) continue;
    figures.LinearIterations = figures.Fallbacks = -1;
  }
}

// Time steps and, fully implicit, Newton iterations from the last progress line of the console:
// "Progress : D of T days (P %), S time steps, N Newton iterations, ...".
void ReadPalvaneProgress(const fs::path& console, bool implicit, TFigures& figures) {
  std::ifstream in(console);
  std::string last;
  for (std::string line; std::getline(in, line);)
    if (line.find("Progress") != std::string::npos && line.find("time steps") != std::string::npos)
      last = line;
  auto countBefore = [&](const std::string& label) {
    const std::size_t at = last.find(label);
    if (at == std::string::npos) return -1L;
    const std::size_t start = last.rfind(", ", at);
    return std::stol(last.substr(start == std::string::npos ? 0 : start + 2));
  };
  figures.TimeSteps = countBefore(" time steps");
  if (implicit) figures.NewtonIterations = countBefore(" Newton iterations");
}

// The cumulative oil at the last line of the well file: the sum of the producers' [OPT] columns.
double ReadCumulativeOil(const fs::path& well) {
  std::ifstream in(well);
  std::vector<std::string> header, last;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cells;
    std::stringstream row(line);
    for (std::string cell; std::getline(row, cell, '\t');) cells.push_back(cell);
    if (line.rfind("Date\t", 0) == 0) header = cells;
    else if (!header.empty() && cells.size() >= header.size() - 1) last = cells;
  }
  double oil = -1;
  for (std::size_t c = 0; c < header.size() && c < last.size(); ++c)
    if (header[c].find("[OPT]") != std::string::npos) oil = std::max(0.0, oil) + std::stod(last[c]);
  return oil;
}

// The name of the deck of N x N blocks without its extension: Q5_N, or HET_N with --heterogeneous.
std::string DeckName(const TOptions& options, int n) {
  return (options.Heterogeneous ? "HET_" : "Q5_") + std::to_string(n);
}

// The peer's quarter five-spot of N x N blocks, which both programs run as it stands.
bool MakeDeck(const TOptions& options, int n, const fs::path& dir) {
  fs::create_directories(dir);
  TFigures ignored;
  const char* script = options.Heterogeneous ? "make-heterogeneous" : "make-decks";
  RunProcess({"python3", (fs::path(options.Peers) / script).string(), std::to_string(n), "."}, dir, {},
             dir / "make-decks.log", ignored);
  return ignored.ExitCode == 0;
}

TFigures RunPalvane(const TOptions& options, int n, const std::string& method,
                    const std::string& solver, int threads, const fs::path& dir) {
  TFigures figures;
  if (!MakeDeck(options, n, dir)) return figures;
  const std::string name = DeckName(options, n);
  RunProcess({options.Exe, "--formulation", method, "--solver", solver, "--threads", std::to_string(threads),
              name + ".DATA"},
             dir, {}, dir / "console.txt", figures);
  ReadPalvaneSummary(dir / (name + ".out"), figures);
  ReadPalvaneProgress(dir / "console.txt", method != "IMPES", figures);
  figures.CumulativeOil = ReadCumulativeOil(dir / (name + ".well"));
  return figures;
}

TFigures RunFlow(const TOptions& options, int n, int ranks, const fs::path& dir) {
  TFigures figures;
  if (!MakeDeck(options, n, dir)) return figures;
  const std::string name = DeckName(options, n);
  std::vector<std::string> command = {"flow", name + ".DATA", "--output-dir=out", "--threads-per-process=1"};
  if (ranks > 1)
    command.insert(command.begin(),
                   {"mpirun", "--allow-run-as-root", "-np", std::to_string(ranks), "--bind-to", "none"});
  RunProcess(command, dir, {}, dir / "flow.txt", figures);
  const fs::path log = dir / "flow.txt";
  figures.LinearSeconds = NumberAfter(log, "Linear solve time (seconds):");
  figures.NewtonIterations = static_cast<long>(NumberAfter(log, "Overall Newton Iterations:"));
  figures.LinearIterations = static_cast<long>(NumberAfter(log, "Overall Linear Iterations:"));
  figures.TimeSteps = 0;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);)
    if (line.find("Starting time step") != std::string::npos) ++figures.TimeSteps;
  TFigures reader;
  // The system's own interpreter, which has Debian's opm package.
  RunProcess({"/usr/bin/python3", "-c",
              "from opm.io.ecl import ESmry; print(ESmry('out/" + name + ".SMSPEC')['FOPT'][-1])"},
             dir, {}, dir / "fopt.txt", reader);
  if (reader.ExitCode == 0) figures.CumulativeOil = NumberAfter(dir / "fopt.txt", "");
  return figures;
}

// Measured runs of one program and solver, by grid size, for the estimates.
struct TMeasured {
  int N;
  double WallSeconds, PeakMiB;
};

// Growth of wall time and memory with N where a solver has only one measured grid: a band solve
// costs NBlocks * Nx^2 and the number of solves grows with N; SPARLIN's Markowitz search grows
// faster still; the others cost about NBlocks per solve. Band storage is NBlocks * Nx.
double DefaultTimeExponent(const std::string& solver) {
  if (solver == "SPARLIN") return 7.0;
  return solver == "BAND" ? 5.0 : 3.0;
}
double DefaultMemoryExponent(const std::string& solver) { return solver == "BAND" ? 3.0 : 2.0; }

struct TEstimate {
  double WallSeconds = 0, PeakMiB = 0;
  std::string Basis;
};

// Extrapolates from the largest measured grid, with the growth between the two largest when the
// smaller of them ran long enough to show it. Memory grows above the program's own footprint,
// taken as 90 % of the smallest grid's peak.
TEstimate Estimate(const std::vector<TMeasured>& measured, int n, const std::string& solver) {
  TEstimate estimate;
  if (measured.empty()) return estimate;
  const TMeasured& last = measured.back();
  const double footprint = 0.9 * measured.front().PeakMiB;
  double timeExponent = DefaultTimeExponent(solver), memoryExponent = DefaultMemoryExponent(solver);
  if (measured.size() >= 2 && measured[measured.size() - 2].WallSeconds >= 2.0) {
    const TMeasured& before = measured[measured.size() - 2];
    const double ratio = std::log(static_cast<double>(last.N) / before.N);
    timeExponent = std::clamp(std::log(last.WallSeconds / before.WallSeconds) / ratio, 1.0, 7.0);
    if (before.PeakMiB - footprint >= 20.0)
      memoryExponent = std::clamp(
          std::log((last.PeakMiB - footprint) / (before.PeakMiB - footprint)) / ratio, 0.5, 4.0);
  }
  const double scale = static_cast<double>(n) / last.N;
  estimate.WallSeconds = last.WallSeconds * std::pow(scale, timeExponent);
  estimate.PeakMiB = footprint + (last.PeakMiB - footprint) * std::pow(scale, memoryExponent);
  char basis[160];
  std::snprintf(basis, sizeof basis, "%d x %d run (%.1f s) x (%d/%d)^%.1f", last.N, last.N,
                last.WallSeconds, n, last.N, timeExponent);
  estimate.Basis = basis;
  return estimate;
}

double AvailableMiB() {
  std::ifstream in("/proc/meminfo");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("MemAvailable:", 0) == 0) return LastNumber(line) / 1024.0;
  return 1e9;
}

// Why a run is not started, or empty.
std::string SkipReason(const TEstimate& estimate, double budgetSeconds) {
  if (estimate.Basis.empty()) return "";
  char reason[320];
  if (estimate.PeakMiB > 0.8 * AvailableMiB()) {
    std::snprintf(reason, sizeof reason, "not run: needs about %.0f MiB (%.0f MiB free)",
                  estimate.PeakMiB, AvailableMiB());
    return reason;
  }
  if (estimate.WallSeconds <= budgetSeconds) return "";
  std::snprintf(reason, sizeof reason, "not run: about %.0f s, %.0f MiB (%s)", estimate.WallSeconds,
                estimate.PeakMiB, estimate.Basis.c_str());
  return reason;
}

std::string Count(long value) { return value < 0 ? "-" : std::to_string(value); }
std::string Fixed(double value, const char* format) {
  if (value < 0) return "-";
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Where a row sits in the table: its grid, program, solver and threads (or MPI ranks).
struct TRowKey {
  std::string Grid, Program, Solver;
  int Threads = 1;
};

// What a row is compared with (negative: nothing): the direct solver's cumulative oil, OPM Flow's
// wall time on as many ranks, and the same program's on the first thread count.
struct TReferences {
  double DirectOil = -1, FlowWall = -1, FirstThreadsWall = -1;
};

void PrintRow(const TRowKey& key, const TFigures& f, const TReferences& references) {
  if (f.ExitCode != 0) {
    std::printf("| %s | %s | %s | %d | run failed (exit code %d) | | | | | | | | | | | |\n", key.Grid.c_str(),
                key.Program.c_str(), key.Solver.c_str(), key.Threads, f.ExitCode);
    return;
  }
  const double perSolve = f.LinearSeconds >= 0 && f.NewtonIterations > 0
                              ? 1000.0 * f.LinearSeconds / static_cast<double>(f.NewtonIterations)
                              : -1;
  const double directOil = references.DirectOil, flowWall = references.FlowWall;
  const double oilDifference = directOil > 0 && f.CumulativeOil >= 0
                                   ? std::fabs(f.CumulativeOil - directOil) / directOil
                                   : -1;
  const double speedUp =
      references.FirstThreadsWall > 0 && f.WallSeconds > 0 ? references.FirstThreadsWall / f.WallSeconds : -1;
  std::printf("| %s | %s | %s | %d | %.2f | %s | %s | %s | %s | %s | %s | %.0f | %s | %s | %s | %s |\n",
              key.Grid.c_str(), key.Program.c_str(), key.Solver.c_str(), key.Threads, f.WallSeconds,
              Fixed(f.LinearSeconds, "%.2f").c_str(), Fixed(perSolve, "%.1f").c_str(),
              Count(f.TimeSteps).c_str(), Count(f.NewtonIterations).c_str(),
              Count(f.LinearIterations).c_str(), Count(f.Fallbacks).c_str(), f.PeakMiB,
              Fixed(f.CumulativeOil, "%.1f").c_str(), Fixed(oilDifference, "%.1e").c_str(),
              flowWall > 0 ? Fixed(f.WallSeconds / flowWall, "%.2f").c_str() : "-",
              Fixed(speedUp, "%.2f").c_str());
}

void PrintSkipped(const TRowKey& key, const std::string& reason) {
  std::printf("| %s | %s | %s | %d | %s | | | | | | | | | | | |\n", key.Grid.c_str(), key.Program.c_str(),
              key.Solver.c_str(), key.Threads, reason.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  TOptions options;
  if (!ParseOptions(argc, argv, options)) {
    std::cerr << "usage: bench_runs PATH/TO/palvane [--solvers BAND,SPARLIN,CPR,SPARSELU] "
                 "[--sizes 20,50,100,200,400] [--methods IMPLICIT,IMPES] [--threads 1,8] [--heterogeneous] "
                 "[--budget SECONDS] [--peers DIR] [--no-flow]\n";
    return 2;
  }
  const fs::path root = fs::temp_directory_path() / ("palvane-runs-" + std::to_string(getpid()));
  std::printf("| grid | program | solver | threads (ranks) | wall (s) | linear solves (s) | ms per Newton solve | "
              "time steps | Newton iterations | linear iterations | fallbacks | peak memory (MiB) | "
              "cumulative oil (STB) | oil vs direct | wall / OPM Flow | speed-up over first count |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  std::map<std::string, std::vector<TMeasured>> measured;
  const auto finish = [&](const std::string& key, int n, const TFigures& f) {
    if (f.ExitCode == 0) measured[key].push_back({n, f.WallSeconds, f.PeakMiB});
    std::fflush(stdout);
  };
  for (const int n : options.Sizes) {
    const std::string grid =
        std::to_string(n) + " x " + std::to_string(n) + (options.Heterogeneous ? " heterogeneous" : "");
    std::map<std::string, double> firstWall;  // by program and solver, on the first thread count
    std::map<std::string, double> directOil;  // the first direct solver's, by formulation
    for (std::size_t t = 0; t < options.Threads.size(); ++t) {
      const int threads = options.Threads[t];
      const std::string count = std::to_string(threads);
      const auto firstOf = [&](const std::string& key) {
        return t > 0 && firstWall.count(key) ? firstWall[key] : -1.0;
      };
      double flowWall = -1;
      if (options.Flow) {
        const TRowKey row{grid, "OPM Flow", "(its own)", threads};
        const std::string reason =
            SkipReason(Estimate(measured["flow/" + count], n, "flow"), options.BudgetSeconds);
        if (!reason.empty()) {
          PrintSkipped(row, reason);
        } else {
          const TFigures f = RunFlow(options, n, threads, root / ("flow-" + std::to_string(n) + "-" + count));
          if (f.ExitCode == 0) flowWall = f.WallSeconds;
          if (t == 0 && f.ExitCode == 0) firstWall["flow"] = f.WallSeconds;
          PrintRow(row, f, {-1, -1, firstOf("flow")});
          finish("flow/" + count, n, f);
        }
      }
      for (const std::string& method : options.Methods) {
        for (const std::string& solver : options.Solvers) {
          const std::string key = method + "/" + solver;
          const TRowKey row{grid, "palvane " + method, solver, threads};
          const std::string reason =
              SkipReason(Estimate(measured[key + "/" + count], n, solver), options.BudgetSeconds);
          if (!reason.empty()) {
            PrintSkipped(row, reason);
            continue;
          }
          const TFigures f = RunPalvane(options, n, method, solver, threads,
                                        root / (std::to_string(n) + "-" + method + "-" + solver + "-" + count));
          const bool reference = !directOil.count(method) && solver != "CPR" && f.ExitCode == 0;
          if (reference) directOil[method] = f.CumulativeOil;
          if (t == 0 && f.ExitCode == 0) firstWall[key] = f.WallSeconds;
          TReferences references;
          references.DirectOil = reference || !directOil.count(method) ? -1 : directOil[method];
          references.FlowWall = method == "IMPLICIT" ? flowWall : -1;
          references.FirstThreadsWall = firstOf(key);
          PrintRow(row, f, references);
          finish(key + "/" + count, n, f);
        }
      }
    }
  }
  fs::remove_all(root);
  return 0;
}
