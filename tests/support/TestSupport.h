// Shared helpers of the test programs: scratch directories, files, and runs of the real executable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/Case.h"
#include "core/RunControl.h"
#include "core/State.h"
#include "history/uAdjointFiles.h"

namespace palvane::test {

// Under the sanitizers a whole simulation runs some fifty times slower. That build looks for memory
// and undefined-behaviour faults, which the small decks reach as well as the large ones, so tests
// that run every example take the small ones only there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif

// A fresh empty directory under the system's temporary directory, removed when the object goes.
class TScratchDir {
 public:
  explicit TScratchDir(const std::string& label = "palvane");
  ~TScratchDir();
  TScratchDir(const TScratchDir&) = delete;
  TScratchDir& operator=(const TScratchDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  // Path of a file inside the directory, as a string.
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

void WriteTextFile(const std::string& path, const std::string& text);
// Every entry under `dir`, by its path relative to `dir`: a file with its bytes, a link with
// "-> " and its target, a folder with "/". Two snapshots are equal when nothing was made, removed
// or changed.
std::map<std::string, std::string> SnapshotOf(const std::filesystem::path& dir);
std::string ReadTextFile(const std::string& path);
std::vector<std::string> ReadLines(const std::string& path);
std::vector<std::string> SplitLines(const std::string& text);

// What a run of the palvane executable printed and returned.
struct TRunResult {
  int ExitCode = -1;
  std::string Stdout, Stderr;
};

// Runs the palvane executable in `workDir` with `args` (each quoted for the shell) and `stdinText`
// on standard input.
TRunResult RunPalvaneExe(const std::filesystem::path& workDir, const std::vector<std::string>& args,
                         const std::string& stdinText = "");

// RunPalvaneExe with the executable's address space capped at `bytes` (by prlimit --as): a run that
// needs more memory fails there as it would on a machine with that much.
TRunResult RunPalvaneExeWithin(std::uint64_t bytes, const std::filesystem::path& workDir,
                               const std::vector<std::string>& args);
// Whether prlimit is there to cap the memory of a run. The sanitizers reserve more address space
// than any cap a test would set: their builds run uncapped.
bool HasPrlimit();

// Runs /usr/bin/python3 in `workDir` on `script`, a file of tests/scripts, with `args`.
TRunResult RunPythonScript(const std::filesystem::path& workDir, const std::string& script,
                           const std::vector<std::string>& args);
// Whether /usr/bin/python3 can import `modules` (a comma-separated list).
bool PythonHasModules(const std::string& modules);
// Whether the tests run in continuous integration (the environment variable CI is set).
bool InContinuousIntegration();

// In the body of a test: when `available` is false, the test fails in continuous integration,
// where every tool must be installed, and is skipped elsewhere; either way it says what is
// missing.
#define PALVANE_REQUIRE_TOOL(available, what)                                             \
  do {                                                                                   \
    if (!(available)) {                                                                  \
      if (::palvane::test::InContinuousIntegration()) FAIL() << (what) << " is missing"; \
      GTEST_SKIP() << (what) << " is missing (scripts/run-tests installs it)";           \
    }                                                                                    \
  } while (false)

// Makes `c` a fresh FIELD case of nx x ny blocks of 100 x 100 ft and `thickness` ft, with its maps
// allocated and every block active; everything else is left at its initial value.
void SetUpFieldGrid(TCase& c, int nx, int ny, double thickness);

// Solves the 0-based system a x = b, with a given densely, by Gaussian elimination with partial
// pivoting over the whole matrix.
std::vector<double> DenseSolve(std::vector<std::vector<double>> a, std::vector<double> b);

// Path of a bundled example deck.
std::string ExamplePath(const std::string& name);

// The oil and water figures under "GLOBAL MASS BALANCE:" in the lines of a report file; Found is
// false when the report has no such block with both figures.
struct TGlobalBalance {
  bool Found = false;
  double Oil = 0.0, Water = 0.0;
};
TGlobalBalance GlobalMassBalance(const std::vector<std::string>& report);
// Expects both global figures of a report file to be 1 within a thousandth.
void ExpectGlobalBalanceOfOne(const std::vector<std::string>& report);

// While it lives, every accepted fully implicit time step writes its state file, as in a
// history-matching run of the driver.
class TStateFilesOn {
 public:
  // The state files of the run of `c` and `st`, whose steps report to `control`.
  TStateFilesOn(const TCase& c, const TState& st, TRunControl& control)
      : control_(control), handle_(StartStateFiles(c, st, control)) {}
  ~TStateFilesOn() { StopStateFiles(control_, handle_); }
  TStateFilesOn(const TStateFilesOn&) = delete;
  TStateFilesOn& operator=(const TStateFilesOn&) = delete;

 private:
  TRunControl& control_;
  int handle_;
};

}  // namespace palvane::test
