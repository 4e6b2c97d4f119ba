// The prior file of "palvane ensemble init": how many members, the seed, and for each map drawn
// its Gaussian random field. A short text file of data lines ("--" starts a remark):
//
//   MEMBERS 50                   -- number of members
//   SEED 2024                    -- seed of every draw: the same seed gives the same ensemble
//   PORO  0.20 0.03 600 300      -- porosity: mean, standard deviation, correlation lengths in
//                                -- x and y (in the units of Dx and Dy)
//   PERMX 4.6  0.8  600 300      -- x permeability: the same for ln(md)
//   PERMY 4.0  0.8  600 300      -- y permeability (a deck whose PERMY copies PERMX follows it)
//   PARAM NW UNIFORM 1.5 3.5     -- a scalar parameter (ensemble/ScalarParameters.h)
//   FIELD PERMX FILES real/*.inc -- given realisations instead of drawn ones: keyword include
//                                -- files, one per member in the order of the sorted matches
//                                -- (relative to the prior file's folder); MEMBERS may then be left
//                                -- out, and is their number
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ensemble/EnsembleFolder.h"

namespace palvane {

struct TPriorKind {
  TMapKind Kind = TMapKind::kPoro;
  double Mean = 0.0, Deviation = 0.0, LengthX = 0.0, LengthY = 0.0;
  std::vector<std::string> Files;  // given realisations, one per member; empty: drawn
  int Line = 0;                    // the line of the kind in the prior file
};

// The most members an ensemble may have: the smoother's member-space inversion grows with the
// cube of the members, and every member is a folder of files.
inline constexpr int kMaxMembers = 10000;

struct TPrior {
  std::string Path;     // the prior file, as given
  int Members = 0;
  int MembersLine = 0;  // the line of MEMBERS (or of the first FIELD ... FILES without it), for
                        // refusals that concern the number of members
  std::uint64_t Seed = 1;
  std::vector<TPriorKind> Kinds;
  std::vector<TScalarParameter> Scalars;
  std::vector<int> ScalarLines;  // the line of each PARAM, for refusals against the deck
};

// Reads the prior file; raises TInputError naming the file, the line and the item for any line
// it cannot use (among them more than kMaxMembers members, and a permeability mean and deviation
// that would draw values beyond the range of numbers, and a parameter given twice), and when
// MEMBERS or every map and parameter is missing.
TPrior ReadPriorFile(const std::string& path);

}  // namespace palvane
