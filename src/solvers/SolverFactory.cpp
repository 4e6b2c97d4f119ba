#include "solvers/SolverFactory.h"

#include "solvers/Cpr.h"
#include "solvers/SparseLu.h"

namespace palvane {

std::unique_ptr<TBlockSolver> MakeBlockSolver(const std::string& word, const TKrylovSettings& settings) {
  if (word == "CPR") return std::make_unique<TCprBlockSolver>(settings);
  if (word == "SPARSELU") return std::make_unique<TSparseLuBlockSolver>();
  return nullptr;
}

std::unique_ptr<TScalarSolver> MakeScalarSolver(const std::string& word, const TKrylovSettings& settings) {
  if (word == "CPR") return std::make_unique<TAmgScalarSolver>(settings);
  if (word == "SPARSELU") return std::make_unique<TSparseLuScalarSolver>();
  return nullptr;
}

}  // namespace palvane
