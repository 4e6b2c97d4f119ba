// Adjoint gradient benchmark: a history-matching quarter five-spot (injector and producer rates and
// bottom-hole pressures and two monitors observed, the gradient for POR, PERMX, PERMY and PERMH) of
// 20, 50, 100 and 200 blocks a side, run through the real executable. Prints, per grid, the time of
// the forward run and of the backward sweep, the peak memory of the process, the largest size of
// the scratch folder, and the memory the run estimated for its sweep; then, at 20 x 20, the
// gradient of a few blocks against central differences of the objective, and, with --reference,
// against the gradient another palvane executable computes for the same deck.
//
//   bench/adjoint_bench PATH/TO/palvane [--solver WORD] [--sizes 20,50,100,200]
//                       [--reference PATH/TO/palvane --reference-solver WORD]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One parameter moved in the deck: kind 0..3 (POR, PERMX, PERMY, PERMH), block (i, j), by delta.
struct TMove {
  int Kind = -1, I = 0, J = 0;
  double Delta = 0.0;
};

const char* const kKinds[] = {"POR", "PERMX", "PERMY", "PERMH"};

// A property map of n x n blocks, every value `value` but the moved one.
std::string MapLines(int n, double value, const TMove& move, int kind) {
  std::ostringstream lines;
  lines.precision(17);
  const bool moved = move.Kind == kind || (move.Kind == 3 && (kind == 1 || kind == 2));
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i)
      lines << (moved && i == move.I && j == move.J ? value + move.Delta : value) << (i < n ? " " : "\n");
  }
  return lines.str();
}

// A 1000 ft x 1000 ft quarter five-spot: water injected at 800 STB/day in block (1, 1), liquid
// produced at the same rate from block (n, n), 15 report steps of 60 days in time steps that grow
// from 0.1 day to 10 days.
std::string HistoryMatchDeck(int n, const std::string& solver, const TMove& move = {}) {
  std::ostringstream deck;
  deck << "-- history-matching quarter five-spot\nFIELD\n30.0\n" << n << "\n" << 1000.0 / n << "\n" << n << "\n"
       << 1000.0 / n << "\n"
       << "ACTNUM CONST 1\nPORO ALL\n" << MapLines(n, 0.2, move, 0) << "PERMX ALL\n" << MapLines(n, 100.0, move, 1)
       << "PERMY ALL\n" << MapLines(n, 100.0, move, 2) << "MULTX CONST 1\nMULTY CONST 1\n"
       << "3.0E-6\n3000.0\nKRMODEL POWERLAW\n0.2\n0.2\n0.6\n0.9\n2.0\n2.0\n"
       << "1.0\n1.0E-5\n2.0\n1.0\n3.0E-6\n0.5\n"
       << "PRESSURE CONST 3000.0\nSATURATION CONST 0.2\nSTART 2020 1 1\nIMPLICIT\n" << solver << "\n"
       << "DEFAULT\n1.0E-8\n1.0E-8\n10.0\n0.001\n0.1\n1.0\n10000.0\n12\n0 0 0 1 0\n"
       << "2\nINJ\nInjector\nWIR 800\nBHP 6000\nOPEN\n1 1 0.25 0 0\n"
       << "PROD\nProducer\nLPR 800\nBHP 500\nOPEN\n" << n << " " << n << " 0.25 0 0\n"
       << "2\nSW " << n / 2 << " " << n / 2 << "\nPRESS " << n / 4 + 1 << " " << 3 * n / 4 << "\n"
       << "ADJOINT ON\nGRADIENT ON\nNPARAMS 4\nPOR\nPERMX\nPERMY\nPERMH\nOBSFILE case.obs\nSCHEDULE\n";
  for (int k = 1; k < 15; ++k) deck << "RPTSTEP 60\n";
  deck << "LAST_TIME\nRPTSTEP 60\n";
  return deck.str();
}

