// A run of the palvane executable in the background, for the tests that signal a run, race two
// runs or limit what a run may write.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace palvane::test {

enum class TChildOutput {
  kFile,      // standard output to a file, as in a log
  kPipe,      // to a pipe that the test reads
  kTerminal,  // to a pseudo-terminal that the test reads
};

struct TChildSettings {
  TChildOutput Output = TChildOutput::kFile;
  long long FileSizeLimit = 0;  // > 0: RLIMIT_FSIZE in bytes, with SIGXFSZ ignored
};

class TChildRun {
 public:
  // Starts palvane with `args` in `workDir`, standard input empty.
  TChildRun(const std::filesystem::path& workDir, const std::vector<std::string>& args,
            const TChildSettings& settings = {});
  ~TChildRun();
  TChildRun(const TChildRun&) = delete;
  TChildRun& operator=(const TChildRun&) = delete;

  void Signal(int signal) const;
  // Reads the pipe or terminal until its text holds `text`; false after `seconds` or at its end.
  bool ReadUntil(const std::string& text, double seconds);
  // Waits for the end (reading the pipe or terminal on the way) and returns the exit status, or
  // 128 + the signal of a death by signal, or -1 after `seconds`.
  int Wait(double seconds = 120.0);
  // What the run wrote on standard output (file, pipe or terminal) and standard error.
  std::string Stdout() const;
  std::string Stderr() const;

 private:
  void ReadAvailable(int milliseconds);

  pid_t pid_ = -1;
  int reader_ = -1;  // the pipe's or terminal's reading end, -1 for a file
  std::string read_;
  std::filesystem::path stdout_, stderr_;
  int status_ = -1;
};

// Calls `condition` every 10 ms until it holds (true) or `seconds` have passed (false).
bool WaitFor(const std::function<bool()>& condition, double seconds = 60.0);

}  // namespace palvane::test
