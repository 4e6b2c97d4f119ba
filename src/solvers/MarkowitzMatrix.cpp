// TSpMatrix: construction, filling, index translation, element pools, row lists and the solve.
// The ordering and factorisation are in MarkowitzFactor.cpp.
#include "solvers/MarkowitzMatrix.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <string>

#include "core/Errors.h"

namespace palvane {

namespace {

// Ordinary elements come in blocks of this many; the first block is sized from the order.
constexpr std::size_t kElementBlockSize = 680;
// Fill-in elements come from their own pool, in blocks of this many.
constexpr std::size_t kFillinBlockSize = 816;
// The first block holds about ten elements per row.
constexpr std::size_t kElementsPerRow = 10;

// The capacity after growing the external maps from `capacity`: 1.5 times it, rounded to the
// nearest integer with halves to even, and at least `wanted`.
std::int64_t GrownCapacity(std::int64_t capacity, std::int64_t wanted) {
  std::int64_t grown = (3 * capacity) / 2;
  if ((3 * capacity) % 2 == 1 && grown % 2 == 1) ++grown;  // x.5 rounds to the even neighbour
  grown = std::min<std::int64_t>(grown, std::numeric_limits<std::int32_t>::max());
  return std::max(grown, wanted);
}

template <class T>
std::size_t HeapBytes(const std::vector<T>& v) {
  return v.capacity() * sizeof(T);
}

}  // namespace

TSpMatrix::TSpMatrix(int size) {
  if (size < 0) throw TRunError("ERROR: TSpMatrix.Create Size=" + std::to_string(size));
  Size = size;
  SolveSize = size;
  ExtCapacity = size;
  const std::size_t slots = static_cast<std::size_t>(size) + 1;
  DiagElem.assign(slots, nullptr);
  ColHead.assign(slots, nullptr);
  ColCursor.assign(slots, nullptr);
  RowHead.assign(slots, nullptr);
  RowCursor.assign(slots, nullptr);
  ExtOfRow.resize(slots);
  ExtOfCol.resize(slots);
  for (std::size_t k = 0; k < slots; ++k) {
    ExtOfRow[k] = static_cast<std::int32_t>(k);
    ExtOfCol[k] = static_cast<std::int32_t>(k);
  }
  RowOfExt.assign(slots, -1);
  ColOfExt.assign(slots, -1);
  RowOfExt[0] = 0;
  ColOfExt[0] = 0;
  const std::size_t firstBlock =
      (static_cast<std::size_t>(size) * kElementsPerRow / kElementBlockSize + 1) *
      kElementBlockSize;
  auto block = std::make_unique<TSpElement[]>(firstBlock);
  ElementPool.Next = block.get();
  ElementPool.Left = firstBlock;
  BlockBytes += firstBlock * sizeof(TSpElement);
  ElementBlocks.push_back(std::move(block));
}

TSpMatrix::~TSpMatrix() { Destroy(); }

void TSpMatrix::Destroy() {
  ElementBlocks.clear();
  ElementBlocks.shrink_to_fit();
  BlockBytes = 0;
  ElementPool = TPool{};
  FillinPool = TPool{};
  LastTouched = nullptr;
  for (auto* list : {&DiagElem, &ColHead, &ColCursor, &RowHead, &RowCursor}) {
    list->clear();
    list->shrink_to_fit();
  }
  for (auto* map :
       {&ExtOfRow, &ExtOfCol, &RowCount, &ColCount, &MarkowitzProduct, &RowOfExt, &ColOfExt}) {
    map->clear();
    map->shrink_to_fit();
  }
  Size = 0;
  SolveSize = 0;
  ExtCapacity = -1;  // the external maps are gone; the next use regrows them
  AssignedCount = 0;
  IsFactored = false;
  NeedsOrder = true;
  CountsReady = false;
  RowListsBuilt = false;
}

// Stores value at external (row, col); replaces the value of an existing element.
void TSpMatrix::SetElement(int row, int col, double value) {
  if (row == 0 || col == 0) return;
  if (row < 0 || col < 0)
    throw TRunError("TSpMatrix.SetElement - Indice negativo (" + std::to_string(row) + "," +
                    std::to_string(col) + ")");
  int r = 0, c = 0;
  Translate(row, col, r, c);
  if (r == c && DiagElem[r] != nullptr) {
    DiagElem[r]->Value = value;
    return;
  }
  LocateInColumn(c, r)->Value = value;
}

// The internal pair of external (row, col), handing out new internal indices on first use.
void TSpMatrix::Translate(int row, int col, int& intRow, int& intCol) {
  if (row > ExtCapacity || col > ExtCapacity) GrowExtMaps(std::max(row, col));
  if (RowOfExt[row] == -1) {
    const int k = AssignIndex(row);
    if (k <= Size) ExtOfRow[k] = ExtOfCol[k] = row;
  }
  // An index handed out beyond Size stays in the maps, so a later use raises again.
  if (RowOfExt[row] > Size)
    throw TRunError("TSpMatrix.Translate - IntRow (" + std::to_string(RowOfExt[row]) +
                    ") > Size (" + std::to_string(Size) + ")");
  if (ColOfExt[col] == -1) {
    const int k = AssignIndex(col);
    if (k <= Size) ExtOfRow[k] = ExtOfCol[k] = col;
  }
  if (ColOfExt[col] > Size)
    throw TRunError("Translate - IntCol (" + std::to_string(ColOfExt[col]) + ") > Size (" +
                    std::to_string(Size) + ")");
  intRow = RowOfExt[row];
  intCol = ColOfExt[col];
}

// Gives external index k the next internal index, as row and as column; returns that index.
int TSpMatrix::AssignIndex(int external) {
  ++AssignedCount;
  RowOfExt[external] = AssignedCount;
  ColOfExt[external] = AssignedCount;
  return AssignedCount;
}

// Makes the external maps hold index n, growing them by half at least; new entries are -1.
void TSpMatrix::GrowExtMaps(int n) {
  if (ExtCapacity >= n) return;
  const std::int64_t capacity = GrownCapacity(std::max(ExtCapacity, 0), n);
  const std::size_t entries = static_cast<std::size_t>(capacity) + 1;
  const bool wasEmpty = RowOfExt.empty();
  RowOfExt.resize(entries, -1);
  ColOfExt.resize(entries, -1);
  if (wasEmpty) RowOfExt[0] = ColOfExt[0] = 0;
  ExtCapacity = static_cast<int>(capacity);
}

// The element at internal (r, c), created with value 0 when missing; it becomes LastTouched.
TSpElement* TSpMatrix::LocateInColumn(int c, int r) {
  TSpElement** link = &ColHead[c];
  if (LastTouched != nullptr && LastTouched->Col == c) {
    if (LastTouched->Row == r) return LastTouched;
    if (LastTouched->Row < r) link = &LastTouched->ColNext;
  }
  while (*link != nullptr && (*link)->Row < r) link = &(*link)->ColNext;
  if (*link != nullptr && (*link)->Row == r) {
    LastTouched = *link;
    return LastTouched;
  }
  LastTouched = spcCreateElement(r, c, 0.0, link, false);
  return LastTouched;
}

// A new element at internal (r, c), linked into its column at `place` (the link that will point to
// it) and, once the row lists exist, into its row. Fill-ins come from their own pool; an ordinary
// element added after the row lists exist means the matrix must be ordered again.
TSpElement* TSpMatrix::spcCreateElement(int r, int c, double value, TSpElement** place,
                                        bool fillin) {
  TSpElement* element = (RowListsBuilt && fillin) ? TakeFillin() : TakeElement();
  if (element == nullptr)
    throw TRunError("spcCreateElement(" + std::to_string(r) + "," + std::to_string(c) +
                    ",...) result=nil");
  if (RowListsBuilt && !fillin) NeedsOrder = true;
  element->Row = r;
  element->Col = c;
  element->Value = value;
  element->RowNext = nullptr;
  element->ColNext = *place;
  *place = element;
  if (RowListsBuilt) {
    InsertIntoRow(element);
  } else if (r == c) {
    DiagElem[r] = element;
  }
  return element;
}

// Links an element into its row list in column order; a diagonal one becomes DiagElem.
void TSpMatrix::InsertIntoRow(TSpElement* element) {
  const int r = element->Row;
  const int c = element->Col;
  TSpElement** link = &RowHead[r];
  if (r == c) {
    DiagElem[r] = element;
  } else if (r < c && DiagElem[r] != nullptr) {
    link = &DiagElem[r]->RowNext;  // everything before the diagonal has a smaller column
  }
  while (*link != nullptr && (*link)->Col < c) link = &(*link)->RowNext;
  element->RowNext = *link;
  *link = element;
}

TSpElement* TSpMatrix::TakeElement() {
  TSpElement* element = TakeFrom(ElementPool, kElementBlockSize);
  if (element != nullptr) ++ElementsTaken;
  return element;
}

TSpElement* TSpMatrix::TakeFillin() {
  TSpElement* element = TakeFrom(FillinPool, kFillinBlockSize);
  if (element != nullptr) ++FillinsTaken;
  return element;
}

// The next free element of `pool`, taking a new block of blockSize elements when the current one
// is used up; nullptr when no memory can be had.
TSpElement* TSpMatrix::TakeFrom(TPool& pool, std::size_t blockSize) {
  if (pool.Left == 0) {
    try {
      ElementBlocks.push_back(std::make_unique<TSpElement[]>(blockSize));
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    pool.Next = ElementBlocks.back().get();
    pool.Left = blockSize;
    BlockBytes += blockSize * sizeof(TSpElement);
  }
  --pool.Left;
  return pool.Next++;
}

// Links every element into its row list. Columns are taken from last to first and each element is
// pushed on the front of its row, so every row list ends up in increasing column order.
void TSpMatrix::BuildRowLists() {
  for (int c = Size; c >= 1; --c) {
    for (TSpElement* e = ColHead[c]; e != nullptr; e = e->ColNext) {
      e->Col = c;
      e->RowNext = RowHead[e->Row];
      RowHead[e->Row] = e;
    }
  }
  RowListsBuilt = true;
}

// x := A^-1 b with the factors, forward and back substitution in extended precision. Stored zeros
// are skipped; rows and columns beyond SolveSize are neither read nor written.
void TSpMatrix::spSolve(const TVector& rhs, TVector& solution) {
  if (!IsFactored || NeedsOrder) throw TRunError("spSolve: No Factorizada/ordenada");
  LastTouched = nullptr;
  for (int i = 1; i <= SolveSize; ++i) {
    if (static_cast<std::size_t>(ExtOfRow[i]) > rhs.size() ||
        static_cast<std::size_t>(ExtOfCol[i]) > solution.size())
      throw TRunError("spSolve: Vector demasiado corto");
  }
  std::vector<long double> w(static_cast<std::size_t>(Size) + 1, 0.0L);
  for (int i = 1; i <= SolveSize; ++i) w[i] = rhs[ExtOfRow[i] - 1];

  // Forward substitution: L has the stored reciprocal pivots and the multipliers below them.
  for (int i = 1; i <= SolveSize; ++i) {
    long double t = w[i];
    if (t == 0.0L) continue;
    t *= DiagElem[i]->Value;
    w[i] = t;
    for (const TSpElement* e = DiagElem[i]->ColNext; e != nullptr; e = e->ColNext)
      if (e->Value != 0.0) w[e->Row] -= t * e->Value;
  }
  // Back substitution: U has a unit diagonal and the scaled elements right of it.
  for (int i = SolveSize; i >= 1; --i) {
    long double t = w[i];
    for (const TSpElement* e = DiagElem[i]->RowNext; e != nullptr; e = e->RowNext)
      if (e->Value != 0.0) t -= w[e->Col] * e->Value;
    w[i] = t;
    solution[ExtOfCol[i] - 1] = static_cast<double>(t);
  }
}

int TSpMatrix::IntRowOf(int external) const {
  if (external < 0 || static_cast<std::size_t>(external) >= RowOfExt.size()) return -1;
  return RowOfExt[external];
}

int TSpMatrix::IntColOf(int external) const {
  if (external < 0 || static_cast<std::size_t>(external) >= ColOfExt.size()) return -1;
  return ColOfExt[external];
}

const TSpElement* TSpMatrix::FindElement(int row, int col) const {
  const int r = IntRowOf(row);
  const int c = IntColOf(col);
  if (r < 1 || c < 1 || r > Size || c > Size) return nullptr;
  for (const TSpElement* e = ColHead[c]; e != nullptr && e->Row <= r; e = e->ColNext)
    if (e->Row == r) return e;
  return nullptr;
}

std::size_t TSpMatrix::AllocatedBytes() const {
  return BlockBytes + HeapBytes(ElementBlocks) + HeapBytes(DiagElem) + HeapBytes(ColHead) +
         HeapBytes(ColCursor) + HeapBytes(RowHead) + HeapBytes(RowCursor) + HeapBytes(ExtOfRow) +
         HeapBytes(ExtOfCol) + HeapBytes(RowCount) + HeapBytes(ColCount) +
         HeapBytes(MarkowitzProduct) + HeapBytes(RowOfExt) + HeapBytes(ColOfExt);
}

}  // namespace palvane
