// "palvane ensemble run DIR": every member that has not finished is run through the chosen
// backend; a member that fails is reported and run once more. Every backend runs the same member
// command, "palvane ensemble run-member DIR K" unless its caller gives another, so they all leave
// the same files.
#pragma once

#include <string>
#include <vector>

#include "core/CaseLock.h"
#include "ensemble/EnsembleFolder.h"

namespace palvane {

enum class TBackend { kLocal, kParallel, kSlurm };

// The command each backend runs for a member: palvane with the words of Before, the ensemble
// folder, the member's number, then the words of After, each handed over as it is.
struct TMemberCommand {
  std::vector<std::string> Before = {"ensemble", "run-member"};
  std::vector<std::string> After;
  // The place of the member's number among the words of MemberCommandLine: after the program,
  // Before and the folder.
  std::size_t MemberWord() const { return Before.size() + 2; }
};

struct TRunSettings {
  TBackend Backend = TBackend::kLocal;
  int Jobs = 0;                       // -j: members at once (0: one per core); Slurm's %K throttle
  std::string SshLoginFile;           // --sshloginfile of GNU parallel
  std::vector<std::string> Sbatch;    // --sbatch OPTION, each passed to sbatch as it is
  int MemberTimeout = 0;              // --member-timeout: seconds a member may run (0: no bound)
  bool Quiet = false;
  TMemberCommand Command;             // what runs for each member
};

// The words of settings.Command for `member` of `ensemble`, the program's own path first.
std::vector<std::string> MemberCommandLine(const TEnsembleFolder& ensemble, const TRunSettings& settings, int member);

// `text` as a whole number of at least `minimum`; false when it is not one.
bool ParseWholeNumber(const std::string& text, int minimum, int& value);

// Reads the backend's options from argv[first..argc-1] into `settings`; the words it does not know
// are left in `rest`. False with `problem` set for an option it cannot use.
bool ParseRunSettings(int argc, char** argv, int first, TRunSettings& settings,
                      std::vector<std::string>& rest, std::string& problem);

// While it lives, this process holds the lock of the ensemble folder (DIR/ensemble.lock), so that
// one run or match at a time works on its members. When another process holds it, nothing is
// written: Held() is false, after a message naming `program` `command` and that process.
class TEnsembleClaim {
 public:
  TEnsembleClaim(const TEnsembleFolder& ensemble, const std::string& command,
                 const std::string& program = "palvane ensemble");
  bool Held() const { return lock_.Held(); }

 private:
  TCaseLock lock_;
};

// One round of `members` through the chosen backend, without reruns, adding those stopped by their
// timeout to `timedOut`; false with `problem` when the backend cannot run. A stop signal is passed
// on to the running members (see TPassedOnStopSignals).
bool RunMembersOnce(const TEnsembleFolder& ensemble, const std::vector<int>& members, const TRunSettings& settings,
                    std::vector<int>& timedOut, std::string& problem);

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
