// Ensemble benchmark, through the real executable:
//  1. 100 members of a 50 x 50 quarter five-spot run by the local pool on every core, against the
//     target of 1.15 x (one member's time x 100 / cores);
//  2. a twin experiment on the five-spot history match: the truth is a draw of the prior, its
//     history (with the observed data's noise) the observed data; ES-MDA with 4 assimilations on
//     100 members beside "palvane match" (the adjoint quasi-Newton optimiser) from the deck's maps:
//     runs, wall time, objective, and the correlation of ln(PERMX) with the truth's.
//
//   bench/ensemble_bench PATH/TO/palvane PATH/TO/examples [CORES]
//
// CORES (default: every core of the machine) limits the pool, for a machine shared with others.
#include <unistd.h>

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

void TwinBenchmark(const fs::path& dir, const fs::path& examples, int cores) {
  std::string deck;
  {
    std::ifstream in(examples / "history-match-5spot.dat");
    std::stringstream text;
    text << in.rdbuf();
    deck = text.str();
  }
  // The optimiser takes POR, PERMX and PERMY (PERMH would repeat them).
  deck.replace(deck.find("NPARAMS 4"), 9, "NPARAMS 3");
  deck.erase(deck.find("PERMH\n"), 6);
  const std::string obs = "OBSDATA history-match-5spot.obs";
  std::ofstream(dir / "truth.dat") << deck;
  fs::copy_file(examples / "history-match-5spot.obs", dir / "history-match-5spot.obs",
                fs::copy_options::overwrite_existing);
  const std::string prior = "SEED %d\nPORO 0.20 0.02 400 400\nPERMX 5.0 0.4 600 400\nPERMY 4.8 0.4 600 400\n";
  char text[256];
  std::snprintf(text, sizeof text, ("MEMBERS 2\n" + prior).c_str(), 999);
  std::ofstream(dir / "truth-prior.txt") << text;
  Timed(dir, exe + " ensemble init truth-prior.txt truth.dat truth");
  Timed(dir, exe + " match --write-history " + (dir / "twin.obs").string() + " truth/member-001/member.dat");
  deck.replace(deck.find(obs), obs.size(), "OBSDATA twin.obs");
  std::ofstream(dir / "twin.dat") << deck;
  std::snprintf(text, sizeof text, ("MEMBERS 100\n" + prior).c_str(), 11);
  std::ofstream(dir / "prior.txt") << text;
  Timed(dir, exe + " ensemble init prior.txt twin.dat twin");

  const std::vector<double> truth = Logs(KeywordValues(dir / "truth/member-001/PERMX.inc"));
  const double esmda = Timed(dir, exe + " ensemble match twin --iterations 4 -q -j " + std::to_string(cores));
  const std::vector<double> means = MeanObjectives(dir / "twin/match-objectives.csv");
  std::vector<double> mean(truth.size(), 0.0);
  for (int member = 1; member <= 100; ++member) {
    char name[32];
    std::snprintf(name, sizeof name, "member-%03d", member);
    const std::vector<double> v = Logs(KeywordValues(dir / "twin" / name / "PERMX.inc"));
    for (std::size_t k = 0; k < v.size(); ++k) mean[k] += v[k] / 100.0;
  }
  std::printf("| ES-MDA, 4 assimilations, 100 members | runs 500 | wall %.2f s | mean objective %.1f -> %.2f "
              "(%.0f-fold, target 10-fold) | correlation of the mean ln(PERMX) with the truth %.2f |\n",
              esmda, means.front(), means.back(), means.front() / means.back(), Correlation(mean, truth));

  const double adjoint = Timed(dir, exe + " match -q --output-dir opt twin.dat");
  std::ifstream table(dir / "opt/twin.match.csv");
  std::string line, last;
  int runs = 0;
  std::getline(table, line);
  while (std::getline(table, line)) last = line, ++runs;
  std::istringstream fields(last);
  std::string run, objective;
  std::getline(fields, run, ',');
  std::getline(fields, objective, ',');
  const double corr = fs::exists(dir / "opt/twin.PERMX.inc")
                          ? Correlation(Logs(KeywordValues(dir / "opt/twin.PERMX.inc")), truth)
                          : std::nan("");
  std::printf("| adjoint quasi-Newton (palvane match) from the deck's maps | runs %d | wall %.2f s | "
              "final objective %s | correlation of ln(PERMX) with the truth %.2f |\n",
              runs, adjoint, objective.c_str(), corr);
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
  std::printf("| case | | | | |\n|---|---|---|---|---|\n");
  const int cores = argc > 3 ? std::atoi(argv[3]) : static_cast<int>(std::thread::hardware_concurrency());
  PoolBenchmark(dir, cores);
  TwinBenchmark(dir, fs::absolute(argv[2]), cores);
  fs::remove_all(dir);
  return 0;
}
