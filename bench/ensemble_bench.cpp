// Ensemble benchmark, through the real executable:
//  1. 100 members of a 50 x 50 quarter five-spot run by the local pool on every core, against the
//     target of 1.15 x (one member's time x 100 / cores);
//  2. the twin experiment of the history match (examples/twin-match): ES-MDA with 4 assimilations
//     on 100 members beside "palvane match" (the adjoint quasi-Newton optimiser) from the
//     homogeneous start: runs, wall time, objective, and the correlation of ln(PERMX) with the
//     truth's.
//
//   bench/ensemble_bench PATH/TO/palvane PATH/TO/examples [CORES]
//
// CORES (default: every core of the machine) limits the pool, for a machine shared with others.
#include <unistd.h>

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

std::string exe;

// Runs a shell command in `dir` with its output discarded; returns its wall time in seconds, or
// -1 when it fails.
double Timed(const fs::path& dir, const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  const std::string line = "cd '" + dir.string() + "' && " + command + " >/dev/null 2>&1";
  const int status = std::system(line.c_str());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return status == 0 ? seconds : -1.0;
}

std::string FiveSpot50() {
  std::ostringstream deck;
  deck << "-- quarter five-spot of 50 x 50 blocks\nFIELD\n30.0\n50\n20.0\n50\n20.0\n"
       << "ACTNUM CONST 1\nPORO CONST 0.2\nPERMX CONST 100\nPERMY EQUALX\nMULTX CONST 1\nMULTY CONST 1\n"
       << "3.0E-6\n3000.0\nKRMODEL POWERLAW\n0.2\n0.2\n0.6\n0.9\n2.0\n2.0\n1.0\n1.0E-5\n2.0\n1.0\n3.0E-6\n0.5\n"
       << "PRESSURE CONST 3000.0\nSATURATION CONST 0.2\nSTART 2020 1 1\nIMPLICIT\nBAND\n"
       << "DEFAULT\nDEFAULT\nDEFAULT\n30.0\nDEFAULT\n1.0\nDEFAULT\nDEFAULT\nDEFAULT\n0 0 0 0 0\n"
       << "2\nINJ\nInjector\nWIR 800\nBHP 6000\nOPEN\n1 1 0.25 0 0\n"
       << "PROD\nProducer\nLPR 800\nBHP 500\nOPEN\n50 50 0.25 0 0\n0\nADJOINT OFF\nSCHEDULE\n"
       << "RPTSTEP 50\nLAST_TIME\nRPTSTEP 50\n";
  return deck.str();
}

// The values of a keyword file ("n*v" expanded).
std::vector<double> KeywordValues(const fs::path& path) {
  std::ifstream in(path);
  std::vector<double> values;
  std::string line;
  std::getline(in, line);  // remark
  std::getline(in, line);  // keyword
  for (std::string word; in >> word && word != "/";) {
    const std::size_t star = word.find('*');
    const int count = star == std::string::npos ? 1 : std::stoi(word.substr(0, star));
    values.insert(values.end(), static_cast<std::size_t>(count), std::stod(word.substr(star + 1)));
  }
  return values;
}

double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
  const double n = static_cast<double>(a.size());
  double ma = 0, mb = 0;
  for (std::size_t k = 0; k < a.size(); ++k) ma += a[k] / n, mb += b[k] / n;
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t k = 0; k < a.size(); ++k)
    ab += (a[k] - ma) * (b[k] - mb), aa += (a[k] - ma) * (a[k] - ma), bb += (b[k] - mb) * (b[k] - mb);
  return ab / std::sqrt(aa * bb);
}

std::vector<double> Logs(std::vector<double> values) {
  for (double& v : values) v = std::log(v);
  return values;
}

// The mean objective of every iteration in match-objectives.csv.
std::vector<double> MeanObjectives(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  std::vector<double> sum, count;
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::string iteration, member, objective;
    std::getline(row, iteration, ',');
    std::getline(row, member, ',');
    std::getline(row, objective);
    const std::size_t k = std::stoul(iteration);
    if (sum.size() <= k) sum.resize(k + 1), count.resize(k + 1);
    sum[k] += std::stod(objective);
    count[k] += 1;
  }
  for (std::size_t k = 0; k < sum.size(); ++k) sum[k] /= count[k];
  return sum;
}

void PoolBenchmark(const fs::path& dir, int cores) {
  std::ofstream(dir / "fivespot.dat") << FiveSpot50();
  std::ofstream(dir / "prior.txt") << "MEMBERS 100\nSEED 5\nPERMX 4.6 0.5 300 300\n";
  Timed(dir, exe + " ensemble init prior.txt fivespot.dat pool");
  const double one = Timed(dir / "pool/member-001", exe + " -q member.dat");
  const double all = Timed(dir, exe + " ensemble run pool -q -j " + std::to_string(cores));
  const double target = 1.15 * one * 100.0 / cores;
  std::printf("| 100 members of 50 x 50, local pool on %d cores | one member %.2f s | ensemble %.2f s | "
              "target 1.15 x %.2f x 100 / %d = %.2f s | %s |\n",
              cores, one, all, one, cores, target, all >= 0 && all <= target ? "met" : "NOT met");
  // The members' own elapsed times, as their reports give them: what the pool adds beyond them is
  // its overhead; what they add beyond the lone member's time is the machine's contention.
  double sum = 0.0;
  for (int member = 1; member <= 100; ++member) {
    char name[32];
    std::snprintf(name, sizeof name, "member-%03d", member);
    std::ifstream out(dir / "pool" / name / "member.out");
    for (std::string line; std::getline(out, line);)
      if (line.rfind("Elapsed time: ", 0) == 0) sum += std::stod(line.substr(14));
  }
  std::printf("| the same, members' own elapsed times | sum %.2f s, mean %.2f s | sum / %d cores %.2f s | "
              "pool wall / (sum / cores) %.3f | |\n",
              sum, sum / 100.0, cores, sum / cores, all / (sum / cores));
}

