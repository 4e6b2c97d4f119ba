#include "solvers/SparseOrdering.h"

#include <algorithm>
#include <numeric>

namespace palvane {
namespace {

// Pieces of this size or smaller are not split further.
constexpr int kLeafSize = 12;

// Breadth-first levels from `root` over the nodes with label[v] == label: fills `visited` in
// level order and `levelStart` with where each level begins; returns the number of levels.
int LevelStructure(const TGraph& graph, const std::vector<int>& label, int part, int root,
                   std::vector<int>& level, std::vector<int>& visited, std::vector<int>& levelStart) {
  visited.clear();
  levelStart.clear();
  visited.push_back(root);
  level[root] = 0;
  std::size_t head = 0;
  levelStart.push_back(0);
  int depth = 0;
  while (head < visited.size()) {
    const int v = visited[head];
    if (level[v] > depth) {
      depth = level[v];
      levelStart.push_back(static_cast<int>(head));
    }
    ++head;
    for (int p = graph.Start[v]; p < graph.Start[v + 1]; ++p) {
      const int w = graph.Adjacent[p];
      if (label[w] == part && level[w] < 0) {
        level[w] = level[v] + 1;
        visited.push_back(w);
      }
    }
  }
  levelStart.push_back(static_cast<int>(visited.size()));
  return depth + 1;
}

class TDissection {
 public:
  explicit TDissection(const TGraph& graph)
      : graph_(graph), label_(graph.N, 0), level_(graph.N, -1) {}

  std::vector<int> Order() {
    std::vector<int> all(graph_.N);
    std::iota(all.begin(), all.end(), 0);
    order_.reserve(graph_.N);
    Dissect(all, 0);
    return order_;
  }

 private:
  // Orders the nodes of `nodes`, all labelled `part`.
  void Dissect(const std::vector<int>& nodes, int part) {
    std::vector<int> visited, levelStart;
    // One connected piece at a time; a node already placed in a piece has level -2.
    for (int seed : nodes) {
      if (label_[seed] != part || level_[seed] != -1) continue;
      LevelStructure(graph_, label_, part, seed, level_, visited, levelStart);
      // Two sweeps towards a pseudo-peripheral node: restart from the last node reached.
      int depth = 0;
      for (int sweep = 0; sweep < 2; ++sweep) {
        const int far = visited.back();
        for (int v : visited) level_[v] = -1;
        depth = LevelStructure(graph_, label_, part, far, level_, visited, levelStart);
      }
      const std::vector<int> piece = visited;
      for (int v : piece) level_[v] = -2;
      SplitPiece(piece, levelStart, depth);
    }
  }

  // Orders one connected piece whose last level structure is in `piece` / `levelStart`.
  void SplitPiece(const std::vector<int>& piece, const std::vector<int>& levelStart, int depth) {
    const int size = static_cast<int>(piece.size());
    if (size <= kLeafSize || depth < 3) {
      for (int v : piece) order_.push_back(v);
      return;
    }
    // The level where half the nodes lie before it.
    int middle = 1;
    while (middle + 1 < depth - 1 && levelStart[middle + 1] <= size / 2) ++middle;
    const int firstPart = ++nextLabel_, secondPart = ++nextLabel_;
    std::vector<int> before, after, separator;
    for (int k = 0; k < size; ++k) {
      const int v = piece[k];
      if (k < levelStart[middle]) {
        label_[v] = firstPart;
        before.push_back(v);
      } else if (k >= levelStart[middle + 1]) {
        label_[v] = secondPart;
        after.push_back(v);
      }
    }
    // A node of the middle level without a neighbour beyond it need not separate anything.
    for (int k = levelStart[middle]; k < levelStart[middle + 1]; ++k) {
      const int v = piece[k];
      bool touchesAfter = false;
      for (int p = graph_.Start[v]; p < graph_.Start[v + 1]; ++p)
        if (label_[graph_.Adjacent[p]] == secondPart) touchesAfter = true;
      if (touchesAfter) {
        separator.push_back(v);
        label_[v] = -1;
      } else {
        label_[v] = firstPart;
        before.push_back(v);
      }
    }
    for (int v : before) level_[v] = -1;
    for (int v : after) level_[v] = -1;
    Dissect(before, firstPart);
    Dissect(after, secondPart);
    for (int v : separator) order_.push_back(v);
  }

