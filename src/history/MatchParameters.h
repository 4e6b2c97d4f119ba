// The parameters of a history match: the porosity and permeability maps of the deck's selected
// parameter kinds as one vector of variables for the optimiser, with their bounds, the adjoint
// gradient carried over to the variables, and the regularisation towards the starting maps.
//
// The variables are natural logarithms: ln(permeability in md) of every non-null block for each
// permeability kind, ln(porosity) for POR. In logarithms a step changes every block by the same
// factor, which keeps the kinds and the blocks on one scale for the quasi-Newton method. Null
// blocks have no variable and are never changed.
#pragma once

#include <string>
#include <vector>

#include "core/Case.h"
#include "core/Matrices.h"

namespace palvane {

// The parameter kinds, in the order of the adjoint gradient.
enum class TMatchKind { kPorosity, kPermX, kPermY, kPermH };

// Bounds of the matched values: permeability in md, porosity as a fraction.
struct TMatchBounds {
  double PermLow = 0.01, PermHigh = 10000.0;
  double PoroLow = 0.01, PoroHigh = 0.5;
};

// The maps a match works on, x fastest (entry (j - 1) * nx + i - 1 holds block (i, j)).
struct TMatchMaps {
  std::vector<double> Poro, PermX, PermY;
};

struct TMatchSetup {
  int Nx = 0, Ny = 0;
  std::vector<TMatchKind> Kinds;            // the selected kinds, in the gradient's order
  std::vector<int> Blocks;                  // block numbers (1..Nx*Ny) of the non-null blocks
  TMatchMaps Deck;                          // the maps as the deck gives them
  std::vector<double> Start, Lower, Upper;  // one variable per kind and block, kind by kind
  int MovedOntoBounds = 0;                  // deck values outside the bounds, moved onto them
};

// Why `bounds` cannot be used (a bound not above 0, a low bound not below its high bound, a
// porosity above 1); empty when they can.
std::string BoundsFault(const TMatchBounds& bounds);

// Sets up the match of the case just read: the kinds of ParamPor, ParamPermX, ParamPermY and
// ParamPermH, the non-null blocks of BlockActive, the deck's maps PoroRef, PermX and PermY,
// and the starting variables inside the bounds. Returns why the deck cannot be matched (history
// matching or its gradient off, no kind selected, PERMH with PERMX or PERMY, PERMH where PermY is
// not PermX), or an empty string.
std::string SetUpMatch(const TCase& c, const TMatchBounds& bounds, TMatchSetup& setup);

// The maps of the variables `x`: the deck's maps with the values of every variable's block.
TMatchMaps MatchedMaps(const TMatchSetup& setup, const std::vector<double>& x);
// The case's PoroRef, PermX and PermY := the maps of an nx x ny grid (before the model is built
// from them).
void ApplyMatchMaps(TCase& c, const TMatchMaps& maps, int nx, int ny);

// g := dO/dx from the adjoint gradient `grad` (dO/dm in plain values, entries 1..NParams, kind
// blocks of NBlocks in the order of the kinds) at the variables `x`. False, g untouched, when the
// gradient does not have the size of the setup's kinds and grid.
bool VariableGradient(const TMatchSetup& setup, const std::vector<double>& x, const TVector& grad,
                      std::vector<double>& g);

// The regularisation term weight * (sum over permeability variables of (x - x0)^2 + sum over
// porosity variables of (phi - phi0)^2), distances from the starting maps in ln(md) and in
// porosity. Adds its gradient in the variables to g (of x's size) and returns the term.
double AddRegularisation(const TMatchSetup& setup, double weight, const std::vector<double>& x,
                         std::vector<double>& g);

}  // namespace palvane
