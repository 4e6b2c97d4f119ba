// Whole-run benchmark: quarter five-spot cases of 20 x 20, 50 x 50 and 100 x 100 blocks over 1500
// days, run through the real executable with each formulation and solver. Prints, per run, the wall
// time, the linear-solve time the run reports, the number of time steps and Newton iterations (from
// the debug file) and the peak memory of the process.
//
//   bench/run_cases PATH/TO/palvane [--all]
//
// Runs that would take more than a few minutes are skipped and the table says why; --all runs them.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct TCase {
  int N;                // blocks per side
  std::string Method;   // "IMPES" or "IMPLICIT"
  std::string Solver;   // "BAND" or "SPARLIN"
  std::string SkipWhy;  // non-empty: too slow to run by default
};

// A 1000 ft x 1000 ft quarter five-spot: water injected at 800 STB/day in one corner, liquid
// produced at the same rate in the opposite one.
std::string FiveSpotDeck(const TCase& c) {
  const double d = 1000.0 / c.N;
  std::ostringstream deck;
  deck << "-- quarter five-spot benchmark\nFIELD\n30.0\n" << c.N << "\n" << d << "\n" << c.N << "\n" << d << "\n"
       << "ACTNUM CONST 1\nPORO CONST 0.2\nPERMX CONST 100\nPERMY EQUALX\nMULTX CONST 1\nMULTY CONST 1\n"
       << "3.0E-6\n3000.0\nKRMODEL POWERLAW\n0.2\n0.2\n0.6\n0.9\n2.0\n2.0\n"
       << "1.0\n1.0E-5\n2.0\n1.0\n3.0E-6\n0.5\n"
       << "PRESSURE CONST 3000.0\nSATURATION CONST 0.2\nSTART 2020 1 1\n"
       << c.Method << "\n" << c.Solver << "\n";
  if (c.Method == "IMPLICIT") deck << "DEFAULT\nDEFAULT\nDEFAULT\n";
  deck << "DEFAULT\nDEFAULT\nDEFAULT\nDEFAULT\nDEFAULT\nDEFAULT\n0 0 0 0 1\n"
       << "2\nINJ\nInjector\nWIR 800\nBHP 6000\nOPEN\n1 1 0.25 0 0\n"
       << "PROD\nProducer\nLPR 800\nBHP 500\nOPEN\n" << c.N << " " << c.N << " 0.25 0 0\n"
       << "0\nADJOINT OFF\nSCHEDULE\n";
  for (int k = 1; k < 15; ++k) deck << "RPTSTEP 100\n";
  deck << "LAST_TIME\nRPTSTEP 100\n";
  return deck.str();
}

struct TRunFigures {
  double WallSeconds = 0, SolverSeconds = 0, PeakMiB = 0;
  long TimeSteps = 0, NewtonIterations = 0;
  int ExitCode = -1;
};

TRunFigures RunOnce(const std::string& exe, const fs::path& dir) {
  TRunFigures figures;
  const auto start = std::chrono::steady_clock::now();
  std::fflush(nullptr);  // the child must not repeat what is still buffered
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "r", stdin)) _exit(127);
    execl(exe.c_str(), exe.c_str(), "case.dat", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  figures.WallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  figures.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  figures.PeakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;

  std::ifstream out(dir / "case.out");
  for (std::string line; std::getline(out, line);)
    if (line.rfind("Solver time : ", 0) == 0) figures.SolverSeconds = std::stod(line.substr(14));
  // Debug lines: Dt, t, (empty), cuts[, Newton iterations, converged].
  std::ifstream debug(dir / "case.debug");
  for (std::string line; std::getline(debug, line);) {
    if (line.empty() || line[0] < '0' || line[0] > '9' || line.find('\t') == std::string::npos) continue;
    std::vector<std::string> fields;
    std::stringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    if (fields.size() < 4) continue;
    ++figures.TimeSteps;
    if (fields.size() >= 5) figures.NewtonIterations += std::stol(fields[4]);
  }
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: run_cases PATH/TO/palvane [--all]\n";
    return 2;
  }
  const std::string exe = fs::absolute(argv[1]).string();
  const bool all = argc > 2 && std::string(argv[2]) == "--all";
  // Estimates behind the skips, from the per-solve figures of bench_newton_solvers and the step
  // counts of the smaller grids: IMPES takes some 70 000 steps at 50 x 50 and 150 000 at 100 x 100
  // (the injector's throughput limit), the band solve costs 1.3 s at 100 x 100, a sparse solve about
  // a minute at 50 x 50 and eight at 100 x 100.
  const std::vector<TCase> cases = {
      {20, "IMPES", "BAND", ""},
      {20, "IMPLICIT", "BAND", ""},
      {20, "IMPLICIT", "SPARLIN", ""},
      {50, "IMPES", "BAND", "about 70 000 steps of 0.02 day set by the injector's throughput limit"},
      {50, "IMPLICIT", "BAND", ""},
      {50, "IMPLICIT", "SPARLIN", "about a minute per Newton solve: hours per run"},
      {100, "IMPES", "BAND", "150 000 steps at the 0.01-day minimum set by the throughput limit"},
      {100, "IMPLICIT", "BAND", "1.3 s per Newton solve, some 300 solves: more than 6 minutes"},
      {100, "IMPLICIT", "SPARLIN", "about 8 minutes per Newton solve"},
  };
  std::printf("| grid | formulation | solver | wall time (s) | linear solves (s) | time steps | Newton iterations | peak memory (MiB) |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  for (const TCase& c : cases) {
    const std::string grid = std::to_string(c.N) + " x " + std::to_string(c.N);
    if (!c.SkipWhy.empty() && !all) {
      std::printf("| %s | %s | %s | skipped: %s | | | | |\n", grid.c_str(), c.Method.c_str(),
                  c.Solver.c_str(), c.SkipWhy.c_str());
      std::fflush(stdout);
      continue;
    }
    const fs::path dir = fs::temp_directory_path() / ("palvane-bench-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "case.dat") << FiveSpotDeck(c);
    const TRunFigures f = RunOnce(exe, dir);
    fs::remove_all(dir);
    if (f.ExitCode != 0) {
      std::printf("| %s | %s | %s | run failed (exit code %d) | | | | |\n", grid.c_str(), c.Method.c_str(),
                  c.Solver.c_str(), f.ExitCode);
    } else {
      std::printf("| %s | %s | %s | %.2f | %.2f | %ld | %s | %.1f |\n", grid.c_str(), c.Method.c_str(),
                  c.Solver.c_str(), f.WallSeconds, f.SolverSeconds, f.TimeSteps,
                  c.Method == "IMPES" ? "-" : std::to_string(f.NewtonIterations).c_str(), f.PeakMiB);
    }
    std::fflush(stdout);
  }
  return 0;
}