// The rows of a match table: (objective, accepted) per run.
std::vector<std::pair<double, std::string>> MatchRows(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::pair<double, std::string>> rows;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
    if (f.size() >= 6) rows.emplace_back(std::stod(f[1]), f[5]);
  }
  return rows;
}

// The twin experiment of examples/twin-match: a 20 x 20 truth with a winding channel, its noisy
// history, and the homogeneous start of 100 md. ES-MDA starts from 100 members drawn around the
// start's value (ln(100 md), deviation 1, correlation length 300 ft); the optimiser from the start.
void TwinBenchmark(const fs::path& dir, const fs::path& examples, int cores) {
  const fs::path twin = dir / "twin";
  fs::copy(examples / "twin-match", twin, fs::copy_options::recursive);
  std::ofstream(twin / "prior.txt") << "MEMBERS 100\nSEED 11\nPERMX 4.605 1.0 300 300\n";
  Timed(twin, exe + " ensemble init prior.txt start.dat ensemble");
  const std::vector<double> truth = Logs(KeywordValues(twin / "truth.PERMX.inc"));

  const double esmda = Timed(twin, exe + " ensemble match ensemble --iterations 4 -q -j " + std::to_string(cores));
  const std::vector<double> means = MeanObjectives(twin / "ensemble/match-objectives.csv");
  std::vector<double> mean(truth.size(), 0.0);
  double memberCorrelation = 0.0;
  for (int member = 1; member <= 100; ++member) {
    char name[32];
    std::snprintf(name, sizeof name, "member-%03d", member);
    const std::vector<double> v = Logs(KeywordValues(twin / "ensemble" / name / "PERMX.inc"));
    for (std::size_t k = 0; k < v.size(); ++k) mean[k] += v[k] / 100.0;
    memberCorrelation += Correlation(v, truth) / 100.0;
  }
  if (means.size() < 2) {
    std::printf("| ES-MDA, 4 assimilations, 100 members | failed: see %s |\n", (twin / "ensemble").c_str());
    return;
  }
  std::printf("| ES-MDA, 4 assimilations, 100 members on %d cores | runs 500 | wall %.2f s | mean objective %.1f -> %.2f "
              "(%.0f-fold, target 10-fold) | correlation with the true ln(PERMX): ensemble mean %.2f, "
              "members %.2f on average |\n",
              cores, esmda, means.front(), means.back(), means.front() / means.back(), Correlation(mean, truth),
              memberCorrelation);

  const double adjoint = Timed(twin, exe + " match -q start.dat");
  const auto rows = MatchRows(twin / "start.match.csv");
  double best = INFINITY;
  for (const auto& row : rows) best = std::min(best, row.first);
  const double corr = fs::exists(twin / "start.PERMX.inc")
                          ? Correlation(Logs(KeywordValues(twin / "start.PERMX.inc")), truth)
                          : std::nan("");
  std::printf("| adjoint quasi-Newton (palvane match) from the start, one core | runs %zu | wall %.2f s | "
              "objective %.1f -> %.2f (%.0f-fold) | correlation of ln(PERMX) with the truth %.2f |\n",
              rows.size(), adjoint, rows.empty() ? NAN : rows.front().first, best,
              rows.empty() ? NAN : rows.front().first / best, corr);
}

// The machine's load averages over 1, 5 and 15 minutes, as uptime shows them: the pool's figures
// depend on what else runs on the cores.
std::string LoadAverages() {
  std::ifstream in("/proc/loadavg");
  double one = 0, five = 0, fifteen = 0;
  if (!(in >> one >> five >> fifteen)) return "unknown";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f, %.2f, %.2f", one, five, fifteen);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: ensemble_bench PATH/TO/palvane PATH/TO/examples [CORES]\n";
    return 2;
  }
  exe = fs::absolute(argv[1]).string();
  const fs::path dir = fs::temp_directory_path() / ("palvane-ensemble-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const int cores = argc > 3 ? std::atoi(argv[3]) : static_cast<int>(std::thread::hardware_concurrency());
  std::printf("load average before: %s\n\n| case | | | | |\n|---|---|---|---|---|\n", LoadAverages().c_str());
  PoolBenchmark(dir, cores);
  TwinBenchmark(dir, fs::absolute(argv[2]), cores);
  std::printf("\nload average after: %s\n", LoadAverages().c_str());
  fs::remove_all(dir);
  return 0;
}
