#include "ensemble/EnsembleMatch.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "core/Case.h"
#include "core/Errors.h"
#include "core/ExitStatus.h"
#include "core/OutputFiles.h"
#include "core/RunControl.h"
#include "core/TextFormats.h"
#include "ensemble/EnsembleInit.h"
#include "ensemble/EnsembleRun.h"
#include "ensemble/MatchState.h"
#include "ensemble/Processes.h"
#include "optimisers/EnsembleSmoother.h"
#include "reports/uCsvSummary.h"

namespace palvane {

namespace {

struct TMatchSettings {
  int Iterations = 0;
  std::uint64_t Seed = 1;
  int MinMembers = 0;  // 0: no member may be lost
  bool Restart = false;    // --restart: go on with the match of the folder, its settings taken from it
  bool SeedGiven = false;
  TRunSettings Run;
};

// The match's own options with their smallest values.
struct TMatchOption {
  const char* Name;
  int Minimum;
  const char* Needs;
};
constexpr TMatchOption kMatchOptions[] = {{"--iterations", 1, "a whole number above 0"},
                                          {"--seed", 0, "a whole number"},
                                          {"--min-members", 2, "a number of members of at least 2"}};

bool ParseMatch(int argc, char** argv, TMatchSettings& settings, std::string& folder, std::string& problem) {
  std::vector<std::string> rest;
  if (!ParseRunSettings(argc, argv, 1, settings.Run, rest, problem)) return false;
  for (std::size_t k = 0; k < rest.size(); ++k) {
    const auto option = std::find_if(std::begin(kMatchOptions), std::end(kMatchOptions),
                                     [&](const TMatchOption& o) { return rest[k] == o.Name; });
    if (option != std::end(kMatchOptions)) {
      const std::string text = k + 1 < rest.size() ? rest[k + 1] : "";
      int value = 0;
      if (!ParseWholeNumber(text, option->Minimum, value)) {
        problem = "option " + rest[k] + " needs " + option->Needs + ", found \"" + text + "\"";
        return false;
      }
      if (rest[k] == "--seed") {
        settings.Seed = static_cast<std::uint64_t>(value);
        settings.SeedGiven = true;
      }
      else if (rest[k] == "--iterations") settings.Iterations = value;
      else settings.MinMembers = value;
      ++k;
    } else if (rest[k] == "--restart") {
      settings.Restart = true;
    } else if (folder.empty() && !rest[k].starts_with("-")) {
      folder = rest[k];
    } else {
      problem = "unknown option or second folder \"" + rest[k] + "\"";
      return false;
    }
  }
  if (folder.empty()) problem = "give the ensemble folder";
  else if (settings.Iterations < 1 && !settings.Restart)
    problem = "give the number of assimilations with --iterations K (or --restart to go on with a stopped match)";
  return problem.empty();
}

// The parameters of a member: its drawn maps' active-block values, kind after kind, then the
// standard normal scores of its updated scalars.
std::vector<double> MemberParameters(const TCase& c, const TEnsembleFolder& ensemble, int member) {
  std::vector<double> params;
  for (TMapKind kind : ensemble.Kinds) {
    const std::vector<double> values = ReadMemberParameters(c, ensemble, member, kind);
    params.insert(params.end(), values.begin(), values.end());
  }
  if (ensemble.Scalars.empty()) return params;
  const std::vector<double> scalars = ReadMemberScalars(ensemble, member);
  for (std::size_t k = 0; k < scalars.size(); ++k)
    if (IsUpdated(ensemble.Scalars[k])) params.push_back(ScalarToNormal(ensemble.Scalars[k], scalars[k]));
  return params;
}

std::size_t ActiveBlocks(const TCase& c) {
  std::size_t active = 0;
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) active += c.BlockActive[i][j] > 0 ? 1 : 0;
  return active;
}

// Writes the parameters of MemberParameters back: the maps, and the scalars mapped back from
// their scores into their bounds (the constant ones as they are).
void WriteParameters(const TCase& c, const TEnsembleFolder& ensemble, int member, const std::vector<double>& params) {
  std::filesystem::create_directories(ensemble.MemberFolder(member));
  const std::size_t perKind = ActiveBlocks(c);
  auto next = params.begin();
  for (TMapKind kind : ensemble.Kinds) {
    WriteMemberParameters(c, ensemble, member, kind, std::vector<double>(next, next + static_cast<std::ptrdiff_t>(perKind)));
    next += static_cast<std::ptrdiff_t>(perKind);
  }
  if (ensemble.Scalars.empty()) return;
  std::vector<double> scalars;
  for (const TScalarParameter& p : ensemble.Scalars)
    scalars.push_back(IsUpdated(p) && next != params.end() ? ScalarFromNormal(p, *next++) : ScalarFromNormal(p, 0.0));
  WriteMemberScalars(ensemble, member, scalars);
}

std::string MemberList(const std::vector<int>& members) {
  std::string list = members.size() == 1 ? "member " : "members ";
  for (std::size_t k = 0; k < members.size(); ++k) list += (k ? ", " : "") + std::to_string(members[k]);
  return list;
}

// --restart: the settings the folder's match was started with, those given on the command line
// kept so that BeginMatch refuses them when they differ. False with `problem` when there is none.
bool TakeStoredSettings(const TEnsembleFolder& ensemble, TMatchSettings& settings, std::string& problem) {
  TMatchState stored;
  if (!ReadMatchState(ensemble, stored)) {
    problem = "--restart: no match to go on with in " + ensemble.Folder + " (it holds no match.txt); start one with " +
              "--iterations K";
    return false;
  }
  if (settings.Iterations < 1) settings.Iterations = stored.Iterations;
  if (!settings.SeedGiven) settings.Seed = stored.Seed;
  return true;
}

// Where the match stands when it starts: a fresh match saves the prior (or, when DIR/iter-0 is
// there without a state, puts the prior back); a stopped one finishes installing a complete
// update. An empty `problem` when the command line fits the stored match.
TMatchState BeginMatch(const TCase& c, const TEnsembleFolder& ensemble, const TMatchSettings& settings,
                       std::string& problem) {
  namespace fs = std::filesystem;
  TMatchState state;
  std::error_code error;
  if (ReadMatchState(ensemble, state)) {
    if (state.Iterations != settings.Iterations || state.Seed != settings.Seed) {
      problem = MatchStatePath(ensemble) + ": the match in this folder was started with --iterations " +
                std::to_string(state.Iterations) + " --seed " + std::to_string(state.Seed) + " and has made " +
                std::to_string(state.Assimilated) + " assimilations; rerun it with those options to go on, or " +
                "remove " + MatchStatePath(ensemble) + " to start again from the prior";
      return state;
    }
    if (fs::is_directory(UpdateMaps(ensemble, state.Assimilated).Folder, error))
      InstallMaps(c, ensemble, UpdateMaps(ensemble, state.Assimilated));
    fs::remove_all(UpdateMaps(ensemble, state.Assimilated + 1).Folder, error);  // never completed
    ForgetIterations(ensemble, state.Assimilated + 1);  // none, unless kept by hand
    return state;
  }
  if (fs::is_directory(PriorMaps(ensemble).Folder, error)) RestorePrior(c, ensemble);
  else SavePrior(ensemble);
  ForgetIterations(ensemble, 0);  // the iterations of a match started again from the prior
  state.Iterations = settings.Iterations;
  state.Seed = settings.Seed;
  WriteMatchState(ensemble, state);
  return state;
}

// Opens DIR/match-objectives.csv keeping the rows of the iterations before `first`.
void OpenObjectiveTable(const TEnsembleFolder& ensemble, int first, std::ofstream& table) {
  const std::string path = ensemble.Folder + "/match-objectives.csv";
  std::vector<std::string> kept;
  std::ifstream earlier(path);
  for (std::string row; std::getline(earlier, row);) {
    int iteration = 0;
    if (ParseWholeNumber(row.substr(0, row.find(',')), 0, iteration) && iteration < first) kept.push_back(row);
  }
  earlier.close();
  CreateOutputFile(table, path);
  table << "iteration,member,objective\n";
  for (const std::string& row : kept) table << row << '\n';
}

// The results of one iteration's runs: the members whose simulated data the update can use.
struct TIterationRuns {
  std::vector<int> Used, Lost;
  TEnsemble Params, Predicted;
  std::vector<double> Observed, Sigma;
  double ObjectiveSum = 0.0;
  bool FinishedWithoutFit = false;  // a run ended well but left no objective
};

TIterationRuns GatherRuns(const TCase& c, const TEnsembleFolder& ensemble, const std::vector<int>& members, int iteration,
                          std::ofstream& table) {
  TIterationRuns runs;
  for (int member : members) {
    const TMemberFit fit = ReadMemberFit(ensemble, member);
    const bool finished = MemberStatus(ensemble, member) == 0 && fit.Found;
    runs.FinishedWithoutFit = runs.FinishedWithoutFit || (MemberStatus(ensemble, member) == 0 && !fit.Found);
    if (finished && runs.Observed.empty()) {
      runs.Observed = fit.Data;
      runs.Sigma = fit.Sigma;
    }
    if (!finished || fit.Simulated.size() != runs.Observed.size()) {
      runs.Lost.push_back(member);
      continue;
    }
    table << iteration << ',' << member << ',' << CsvNumber(fit.Objective) << '\n';
    runs.ObjectiveSum += fit.Objective;
    runs.Used.push_back(member);
    runs.Predicted.push_back(fit.Simulated);
    runs.Params.push_back(MemberParameters(c, ensemble, member));
  }
  table.flush();
  return runs;
}

// Decides what the members lost in this iteration mean: without --min-members the match stops
// (raising TRunError), with it they are left out for the rest of the match while enough remain.
void AcceptLosses(const TEnsembleFolder& ensemble, const TMatchSettings& settings, int iteration,
                  const TIterationRuns& runs, TMatchState& state) {
  if (runs.Lost.empty()) return;
  const std::string lost = std::to_string(runs.Lost.size()) + " of " +
                           std::to_string(runs.Used.size() + runs.Lost.size()) + " members lost in iteration " +
                           std::to_string(iteration) + " (" + MemberList(runs.Lost) + ")";
  if (settings.MinMembers == 0)
    throw TRunError(lost + "; repair them and rerun the match to go on, or let it go on without them " +
                    "with --min-members N");
  if (static_cast<int>(runs.Used.size()) < settings.MinMembers)
    throw TRunError(lost + ": " + std::to_string(runs.Used.size()) + " left, fewer than --min-members " +
                    std::to_string(settings.MinMembers));
  state.Lost.insert(state.Lost.end(), runs.Lost.begin(), runs.Lost.end());
  std::sort(state.Lost.begin(), state.Lost.end());
  WriteMatchState(ensemble, state);
  std::cerr << "palvane ensemble match: " << lost << ": going on with " << runs.Used.size() << '\n';
}

std::vector<int> ActiveMembers(const TEnsembleFolder& ensemble, const TMatchState& state) {
  std::vector<int> active;
  for (int member : AllMembers(ensemble))
    if (!std::binary_search(state.Lost.begin(), state.Lost.end(), member)) active.push_back(member);
  return active;
}

// Assimilation `next` (from 1): the update is written beside the members, counted complete, then
// put into their folders, so that a stop at any moment leaves a state a rerun goes on from.
void Assimilate(const TCase& c, const TEnsembleFolder& ensemble, TIterationRuns& runs, int next, TMatchState& state) {
  // Every assimilation draws its perturbations from its own stream, so that a resumed match draws
  // the same ones as an uninterrupted match. Member 0 of the field seeds is no member's.
  TNormalDeviates noise(FieldSeed(state.Seed, 0, next));
  const std::vector<double> alphas = EqualInflationFactors(state.Iterations);
  const TSmootherStatus status = AssimilateOnce(runs.Params, runs.Predicted, runs.Observed, runs.Sigma,
                                                alphas[static_cast<std::size_t>(next - 1)], noise);
  if (!status.Ok) throw std::runtime_error("the update was refused: " + status.Reason);
  const TEnsembleFolder update = UpdateMaps(ensemble, next);
  std::filesystem::remove_all(update.Folder);
  for (std::size_t k = 0; k < runs.Used.size(); ++k) WriteParameters(c, update, runs.Used[k], runs.Params[k]);
  state.Assimilated = next;
  WriteMatchState(ensemble, state);
  InstallMaps(c, ensemble, update);
}

}  // namespace

