/*
 * Runs one member of an ensemble in this process and leaves its log, fit and exit status in the
 * member's folder. The order matters: the folder and number are checked, the member's lock is
 * taken, the earlier run is dropped, and only then is the console sent to the log. The case runs
 * under that same lock, and a hook called with the adjoint result writes the fit. The status file
 * comes last, after the log has been flushed.
 */
#include "ensemble/MemberRun.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "drivers/RunCommand.h"
#include "core/CaseLock.h"
#include "core/ExitStatus.h"
#include "core/OutputFiles.h"
#include "core/RunControl.h"
#include "ensemble/EnsembleFolder.h"
#include "history/uObservedData.h"
#include "reports/uCsvSummary.h"

namespace palvane {

namespace {

// member.fit of the run just finished: the objective, then one line per active datum.
void WriteMemberFit(const TCase& c, const TState& st, const std::string& path,
                    const TAdjointResult& result) {
  std::ofstream file;
  CreateOutputFile(file, path);
  file << "-- objective of the run, then per active datum: time, series, kind, data, standard "
          "deviation, simulated value\n"
       << "OBJECTIVE " << CsvNumber(result.ObjDamp) << '\n';
  for (int m = 1; m <= c.NObsTimes; ++m) {
    // Times and series are numbered from 1. The state is looked up at the step that StepOfTime
    // gives for the record's time.
    const TObsData& record = c.ObsData[m];
    const int n = StepOfTime(st, record.Time);
    for (int j = 1; j <= c.NObsWells; ++j) {
      if (record.Active[j] <= 0) continue;
      // The datum written is the one chosen by PerturbObs, so the file shows the perturbed value
      // when perturbation is on.
      const double data = c.PerturbObs ? record.Perturbed[j] : record.Observed[j];
      // The deviation is scaled by DampFactor: a Sigma of 2 with a factor of 3 is written as 6.
      file << "DATUM " << CsvNumber(record.Time) << ' ' << c.ObsWells[j].Name << ' ' << c.ObsWells[j].Kind
           << ' ' << CsvNumber(data) << ' ' << CsvNumber(c.DampFactor * record.Sigma[j]) << ' '
           << CsvNumber(SimulatedValue(c, st, j, n)) << '\n';
    }
  }
  CloseOutputFile(file, path);
}

}  // namespace

int RunEnsembleMember(const std::string& folder, int member) {
  TEnsembleFolder ensemble;
  try {
    ensemble = ReadEnsembleFolder(folder);
  } catch (const std::exception& error) {
    std::cerr << "palvane ensemble run-member: " << error.what() << '\n';
    return kExitInputError;
  }
  if (member < 1 || member > ensemble.Members) {
    std::cerr << "palvane ensemble run-member: no member " << member << " in " << ensemble.Folder << '\n';
    return kExitUsage;
  }
  // The member's case lock (the one its run takes) comes first: a member that is running already
  // keeps its log, status and results untouched.
  const std::string lock = ensemble.MemberFile(member, "member.lock");
  std::string holder;
  TCaseLock caseLock;
  try {
    if (!caseLock.Lock(lock, holder)) {
      std::cerr << "palvane ensemble run-member: member " << member << " of " << ensemble.Folder
                << " is already running" << (holder.empty() ? std::string() : " (process " + holder + ")")
                << "; its lock file is " << lock << '\n';
      return kExitCaseRunning;
    }
  } catch (const std::exception& error) {
    std::cerr << "palvane ensemble run-member: " << error.what() << '\n';
    return kExitRunFailure;
  }
  // Done only under the lock, so another process's running member does not lose its files.
  ForgetMemberRun(ensemble, member);
  const std::string log = ensemble.MemberFile(member, "run.log");
  // Messages up to here go to the caller's standard error; later ones go to run.log.
  if (!SendConsoleTo(log)) {
    std::cerr << "palvane ensemble run-member: cannot write " << log << '\n';
    return kExitRunFailure;
  }

  TCommandLine line;
  line.Quiet = true;
  line.InputFile = ensemble.MemberFile(member, "member.dat");
  line.Options.OutputDir = ensemble.MemberFolder(member);
  ForgetStopSignals();
  const std::string fit = ensemble.MemberFile(member, "member.fit");
  TRunHooks hooks;
  // The hook holds `fit` by reference, so that string must live until RunCase returns.
  hooks.AfterAdjoint = [&](const TCase& c, const TState& st, std::ostream&, const TAdjointResult& result) {
    WriteMemberFit(c, st, fit, result);
  };
  // Stays a failure unless RunCase returns, so an exception is recorded as a failed run.
  int status = kExitRunFailure;
  try {
    status = RunCase(line, hooks, caseLock);
  } catch (const std::exception& error) {
    std::cerr << "palvane: " << error.what() << '\n';
  }
  ReleaseStopSignals();
  caseLock.Unlock();
  // Both output layers are flushed, so the log is written out before the status appears.
  std::cout.flush();
  std::fflush(stdout);
  WriteStatusFile(ensemble.MemberFile(member, "status"), status);
  return status;
}

void WriteStatusFile(const std::string& path, int status) {
  const std::string partial = path + ".partial";
  {
    // The inner block closes the file before the rename, so a reader of the final name does not
    // meet a half-written number.
    std::ofstream file(partial);
    file << status << '\n';
  }
  std::error_code error;
  std::filesystem::rename(partial, path, error);
}

bool SendConsoleTo(const std::string& log) {
  // Opening with "w" empties the log of an earlier run; "a" for standard error then keeps what
  // standard output has already put there.
  if (std::freopen(log.c_str(), "w", stdout) == nullptr || std::freopen(log.c_str(), "a", stderr) == nullptr)
    return false;
  // Line buffering passes each error message on at its line end instead of holding it until a
  // buffer fills.
  std::setvbuf(stderr, nullptr, _IOLBF, 0);
  return true;
}

}  // namespace palvane