// Observations at the 15 report times: rates and pressures a little off what the model gives.
std::string Observations(int n) {
  std::ostringstream obs;
  obs << "0\n1.0\n6\nINJ BHP\nPROD OPR\nPROD WPR\nPROD BHP\nMONITOR SW " << n / 2 << " " << n / 2
      << "\nMONITOR PRESS " << n / 4 + 1 << " " << 3 * n / 4 << "\n15\n";
  for (int k = 1; k <= 15; ++k) {
    const double t = 60.0 * k, f = t / 900.0;
    obs << "TIME " << t << "\n"
        << "1 " << 3900.0 + 100.0 * f << " 50.0\n1 " << 760.0 - 500.0 * f * f << " 20.0\n1 "
        << 500.0 * f * f << " 20.0\n1 " << 2200.0 - 200.0 * f << " 50.0\n1 " << 0.2 + 0.5 * f << " 0.05\n1 "
        << 3000.0 + 50.0 * f << " 30.0\n";
  }
  return obs.str();
}

struct TRunFigures {
  int ExitCode = -1;
  double ForwardSeconds = 0, BackwardSeconds = 0, PeakMiB = 0, ScratchMiB = 0;
  double Objective = 0;
  std::vector<double> Gradient;  // the gradient entries in parameter order
};

std::uintmax_t FolderBytes(const fs::path& dir) {
  std::error_code error;
  std::uintmax_t bytes = 0;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    std::error_code sizeError;
    const std::uintmax_t size = fs::file_size(it->path(), sizeError);
    if (!sizeError) bytes += size;
  }
  return bytes;
}

bool FileHas(const fs::path& path, const std::string& text) {
  std::ifstream in(path);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return all.find(text) != std::string::npos;
}

// Runs `exe` on case.dat in `dir`; the end of the forward run is the moment the console shows the
// "ADJOINT METHOD" banner, the scratch folder is measured while the run goes on.
TRunFigures RunOnce(const std::string& exe, const fs::path& dir) {
  TRunFigures figures;
  const auto start = std::chrono::steady_clock::now();
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (!freopen("console.txt", "w", stdout) || !freopen("/dev/null", "r", stdin)) _exit(127);
    execl(exe.c_str(), exe.c_str(), "case.dat", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  double forwardEnd = -1.0;
  std::uintmax_t scratch = 0;
  for (;;) {
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (done == pid) {
      if (forwardEnd < 0) forwardEnd = now;
      figures.BackwardSeconds = now - forwardEnd;
      break;
    }
    scratch = std::max(scratch, FolderBytes(dir / "prime"));
    if (forwardEnd < 0 && FileHas(dir / "console.txt", "\nADJOINT METHOD\n")) forwardEnd = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(forwardEnd < 0 ? 50 : 10));
  }
  figures.ForwardSeconds = forwardEnd;
  figures.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  figures.PeakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  figures.ScratchMiB = static_cast<double>(scratch) / 1048576.0;
  // The .grad.csv file holds every figure to full precision; an executable that writes only the
  // .grad file gives 15 digits.
  std::ifstream csv(dir / "case.grad.csv");
  for (std::string line; std::getline(csv, line);) {
    if (line.rfind("# objective function: ", 0) == 0) figures.Objective = std::stod(line.substr(22));
    if (line.empty() || line[0] == '#' || line == "kind,i,j,value") continue;
    figures.Gradient.push_back(std::stod(line.substr(line.rfind(',') + 1)));
  }
  if (!figures.Gradient.empty()) return figures;
  std::ifstream grad(dir / "case.grad");
  bool inGradient = false;
  for (std::string line; std::getline(grad, line);) {
    if (inGradient && !line.empty()) figures.Gradient.push_back(std::stod(line));
    inGradient = inGradient || line == "-- GRADIENT VECTOR";
  }
  return figures;
}

