// The band layout of the block systems. A matrix with m sub- and m super-diagonals is held as one
// row of 2m + 1 band columns per matrix row; entry (r, c) sits at band column c - r + m + 1, so
// the diagonal is at column m + 1.
//
// The fully implicit systems (Newton, adjoint) have two unknowns a block, numbered block by block
// with x running fastest: the neighbour across a row of blocks is 2*Nx unknowns away, and the
// other unknown of that block one further, so m = 2*Nx + 1. The IMPES pressure system has one
// unknown a block and m = Nx. The helpers take the number of blocks along x in the integer type
// of the caller, so that a size check can count in long long.
#pragma once

namespace palvane {

// Sub- (= super-) diagonals of the fully implicit band: 2*nx + 1.
template <class Int>
constexpr Int ImplicitHalfWidth(Int nx) { return 2 * nx + 1; }
// Sub- (= super-) diagonals of the IMPES pressure band: nx.
template <class Int>
constexpr Int ImpesHalfWidth(Int nx) { return nx; }
// Band columns of one row of a band with `halfWidth` sub- and super-diagonals: 2*halfWidth + 1
// (4*Nx + 3 fully implicit, 2*Nx + 1 IMPES).
template <class Int>
constexpr Int BandRowLength(Int halfWidth) { return 2 * halfWidth + 1; }
// Band column of the diagonal: halfWidth + 1 (2*Nx + 2 fully implicit, Nx + 1 IMPES).
template <class Int>
constexpr Int BandDiagonalColumn(Int halfWidth) { return halfWidth + 1; }

}  // namespace palvane
