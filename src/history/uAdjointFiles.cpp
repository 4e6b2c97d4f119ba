#include "history/uAdjointFiles.h"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "core/Errors.h"
#include "core/InputFile.h"
#include "core/OutputFiles.h"
#include "core/RunControl.h"
#include "core/TextFormats.h"

namespace palvane {

namespace fs = std::filesystem;

namespace {

// AdjointDirectory(c) + ModelName + "_" + n: the state file of time step n (no extension).
std::string StateFileName(const TCase& c, int n) {
  return AdjointDirectory(c) + c.ModelName + "_" + std::to_string(n);
}

// True for the name of a state file of this case: ModelName, "_", then digits only.
bool IsStateFileOfCase(const TCase& c, const std::string& name) {
  const std::string prefix = c.ModelName + "_";
  if (name.size() <= prefix.size() || !name.starts_with(prefix)) return false;
  return name.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

}  // namespace

std::string AdjointDirectory(const TCase& c) { return c.OutputFolder + "prime/"; }

// Two header lines (step number, time at the end of the step with 4 decimals), then StateVec[1..2
// NBlocks] one value a line in the 23-character real format.
void WriteStateFile(const TCase& c, const TState& st, int n, double dt) {
  const std::string name = StateFileName(c, n);
  const int size = 2 * c.NBlocks;
  if (static_cast<int>(st.StateVec.size()) < size + 1)
    throw TRunError("state file " + name + ": the state vector holds fewer than " +
                    std::to_string(size) + " values");
  // Another case sharing the directory removes it when it ends and finds it empty.
  std::error_code ignored;
  fs::create_directories(AdjointDirectory(c), ignored);
  std::ofstream file;
  CreateOutputFile(file, name);
  file << "-- TIMESTEP # " << FormatInt(n) << '\n';
  file << "-- TIME : " << FormatFixed(st.CumTime - st.ReportStepSize + dt, 0, 4) << '\n';
  for (int k = 1; k <= size; ++k) file << FormatReal(st.StateVec[k]) << '\n';
  CloseOutputFile(file, name);
}

// Skips the two header lines, then reads 2*NBlocks free-format numbers, one from each line.
void ReadStateFile(const TCase& c, int n, TVector& V) {
  const std::string name = StateFileName(c, n);
  const int size = 2 * c.NBlocks;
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

// Deletes this case's state files from the scratch directory, then the directory when nothing is
// left in it: another case's state files and anything else a user put there stay. Links are never
// followed: a "prime" that is itself a link is removed as a link, and a link inside it with a
// state file's name is removed without touching what it points to. Failures are ignored.
void RemoveAdjointFiles(const TCase& c) {
  const fs::path directory = fs::path(c.OutputFolder + "prime");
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
    if (!fs::is_directory(it->symlink_status(entryError)) && !entryError &&
        IsStateFileOfCase(c, it->path().filename().string()))
      entries.push_back(it->path());
  }
  for (const fs::path& entry : entries) fs::remove(entry, error);
  fs::remove(directory, error);
}

// The scratch directory of the state files holds none of this case's at the start: this case's
// old ones are removed, then the directory is made if it is not there.
void PrepareScratchDirectory(const TCase& c) {
  const std::string directory = AdjointDirectory(c);
  std::error_code error;
  if (fs::exists(fs::symlink_status(directory, error))) RemoveAdjointFiles(c);
  if (fs::is_directory(directory, error)) return;
  fs::create_directory(directory, error);
  if (error || !fs::is_directory(directory, error))
    throw TRunError("cannot create the scratch directory " + directory + ": " +
                    (error ? error.message() : std::string("it is not a folder")));
}

// The step ends StepTimes[NSteps] days into the run; the state file counts its time from the start
// of the report step, which began ReportStepSize before CumTime.
void WriteAcceptedStateFile(const TCase& c, const TState& st) {
  WriteStateFile(c, st, st.NSteps, st.StepTimes[st.NSteps] - (st.CumTime - st.ReportStepSize));
}

int StartStateFiles(const TCase& c, const TState& st, TRunControl& control) {
  if (c.Method == TFormulation::kImpes) return 0;
  return control.AttachAcceptedStepObserver([&c, &st] { WriteAcceptedStateFile(c, st); });
}

void StopStateFiles(TRunControl& control, int handle) {
  if (handle != 0) control.DetachAcceptedStepObserver(handle);
}

// ---------------------------------------------------------------------------------------------

}  // namespace palvane
