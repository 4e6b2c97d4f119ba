// Runs that meet other runs or signals, through the real executable: an interrupted run keeps its
// finished steps, a second run of a running case is refused, history-matching cases share a
// scratch directory, and the progress shows in a pipe, a log and on a terminal.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "ChildRun.h"
#include "DriverDecks.h"
#include "TestSupport.h"
#include "core/Errors.h"
#include "core/ExitStatus.h"
#include "core/RunControl.h"

namespace palvane {
namespace {

namespace fs = std::filesystem;
using test::Occurrences;
using test::RunPalvaneExe;
using test::TChildRun;
using test::TScratchDir;
using test::WellRows;

// A folder that holds the long deck as "long.dat".
struct TLongCase {
  TLongCase() { test::WriteTextFile(Dir.File("long.dat"), test::LongDeck()); }
  TScratchDir Dir;
};

// A long run in `dir` as "long.dat", seen to have finished at least `steps` report steps.
bool StartedLongRun(const TScratchDir& dir, TChildRun& run, int steps) {
  const std::string well = dir.File("long.well");
  const bool started = test::WaitFor([&] { return fs::exists(well) && WellRows(well) >= steps; });
  if (!started) ADD_FAILURE() << "the run did not get going: " << run.Stderr();
  return started;
}

// The report steps that the interruption message of `errors` says the files hold, -1 for none.
int FinishedSteps(const std::string& errors, const std::string& signal) {
  const std::regex message("palvane: RUN INTERRUPTED by " + signal +
                           " at [0-9]+\\.[0-9]{2} days, after time step [0-9]+(, in report step "
                           "[0-9]+)?; the output files hold report steps 0 to ([0-9]+)\n");
  std::smatch match;
  if (!std::regex_match(errors, match, message)) return -1;
  return std::stoi(match[2]);
}

std::vector<std::string> observerCalls;
void FirstObserver() { observerCalls.push_back("first"); }
void SecondObserver() { observerCalls.push_back("second"); }

// Whether `signal` is handled by the run's handler rather than by its default action.
bool Caught(int signal) {
  struct sigaction action {};
  ::sigaction(signal, nullptr, &action);
  return action.sa_handler != SIG_DFL;
}

// A stop that was asked for can be forgotten (the match then runs its best model), but the signal
// that asked for it stays uncaught, even when a later run catches the signals again: a second
// signal of that kind ends the process at once. The other kind is still caught.
TEST(RunControl, AStopSignalIsCaughtOnceInAProcess) {
  ForgetStopSignals();
  CatchStopSignals();
  ASSERT_TRUE(Caught(SIGINT));
  std::raise(SIGINT);
  EXPECT_EQ(StopSignal(), SIGINT);
  EXPECT_THROW(StopIfAsked(), TInterruption);
  ClearStopRequest();
  EXPECT_EQ(StopSignal(), 0);
  EXPECT_NO_THROW(StopIfAsked());
  CatchStopSignals();
  EXPECT_FALSE(Caught(SIGINT));
  EXPECT_TRUE(Caught(SIGTERM));
  ForgetStopSignals();  // a new command in this process
  CatchStopSignals();
  EXPECT_TRUE(Caught(SIGINT));
  ReleaseStopSignals();
  EXPECT_FALSE(Caught(SIGINT));
  EXPECT_FALSE(Caught(SIGTERM));
}

// The summary row and the state file both follow an accepted step: each observer is called once,
// in the order added, until it is removed; another run's control calls none of them.
TEST(RunControl, AcceptedStepObserversAreCalledOnceEachInTheOrderAdded) {
  observerCalls.clear();
  TRunControl control;
  control.AddAcceptedStepObserver(FirstObserver);
  control.AddAcceptedStepObserver(SecondObserver);
  control.AddAcceptedStepObserver(FirstObserver);
  control.AddAcceptedStepObserver(nullptr);
  control.PassAcceptedTimeStep();
  EXPECT_EQ(observerCalls, (std::vector<std::string>{"first", "second"}));
  control.RemoveAcceptedStepObserver(FirstObserver);
  control.RemoveAcceptedStepObserver(FirstObserver);
  control.PassAcceptedTimeStep();
  EXPECT_EQ(observerCalls, (std::vector<std::string>{"first", "second", "second"}));
  const TRunControl otherRun;
  otherRun.PassAcceptedTimeStep();
  EXPECT_EQ(observerCalls.size(), 3u);
}

// An observer that carries its own data takes its turn among the others and goes by its handle.
TEST(RunControl, AnAttachedObserverIsCalledInItsTurnUntilDetached) {
  observerCalls.clear();
  TRunControl control;
  const std::string name = "attached";
  control.AddAcceptedStepObserver(FirstObserver);
  const int handle = control.AttachAcceptedStepObserver([&] { observerCalls.push_back(name); });
  control.AddAcceptedStepObserver(SecondObserver);
  control.PassAcceptedTimeStep();
  EXPECT_EQ(observerCalls, (std::vector<std::string>{"first", "attached", "second"}));
  control.DetachAcceptedStepObserver(handle);
  control.RemoveAcceptedStepObserver(FirstObserver);
  control.PassAcceptedTimeStep();
  EXPECT_EQ(observerCalls, (std::vector<std::string>{"first", "attached", "second", "second"}));
}

// Two runs in one process keep their own Newton counts and time-step observers.
TEST(RunControl, EachRunCountsItsOwnNewtonIterationsAndObservesItsOwnSteps) {
  TRunControl first, second;
  int firstSteps = 0;
  first.SetTimeStepObserver([&] { ++firstSteps; });
  first.CountNewtonIteration();
  first.CountNewtonIteration();
  second.CountNewtonIteration();
  second.PassTimeStepBoundary();
  first.PassTimeStepBoundary();
  EXPECT_EQ(first.NewtonIterations(), 2);
  EXPECT_EQ(second.NewtonIterations(), 1);
  EXPECT_EQ(firstSteps, 1);
}

// While the ensemble passes signals on, each one is counted and neither ends the process nor asks
// a run of it to stop; a nested scope keeps the count, and the earlier actions come back at the end.
TEST(RunControl, PassedOnStopSignalsAreCountedWithoutAStopRequest) {
  ForgetStopSignals();
  ReleaseStopSignals();
  {
    const TPassedOnStopSignals outer;
    std::raise(SIGTERM);
    {
      const TPassedOnStopSignals inner;
      std::raise(SIGINT);
      std::raise(SIGTERM);
    }
    EXPECT_TRUE(Caught(SIGINT));
    EXPECT_EQ(StopSignalCount(), 3);
    EXPECT_EQ(FirstStopSignal(), SIGTERM);
    EXPECT_EQ(StopSignal(), 0);
  }
  EXPECT_FALSE(Caught(SIGINT));
  EXPECT_FALSE(Caught(SIGTERM));
  const TPassedOnStopSignals again;
  EXPECT_EQ(StopSignalCount(), 0);
  EXPECT_EQ(FirstStopSignal(), 0);
}

TEST(RunControl, AnInterruptedRunKeepsEveryFinishedReportStep) {
  for (const auto& [signal, name] : {std::pair{SIGINT, "SIGINT"}, std::pair{SIGTERM, "SIGTERM"}}) {
    SCOPED_TRACE(name);
    TLongCase longCase;
    const TScratchDir& dir = longCase.Dir;
    TChildRun run(dir.Path(), {"long.dat"});
    if (!StartedLongRun(dir, run, 3)) continue;
    run.Signal(signal);
    EXPECT_EQ(run.Wait(), kExitInterrupted);
    const int finished = FinishedSteps(run.Stderr(), name);
    ASSERT_GE(finished, 3) << run.Stderr();

    // Each file holds the initial state and exactly the finished report steps.
    EXPECT_EQ(WellRows(dir.File("long.well")), finished);
    for (const std::string map : {"long.pres", "long.sw"})
      EXPECT_EQ(Occurrences(test::ReadTextFile(dir.File(map)), "-- REPORT STEP # "), finished)
          << map;
    const std::string out = test::ReadTextFile(dir.File("long.out"));
    EXPECT_NE(out.find("REPORT STEP # " + std::to_string(finished) + "\n"), std::string::npos);
    const std::vector<std::string> lines = test::SplitLines(out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("palvane: " + lines.back() + "\n", run.Stderr());
    EXPECT_EQ(run.Stdout().find("End of process."), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.Path() / "long.lock"));
  }
}

// While a case runs, a second run of it is refused and touches none of its files; a run of
// another case in the same folder goes ahead. A run that was killed leaves no lock that holds.
TEST(RunControl, ASecondRunOfARunningCaseIsRefused) {
  TLongCase longCase;
  const TScratchDir& dir = longCase.Dir;
  test::WriteTextFile(dir.File("short.dat"), test::WorkedDeck());
  {
    TChildRun first(dir.Path(), {"long.dat"});
    if (!StartedLongRun(dir, first, 1)) return;
    const test::TRunResult second = RunPalvaneExe(dir.Path(), {"--quiet", "long.dat"});
    EXPECT_EQ(second.ExitCode, kExitCaseRunning);
    EXPECT_TRUE(std::regex_match(second.Stderr,
                                 std::regex("palvane: the case long is already running \\(process "
                                            "[0-9]+\\); its lock file is long\\.lock\n")))
        << second.Stderr;
    const test::TRunResult other = RunPalvaneExe(dir.Path(), {"short.dat"});
    EXPECT_EQ(other.ExitCode, kExitSuccess) << other.Stderr;
    const int rows = WellRows(dir.File("long.well"));
    EXPECT_TRUE(test::WaitFor([&] { return WellRows(dir.File("long.well")) > rows; }))
        << "the first run no longer writes its files";

    first.Signal(SIGKILL);
    EXPECT_EQ(first.Wait(), 128 + SIGKILL);
  }
  ASSERT_TRUE(fs::exists(dir.Path() / "long.lock"));  // left by the killed run, and held by none
  const test::TRunResult again = RunPalvaneExe(dir.Path(), {"--name", "long", "short.dat"});
  EXPECT_EQ(again.ExitCode, kExitSuccess) << again.Stderr;
  EXPECT_FALSE(fs::exists(dir.Path() / "long.lock"));
}

// Two history-matching cases run at once in one folder, sharing its scratch directory, and each
// gets the gradient it gets alone; a file of the user's in the scratch directory stays.
TEST(RunControl, HistoryMatchingCasesShareTheScratchDirectory) {
  TScratchDir alone, shared;
  for (const TScratchDir* dir : {&alone, &shared})
    fs::copy_file(test::ExamplePath("history-match-5spot.obs"),
                  dir->Path() / "history-match-5spot.obs");
  const std::string deck = test::ReadTextFile(test::ExamplePath("history-match-5spot.dat"));
  test::WriteTextFile(alone.File("a.dat"), deck);
  ASSERT_EQ(RunPalvaneExe(alone.Path(), {"a.dat"}).ExitCode, kExitSuccess);
  const std::string gradient = test::ReadTextFile(alone.File("a.grad"));

  fs::create_directory(shared.Path() / "prime");
  test::WriteTextFile(shared.File("prime/notes.txt"), "mine\n");
  test::WriteTextFile(shared.File("prime/b_7x"), "mine too\n");
  const std::vector<std::string> cases = {"a", "b", "c"};
  std::vector<std::unique_ptr<TChildRun>> runs;
  for (const std::string& name : cases) {
    test::WriteTextFile(shared.File(name + ".dat"), deck);
    runs.push_back(
        std::make_unique<TChildRun>(shared.Path(), std::vector<std::string>{name + ".dat"}));
  }
  for (std::size_t k = 0; k < cases.size(); ++k) {
    EXPECT_EQ(runs[k]->Wait(), kExitSuccess) << runs[k]->Stderr();
    EXPECT_EQ(test::ReadTextFile(shared.File(cases[k] + ".grad")), gradient) << cases[k];
  }
  std::vector<std::string> left;
  for (const fs::directory_entry& entry : fs::directory_iterator(shared.Path() / "prime"))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"b_7x", "notes.txt"}));
}

