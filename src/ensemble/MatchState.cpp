/*
 * Keeps the progress of an ensemble match on disk and moves parameter files between the members'
 * folders and the folders of the prior, the iterations and the updates. Files and folders that
 * mark something as complete are built under a ".partial" name and renamed, or written last, so a
 * stop leaves either the old state or the new one. The steps that replace a member's parameters
 * drop its earlier run first, so results never stand beside parameters they were not computed
 * from. Failures of these steps are raised as TRunError, and faults in the state file as input
 * errors.
 */
#include "ensemble/MatchState.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/Errors.h"
#include "core/InputFile.h"
#include "core/OutputFiles.h"
#include "core/uSplitString.h"

namespace palvane {

namespace fs = std::filesystem;

namespace {

void Fail(const std::string& what, const std::string& path, const std::error_code& error) {
  throw TRunError("cannot " + what + " " + path + ": " + error.message());
}

// Parent folders are created too, and a folder that exists already is no error, so a repeated step
// can call this again.
void MakeFolder(const std::string& path) {
  std::error_code error;
  fs::create_directories(path, error);
  if (error) Fail("create the folder", path, error);
}

// A path that does not exist counts as removed.
void RemoveFolder(const std::string& path) {
  std::error_code error;
  fs::remove_all(path, error);
  if (error) Fail("remove", path, error);
}

void CopyFile(const std::string& from, const std::string& to) {
  std::error_code error;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
  if (error) Fail("copy " + from + " to", to, error);
}

// A file that cannot be opened counts as different, which makes RestorePrior copy it again. With
// both ends given to std::equal, a file that is only the beginning of the other is different too.
bool SameBytes(const std::string& a, const std::string& b) {
  std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
  if (!first || !second) return false;
  return std::equal(std::istreambuf_iterator<char>(first), std::istreambuf_iterator<char>(),
                    std::istreambuf_iterator<char>(second), std::istreambuf_iterator<char>());
}

int StateInteger(const TStrVector& words, std::size_t k, const TInputFile& file, const std::string& item,
                 int minimum) {
  const int value = TokenInteger(words, k, file, item);
  if (value < minimum) file.Fail(item + " must be at least " + std::to_string(minimum) + ", found " + words[k]);
  return value;
}

}  // namespace

std::string MatchStatePath(const TEnsembleFolder& ensemble) { return ensemble.Folder + "/match.txt"; }

bool ReadMatchState(const TEnsembleFolder& ensemble, TMatchState& state) {
  const std::string path = MatchStatePath(ensemble);
  std::error_code error;
  if (!fs::exists(path, error)) return false;
  TInputFile file;
  if (!file.Open(path)) throw TInputError(path, 0, "cannot open the match's state: " + file.OpenFault());
  // Starts from the defaults, so nothing the caller had in `state` survives, and Lost does not
  // grow by appending to an earlier list.
  state = TMatchState{};
  TStrVector words;
  while (NextDataLine(file, words)) {
    if (words[0] == "ITERATIONS") {
      state.Iterations = StateInteger(words, 1, file, "number of assimilations", 1);
    } else if (words[0] == "SEED") {
      state.Seed = static_cast<std::uint64_t>(StateInteger(words, 1, file, "seed", 0));
    } else if (words[0] == "ASSIMILATED") {
      state.Assimilated = StateInteger(words, 1, file, "assimilations complete", 0);
    } else if (words[0] == "LOST") {
      for (std::size_t k = 1; k < words.size(); ++k) {
        const int member = StateInteger(words, k, file, "lost member", 1);
        if (member > ensemble.Members) file.Fail("lost member " + words[k] + " is not a member of the ensemble");
        state.Lost.push_back(member);
      }
    } else {
      file.Fail("unknown line \"" + words[0] + "\": expected ITERATIONS, SEED, ASSIMILATED or LOST");
    }
  }
  // Iterations is 0 by default and a line that was read gives at least 1, so a value below 1 means
  // the line was absent. SEED, ASSIMILATED and LOST may be absent and keep their defaults.
  if (state.Iterations < 1) file.Fail("the match's state has no ITERATIONS line");
  if (state.Assimilated > state.Iterations)
    file.Fail("assimilations complete (" + std::to_string(state.Assimilated) + ") exceed the match's " +
              std::to_string(state.Iterations));
  // Restores the increasing order promised for Lost, whatever the file holds: "LOST 5 2 5" becomes
  // 2, 5.
  std::sort(state.Lost.begin(), state.Lost.end());
  state.Lost.erase(std::unique(state.Lost.begin(), state.Lost.end()), state.Lost.end());
  return true;
}

void WriteMatchState(const TEnsembleFolder& ensemble, const TMatchState& state) {
  const std::string path = MatchStatePath(ensemble), partial = path + ".partial";
  std::ofstream file;
  CreateOutputFile(file, partial);
  file << "-- palvane ensemble match: its settings and how far it has come (rerun the match to go on)\n"
       << "ITERATIONS " << state.Iterations << '\n'
       << "SEED " << state.Seed << '\n'
       << "ASSIMILATED " << state.Assimilated << "   -- the members' maps are those after this many\n";
  // With no lost members the line is left out, which reads back as an empty list.
  if (!state.Lost.empty()) {
    file << "LOST";
    for (int member : state.Lost) file << ' ' << member;
    file << "   -- left out after a failed run\n";
  }
  // Closed before the rename, so that the finished name only ever gets the full contents.
  CloseOutputFile(file, partial);
  std::error_code error;
  fs::rename(partial, path, error);
  if (error) Fail("write", path, error);
}

// Copies the whole description and changes only Folder, so the number of members and the parameter
// file names stay those of the ensemble.
TEnsembleFolder MapsFolder(const TEnsembleFolder& ensemble, const std::string& name) {
  TEnsembleFolder maps = ensemble;
  maps.Folder = ensemble.Folder + "/" + name;
  return maps;
}

TEnsembleFolder PriorMaps(const TEnsembleFolder& ensemble) { return IterationFolder(ensemble, 0); }

TEnsembleFolder UpdateMaps(const TEnsembleFolder& ensemble, int assimilation) {
  return MapsFolder(ensemble, "update-" + std::to_string(assimilation));
}

TEnsembleFolder IterationFolder(const TEnsembleFolder& ensemble, int iteration) {
  return MapsFolder(ensemble, "iter-" + std::to_string(iteration));
}

namespace {

const char* const kIterationMark = "iteration.txt";

std::string IterationMark(const TEnsembleFolder& ensemble, int iteration) {
  return IterationFolder(ensemble, iteration).Folder + "/" + kIterationMark;
}

// A file of a member's folder that belongs to its run or its parameters, not to the moment.
bool KeptWithIteration(const fs::directory_entry& entry) {
  // The lock belongs to a running process, and a ".partial" file is a write that was not finished;
  // neither is part of a result.
  const std::string name = entry.path().filename().string();
  std::error_code error;
  return entry.is_regular_file(error) && name != "member.lock" && !name.ends_with(".partial");
}

void CopyFileIntoPlace(const std::string& from, const std::string& to) {
  const std::string partial = to + ".partial";
  CopyFile(from, partial);
  std::error_code error;
  fs::rename(partial, to, error);
  if (error) Fail("write", to, error);
}

}  // namespace

bool IterationKept(const TEnsembleFolder& ensemble, int iteration) {
  std::error_code error;
  return fs::exists(IterationMark(ensemble, iteration), error);
}

// Counts marks without a gap: with iter-0 and iter-1 marked and iter-2 not, the result is 2 even
// if iter-3 has a mark. SavePrior writes no mark, so a saved prior alone gives 0.
int IterationsKept(const TEnsembleFolder& ensemble) {
  int kept = 0;
  while (IterationKept(ensemble, kept)) ++kept;
  return kept;
}

void KeepIteration(const TEnsembleFolder& ensemble, int iteration, const std::vector<int>& members) {
  const TEnsembleFolder kept = IterationFolder(ensemble, iteration);
  for (int member : members) {
    MakeFolder(kept.MemberFolder(member));
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(ensemble.MemberFolder(member), error))
      if (KeptWithIteration(entry))
        CopyFileIntoPlace(entry.path().string(), kept.MemberFile(member, entry.path().filename().string()));
    // If the folder cannot be opened the loop above runs zero times, so without this test an
    // unread member would be taken as kept.
    if (error) Fail("read the folder", ensemble.MemberFolder(member), error);
  }
  // The mark comes after all the copies, since IterationKept looks at nothing else.
  const std::string mark = IterationMark(ensemble, iteration), partial = mark + ".partial";
  std::ofstream file;
  CreateOutputFile(file, partial);
  file << "-- palvane ensemble match: iteration " << iteration << " kept, " << members.size() << " members\n"
       << "ITERATION " << iteration << '\n';
  CloseOutputFile(file, partial);
  std::error_code error;
  fs::rename(partial, mark, error);
  if (error) Fail("write", mark, error);
}

