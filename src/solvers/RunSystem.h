// The one linear system of a kind that a run keeps from one time step to the next: made on first
// use for the grid and the solver of the model, and made afresh when either has changed since.
#pragma once

#include <memory>

#include "core/uGlobalVariables.h"

namespace palvane {

// T is made as T(kind) and answers Fits(nx, ny, kind) for the model's solver kind.
template <class T>
class TRunSystem {
 public:
  T& Get() {
    if (!system_ || !system_->Fits(Nx, Ny, LinSolver)) {
      system_.reset();  // the old system's memory goes before the new one is made
      system_ = std::make_unique<T>(LinSolver);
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
