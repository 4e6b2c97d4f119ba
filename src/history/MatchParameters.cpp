/*
 * Turns the deck's porosity and permeability maps into one vector of logarithms for an optimiser,
 * and back. SetUpMatch comes first and fixes the order of the variables, kind by kind and block by
 * block; the later functions walk the same order with a running index, so x, g and the start
 * values line up entry by entry. MatchedMaps turns a trial x into plain maps, which ApplyMatchMaps
 * writes into the case. VariableGradient overwrites g while AddRegularisation adds to it, so the
 * gradient must be filled before the penalty.
 */
#include "history/MatchParameters.h"

#include <algorithm>
#include <cmath>


namespace palvane {

namespace {

std::vector<double> MapValues(const TCase& c, const TMatrix& map) {
  std::vector<double> values(static_cast<std::size_t>(c.Nx) * c.Ny);
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) values[static_cast<std::size_t>(BlockNumber(c, i, j) - 1)] = map[i][j];
  return values;
}

bool IsPorosity(TMatchKind kind) { return kind == TMatchKind::kPorosity; }

// The deck value a variable of `kind` starts from at entry e of the maps.
double DeckValue(const TMatchMaps& deck, TMatchKind kind, std::size_t e) {
  // PERMH can start from the x permeability alone because PermHFault has already refused active
  // blocks whose x and y values differ.
  switch (kind) {
    case TMatchKind::kPorosity:
      return deck.Poro[e];
    case TMatchKind::kPermY:
      return deck.PermY[e];
    case TMatchKind::kPermX:
    case TMatchKind::kPermH:
      break;
  }
  return deck.PermX[e];
}

std::string PermHFault(const TMatchSetup& setup) {
  for (TMatchKind kind : setup.Kinds)
    if (kind == TMatchKind::kPermX || kind == TMatchKind::kPermY)
      return "the parameter kind PERMH moves the permeabilities that PERMX and PERMY move: select "
             "PERMH alone or PERMX and PERMY";
  // Only blocks with a variable are compared, so null blocks may differ. The message turns the
  // number back into a position: with Nx = 10, block 23 is 3,3.
  for (int k : setup.Blocks) {
    const std::size_t e = static_cast<std::size_t>(k - 1);
    if (setup.Deck.PermX[e] != setup.Deck.PermY[e])
      return "the parameter kind PERMH moves x and y permeability as one, but block " +
             std::to_string((k - 1) % setup.Nx + 1) + "," + std::to_string((k - 1) / setup.Nx + 1) +
             " has different ones: select PERMX and PERMY instead";
  }
  return "";
}

}  // namespace

std::string BoundsFault(const TMatchBounds& bounds) {
  // The negated comparisons also refuse NaN bounds, and a low bound above 0 keeps the logarithms
  // in SetUpMatch finite.
  if (!(bounds.PermLow > 0.0) || !(bounds.PermLow < bounds.PermHigh) || !std::isfinite(bounds.PermHigh))
    return "the permeability bounds must be 0 < low < high";
  if (!(bounds.PoroLow > 0.0) || !(bounds.PoroLow < bounds.PoroHigh) || !(bounds.PoroHigh <= 1.0))
    return "the porosity bounds must be 0 < low < high <= 1";
  return "";
}

std::string SetUpMatch(const TCase& c, const TMatchBounds& bounds, TMatchSetup& setup) {
  // The lists below are appended to, so a reused setup must be emptied first.
  setup = TMatchSetup();
  if (!c.AdjointOn || !c.GradientOn)
    return "the match needs history matching and its gradient on (ADJOINT ON, GRADIENT ON)";
  if (const std::string fault = BoundsFault(bounds); !fault.empty()) return fault;
  setup.Nx = c.Nx;
  setup.Ny = c.Ny;
  // VariableGradient finds a kind's entries by its position in this list, so these lines must keep
  // the adjoint gradient's order.
  if (c.ParamPor) setup.Kinds.push_back(TMatchKind::kPorosity);
  if (c.ParamPermX) setup.Kinds.push_back(TMatchKind::kPermX);
  if (c.ParamPermY) setup.Kinds.push_back(TMatchKind::kPermY);
  if (c.ParamPermH) setup.Kinds.push_back(TMatchKind::kPermH);
  if (setup.Kinds.empty()) return "the match needs at least one parameter kind";
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i)
      if (c.BlockActive[i][j] != 0) setup.Blocks.push_back(BlockNumber(c, i, j));
  if (setup.Blocks.empty()) return "the match needs at least one active block";
  setup.Deck = {MapValues(c, c.PoroRef), MapValues(c, c.PermX), MapValues(c, c.PermY)};
  if (c.ParamPermH)
    if (const std::string fault = PermHFault(setup); !fault.empty()) return fault;

  for (TMatchKind kind : setup.Kinds) {
    const double low = std::log(IsPorosity(kind) ? bounds.PoroLow : bounds.PermLow);
    const double high = std::log(IsPorosity(kind) ? bounds.PoroHigh : bounds.PermHigh);
    for (int k : setup.Blocks) {
      const double value = DeckValue(setup.Deck, kind, static_cast<std::size_t>(k - 1));
      // A value of zero or less has no logarithm and starts at the low bound. With a high bound of
      // 10000 md, a deck value of 20000 starts at ln(10000), about 9.21, and is counted as moved.
      const double x = value > 0.0 ? std::log(value) : low;
      const double inside = std::clamp(x, low, high);
      if (inside != x) ++setup.MovedOntoBounds;
      setup.Start.push_back(inside);
      setup.Lower.push_back(low);
      setup.Upper.push_back(high);
    }
  }
  return "";
}

