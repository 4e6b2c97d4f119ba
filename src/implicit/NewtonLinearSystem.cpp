#include "implicit/NewtonLinearSystem.h"

#include <algorithm>
#include <string>

#include "core/BandLayout.h"
#include "core/Errors.h"
#include "implicit/uIMPLICIT.h"
#include "solvers/GridPattern.h"
#include "solvers/ImplicitBandSolve.h"
#include "solvers/SolverFactory.h"
#include "solvers/uSparLin.h"

namespace palvane {

namespace {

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

TNewtonLinearSystem::TNewtonLinearSystem(const TCase& c, TSolverKind kind, std::unique_ptr<TBlockSolver> solver,
                                         TThreadPool* pool)
    : kind_(kind), pool_(pool), sparse_(IsSparseSolver(kind) || solver), nx_(c.Nx), ny_(c.Ny) {
  if (sparse_) {
    jacobian_ = GridBlockPattern(c.Nx, c.Ny);
    solver_ = solver ? std::move(solver) : MakeBlockSolver(kind, NewtonKrylovSettings(), pool);
    solver_->Analyse(jacobian_);
    rhs_.assign(2 * static_cast<std::size_t>(jacobian_.NBlockRows), 0.0);
    delta_ = rhs_;
  } else if (kind != TSolverKind::kSparlin && c.Nx > c.Ny) {
    crossBand_ = std::make_unique<TCrossBand>(c.Nx, c.Ny);
  }
}

bool TNewtonLinearSystem::Fits(int nx, int ny, TSolverKind kind) const {
  return nx == nx_ && ny == ny_ && kind == kind_;
}

void TNewtonLinearSystem::RequireFits(const TCase& c, const TState& st) const {
  if (nx_ != c.Nx || ny_ != c.Ny || static_cast<int>(st.NewtonRhs.size()) != 2 * c.NBlocks + 1)
    throw TRunError("the Newton system is not of the " + std::to_string(c.Nx) + " x " + std::to_string(c.Ny) +
                    " grid");
}

void TNewtonLinearSystem::Assemble(const TCase& c, TState& st, TAssemblyArrays& arrays, double dt,
                                   const TBlockWellRates& wells) {
  RequireFits(c, st);
  if (sparse_) {
    AssembleBlockJacobianAt(c, st, arrays, dt, wells, false, jacobian_, pool_);
  } else if (crossBand_) {
    AssembleCrossBandJacobian(c, st, arrays, dt, wells, *crossBand_);
  } else {
    // The band Jacobian, zero-filled afresh for each assembly as the band solvers expect.
    DimMatrix(st.Jacobian, 2 * c.NBlocks, BandRowLength(ImplicitHalfWidth(c.Nx)));
    AssembleJacobianAt(c, st, arrays, dt, wells, false);
  }
}

// NewtonRhs is 1-based, the block matrix's vectors 0-based.
TLinearSolveStatus TNewtonLinearSystem::Solve(const TCase& c, TState& st) {
  RequireFits(c, st);
  if (crossBand_) return crossBand_->Solve(st.NewtonRhs);
  if (!sparse_) {
    if (kind_ == TSolverKind::kSparlin) {
      SolveNewtonSparse(c, st);
    } else {
      SolveNewtonBand(c, st, bandWork_);
    }
    TLinearSolveStatus status;
    status.Converged = true;
    return status;
  }
  // NewtonRhs is 1-based: its entry k + 1 is the system's k.
  ParallelFor(pool_, rhs_.size(), [&](std::size_t first, std::size_t last) {
    for (std::size_t k = first; k < last; ++k) {
      rhs_[k] = st.NewtonRhs[k + 1];
      delta_[k] = 0.0;
    }
  }, 8192);
  const TLinearSolveStatus status = solver_->Solve(jacobian_, rhs_, delta_, false);
  if (status.Converged)
    ParallelFor(pool_, delta_.size(), [&](std::size_t first, std::size_t last) {
      for (std::size_t k = first; k < last; ++k) st.NewtonRhs[k + 1] = delta_[k];
    }, 8192);
  return status;
}

TNewtonLinearSystem& TNewtonWorkspace::SystemFor(const TCase& c) {
  if (!system_ || !system_->Fits(c.Nx, c.Ny, c.LinSolver)) {
    system_.reset();  // the old system's memory goes before the new one is made
    system_ = std::make_unique<TNewtonLinearSystem>(c, c.LinSolver, nullptr, pool_);
  }
  return *system_;
}

void TNewtonWorkspace::Use(std::unique_ptr<TNewtonLinearSystem> system) { system_ = std::move(system); }

void TNewtonWorkspace::Release() {
  system_.reset();
  Assembly = TAssemblyArrays{};
}

}  // namespace palvane
