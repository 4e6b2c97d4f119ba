// The error types of the simulator.
//
// TInputError is raised by every reader of the input files; it carries the file name, the line
// number and what was wrong, so that the driver can print the fatal message on the console and one
// line "file:line: message" on standard error. Any other failure during a run (a state file that
// cannot be written, a singular sparse matrix, ...) is a TRunError, which ends the process.
// TInterruption ends a run that SIGINT or SIGTERM asked to stop, at a time-step boundary.
#pragma once

#include <stdexcept>
#include <string>

namespace palvane {

// "file:line: message", or "file: message" when the line is not known (0).
std::string LocatedText(const std::string& file, int line, const std::string& message);

class TInputError : public std::runtime_error {
 public:
  TInputError(const std::string& file, int line, const std::string& message);
  const std::string& File() const { return file_; }
  int Line() const { return line_; }
  const std::string& Message() const { return message_; }

 private:
  std::string file_;
  int line_;
  std::string message_;
};

class TRunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TInterruption : public std::runtime_error {
 public:
  explicit TInterruption(int signal);
  int Signal() const { return signal_; }
  // "SIGINT", "SIGTERM", or "signal N" for another.
  const std::string& SignalName() const { return name_; }

 private:
  int signal_;
  std::string name_;
};

}  // namespace palvane
