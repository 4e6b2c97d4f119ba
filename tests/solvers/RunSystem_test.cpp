// The run's linear system: kept while it fits the case's grid and solver, made afresh when not.
#include "solvers/RunSystem.h"

#include <gtest/gtest.h>

#include "core/Case.h"

namespace palvane {
namespace {

// A system that remembers what it was made for.
struct TRecordedSystem {
  explicit TRecordedSystem(TSolverKind kind) : Kind(kind) {}
  bool Fits(int nx, int ny, TSolverKind kind) const { return nx == Nx && ny == Ny && kind == Kind; }
  TSolverKind Kind;
  int Nx = 0, Ny = 0;
};

TCase GridCase(int nx, int ny, TSolverKind solver) {
  TCase c;
  c.Nx = nx;
  c.Ny = ny;
  c.LinSolver = solver;
  return c;
}

TEST(RunSystem, KeepsItsSystemWhileItFitsTheCaseAndMakesANewOneWhenNot) {
  TRunSystem<TRecordedSystem> run;
  const TCase band = GridCase(4, 3, TSolverKind::kBand);
  TRecordedSystem& made = run.Get(band);
  EXPECT_EQ(made.Kind, TSolverKind::kBand);
  made.Nx = 4;
  made.Ny = 3;
  EXPECT_EQ(&run.Get(band), &made);

  // Another case of the same grid and solver is served by the same system.
  EXPECT_EQ(&run.Get(GridCase(4, 3, TSolverKind::kBand)), &made);

  TRecordedSystem& sparse = run.Get(GridCase(4, 3, TSolverKind::kCpr));
  EXPECT_EQ(sparse.Kind, TSolverKind::kCpr);
  EXPECT_EQ(sparse.Nx, 0);  // a new system, not yet set up for a grid
  sparse.Nx = 4;
  sparse.Ny = 3;
  EXPECT_EQ(run.Get(GridCase(5, 3, TSolverKind::kCpr)).Nx, 0);  // another grid: new again
}

// Two runs own two systems: what one makes is not the other's.
TEST(RunSystem, TwoRunsHoldSystemsOfTheirOwn) {
  TRunSystem<TRecordedSystem> first, second;
  TRecordedSystem& a = first.Get(GridCase(2, 2, TSolverKind::kBand));
  a.Nx = a.Ny = 2;
  TRecordedSystem& b = second.Get(GridCase(2, 2, TSolverKind::kSparseLu));
  EXPECT_NE(&a, &b);
  EXPECT_EQ(&first.Get(GridCase(2, 2, TSolverKind::kBand)), &a);
  EXPECT_EQ(b.Kind, TSolverKind::kSparseLu);
}

}  // namespace
}  // namespace palvane
