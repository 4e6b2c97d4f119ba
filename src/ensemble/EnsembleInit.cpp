#include "ensemble/EnsembleInit.h"

#include <filesystem>
#include <iostream>
#include <limits>

#include "core/Case.h"
#include "core/Errors.h"
#include "core/ExitStatus.h"
#include "core/TextFormats.h"
#include "core/Warnings.h"
#include "ensemble/MatchState.h"
#include "input/DeckCopy.h"
#include "model/GaussianField.h"

namespace palvane {

namespace {

// The active-block values of one drawn field (x fastest).
std::vector<double> ActiveValues(const TCase& c, const std::vector<double>& field) {
  std::vector<double> values;
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i)
      if (c.BlockActive[i][j] > 0) values.push_back(field[static_cast<std::size_t>((j - 1) * c.Nx + i - 1)]);
  return values;
}

// The streams of the scalar parameters' draws come after any the maps could take.
constexpr int kFirstScalarStream = 1000;

void WriteMember(const TCase& c, const TEnsembleFolder& ensemble, const TPrior& prior, int member) {
  std::filesystem::create_directories(ensemble.MemberFolder(member));
  for (std::size_t k = 0; k < prior.Kinds.size(); ++k) {
    const TPriorKind& kind = prior.Kinds[k];
    if (!kind.Files.empty()) {
      TMatrix map;
      ReadMapValues(c, kind.Files[static_cast<std::size_t>(member - 1)], kind.Kind, map);
      WriteMemberMap(c, ensemble, member, kind.Kind, map);
      continue;
    }
    TGaussianFieldShape shape;
    shape.Nx = c.Nx;
    shape.Ny = c.Ny;
    shape.Dx = c.Dx;
    shape.Dy = c.Dy;
    shape.Mean = kind.Mean;
    shape.Deviation = kind.Deviation;
    shape.LengthX = kind.LengthX;
    shape.LengthY = kind.LengthY;
    const std::vector<double> field =
        DrawGaussianField(shape, FieldSeed(prior.Seed, member, static_cast<int>(k)));
    if (field.empty()) throw TRunError("the field of " + KindKeyword(kind.Kind) + " cannot be drawn");
    WriteMemberParameters(c, ensemble, member, kind.Kind, ActiveValues(c, field));
  }
  if (!prior.Scalars.empty()) {
    std::vector<double> values;
    for (std::size_t k = 0; k < prior.Scalars.size(); ++k) {
      TNormalDeviates draw(FieldSeed(prior.Seed, member, kFirstScalarStream + static_cast<int>(k)));
      values.push_back(ScalarFromNormal(prior.Scalars[k], draw.Next()));
    }
    WriteMemberScalars(ensemble, member, values);
  }
  WriteMemberDeck(c, ensemble, member);
}

// The disk a member takes: what init writes (the deck's copy, the maps, the folder) and what its run
// leaves (summary, report, well and history-matching files: a fixed part and a part that grows
// with the blocks and the report steps).
std::uintmax_t MemberBytes(std::uintmax_t deckBytes, int blocks, int kinds, int reportSteps) {
  const std::uintmax_t perBlock = static_cast<std::uintmax_t>(blocks);
  return 4096 + deckBytes + static_cast<std::uintmax_t>(kinds) * (256 + 16 * perBlock) + 65536 +
         64 * perBlock * (static_cast<std::uintmax_t>(reportSteps) + 1);
}

// The space free for `folder`: that of its nearest folder that exists.
std::uintmax_t FreeBytes(std::filesystem::path folder) {
  std::error_code error;
  while (!std::filesystem::exists(folder, error) && folder.has_parent_path() && folder != folder.parent_path())
    folder = folder.parent_path();
  const std::filesystem::space_info space = std::filesystem::space(folder, error);
  return error ? std::numeric_limits<std::uintmax_t>::max() : space.available;
}

std::string Megabytes(std::uintmax_t bytes) {
  return FormatFixed(static_cast<double>(bytes) / 1048576.0, 0, bytes < 10 * 1048576ULL ? 1 : 0) + " MB";
}

// Refuses, at the prior's MEMBERS line, an ensemble whose members would not fit on the disk.
void RequireDiskForMembers(const TCase& c, const TPrior& prior, const TEnsembleFolder& ensemble, int reportSteps) {
  std::error_code error;
  const std::uintmax_t deckBytes = std::filesystem::file_size(ensemble.Deck, error);
  const std::uintmax_t member = MemberBytes(error ? 0 : deckBytes, c.Nx * c.Ny, static_cast<int>(prior.Kinds.size()),
                                            reportSteps);
  const std::uintmax_t needed = member * static_cast<std::uintmax_t>(prior.Members);
  const std::uintmax_t free = FreeBytes(ensemble.Folder);
  if (needed > free)
    throw TInputError(prior.Path, prior.MembersLine,
                      "number of members: " + std::to_string(prior.Members) + " members need about " +
                          Megabytes(needed) + " of disk (" + Megabytes(member) + " each, run included), but only " +
                          Megabytes(free) + " are free for " + ensemble.Folder);
}

// Every given realisation is read against the deck's grid before a member is written, so that a
// file that does not fit is named at its line and no half ensemble is left.
void RequireGivenMapsFitTheGrid(const TCase& c, const TPrior& prior) {
  for (const TPriorKind& kind : prior.Kinds)
    for (const std::string& path : kind.Files) {
      TMatrix map;
      ReadMapValues(c, path, kind.Kind, map);
    }
}

// Gathering reads every member's summary, which a run writes only with the .well switch on: a
// deck without it is refused before any member is written or run.
void RequireSummarySwitch(const TCase& c) {
  if (!c.OutputSwitches[kWellFile])
    throw TInputError(c.InputFileName, c.OutputSwitchesLine,
                      ".well switch (output switch 3) is off: an ensemble gathers its members' summaries "
                      "(member.csv), which a run writes only with it on; set it to 1");
}

// Writes the folder, its members and DIR/ensemble.txt. A write that fails (a deck line that cannot
// name a file, a full disk) takes back what was written: the members made so far, and the folder
// when it was made here, so that a refused init leaves no half ensemble behind.
void WriteMembers(const TCase& c, const TEnsembleFolder& ensemble, const TPrior& prior) {
  namespace fs = std::filesystem;
  std::error_code error;
  const bool folderExisted = fs::exists(ensemble.Folder, error);
  fs::create_directories(ensemble.Folder, error);
  if (error) throw TRunError("cannot create the folder " + ensemble.Folder + ": " + error.message());
  int written = 0;
  try {
    for (; written < prior.Members; ++written) WriteMember(c, ensemble, prior, written + 1);
    WriteEnsembleFolder(ensemble);
  } catch (...) {
    for (int member = 1; member <= written + 1 && member <= prior.Members; ++member)
      fs::remove_all(ensemble.MemberFolder(member), error);
    if (!folderExisted) fs::remove_all(ensemble.Folder, error);
    throw;
  }
}

}  // namespace

