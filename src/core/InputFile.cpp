#include "core/InputFile.h"

#include "core/Errors.h"
#include "core/uSplitString.h"

namespace palvane {

bool TInputFile::Open(const std::string& path) {
  Close();
  name_ = path;
  line_ = 0;
  in_.open(path, std::ios::in | std::ios::binary);
  return in_.is_open();
}

void TInputFile::Close() {
  if (in_.is_open()) in_.close();
  in_.clear();
  rest_.clear();
  hasRest_ = false;
}

bool TInputFile::ReadLine(std::string& line) {
  if (hasRest_) {
    line = rest_;
    rest_.clear();
    hasRest_ = false;
    return true;
  }
  return NextFileLine(line);
}

bool TInputFile::NextFileLine(std::string& line) {
  if (!in_.is_open() || !std::getline(in_, line)) return false;
  ++line_;
  if (!line.empty() && line.back() == '\r') line.pop_back();  // files written with CR LF
  // A UTF-8 byte-order mark that some editors put before the first line is no part of its first
  // word: kept, it would turn "FIELD" into a word that selects the metric units.
  static const std::string kByteOrderMark = "\xEF\xBB\xBF";
  if (line_ == 1 && line.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0)
    line.erase(0, kByteOrderMark.size());
  return true;
}

std::string TInputFile::ReadWord(const std::string& item) {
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
