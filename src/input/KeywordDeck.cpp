/*
 * Decides by the first word of a deck whether it is in the keyword format, and passes such a deck
 * to ReadOpmDeck when the build defines PALVANE_KEYWORD_DECKS. Without that macro the same scan
 * supplies the line of the error that ReadKeywordDeck raises instead.
 */
#include "input/KeywordDeck.h"

#include <fstream>

#include "core/Errors.h"
#include "core/uSplitString.h"
#ifdef PALVANE_KEYWORD_DECKS
#include "input/OpmDeck.h"
#endif

namespace palvane {

namespace {

// The first word of `path` outside comments and blank lines, and its line; empty at the end.
std::string FirstKeyword(const std::string& path, int& line) {
  // A file that cannot be opened yields no lines, so the result is empty, as for a file of
  // comments alone.
  std::ifstream in(path);
  std::string text;
  line = 0;
  while (std::getline(in, text)) {
    ++line;
    const std::size_t comment = text.find("--");
    if (comment != std::string::npos) text.erase(comment);
    const TStrVector words = SplitString(text, ' ');
    for (const std::string& word : words) {
      // A tab or the carriage return of a Windows line end can cling to a word split at blanks; a
      // word of nothing else is passed over.
      std::string bare = word;
      while (!bare.empty() && (bare.back() == '\r' || bare.back() == '\t')) bare.pop_back();
      while (!bare.empty() && bare.front() == '\t') bare.erase(0, 1);
      if (!bare.empty()) return bare;
    }
  }
  return "";
}

}  // namespace

bool KeywordDecksSupported() {
#ifdef PALVANE_KEYWORD_DECKS
  return true;
#else
  return false;
#endif
}

bool IsKeywordDeck(const std::string& path) {
  int line = 0;
  return FirstKeyword(path, line) == "RUNSPEC";
}

void ReadKeywordDeck(TCase& c, const std::string& path, const TRunOptions& options) {
#ifdef PALVANE_KEYWORD_DECKS
  ReadOpmDeck(c, path, options);
#else
  (void)c;
  (void)options;
  int line = 0;
  FirstKeyword(path, line);
  throw TInputError(path, line,
                    std::string("RUNSPEC: this is a deck in the keyword format, which this build of "
                                "palvane cannot read: it was built without OPM's parser; install "
                                "it (apt-get install ") +
                        kKeywordParserPackage + ") and build palvane again");
#endif
}

}  // namespace palvane
