// A run of the real driver inside the test process, and what it leaves, compared to the last bit:
// shared by the tests of runs side by side and of runs on different numbers of threads.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace palvane::test {

// What a run leaves: its exit status, its output files (the lines that differ from run to run,
// the report's timing lines, and the thread count of the report and the debug file, left out; its
// output folder, which the report names, replaced by "<OUT>") and its final pressures and
// saturations.
struct TRunOutcome {
  int Status = -1;
  std::map<std::string, std::string> Files;
  std::vector<double> Pressure, WaterSat;
};

// Runs `deck` quietly with its outputs in `outputs`, as `palvane -q --output-dir OUTPUTS DECK`
// with the options given (--grid-files) on `threads` threads.
TRunOutcome RunInProcess(const std::filesystem::path& deck, const std::filesystem::path& outputs,
                         const std::vector<std::string>& options = {}, int threads = 1);

// Every file alike, and the final states equal as doubles, not merely close.
void ExpectSameOutcome(const TRunOutcome& expected, const TRunOutcome& actual);

}  // namespace palvane::test
