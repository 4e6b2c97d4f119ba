// TSpMatrix: ordering and LU factorisation in one pass, with Markowitz pivoting under an absolute
// and a relative magnitude threshold.
//
// At step Step the rows and columns Step..Size form the active part. The pivot is the element of
// the active part with the smallest Markowitz product (remaining row count times column count)
// among those large enough; with diagonal pivoting the diagonal is searched first. It is brought to
// (Step, Step) by a row and a column exchange, its row is scaled by its reciprocal, and its
// multiples are subtracted from the rows below, creating fill-in elements where needed. Stored
// zeros are skipped throughout: they do not count and are never used in the elimination.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "core/Errors.h"
#include "solvers/MarkowitzMatrix.h"

namespace palvane {

namespace {

constexpr std::int64_t kNoProduct = std::numeric_limits<std::int32_t>::max();
// A search stops after this many ties per unit of the smallest product.
constexpr std::int64_t kTiesPerProduct = 5;

// Links of element lists seen along one direction: along a row (next by column) or along a column
// (next by row). The row and column exchanges are the same walk in the two directions.
struct TListDirection {
  TSpElement* TSpElement::*Next;    // link to the next element of the list walked
  std::int32_t TSpElement::*Index;  // position of the element along that list
};
constexpr TListDirection kDownColumn{&TSpElement::ColNext, &TSpElement::Row};
constexpr TListDirection kAlongRow{&TSpElement::RowNext, &TSpElement::Col};

// Exchanges the places of positions a < b within one list (a column list when rows are exchanged,
// a row list when columns are). ea and eb are the list's elements at a and at b, either may be
// none; `start` is the link from which the search for position a begins. Afterwards the element
// that was at a is at b and the other way round, with their position fields updated.
void ExchangeInList(TSpElement** start, TSpElement* ea, TSpElement* eb, int a, int b,
                    const TListDirection& dir) {
  TSpElement** linkA = start;  // the link that points to the first element at or after a
  while (*linkA != nullptr && (*linkA)->*dir.Index < a) linkA = &((*linkA)->*dir.Next);
  if (ea != nullptr && eb != nullptr) {
    TSpElement** linkB = &(ea->*dir.Next);
    while ((*linkB)->*dir.Index < b) linkB = &((*linkB)->*dir.Next);
    TSpElement* afterA = ea->*dir.Next;
    TSpElement* afterB = eb->*dir.Next;
    if (afterA == eb) {  // neighbours
      *linkA = eb;
      eb->*dir.Next = ea;
      ea->*dir.Next = afterB;
    } else {
      *linkA = eb;
      eb->*dir.Next = afterA;
      *linkB = ea;
      ea->*dir.Next = afterB;
    }
    ea->*dir.Index = b;
    eb->*dir.Index = a;
  } else if (ea != nullptr) {  // moves down to the place of b
    *linkA = ea->*dir.Next;
    TSpElement** link = linkA;
    while (*link != nullptr && (*link)->*dir.Index < b) link = &((*link)->*dir.Next);
    ea->*dir.Next = *link;
    *link = ea;
    ea->*dir.Index = b;
  } else if (eb != nullptr) {  // moves up to the place of a
    TSpElement** linkB = linkA;
    while ((*linkB)->*dir.Index < b) linkB = &((*linkB)->*dir.Next);
    *linkB = eb->*dir.Next;
    eb->*dir.Next = *linkA;
    *linkA = eb;
    eb->*dir.Index = a;
  }
}

}  // namespace

// Markowitz product RowCount[rowIndex] * ColCount[colIndex], held within 32 bits.
std::int32_t TSpMatrix::ProductOf(int rowIndex, int colIndex) const {
  const std::int64_t product = static_cast<std::int64_t>(RowCount[rowIndex]) * ColCount[colIndex];
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(product, std::numeric_limits<std::int32_t>::min(), kNoProduct));
}

// Orders and factors the matrix once; the thresholds replace the current ones when sensible.
void TSpMatrix::spOrderAndFactor(bool diagonalPivoting, double relThreshold, double absThreshold) {
  SolveSize = Size;
  if (IsFactored) throw TRunError("spOrderAndFactor - Ya est\xE1 factorizada");
  if (relThreshold > 0.0 && relThreshold <= 1.0) PivotRelTol = relThreshold;
  if (std::fabs(absThreshold) > 0.0) PivotAbsTol = std::fabs(absThreshold);
  LastTouched = nullptr;
  std::fill(RowCursor.begin(), RowCursor.end(), nullptr);
  std::fill(ColCursor.begin(), ColCursor.end(), nullptr);
  if (!RowListsBuilt) BuildRowLists();
  if (!CountsReady) AllocCounts();
  InitMarkowitzCounts();
  InitMarkowitzProducts();

  for (int step = 1; step <= Size; ++step) {
    TSpElement* pivot = ChoosePivot(step, diagonalPivoting);
    if (pivot == nullptr) {
      // Only a trailing block of zeros may be left unsolved.
      FindSolveSize(step);
      if (SolveSize == step - 1) break;
      throw TRunError("ERROR Matriz singular. No hay solucion. Step=" + std::to_string(step) +
                      "/Size=" + std::to_string(Size));
    }
    MovePivotToStep(pivot, step);
    EliminatePivot(pivot);
    UpdateMarkowitzCounts(step);
  }
  NeedsOrder = false;
  IsFactored = true;
}

