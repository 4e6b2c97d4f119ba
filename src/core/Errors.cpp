#include "core/Errors.h"

namespace palvane {

namespace {
std::string Located(const std::string& file, int line, const std::string& message) {
  if (line > 0) return file + ":" + std::to_string(line) + ": " + message;
  return file + ": " + message;
}
}  // namespace

TInputError::TInputError(const std::string& file, int line, const std::string& message)
    : std::runtime_error(Located(file, line, message)), file_(file), line_(line), message_(message) {}

}  // namespace palvane
