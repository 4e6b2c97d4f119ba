// "palvane match" through the real executable: a small twin experiment whose true model writes its
// history, matched from a homogeneous start; the matched deck reads the include files back and
// reproduces the best objective; Ctrl-C ends a match with the best model so far written; decks and
// command lines that cannot be matched are refused; the deck's warnings are shown once, and
// --strict refuses them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ChildRun.h"
#include "DriverDecks.h"
#include "TestSupport.h"
#include "core/ExitStatus.h"

namespace palvane {
namespace {

namespace fs = std::filesystem;
using test::RunPalvaneExe;
using test::TScratchDir;

constexpr int kN = 6;

// A 6 x 6 fully implicit waterflood: an injector in one corner, three producers, a null block at
// (4, 2); history matching of the parameter `kinds` against `observed`. `perm` is the PERMX item.
std::string TwinDeck(const std::string& perm, const std::string& observed,
                     const std::string& gradient = "ON",
                     const std::vector<std::string>& kinds = {"PERMH"}) {
  std::ostringstream deck;
  deck << "-- twin experiment of the match tests\nFIELD\n30.0\n" << kN << "\n150.0\n" << kN << "\n150.0\n"
       << "ACTNUM ALL\n";
  for (int j = 1; j <= kN; ++j)
    for (int i = 1; i <= kN; ++i) deck << (i == 4 && j == 2 ? 0 : 1) << (i == kN ? "\n" : " ");
  deck << "PORO CONST 0.2\n" << perm << "PERMY EQUALX\nMULTX CONST 1.0\nMULTY CONST 1.0\n"
       << "3.0E-6\n3000.0\nKRMODEL POWERLAW\n0.2\n0.2\n0.4\n0.9\n2.0\n2.0\n0.8\n1.0E-5\n2.0\n1.0\n"
       << "3.0E-6\n0.5\nPRESSURE CONST 3000.0\nSATURATION CONST 0.2\nSTART 2012 1 1\nIMPLICIT\nBAND\n"
       << "DEFAULT\nDEFAULT\nDEFAULT\n10.0\nDEFAULT\n1.0\nDEFAULT\nDEFAULT\nDEFAULT\n0 0 0 1 0\n"
       << "4\nINJ\nInjector\nWIR 600.0\nBHP 6000.0\nOPEN\n1 1 0.25 0.0 0.0\n";
  const char* producers[] = {"6 6", "6 1", "1 6"};
  for (int k = 0; k < 3; ++k)
    deck << "P" << k + 1 << "\nProducer\nBHP 2000.0\nLPR 2000.0\nOPEN\n" << producers[k] << " 0.25 0.0 0.0\n";
  deck << "1\nPRESS 3 3\nADJOINT ON\nGRADIENT " << gradient << "\nNPARAMS " << kinds.size() << "\n";
  for (const std::string& kind : kinds) deck << kind << "\n";
  deck << "OBSDATA " << observed << "\nSCHEDULE\n";
  for (int k = 1; k < 4; ++k) deck << "RPTSTEP 30\n";
  deck << "LAST_TIME\nRPTSTEP 30\n";
  return deck.str();
}

// The truth: a permeable diagonal streak across a varied field.
std::string TruePerm() {
  std::ostringstream perm;
  perm << "PERMX ALL\n";
  for (int j = 1; j <= kN; ++j)
    for (int i = 1; i <= kN; ++i)
      perm << (std::abs(i - j) <= 1 ? 600.0 : 60.0 + 15.0 * ((i * 7 + j * 3) % 5)) << (i == kN ? "\n" : " ");
  return perm.str();
}

// The observed series of the truth's history, perturbed with the seeds 11 and 17.
std::string ObservedTemplate() {
  const std::vector<std::pair<std::string, double>> series = {
      {"INJ BHP", 10.0}, {"P1 OPR", 4.0}, {"P1 WPR", 4.0}, {"P2 OPR", 4.0},
      {"P2 WPR", 4.0},   {"P3 OPR", 4.0}, {"P3 WPR", 4.0}, {"MONITOR PRESS 3 3", 5.0}};
  std::ostringstream obs;
  obs << "1 11 17\n1.0\n" << series.size() << "\n";
  for (const auto& s : series) obs << s.first << "\n";
  obs << "4\n";
  for (int t = 1; t <= 4; ++t) {
    obs << "TIME " << 30 * t << ".0\n";
    for (const auto& s : series) obs << "1 0.0 " << s.second << "\n";
  }
  return obs.str();
}

// A folder with the truth, its history written by palvane, and the homogeneous start.
struct TTwinCase {
  explicit TTwinCase(const std::vector<std::string>& kinds = {"PERMH"}) {
    test::WriteTextFile(Dir.File("truth.dat"), TwinDeck(TruePerm(), "truth.obs", "OFF"));
    test::WriteTextFile(Dir.File("truth.obs"), ObservedTemplate());
    test::WriteTextFile(Dir.File("start.dat"), TwinDeck("PERMX CONST 150.0\n", "history.obs", "ON", kinds));
    const test::TRunResult history =
        RunPalvaneExe(Dir.Path(), {"match", "--write-history", "history.obs", "truth.dat"});
    EXPECT_EQ(history.ExitCode, kExitSuccess) << history.Stderr;
  }
  TScratchDir Dir{"match"};
};

struct TMatchRow {
  int Run = 0;
  double Objective = 0.0;
  std::string Accepted;
};

std::vector<TMatchRow> MatchRows(const std::string& path) {
  std::vector<TMatchRow> rows;
  const std::vector<std::string> lines = test::ReadLines(path);
  EXPECT_FALSE(lines.empty());
  if (lines.empty()) return rows;
  EXPECT_EQ(lines[0], "run,objective,misfit,gradient_norm,step,accepted,wall_time_s");
  for (std::size_t k = 1; k < lines.size(); ++k) {
    std::stringstream fields(lines[k]);
    std::vector<std::string> f;
    for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
    EXPECT_EQ(f.size(), 7u) << lines[k];
    if (f.size() < 7) continue;
    rows.push_back({std::stoi(f[0]), std::stod(f[1]), f[5]});
  }
  return rows;
}

// The objective of a run's .grad file (the line after "-- OBJECTIVE FUNCTION").
double GradObjective(const std::string& path) {
  const std::vector<std::string> lines = test::ReadLines(path);
  for (std::size_t k = 0; k + 1 < lines.size(); ++k)
    if (lines[k] == "-- OBJECTIVE FUNCTION") return std::stod(lines[k + 1]);
  ADD_FAILURE() << "no objective in " << path;
  return NAN;
}

// The values of a keyword include file, "n*v" expanded, x fastest.
std::vector<double> KeywordValues(const std::string& path) {
  const std::vector<std::string> lines = test::ReadLines(path);  // a remark, the keyword, values
  std::stringstream text;
  for (std::size_t k = 2; k < lines.size(); ++k) text << lines[k] << "\n";
  std::vector<double> values;
  std::string word;
  while (text >> word && word != "/") {
    const std::size_t star = word.find('*');
    const std::size_t count = star == std::string::npos ? 1 : std::stoul(word.substr(0, star));
    values.insert(values.end(), count, std::stod(word.substr(star == std::string::npos ? 0 : star + 1)));
  }
  return values;
}

double Best(const std::vector<TMatchRow>& rows) {
  double best = INFINITY;
  for (const TMatchRow& row : rows) best = std::min(best, row.Objective);
  return best;
}

TEST(Match, TwinExperimentReducesTheObjectiveAndItsMatchedDeckRunsTheBestModel) {
  const std::vector<std::vector<std::string>> selections = {{"PERMH"}, {"POR", "PERMX", "PERMY"}};
  for (const std::vector<std::string>& kinds : selections) {
    const bool porosity = kinds.front() == "POR";
    SCOPED_TRACE(kinds.front());
    TTwinCase twin(kinds);
    const TScratchDir& dir = twin.Dir;
    const test::TRunResult match = RunPalvaneExe(dir.Path(), {"match", "--max-runs", "25", "start.dat"});
    ASSERT_EQ(match.ExitCode, kExitSuccess) << match.Stderr;
    const std::vector<TMatchRow> rows = MatchRows(dir.File("start.match.csv"));
    ASSERT_GE(rows.size(), 2u);
    EXPECT_LE(rows.size(), 26u);  // the cap, and a final run of the best model when it was not last
    EXPECT_EQ(rows.front().Accepted, "yes");
    for (std::size_t k = 0; k < rows.size(); ++k) EXPECT_EQ(rows[k].Run, static_cast<int>(k) + 1);
    const double best = Best(rows);
    EXPECT_GE(rows.front().Objective / best, 10.0) << match.Stdout;
    // One progress line per run.
    for (const TMatchRow& row : rows)
      EXPECT_NE(match.Stdout.find("Run " + std::to_string(row.Run) + ": objective"), std::string::npos);

    // The last run is the best model's: its .grad holds the best objective.
    EXPECT_NEAR(GradObjective(dir.File("start.grad")), best, 1e-12 * best);

    // The matched deck includes the keyword files in place of the matched items, keeps the rest,
    // and runs to the same objective.
    const std::vector<std::string> copy = test::ReadLines(dir.File("start.matched.dat"));
    const std::vector<std::string> deck = test::ReadLines(dir.File("start.dat"));
    ASSERT_EQ(copy.size(), deck.size());
    for (std::size_t k = 0; k < deck.size(); ++k) {
      if (deck[k].rfind("PERMX CONST", 0) == 0)
        EXPECT_EQ(copy[k].rfind("INCLUDE start.PERMX.inc", 0), 0u) << copy[k];
      else if (deck[k].rfind("PERMY EQUALX", 0) == 0)
        EXPECT_EQ(copy[k].rfind("INCLUDE start.PERMY.inc", 0), 0u) << copy[k];
      else if (porosity && deck[k].rfind("PORO CONST", 0) == 0)
        EXPECT_EQ(copy[k].rfind("INCLUDE start.PORO.inc", 0), 0u) << copy[k];
      else
        EXPECT_EQ(copy[k], deck[k]);
    }
    EXPECT_EQ(fs::exists(dir.File("start.PORO.inc")), porosity);
    // Every block has its value; the null block (4, 2) keeps the deck's, the others have moved.
    const std::vector<double> perm = KeywordValues(dir.File("start.PERMX.inc"));
    ASSERT_EQ(perm.size(), static_cast<std::size_t>(kN * kN));
    EXPECT_EQ(perm[kN + 3], 150.0);
    EXPECT_NE(perm[0], 150.0);
    const test::TRunResult rerun = RunPalvaneExe(dir.Path(), {"-q", "start.matched.dat"});
    ASSERT_EQ(rerun.ExitCode, kExitSuccess) << rerun.Stderr;
    EXPECT_NEAR(GradObjective(dir.File("start.matched.grad")), best, 1e-12 * best);

    // The viewer's page of the match: a dot per run and every block of each map twice.
    const fs::path viewer = fs::path(PALVANE_EXE).parent_path() / "palvane-view";
    const std::string command = "cd '" + dir.Path().string() + "' && '" + viewer.string() +
                                "' --match start.dat >view.out 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << test::ReadTextFile(dir.File("view.out"));
    const std::string page = test::ReadTextFile(dir.File("start.match.html"));
    std::size_t dots = 0, cells = 0;
    for (std::size_t at = page.find("<circle class=\"run"); at != std::string::npos; at = page.find("<circle class=\"run", at + 1)) ++dots;
    for (std::size_t at = page.find("<rect class=\"cell"); at != std::string::npos; at = page.find("<rect class=\"cell", at + 1)) ++cells;
    EXPECT_EQ(dots, rows.size());
    EXPECT_EQ(cells, static_cast<std::size_t>((porosity ? 3 : 2) * 2 * kN * kN));
  }
}

TEST(Match, CtrlCEndsTheMatchWithTheBestModelSoFarWritten) {
  TTwinCase twin;
  const TScratchDir& dir = twin.Dir;
  test::TChildRun run(dir.Path(), {"match", "--max-runs", "500", "--reduction", "1e12", "start.dat"},
                      {test::TChildOutput::kPipe});
  ASSERT_TRUE(run.ReadUntil("Run 3:", 60.0)) << run.Stdout() << run.Stderr();
  run.Signal(SIGINT);
  EXPECT_EQ(run.Wait(), kExitInterrupted) << run.Stderr();
  const std::vector<TMatchRow> rows = MatchRows(dir.File("start.match.csv"));
  EXPECT_GE(rows.size(), 3u);
  EXPECT_LT(rows.size(), 500u);
  EXPECT_NE(run.Stdout().find("Stopped: interrupted"), std::string::npos) << run.Stdout();
  // The best model so far, ready to run.
  const test::TRunResult rerun = RunPalvaneExe(dir.Path(), {"-q", "start.matched.dat"});
  ASSERT_EQ(rerun.ExitCode, kExitSuccess) << rerun.Stderr;
  double bestAccepted = INFINITY;
  for (const TMatchRow& row : rows)
    if (row.Accepted == "yes") bestAccepted = std::min(bestAccepted, row.Objective);
  EXPECT_NEAR(GradObjective(dir.File("start.matched.grad")), bestAccepted, 1e-12 * bestAccepted);
  EXPECT_FALSE(fs::exists(dir.File("start.lock")));
}

// A matched deck written to another folder names the deck's observed-data file by its absolute
// path, so that it runs from there, to the objective of the match's best model.
TEST(Match, AMatchedDeckInAnotherFolderFindsTheDecksObservedData) {
  TTwinCase twin;
  const TScratchDir& dir = twin.Dir;
  const test::TRunResult match =
      RunPalvaneExe(dir.Path(), {"match", "--max-runs", "3", "--output-dir", "out", "start.dat"});
  ASSERT_EQ(match.ExitCode, kExitSuccess) << match.Stderr;
  const std::vector<std::string> copy = test::ReadLines(dir.File("out/start.matched.dat"));
  const std::string observed = "OBSDATA " + fs::canonical(dir.Path()).string() + "/history.obs";
  EXPECT_NE(std::find(copy.begin(), copy.end(), observed), copy.end()) << observed;
  const test::TRunResult rerun = RunPalvaneExe(dir.File("out"), {"-q", "start.matched.dat"});
  ASSERT_EQ(rerun.ExitCode, kExitSuccess) << rerun.Stderr;
  EXPECT_NEAR(GradObjective(dir.File("out/start.matched.grad")), Best(MatchRows(dir.File("out/start.match.csv"))),
              1e-12 * GradObjective(dir.File("out/start.matched.grad")));
}

// A match owns only the files it creates: a deck that reads one of the match's files (a map
// written by palvane-view --keyword, say), or is one, and a history written over the deck or its
// observed data, are refused before anything is removed or written.
TEST(Match, RefusesADeckThatReadsOrIsOneOfItsFiles) {
  const std::string keywordMap = "-- x permeability\nPERMX\n36*150.0 /\n";
  const std::string poroMap = "-- porosity\nPORO\n36*0.2 /\n";
  const std::string start = TwinDeck("PERMX CONST 150.0\n", "history.obs");
  const struct {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;  // name, text
    std::vector<std::string> args;
    std::string read, written;
  } cases[] = {
      {"a map include of the match's name",
       {{"start.dat", TwinDeck("INCLUDE start.PERMX.inc\n", "history.obs")}, {"start.PERMX.inc", keywordMap}},
       {"match", "start.dat"}, "start.PERMX.inc", "start.PERMX.inc"},
      {"the porosity include",
       {{"start.dat", test::Replaced(TwinDeck("PERMX CONST 150.0\n", "history.obs", "ON", {"POR"}),
                                     "PORO CONST 0.2\n", "INCLUDE start.PORO.inc\n")},
        {"start.PORO.inc", poroMap}},
       {"match", "start.dat"}, "start.PORO.inc", "start.PORO.inc"},
      {"the deck is the matched deck of its case name",
       {{"start.matched.dat", start}}, {"match", "--name", "start", "start.matched.dat"},
       "start.matched.dat", "start.matched.dat"},
      {"the observed data are a result of the run",
       {{"start.dat", TwinDeck("PERMX CONST 150.0\n", "start.grad")}, {"start.grad", ObservedTemplate()}},
       {"match", "start.dat"}, "start.grad", "start.grad"},
      {"the history over the deck's observed data",
       {{"start.dat", start}}, {"match", "--write-history", "history.obs", "start.dat"},
       "history.obs", "history.obs"},
      {"the history over the deck", {{"start.dat", start}},
       {"match", "--write-history", "start.dat", "start.dat"}, "start.dat", "start.dat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TScratchDir dir{"match"};
    test::WriteTextFile(dir.File("history.obs"), ObservedTemplate());
    for (const auto& [name, text] : c.files) test::WriteTextFile(dir.File(name), text);
    test::ExpectClashRefused(dir.Path(), c.args, c.read, c.written);
  }
}

// The command line of a match of start.dat that none of its tests ends for hundreds of runs.
std::vector<std::string> LongMatch() {
  return {"match", "--max-runs", "500", "--reduction", "1e12", "--min-change", "1e-15",
          "--gradient-tolerance", "1e-300", "start.dat"};
}

// A match stopped by a signal still leaves the case's files of its best model, run afresh after
// the stop: the report of a whole run, the .grad of the best objective.
TEST(Match, AStoppedMatchLeavesTheFilesOfItsBestModel) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
    TTwinCase twin;
    const TScratchDir& dir = twin.Dir;
    const auto inputs = test::SnapshotOf(dir.Path());
    test::TChildRun run(dir.Path(), LongMatch(), {test::TChildOutput::kPipe});
    ASSERT_TRUE(run.ReadUntil("Run 3:", 60.0)) << run.Stdout() << run.Stderr();
    run.Signal(signal);
    EXPECT_EQ(run.Wait(), kExitInterrupted) << run.Stderr();
    const std::string name = signal == SIGTERM ? "SIGTERM" : "SIGINT";
    EXPECT_NE(run.Stderr().find("RUN INTERRUPTED by " + name), std::string::npos) << run.Stderr();

    const std::vector<TMatchRow> rows = MatchRows(dir.File("start.match.csv"));
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(rows.back().Accepted, "final");
    double bestAccepted = INFINITY;
    for (const TMatchRow& row : rows)
      if (row.Accepted == "yes") bestAccepted = std::min(bestAccepted, row.Objective);
    EXPECT_NEAR(rows.back().Objective, bestAccepted, 1e-12 * bestAccepted);
    EXPECT_NEAR(GradObjective(dir.File("start.grad")), bestAccepted, 1e-12 * bestAccepted);
    const std::string report = test::ReadTextFile(dir.File("start.out"));
    EXPECT_EQ(report.find("RUN INTERRUPTED"), std::string::npos);
    EXPECT_NE(report.find("GLOBAL MASS BALANCE:"), std::string::npos);
    EXPECT_NE(report.find("\nSolver time : "), std::string::npos);
    // The decks, the observed data and the truth's files are as they were.
    const auto after = test::SnapshotOf(dir.Path());
    for (const auto& [file, bytes] : inputs)
      if (file.starts_with("truth.") || file == "start.dat" || file == "history.obs") {
        EXPECT_EQ(after.at(file), bytes) << file;
      }
    EXPECT_FALSE(fs::exists(dir.File("start.lock")));
  }
}

// A run of the match that fails is no silent success. Spoilt observed data under a running match
// refuse its next run: the match stops at once with status 3. A folder put at the report's path
// makes every later run fail to write: the line search avoids them, and the match ends with
// status 4. Either way standard error says which run failed first.
TEST(Match, ARunThatFailsGivesTheMatchItsStatus) {
  const struct {
    std::string name;
    std::function<void(const TScratchDir&)> spoil;
    int status;
    std::string runMessage, stopped;
  } cases[] = {
      {"a folder at the report's path",
       [](const TScratchDir& dir) {
         ASSERT_TRUE(test::WaitFor([&] {
           std::error_code ignored;
           fs::remove(dir.File("start.out"), ignored);
           fs::create_directory(dir.File("start.out"), ignored);
           return fs::is_directory(dir.File("start.out"));
         }));
       },
       kExitRunFailure, "cannot write " + std::string("start.out: Is a directory"), "Stopped: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTwinCase twin;
    const TScratchDir& dir = twin.Dir;
    test::TChildRun run(dir.Path(), LongMatch(), {test::TChildOutput::kPipe});
    ASSERT_TRUE(run.ReadUntil("Run 1:", 60.0)) << run.Stdout() << run.Stderr();
    c.spoil(dir);
    EXPECT_EQ(run.Wait(), c.status) << run.Stderr();
    EXPECT_NE(run.Stderr().find(c.runMessage), std::string::npos) << run.Stderr();
    EXPECT_NE(run.Stderr().find("runs failed, the first (run "), std::string::npos) << run.Stderr();
    EXPECT_NE(run.Stderr().find(") with exit status " + std::to_string(c.status) + ";"), std::string::npos)
        << run.Stderr();
    EXPECT_NE(run.Stdout().find(c.stopped), std::string::npos) << run.Stdout();
    const std::vector<TMatchRow> rows = MatchRows(dir.File("start.match.csv"));
    ASSERT_GE(rows.size(), 2u);
    EXPECT_TRUE(std::isinf(rows.back().Objective));
    EXPECT_TRUE(std::isfinite(rows.front().Objective));
    EXPECT_FALSE(fs::exists(dir.File("start.lock")));
  }
}

// The match reads the deck and its observed data once, with its first run: files spoilt while it
// runs change none of its runs, which give the objectives of a match left alone.
TEST(Match, FilesChangedDuringTheMatchChangeNoneOfItsRuns) {
  const std::vector<std::string> args = {"match", "--max-runs", "12", "start.dat"};
  TTwinCase alone;
  ASSERT_EQ(RunPalvaneExe(alone.Dir.Path(), args).ExitCode, kExitSuccess);

  TTwinCase spoilt;
  const TScratchDir& dir = spoilt.Dir;
  test::TChildRun run(dir.Path(), args, {test::TChildOutput::kPipe});
  ASSERT_TRUE(run.ReadUntil("Run 1:", 60.0)) << run.Stdout() << run.Stderr();
  // Put in place whole, as an editor saves.
  for (const std::string name : {"history.obs", "start.dat"}) {
    test::WriteTextFile(dir.File(name + ".new"), "spoilt\n");
    fs::rename(dir.File(name + ".new"), dir.File(name));
  }
  EXPECT_EQ(run.Wait(), kExitSuccess) << run.Stderr();
  const std::vector<TMatchRow> expected = MatchRows(alone.Dir.File("start.match.csv"));
  const std::vector<TMatchRow> rows = MatchRows(dir.File("start.match.csv"));
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    EXPECT_EQ(rows[k].Objective, expected[k].Objective) << "run " << rows[k].Run;
    EXPECT_EQ(rows[k].Accepted, expected[k].Accepted) << "run " << rows[k].Run;
  }
}

// An observation at the start of the run, or before it, is refused at its line: the run and the
// match end with status 3 and no objective is formed against the initial state.
TEST(Match, AnObservationAtTheStartIsRefusedAtItsLine) {
  const std::string observed = ObservedTemplate();
  const std::string firstTime = "TIME 30.0\n";
  const int timeLine = static_cast<int>(std::count(observed.begin(), observed.begin() +
                                                   static_cast<long>(observed.find(firstTime)), '\n')) + 1;
  for (const std::string time : {"0.0", "-30.0", "0.001"}) {
    for (const bool match : {false, true}) {
      SCOPED_TRACE(time + (match ? " (match)" : " (run)"));
      TScratchDir dir{"match"};
      test::WriteTextFile(dir.File("start.dat"), TwinDeck("PERMX CONST 150.0\n", "history.obs"));
      test::WriteTextFile(dir.File("history.obs"), test::Replaced(observed, firstTime, "TIME " + time + "\n"));
      std::vector<std::string> args = {"-q", "start.dat"};
      if (match) args.insert(args.begin(), "match");
      const test::TRunResult run = RunPalvaneExe(dir.Path(), args);
      EXPECT_EQ(run.ExitCode, kExitInputError);
      EXPECT_TRUE(run.Stderr.starts_with("history.obs:" + std::to_string(timeLine) +
                                         ": the observation time of record 1 must lie after the start"))
          << run.Stderr;
      EXPECT_NE(test::ReadTextFile(dir.File("start.out")).find("FATAL ERROR: Error in input data file!\n"),
                std::string::npos);
      EXPECT_FALSE(fs::exists(dir.File("start.grad")));
      EXPECT_FALSE(fs::exists(dir.File("start.match.csv")));
      EXPECT_EQ(test::ReadTextFile(dir.File("history.obs")),
                test::Replaced(observed, firstTime, "TIME " + time + "\n"));
    }
  }
}

// A history cannot be written for an observation time after the end of the run: the command
// ends with status 3, standard error says why, and the report carries the fatal line.
TEST(Match, AHistoryWithoutASimulatedValueIsRefusedInTheReportToo) {
  TScratchDir dir{"match"};
  test::WriteTextFile(dir.File("truth.dat"), TwinDeck(TruePerm(), "truth.obs", "OFF"));
  test::WriteTextFile(dir.File("truth.obs"), test::Replaced(ObservedTemplate(), "TIME 120.0", "TIME 500.0"));
  const test::TRunResult run =
      RunPalvaneExe(dir.Path(), {"match", "-q", "--write-history", "history.obs", "truth.dat"});
  EXPECT_EQ(run.ExitCode, kExitInputError);
  EXPECT_NE(run.Stderr.find("the observation time 500.0000 days ends no time step"), std::string::npos)
      << run.Stderr;
  const std::vector<std::string> report = test::ReadLines(dir.File("truth.out"));
  EXPECT_EQ(std::count(report.begin(), report.end(), "FATAL ERROR: Error in input data file!"), 1);
  EXPECT_FALSE(fs::exists(dir.File("history.obs")));
}

TEST(Match, RefusesWhatItCannotMatch) {
  TScratchDir dir{"match"};
  test::WriteTextFile(dir.File("obs.obs"), ObservedTemplate());
  test::WriteTextFile(dir.File("nograd.dat"), TwinDeck("PERMX CONST 100.0\n", "obs.obs", "OFF"));
  const test::TRunResult noGradient = RunPalvaneExe(dir.Path(), {"match", "nograd.dat"});
  EXPECT_EQ(noGradient.ExitCode, kExitInputError);
  const std::vector<std::string> deck = test::ReadLines(dir.File("nograd.dat"));
  const std::size_t adjointLine = std::find(deck.begin(), deck.end(), "ADJOINT ON") - deck.begin() + 1;
  EXPECT_NE(noGradient.Stderr.find("nograd.dat:" + std::to_string(adjointLine) + ": "), std::string::npos)
      << noGradient.Stderr;
  EXPECT_NE(noGradient.Stderr.find("GRADIENT ON"), std::string::npos) << noGradient.Stderr;
  EXPECT_FALSE(fs::exists(dir.File("nograd.match.csv")));

  const std::vector<std::vector<std::string>> usages = {
      {"match"},
      {"match", "--max-runs", "0", "nograd.dat"},
      {"match", "--perm-bounds", "100:10", "nograd.dat"},
      {"match", "--poro-bounds", "0.1", "nograd.dat"},
      {"match", "--regularisation", "-1", "nograd.dat"},
      {"match", "--unknown", "nograd.dat"},
  };
  for (const auto& args : usages) {
    const test::TRunResult run = RunPalvaneExe(dir.Path(), args);
    EXPECT_EQ(run.ExitCode, kExitUsage) << args[1];
    EXPECT_NE(run.Stderr.find("palvane match: "), std::string::npos) << run.Stderr;
  }
  const test::TRunResult missing = RunPalvaneExe(dir.Path(), {"match", "none.dat"});
  EXPECT_EQ(missing.ExitCode, kExitInputError);
}

// A word of the deck taken with a default meaning: the match shows its warning once, although
// every run reads the deck, and under --strict refuses the deck before its first run.
TEST(Match, ShowsTheDecksWarningsOnceAndRefusesThemUnderStrict) {
  TScratchDir dir{"match"};
  test::WriteTextFile(dir.File("obs.obs"), ObservedTemplate());
  const std::string deck = TwinDeck("PERMX CONST 100.0\n", "obs.obs");
  test::WriteTextFile(dir.File("slip.dat"), deck.substr(0, deck.find("SCHEDULE\n") + 9) +
                                                "RPTSTEP 30\nTSTEP 30\nRPTSTEP 30\nRPTSTEP 30\nLAST_TIME\nRPTSTEP 30\n");
  const std::vector<std::string> lines = test::ReadLines(dir.File("slip.dat"));
  const std::size_t slipLine = std::find(lines.begin(), lines.end(), "TSTEP 30") - lines.begin() + 1;
  const std::string located = "slip.dat:" + std::to_string(slipLine) + ": schedule keyword \"TSTEP\"";

  const test::TRunResult match = RunPalvaneExe(dir.Path(), {"match", "--max-runs", "3", "slip.dat"});
  EXPECT_EQ(match.ExitCode, kExitSuccess) << match.Stderr;
  EXPECT_EQ(test::Occurrences(match.Stdout, "WARNING: " + located), 1) << match.Stdout;
  EXPECT_GE(MatchRows(dir.File("slip.match.csv")).size(), 2u);

  const test::TRunResult strict =
      RunPalvaneExe(dir.Path(), {"match", "--strict", "--max-runs", "3", "slip.dat"});
  EXPECT_EQ(strict.ExitCode, kExitInputError);
  EXPECT_EQ(strict.Stderr.rfind(located, 0), 0u) << strict.Stderr;
  EXPECT_NE(strict.Stdout.find("FATAL ERROR: Error in input data file!"), std::string::npos)
      << strict.Stdout;
  EXPECT_EQ(strict.Stdout.find("WARNING"), std::string::npos) << strict.Stdout;
}

}  // namespace
}  // namespace palvane