void TSpMatrix::AllocCounts() {
  const std::size_t slots = static_cast<std::size_t>(Size) + 1;
  RowCount.assign(slots, 0);
  ColCount.assign(slots, 0);
  MarkowitzProduct.assign(slots + 1, 0);
  CountsReady = true;
}

// Non-zero elements of each row and column besides the one that will be its pivot.
void TSpMatrix::InitMarkowitzCounts() {
  for (int k = 1; k <= Size; ++k) {
    int inRow = 0;
    for (const TSpElement* e = RowHead[k]; e != nullptr; e = e->RowNext)
      if (e->Value != 0.0) ++inRow;
    int inCol = 0;
    for (const TSpElement* e = ColHead[k]; e != nullptr; e = e->ColNext)
      if (e->Value != 0.0) ++inCol;
    RowCount[k] = std::max(inRow - 1, 0);
    ColCount[k] = std::max(inCol - 1, 0);
  }
}

void TSpMatrix::InitMarkowitzProducts() {
  for (int k = 1; k <= Size; ++k) MarkowitzProduct[k] = ProductOf(k, k);
}

// The pivot of `step`: from the diagonal when asked and one is acceptable, else from anywhere.
TSpElement* TSpMatrix::ChoosePivot(int step, bool diagonalPivoting) {
  TSpElement* pivot = diagonalPivoting ? SearchDiagonalPivot(step) : nullptr;
  return pivot != nullptr ? pivot : SearchAnyPivot(step);
}

// The acceptable diagonal element of the active part with the smallest Markowitz product; on equal
// products the one with the smallest ratio of its column's largest magnitude to its own. The
// diagonal of row Step is tried first, then the rows from the last one back.
TSpElement* TSpMatrix::SearchDiagonalPivot(int step) {
  MarkowitzProduct[Size + 1] = MarkowitzProduct[step];
  TSpElement* chosen = nullptr;
  std::int64_t smallest = kNoProduct;
  double acceptedRatio = std::numeric_limits<double>::infinity();
  std::int64_t ties = 0;
  for (int j = Size + 1; j >= step + 1; --j) {
    const std::int64_t product = MarkowitzProduct[j];
    if (product > smallest) continue;
    TSpElement* d = (j == Size + 1) ? DiagElem[step] : DiagElem[j];
    if (d == nullptr) continue;
    const double magnitude = std::fabs(d->Value);
    if (magnitude <= PivotAbsTol) continue;
    const double largest = std::max(magnitude, LargestBelow(FirstInColumnFrom(d->Col, step)));
    if (PivotRelTol * largest > magnitude) continue;
    const double ratio = largest / magnitude;
    if (product < smallest) {
      chosen = d;
      smallest = product;
      acceptedRatio = ratio;
      ties = 0;
    } else {
      ++ties;
      if (ratio < acceptedRatio) {
        chosen = d;
        acceptedRatio = ratio;
      }
      if (ties >= kTiesPerProduct * smallest) return chosen;
    }
  }
  return chosen;
}

// The acceptable element of the whole active part with the smallest Markowitz product, ties
// broken as on the diagonal. When nothing is acceptable, the largest element there is (it fails
// the thresholds, but it is the best there is); none when the active part holds only zeros.
TSpElement* TSpMatrix::SearchAnyPivot(int step) {
  TSpElement* chosen = nullptr;
  TSpElement* largestElement = nullptr;
  double largestMagnitude = 0.0;
  std::int64_t smallest = kNoProduct;
  double acceptedRatio = std::numeric_limits<double>::infinity();
  std::int64_t ties = 0;
  for (int c = step; c <= Size; ++c) {
    TSpElement* first = FirstInColumnFrom(c, step);
    const double columnLargest = LargestBelow(first);
    if (columnLargest == 0.0) continue;
    for (TSpElement* e = first; e != nullptr; e = e->ColNext) {
      const double magnitude = std::fabs(e->Value);
      if (magnitude > largestMagnitude) {
        largestMagnitude = magnitude;
        largestElement = e;
      }
      const std::int64_t product = ProductOf(e->Row, e->Col);
      if (product > smallest || magnitude <= PivotAbsTol ||
          magnitude <= PivotRelTol * columnLargest)
        continue;
      const double ratio = columnLargest / magnitude;
      if (product < smallest) {
        chosen = e;
        smallest = product;
        acceptedRatio = ratio;
        ties = 0;
      } else {
        if (ratio < acceptedRatio) {
          chosen = e;
          acceptedRatio = ratio;
        }
        ++ties;
        if (ties >= kTiesPerProduct * smallest) return chosen;
      }
    }
  }
  if (chosen == nullptr && largestMagnitude != 0.0) return largestElement;
  return chosen;
}

