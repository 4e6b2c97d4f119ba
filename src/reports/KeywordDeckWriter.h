// A case written as a deck of the field's keyword format, so that the peer simulators run the same
// case: grid, maps, rock and fluids, initial state, wells with palvane's well indices as their
// connection factors, and the schedule. palvane reads the deck back into the same case.
#pragma once

#include <ostream>
#include <string>

#include "core/Case.h"

namespace palvane {

// Writes the case as read (its maps not yet released) to `out`. A power-law relative permeability
// becomes a SWOF table of 101 rows; the oil's b, linear in pressure, a PVDO table on which it lies;
// the monitors become the SUMMARY section's BPR and BSWAT requests; what the format has no keyword
// for (formulation, solver, Newton tolerances, output switches, history matching) is named in the
// deck's opening comment. Raises the fault of a
// schedule record that cannot be read (TInputError).
void WriteKeywordDeck(const TCase& c, std::ostream& out);

}  // namespace palvane