const std::string kProgress = "    Progress           : ";

// In a pipe the progress is one plain line per report step, there as soon as the step is done.
TEST(RunControl, ThePipeGetsOneFlushedProgressLinePerReportStep) {
  TLongCase longCase;
  TChildRun run(longCase.Dir.Path(), {"long.dat"}, {.Output = test::TChildOutput::kPipe});
  ASSERT_TRUE(run.ReadUntil(kProgress, 60.0)) << run.Stderr();
  ASSERT_TRUE(run.ReadUntil("\n" + kProgress + "10.0 of 100000.0 days (0.0 %), ", 60.0))
      << run.Stdout();
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(), kExitInterrupted);
  const int finished = FinishedSteps(run.Stderr(), "SIGTERM");
  std::vector<std::string> lines = test::SplitLines(run.Stdout());
  std::erase_if(lines, [](const std::string& line) { return !line.starts_with(kProgress); });
  ASSERT_EQ(static_cast<int>(lines.size()), finished);
  const std::regex form(kProgress +
                        "([0-9]+)\\.0 of 100000\\.0 days \\([0-9]+\\.[0-9] %\\), [0-9]+ "
                        "time steps, elapsed [0-9]+:[0-5][0-9]:[0-5][0-9], remaining "
                        "[0-9]+:[0-5][0-9]:[0-5][0-9]");
  for (int k = 0; k < finished; ++k) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[static_cast<std::size_t>(k)], match, form))
        << lines[static_cast<std::size_t>(k)];
    EXPECT_EQ(std::stoi(match[1]), 5 * (k + 1));
  }
}

