// Seeded mutations of a text input file, for the tests that feed a reader every kind of damage:
// the file truncated anywhere, lines deleted or doubled, words replaced by garbage, huge, negative
// and empty values or by words of the file's own language.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "core/Errors.h"

namespace palvane::test {

// Words that no reader should trust: empty, punctuation, edges of the integers and reals, values
// beyond them, not-a-number, bytes that are no text, and (last) a word holding a NUL character.
inline std::vector<std::string> GarbageWords() {
  return {"", "x", "--", "**", ",", "-1", "0", "-0", "1", "3", "1.5", "1e-300", "1e300", "-1e300",
          "1e999", "2147483647", "-2147483648", "99999999999", "nan", "inf", "0.0.0", "\xff\xfe",
          std::string("1\0" "2", 3)};
}

class TTextMutator {
 public:
  // `keywords`: words of the file's language, put in place of words besides the garbage.
  TTextMutator(unsigned seed, const std::vector<std::string>& keywords) : random_(seed), words_(GarbageWords()) {
    words_.insert(words_.end(), keywords.begin(), keywords.end());
  }

  std::string Mutate(const std::string& text) {
    switch (Below(5)) {
      case 0:  // truncated anywhere
        return text.substr(0, Below(text.size()));
      case 1: {  // one to three lines deleted
        std::vector<std::string> lines = SplitLines(text);
        const std::size_t first = Below(lines.size());
        const std::size_t count = std::min<std::size_t>(1 + Below(3), lines.size() - first);
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(first),
                    lines.begin() + static_cast<std::ptrdiff_t>(first + count));
        return Join(lines);
      }
      case 2: {  // a line doubled
        std::vector<std::string> lines = SplitLines(text);
        if (lines.empty()) return text;
        const std::size_t at = Below(lines.size());
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), lines[at]);
        return Join(lines);
      }
      case 3:  // one word replaced
        return ReplaceWord(text);
      default:  // two words replaced
        return ReplaceWord(ReplaceWord(text));
    }
  }

 private:
  // Start and length of every word (run of characters other than blanks, tabs and line ends).
  static std::vector<std::pair<std::size_t, std::size_t>> Words(const std::string& text) {
    std::vector<std::pair<std::size_t, std::size_t>> words;
    std::size_t at = 0;
    while ((at = text.find_first_not_of(" \t\r\n", at)) != std::string::npos) {
      std::size_t end = text.find_first_of(" \t\r\n", at);
      if (end == std::string::npos) end = text.size();
      words.emplace_back(at, end - at);
      at = end;
    }
    return words;
  }
  static std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
  }
  std::size_t Below(std::size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }
  std::string ReplaceWord(std::string text) {
    const auto words = Words(text);
    if (words.empty()) return text;
    const auto [at, length] = words[Below(words.size())];
    return text.replace(at, length, words_[Below(words_.size())]);
  }

  std::mt19937 random_;
  std::vector<std::string> words_;
};

// How the mutants of a fuzz test ended: read completely, or refused with an input error.
struct TMutantEndings {
  int Complete = 0, Refused = 0;
};

// Feeds `count` mutants, made by `mutator` from the bases in turn, to `read`, which reads one and
// checks what it read; an input error counts it as refused, any other exception fails the test
// naming the mutant (`what`, its number and its text).
template <class Read>
TMutantEndings ReadMutants(TTextMutator& mutator, const std::vector<std::string>& bases, int count,
                           const std::string& what, Read read) {
  TMutantEndings endings;
  for (int d = 0; d < count; ++d) {
    const std::string text = mutator.Mutate(bases[static_cast<std::size_t>(d) % bases.size()]);
    try {
      read(text);
      ++endings.Complete;
    } catch (const TInputError&) {
      ++endings.Refused;
    } catch (const std::exception& error) {
      ADD_FAILURE() << what << " " << d << " ended in " << error.what() << ":\n" << text;
    }
  }
  return endings;
}

}  // namespace palvane::test
