/*
 * Reads text input by lines or by words over one path: NextFileLine takes each line from
 * ReadBoundedLine, which counts it and refuses control bytes and excess length. ReadWord keeps the
 * unread part of a line in rest_, marked by hasRest_, and ReadLine hands that part out before it
 * reads on. Open resets the line count and the length bound. Faults in the content become a
 * TInputError at the current line, also from the Token functions, which convert words already
 * split from a line.
 */
#include "core/InputFile.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/Errors.h"
#include "core/uSplitString.h"

namespace palvane {

namespace {

// Why `path` cannot be read as a text file; empty when it is a regular file.
std::string FileTypeFault(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  // Tested before the error code, which may be set for a missing file too and would then give the
  // system's text instead.
  if (status.type() == fs::file_type::not_found) return "no such file";
  if (error) return error.message();
  if (status.type() == fs::file_type::directory) return "it is a directory";
  if (status.type() != fs::file_type::regular) return "it is not a regular file";
  return {};
}

// A control character that no text input holds: any below the blank but the tab, and DEL.
bool IsForbiddenControl(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

std::string ByteName(unsigned char c) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(c));
  return text;
}

}  // namespace

bool TInputFile::Open(const std::string& path, std::vector<std::string>& filesRead) {
  Close();
  name_ = path;
  line_ = 0;
  maxLine_ = kMaxLineLength;
  openFault_ = FileTypeFault(path);
  if (!openFault_.empty()) return false;
  in_.open(path, std::ios::in | std::ios::binary);
  if (!in_.is_open()) {
    openFault_ = "it cannot be read";
    return false;
  }
  if (filesRead.empty() || filesRead.back() != path) filesRead.push_back(path);
  return true;
}

bool TInputFile::Open(const std::string& path) {
  std::vector<std::string> unlisted;
  return Open(path, unlisted);
}

void TInputFile::Close() {
  if (in_.is_open()) in_.close();
  in_.clear();
  // A rest kept from the previous file would come out as the first line of the next one.
  rest_.clear();
  hasRest_ = false;
}

bool TInputFile::ReadLine(std::string& line) {
  if (hasRest_) {
    // Once ReadWord has taken the last word of a line, an empty rest is still pending, so this
    // gives an empty line unless SkipRestOfLine was called first.
    line = rest_;
    rest_.clear();
    hasRest_ = false;
    return true;
  }
  return NextFileLine(line);
}

bool TInputFile::ReadBoundedLine(std::string& line) {
  using Traits = std::char_traits<char>;
  line.clear();
  if (!in_.is_open()) return false;
  std::streambuf& bytes = *in_.rdbuf();
  int c = bytes.sbumpc();
  if (c == Traits::eof()) return false;
  // Counted before the bytes are checked, so that a failure below names the line being read.
  ++line_;
  for (; c != Traits::eof() && c != '\n'; c = bytes.sbumpc()) {
    const auto byte = static_cast<unsigned char>(c);
    // A CR is dropped only before LF or at the end of the file; elsewhere it goes on to the
    // control-byte check and is refused. Here sgetc looks at the next byte without taking it.
    const bool lineEnd = byte == '\r' && (bytes.sgetc() == '\n' || bytes.sgetc() == Traits::eof());
    if (lineEnd) continue;  // files written with CR LF
    if (IsForbiddenControl(byte))
      Fail("the line holds the control byte " + ByteName(byte) + " at column " +
           std::to_string(line.size() + 1) + ": a text file was expected");
    // Checked before the byte is added, so a line of exactly maxLine_ bytes passes.
    if (line.size() == maxLine_)
      Fail("the line is longer than " + std::to_string(maxLine_) + " bytes");
    line.push_back(static_cast<char>(c));
  }
  return true;
}

bool TInputFile::NextFileLine(std::string& line) {
  if (!ReadBoundedLine(line)) return false;
  // A UTF-8 byte-order mark that some editors put before the first line is no part of its first
  // word: kept, it would turn "FIELD" into a word that selects the metric units.
  static const std::string kByteOrderMark = "\xEF\xBB\xBF";
  if (line_ == 1 && line.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0)
    line.erase(0, kByteOrderMark.size());
  return true;
}

std::string TInputFile::ReadWord(const std::string& item) {
  // Repeats until a line yields a word, so blank lines are passed over and a value may stand on a
  // later line than the one before it.
  for (;;) {
    if (!hasRest_) {
      if (!NextFileLine(rest_)) {
        rest_.clear();
        Fail("end of file while reading " + item);
      }
      hasRest_ = true;
    }
    const std::size_t start = rest_.find_first_not_of(" \t");
    if (start == std::string::npos) {
      hasRest_ = false;
      rest_.clear();
      continue;
    }
    std::size_t end = rest_.find_first_of(" \t", start);
    if (end == std::string::npos) end = rest_.size();
    std::string word = rest_.substr(start, end - start);
    // The separator stays in front: taking 12 from "12 34" leaves " 34", and the next call skips
    // the blank.
    rest_.erase(0, end);
    return word;
  }
}

double TInputFile::ReadReal(const std::string& item) {
  const std::string word = ReadWord(item);
  double value = 0.0;
  if (!ParseReal(word, value)) Fail("expected a real number (" + item + "), found \"" + word + "\"");
  return value;
}

int TInputFile::ReadInteger(const std::string& item) {
  const std::string word = ReadWord(item);
  int value = 0;
  if (!ParseInteger(word, value)) Fail("expected an integer (" + item + "), found \"" + word + "\"");
  return value;
}

void TInputFile::SkipRestOfLine() {
  rest_.clear();
  hasRest_ = false;
}

void TInputFile::Fail(const std::string& message) const { throw TInputError(name_, line_, message); }

// Tokens count from 0, and an empty one is treated as missing. The reference returned points into
// `tokens`, so it must not outlive them.
const std::string& TokenWord(const TStrVector& tokens, std::size_t k, const TInputFile& file,
                             const std::string& item) {
  if (k >= tokens.size() || tokens[k].empty())
    file.Fail("missing " + item + ": the line has " + std::to_string(tokens.size()) +
              (tokens.size() == 1 ? " word" : " words"));
  return tokens[k];
}

int TokenInteger(const TStrVector& tokens, std::size_t k, const TInputFile& file,
                 const std::string& item) {
  const std::string& word = TokenWord(tokens, k, file, item);
  int value = 0;
  if (!ParseInteger(word, value)) file.Fail("expected an integer (" + item + "), found \"" + word + "\"");
  return value;
}

double TokenReal(const TStrVector& tokens, std::size_t k, const TInputFile& file,
                 const std::string& item) {
  const std::string& word = TokenWord(tokens, k, file, item);
  double value = 0.0;
  if (!ParseReal(word, value)) file.Fail("expected a real number (" + item + "), found \"" + word + "\"");
  return value;
}

}  // namespace palvane
