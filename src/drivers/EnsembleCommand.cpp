/*
 * Chooses the ensemble command from the first word after "ensemble" and returns its exit status.
 * The arguments of init and run-member are checked here, while run, gather and match get theirs
 * unparsed, shifted by one so that the command word becomes their argv[0]. Whatever matches no
 * command, or is a run-member with unusable arguments, falls through to one usage error at the
 * end.
 */
#include "drivers/EnsembleCommand.h"

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/ExitStatus.h"
#include "ensemble/EnsembleGather.h"
#include "ensemble/EnsembleInit.h"
#include "ensemble/EnsembleMatch.h"
#include "ensemble/EnsembleRun.h"
#include "ensemble/MemberRun.h"

namespace palvane {

namespace {

// "init [--strict] PRIOR DECK DIR", the option anywhere among the three names.
int RunInit(int argc, char** argv) {
  // argv is not shifted for init: argv[1] is still "init", so the names start at index 2.
  bool strict = false;
  std::vector<std::string> names;
  for (int k = 2; k < argc; ++k) {
    // Compared as a string_view because == on two char pointers would compare addresses. Any other
    // word counts as a name, so a misspelt option beside the three names makes four and is refused
    // below.
    if (std::string_view(argv[k]) == "--strict")
      strict = true;
    else
      names.emplace_back(argv[k]);
  }
  if (names.size() != 3) {
    std::cerr << "palvane ensemble: init needs PRIOR, DECK and DIR\nTry 'palvane ensemble --help'.\n";
    return kExitUsage;
  }
  // The names are passed in the order they were typed, wherever --strict stood among them.
  return RunEnsembleInit(names[0], names[1], names[2], strict);
}

}  // namespace

int RunEnsembleCommand(int argc, char** argv) {
  // Without a command the empty word matches none of the tests below and ends in the usage error.
  const std::string_view command = argc > 1 ? argv[1] : "";
  // Help is recognised only as the first word; in "run --help" the option goes on to the run
  // command.
  if (command == "--help" || command == "-h") {
    std::cout << EnsembleUsageText();
    return kExitSuccess;
  }
  if (command == "init") return RunInit(argc, argv);
  // For "ensemble run DIR" the callee gets argc 2, with "run" as argv[0] and DIR as argv[1].
  if (command == "run") return RunEnsembleRun(argc - 1, argv + 1);
  if (command == "gather") return RunEnsembleGather(argc - 1, argv + 1);
  if (command == "match") return RunEnsembleMatch(argc - 1, argv + 1);
  // Exactly a folder and a member number must follow; with any other count the command falls
  // through to the usage error.
  if (command == "run-member" && argc == 4) {
    const std::string text = argv[3];
    // These tests keep std::stoi from throwing: it gets at least one character, digits only, and
    // at most eight of them, so 99999999 is the largest number and fits an int. "007" gives 7,
    // "-1" is refused. The test for empty text is needed because find_first_not_of finds nothing
    // wrong there.
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos && text.size() < 9)
      return RunEnsembleMember(argv[2], std::stoi(text));
  }
  std::cerr << "palvane ensemble: the command line cannot be used\nTry 'palvane ensemble --help'.\n";
  return kExitUsage;
}

// The backend options are appended under the last heading, so a new section belongs before that
// heading. The text does not list run-member, though RunEnsembleCommand accepts it.
std::string EnsembleUsageText() {
  return "Usage: palvane ensemble init [--strict] PRIOR DECK DIR\n"
         "       palvane ensemble run DIR [BACKEND OPTIONS]\n"
         "       palvane ensemble gather DIR\n"
         "       palvane ensemble match DIR --iterations K [--seed S] [--min-members N]\n"
         "                              [BACKEND OPTIONS]\n"
         "       palvane ensemble match DIR --restart [BACKEND OPTIONS]\n"
         "\n"
         "init    draws the members' maps from the Gaussian random fields of the prior file\n"
         "        PRIOR and writes DIR/member-NNN/member.dat, a copy of DECK whose drawn map\n"
         "        items include the member's PORO.inc, PERMX.inc, PERMY.inc; --strict\n"
         "        refuses a deck that a run would warn of, as palvane --strict does\n"
         "run     runs every member that has not finished; a failed member is run once more\n"
         "gather  writes DIR/ensemble.csv (iteration, member, then its summary at every report\n"
         "        time) and DIR/objectives.csv (the objective of every member); after a match,\n"
         "        every iteration kept in DIR/iter-K, otherwise the members' folders as iteration 0\n"
         "match   K assimilations of the ensemble smoother (ES-MDA), the members run before\n"
         "        each and after the last; DIR/match-objectives.csv holds every objective.\n"
         "        A member whose run fails twice stops the match (status 4) unless\n"
         "        --min-members N lets it go on without it while N members are left.\n"
         "        Every iteration is kept in DIR/iter-K (K = 0: the prior): its members'\n"
         "        maps, decks, summaries, fits and logs. Rerun a stopped match with the same\n"
         "        options, or with --restart alone, to go on after the last complete iteration;\n"
         "        DIR/match.txt keeps how far the match came\n"
         "\n"
         "The prior file (\"--\" starts a remark):\n"
         "  MEMBERS N                 number of members, at least 2\n"
         "  SEED S                    the same seed gives the same ensemble (default 1)\n"
         "  PORO  MEAN SD LX LY       porosity: mean, standard deviation and correlation\n"
         "                            lengths in x and y (units of the deck's block sizes)\n"
         "  PERMX MEAN SD LX LY       x permeability, the same in ln(md); PERMY likewise\n"
         "                            (leave PERMY out when the deck's PERMY copies PERMX)\n"
         "\n"
         "Backend options:\n" +
         BackendOptionsText();
}

}  // namespace palvane