// The first element of column c in a row at or after `step`, starting past the eliminated rows.
TSpElement* TSpMatrix::FirstInColumnFrom(int c, int step) const {
  TSpElement* e = ColCursor[c] != nullptr ? ColCursor[c] : ColHead[c];
  while (e != nullptr && e->Row < step) e = e->ColNext;
  return e;
}

// The largest magnitude from e to the bottom of its column; 0 when e is none.
double TSpMatrix::LargestBelow(const TSpElement* e) {
  double largest = 0.0;
  for (; e != nullptr; e = e->ColNext) largest = std::max(largest, std::fabs(e->Value));
  return largest;
}

// When no pivot is left at `step`: SolveSize becomes step - 1 if every row and every column from
// step on holds only zeros (a trailing zero block), else Size.
void TSpMatrix::FindSolveSize(int step) {
  int lastRow = step - 1;
  for (int k = Size; k >= step && lastRow == step - 1; --k)
    for (const TSpElement* e = RowHead[k]; e != nullptr; e = e->RowNext)
      if (e->Value != 0.0) {
        lastRow = k;
        break;
      }
  int lastCol = step - 1;
  for (int k = Size; k >= step && lastCol == step - 1; --k)
    for (const TSpElement* e = ColHead[k]; e != nullptr; e = e->ColNext)
      if (e->Value != 0.0) {
        lastCol = k;
        break;
      }
  SolveSize = lastRow == lastCol ? lastRow : Size;
}

// Brings pivot p to (step, step) by exchanging rows and columns, and keeps the products in step.
void TSpMatrix::MovePivotToStep(TSpElement* p, int step) {
  const int r = p->Row;
  const int c = p->Col;
  if (r == step && c == step) return;
  if (r == c) {
    ExchangeRows(step, r);
    ExchangeCols(step, c);
    std::swap(MarkowitzProduct[step], MarkowitzProduct[r]);
    return;
  }
  if (r != step) {
    ExchangeRows(step, r);
    MarkowitzProduct[r] = ProductOf(r, r);
  }
  if (c != step) {
    ExchangeCols(step, c);
    MarkowitzProduct[c] = ProductOf(c, c);
  }
  MarkowitzProduct[step] = ProductOf(step, step);
}

// Exchanges internal rows a and b: their elements change places in every column list, and the
// row heads, cursors, counts and external maps follow.
void TSpMatrix::ExchangeRows(int a, int b) {
  if (a == b) return;
  if (a > b) std::swap(a, b);
  LastTouched = nullptr;
  TSpElement* inA = RowHead[a];
  TSpElement* inB = RowHead[b];
  while (inA != nullptr || inB != nullptr) {
    // The next column that holds an element in either row, and the two elements there.
    const int k =
        std::min(inA != nullptr ? inA->Col : Size + 1, inB != nullptr ? inB->Col : Size + 1);
    TSpElement* ea = (inA != nullptr && inA->Col == k) ? inA : nullptr;
    TSpElement* eb = (inB != nullptr && inB->Col == k) ? inB : nullptr;
    if (ea != nullptr) inA = inA->RowNext;
    if (eb != nullptr) inB = inB->RowNext;
    TSpElement** start = ColCursor[k] != nullptr ? &ColCursor[k]->ColNext : &ColHead[k];
    ExchangeInList(start, ea, eb, a, b, kDownColumn);
    if (k == a) DiagElem[a] = eb;
    if (k == b) DiagElem[b] = ea;
  }
  if (CountsReady) std::swap(RowCount[a], RowCount[b]);
  std::swap(RowHead[a], RowHead[b]);
  std::swap(RowCursor[a], RowCursor[b]);
  std::swap(ExtOfRow[a], ExtOfRow[b]);
  RowOfExt[ExtOfRow[a]] = a;
  RowOfExt[ExtOfRow[b]] = b;
}

