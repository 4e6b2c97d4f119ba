// Helpers of the input tests: the worked deck, edits of it, and reading a deck in-process.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TestSupport.h"
#include "core/Errors.h"
#include "core/Case.h"
#include "core/RunFiles.h"
#include "core/RunOptions.h"
#include "core/State.h"
#include "drivers/RunCommand.h"
#include "input/uReadInputData.h"

namespace palvane::test {

inline std::string WorkedDeck() { return ReadTextFile(ExamplePath("waterflood-3x2.dat")); }
inline std::string ScheduleDeck() {
  return ReadTextFile(ExamplePath("waterflood-3x2-schedule.dat"));
}

// `deck` with the first occurrence of `from` replaced by `to`; `from` must occur.
inline std::string Edit(std::string deck, const std::string& from, const std::string& to) {
  const std::size_t at = deck.find(from);
  if (at == std::string::npos) throw std::invalid_argument("the deck holds no \"" + from + "\"");
  return deck.replace(at, from.size(), to);
}

// Each test starts from a case, a state and run files of its own and a scratch directory that
// holds its decks.
class InputTest : public ::testing::Test {
 protected:
  // Brings the case, the state and the files back to those of a run that has read nothing.
  void ResetRun() {
    c = TCase{};
    st = TState{};
    files_ = std::make_unique<TRunFiles>();
  }
  TRunFiles& files() { return *files_; }
  // Reads the deck opened in deck_ into the case and begins the state from it.
  void ReadOpenedDeck() {
    ReadCaseInput(c, deck_, options);
    BeginState(c, st);
  }

  // Writes `text` to `name` in the scratch directory.
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = dir_.File(name);
    WriteTextFile(path, text);
    return path;
  }
  // Writes the deck as case.dat and reads it as the driver does (console output is swallowed).
  void Read(const std::string& deck) {
    c.InputFileName = Write("case.dat", deck);
    ASSERT_TRUE(deck_.Open(c.InputFileName, c.InputFilesRead));
    testing::internal::CaptureStdout();
    try {
      ReadOpenedDeck();
    } catch (...) {
      testing::internal::GetCapturedStdout();
      throw;
    }
    testing::internal::GetCapturedStdout();
  }
  // The input error that reading the deck raises; a deck that reads fails the test.
  TInputError ReadError(const std::string& deck) {
    try {
      Read(deck);
    } catch (const TInputError& error) {
      return error;
    }
    ADD_FAILURE() << "the deck was read without an error";
    return TInputError("", 0, "");
  }

  TInputFile deck_;  // the deck being read
  TCase c;
  TState st;
  TRunOptions options;
  TScratchDir dir_{"palvane-input"};

 private:
  std::unique_ptr<TRunFiles> files_ = std::make_unique<TRunFiles>();
};

}  // namespace palvane::test
