// The output files of a case: where they go, what they are called, and their creation, flushing
// and closing, each checked. A failed write ends the run with "cannot write FILE: reason".
#pragma once

#include <array>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/Case.h"
#include "core/RunFiles.h"
#include "core/RunOptions.h"

namespace palvane {

// Every result file a case may write, by the extension that follows the case name. A run removes
// them all at its start, so that whatever is there after the run is this run's.
inline constexpr std::array<std::string_view, 13> kResultExtensions = {
    ".out",    ".pres",   ".sw",    ".well", ".grad",  ".debug",   ".csv",
    ".SMSPEC", ".UNSMRY", ".EGRID", ".INIT", ".UNRST", ".grad.csv"};

// The case's OutputFolder + its ModelName + extension.
std::string OutputPath(const TCase& c, const std::string& extension);

// Every file of the output folder that a run of the case removes or replaces: its result files
// and its lock file.
std::vector<std::string> CaseOutputPaths(const TCase& c);

// An input file that is one of the files a command replaces.
struct TPathClash {
  std::string Read, Written;  // both empty when there is none
};
// The first file of `readPaths` that one of `writtenPaths` is: the same directory entry, or the
// file that a link at the read path leads to (a hard link counts too), so that removing or
// truncating the written path would destroy the input. A written path that is a link of its own
// is no clash, since outputs remove a link and never write through it.
TPathClash FindPathClash(const std::vector<std::string>& readPaths,
                         const std::vector<std::string>& writtenPaths);

// Creates the command line's output folder when it is missing. Raises TRunError when it cannot be
// made or is not a folder.
void MakeOutputFolder(const TRunOptions& options);
// Removes this case's earlier result files (every extension above); a link is removed as a link,
// never followed. Raises TRunError for one that is there and cannot be removed.
void RemoveEarlierResults(const TCase& c);

// Opens `file` as a new regular file at `path`: a file, link or FIFO already at the path is
// removed first, so nothing is written through a link or blocks on a FIFO. Raises TRunError
// "cannot write PATH: reason" on failure.
void CreateOutputFile(std::ofstream& file, const std::string& path);
// Flushes `file`, written at `path`, and checks it (nothing when it is not open).
void FlushOutputFile(std::ofstream& file, const std::string& path);
// Flushes, checks and closes `file`, written at `path` (nothing when it is not open).
void CloseOutputFile(std::ofstream& file, const std::string& path);

// An output file of a run: CreateOutputFile, and the file kept in files.OpenOutputs, the list
// that FlushOutputFiles checks.
void CreateOutputFile(TRunFiles& files, std::ofstream& file, const std::string& path);
// Flushes every open output file of the list and checks it; raises TRunError "cannot write PATH:
// reason" for the first that failed.
void FlushOutputFiles(TRunFiles& files);
// Flushes, checks and closes `file` (nothing when it is not open), then drops it from the list.
void CloseOutputFile(TRunFiles& files, std::ofstream& file);
// Closes every file of the list without checking: the ending of a run that has already failed.
void AbandonOutputFiles(TRunFiles& files);

// The TRunError of a write to `path` that failed with the system error number `errorNumber`
// (0 when the system gave none).
[[noreturn]] void FailWrite(const std::string& path, int errorNumber);

}  // namespace palvane
