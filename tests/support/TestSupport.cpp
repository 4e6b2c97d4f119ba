/*
 * Gives the tests their scratch directories, whole-file reads and writes, program runs, a small
 * grid case, a reference linear solver and a reader of report balances. The program runs meet in
 * RunProgram, which builds one quoted shell command, sends input and both outputs through
 * temporary files, and returns them with the exit code. The balance check works on report lines
 * already split, so a caller runs the executable first, then reads its report, then checks it.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "core/uUnitSystem.h"

namespace palvane::test {

namespace fs = std::filesystem;

TScratchDir::TScratchDir(const std::string& label) {
  static std::atomic<int> counter{0};
  // The process id keeps apart test programs that run at once, and the counter the directories
  // within one program: process 4711 gets "palvane-4711-0", then "palvane-4711-1".
  path_ = fs::temp_directory_path() /
          (label + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  // Process ids come round again, so a directory of this name may remain from an earlier process;
  // its files must not show up in this test.
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TScratchDir::~TScratchDir() {
  // With an error code remove_all reports a failure instead of throwing it; an exception leaving a
  // destructor would end the whole test program.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void WriteTextFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  // A failed open leaves the stream failed as well, so this one check covers both the open and the
  // insertion.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final line end adds no empty line, but empty lines between others stay: "a\n\nb\n" gives
  // "a", "" and "b".
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> ReadLines(const std::string& path) { return SplitLines(ReadTextFile(path)); }

std::map<std::string, std::string> SnapshotOf(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(entry.path(), dir).string();
    // Links are tested first because is_directory and is_regular_file follow them: a link to a
    // folder would otherwise be recorded as "/".
    if (entry.is_symlink())
      entries[name] = "-> " + fs::read_symlink(entry.path()).string();
    else if (entry.is_directory())
      entries[name] = "/";
    else if (!entry.is_regular_file())
      entries[name] = "(not a regular file)";
    else
      entries[name] = ReadTextFile(entry.path().string());
  }
  return entries;
}

namespace {
std::string ShellQuote(const std::string& word) {
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}
}  // namespace

namespace {
// Runs `program` with `args` (each quoted for the shell) in `workDir`, `stdinText` on its input.
TRunResult RunProgram(const fs::path& workDir, const std::string& program,
                      const std::vector<std::string>& args, const std::string& stdinText) {
  static std::atomic<int> counter{0};
  const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(counter++);
  const fs::path in = fs::temp_directory_path() / ("palvane-in-" + tag);
  const fs::path out = fs::temp_directory_path() / ("palvane-out-" + tag);
  const fs::path err = fs::temp_directory_path() / ("palvane-err-" + tag);
  WriteTextFile(in.string(), stdinText);
  // The && keeps the program from running in the wrong directory when cd fails.
  std::string command = "cd " + ShellQuote(workDir.string()) + " && " + ShellQuote(program);
  for (const std::string& arg : args) command += " " + ShellQuote(arg);
  command += " <" + ShellQuote(in.string()) + " >" + ShellQuote(out.string()) + " 2>" +
             ShellQuote(err.string());
  const int status = std::system(command.c_str());
  TRunResult result;
  // This is the shell's status: a program that exits with 3 gives 3, a command the shell can't
  // find gives 127, and a shell ended by a signal gives -1.
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.Stdout = ReadTextFile(out.string());
  result.Stderr = ReadTextFile(err.string());
  fs::remove(in);
  fs::remove(out);
  fs::remove(err);
  return result;
}

const char* const kPython = "/usr/bin/python3";
}  // namespace

TRunResult RunPalvaneExe(const fs::path& workDir, const std::vector<std::string>& args,
                         const std::string& stdinText) {
  return RunProgram(workDir, PALVANE_EXE, args, stdinText);
}

TRunResult RunPalvaneExeWithin(std::uint64_t bytes, const fs::path& workDir, const std::vector<std::string>& args) {
  // The "--" ends prlimit's own options, so that arguments starting with a dash reach the
  // executable.
  std::vector<std::string> all = {"--as=" + std::to_string(bytes), "--", PALVANE_EXE};
  all.insert(all.end(), args.begin(), args.end());
  return RunProgram(workDir, "prlimit", all, "");
}

bool HasPrlimit() { return std::system("command -v prlimit >/dev/null 2>&1") == 0; }

TRunResult RunPythonScript(const fs::path& workDir, const std::string& script,
                           const std::vector<std::string>& args) {
  std::vector<std::string> all{std::string(PALVANE_TEST_SCRIPTS) + "/" + script};
  all.insert(all.end(), args.begin(), args.end());
  return RunProgram(workDir, kPython, all, "");
}

bool PythonHasModules(const std::string& modules) {
  if (!fs::exists(kPython)) return false;
  return RunProgram(fs::temp_directory_path(), kPython, {"-c", "import " + modules}, "").ExitCode ==
         0;
}

bool InContinuousIntegration() { return std::getenv("CI") != nullptr; }

void SetUpFieldGrid(TCase& c, int nx, int ny, double thickness) {
  c = TCase{};
  c.UnitSystem = "FIELD";
  SetUnitSystem(c);
  c.Nx = nx;
  c.Ny = ny;
  c.NBlocks = nx * ny;
  c.Dx = c.Dy = 100.0;
  c.Thickness = thickness;
  AllocateCaseMaps(c);
  // Block indices start at 1: a 3 x 2 grid sets [1][1] to [3][2].
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) c.BlockActive[i][j] = 1;
}

std::string ExamplePath(const std::string& name) { return std::string(PALVANE_EXAMPLES) + "/" + name; }

// Both arguments are copies, reduced in place until b holds the solution; the matrix must be
// square and nonsingular. For rows {0, 2}, {1, 1} and b = {4, 3}, the rows swap, then x1 = 4 / 2 =
// 2 and x0 = 3 - 2 = 1.
std::vector<double> DenseSolve(std::vector<std::vector<double>> a, std::vector<double> b) {
  const std::size_t n = b.size();
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t pivot = k;
    for (std::size_t r = k + 1; r < n; ++r)
      if (std::fabs(a[r][k]) > std::fabs(a[pivot][k])) pivot = r;
    std::swap(a[k], a[pivot]);
    std::swap(b[k], b[pivot]);
    for (std::size_t r = k + 1; r < n; ++r) {
      // The factor is taken before the inner loop, whose first pass overwrites a[r][k].
      const double q = a[r][k] / a[k][k];
      for (std::size_t c = k; c < n; ++c) a[r][c] -= q * a[k][c];
      b[r] -= q * b[k];
    }
  }
  // Testing before decrementing lets the unsigned index reach 0 and stop there; entries of b
  // beyond r already hold solved unknowns.
  for (std::size_t r = n; r-- > 0;) {
    double s = b[r];
    for (std::size_t c = r + 1; c < n; ++c) s -= a[r][c] * b[c];
    b[r] = s / a[r][r];
  }
  return b;
}

TGlobalBalance GlobalMassBalance(const std::vector<std::string>& report) {
  const std::string oilLabel = "    Oil mass balance   : ", waterLabel = "    Water mass balance : ";
  TGlobalBalance balance;
  for (std::size_t k = 0; k + 2 < report.size(); ++k) {
    if (report[k] != "GLOBAL MASS BALANCE:") continue;
    // A heading without both figures ends the search and keeps what was found before; otherwise
    // the scan goes on, so the last complete block wins.
    if (!report[k + 1].starts_with(oilLabel) || !report[k + 2].starts_with(waterLabel)) break;
    balance.Found = true;
    balance.Oil = std::stod(report[k + 1].substr(oilLabel.size()));
    balance.Water = std::stod(report[k + 2].substr(waterLabel.size()));
  }
  return balance;
}

void ExpectGlobalBalanceOfOne(const std::vector<std::string>& report) {
  const TGlobalBalance balance = GlobalMassBalance(report);
  // ASSERT_TRUE returns only from this function, so the calling test carries on after a missing
  // balance.
  ASSERT_TRUE(balance.Found) << "no global mass balance in the report";
  EXPECT_NEAR(balance.Oil, 1.0, 1e-3);
  EXPECT_NEAR(balance.Water, 1.0, 1e-3);
}

}  // namespace palvane::test
