// The one linear system of a kind that a run keeps from one time step to the next: made on first
// use for the grid and the solver of the case, and made afresh when either has changed since. The
// run owns it; nothing of it outlives its owner.
#pragma once

#include <memory>

#include "core/Case.h"

namespace palvane {

// T is made as T(kind) and answers Fits(nx, ny, kind) for the case's solver kind.
template <class T>
class TRunSystem {
 public:
  T& Get(const TCase& c) {
    if (!system_ || !system_->Fits(c.Nx, c.Ny, c.LinSolver)) {
      system_.reset();  // the old system's memory goes before the new one is made
      system_ = std::make_unique<T>(c.LinSolver);
    }
    return *system_;
  }
  void Release() { system_.reset(); }
  // Makes `system` the run's for as long as it fits the grid and the solver.
  void Use(std::unique_ptr<T> system) { system_ = std::move(system); }

 private:
  std::unique_ptr<T> system_;
};

}  // namespace palvane
