// Fill-reducing order and symbolic factorisation of a sparse matrix, from its pattern alone.
#pragma once

#include <vector>

#include "solvers/BlockFactor.h"

namespace palvane {

// An undirected graph in adjacency form: the neighbours of node v are Adjacent[Start[v] ..
// Start[v+1]-1]; no node is its own neighbour.
struct TGraph {
  int N = 0;
  std::vector<int> Start;
  std::vector<int> Adjacent;
};

// The graph of the pattern of a square CSR matrix made symmetric (an edge for a(i,j) or a(j,i)),
// without the diagonal.
TGraph SymmetricGraphOf(int n, const std::vector<int>& rowStart, const std::vector<int>& col);

// A nested-dissection order of the graph: order[k] is the node eliminated k-th. Each connected
// part is split by the middle level of a breadth-first level structure from a pseudo-peripheral
// node, the two halves are ordered first and the separator last, down to small pieces that keep
// their level order.
std::vector<int> NestedDissectionOrder(const TGraph& graph);

// The pattern of the L U factors of a matrix whose symmetric graph is `graph`, eliminated in
// `order`, in the new numbering (row k is node order[k]); the fill of L and U is the fill of the
// symmetric pattern's Cholesky factor.
TFactorPattern SymbolicFactor(const TGraph& graph, const std::vector<int>& order);

}  // namespace palvane