int RunEnsembleMatch(int argc, char** argv) {
  TMatchSettings settings;
  std::string folder, problem;
  if (!ParseMatch(argc, argv, settings, folder, problem)) {
    std::cerr << "palvane ensemble match: " << problem << "\nTry 'palvane ensemble --help'.\n";
    return kExitUsage;
  }
  try {
    const TEnsembleFolder ensemble = ReadEnsembleFolder(folder);
    if (settings.MinMembers > ensemble.Members) {
      std::cerr << "palvane ensemble match: --min-members " << settings.MinMembers << " exceeds the "
                << ensemble.Members << " members of the ensemble\nTry 'palvane ensemble --help'.\n";
      return kExitUsage;
    }
    const TEnsembleClaim claim(ensemble, "match");
    if (!claim.Held()) return kExitCaseRunning;
    const TPassedOnStopSignals stopSignals;  // a signal between two rounds stops the next one at its start
    if (settings.Restart && !TakeStoredSettings(ensemble, settings, problem)) {
      std::cerr << "palvane ensemble match: " << problem << '\n';
      return kExitUsage;
    }
    const TLoadedDeck loaded = LoadDeck(ensemble.Deck, ensemble.Folder);
    const TCase& c = loaded.Case;
    TMatchState state = BeginMatch(c, ensemble, settings, problem);
    if (!problem.empty()) {
      std::cerr << "palvane ensemble match: " << problem << '\n';
      return kExitUsage;
    }
    if (state.Assimilated > 0)
      std::cout << "    going on after assimilation " << state.Assimilated << " of " << state.Iterations << '\n';
    std::ofstream table;
    OpenObjectiveTable(ensemble, state.Assimilated, table);
    for (int iteration = state.Assimilated;; ++iteration) {
      const std::vector<int> members = ActiveMembers(ensemble, state);
      RunUnfinishedMembers(ensemble, members, settings.Run);
      TIterationRuns runs = GatherRuns(c, ensemble, members, iteration, table);
      if (runs.Used.empty() && runs.FinishedWithoutFit)
        throw std::runtime_error("no member gave an objective: the deck needs history matching on (ADJOINT ON)");
      AcceptLosses(ensemble, settings, iteration, runs, state);
      std::cout << "    iteration " << iteration << ": mean objective "
                << FormatFixed(runs.ObjectiveSum / static_cast<double>(runs.Used.size()), 0, 4) << " over "
                << runs.Used.size() << " members"
                << (state.Lost.empty() ? "" : ", " + std::to_string(state.Lost.size()) + " lost") << '\n'
                << std::flush;
      KeepIteration(ensemble, iteration, members);
      if (iteration == state.Iterations) break;
      Assimilate(c, ensemble, runs, iteration + 1, state);
    }
    CloseOutputFile(table, ensemble.Folder + "/match-objectives.csv");
    return kExitSuccess;
  } catch (const TInterruption&) {
    return kExitInterrupted;
  } catch (const TInputError& error) {
    std::cerr << "palvane ensemble match: " << error.what() << '\n';
    return kExitInputError;
  } catch (const std::exception& error) {
    std::cerr << "palvane ensemble match: " << error.what() << '\n';
    return kExitRunFailure;
  }
}

}  // namespace palvane
