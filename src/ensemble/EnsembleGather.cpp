#include "ensemble/EnsembleGather.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "core/ExitStatus.h"
#include "core/OutputFiles.h"
#include "ensemble/EnsembleFolder.h"
#include "ensemble/MatchState.h"
#include "ensemble/SlurmBackend.h"
#include "reports/uCsvSummary.h"

namespace palvane {

namespace {

// The DAYS field (the second) of a data row of a summary.
bool RowDays(const std::string& row, double& days) {
  const std::size_t first = row.find(',');
  if (first == std::string::npos) return false;
  std::istringstream field(row.substr(first + 1, row.find(',', first + 1) - first - 1));
  return static_cast<bool>(field >> days);
}

// Appends the member's rows at the report times to `out`; false when its summary is missing or
// its header is not `header` (set from the first member).
bool AddMemberRows(const TEnsembleFolder& ensemble, int iteration, int member, const std::vector<double>& times,
                   std::string& header, std::ofstream& out) {
  std::ifstream in(ensemble.MemberFile(member, "member.csv"));
  std::string head;
  if (!std::getline(in, head)) return false;
  if (header.empty()) {
    header = head;
    out << "iteration,member," << header << '\n';
  } else if (head != header) {
    return false;
  }
  std::size_t next = 0;
  std::string row;
  while (std::getline(in, row) && next < times.size()) {
    double days = 0.0;
    if (!RowDays(row, days) || std::fabs(days - times[next]) > 1e-6) continue;
    out << iteration << ',' << member << ',' << row << '\n';
    ++next;
  }
  return true;
}

// "member 2 has" or "members 2, 5-7 have", for one message about them all.
std::string MembersNamed(const std::vector<int>& members) {
  return (members.size() == 1 ? "member " : "members ") + ArrayList(members) + (members.size() == 1 ? " has" : " have");
}

// Appends iteration `iteration`'s members (their folders in `members`) to the tables; the
// members left out are named on standard error, `named` (e.g. "iteration 2: ") before them.
int GatherIteration(const TEnsembleFolder& members, int iteration, const std::vector<double>& times,
                    const std::string& named, std::string& header, std::ofstream& table, std::ofstream& objectives) {
  int gathered = 0;
  std::vector<int> unfinished, withoutSummary;
  for (int member = 1; member <= members.Members; ++member) {
    if (MemberStatus(members, member) != 0) {
      unfinished.push_back(member);
      continue;
    }
    if (!AddMemberRows(members, iteration, member, times, header, table)) {
      withoutSummary.push_back(member);
      continue;
    }
    ++gathered;
    const TMemberFit fit = ReadMemberFit(members, member);
    objectives << iteration << ',' << member << ',' << (fit.Found ? CsvNumber(fit.Objective) : std::string()) << '\n';
  }
  if (!unfinished.empty())
    std::cerr << "palvane ensemble gather: " << named << MembersNamed(unfinished) << " no finished results; left out\n";
  if (!withoutSummary.empty())
    std::cerr << "palvane ensemble gather: " << named << MembersNamed(withoutSummary) << " no summary member.csv like "
              << "the first member's (the deck writes it with output switch 3 on); left out\n";
  return gathered;
}

}  // namespace

int RunEnsembleGather(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "palvane ensemble gather: give the ensemble folder, once\nTry 'palvane ensemble --help'.\n";
    return kExitUsage;
  }
  try {
    const TEnsembleFolder ensemble = ReadEnsembleFolder(argv[1]);
    std::vector<double> times = LoadDeck(ensemble.Deck, ensemble.Folder).ReportTimes;
    times.insert(times.begin(), 0.0);
    std::ofstream table, objectives;
    CreateOutputFile(table, ensemble.Folder + "/ensemble.csv");
    CreateOutputFile(objectives, ensemble.Folder + "/objectives.csv");
    objectives << "iteration,member,objective\n";
    // A match keeps every iteration in DIR/iter-K; without one, the members' folders are iteration 0.
    const int kept = IterationsKept(ensemble);
    std::string header;
    int gathered = 0;
    for (int iteration = 0; iteration < std::max(kept, 1); ++iteration) {
      const TEnsembleFolder members = kept == 0 ? ensemble : IterationFolder(ensemble, iteration);
      const std::string named = kept > 1 ? "iteration " + std::to_string(iteration) + ": " : "";
      gathered += GatherIteration(members, iteration, times, named, header, table, objectives);
    }
    CloseOutputFile(table, ensemble.Folder + "/ensemble.csv");
    CloseOutputFile(objectives, ensemble.Folder + "/objectives.csv");
    const int expected = ensemble.Members * std::max(kept, 1);
    std::cout << gathered << " of " << expected << " members" << (kept > 1 ? " of " + std::to_string(kept) + " iterations" : "")
              << " gathered into " << ensemble.Folder << "/ensemble.csv and objectives.csv\n";
    return gathered == expected ? kExitSuccess : kExitRunFailure;
  } catch (const std::exception& error) {
    std::cerr << "palvane ensemble gather: " << error.what() << '\n';
    return kExitInputError;
  }
}

}  // namespace palvane
