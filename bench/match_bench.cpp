// History-match benchmark: the twin experiment at 20 x 20 and 50 x 50 blocks through the real
// executable. A "true" model (a sinuous channel in a log-normal permeability field) writes its
// history with noise ("palvane match --write-history"); "palvane match" then matches a homogeneous
// starting deck to it. Prints the objective against the run number, the runs to a reduction of 100
// and 1000, the wall time, and the correlation of the matched ln(permeability) with the truth.
//
//   bench/match_bench PATH/TO/palvane [--sizes 20,50] [--max-runs 40] [--solver WORD]
//   bench/match_bench PATH/TO/palvane --write-case DIR N   (writes the twin case of N x N with the
//                                                            band solver, no run)
//
// The example examples/twin-match is the case of --write-case with N = 20.
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "reports/uKeywordMaps.h"

namespace fs = std::filesystem;

namespace {

constexpr double kFieldSize = 1000.0;  // ft on each side

// ln(permeability in md) of the true model, x fastest: a smoothed Gaussian field (mean ln 100,
// standard deviation 0.6) with a channel eight times more permeable winding across it.
std::vector<double> TrueLogPerm(int n) {
  std::mt19937 random(20240611u);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<double> white(static_cast<std::size_t>(n) * n), smooth(white.size(), 0.0);
  for (double& w : white) w = normal(random);
  const double range = 0.15 * n;  // correlation length in blocks
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      double sum = 0.0, weights = 0.0;
      for (int q = 0; q < n; ++q)
        for (int p = 0; p < n; ++p) {
          const double d2 = ((p - i) * (p - i) + (q - j) * (q - j)) / (range * range);
          if (d2 > 9.0) continue;
          const double w = std::exp(-0.5 * d2);
          sum += w * white[static_cast<std::size_t>(q * n + p)];
          weights += w;
        }
      smooth[static_cast<std::size_t>(j * n + i)] = sum / std::sqrt(weights);
    }
  double mean = 0.0, square = 0.0;
  for (double v : smooth) mean += v / static_cast<double>(smooth.size());
  for (double v : smooth) square += (v - mean) * (v - mean) / static_cast<double>(smooth.size());
  std::vector<double> lnK(smooth.size());
  const double halfWidth = std::max(1.0, 0.08 * n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const std::size_t e = static_cast<std::size_t>(j * n + i);
      const double centre = 0.5 * n + 0.22 * n * std::sin(2.0 * M_PI * (i + 0.5) / n);
      const bool channel = std::abs(j + 0.5 - centre) < halfWidth;
      lnK[e] = std::log(100.0) + 0.6 * (smooth[e] - mean) / std::sqrt(square) + (channel ? std::log(8.0) : 0.0);
    }
  return lnK;
}

struct TBlock {
  int I, J;
};

// The wells and monitors: an injector in the centre, producers in the four corners on pressure
// control, pressure and saturation monitors halfway between.
std::vector<TBlock> Monitors(int n) {
  const int a = std::max(1, n / 4), b = n / 2 + 1, c = std::min(n, 3 * n / 4 + 1);
  return {{a, b}, {c, b}, {b, a}, {b, c}};
}

std::string Deck(int n, const std::string& permItem, const std::string& observedFile,
                 const std::string& solver) {
  const double d = kFieldSize / n;
  const int centre = n / 2 + 1;
  std::ostringstream deck;
  deck << "-- Twin experiment, " << n << " x " << n << " blocks: an injector in the centre, four\n"
       << "-- producers in the corners, pressure and saturation monitors between them\n"
       << "FIELD\n30.0\n" << n << "\n" << d << "\n" << n << "\n" << d << "\n"
       << "ACTNUM CONST 1\nPORO CONST 0.2\n" << permItem << "\nPERMY EQUALX\nMULTX CONST 1.0\nMULTY CONST 1.0\n"
       << "3.0E-6\n3000.0\nKRMODEL POWERLAW\n0.2\n0.2\n0.4\n0.9\n2.0\n2.0\n"
       << "0.8\n1.0E-5\n2.0\n1.0\n3.0E-6\n0.5\n"
       << "PRESSURE CONST 3000.0\nSATURATION CONST 0.2\nSTART 2020 1 1\nIMPLICIT\n" << solver << "\n"
       << "DEFAULT\nDEFAULT\nDEFAULT\n10.0\nDEFAULT\n1.0\nDEFAULT\nDEFAULT\nDEFAULT\n0 0 1 1 0\n"
       << "5\nINJ\nInjector\nWIR 1500.0\nBHP 6000.0\nOPEN\n" << centre << " " << centre << " 0.25 0.0 0.0\n";
  const TBlock corners[] = {{1, 1}, {n, 1}, {1, n}, {n, n}};
  for (int k = 0; k < 4; ++k)
    deck << "P" << k + 1 << "\nProducer\nBHP 2500.0\nLPR 3000.0\nOPEN\n"
         << corners[k].I << " " << corners[k].J << " 0.25 0.0 0.0\n";
  deck << "8\n";
  for (const TBlock& m : Monitors(n)) deck << "PRESS " << m.I << " " << m.J << "\n";
  for (const TBlock& m : Monitors(n)) deck << "SW " << m.I << " " << m.J << "\n";
  deck << "ADJOINT ON\nGRADIENT ON\nNPARAMS 1\nPERMH\nOBSDATA " << observedFile << "\nSCHEDULE\n";
  for (int k = 1; k < 10; ++k) deck << "RPTSTEP 30\n";
  deck << "LAST_TIME\nRPTSTEP 30\n";
  return deck.str();
}

