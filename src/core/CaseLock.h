// The lock that lets one run at a time work on a case: a lock file beside the outputs, held with
// an advisory file lock that the system releases when the process ends, however it ends, so that
// a run that died never leaves its case locked.
#pragma once

#include <string>

namespace palvane {

// Takes the lock of the lock file `path`. A file made here gets this process's id at once; a file
// that was there before (the lock file of a run that died, or a file of the user's of that name)
// is left as it is until StampCaseLock, so that a case that reads it can be refused unharmed. A
// lock this process holds on `path` already is kept as it is, any other one it holds is released.
// False when another process holds it; `holder` then gives that process's id as its file says.
// Raises TRunError "cannot write in the folder FOLDER: reason" when the folder may not be written
// in, "cannot write PATH: reason" when the file cannot be made for another reason.
bool LockCase(const std::string& path, std::string& holder);
// Writes this process's id in the lock file held, once the case is known not to read it.
void StampCaseLock();
// Releases the lock and removes the lock file when it is the lock's own (made or stamped here); a
// file that was there before and never stamped stays; nothing when no lock is held.
void UnlockCase();

}  // namespace palvane
