/*
 * Turns an input word that is none of the known ones into a warning on the case or an input error.
 * CheckKnownWord lets an exact match pass; otherwise it looks for the nearest known word by edit
 * distance, composes the message and hands it to TakeWithDefault, which throws under --strict and
 * records a warning in other runs. The word itself is left as it is.
 */
#include "input/DeckWarnings.h"

#include <algorithm>
#include <cctype>

#include "core/Errors.h"
#include "core/RunOptions.h"
#include "core/Warnings.h"

namespace palvane {

namespace {

// Edits (insertions, deletions, changes and swaps of neighbours) that turn `a` into `b`.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  // d[i][j] is the number of edits from the first i letters of `a` to the first j of `b`, so row 0
  // and column 0 are pure insertions and deletions. "FEILD" to "FIELD" costs 1, as one swap.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

}  // namespace

std::string UpperCase(std::string word) {
  // toupper is undefined for a negative char, hence the step through unsigned char.
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return word;
}

std::string NearestKnownWord(const std::string& word, const std::vector<std::string>& known) {
  // A short word is near only at one edit (at two, "END" would be near "OPEN"), and one of two
  // letters only in other capitals ("NO" is not a slip of "ON").
  const std::size_t nearEnough = word.size() <= 2 ? 0 : word.size() <= 4 ? 1 : 2;
  const std::string upper = UpperCase(word);
  std::string nearest;
  // Starting one above the limit makes the strict comparison below accept at most nearEnough
  // edits; among equally near words the first in the list stays.
  std::size_t best = nearEnough + 1;
  for (const std::string& candidate : known) {
    const std::size_t distance = EditDistance(upper, UpperCase(candidate));
    if (distance < best) {
      best = distance;
      nearest = candidate;
    }
  }
  return nearest;
}

std::string KnownWordsText(const std::vector<std::string>& known) {
  std::string text;
  for (std::size_t k = 0; k < known.size(); ++k) {
    if (k > 0) text += k + 1 == known.size() ? " or " : ", ";
    text += known[k];
  }
  return text;
}

void TakeWithDefault(TCase& c, const TRunOptions& options, const std::string& file, int line,
                     const std::string& fault, const std::string& consequence,
                     const std::string& hint) {
  const std::string hinted = hint.empty() ? std::string() : "; " + hint;
  if (options.Strict) throw TInputError(file, line, fault + hinted + " (refused under --strict)");
  WriteInputWarning(c, *options.Console, file, line, fault + ": " + consequence + hinted);
}

void CheckKnownWord(TCase& c, const TInputFile& file, const TRunOptions& options,
                    const std::string& item, const std::string& word,
                    const std::vector<std::string>& known, const std::string& consequence) {
  // The comparison is exact, so "field" does not pass for a known FIELD: it goes on as unknown,
  // with FIELD as its hint at distance 0.
  if (std::find(known.begin(), known.end(), word) != known.end()) return;
  const std::string nearest = NearestKnownWord(word, known);
  const std::string fault = item + " \"" + word + "\" is not " + KnownWordsText(known);
  TakeWithDefault(c, options, file.Name(), file.LineNumber(), fault, consequence,
                  nearest.empty() ? std::string() : "did you mean " + nearest + "?");
}

}  // namespace palvane
