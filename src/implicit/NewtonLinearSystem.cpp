#include "implicit/NewtonLinearSystem.h"

#include <algorithm>
#include <string>

#include "core/BandLayout.h"
#include "core/Errors.h"
#include "core/uGlobalVariables.h"
#include "implicit/uIMPLICIT.h"
#include "solvers/GridPattern.h"
#include "solvers/ImplicitBandSolve.h"
#include "solvers/RunSystem.h"
#include "solvers/SolverFactory.h"
#include "solvers/uSparLin.h"

namespace palvane {

namespace {

TRunSystem<TNewtonLinearSystem> runSystem;

// The residual reduction asked of an iterative Newton solve. Newton converges on the size of its
// update, so the update needs only a few correct digits: 1e-3 leaves the Newton iterations and the
// converged states as a direct solve gives them, while a tighter reduction costs two to three
// times the Krylov iterations.
constexpr double kNewtonLinearTolerance = 1e-3;

TKrylovSettings NewtonKrylovSettings() {
  TKrylovSettings settings;
  settings.RelativeTolerance = kNewtonLinearTolerance;
  return settings;
}

}  // namespace

TNewtonLinearSystem::TNewtonLinearSystem(TSolverKind kind, std::unique_ptr<TBlockSolver> solver)
    : kind_(kind), sparse_(IsSparseSolver(kind) || solver), nx_(Nx), ny_(Ny) {
  if (sparse_) {
    jacobian_ = GridBlockPattern(Nx, Ny);
    solver_ = solver ? std::move(solver) : MakeBlockSolver(kind, NewtonKrylovSettings());
    solver_->Analyse(jacobian_);
    rhs_.assign(2 * static_cast<std::size_t>(jacobian_.NBlockRows), 0.0);
    delta_ = rhs_;
  } else if (kind != TSolverKind::kSparlin && Nx > Ny) {
    crossBand_ = std::make_unique<TCrossBand>(Nx, Ny);
  }
}

bool TNewtonLinearSystem::Fits(int nx, int ny, TSolverKind kind) const {
  return nx == nx_ && ny == ny_ && kind == kind_;
}

void TNewtonLinearSystem::RequireFitsModel() const {
  if (nx_ != Nx || ny_ != Ny || static_cast<int>(NewtonRhs.size()) != 2 * NBlocks + 1)
    throw TRunError("the Newton system is not of the " + std::to_string(Nx) + " x " + std::to_string(Ny) + " grid");
}

void TNewtonLinearSystem::Assemble(double dt, const TBlockWellRates& wells) {
  RequireFitsModel();
  if (sparse_) {
    AssembleBlockJacobianAt(dt, wells, false, jacobian_);
  } else if (crossBand_) {
    AssembleCrossBandJacobian(dt, wells, *crossBand_);
  } else {
    // The band Jacobian, zero-filled afresh for each assembly as the band solvers expect.
    DimMatrix(Jacobian, 2 * NBlocks, BandRowLength(ImplicitHalfWidth(Nx)));
    AssembleJacobianAt(dt, wells, false);
  }
}

// NewtonRhs is 1-based, the block matrix's vectors 0-based.
TLinearSolveStatus TNewtonLinearSystem::Solve() {
  RequireFitsModel();
  if (crossBand_) return crossBand_->Solve(NewtonRhs);
  if (!sparse_) {
    if (kind_ == TSolverKind::kSparlin) {
      SolveNewtonSparse();
    } else {
      SolveNewtonBand();
    }
    TLinearSolveStatus status;
    status.Converged = true;
    return status;
  }
  std::copy(NewtonRhs.begin() + 1, NewtonRhs.end(), rhs_.begin());
  std::fill(delta_.begin(), delta_.end(), 0.0);
  const TLinearSolveStatus status = solver_->Solve(jacobian_, rhs_, delta_, false);
  if (status.Converged) std::copy(delta_.begin(), delta_.end(), NewtonRhs.begin() + 1);
  return status;
}

TNewtonLinearSystem& NewtonSystemOfRun() { return runSystem.Get(); }

void ReleaseNewtonSystem() { runSystem.Release(); }

void UseNewtonSystemForRun(std::unique_ptr<TNewtonLinearSystem> system) { runSystem.Use(std::move(system)); }

}  // namespace palvane
