/*
 * Runs a case inside the test process and gathers its status, output files and block states for
 * exact comparison. RunInProcess takes the states through a hook during RunCase and reads the
 * folder afterwards. Report and debug texts lose machine-dependent lines and their folder's name,
 * so runs into different folders can match.
 */
#include "InProcessRun.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "drivers/CommandLine.h"
#include "drivers/RunCommand.h"

namespace palvane::test {
namespace {

namespace fs = std::filesystem;

// The lines of a report or debug file that say how the run went on this machine, not what it
// computed.
bool DependsOnTheMachine(const std::string& line) {
  const std::size_t text = line.find_first_not_of(' ');
  // A blank line is kept; substr at npos would throw.
  if (text == std::string::npos) return false;
  const std::string_view start = std::string_view(line).substr(text);
  return start.starts_with("Elapsed time") || start.starts_with("Solver time") ||
         start.starts_with("Threads            :");
}

std::string ComparableText(const std::string& text, const std::string& folder) {
  std::string kept;
  for (std::string line : SplitLines(text)) {
    if (DependsOnTheMachine(line)) continue;
    // The search restarts at the line's beginning after each replacement, so folder must be
    // neither empty nor part of "<OUT>", or the loop would not end.
    for (std::size_t at; (at = line.find(folder)) != std::string::npos;) line.replace(at, folder.size(), "<OUT>");
    kept += line + '\n';
  }
  return kept;
}

}  // namespace

TRunOutcome RunInProcess(const fs::path& deck, const fs::path& outputs, const std::vector<std::string>& options,
                         int threads) {
  TCommandLine line;
  line.Quiet = true;
  line.InputFile = deck.string();
  line.Options.OutputDir = outputs.string();
  line.Options.Threads = threads;
  for (const std::string& option : options)
    if (option == "--grid-files") line.Options.WriteGridFiles = true;
  TRunOutcome outcome;
  TRunHooks hooks;
  hooks.AfterRun = [&outcome](const TCase& c, const TState& st) {
    // i runs fastest: with Nx = 10, block (3,2) lands at index 12 of both vectors.
    for (int j = 1; j <= c.Ny; ++j)
      for (int i = 1; i <= c.Nx; ++i) {
        outcome.Pressure.push_back(st.Pressure[i][j]);
        outcome.WaterSat.push_back(st.WaterSat[i][j]);
      }
  };
  outcome.Status = RunCase(line, hooks);
  for (const auto& [name, text] : SnapshotOf(outputs))
    outcome.Files[name] = name.ends_with(".out") || name.ends_with(".debug")
                              ? ComparableText(text, fs::absolute(outputs).string())
                              : text;
  return outcome;
}

void ExpectSameOutcome(const TRunOutcome& expected, const TRunOutcome& actual) {
  EXPECT_EQ(actual.Status, expected.Status);
  // Equal counts, with every expected name found below, rule out extra files.
  ASSERT_EQ(actual.Files.size(), expected.Files.size());
  for (const auto& [name, text] : expected.Files) {
    SCOPED_TRACE(name);
    // Ends the comparison here, before at() would throw on a missing name.
    ASSERT_TRUE(actual.Files.count(name));
    EXPECT_EQ(actual.Files.at(name), text);
  }
  EXPECT_EQ(actual.Pressure, expected.Pressure);
  EXPECT_EQ(actual.WaterSat, expected.WaterSat);
}

}  // namespace palvane::test