  const TGraph& graph_;
  std::vector<int> label_;
  std::vector<int> level_;
  std::vector<int> order_;
  int nextLabel_ = 0;
};

}  // namespace

TGraph SymmetricGraphOf(int n, const std::vector<int>& rowStart, const std::vector<int>& col) {
  std::vector<std::vector<int>> neighbours(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    for (int p = rowStart[i]; p < rowStart[i + 1]; ++p)
      if (col[p] != i) {
        neighbours[i].push_back(col[p]);
        neighbours[col[p]].push_back(i);
      }
  TGraph graph;
  graph.N = n;
  graph.Start.assign(static_cast<std::size_t>(n) + 1, 0);
  for (int i = 0; i < n; ++i) {
    std::sort(neighbours[i].begin(), neighbours[i].end());
    neighbours[i].erase(std::unique(neighbours[i].begin(), neighbours[i].end()), neighbours[i].end());
    graph.Start[i + 1] = graph.Start[i] + static_cast<int>(neighbours[i].size());
  }
  graph.Adjacent.reserve(graph.Start[n]);
  for (const auto& list : neighbours) graph.Adjacent.insert(graph.Adjacent.end(), list.begin(), list.end());
  return graph;
}

std::vector<int> NestedDissectionOrder(const TGraph& graph) { return TDissection(graph).Order(); }

TFactorPattern SymbolicFactor(const TGraph& graph, const std::vector<int>& order) {
  const int n = graph.N;
  std::vector<int> position(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) position[order[k]] = k;
  // Column patterns of L (rows below the diagonal), column by column: the matrix's own entries
  // and those of the children in the elimination tree.
  std::vector<std::vector<int>> below(static_cast<std::size_t>(n));
  std::vector<int> firstChild(static_cast<std::size_t>(n), -1), nextSibling(static_cast<std::size_t>(n), -1);
  std::vector<int> mark(static_cast<std::size_t>(n), -1);
  for (int j = 0; j < n; ++j) {
    std::vector<int>& column = below[j];
    mark[j] = j;
    const int v = order[j];
    for (int p = graph.Start[v]; p < graph.Start[v + 1]; ++p) {
      const int i = position[graph.Adjacent[p]];
      if (i > j && mark[i] != j) {
        mark[i] = j;
        column.push_back(i);
      }
    }
    for (int child = firstChild[j]; child >= 0; child = nextSibling[child])
      for (int i : below[child])
        if (i != j && mark[i] != j) {
          mark[i] = j;
          column.push_back(i);
        }
    std::sort(column.begin(), column.end());
    if (!column.empty()) {
      const int parent = column.front();
      nextSibling[j] = firstChild[parent];
      firstChild[parent] = j;
    }
  }
  // Row i: the columns k < i whose L column holds i, the diagonal, then the U row (= L column i).
  TFactorPattern pattern;
  pattern.N = n;
  std::vector<int> lowerCount(static_cast<std::size_t>(n), 0);
  for (int k = 0; k < n; ++k)
    for (int i : below[k]) ++lowerCount[i];
  pattern.RowStart.assign(static_cast<std::size_t>(n) + 1, 0);
  for (int i = 0; i < n; ++i)
    pattern.RowStart[i + 1] = pattern.RowStart[i] + lowerCount[i] + 1 + static_cast<int>(below[i].size());
  pattern.Col.resize(pattern.RowStart[n]);
  pattern.Diag.resize(static_cast<std::size_t>(n));
  std::vector<int> next(pattern.RowStart.begin(), pattern.RowStart.end() - 1);
  for (int k = 0; k < n; ++k)
    for (int i : below[k]) pattern.Col[next[i]++] = k;
  for (int i = 0; i < n; ++i) {
    pattern.Diag[i] = next[i];
    pattern.Col[next[i]++] = i;
    for (int c : below[i]) pattern.Col[next[i]++] = c;
    std::vector<int>().swap(below[i]);
  }
  CutIntoPartitions(pattern, {0, n});
  return pattern;
}

}  // namespace palvane