void ForgetIterations(const TEnsembleFolder& ensemble, int first) {
  std::error_code error;
  // The mark goes first: once it is gone, IterationsKept returns at most `first`, even if the
  // removal of the folders is cut short.
  fs::remove(IterationMark(ensemble, first), error);
  // Starts at 1 at the lowest, so iter-0 and its prior maps stay, and ends at the first folder
  // number that does not exist.
  for (int iteration = std::max(first, 1); fs::exists(IterationFolder(ensemble, iteration).Folder, error); ++iteration)
    RemoveFolder(IterationFolder(ensemble, iteration).Folder);
}

void SavePrior(const TEnsembleFolder& ensemble) {
  const TEnsembleFolder prior = PriorMaps(ensemble);
  const TEnsembleFolder partial = MapsFolder(ensemble, "iter-0.partial");
  // Clears what a stopped attempt may have left, so the new copy holds only files written now.
  RemoveFolder(partial.Folder);
  for (int member = 1; member <= ensemble.Members; ++member) {
    MakeFolder(partial.MemberFolder(member));
    for (const std::string& name : ParameterFileNames(ensemble))
      CopyFile(ensemble.MemberFile(member, name), partial.MemberFile(member, name));
  }
  std::error_code error;
  // Renaming onto a folder that has contents fails, so an iter-0 saved earlier is not replaced by
  // later maps.
  fs::rename(partial.Folder, prior.Folder, error);
  if (error) Fail("write", prior.Folder, error);
}

