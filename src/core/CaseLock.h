// The lock that lets one run at a time work on a case: a lock file beside the outputs, held with
// an advisory file lock that the system releases when the process ends, however it ends, so that
// a run that died never leaves its case locked.
#pragma once

#include <string>

namespace palvane {

// Takes the lock of the lock file `path`, creating the file, and writes this process's id in it;
// a lock this process holds on `path` already is kept as it is, any other one it holds is
// released. False when another process holds it; `holder` then gives that process's id as its file says.
// Raises TRunError "cannot write in the folder FOLDER: reason" when the folder may not be written
// in, "cannot write PATH: reason" when the file cannot be made for another reason.
bool LockCase(const std::string& path, std::string& holder);
// Removes the lock file and releases the lock; nothing when none is held.
void UnlockCase();

}  // namespace palvane
