// "palvane ensemble run DIR": every member that has not finished is run through the chosen
// backend; a member that fails is reported and run once more. Every backend runs the same
// "palvane ensemble run-member DIR K" in the member's folder, so they all leave the same files.
#pragma once

#include <string>
#include <vector>

#include "core/CaseLock.h"
#include "ensemble/EnsembleFolder.h"

namespace palvane {

enum class TBackend { kLocal, kParallel, kSlurm };

struct TRunSettings {
  TBackend Backend = TBackend::kLocal;
  int Jobs = 0;                       // -j: members at once (0: one per core); Slurm's %K throttle
  std::string SshLoginFile;           // --sshloginfile of GNU parallel
  std::vector<std::string> Sbatch;    // --sbatch OPTION, each passed to sbatch as it is
  int MemberTimeout = 0;              // --member-timeout: seconds a member may run (0: no bound)
  bool Quiet = false;
};

// `text` as a whole number of at least `minimum`; false when it is not one.
bool ParseWholeNumber(const std::string& text, int minimum, int& value);

// Reads the backend's options from argv[first..argc-1] into `settings`; the words it does not know
// are left in `rest`. False with `problem` set for an option it cannot use.
bool ParseRunSettings(int argc, char** argv, int first, TRunSettings& settings,
                      std::vector<std::string>& rest, std::string& problem);

// While it lives, this process holds the lock of the ensemble folder (DIR/ensemble.lock), so that
// one run or match at a time works on its members. When another process holds it, nothing is
// written: Held() is false, after a message naming `command` and that process.
class TEnsembleClaim {
 public:
  TEnsembleClaim(const TEnsembleFolder& ensemble, const std::string& command);
  bool Held() const { return lock_.Held(); }

 private:
  TCaseLock lock_;
};

// Runs the members of `members` that have not finished, then those that failed once more (not
// those stopped by the member timeout, which would most likely hang again); returns the members
// that did not finish. SIGINT and SIGTERM are passed on to the running members, and once they
// have ended, where the ensemble stopped is written to standard error and TInterruption raised.
std::vector<int> RunUnfinishedMembers(const TEnsembleFolder& ensemble, const std::vector<int>& members,
                                      const TRunSettings& settings);

// The members 1..N of the ensemble.
std::vector<int> AllMembers(const TEnsembleFolder& ensemble);

// "palvane ensemble run DIR [options]"; returns the exit status.
int RunEnsembleRun(int argc, char** argv);

// The usage lines of the backend options, shared by run and match.
std::string BackendOptionsText();

}  // namespace palvane
