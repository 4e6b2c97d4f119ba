// The Newton system of a quarter five-spot flood of N x N blocks, for the solver benchmarks.
//
// The grid is the bundled worked example on N x N blocks of uniform permeability, the injector in
// block (1, 1) and the producer in block (N, N), read and built as the driver does. Its state is a
// flood under way: pressure falling from the injector to the producer and water swept over the
// 40 % of the diagonal distance nearest the injector, so that every coupling the assembly produces
// in a real run is present (ahead of the front the water mobility and its derivative are zero, as
// in a real run).
#pragma once

namespace palvane::bench {

// Reads and builds the n x n model and assembles the Newton system of the first iteration of a
// 0.1-day step into Jacobian and NewtonRhs (console output swallowed). Throws when the deck is
// refused.
void AssembleFiveSpot(int n);

}  // namespace palvane::bench
