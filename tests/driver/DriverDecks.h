// The decks of the driver tests, made from the bundled examples.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/ExitStatus.h"

namespace palvane::test {

// `deck` with its first `from` replaced by `to` (the text must be there).
inline std::string Replaced(std::string deck, const std::string& from, const std::string& to) {
  const std::size_t at = deck.find(from);
  if (at == std::string::npos) throw std::runtime_error("the deck holds no \"" + from + "\"");
  return deck.replace(at, from.size(), to);
}

// Runs palvane quietly with `args` in `folder` and expects it to refuse the input file `read`, which
// is also its output `written`, with every file of the folder left as it was.
inline void ExpectClashRefused(const std::filesystem::path& folder, std::vector<std::string> args,
                               const std::string& read, const std::string& written) {
  const auto before = SnapshotOf(folder);
  args.insert(args.begin() + (!args.empty() && args[0] == "match" ? 1 : 0), "-q");
  const TRunResult run = RunPalvaneExe(folder, args);
  EXPECT_EQ(run.ExitCode, kExitInputError);
  EXPECT_EQ(run.Stdout, "");
  EXPECT_TRUE(run.Stderr.starts_with(read + ": this input file is also the output file " + written +
                                     ", which the command would replace;"))
      << run.Stderr;
  EXPECT_EQ(SnapshotOf(folder), before);
}

// Three report steps of a 3 x 2 waterflood, with the map and well files.
inline std::string WorkedDeck() { return ReadTextFile(ExamplePath("waterflood-3x2.dat")); }

// The 10 x 10 quarter five-spot (IMPES, 1-day time steps) with `steps` report steps of 5 days: a
// run of some seconds to interrupt, each report step done in well under a millisecond.
inline std::string LongDeck(int steps = 20000) {
  const std::string deck = ReadTextFile(ExamplePath("quarter-five-spot-10x10.dat"));
  std::string schedule = "SCHEDULE\n";
  for (int k = 1; k < steps; ++k) schedule += "RPTSTEP 5\n";
  schedule += "LAST_TIME\nRPTSTEP 5\n";
  return deck.substr(0, deck.find("SCHEDULE\n")) + schedule;
}

// The data rows of a .well file (after its heading and column line).
inline int WellRows(const std::string& path) {
  int rows = 0;
  for (const std::string& line : ReadLines(path))
    if (!line.empty() && line[0] >= '0' && line[0] <= '9') ++rows;
  return rows;
}

// The number of times `text` occurs in `in`.
inline int Occurrences(const std::string& in, const std::string& text) {
  int count = 0;
  for (std::size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1)) ++count;
  return count;
}

}  // namespace palvane::test