// The observed series, times and standard deviations of the truth's history; the values are
// written by palvane, with the noise its perturbation (seeds 4711, 815) draws.
std::string ObservedTemplate(int n) {
  std::vector<std::pair<std::string, double>> series = {{"INJ BHP", 10.0}};
  for (int k = 1; k <= 4; ++k) {
    series.push_back({"P" + std::to_string(k) + " OPR", 5.0});
    series.push_back({"P" + std::to_string(k) + " WPR", 5.0});
  }
  for (const TBlock& m : Monitors(n))
    series.push_back({"MONITOR PRESS " + std::to_string(m.I) + " " + std::to_string(m.J), 5.0});
  for (const TBlock& m : Monitors(n))
    series.push_back({"MONITOR SW " + std::to_string(m.I) + " " + std::to_string(m.J), 0.02});
  std::ostringstream obs;
  obs << "-- Observed series of the twin experiment; palvane writes their values\n1 4711 815\n1.0\n"
      << series.size() << "\n";
  for (const auto& s : series) obs << s.first << "\n";
  obs << "10\n";
  for (int t = 1; t <= 10; ++t) {
    obs << "TIME " << 30 * t << ".0\n";
    for (const auto& s : series) obs << "1 0.0 " << s.second << "\n";
  }
  return obs.str();
}

void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// Writes the twin case of n x n blocks into dir: truth.dat with truth.PERMX.inc and truth.obs,
// and start.dat, homogeneous at 100 md, matched against history.obs.
void WriteCase(const fs::path& dir, int n, const std::string& solver) {
  fs::create_directories(dir);
  std::vector<double> perm;
  for (double v : TrueLogPerm(n)) perm.push_back(std::exp(v));
  std::string error;
  if (!palvane::WriteKeywordMap((dir / "truth.PERMX.inc").string(), "PERMX", perm, n, n, error))
    throw std::runtime_error(error);
  WriteText(dir / "truth.dat", Deck(n, "INCLUDE truth.PERMX.inc", "truth.obs", solver));
  WriteText(dir / "truth.obs", ObservedTemplate(n));
  WriteText(dir / "start.dat", Deck(n, "PERMX CONST 100.0", "history.obs", solver));
}

int Run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The numbers of a keyword file, "n*v" expanded.
std::vector<double> ReadKeywordValues(const fs::path& path) {
  std::ifstream in(path);
  std::vector<double> values;
  std::string line;
  std::getline(in, line);  // remark
  std::getline(in, line);  // keyword
  std::string word;
  while (in >> word && word != "/") {
    const std::size_t star = word.find('*');
    const int count = star == std::string::npos ? 1 : std::stoi(word.substr(0, star));
    const double v = std::stod(star == std::string::npos ? word : word.substr(star + 1));
    values.insert(values.end(), static_cast<std::size_t>(count), v);
  }
  return values;
}

// The objective of a run's .grad file (the line after "-- OBJECTIVE FUNCTION"); NaN without one.
double GradObjective(const fs::path& path) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (line == "-- OBJECTIVE FUNCTION" && std::getline(in, line)) return std::stod(line);
  return NAN;
}

double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
  double ma = 0, mb = 0, sab = 0, saa = 0, sbb = 0;
  const double n = static_cast<double>(a.size());
  for (std::size_t k = 0; k < a.size(); ++k) ma += a[k] / n, mb += b[k] / n;
  for (std::size_t k = 0; k < a.size(); ++k) {
    sab += (a[k] - ma) * (b[k] - mb);
    saa += (a[k] - ma) * (a[k] - ma);
    sbb += (b[k] - mb) * (b[k] - mb);
  }
  return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0.0;
}

