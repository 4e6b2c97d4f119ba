/*
 * Builds the texts of the error types once, at construction: what() holds the complete message,
 * while its parts stay readable through the accessors.
 */
#include "core/Errors.h"

#include <csignal>

namespace palvane {

namespace {
std::string NameOfSignal(int signal) {
  if (signal == SIGINT) return "SIGINT";
  if (signal == SIGTERM) return "SIGTERM";
  return "signal " + std::to_string(signal);
}
}  // namespace

std::string LocatedText(const std::string& file, int line, const std::string& message) {
  if (line > 0) return file + ":" + std::to_string(line) + ": " + message;
  return file + ": " + message;
}

TInputError::TInputError(const std::string& file, int line, const std::string& message)
    : std::runtime_error(LocatedText(file, line, message)), file_(file), line_(line),
      message_(message) {}

TInterruption::TInterruption(int signal)
    : std::runtime_error("interrupted by " + NameOfSignal(signal)), signal_(signal),
      name_(NameOfSignal(signal)) {}

}  // namespace palvane
