#include "core/CaseLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "core/Errors.h"
#include "core/OutputFiles.h"

namespace palvane {

namespace {

// The first line of the open lock file `fd`, which names the process that holds it.
std::string HolderOf(int fd) {
  char text[32] = {};
  const ssize_t size = ::pread(fd, text, sizeof text - 1, 0);
  std::string holder(text, size > 0 ? static_cast<std::size_t>(size) : 0);
  const std::size_t end = holder.find('\n');
  return end == std::string::npos ? holder : holder.substr(0, end);
}

// True when the open file `fd` is still the file at `path`: the run that held the lock may have
// removed it between our opening and our locking, and a lock on a removed file guards nothing.
bool StillAtPath(int fd, const std::string& path) {
  struct stat opened {
  }, current{};
  return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &current) == 0 &&
         opened.st_dev == current.st_dev && opened.st_ino == current.st_ino;
}

void WriteProcessId(int fd, const std::string& path) {
  const std::string text = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) != 0 ||
      ::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
    FailWrite(path, errno);
}

// The folder of the lock file `path` cannot be written in: the message names the folder.
[[noreturn]] void FailFolder(const std::string& path, int error) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
  throw TRunError("cannot write in the folder " + folder + ": " +
                  std::generic_category().message(error));
}

// Opens the lock file `path`, made afresh when it is missing (then `created`), never through a link.
// -1 with errno set when it cannot be opened.
int OpenLockFile(const std::string& path, bool& created) {
  const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC;
  const int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0644);
  created = fd >= 0;
  if (fd >= 0 || errno != EEXIST) return fd;
  return ::open(path.c_str(), flags);
}

}  // namespace

bool TCaseLock::Lock(const std::string& path, std::string& holder) {
  // Taken already (by the caller of a run, before the run's own claim): kept without a gap.
  if (file_ >= 0 && path_ == path && StillAtPath(file_, path)) return true;
  Unlock();
  for (int attempt = 0; attempt < 100; ++attempt) {
    bool created = false;
    const int fd = OpenLockFile(path, created);
    if (fd < 0) {
      // A link at the lock path is removed, never followed; a file removed in between is made anew.
      if (errno == ELOOP && ::unlink(path.c_str()) == 0) continue;
      if (errno == ENOENT) continue;
      if (errno == EACCES || errno == EROFS || errno == EPERM) FailFolder(path, errno);
      FailWrite(path, errno);
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      holder = HolderOf(fd);
      ::close(fd);
      if (error == EWOULDBLOCK) return false;
      FailWrite(path, error);
    }
    if (!StillAtPath(fd, path)) {
      ::close(fd);
      continue;
    }
    file_ = fd;
    path_ = path;
    owned_ = created;
    if (created) WriteProcessId(fd, path);
    return true;
  }
  FailWrite(path, EAGAIN);
}

void TCaseLock::Stamp() {
  if (file_ < 0 || owned_) return;
  WriteProcessId(file_, path_);
  owned_ = true;
}

void TCaseLock::Unlock() {
  if (file_ < 0) return;
  if (owned_) ::unlink(path_.c_str());
  ::close(file_);
  file_ = -1;
  path_.clear();
  owned_ = false;
}

}  // namespace palvane
