/*
 * Turns the bundled waterflood example into an n x n deck by text substitution, writes it to a
 * temporary folder and loads it through the program's own reader and builders. The model lives in
 * global state, so a call begins with a reset, and the caller picks up Jacobian and NewtonRhs from
 * the globals afterwards. The folder is removed once the deck has been read, or when reading
 * throws.
 */
#include "FiveSpotSystem.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core/uGlobalVariables.h"
#include "implicit/uIMPLICIT.h"
#include "input/uReadInputData.h"
#include "model/uGrid.h"
#include "model/uInitialization.h"
#include "wells/uPeaceman.h"

namespace palvane::bench {
namespace {

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Changes the first match only. A missing pattern throws, so an edited example stops the benchmark
// instead of quietly yielding a different deck.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("no \"" + from + "\" in the example");
  return text.replace(at, from.size(), to);
}

// A map item of the deck listing the value of every block, x fastest.
template <class F>
std::string MapItem(const std::string& keyword, int n, F valueAt) {
  std::ostringstream item;
  item.precision(10);
  item << keyword << " ALL\n";
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) item << ' ' << valueAt(i, j);
    item << '\n';
  }
  return item.str();
}

// The quarter five-spot deck of n x n blocks, fully implicit with the band solver word.
std::string FiveSpotDeck(int n) {
  std::string deck = ReadWholeFile(std::string(PALVANE_EXAMPLES) + "/waterflood-3x2.dat");
  // Runs from 0 at block (1, 1) to 1 at block (n, n), for n of 2 or more.
  const auto distance = [n](int i, int j) { return (i - 1 + j - 1) / (2.0 * (n - 1)); };
  deck = Replace(deck, "\n3             -- Nx", "\n" + std::to_string(n) + " -- Nx");
  deck = Replace(deck, "\n2             -- Ny", "\n" + std::to_string(n) + " -- Ny");
  deck = Replace(deck, "PERMX   ALL\n  100 120 150\n  100 120 150\n", "PERMX   CONST 120.0\n");
  deck = Replace(deck, "PRESSURE CONST 3000.0\n", MapItem("PRESSURE", n, [&](int i, int j) {
                   return 3500.0 - 1000.0 * distance(i, j);
                 }));
  deck = Replace(deck, "SATURATION CONST 0.2\n", MapItem("SATURATION", n, [&](int i, int j) {
                   const double d = distance(i, j);
                   // Saturation falls from 0.7 at the injector to 0.2 at the front: d = 0.3 gives
                   // 0.2 + 0.5 * sqrt(0.25) = 0.45.
                   return d < 0.4 ? 0.2 + 0.5 * std::sqrt(1.0 - d / 0.4) : 0.2;
                 }));
  deck = Replace(deck, "\nIMPES\nBAND\n", "\nIMPLICIT\nBAND\nDEFAULT\nDEFAULT\nDEFAULT\n");
  deck = Replace(deck, "1 1 1 0 0", "0 0 0 0 0");
  return Replace(deck, "\n3 2 0.25", "\n" + std::to_string(n) + " " + std::to_string(n) + " 0.25");
}

}  // namespace

void AssembleFiveSpot(int n) {
  ResetModelState();
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("palvane-bench-" + std::to_string(n));
  std::filesystem::create_directories(dir);
  InputFileName = (dir / "fivespot.dat").string();
  {
    // The inner scope closes the stream, so the whole deck is on disk before DataFile opens it.
    std::ofstream deck(InputFileName, std::ios::binary);
    deck << FiveSpotDeck(n);
  }
  std::ostringstream console;
  std::streambuf* const cout = std::cout.rdbuf(console.rdbuf());
  try {
    if (!DataFile.Open(InputFileName)) throw std::runtime_error("cannot open " + InputFileName);
    ReadInputData();
    CheckInputData();
    ComputeBulkVolume();
    SetNullBlocks();
    ComputeWellIndex();
    ComputeTransmissibility();
    InitializeState();
    ReportStep = 1;
    ReadRecurrentData();
    DataFile.Close();
  } catch (...) {
    std::cout.rdbuf(cout);
    std::filesystem::remove_all(dir);
    throw;
  }
  // std::cout must get its own buffer back before `console` is destroyed, here as in the handler
  // above.
  std::cout.rdbuf(cout);
  std::filesystem::remove_all(dir);
  if (InputError) throw std::runtime_error("the five-spot deck is refused:\n" + console.str());

  NSteps = 1;
  Dt = 0.1;
  DimVector(NewtonRhs, 2 * NBlocks);
  ComputeImplicitPhaseTrans();
  ComputeResidual();
  // Two unknowns per block give a half-width of 2 Nx + 1 on either side of the diagonal, hence 4
  // Nx + 3 columns: 203 for Nx = 50.
  DimMatrix(Jacobian, 2 * NBlocks, 4 * Nx + 3);
  AssembleJacobian(Dt);
}

}  // namespace palvane::bench
