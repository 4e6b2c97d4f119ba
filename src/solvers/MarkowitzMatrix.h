// A direct solver for a general real square sparse matrix, with Markowitz pivoting.
//
// Only the elements the caller sets, and the fill-ins the elimination creates, are stored. Each
// element sits in the list of its column (sorted by row) and, once the row lists are built, in the
// list of its row (sorted by column). The caller addresses rows and columns by external indices;
// the first use of an external index hands it the next internal index, as row and as column, and
// the factorisation permutes the internal indices as it picks its pivots. The solve returns the
// solution in external order.
//
// Use: construct with the order; SetElement any number of times in any order; spOrderAndFactor
// once; spSolve once or more; the destructor (or Destroy) releases everything. Every failure is a
// TRunError carrying the message of the class.
//
// Rows and columns are kept in 32 bits, so the order is limited only by memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Matrices.h"

namespace palvane {

// One stored element. After factorisation a pivot holds the reciprocal of its value, an element
// right of a pivot in its row its eliminated value divided by the pivot, and an element below a
// pivot in its column its eliminated value unchanged (the multiplier of the forward substitution).
struct TSpElement {
  double Value = 0.0;
  TSpElement* RowNext = nullptr;  // next element of the same row (higher column)
  TSpElement* ColNext = nullptr;  // next element of the same column (higher row)
  std::int32_t Row = 0;           // internal row
  std::int32_t Col = 0;           // internal column
};

class TSpMatrix {
 public:
  // An empty matrix of order `size` (Create); a negative order raises
  // "ERROR: TSpMatrix.Create Size=<size>".
  explicit TSpMatrix(int size);
  ~TSpMatrix();
  TSpMatrix(const TSpMatrix&) = delete;
  TSpMatrix& operator=(const TSpMatrix&) = delete;

  // Stores `value` at external position (row, col), creating the element when it is missing.
  // Values replace, they do not add. Index 0 is no position: the call is ignored.
  void SetElement(int row, int col, double value);
  // Orders and factors the matrix once, choosing the diagonal first when `diagonalPivoting`.
  // A relative threshold in (0, 1] and a non-zero absolute threshold replace the current ones.
  void spOrderAndFactor(bool diagonalPivoting, double relThreshold, double absThreshold);
  // Solves with the factors. Both vectors are indexed from 0 (external index k at k - 1); the
  // right-hand side is only read, and solution entries beyond the solved part are left alone.
  void spSolve(const TVector& rhs, TVector& solution);
  // Releases every element block and every array; the matrix is then of order 0 and unfactored.
  void Destroy();

  // What the factorisation did, for callers that report on it (tests and benchmarks).
  int GetSize() const { return Size; }
  int GetSolveSize() const { return SolveSize; }
  bool GetIsFactored() const { return IsFactored; }
  bool GetNeedsOrder() const { return NeedsOrder; }
  double GetPivotRelTol() const { return PivotRelTol; }
  double GetPivotAbsTol() const { return PivotAbsTol; }
  // External row (column) now at internal index k = 1..Size; after factorisation, the external
  // position of the pivot of step k.
  int ExtRowAt(int k) const { return ExtOfRow.at(k); }
  int ExtColAt(int k) const { return ExtOfCol.at(k); }
  // Internal row (column) of an external index, -1 when it has none yet.
  int IntRowOf(int external) const;
  int IntColOf(int external) const;
  // The element at external position (row, col), or nullptr when none is stored.
  const TSpElement* FindElement(int row, int col) const;
  // Elements taken from the ordinary pool and fill-ins created by the elimination.
  std::int64_t ElementCount() const { return ElementsTaken; }
  std::int64_t FillinCount() const { return FillinsTaken; }
  // Heap bytes held by the element blocks and the index and count arrays.
  std::size_t AllocatedBytes() const;

 private:
  // A source of elements handed out from blocks of fixed size; elements are never returned.
  struct TPool {
    TSpElement* Next = nullptr;  // next free element of the current block
    std::size_t Left = 0;        // free elements left in the current block
  };

  // Storage and solve
  void Translate(int row, int col, int& intRow, int& intCol);
  int AssignIndex(int external);
  void GrowExtMaps(int n);
  TSpElement* LocateInColumn(int c, int r);
  TSpElement* spcCreateElement(int r, int c, double value, TSpElement** place, bool fillin);
  void InsertIntoRow(TSpElement* element);
  TSpElement* TakeElement();
  TSpElement* TakeFillin();
  TSpElement* TakeFrom(TPool& pool, std::size_t blockSize);
  void BuildRowLists();

  // Ordering and factorisation
  void AllocCounts();
  void InitMarkowitzCounts();
  void InitMarkowitzProducts();
  TSpElement* ChoosePivot(int step, bool diagonalPivoting);
  TSpElement* SearchDiagonalPivot(int step);
  TSpElement* SearchAnyPivot(int step);
  TSpElement* FirstInColumnFrom(int c, int step) const;
  static double LargestBelow(const TSpElement* e);
  void FindSolveSize(int step);
  void MovePivotToStep(TSpElement* p, int step);
  void ExchangeRows(int a, int b);
  void ExchangeCols(int a, int b);
  void EliminatePivot(TSpElement* p);
  TSpElement* AddFillin(int r, int c, double value);
  void UpdateMarkowitzCounts(int step);
  std::int32_t ProductOf(int rowIndex, int colIndex) const;

  double PivotAbsTol = 1.0e-14;
  int ExtCapacity = 0;
  TSpElement* LastTouched = nullptr;
  std::vector<TSpElement*> DiagElem;
  bool IsFactored = false;
  std::vector<TSpElement*> ColHead;
  std::vector<TSpElement*> ColCursor;
  std::vector<TSpElement*> RowHead;
  std::vector<TSpElement*> RowCursor;
  bool CountsReady = false;
  std::vector<std::int32_t> ExtOfCol;
  std::vector<std::int32_t> ExtOfRow;
  std::vector<std::int32_t> RowCount;
  std::vector<std::int32_t> ColCount;
  std::vector<std::int32_t> MarkowitzProduct;
  bool NeedsOrder = true;
  int SolveSize = 0;
  double PivotRelTol = 0.001;
  bool RowListsBuilt = false;
  int Size = 0;
  std::vector<std::unique_ptr<TSpElement[]>> ElementBlocks;
  std::size_t BlockBytes = 0;
  TPool ElementPool;
  TPool FillinPool;
  int AssignedCount = 0;
  std::vector<std::int32_t> ColOfExt;
  std::vector<std::int32_t> RowOfExt;
  std::int64_t ElementsTaken = 0;
  std::int64_t FillinsTaken = 0;
};

}  // namespace palvane