std::uint64_t FieldSeed(std::uint64_t seed, int member, int kind) {
  // splitmix64 of the three numbers: neighbouring members get unrelated seeds.
  std::uint64_t z = seed * 0x9E3779B97F4A7C15ULL + static_cast<std::uint64_t>(member) * 0xBF58476D1CE4E5B9ULL +
                    static_cast<std::uint64_t>(kind) * 0x94D049BB133111EBULL + 0x2545F4914F6CDD1DULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

int RunEnsembleInit(const std::string& priorPath, const std::string& deck, const std::string& folder,
                    bool strict) {
  namespace fs = std::filesystem;
  try {
    const TPrior prior = ReadPriorFile(priorPath);
    TEnsembleFolder ensemble;
    std::error_code error;
    ensemble.Folder = fs::absolute(folder, error).lexically_normal().string();
    while (ensemble.Folder.size() > 1 && ensemble.Folder.back() == '/') ensemble.Folder.pop_back();
    ensemble.Deck = fs::absolute(deck, error).lexically_normal().string();
    ensemble.Members = prior.Members;
    for (const TPriorKind& kind : prior.Kinds) ensemble.Kinds.push_back(kind.Kind);
    ensemble.Scalars = prior.Scalars;
    // A match's saved prior left in the folder would be taken for the new members' prior.
    if (fs::exists(ensemble.Folder + "/ensemble.txt") || fs::exists(MatchStatePath(ensemble)) ||
        fs::exists(PriorMaps(ensemble).Folder)) {
      std::cerr << "palvane ensemble init: " << ensemble.Folder
                << " already holds an ensemble; remove it or choose another folder\n";
      return kExitUsage;
    }
    // Everything is checked before the first file is written.
    const TLoadedDeck loaded = LoadDeck(ensemble.Deck, ensemble.Folder, strict);
    const TCase& c = loaded.Case;
    RequireSummarySwitch(c);
    // Every member is a copy of the deck: its warnings are said here once, not only in each
    // member's run.log.
    WriteInputWarnings(c, std::cout);
    for (const TPriorKind& kind : prior.Kinds)
      if (ItemLinesOf(c, kind.Kind).First < 1)
        throw TInputError(ensemble.Deck, 0, "the " + KindKeyword(kind.Kind) + " item has no line to replace");
    for (std::size_t k = 0; k < prior.Scalars.size(); ++k)
      RequireScalarFitsCase(c, prior.Scalars[k], prior.Path, prior.ScalarLines[k]);
    RequireGivenMapsFitTheGrid(c, prior);
    RequireDiskForMembers(c, prior, ensemble, static_cast<int>(loaded.ReportTimes.size()));
    WriteMembers(c, ensemble, prior);
    std::cout << prior.Members << " members of " << ensemble.Deck << " written to " << ensemble.Folder << '\n';
    return kExitSuccess;
  } catch (const TInputError& error) {
    std::cerr << "palvane ensemble init: " << error.what() << '\n';
    return kExitInputError;
  } catch (const std::exception& error) {
    std::cerr << "palvane ensemble init: " << error.what() << '\n';
    return kExitRunFailure;
  }
}

}  // namespace palvane