void RestorePrior(const TCase& c, const TEnsembleFolder& ensemble) {
  const TEnsembleFolder prior = PriorMaps(ensemble);
  for (int member = 1; member <= ensemble.Members; ++member) {
    for (const std::string& name : ParameterFileNames(ensemble)) {
      // Members that still hold the prior keep their finished runs. A copy cut short differs from
      // the prior, so the next restore repeats it.
      if (SameBytes(prior.MemberFile(member, name), ensemble.MemberFile(member, name))) continue;
      // Dropped before the copy: in the other order, a stop between the two would leave the old
      // run beside the prior parameters, and the next restore would see equal files and keep it.
      ForgetMemberRun(ensemble, member);
      CopyFile(prior.MemberFile(member, name), ensemble.MemberFile(member, name));
    }
    // Written every time: a stop between the copy of PARAMS.txt and the deck leaves no stale deck.
    if (!ensemble.Scalars.empty()) WriteMemberDeck(c, ensemble, member);
  }
}

void InstallMaps(const TCase& c, const TEnsembleFolder& ensemble, const TEnsembleFolder& from) {
  for (int member = 1; member <= ensemble.Members; ++member) {
    std::error_code error;
    // A member without a folder in `from` keeps its parameters and its run. If `from` is gone
    // altogether, every member is skipped and the removal below does nothing.
    if (!fs::is_directory(from.MemberFolder(member), error)) continue;
    ForgetMemberRun(ensemble, member);
    for (const std::string& name : ParameterFileNames(ensemble))
      CopyFile(from.MemberFile(member, name), ensemble.MemberFile(member, name));
    if (!ensemble.Scalars.empty()) WriteMemberDeck(c, ensemble, member);
  }
  // Removed only after every member has its files, because until then it is the source for doing
  // the installation again.
  RemoveFolder(from.Folder);
}

}  // namespace palvane
