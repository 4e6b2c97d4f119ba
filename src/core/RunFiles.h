// The files of a run: the input data file it reads (the schedule is read from it as the run goes)
// and the output files it writes, with the warnings of the current report step that go into the
// report at the step's end.
#pragma once

#include <fstream>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "core/InputFile.h"
#include "core/RunControl.h"

namespace palvane {

// A warning written in the current report step and how many times it occurred in it.
struct TStepWarning {
  std::string ReportLines, ConsoleLines;
  int Count = 0;
};

// An output file open now and its path.
struct TOpenOutput {
  std::ofstream* File = nullptr;
  std::string Path;
};

// A stream that writes nothing: the console of a quiet run.
class TNullStream : public std::ostream {
 public:
  TNullStream() : std::ostream(&buffer_) {}

 private:
  struct TDropAll : std::streambuf {
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
  } buffer_;
};

struct TRunFiles {
  // The run's console: standard output, or a stream that drops every line for a quiet run.
  std::ostream* Console = &std::cout;
  std::ofstream OutFile, PresFile, SwFile, WellFile, DebugFile;
  std::vector<TStepWarning> StepWarnings;  // the warnings of the current report step
  // The output files of the run opened by CreateOutputFile and not closed yet, with their paths,
  // for the checks at each report step (core/OutputFiles.h).
  std::vector<TOpenOutput> OpenOutputs;
  // What the steps of the run report to besides the files: the time-step boundary (a stop asked
  // for, the progress line), the observers of accepted time steps, the Newton count.
  TRunControl Control;
};

}  // namespace palvane
