// The tally of linear solves: each run counts its own, and a time step's columns show the solves
// since the step began, for the sparse solver words only.
#include "stepping/LinearSolveTally.h"

#include <gtest/gtest.h>

#include "core/Case.h"
#include "core/State.h"

namespace palvane {
namespace {

TLinearSolveStatus Solve(int iterations, bool fellBack) {
  TLinearSolveStatus status;
  status.Converged = true;
  status.Iterations = iterations;
  status.FellBack = fellBack;
  return status;
}

// Two runs side by side: the solves of one reach neither the other's totals nor its step columns.
TEST(LinearSolveTally, TwoRunsCountTheirOwnSolves) {
  TCase sparse, band;
  sparse.LinSolver = TSolverKind::kCpr;
  band.LinSolver = TSolverKind::kBand;
  TState first, second;
  CountLinearSolve(first, Solve(7, false));
  const TStepLinearSolves firstStep(sparse, first);
  const TStepLinearSolves secondStep(sparse, second);
  CountLinearSolve(first, Solve(4, true));
  CountLinearSolve(first, Solve(5, false));
  CountLinearSolve(second, Solve(30, true));

  EXPECT_EQ(first.LinearSolves, 3);
  EXPECT_EQ(first.LinearIterations, 16);
  EXPECT_EQ(first.LinearFallbacks, 1);
  EXPECT_EQ(second.LinearSolves, 1);
  EXPECT_EQ(second.LinearIterations, 30);
  EXPECT_EQ(firstStep.Iterations(), 9);
  EXPECT_EQ(firstStep.Fallbacks(), 1);
  EXPECT_EQ(firstStep.Columns(), "\t9\t1");
  EXPECT_EQ(secondStep.Columns(), "\t30\t1");
  EXPECT_EQ(TStepLinearSolves(band, first).Columns(), "");
}

TEST(LinearSolveTally, TheHeaderNamesTheColumnsOfTheSparseSolverWordsOnly) {
  const struct {
    TSolverKind solver;
    const char* header;
  } cases[] = {{TSolverKind::kBand, ""},
               {TSolverKind::kSparlin, ""},
               {TSolverKind::kCpr, "\tLin_It\tFallbacks"},
               {TSolverKind::kSparseLu, "\tLin_It\tFallbacks"}};
  for (const auto& example : cases) {
    TCase c;
    c.LinSolver = example.solver;
    EXPECT_EQ(LinearSolveHeader(c), example.header) << static_cast<int>(example.solver);
  }
}

}  // namespace
}  // namespace palvane
