#include "history/uAdjointFiles.h"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "core/Errors.h"
#include "core/InputFile.h"
#include "core/TextFormats.h"
#include "core/uGlobalVariables.h"

namespace palvane {

namespace fs = std::filesystem;

namespace {

// WorkDir + "prime/" + ModelName + "_" + n: the state file of time step n (no extension).
std::string StateFileName(int n) { return AdjointDirectory() + ModelName + "_" + std::to_string(n); }

}  // namespace

std::string AdjointDirectory() { return WorkDir + "prime/"; }

// Two header lines (step number, time at the end of the step with 4 decimals), then StateVec[1..2
// NBlocks] one value a line in the 23-character real format.
void WriteStateFile(int n, double dt) {
  const std::string name = StateFileName(n);
  const int size = 2 * NBlocks;
  if (static_cast<int>(StateVec.size()) < size + 1)
    throw TRunError("state file " + name + ": the state vector holds fewer than " +
                    std::to_string(size) + " values");
  std::ofstream file(name, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!file.is_open()) throw TRunError("cannot create the state file " + name);
  file << "-- TIMESTEP # " << FormatInt(n) << '\n';
  file << "-- TIME : " << FormatFixed(CumTime - ReportStepSize + dt, 0, 4) << '\n';
  for (int k = 1; k <= size; ++k) file << FormatReal(StateVec[k]) << '\n';
  file.flush();
  const bool written = file.good();
  file.close();
  if (!written || file.fail()) throw TRunError("cannot write the state file " + name);
}

// Skips the two header lines, then reads 2*NBlocks free-format numbers, one from each line.
void ReadStateFile(int n, TVector& V) {
  const std::string name = StateFileName(n);
  const int size = 2 * NBlocks;
  if (static_cast<int>(V.size()) < size + 1)
    throw TRunError("state file " + name + ": the vector to read into holds fewer than " +
                    std::to_string(size) + " values");
  TInputFile file;
  if (!file.Open(name)) throw TRunError("cannot open the state file " + name);
  try {
    std::string header;
    for (int line = 1; line <= 2; ++line) {
      if (!file.ReadLine(header)) file.Fail("end of file while reading the state file header");
    }
    for (int k = 1; k <= size; ++k) {
      V[static_cast<std::size_t>(k)] = file.ReadReal("state value " + std::to_string(k));
      file.SkipRestOfLine();
    }
  } catch (const TInputError& error) {
    file.Close();
    throw TRunError(error.what());
  }
  file.Close();
}

// Deletes the plain files and links of the scratch directory and then the directory when it is
// empty. Links are never followed: a "prime" that is itself a link is removed as a link, and a
// link inside it is removed without touching what it points to. Subdirectories are left alone (the
// directory then stays). Failures are ignored.
void RemoveAdjointFiles() {
  const fs::path directory = fs::path(WorkDir + "prime");
  std::error_code error;
  const fs::file_status status = fs::symlink_status(directory, error);
  if (error) return;
  if (fs::is_symlink(status)) {
    fs::remove(directory, error);
    return;
  }
  if (!fs::is_directory(status)) return;

  std::vector<fs::path> entries;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    std::error_code entryError;
    if (!fs::is_directory(it->symlink_status(entryError)) && !entryError) entries.push_back(it->path());
  }
  for (const fs::path& entry : entries) fs::remove(entry, error);
  fs::remove(directory, error);
}

}  // namespace palvane
