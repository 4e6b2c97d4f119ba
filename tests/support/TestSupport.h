// Shared helpers of the test programs: scratch directories, files, and runs of the real executable.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace palvane::test {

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

// Resets the model state to a FIELD grid of nx x ny blocks of 100 x 100 ft and `thickness` ft,
// with its maps allocated and every block active; everything else is left at its initial value.
void SetUpFieldGrid(int nx, int ny, double thickness);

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

}  // namespace palvane::test
