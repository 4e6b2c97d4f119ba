// What an ensemble match keeps in its folder so that a stopped match can go on where it stopped:
//
//   DIR/match.txt      the match's settings, how many assimilations are complete and which
//                      members were lost (written through a temporary file, so never half)
//   DIR/iter-0/        the prior: every member's maps as init drew them, saved before the first
//                      update, laid out as the members' folders (iter-0/member-NNN/PERMX.inc, ...)
//   DIR/iter-K/        iteration K once its members have run: every file of their folders (maps,
//                      deck, summary, member.fit, run.log, status), iter-K/iteration.txt last
//   DIR/update-N/      the maps of assimilation N while they are put into the members' folders;
//                      complete once match.txt counts N assimilations, removed when installed
//
// The members' folders always hold the maps after the complete assimilations, so a rerun runs
// the members that have not finished and goes on from there; it never takes updated maps for the
// prior.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ensemble/EnsembleFolder.h"

namespace palvane {

struct TMatchState {
  int Iterations = 0;        // the assimilations the match makes (--iterations)
  std::uint64_t Seed = 1;    // the seed of the perturbed data (--seed)
  int Assimilated = 0;       // the assimilations complete
  std::vector<int> Lost;     // members left out after a failed run, in increasing order
};

// DIR/match.txt.
std::string MatchStatePath(const TEnsembleFolder& ensemble);
// Reads DIR/match.txt into `state`; false when there is none. Raises TInputError naming the file,
// the line and the item for a line it cannot use.
bool ReadMatchState(const TEnsembleFolder& ensemble, TMatchState& state);
// Writes DIR/match.txt through a temporary file renamed into place; raises TRunError when it cannot.
void WriteMatchState(const TEnsembleFolder& ensemble, const TMatchState& state);

// The same members with their map files under DIR/name instead of DIR (name "iter-0", "update-2").
TEnsembleFolder MapsFolder(const TEnsembleFolder& ensemble, const std::string& name);
// DIR/iter-0: the prior maps.
TEnsembleFolder PriorMaps(const TEnsembleFolder& ensemble);
// DIR/update-N: the maps of assimilation N.
TEnsembleFolder UpdateMaps(const TEnsembleFolder& ensemble, int assimilation);

// DIR/iter-K: the members of iteration K (K = 0: the prior).
TEnsembleFolder IterationFolder(const TEnsembleFolder& ensemble, int iteration);
// Whether DIR/iter-K holds the whole of iteration K (its iteration.txt is written last).
bool IterationKept(const TEnsembleFolder& ensemble, int iteration);
// The iterations kept, 0, 1, ... up to the first one missing.
int IterationsKept(const TEnsembleFolder& ensemble);
// Copies every file of the folders of `members` (those of iteration K, run) into DIR/iter-K, each
// through a temporary file renamed into place, then writes DIR/iter-K/iteration.txt: a later run
// of a member never touches an iteration kept.
void KeepIteration(const TEnsembleFolder& ensemble, int iteration, const std::vector<int>& members);
// Removes the iterations from `first` on (and the mark of iteration `first`, whose maps stay when
// it is 0): those of a match started again from the prior.
void ForgetIterations(const TEnsembleFolder& ensemble, int first);

// Copies every member's parameter files byte for byte into DIR/iter-0, through a temporary folder renamed
// into place: DIR/iter-0 is either missing or complete.
void SavePrior(const TEnsembleFolder& ensemble);
// Puts the prior parameters of DIR/iter-0 back into the members' folders; a member whose
// parameters change also loses its run. With scalar parameters, the members' decks (of the
// base deck's case `c`) are written again.
void RestorePrior(const TCase& c, const TEnsembleFolder& ensemble);
// Copies the parameter files of `from` (member by member, those it holds) into the members'
// folders, the members' earlier runs removed first and, with scalar parameters, their decks
// written again; then removes `from`. Redoing it after a stop is harmless.
void InstallMaps(const TCase& c, const TEnsembleFolder& ensemble, const TEnsembleFolder& from);

}  // namespace palvane