struct TMatchRow {
  int Run;
  double Objective;
  std::string Accepted;
};

std::vector<TMatchRow> ReadMatchTable(const fs::path& path) {
  std::ifstream in(path);
  std::vector<TMatchRow> rows;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::string run, objective, misfit, gradient, step, accepted;
    std::getline(fields, run, ',');
    std::getline(fields, objective, ',');
    std::getline(fields, misfit, ',');
    std::getline(fields, gradient, ',');
    std::getline(fields, step, ',');
    std::getline(fields, accepted, ',');
    rows.push_back({std::stoi(run), std::stod(objective), accepted});
  }
  return rows;
}

void Benchmark(const std::string& exe, int n, int maxRuns, const std::string& solver) {
  const fs::path dir = fs::temp_directory_path() / ("palvane_match_bench_" + std::to_string(n));
  fs::remove_all(dir);
  WriteCase(dir, n, solver);
  const std::string cd = "cd '" + dir.string() + "' && '" + exe + "' match --quiet ";
  if (Run(cd + "--write-history history.obs truth.dat") != 0) {
    std::cout << n << " x " << n << ": the truth did not run\n";
    return;
  }
  // The noise floor: the objective of the true model against its own noisy history.
  WriteText(dir / "floor.dat", Deck(n, "INCLUDE truth.PERMX.inc", "history.obs", solver));
  Run("cd '" + dir.string() + "' && '" + exe + "' --quiet floor.dat");
  const double floor = GradObjective(dir / "floor.grad");
  const auto start = std::chrono::steady_clock::now();
  const int status = Run(cd + "--max-runs " + std::to_string(maxRuns) + " --reduction 1e6 start.dat");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::vector<TMatchRow> rows = ReadMatchTable(dir / "start.match.csv");
  if (status != 0 || rows.empty()) {
    std::cout << n << " x " << n << ": the match failed with status " << status << "\n";
    return;
  }
  std::vector<double> truth = TrueLogPerm(n), matched;
  for (double v : ReadKeywordValues(dir / "start.PERMX.inc")) matched.push_back(std::log(v));

  const double f0 = rows.front().Objective;
  int to100 = 0, to1000 = 0;
  double best = f0;
  std::printf("\n%d x %d blocks, solver %s: objective against run (reduction = first / best so far)\n", n, n,
              solver.c_str());
  std::printf("  run  objective      best reduction  accepted\n");
  for (const TMatchRow& row : rows) {
    if (std::isfinite(row.Objective) && row.Objective < best) best = row.Objective;
    if (!to100 && best * 100.0 <= f0) to100 = row.Run;
    if (!to1000 && best * 1000.0 <= f0) to1000 = row.Run;
    std::printf("  %3d  %13.6e  %14.1f  %s\n", row.Run, row.Objective, f0 / best, row.Accepted.c_str());
  }
  const auto runsText = [](int runs) { return runs ? std::to_string(runs) : std::string("not reached"); };
  std::printf("  runs to a reduction of 100: %s, of 1000: %s\n", runsText(to100).c_str(), runsText(to1000).c_str());
  std::printf("  final reduction %.1f in %zu runs, wall time %.1f s (%.2f s per run)\n", f0 / best, rows.size(),
              seconds, seconds / static_cast<double>(rows.size()));
  std::printf("  noise floor: the true model's objective is %.1f, a reduction of at most %.0f\n", floor, f0 / floor);
  std::printf("  correlation of matched with true ln(permeability): %.3f\n", Correlation(matched, truth));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: match_bench PATH/TO/palvane [--sizes 20,50] [--max-runs 40] | --write-case DIR N\n";
    return 2;
  }
  const std::string exe = fs::absolute(argv[1]).string();
  std::vector<int> sizes = {20, 50};
  int maxRuns = 40;
  std::string solver = "CPR";
  for (int k = 2; k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg == "--write-case" && k + 2 < argc) {
      WriteCase(argv[k + 1], std::stoi(argv[k + 2]), "BAND");
      return 0;
    }
    if (arg == "--max-runs" && k + 1 < argc) maxRuns = std::stoi(argv[++k]);
    if (arg == "--solver" && k + 1 < argc) solver = argv[++k];
    if (arg == "--sizes" && k + 1 < argc) {
      sizes.clear();
      std::stringstream list(argv[++k]);
      for (std::string size; std::getline(list, size, ',');) sizes.push_back(std::stoi(size));
    }
  }
  std::printf("History match of the twin experiment (palvane match, at most %d runs; no peer has an\n"
              "adjoint history match to compare with)\n",
              maxRuns);
  for (int n : sizes) Benchmark(exe, n, maxRuns, solver);
  return 0;
}
