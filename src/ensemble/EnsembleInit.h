// "palvane ensemble init PRIOR DECK DIR": the prior members of an ensemble of DECK.
#pragma once

#include <cstdint>

#include "ensemble/PriorFile.h"

namespace palvane {

// The seed of the field of member `member` (from 1) and map `kind` (its place in the prior file),
// from the prior's seed: every field of every member has its own stream.
std::uint64_t FieldSeed(std::uint64_t seed, int member, int kind);

// Writes DIR/ensemble.txt and, per member, its folder with the maps drawn from the prior and a
// copy of DECK whose drawn map items include them; null blocks keep the deck's values. The deck's
// warnings are shown once on standard output, and with `strict` (--strict) they refuse the deck
// as a run would. Returns the exit status; messages go to standard error.
int RunEnsembleInit(const std::string& priorPath, const std::string& deck, const std::string& folder,
                    bool strict);

}  // namespace palvane
