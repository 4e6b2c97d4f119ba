#include "implicit/NewtonLinearSystem.h"

#include <algorithm>
#include <string>

#include "core/Errors.h"
#include "core/uGlobalVariables.h"
#include "implicit/uIMPLICIT.h"
#include "solvers/GridPattern.h"
#include "solvers/uBandSolver.h"
#include "solvers/uSparLin.h"

namespace palvane {

namespace {

std::unique_ptr<TNewtonLinearSystem> runSystem;

}  // namespace

TNewtonLinearSystem::TNewtonLinearSystem(TLinearSolverKind kind, std::unique_ptr<TBlockSolver> solver)
    : kind_(kind), nx_(Nx), ny_(Ny) {
  if (SolvesSparseMatrices(kind)) {
    jacobian_ = GridBlockPattern(Nx, Ny);
    solver_ = solver ? std::move(solver) : MakeNewtonSolver(kind);
    solver_->Analyse(jacobian_);
    rhs_.assign(2 * static_cast<std::size_t>(jacobian_.NBlockRows), 0.0);
    delta_ = rhs_;
  } else if (kind == TLinearSolverKind::kBand && Nx > Ny) {
    crossBand_ = std::make_unique<TCrossBand>(Nx, Ny);
  }
}

bool TNewtonLinearSystem::Fits(int nx, int ny, TLinearSolverKind kind) const {
  return nx == nx_ && ny == ny_ && kind == kind_;
}

TLinearSolveStatus TNewtonLinearSystem::AssembleAndSolve(double dt) {
  if (!Fits(Nx, Ny, kind_) || static_cast<int>(NewtonRhs.size()) != 2 * NBlocks + 1)
    throw TRunError("the Newton system is not of the " + std::to_string(Nx) + " x " + std::to_string(Ny) + " grid");
  if (SolvesSparseMatrices(kind_)) {
    AssembleBlockJacobianAt(dt, NSteps, false, jacobian_);
    return SolveSparse();
  }
  if (crossBand_) {
    AssembleCrossBandJacobian(dt, *crossBand_);
    return crossBand_->Solve(NewtonRhs);
  }
  // The band Jacobian, zero-filled afresh for each assembly as the band solvers expect.
  DimMatrix(Jacobian, 2 * NBlocks, 4 * Nx + 3);
  AssembleJacobian(dt);
  if (kind_ == TLinearSolverKind::kSparlin) {
    SolveNewtonSparse();
  } else {
    SolveNewtonBand();
  }
  TLinearSolveStatus status;
  status.Converged = true;
  return status;
}

// NewtonRhs is 1-based, the block matrix's vectors 0-based.
TLinearSolveStatus TNewtonLinearSystem::SolveSparse() {
  std::copy(NewtonRhs.begin() + 1, NewtonRhs.end(), rhs_.begin());
  std::fill(delta_.begin(), delta_.end(), 0.0);
  const TLinearSolveStatus status = solver_->Solve(jacobian_, rhs_, delta_, false);
  if (status.Converged) std::copy(delta_.begin(), delta_.end(), NewtonRhs.begin() + 1);
  return status;
}

TNewtonLinearSystem& NewtonSystemOfRun() {
  const TLinearSolverKind kind = LinearSolverKindOf(LinSolver);
  if (!runSystem || !runSystem->Fits(Nx, Ny, kind)) {
    runSystem.reset();  // the old system's memory goes before the new one is made
    runSystem = std::make_unique<TNewtonLinearSystem>(kind);
  }
  return *runSystem;
}

void ReleaseNewtonSystem() { runSystem.reset(); }

}  // namespace palvane