// In a log the fully implicit run counts its Newton iterations, and the last line is the whole
// schedule; quiet, nothing at all is written on standard output.
TEST(RunControl, TheLogCountsNewtonIterationsAndQuietWritesNothing) {
  TScratchDir dir;
  test::WriteTextFile(dir.File("case.dat"),
                      test::Replaced(test::WorkedDeck(), "IMPES\nBAND\n",
                                     "IMPLICIT\nBAND\nDEFAULT\nDEFAULT\nDEFAULT\n"));
  const test::TRunResult run = RunPalvaneExe(dir.Path(), {"case.dat"});
  ASSERT_EQ(run.ExitCode, kExitSuccess) << run.Stderr;
  std::vector<std::string> lines = test::SplitLines(run.Stdout);
  std::erase_if(lines, [](const std::string& line) { return !line.starts_with(kProgress); });
  ASSERT_EQ(lines.size(), 3u) << run.Stdout;
  long long previous = 0;
  const std::regex newton(", ([0-9]+) Newton iterations, ");
  for (const std::string& line : lines) {
    std::smatch match;
    ASSERT_TRUE(std::regex_search(line, match, newton)) << line;
    EXPECT_GT(std::stoll(match[1]), previous);
    previous = std::stoll(match[1]);
  }
  EXPECT_TRUE(lines.back().starts_with(kProgress + "90.0 of 90.0 days (100.0 %), "))
      << lines.back();

  const test::TRunResult quiet = RunPalvaneExe(dir.Path(), {"--quiet", "case.dat"});
  EXPECT_EQ(quiet.ExitCode, kExitSuccess);
  EXPECT_EQ(quiet.Stdout, "");
  EXPECT_EQ(quiet.Stderr, "");
  EXPECT_EQ(WellRows(dir.File("case.well")), 3);
}

// On a terminal the progress is one line drawn again in place: a carriage return, the figures and
// an erase to the end of the line, erased again before any other line is written.
TEST(RunControl, ATerminalGetsOneProgressLineRedrawnInPlace) {
  TLongCase longCase;
  TChildRun run(longCase.Dir.Path(), {"long.dat"}, {.Output = test::TChildOutput::kTerminal});
  ASSERT_TRUE(run.ReadUntil("\x1b[K\r\x1b[K", 60.0)) << run.Stderr();
  run.Signal(SIGINT);
  EXPECT_EQ(run.Wait(), kExitInterrupted);
  const std::string shown = run.Stdout();
  EXPECT_EQ(shown.find(kProgress), std::string::npos);
  const std::regex drawn(
      "\r[0-9]+\\.[0-9] of 100000\\.0 days \\([0-9]+\\.[0-9] %\\)  [0-9]+ steps  "
      "elapsed [0-9:]+(  remaining [0-9:]+)?\x1b\\[K");
  EXPECT_TRUE(std::regex_search(shown, drawn)) << shown.substr(0, 2000);
}

}  // namespace
}  // namespace palvane
