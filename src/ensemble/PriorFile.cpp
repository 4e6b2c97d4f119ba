#include "ensemble/PriorFile.h"

#include <cmath>

#include "core/Errors.h"
#include "core/InputFile.h"
#include "core/TextFormats.h"
#include "core/uSplitString.h"

namespace palvane {

namespace {

constexpr double kMaxLogPermeability = 690.0;

double PositiveReal(const TStrVector& words, std::size_t k, const TInputFile& file,
                    const std::string& item, bool zeroAllowed) {
  const double value = TokenReal(words, k, file, item);
  if (value < 0.0 || (!zeroAllowed && value == 0.0))
    file.Fail(item + (zeroAllowed ? " must not be negative" : " must be above 0") + ", found " +
              words[k]);
  return value;
}

}  // namespace

TPrior ReadPriorFile(const std::string& path) {
  TInputFile file;
  if (!file.Open(path)) throw TInputError(path, 0, "cannot open the prior file: " + file.OpenFault());
  TPrior prior;
  prior.Path = path;
  TStrVector words;
  while (NextDataLine(file, words)) {
    const std::string& key = words[0];
    if (key == "MEMBERS") {
      prior.Members = TokenInteger(words, 1, file, "number of members");
      prior.MembersLine = file.LineNumber();
      if (prior.Members < 2) file.Fail("number of members must be at least 2, found " + words[1]);
      if (prior.Members > kMaxMembers)
        file.Fail("number of members must be at most " + std::to_string(kMaxMembers) + ", found " + words[1]);
      continue;
    }
    if (key == "SEED") {
      const int seed = TokenInteger(words, 1, file, "seed");
      if (seed < 0) file.Fail("seed must not be negative, found " + words[1]);
      prior.Seed = static_cast<std::uint64_t>(seed);
      continue;
    }
    if (key == "PARAM") {
      const TScalarParameter p = ParseScalarParameter(words, 1, file);
      for (const TScalarParameter& other : prior.Scalars)
        if (ScalarLabel(other) == ScalarLabel(p)) file.Fail("the parameter " + ScalarLabel(p) + " is given twice");
      prior.Scalars.push_back(p);
      prior.ScalarLines.push_back(file.LineNumber());
      continue;
    }
    TPriorKind kind;
    if (key == "PORO") kind.Kind = TMapKind::kPoro;
    else if (key == "PERMX") kind.Kind = TMapKind::kPermX;
    else if (key == "PERMY") kind.Kind = TMapKind::kPermY;
    else file.Fail("unknown line \"" + key + "\": expected MEMBERS, SEED, PORO, PERMX, PERMY or PARAM");
    for (const TPriorKind& other : prior.Kinds)
      if (other.Kind == kind.Kind) file.Fail("the map " + key + " is given twice");
    const std::string of = " of " + key;
    kind.Mean = TokenReal(words, 1, file, "mean" + of);
    kind.Deviation = PositiveReal(words, 2, file, "standard deviation" + of, true);
    kind.LengthX = PositiveReal(words, 3, file, "correlation length in x" + of, false);
    kind.LengthY = PositiveReal(words, 4, file, "correlation length in y" + of, false);
    if (kind.Kind == TMapKind::kPoro && !(kind.Mean > 0.0 && kind.Mean <= 1.0))
      file.Fail("mean" + of + " must be above 0 and at most 1, found " + words[1]);
    if (kind.Kind == TMapKind::kPoro && kind.Deviation > 1.0)
      file.Fail("standard deviation" + of + " must be at most 1, found " + words[2]);
    // ln(md) beyond about 700 is a permeability no double holds; ten deviations bound the draws.
    if (IsLogKind(kind.Kind) && !(std::abs(kind.Mean) + 10.0 * kind.Deviation <= kMaxLogPermeability))
      file.Fail("mean and standard deviation" + of + " (ln md) draw permeabilities beyond e^" +
                FormatFixed(kMaxLogPermeability, 0, 0) + " md: |mean| + 10 deviations must be at most " +
                FormatFixed(kMaxLogPermeability, 0, 0) + ", found " + words[1] + " and " + words[2]);
    prior.Kinds.push_back(kind);
  }
  if (prior.Members == 0) file.Fail("the prior file has no MEMBERS line");
  if (prior.Kinds.empty() && prior.Scalars.empty())
    file.Fail("the prior file draws no map and no parameter: add a PORO, PERMX, PERMY or PARAM line");
  return prior;
}

}  // namespace palvane
