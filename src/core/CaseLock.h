// The lock that lets one run at a time work on a case: a lock file beside the outputs, held with
// an advisory file lock that the system releases when the process ends, however it ends, so that
// a run that died never leaves its case locked.
#pragma once

#include <string>

namespace palvane {

// One held lock, released when the object goes.
class TCaseLock {
 public:
  TCaseLock() = default;
  ~TCaseLock() { Unlock(); }
  TCaseLock(const TCaseLock&) = delete;
  TCaseLock& operator=(const TCaseLock&) = delete;

  // Takes the lock of the lock file `path`. A file made here gets this process's id at once; a
  // file that was there before (the lock file of a run that died, or a file of the user's of that
  // name) is left as it is until Stamp, so that a case that reads it can be refused unharmed. A
  // lock this object holds on `path` already is kept as it is, any other one it holds is released.
  // False when another holder has it (another process, or another lock object of this one);
  // `holder` then gives the process id its file names.
  // Raises TRunError "cannot write in the folder FOLDER: reason" when the folder may not be
  // written in, "cannot write PATH: reason" when the file cannot be made for another reason.
  bool Lock(const std::string& path, std::string& holder);
  // Writes this process's id in the lock file held, once the case is known not to read it.
  void Stamp();
  // Releases the lock and removes the lock file when it is the lock's own (made or stamped here);
  // a file that was there before and never stamped stays; nothing when no lock is held.
  void Unlock();
  bool Held() const { return file_ >= 0; }

 private:
  int file_ = -1;
  std::string path_;
  // Whether the file at path_ is the lock's own: made by this lock or stamped with this process's
  // id. A file that was there before the lock is the user's until the case is known not to read it.
  bool owned_ = false;
};

}  // namespace palvane
