// The case of a deck and its initial state, read and built as a run does, for the benchmarks that
// time one piece of a step on a real model.
#pragma once

#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core/Case.h"
#include "core/Errors.h"
#include "core/RunFiles.h"
#include "core/RunOptions.h"
#include "core/State.h"
#include "drivers/RunCommand.h"
#include "input/uReadInputData.h"
#include "model/uFluid.h"
#include "model/uGrid.h"
#include "model/uInitialization.h"
#include "wells/uPeaceman.h"

namespace palvane::bench {

// Reads the deck at `path` into `c`, builds the model, begins `st` at the initial state and reads
// the first schedule record into it (report step 1, after the st.NSteps time steps the caller set),
// with the console output swallowed. A refused
// deck throws std::runtime_error with what the reader said.
inline void ReadDeckCase(const std::string& path, TCase& c, TState& st, TRunFiles& files) {
  std::ostringstream console;
  std::streambuf* const cout = std::cout.rdbuf(console.rdbuf());
  files.Console = &console;
  std::string refusal;
  try {
    c.InputFileName = path;
    TInputFile deck;
    if (!deck.Open(c.InputFileName, c.InputFilesRead))
      throw TInputError(path, 0, "cannot open the input data file");
    ReadCaseInput(c, deck, TRunOptions{});
    deck.Close();
    BeginState(c, st);
    if (!CheckInputData(c)) throw TInputError(path, 0, "the input data do not pass the checks");
    ComputeBulkVolume(c);
    SetNullBlocks(c);
    ComputeWellIndex(c);
    ComputeTransmissibility(c);
    ComputeFluidDerivatives(c);
    InitializeState(c, st);
    ReleaseInitialMaps(c);
    st.ReportStep = 1;
    ApplyScheduleRecord(c, st, files);
  } catch (const std::exception& error) {
    refusal = error.what();
  }
  std::cout.rdbuf(cout);
  files.Console = &std::cout;
  if (!refusal.empty())
    throw std::runtime_error("the deck " + path + " is refused: " + refusal + "\n" + console.str());
}

}  // namespace palvane::bench
