/*
 * Creates, flushes and closes a case's output files, and turns a failure into a TRunError that
 * names the path. The functions that take a stream and a path work on the file itself; those that
 * take TRunFiles also keep the OpenOutputs list, which ties an open stream's address to its path.
 * A stream must therefore stay in place while it is listed. Removing old results and creating
 * files share ClearPath, so a link at an output path is deleted, not written through.
 */
#include "core/OutputFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "core/Errors.h"

namespace palvane {

namespace fs = std::filesystem;

namespace {

std::vector<TOpenOutput>::iterator Find(TRunFiles& files, const std::ofstream& file) {
  std::vector<TOpenOutput>& outputs = files.OpenOutputs;
  return std::find_if(outputs.begin(), outputs.end(),
                      [&file](const TOpenOutput& output) { return output.File == &file; });
}

std::string PathOf(TRunFiles& files, const std::ofstream& file) {
  const auto output = Find(files, file);
  return output == files.OpenOutputs.end() ? std::string("an output file") : output->Path;
}

void Forget(TRunFiles& files, const std::ofstream& file) {
  const auto output = Find(files, file);
  if (output != files.OpenOutputs.end()) files.OpenOutputs.erase(output);
}

// Removes whatever is at `path` unless it is a directory, without following a link.
void ClearPath(const std::string& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (error || !fs::exists(status)) return;
  // A directory is refused here with EISDIR, since fs::remove would delete an empty one.
  if (fs::is_directory(status)) FailWrite(path, EISDIR);
  if (!fs::remove(path, error) && error) FailWrite(path, error.value());
}

// Flushes `file` and raises when it or any earlier write to it failed.
// The device and inode of a directory entry (`follow`: of the file a link there leads to).
struct TFileId {
  dev_t Device = 0;
  ino_t Inode = 0;
  bool operator==(const TFileId&) const = default;
};

bool IdOf(const std::string& path, bool follow, TFileId& id) {
  struct stat info {};
  if ((follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0) return false;
  id = {info.st_dev, info.st_ino};
  return true;
}

}  // namespace

std::vector<std::string> CaseOutputPaths(const TCase& c) {
  std::vector<std::string> paths;
  for (const std::string_view extension : kResultExtensions)
    paths.push_back(OutputPath(c, std::string(extension)));
  paths.push_back(OutputPath(c, ".lock"));
  return paths;
}

TPathClash FindPathClash(const std::vector<std::string>& readPaths,
                         const std::vector<std::string>& writtenPaths) {
  for (const std::string& read : readPaths) {
    TFileId entry, target;
    const bool hasEntry = IdOf(read, false, entry);
    // If a.dat is a link to b.dat, entry identifies the link and target identifies b.dat, so a
    // written path that is either one clashes.
    const bool hasTarget = IdOf(read, true, target);
    for (const std::string& written : writtenPaths) {
      TFileId id;
      if (!IdOf(written, false, id)) continue;
      if ((hasEntry && id == entry) || (hasTarget && id == target)) return {read, written};
    }
  }
  return {};
}

// The parts are joined with no separator: "runs/", "A" and ".out" give runs/A.out, while "runs"
// would give runsA.out.
std::string OutputPath(const TCase& c, const std::string& extension) {
  return c.OutputFolder + c.ModelName + extension;
}

void MakeOutputFolder(const TRunOptions& options) {
  if (options.OutputDir.empty()) return;
  const std::string& folder = options.OutputDir;
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) throw TRunError("cannot create the output folder " + folder + ": " + error.message());
  if (!fs::is_directory(folder, error))
    throw TRunError("cannot create the output folder " + folder + ": it is not a folder");
}

// The extension .lock is not among kResultExtensions, so the lock file stays in place.
void RemoveEarlierResults(const TCase& c) {
  for (const std::string_view extension : kResultExtensions)
    ClearPath(OutputPath(c, std::string(extension)));
}

void CreateOutputFile(std::ofstream& file, const std::string& path) {
  ClearPath(path);
  // Reset after ClearPath, whose system calls may set errno, so that the reason reported belongs
  // to the open.
  errno = 0;
  file.clear();
  file.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!file.is_open()) FailWrite(path, errno);
}

void FlushOutputFile(std::ofstream& file, const std::string& path) {
  if (!file.is_open()) return;
  errno = 0;
  file.flush();
  // The stream's error bits persist, so a write that failed earlier is caught here too; errno may
  // then still be 0, and the reason becomes "write error".
  if (!file.good()) FailWrite(path, errno);
}

void CloseOutputFile(std::ofstream& file, const std::string& path) {
  if (!file.is_open()) return;
  errno = 0;
  file.flush();
  const bool flushed = file.good();
  // Kept before the close, which may change errno; the file is closed even when the flush failed.
  const int flushError = errno;
  file.close();
  if (!flushed) FailWrite(path, flushError);
  if (file.fail()) FailWrite(path, errno);
}

void CreateOutputFile(TRunFiles& files, std::ofstream& file, const std::string& path) {
  if (file.is_open()) CloseOutputFile(files, file);
  CreateOutputFile(file, path);
  // Listed only once open, so a failed creation adds no entry.
  files.OpenOutputs.push_back({&file, path});
}
void FlushOutputFiles(TRunFiles& files) {
  for (const TOpenOutput& output : files.OpenOutputs)
    FlushOutputFile(*output.File, output.Path);
}

void CloseOutputFile(TRunFiles& files, std::ofstream& file) {
  if (!file.is_open()) {
    Forget(files, file);
    return;
  }
  const std::string path = PathOf(files, file);
  // The path is copied first because this erases the entry that holds it; the entry goes before
  // the close so that a raise there leaves no stale one.
  Forget(files, file);
  CloseOutputFile(file, path);
}

void AbandonOutputFiles(TRunFiles& files) {
  for (const TOpenOutput& output : files.OpenOutputs)
    if (output.File->is_open()) output.File->close();
  files.OpenOutputs.clear();
}

void FailWrite(const std::string& path, int errorNumber) {
  const std::string reason =
      errorNumber != 0 ? std::generic_category().message(errorNumber) : std::string("write error");
  throw TRunError("cannot write " + path + ": " + reason);
}

}  // namespace palvane