TRunFigures RunCase(const std::string& exe, int n, const std::string& solver, const TMove& move = {}) {
  const fs::path dir = fs::temp_directory_path() / ("palvane-adjoint-bench-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "case.dat") << HistoryMatchDeck(n, solver, move);
  std::ofstream(dir / "case.obs") << Observations(n);
  TRunFigures figures = RunOnce(exe, dir);
  fs::remove_all(dir);
  return figures;
}

std::vector<int> ParseSizes(const std::string& text) {
  std::vector<int> sizes;
  std::stringstream words(text);
  for (std::string word; std::getline(words, word, ',');) sizes.push_back(std::stoi(word));
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: adjoint_bench PATH/TO/palvane [--solver WORD] [--sizes 20,50,100,200]"
                 " [--reference PATH/TO/palvane --reference-solver WORD]\n";
    return 2;
  }
  const std::string exe = fs::absolute(argv[1]).string();
  std::string solver = "SPARSELU", reference, referenceSolver = "BAND";
  std::vector<int> sizes = {20, 50, 100, 200};
  for (int k = 2; k + 1 < argc; k += 2) {
    const std::string option = argv[k], value = argv[k + 1];
    if (option == "--solver") solver = value;
    if (option == "--sizes") sizes = ParseSizes(value);
    if (option == "--reference") reference = fs::absolute(value).string();
    if (option == "--reference-solver") referenceSolver = value;
  }

  std::printf("| grid | solver | forward (s) | backward (s) | backward / forward | peak memory (MiB) | scratch folder (MiB) |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  for (const int n : sizes) {
    const TRunFigures f = RunCase(exe, n, solver);
    const std::string grid = std::to_string(n) + " x " + std::to_string(n);
    if (f.ExitCode != 0)
      std::printf("| %s | %s | run failed (exit code %d) | | | | |\n", grid.c_str(), solver.c_str(), f.ExitCode);
    else
      std::printf("| %s | %s | %.2f | %.2f | %.2f | %.1f | %.1f |\n", grid.c_str(), solver.c_str(), f.ForwardSeconds,
                  f.BackwardSeconds, f.BackwardSeconds / f.ForwardSeconds, f.PeakMiB, f.ScratchMiB);
    std::fflush(stdout);
  }

  // Central differences of the objective at 20 x 20 for a well block, a middle block and a monitor
  // block of every kind; the step is 1e-4 of the parameter.
  const int n = 20;
  const TRunFigures base = RunCase(exe, n, solver);
  if (base.ExitCode != 0 || base.Gradient.size() != 4u * n * n) {
    std::printf("\nthe 20 x 20 run failed (exit code %d)\n", base.ExitCode);
    return 1;
  }
  std::printf("\n| parameter | block | adjoint | central difference | relative difference |\n|---|---|---|---|---|\n");
  double worst = 0.0;
  for (int kind = 0; kind < 4; ++kind) {
    for (const auto& [i, j] : {std::pair{1, 1}, std::pair{7, 4}, std::pair{n / 2, n / 2}}) {
      const double value = kind == 0 ? 0.2 : 100.0, h = 1e-4 * value;
      const TRunFigures up = RunCase(exe, n, solver, {kind, i, j, h});
      const TRunFigures down = RunCase(exe, n, solver, {kind, i, j, -h});
      const double central = (up.Objective - down.Objective) / (2.0 * h);
      const double adjoint = base.Gradient[static_cast<std::size_t>(kind * n * n + (j - 1) * n + (i - 1))];
      const double relative = std::fabs(adjoint - central) / std::max(std::fabs(central), 1e-300);
      worst = std::max(worst, relative);
      std::printf("| %s | (%d,%d) | %.10g | %.10g | %.2e |\n", kKinds[kind], i, j, adjoint, central, relative);
    }
  }
  std::printf("\nlargest relative difference to central differences: %.2e\n", worst);

  if (!reference.empty()) {
    const TRunFigures other = RunCase(reference, n, referenceSolver);
    double largest = 0.0, difference = 0.0;
    for (std::size_t p = 0; p < base.Gradient.size() && p < other.Gradient.size(); ++p) {
      largest = std::max(largest, std::fabs(other.Gradient[p]));
      difference = std::max(difference, std::fabs(base.Gradient[p] - other.Gradient[p]));
    }
    std::printf("against %s with %s at 20 x 20: %zu of %zu entries, largest difference %.2e of the largest entry\n",
                reference.c_str(), referenceSolver.c_str(), std::min(base.Gradient.size(), other.Gradient.size()),
                base.Gradient.size(), largest > 0 ? difference / largest : 0.0);
  }
  return 0;
}