// Exchanges internal columns a and b, the same walk as ExchangeRows along the row lists.
void TSpMatrix::ExchangeCols(int a, int b) {
  if (a == b) return;
  if (a > b) std::swap(a, b);
  LastTouched = nullptr;
  TSpElement* inA = ColHead[a];
  TSpElement* inB = ColHead[b];
  while (inA != nullptr || inB != nullptr) {
    const int k =
        std::min(inA != nullptr ? inA->Row : Size + 1, inB != nullptr ? inB->Row : Size + 1);
    TSpElement* ea = (inA != nullptr && inA->Row == k) ? inA : nullptr;
    TSpElement* eb = (inB != nullptr && inB->Row == k) ? inB : nullptr;
    if (ea != nullptr) inA = inA->ColNext;
    if (eb != nullptr) inB = inB->ColNext;
    TSpElement** start = RowCursor[k] != nullptr ? &RowCursor[k]->RowNext : &RowHead[k];
    ExchangeInList(start, ea, eb, a, b, kAlongRow);
    if (k == a) DiagElem[a] = eb;
    if (k == b) DiagElem[b] = ea;
  }
  if (CountsReady) std::swap(ColCount[a], ColCount[b]);
  std::swap(ColHead[a], ColHead[b]);
  std::swap(ColCursor[a], ColCursor[b]);
  std::swap(ExtOfCol[a], ExtOfCol[b]);
  ColOfExt[ExtOfCol[a]] = a;
  ColOfExt[ExtOfCol[b]] = b;
}

// One elimination step with pivot p at (Step, Step): p becomes its reciprocal, the elements right
// of it are divided by it, and their multiples are subtracted from the rows below. The elements
// below p keep their values: they are the multipliers of the forward substitution.
void TSpMatrix::EliminatePivot(TSpElement* p) {
  if (std::fabs(p->Value) <= PivotAbsTol)
    throw TRunError(
        "Pivote cero o muy peque\xF1o (\xBF Las ecuaciones no son linealmente independientes ?). "
        "Row=" +
        std::to_string(p->Row));
  const long double reciprocal = 1.0L / static_cast<long double>(p->Value);
  p->Value = static_cast<double>(reciprocal);
  for (TSpElement* u = p->RowNext; u != nullptr; u = u->RowNext) {
    if (u->Value == 0.0) continue;
    const long double t = reciprocal * u->Value;
    u->Value = static_cast<double>(t);
    TSpElement* s = u->ColNext;  // walks down column u->Col in step with l
    for (const TSpElement* l = p->ColNext; l != nullptr; l = l->ColNext) {
      if (l->Value == 0.0) continue;
      while (s != nullptr && s->Row < l->Row) s = s->ColNext;
      if (s == nullptr || s->Row > l->Row) {
        s = AddFillin(l->Row, u->Col, static_cast<double>(-(t * l->Value)));
      } else {
        s->Value = static_cast<double>(s->Value - t * l->Value);
      }
    }
  }
}

// A new fill-in element at internal (r, c); the row and column counts grow by one.
TSpElement* TSpMatrix::AddFillin(int r, int c, double value) {
  TSpElement** link = &ColHead[c];
  if (LastTouched != nullptr && LastTouched->Col == c && LastTouched->Row < r) {
    link = &LastTouched->ColNext;
  } else if (ColCursor[c] != nullptr) {
    link = &ColCursor[c]->ColNext;
  }
  while (*link != nullptr && (*link)->Row < r) link = &(*link)->ColNext;
  LastTouched = spcCreateElement(r, c, value, link, true);
  ++RowCount[r];
  MarkowitzProduct[r] = ProductOf(r, r);
  ++ColCount[c];
  MarkowitzProduct[c] = ProductOf(c, c);
  return LastTouched;
}

// After the elimination of `step`: the pivot's row and column leave the counts of the active part,
// and the cursors move to the eliminated row and column.
//
// Row `step` is now the last eliminated row, so its element in any column is that column's last
// element in an eliminated row; the cursor is moved there for every column of the row, not only
// for those right of the pivot, and likewise along the pivot's column. The cursors then sit at the
// edge of the active part, and the searches that start from them (the row and column exchanges
// above all) do not walk again over the eliminated part of the lists. This changes no result.
void TSpMatrix::UpdateMarkowitzCounts(int step) {
  for (TSpElement* e = ColHead[step]; e != nullptr; e = e->ColNext) {
    RowCursor[e->Row] = e;
    if (e->Row > step && e->Value != 0.0) {
      --RowCount[e->Row];
      MarkowitzProduct[e->Row] = ProductOf(e->Row, e->Row);
    }
  }
  for (TSpElement* e = RowHead[step]; e != nullptr; e = e->RowNext) {
    ColCursor[e->Col] = e;
    if (e->Col > step && e->Value != 0.0) {
      --ColCount[e->Col];
      MarkowitzProduct[e->Col] = ProductOf(e->Col, e->Col);
    }
  }
}

}  // namespace palvane
