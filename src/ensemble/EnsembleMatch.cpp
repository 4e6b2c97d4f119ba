#include "ensemble/EnsembleMatch.h"

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/ExitStatus.h"
#include "core/OutputFiles.h"
#include "core/TextFormats.h"
#include "ensemble/EnsembleRun.h"
#include "ensemble/Processes.h"
#include "history/EnsembleSmoother.h"
#include "reports/uCsvSummary.h"

namespace palvane {

namespace {

struct TMatchSettings {
  int Iterations = 0;
  std::uint64_t Seed = 1;
  TRunSettings Run;
};

bool ParseMatch(int argc, char** argv, TMatchSettings& settings, std::string& folder, std::string& problem) {
  std::vector<std::string> rest;
  if (!ParseRunSettings(argc, argv, 1, settings.Run, rest, problem)) return false;
  for (std::size_t k = 0; k < rest.size(); ++k) {
    if (rest[k] == "--iterations" || rest[k] == "--seed") {
      const std::string text = k + 1 < rest.size() ? rest[k + 1] : "";
      int value = 0;
      if (!ParseWholeNumber(text, rest[k] == "--seed" ? 0 : 1, value)) {
        problem = "option " + rest[k] + " needs a whole number" + (rest[k] == "--seed" ? "" : " above 0") +
                  ", found \"" + text + "\"";
        return false;
      }
      if (rest[k] == "--seed")
        settings.Seed = static_cast<std::uint64_t>(value);
      else
        settings.Iterations = value;
      ++k;
    } else if (folder.empty() && !rest[k].starts_with("-")) {
      folder = rest[k];
    } else {
      problem = "unknown option or second folder \"" + rest[k] + "\"";
      return false;
    }
  }
  if (folder.empty()) problem = "give the ensemble folder";
  else if (settings.Iterations < 1) problem = "give the number of assimilations with --iterations K";
  return problem.empty();
}

// The parameters of a member: its drawn maps' active-block values, kind after kind.
std::vector<double> MemberParameters(const TEnsembleFolder& ensemble, int member) {
  std::vector<double> params;
  for (TMapKind kind : ensemble.Kinds) {
    const std::vector<double> values = ReadMemberParameters(ensemble, member, kind);
    params.insert(params.end(), values.begin(), values.end());
  }
  return params;
}

void WriteParameters(const TEnsembleFolder& ensemble, int member, const std::vector<double>& params) {
  const std::size_t perKind = params.size() / ensemble.Kinds.size();
  for (std::size_t k = 0; k < ensemble.Kinds.size(); ++k) {
    const auto first = params.begin() + static_cast<std::ptrdiff_t>(k * perKind);
    WriteMemberParameters(ensemble, member, ensemble.Kinds[k],
                          std::vector<double>(first, first + static_cast<std::ptrdiff_t>(perKind)));
  }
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
    const TEnsembleClaim claim(ensemble, "match");
    if (!claim.Held()) return kExitCaseRunning;
    const TStopSignals stopSignals;  // a signal between two rounds stops the next one at its start
    LoadDeck(ensemble.Deck, ensemble.Folder);
    const std::vector<double> alphas = EqualInflationFactors(settings.Iterations);
    TNormalDeviates noise(settings.Seed);
    std::ofstream table;
    CreateOutputFile(table, ensemble.Folder + "/match-objectives.csv");
    table << "iteration,member,objective\n";
    for (int iteration = 0;; ++iteration) {
      RunUnfinishedMembers(ensemble, AllMembers(ensemble), settings.Run);
      std::vector<int> members;
      TEnsemble params, predicted;
      std::vector<double> observed, sigma;
      double sum = 0.0;
      for (int member = 1; member <= ensemble.Members; ++member) {
        const TMemberFit fit = ReadMemberFit(ensemble, member);
        if (MemberStatus(ensemble, member) != 0 || !fit.Found) continue;
        table << iteration << ',' << member << ',' << CsvNumber(fit.Objective) << '\n';
        sum += fit.Objective;
        if (observed.empty()) {
          observed = fit.Data;
          sigma = fit.Sigma;
        }
        if (fit.Simulated.size() != observed.size()) continue;
        members.push_back(member);
        predicted.push_back(fit.Simulated);
        params.push_back(MemberParameters(ensemble, member));
      }
      table.flush();
      if (members.empty())
        throw std::runtime_error("no member gave an objective: the deck needs history matching on (ADJOINT ON)");
      std::cout << "    iteration " << iteration << ": mean objective "
                << FormatFixed(sum / static_cast<double>(members.size()), 0, 4) << " over " << members.size()
                << " members\n"
                << std::flush;
      if (iteration == settings.Iterations) break;
      const TSmootherStatus status = AssimilateOnce(params, predicted, observed, sigma,
                                                    alphas[static_cast<std::size_t>(iteration)], noise);
      if (!status.Ok) throw std::runtime_error("the update was refused: " + status.Reason);
      for (std::size_t k = 0; k < members.size(); ++k) WriteParameters(ensemble, members[k], params[k]);
      for (int member = 1; member <= ensemble.Members; ++member) ForgetMemberRun(ensemble, member);
    }
    CloseOutputFile(table);
    return kExitSuccess;
  } catch (const TInterruption&) {
    return kExitInterrupted;
  } catch (const std::exception& error) {
    std::cerr << "palvane ensemble match: " << error.what() << '\n';
    return kExitRunFailure;
  }
}

}  // namespace palvane