TMatchMaps MatchedMaps(const TMatchSetup& setup, const std::vector<double>& x) {
  // Starting from the deck's maps keeps null blocks and unselected kinds at their deck values.
  TMatchMaps maps = setup.Deck;
  std::size_t v = 0;
  for (TMatchKind kind : setup.Kinds)
    for (int k : setup.Blocks) {
      const std::size_t e = static_cast<std::size_t>(k - 1);
      const double value = std::exp(x[v++]);
      if (kind == TMatchKind::kPorosity) maps.Poro[e] = value;
      if (kind == TMatchKind::kPermX || kind == TMatchKind::kPermH) maps.PermX[e] = value;
      if (kind == TMatchKind::kPermY || kind == TMatchKind::kPermH) maps.PermY[e] = value;
    }
  return maps;
}

void ApplyMatchMaps(TCase& c, const TMatchMaps& maps, int nx, int ny) {
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i) {
      const std::size_t e = static_cast<std::size_t>((j - 1) * nx + i - 1);
      c.PoroRef[i][j] = maps.Poro[e];
      c.PermX[i][j] = maps.PermX[e];
      c.PermY[i][j] = maps.PermY[e];
    }
}

bool VariableGradient(const TMatchSetup& setup, const std::vector<double>& x, const TVector& grad,
                      std::vector<double>& g) {
  const int blocks = setup.Nx * setup.Ny;
  const long long needed = static_cast<long long>(setup.Kinds.size()) * blocks;
  // Entry 0 of the gradient is unused, hence the extra one: two kinds on a 10 x 5 grid need 101
  // entries.
  if (static_cast<long long>(grad.size()) < needed + 1 || x.size() != setup.Kinds.size() * setup.Blocks.size()) return false;
  g.assign(x.size(), 0.0);
  std::size_t v = 0;
  // The gradient has a slot for null blocks too, while v counts only active ones: on 50 blocks,
  // block 7 of the second kind is entry 57.
  for (std::size_t kind = 0; kind < setup.Kinds.size(); ++kind)
    for (int k : setup.Blocks) {
      // d/d(ln m) = m d/dm; for PERMH the adjoint's entry is already dO/dkx + dO/dky.
      g[v] = grad[kind * static_cast<std::size_t>(blocks) + static_cast<std::size_t>(k)] * std::exp(x[v]);
      ++v;
    }
  return true;
}

double AddRegularisation(const TMatchSetup& setup, double weight, const std::vector<double>& x,
                         std::vector<double>& g) {
  if (weight == 0.0) return 0.0;
  double term = 0.0;
  std::size_t v = 0;
  for (TMatchKind kind : setup.Kinds)
    for (std::size_t b = 0; b < setup.Blocks.size(); ++b, ++v) {
      if (IsPorosity(kind)) {
        // With weight 2, phi0 = 0.2 and phi = 0.25, the term grows by 0.005 and g by 0.05.
        const double phi = std::exp(x[v]), phi0 = std::exp(setup.Start[v]);
        term += weight * (phi - phi0) * (phi - phi0);
        g[v] += 2.0 * weight * (phi - phi0) * phi;  // d/d(ln phi) = phi d/dphi
      } else {
        // A logarithmic distance penalises ratios: doubling 10 md costs as much as doubling 1000
        // md, about 0.48 times the weight.
        const double d = x[v] - setup.Start[v];
        term += weight * d * d;
        g[v] += 2.0 * weight * d;
      }
    }
  return term;
}

// ---------------------------------------------------------------------------------------------

}  // namespace palvane
