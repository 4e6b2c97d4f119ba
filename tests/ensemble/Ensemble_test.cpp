// The ensemble commands end to end through the real executable: the prior members, the member
// decks, the local pool with a failing member, gathering, GNU parallel and a real one-machine
// Slurm cluster against the local pool, and the ensemble smoother on the five-spot history; on
// every backend, folders whose names are shell, parallel or sbatch syntax, stop signals passed on
// to the members, a start refused while the ensemble runs, and members stopped by their timeout;
// robust plans of palvane optimize with their members as the jobs of each backend, equal to the
// bit to those with the members as threads, with failed, timed-out and stopped members; plan files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "TestSupport.h"
#include "core/Case.h"
#include "reports/uCsvSummary.h"
#include "ensemble/EnsembleFolder.h"
#include "view/uFanChart.h"

namespace palvane::test {
namespace {

namespace fs = std::filesystem;

// The five-spot history-match deck with its activity map (one null block, (2,4)) and its
// schedule in include files, so that the members' decks must find three files of the deck's
// folder.
void WriteBaseDeck(const TScratchDir& dir) {
  std::string deck = ReadTextFile(ExamplePath("history-match-5spot.dat"));
  const std::string active = "ACTNUM  CONST 1";
  deck.replace(deck.find(active), active.size(), "INCLUDE actnum.inc");
  deck.replace(deck.find("OBSDATA history-match-5spot.obs"), 31, "OBSDATA base.obs");
  const std::size_t schedule = deck.find("SCHEDULE\n");
  WriteTextFile(dir.File("schedule.inc"), deck.substr(schedule + 9));
  deck = deck.substr(0, schedule) + "INCLUDE schedule.inc\n";
  WriteTextFile(dir.File("base.dat"), deck);
  WriteTextFile(dir.File("actnum.inc"), "ACTNUM ALL\n1 1 1 1 1\n1 1 1 1 1\n1 1 1 1 1\n1 0 1 1 1\n1 1 1 1 1\n");
  WriteTextFile(dir.File("base.obs"), ReadTextFile(ExamplePath("history-match-5spot.obs")));
}

std::string Prior(int members, int seed) {
  return "-- test prior\nMEMBERS " + std::to_string(members) + "\nSEED " + std::to_string(seed) +
         "\nPORO  0.20 0.02 400 400  -- mean, deviation, lengths\nPERMX 5.0 0.4 600 400\n"
         "PERMY 4.8 0.4 600 400\n";
}

TRunResult Ensemble(const TScratchDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), "ensemble");
  return RunPalvaneExe(dir.Path(), args);
}

// An ensemble of `members` of the base deck in dir/E.
void InitEnsemble(const TScratchDir& dir, int members, int seed = 11, const std::string& folder = "E") {
  WriteBaseDeck(dir);
  WriteTextFile(dir.File("prior.txt"), Prior(members, seed));
  const TRunResult init = Ensemble(dir, {"init", "prior.txt", "base.dat", folder});
  ASSERT_EQ(init.ExitCode, 0) << init.Stderr;
}

std::string MemberFile(const TScratchDir& dir, int member, const std::string& name,
                       const std::string& folder = "E") {
  std::string number = std::to_string(member);
  number.insert(0, number.size() < 3 ? 3 - number.size() : 0, '0');
  return dir.File(folder + "/member-" + number + "/" + name);
}

// The values of a keyword file, "n*v" expanded.
std::vector<double> KeywordValues(const std::string& path) {
  std::vector<double> values;
  std::istringstream lines(ReadTextFile(path));
  std::string line;
  bool inside = false;
  while (std::getline(lines, line)) {
    line = line.substr(0, line.find("--"));
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
      if (!inside) {
        inside = true;  // the keyword
        continue;
      }
      if (word == "/") return values;
      const std::size_t star = word.find('*');
      const int count = star == std::string::npos ? 1 : std::stoi(word.substr(0, star));
      const double value = std::stod(star == std::string::npos ? word : word.substr(star + 1));
      values.insert(values.end(), static_cast<std::size_t>(count), value);
    }
  }
  return values;
}

// The deck's own maps as the member's map files.
void GiveMemberTheDecksMaps(const TScratchDir& dir, int member) {
  WriteTextFile(MemberFile(dir, member, "PORO.inc"),
                "PORO\n0.20 0.21 0.19 0.22 0.20 0.18 0.22 0.23 0.21 0.19 0.21 0.20 0.24 0.19 0.22\n"
                "0.19 0.23 0.20 0.22 0.18 0.22 0.19 0.21 0.20 0.21 /\n");
  WriteTextFile(MemberFile(dir, member, "PERMX.inc"),
                "PERMX\n150 160 140 170 150 150 160 150 140 160 140 150 160 150 140\n"
                "160 150 140 160 150 150 140 160 150 170 /\n");
  WriteTextFile(MemberFile(dir, member, "PERMY.inc"),
                "PERMY\n120 130 110 140 120 120 130 120 110 130 110 120 130 120 110\n"
                "130 120 110 130 120 120 110 130 120 140 /\n");
}

int CountLines(const std::string& path) { return static_cast<int>(ReadLines(path).size()); }

TEST(EnsembleInit, MembersAreReproducibleFromTheSeedAndKeepTheNullBlocks) {
  TScratchDir dir("palvane-ensemble");
  InitEnsemble(dir, 3, 11, "A");
  InitEnsemble(dir, 3, 11, "B");
  InitEnsemble(dir, 3, 12, "C");
  for (int member = 1; member <= 3; ++member)
    for (const std::string name : {"member.dat", "PORO.inc", "PERMX.inc", "PERMY.inc"})
      EXPECT_EQ(ReadTextFile(MemberFile(dir, member, name, "A")), ReadTextFile(MemberFile(dir, member, name, "B")))
          << name << " of member " << member;
  EXPECT_NE(ReadTextFile(MemberFile(dir, 1, "PERMX.inc", "A")), ReadTextFile(MemberFile(dir, 1, "PERMX.inc", "C")));
  EXPECT_NE(ReadTextFile(MemberFile(dir, 1, "PERMX.inc", "A")), ReadTextFile(MemberFile(dir, 2, "PERMX.inc", "A")));

  // Block (2,4) is null: it keeps the deck's values; the members differ everywhere else.
  const std::size_t null = 3 * 5 + 1;
  for (int member = 1; member <= 3; ++member) {
    EXPECT_EQ(KeywordValues(MemberFile(dir, member, "PORO.inc", "A"))[null], 0.23);
    EXPECT_EQ(KeywordValues(MemberFile(dir, member, "PERMX.inc", "A"))[null], 150.0);
  }
  const std::string deck = ReadTextFile(MemberFile(dir, 1, "member.dat", "A"));
  EXPECT_NE(deck.find("INCLUDE PERMX.inc"), std::string::npos);
  EXPECT_NE(deck.find("INCLUDE " + fs::canonical(dir.Path()).string() + "/actnum.inc"), std::string::npos);
  EXPECT_NE(deck.find("OBSDATA " + fs::canonical(dir.Path()).string() + "/base.obs"), std::string::npos);
  EXPECT_NE(deck.find("INCLUDE " + fs::canonical(dir.Path()).string() + "/schedule.inc"), std::string::npos);
}

TEST(EnsembleInit, TheMembersHaveThePriorsMeanAndDeviation) {
  TScratchDir dir("palvane-ensemble");
  InitEnsemble(dir, 60);
  // One block's ln(PERMX) over the members: independent draws of N(5.0, 0.4).
  double sum = 0.0, squares = 0.0;
  for (int member = 1; member <= 60; ++member) {
    const std::string number = member < 10 ? "00" + std::to_string(member) : "0" + std::to_string(member);
    const double v = std::log(KeywordValues(dir.File("E/member-" + number + "/PERMX.inc"))[12]);
    sum += v;
    squares += v * v;
  }
  const double mean = sum / 60, deviation = std::sqrt(squares / 60 - mean * mean);
  EXPECT_NEAR(mean, 5.0, 4 * 0.4 / std::sqrt(60.0));
  EXPECT_NEAR(deviation, 0.4, 0.15);
}

TEST(EnsembleInit, AMemberWithTheDecksOwnMapsRunsAsTheDeck) {
  TScratchDir dir("palvane-ensemble");
  InitEnsemble(dir, 2);
  GiveMemberTheDecksMaps(dir, 1);
  const TRunResult run = Ensemble(dir, {"run", "E", "-j", "2", "-q"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  const TRunResult base = RunPalvaneExe(dir.Path(), {"-q", "--output-dir", "base", "--name", "member", "base.dat"});
  ASSERT_EQ(base.ExitCode, 0) << base.Stderr;
  EXPECT_EQ(ReadTextFile(MemberFile(dir, 1, "member.csv")), ReadTextFile(dir.File("base/member.csv")));
  EXPECT_NE(ReadTextFile(MemberFile(dir, 2, "member.csv")), ReadTextFile(dir.File("base/member.csv")));
}

TEST(EnsembleInit, APriorFileThatCannotBeUsedIsRefusedAtItsLine) {
  struct TCase {
    std::string Text, Expected;
  };
  const std::vector<TCase> cases = {
      {"MEMBERS 4\nPORO 0.2 0.02 100\n", "prior.txt:2: missing correlation length in y of PORO"},
      {"MEMBERS 1\nPORO 0.2 0.02 100 100\n", "prior.txt:1: number of members must be at least 2"},
      {"MEMBERS 4\nPERMX 5 -1 100 100\n", "prior.txt:2: standard deviation of PERMX must not be negative"},
      {"MEMBERS 4\nPERMX 5 1 0 100\n", "prior.txt:2: correlation length in x of PERMX must be above 0"},
      {"MEMBERS 4\nPORO 1.5 0.1 100 100\n", "prior.txt:2: mean of PORO must be above 0 and at most 1"},
      {"MEMBERS 4\nPORO 0.2 0.1 100 100\nPORO 0.2 0.1 100 100\n", "prior.txt:3: the map PORO is given twice"},
      {"MEMBERS 4\nMULTX 1 1 1 1\n", "prior.txt:2: unknown line \"MULTX\""},
      {"PORO 0.2 0.1 100 100\n", "the prior file has no MEMBERS line"},
      {"MEMBERS 4\n", "the prior file draws no map"},
      {"MEMBERS 2000000000\nPORO 0.2 0.02 100 100\n", "prior.txt:1: number of members must be at most 10000, found 2000000000"},
      {"MEMBERS 4\nPERMX 800 0.4 100 100\n",
       "prior.txt:2: mean and standard deviation of PERMX (ln md) draw permeabilities beyond e^690 md"},
      {"MEMBERS 4\nPERMY 5 100 100 100\n", "|mean| + 10 deviations must be at most 690, found 5 and 100"},
      {"MEMBERS 4\nPORO 0.2 3 100 100\n", "prior.txt:2: standard deviation of PORO must be at most 1, found 3"},
      {"MEMBERS 4\nPARAM NW GAUSS 1 2\n", "prior.txt:2: unknown distribution \"GAUSS\" of NW"},
      {"MEMBERS 4\nPARAM KV UNIFORM 1 2\n", "prior.txt:2: unknown parameter \"KV\""},
      {"MEMBERS 4\nPARAM MUO NORMAL 2 0.1\n", "prior.txt:2: a NORMAL of MUO can draw 0 or below"},
      {"MEMBERS 4\nPARAM SWC UNIFORM 0.1 1.2\n", "prior.txt:2: the distribution of SWC draws values outside the item's bounds [0, 1]"},
      {"MEMBERS 4\nPARAM NW UNIFORM 3 1\n", "prior.txt:2: upper bound of NW must be above its lower bound"},
      {"MEMBERS 4\nPARAM NW NORMAL 3 0\n", "prior.txt:2: standard deviation of NW must be above 0"},
      {"MEMBERS 4\nPARAM NW CONSTANT 2 LOG\n", "prior.txt:2: LOG of NW goes with NORMAL, UNIFORM or TRUNCNORMAL only"},
      {"MEMBERS 4\nPARAM NW NORMAL 2 0.1\nPARAM NW UNIFORM 1 2\n", "prior.txt:3: the parameter NW is given twice"},
      {"MEMBERS 4\nPARAM SKIN P1 TRUNCNORMAL 2 1 0\n", "prior.txt:2: missing number 4 of TRUNCNORMAL of SKIN P1"},
      {"MEMBERS 4\nPARAM MULTX_REGION 3 2 1 5 UNIFORM 0 1\n", "prior.txt:2: the rectangle of MULTX_REGION must have"},
      {"MEMBERS 4\nPARAM NW UNIFORM 1 2 3\n", "prior.txt:2: unexpected \"3\" after the numbers of NW"},
      {"MEMBERS 4\nPARAM MULTY_REGION 1 1 1 1 UNIFORM 1 400 LOG\n", "prior.txt:2: the numbers of MULTY_REGION 1 1 1 1 draw values beyond the range of numbers"},
      {"MEMBERS 4\nPARAM SKIN P9 NORMAL 0 1\n", "prior.txt:2: parameter SKIN P9: the deck has no well named \"P9\""},
      {"MEMBERS 4\nPARAM MULTX_REGION 1 6 1 1 UNIFORM 0 1\n", "prior.txt:2: parameter MULTX_REGION 1 6 1 1: the rectangle lies outside the grid of 5 x 5 blocks"},
  };
  TScratchDir dir("palvane-ensemble");
  WriteBaseDeck(dir);
  for (const TCase& c : cases) {
    WriteTextFile(dir.File("prior.txt"), c.Text);
    const TRunResult init = Ensemble(dir, {"init", "prior.txt", "base.dat", "E"});
    EXPECT_EQ(init.ExitCode, 3) << c.Text;
    EXPECT_NE(init.Stderr.find(c.Expected), std::string::npos) << init.Stderr;
    EXPECT_FALSE(fs::exists(dir.File("E/ensemble.txt")));
  }
}

// The values of a member's PARAMS.txt by their labels.
std::map<std::string, double> MemberScalars(const std::string& path) {
  std::map<std::string, double> values;
  for (const std::string& line : ReadLines(path)) {
    if (line.starts_with("--")) continue;
    const std::size_t last = line.rfind(' ');
    values[line.substr(0, last)] = std::stod(line.substr(last + 1));
  }
  return values;
}

// Every scalar item a prior can draw: each member's deck, read back by the deck reader, holds the
// values of its PARAMS.txt, and the member runs.
TEST(EnsembleInit, EachMembersDeckCarriesItsDrawnScalars) {
  TScratchDir dir("palvane-ensemble");
  WriteBaseDeck(dir);
  WriteTextFile(dir.File("prior.txt"),
                "MEMBERS 3\nSEED 4\nPERMX 5.0 0.3 600 400\n"
                "PARAM SWC UNIFORM 0.15 0.25\nPARAM SOR TRUNCNORMAL 0.2 0.05 0.1 0.3\nPARAM KRW UNIFORM 0.3 0.5\n"
                "PARAM KRO CONSTANT 0.85\nPARAM NW UNIFORM 1.5 3\nPARAM NO NORMAL 2 0.2\nPARAM MUO LOGNORMAL 0.7 0.2\n"
                "PARAM MUW UNIFORM 0.4 0.6\nPARAM CR NORMAL -5.5 0.1 LOG\nPARAM MULTX_REGION 3 3 1 5 UNIFORM -2 0 LOG\n"
                "PARAM MULTY_REGION 1 5 2 2 UNIFORM 0.5 1\nPARAM SKIN P2 TRUNCNORMAL 1 2 0 4\n");
  const TRunResult init = Ensemble(dir, {"init", "prior.txt", "base.dat", "E"});
  ASSERT_EQ(init.ExitCode, 0) << init.Stderr;
  EXPECT_NE(ReadTextFile(dir.File("E/ensemble.txt")).find("PARAM SKIN P2 TRUNCNORMAL 1 2 0 4\n"), std::string::npos);
  std::vector<double> skins;
  for (int member = 1; member <= 3; ++member) {
    SCOPED_TRACE("member " + std::to_string(member));
    std::map<std::string, double> v = MemberScalars(MemberFile(dir, member, "PARAMS.txt"));
    ASSERT_EQ(v.size(), 12u);
    const TCase c = LoadDeck(MemberFile(dir, member, "member.dat"), dir.File("scratch")).Case;
    EXPECT_EQ(c.Swc, v["SWC"]);
    EXPECT_EQ(c.Sor, v["SOR"]);
    EXPECT_EQ(c.KrwMax, v["KRW"]);
    EXPECT_EQ(c.KroMax, 0.85);
    EXPECT_EQ(c.Nw, v["NW"]);
    EXPECT_EQ(c.No, v["NO"]);
    EXPECT_EQ(c.OilVisc, v["MUO"]);
    EXPECT_EQ(c.WaterVisc, v["MUW"]);
    EXPECT_EQ(c.RockComp, v["CR"]);
    EXPECT_GE(v["SOR"], 0.1);
    EXPECT_LE(v["SOR"], 0.3);
    EXPECT_GE(v["SKIN P2"], 0.0);
    EXPECT_NEAR(c.RockComp, 3.2e-6, 3.2e-6 * 0.6);
    for (int j = 1; j <= 5; ++j)
      for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(c.MultX[i][j], i == 3 ? v["MULTX_REGION 3 3 1 5"] : 1.0) << i << "," << j;
        EXPECT_EQ(c.MultY[i][j], j == 2 ? v["MULTY_REGION 1 5 2 2"] : 1.0) << i << "," << j;
      }
    EXPECT_EQ(c.Wells[static_cast<std::size_t>(WellNamed(c.Wells, "P2"))].Skin, v["SKIN P2"]);
    EXPECT_EQ(c.Wells[static_cast<std::size_t>(WellNamed(c.Wells, "P1"))].Skin, 0.0);
    skins.push_back(v["SKIN P2"]);
  }
  EXPECT_NE(skins[0], skins[1]);
  // The remarks of the replaced lines stay.
  EXPECT_NE(ReadTextFile(MemberFile(dir, 1, "member.dat")).find("           -- water exponent"), std::string::npos);
  const TRunResult run = Ensemble(dir, {"run", "E", "-q"});
  EXPECT_EQ(run.ExitCode, 0) << run.Stderr;

  // A table of relative permeability has no power-law item to draw.
  std::string deck = ReadTextFile(dir.File("base.dat"));
  const std::size_t model = deck.find("KRMODEL POWERLAW");
  deck.replace(model, deck.find("0.8           -- oil b") - model,
               "KRMODEL TABLE 3\n0.2 0 0.9\n0.5 0.1 0.3\n0.8 0.4 0\n");
  WriteTextFile(dir.File("table.dat"), deck);
  WriteTextFile(dir.File("prior.txt"), "MEMBERS 3\nPARAM NW UNIFORM 1.5 3\n");
  const TRunResult table = Ensemble(dir, {"init", "prior.txt", "table.dat", "T"});
  EXPECT_EQ(table.ExitCode, 3);
  EXPECT_NE(table.Stderr.find("prior.txt:2: parameter NW: the deck's relative permeability is a table"), std::string::npos)
      << table.Stderr;
}

// Realisations made elsewhere (here the PERMX files of a drawn ensemble, renamed out of order):
// one per member in the order of the sorted matches, each member's map holding exactly the file's
// values, MEMBERS their number; drawn PORO beside them; the ensemble runs and gathers.
TEST(EnsembleInit, GivenRealisationsAreTheMembersMapsInTheOrderOfTheirNames) {
  TScratchDir dir("palvane-ensemble");
  InitEnsemble(dir, 4, 11, "D");
  fs::create_directories(dir.File("real"));
  const std::vector<std::string> names = {"b.inc", "d.inc", "a.inc", "c.inc"};  // sorted: a, b, c, d
  for (int member = 1; member <= 4; ++member)
    fs::copy_file(MemberFile(dir, member, "PERMX.inc", "D"), dir.File("real/" + names[static_cast<std::size_t>(member - 1)]));
  WriteTextFile(dir.File("real/notes.txt"), "not a realisation\n");
  WriteTextFile(dir.File("prior.txt"), "SEED 3\nFIELD PERMX FILES real/*.inc\nPORO 0.2 0.02 400 400\n");
  const TRunResult init = Ensemble(dir, {"init", "prior.txt", "base.dat", "G"});
  ASSERT_EQ(init.ExitCode, 0) << init.Stderr;
  EXPECT_NE(init.Stdout.find("4 members of"), std::string::npos) << init.Stdout;
  const std::vector<std::string> sorted = {"a.inc", "b.inc", "c.inc", "d.inc"};
  for (int member = 1; member <= 4; ++member)
    EXPECT_EQ(KeywordValues(MemberFile(dir, member, "PERMX.inc", "G")),
              KeywordValues(dir.File("real/" + sorted[static_cast<std::size_t>(member - 1)])))
        << member;
  EXPECT_NE(ReadTextFile(MemberFile(dir, 1, "PORO.inc", "G")), ReadTextFile(MemberFile(dir, 1, "PORO.inc", "D")));
  ASSERT_EQ(Ensemble(dir, {"run", "G", "-q"}).ExitCode, 0);
  ASSERT_EQ(Ensemble(dir, {"gather", "G"}).ExitCode, 0);
  EXPECT_EQ(ReadLines(dir.File("G/ensemble.csv")).size(), 1u + 4u * 9u);

  // Refused at the line that cannot be used, before anything is written.
  fs::create_directories(dir.File("short"));
  WriteTextFile(dir.File("short/one.inc"), ReadTextFile(dir.File("real/a.inc")));
  WriteTextFile(dir.File("short/two.inc"), "PERMX\n150 160\n140 /\n");
  struct TRefusal {
    std::string Prior, Message;
  };
  for (const TRefusal& r : std::vector<TRefusal>{
           {"MEMBERS 5\nFIELD PERMX FILES real/*.inc\n",
            "prior.txt:2: the pattern of FIELD PERMX matches 4 files, but the ensemble has 5 members"},
           {"FIELD PERMX FILES none/*.inc\n", "prior.txt:1: the pattern none/*.inc of FIELD PERMX matches no file"},
           {"FIELD PERMX FILES real/a.inc\n", "prior.txt:1: the pattern of FIELD PERMX matches 1 files: an ensemble has from 2"},
           {"FIELD PERMZ FILES real/*.inc\n", "prior.txt:1: unknown map \"PERMZ\" of FIELD"},
           {"FIELD PERMX real/*.inc\n", "prior.txt:1: expected FIELD PERMX FILES PATTERN"},
           {"FIELD PERMX FILES short/*.inc\n", "short/two.inc:3: "},
       }) {
    WriteTextFile(dir.File("prior.txt"), r.Prior);
    const TRunResult refused = Ensemble(dir, {"init", "prior.txt", "base.dat", "F"});
    EXPECT_EQ(refused.ExitCode, 3) << r.Prior;
    EXPECT_NE(refused.Stderr.find(r.Message), std::string::npos) << refused.Stderr;
    EXPECT_FALSE(fs::exists(dir.File("F"))) << r.Prior;
  }
}

// The sample deviation of a member's ln(PERMX) over its blocks, and of block 1 over the members.
struct TPermXSpread {
  double WithinAMember = 0.0, AcrossMembers = 0.0;
};
double Deviation(const std::vector<double>& values) {
  double mean = 0.0, squares = 0.0;
  for (double v : values) mean += v / static_cast<double>(values.size());
  for (double v : values) squares += (v - mean) * (v - mean);
  return std::sqrt(squares / static_cast<double>(values.size() - 1));
}
TPermXSpread PermXSpread(const TScratchDir& dir, int members) {
  TPermXSpread spread;
  std::vector<double> firstBlocks;
  for (int member = 1; member <= members; ++member) {
    std::vector<double> values = KeywordValues(MemberFile(dir, member, "PERMX.inc"));
    for (double& v : values) v = std::log(v);
    values.erase(values.begin() + 3 * 5 + 1);  // the null block keeps the deck's value
    spread.WithinAMember = std::max(spread.WithinAMember, Deviation(values));
    firstBlocks.push_back(values[0]);
  }
  spread.AcrossMembers = Deviation(firstBlocks);
  return spread;
}

TEST(EnsembleInit, PriorResourceBombsAreRefusedBeforeAnythingIsWrittenOrDrawnInLittleMemory) {
  if (!kSanitizedBuild) PALVANE_REQUIRE_TOOL(HasPrlimit(), "prlimit (util-linux)");
  TScratchDir dir("palvane-ensemble");
  WriteBaseDeck(dir);
  // A 300 x 300 copy of the base deck with two thousand report steps: a member's run leaves
  // gigabytes, ten thousand of them more than any disk holds.
  std::string huge = ReadTextFile(dir.File("base.dat"));
  for (const char* n : {"5             -- Nx", "5             -- Ny"}) huge.replace(huge.find(n), 1, "300");
  const std::size_t maps = huge.find("PORO    ALL");
  huge.replace(maps, huge.find("MULTX") - maps, "PORO CONST 0.2\nPERMX CONST 150\nPERMY CONST 120\n");
  huge.replace(huge.find("INCLUDE actnum.inc"), 18, "ACTNUM CONST 1");
  std::string schedule;
  for (int k = 0; k < 2000; ++k) schedule += "RPTSTEP 1\n";
  huge.replace(huge.find("INCLUDE schedule.inc"), 20, "SCHEDULE\n" + schedule + "LAST_TIME\nRPTSTEP 1");
  WriteTextFile(dir.File("huge.dat"), huge);

  struct TCase {
    std::string Prior, Deck;
    int Status;
    std::string Message;  // for a refusal
  };
  const std::string permx = "PERMX 5.0 0.4 ";
  const std::vector<TCase> cases = {
      {"MEMBERS 30\n" + permx + "1e6 1e6\n", "base.dat", 0, ""},
      {"MEMBERS 30\n" + permx + "1e12 1e12\n", "base.dat", 0, ""},
      {"MEMBERS 30\n" + permx + "1e300 1e300\n", "base.dat", 0, ""},
      {"-- ten thousand members\nMEMBERS 10000\n" + permx + "600 400\n", "huge.dat", 3,
       "prior.txt:2: number of members: 10000 members need about "},
      {"MEMBERS 2000000000\n" + permx + "600 400\n", "base.dat", 3, "prior.txt:1: number of members must be at most"},
  };
  const std::uint64_t cap = 256ULL << 20;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Prior);
    fs::remove_all(dir.File("E"));
    WriteTextFile(dir.File("prior.txt"), c.Prior);
    const std::vector<std::string> args = {"ensemble", "init", "prior.txt", c.Deck, "E"};
    const TRunResult init = kSanitizedBuild ? RunPalvaneExe(dir.Path(), args) : RunPalvaneExeWithin(cap, dir.Path(), args);
    ASSERT_EQ(init.ExitCode, c.Status) << init.Stderr;
    if (c.Status != 0) {
      EXPECT_NE(init.Stderr.find(c.Message), std::string::npos) << init.Stderr;
      EXPECT_FALSE(fs::exists(dir.File("E")));
      continue;
    }
    // Correlated far beyond the grid: each member nearly constant, the members as far apart as the
    // prior's deviation says.
    const TPermXSpread spread = PermXSpread(dir, 30);
    EXPECT_LT(spread.WithinAMember, 1e-3);
    EXPECT_NEAR(spread.AcrossMembers, 0.4, 0.15);
  }
}

// Every member is a copy of the deck: init says the deck's warnings once, and --strict refuses
// them before any member is written.
TEST(EnsembleInit, TheDecksWarningsAreSaidOnceAndStrictRefusesThem) {
  TScratchDir dir("palvane-ensemble");
  WriteBaseDeck(dir);
  WriteTextFile(dir.File("schedule.inc"), "TSTEP 30\n" + ReadTextFile(dir.File("schedule.inc")));
  WriteTextFile(dir.File("prior.txt"), Prior(3, 11));
  const std::string located = "/schedule.inc:1: schedule keyword \"TSTEP\" is not";

  const TRunResult init = Ensemble(dir, {"init", "prior.txt", "base.dat", "E"});
  ASSERT_EQ(init.ExitCode, 0) << init.Stderr;
  const std::size_t warning = init.Stdout.find("WARNING: ");
  ASSERT_NE(warning, std::string::npos) << init.Stdout;
  EXPECT_NE(init.Stdout.find(located, warning), std::string::npos) << init.Stdout;
  EXPECT_EQ(init.Stdout.find("WARNING: ", warning + 1), std::string::npos) << init.Stdout;
  EXPECT_TRUE(fs::exists(MemberFile(dir, 3, "member.dat")));

  const TRunResult strict = Ensemble(dir, {"init", "--strict", "prior.txt", "base.dat", "S"});
  EXPECT_EQ(strict.ExitCode, 3);
  EXPECT_NE(strict.Stderr.find(located), std::string::npos) << strict.Stderr;
  EXPECT_NE(strict.Stderr.find("(refused under --strict)"), std::string::npos) << strict.Stderr;
  EXPECT_FALSE(fs::exists(dir.File("S/ensemble.txt")));
  EXPECT_FALSE(fs::exists(dir.File("S/member-001")));
}

TEST(EnsembleInit, ADeckInAFolderWithBlanksRunsGathersAndMatchesFromAnEnsembleBesideIt) {
  TScratchDir dir("palvane-ensemble");
  InitEnsemble(dir, 2, 11, "L");
  ASSERT_EQ(Ensemble(dir, {"run", "L", "-q"}).ExitCode, 0);
  // The deck and the files it names, in a folder whose name a deck line could not hold.
  fs::create_directories(dir.File("my decks"));
  for (const std::string file : {"base.dat", "actnum.inc", "schedule.inc", "base.obs"})
    fs::rename(dir.File(file), dir.File("my decks/" + file));
  ASSERT_EQ(Ensemble(dir, {"init", "prior.txt", "my decks/base.dat", "my decks/E 2"}).ExitCode, 0);
  // The member's deck names them by a path without the blank, relative to its own folder.
  const std::string deck = ReadTextFile(dir.File("my decks/E 2/member-001/member.dat"));
  EXPECT_NE(deck.find("INCLUDE ../../actnum.inc\n"), std::string::npos) << deck;
  EXPECT_NE(deck.find("OBSDATA ../../base.obs"), std::string::npos);
  const TRunResult run = Ensemble(dir, {"run", "my decks/E 2", "-q"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  for (int member = 1; member <= 2; ++member)
    EXPECT_EQ(ReadTextFile(MemberFile(dir, member, "member.csv", "my decks/E 2")),
              ReadTextFile(MemberFile(dir, member, "member.csv", "L")));
  EXPECT_EQ(Ensemble(dir, {"gather", "my decks/E 2"}).ExitCode, 0);
  EXPECT_EQ(CountLines(dir.File("my decks/E 2/ensemble.csv")), 1 + 2 * 9);
  EXPECT_EQ(Ensemble(dir, {"match", "my decks/E 2", "--iterations", "1", "-q"}).ExitCode, 0);
  // From an ensemble in another folder, every path to the deck's files holds the blank: refused.
  const TRunResult elsewhere = Ensemble(dir, {"init", "prior.txt", "my decks/base.dat", "F"});
  EXPECT_EQ(elsewhere.ExitCode, 4);
  EXPECT_NE(elsewhere.Stderr.find("/my decks/actnum.inc cannot be named in a deck line: its path holds a blank"),
            std::string::npos)
      << elsewhere.Stderr;
  EXPECT_FALSE(fs::exists(dir.File("F")));  // no half ensemble left behind
}

TEST(EnsembleRun, AFailingMemberIsReportedAndRunOnceMoreWhileTheOthersFinish) {
  TScratchDir dir("palvane-ensemble");
  InitEnsemble(dir, 4);
  WriteTextFile(MemberFile(dir, 2, "PERMX.inc"), "PERMX\n150 x 140 /\n");
  const TRunResult run = Ensemble(dir, {"run", "E", "-j", "2"});
  EXPECT_EQ(run.ExitCode, 4);
  EXPECT_NE(run.Stderr.find("member 2 failed (exit status 3; see " + fs::canonical(dir.Path()).string() +
                            "/E/member-002/run.log), run once more"),
            std::string::npos)
      << run.Stderr;
  EXPECT_NE(run.Stderr.find("member 2 failed (exit status 3; see"), run.Stderr.rfind("member 2 failed"));
  EXPECT_NE(run.Stderr.find(") again"), std::string::npos);
  EXPECT_NE(run.Stdout.find("members done 4 of 4, failed 1"), std::string::npos) << run.Stdout;
  EXPECT_NE(ReadTextFile(MemberFile(dir, 2, "run.log")).find("PERMX.inc:2: expected a real number"), std::string::npos);
  for (int member : {1, 3, 4}) EXPECT_EQ(ReadTextFile(MemberFile(dir, member, "status")), "0\n");

  const TRunResult gather = Ensemble(dir, {"gather", "E"});
  EXPECT_EQ(gather.ExitCode, 4);
  EXPECT_NE(gather.Stderr.find("member 2 has no finished results"), std::string::npos);
  EXPECT_EQ(CountLines(dir.File("E/objectives.csv")), 4);

  // Repaired, the member runs alone: the finished ones are skipped.
  GiveMemberTheDecksMaps(dir, 2);
  const TRunResult again = Ensemble(dir, {"run", "E"});
  EXPECT_EQ(again.ExitCode, 0) << again.Stderr;
  EXPECT_NE(again.Stdout.find("3 members already finished: skipped"), std::string::npos) << again.Stdout;
  EXPECT_NE(again.Stdout.find("members done 1 of 1"), std::string::npos);
}

// The objective in the .grad file of a run: the line after "-- OBJECTIVE FUNCTION WITH DAMP FACTOR".
double GradFileObjective(const std::string& path) {
  const std::vector<std::string> lines = ReadLines(path);
  for (std::size_t k = 0; k + 1 < lines.size(); ++k)
    if (lines[k].starts_with("-- OBJECTIVE FUNCTION WITH DAMP FACTOR")) return std::stod(lines[k + 1]);
  return -1.0;
}

TEST(EnsembleGather, OneRowPerMemberAndReportTimeAndTheObjectiveOfEveryRun) {
  TScratchDir dir("palvane-ensemble");
  InitEnsemble(dir, 3);
  ASSERT_EQ(Ensemble(dir, {"run", "E", "-q"}).ExitCode, 0);
  const TRunResult gather = Ensemble(dir, {"gather", "E"});
  ASSERT_EQ(gather.ExitCode, 0) << gather.Stderr;
  const std::vector<std::string> rows = ReadLines(dir.File("E/ensemble.csv"));
  ASSERT_EQ(rows.size(), 1u + 3u * 9u);  // the header, then time 0 and 8 report steps per member
  EXPECT_TRUE(rows[0].starts_with("iteration,member,DATE,DAYS,FOPR,"));
  EXPECT_TRUE(rows[1].starts_with("0,1,2012-01-01,0,"));
  EXPECT_TRUE(rows[9].starts_with("0,1,2012-08-28,240,")) << rows[9];
  EXPECT_TRUE(rows[10].starts_with("0,2,2012-01-01,0,"));

  const std::vector<std::string> objectives = ReadLines(dir.File("E/objectives.csv"));
  ASSERT_EQ(objectives.size(), 4u);
  for (int member = 1; member <= 3; ++member) {
    const std::string row = objectives[static_cast<std::size_t>(member)];
    EXPECT_TRUE(row.starts_with("0," + std::to_string(member) + ",")) << row;
    const double objective = std::stod(row.substr(row.rfind(',') + 1));
    EXPECT_NEAR(objective, GradFileObjective(MemberFile(dir, member, "member.grad")), 1e-9 * objective);
  }
}

// The members' summaries are what gather reads: a deck that does not write them is refused by
// init at its switches' line, before a member is written.
TEST(EnsembleInit, ADeckWithoutTheSummarySwitchIsRefusedAtOnce) {
  TScratchDir dir("palvane-ensemble");
  WriteBaseDeck(dir);
  std::string deck = ReadTextFile(dir.File("base.dat"));
  const std::string switches = "0 0 1 1 0     -- pres sw well grad debug";
  const std::size_t at = deck.find(switches);
  ASSERT_NE(at, std::string::npos);
  deck.replace(at, switches.size(), "0 0 0 1 0");
  WriteTextFile(dir.File("base.dat"), deck);
  const int line = static_cast<int>(std::count(deck.begin(), deck.begin() + static_cast<std::ptrdiff_t>(at), '\n')) + 1;
  WriteTextFile(dir.File("prior.txt"), Prior(3, 11));
  const TRunResult init = Ensemble(dir, {"init", "prior.txt", "base.dat", "E"});
  EXPECT_EQ(init.ExitCode, 3);
  EXPECT_NE(init.Stderr.find("base.dat:" + std::to_string(line) + ": .well switch (output switch 3) is off"),
            std::string::npos)
      << init.Stderr;
  EXPECT_FALSE(fs::exists(dir.File("E")));
}

// Members left out of the gathered table are named once for each reason, not once per member.
TEST(EnsembleGather, MembersLeftOutAreNamedInOneMessage) {
  TScratchDir dir("palvane-ensemble");
  InitEnsemble(dir, 5);
  ASSERT_EQ(Ensemble(dir, {"run", "E", "-q"}).ExitCode, 0);
  for (int member : {2, 3}) fs::remove(MemberFile(dir, member, "status"));
  fs::remove(MemberFile(dir, 5, "member.csv"));
  const TRunResult gather = Ensemble(dir, {"gather", "E"});
  EXPECT_EQ(gather.ExitCode, 4);
  EXPECT_EQ(gather.Stderr,
            "palvane ensemble gather: members 2-3 have no finished results; left out\n"
            "palvane ensemble gather: member 5 has no summary member.csv like the first member's (the deck writes "
            "it with output switch 3 on); left out\n");
  EXPECT_NE(gather.Stdout.find("2 of 5 members gathered"), std::string::npos) << gather.Stdout;
}

// Runs the same ensemble (seed 11, three members) through `backend` into folder `folder` and
// expects every member's summary and the gathered table to equal those of the local pool.
void ExpectTheLocalResults(const TScratchDir& dir, const std::vector<std::string>& backend,
                           const std::string& folder) {
  InitEnsemble(dir, 3, 11, "L");
  ASSERT_EQ(Ensemble(dir, {"run", "L", "-q"}).ExitCode, 0);
  ASSERT_EQ(Ensemble(dir, {"gather", "L"}).ExitCode, 0);
  InitEnsemble(dir, 3, 11, folder);
  std::vector<std::string> args = {"run", folder};
  args.insert(args.end(), backend.begin(), backend.end());
  const TRunResult run = Ensemble(dir, args);
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout << run.Stderr;
  ASSERT_EQ(Ensemble(dir, {"gather", folder}).ExitCode, 0);
  for (int member = 1; member <= 3; ++member)
    EXPECT_EQ(ReadTextFile(MemberFile(dir, member, "member.csv", folder)),
              ReadTextFile(MemberFile(dir, member, "member.csv", "L")));
  EXPECT_EQ(ReadTextFile(dir.File(folder + "/ensemble.csv")), ReadTextFile(dir.File("L/ensemble.csv")));
  EXPECT_EQ(ReadTextFile(dir.File(folder + "/objectives.csv")), ReadTextFile(dir.File("L/objectives.csv")));
}

TEST(EnsembleBackends, GnuParallelLeavesTheLocalResultsAndKeepsItsJobLog) {
  PALVANE_REQUIRE_TOOL(std::system("command -v parallel >/dev/null 2>&1") == 0, "GNU parallel");
  TScratchDir dir("palvane-ensemble");
  WriteTextFile(dir.File("hosts"), ":\n");  // the local machine as the only host
  ExpectTheLocalResults(dir, {"--backend", "parallel", "-j", "2", "--sshloginfile", dir.File("hosts")}, "P");
  const std::vector<std::string> log = ReadLines(dir.File("P/parallel.joblog"));
  ASSERT_EQ(log.size(), 3u);  // one line per member, each with exit value 0
  for (const std::string& line : log) {
    std::istringstream fields(line);
    std::string field;
    for (int k = 0; k < 7; ++k) std::getline(fields, field, '\t');
    EXPECT_EQ(field, "0") << line;
  }
}

// A one-machine Slurm cluster started by scripts/test-cluster and stopped when the object goes.
class TTestCluster {
 public:
  // `options`: those of scripts/test-cluster start, e.g. "--no-jobcomp".
  explicit TTestCluster(const std::string& dir, const std::string& options = "") : dir_(dir) {
    const std::string command = Script() + " start " + dir_ + " " + options + " > " + dir_ + ".start 2>&1";
    started_ = std::system(command.c_str()) == 0;
    if (started_) setenv("SLURM_CONF", (dir_ + "/slurm.conf").c_str(), 1);
  }
  ~TTestCluster() {
    const std::string command = Script() + " stop " + dir_ + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "the test cluster did not stop";
    unsetenv("SLURM_CONF");
  }
  TTestCluster(const TTestCluster&) = delete;
  TTestCluster& operator=(const TTestCluster&) = delete;
  bool Started() const { return started_; }
  std::string StartLog() const { return ReadTextFile(dir_ + ".start"); }

 private:
  static std::string Script() { return std::string(PALVANE_EXAMPLES) + "/../scripts/test-cluster"; }
  std::string dir_;
  bool started_ = false;
};

// Two members through the cluster, the second of which fails: the task is named from the
// cluster's records, the member run once more and reported again; the first one finishes.
void ExpectTheFailedTaskNamed(const TScratchDir& dir, const std::string& folder) {
  InitEnsemble(dir, 2, 11, folder);
  WriteTextFile(MemberFile(dir, 2, "PERMX.inc", folder), "PERMX\n150 x 140 /\n");
  const TRunResult run = Ensemble(dir, {"run", folder, "--backend", "slurm", "-j", "2"});
  EXPECT_EQ(run.ExitCode, 4);
  EXPECT_NE(run.Stderr.find("_2 ended FAILED (exit code 3:0)"), std::string::npos) << run.Stderr;
  EXPECT_EQ(run.Stderr.find("_1 ended"), std::string::npos) << run.Stderr;
  // The scheduler's own complaints (no accounting, a job it no longer knows) are not the user's.
  EXPECT_EQ(run.Stderr.find("accounting storage is disabled"), std::string::npos) << run.Stderr;
  EXPECT_NE(run.Stderr.find("member 2 failed (exit status 3"), std::string::npos);
  EXPECT_NE(run.Stderr.find(") again"), std::string::npos);
  EXPECT_EQ(ReadTextFile(MemberFile(dir, 1, "status", folder)), "0\n");
}

TEST(EnsembleBackends, ASlurmArrayJobLeavesTheLocalResultsAndNamesTheTaskThatFailed) {
  PALVANE_REQUIRE_TOOL(std::system("command -v sbatch >/dev/null 2>&1 && command -v slurmctld >/dev/null 2>&1 "
                                   "&& command -v munged >/dev/null 2>&1") == 0 && geteuid() == 0,
                       "Slurm (slurm-wlm and munge, run as root)");
  TScratchDir dir("palvane-ensemble");
  {
    const TTestCluster cluster(dir.File("cluster"));
    ASSERT_TRUE(cluster.Started()) << cluster.StartLog();
    ExpectTheLocalResults(dir, {"--backend", "slurm", "--sbatch=--time=10"}, "S");
    EXPECT_TRUE(fs::exists(dir.File("S/slurm-array.sh")));
    // Without accounting, the failed task is named from the job-completion file.
    ExpectTheFailedTaskNamed(dir, "F");
    EXPECT_NE(ReadTextFile(dir.File("cluster/jobcomp.log")).find("JobState=FAILED"), std::string::npos);
  }
  // A cluster that keeps no records of ended jobs: the failed task is named from the states squeue
  // showed while it listed the job.
  const TTestCluster bare(dir.File("bare"), "--no-jobcomp");
  ASSERT_TRUE(bare.Started()) << bare.StartLog();
  ExpectTheFailedTaskNamed(dir, "G");
  EXPECT_FALSE(fs::exists(dir.File("bare/jobcomp.log")));
}

bool HaveParallel() { return std::system("command -v parallel >/dev/null 2>&1") == 0; }
bool HaveSlurm() {
  return std::system("command -v sbatch >/dev/null 2>&1 && command -v slurmctld >/dev/null 2>&1 && "
                     "command -v munged >/dev/null 2>&1") == 0 &&
         geteuid() == 0;
}
#define PALVANE_REQUIRE_PARALLEL() PALVANE_REQUIRE_TOOL(HaveParallel(), "GNU parallel")
#define PALVANE_REQUIRE_SLURM() PALVANE_REQUIRE_TOOL(HaveSlurm(), "Slurm (slurm-wlm and munge, run as root)")

// The folder names that a shell, GNU parallel or sbatch would read as their own syntax.
const std::vector<std::string> kAwkwardFolderNames = {
    "with blanks",      "$(touch pwned)", "a;touch pwned;b", "it's \"quoted\" `touch pwned`",
    "100% %A_%a %% %j", "back\\slash {} {1} {.}",
};

// Every file below `root` whose name says it was made by an injected command.
std::vector<std::string> InjectedFiles(const std::string& root) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.path().filename().string().starts_with("pwned")) found.push_back(entry.path().string());
  return found;
}

// An ensemble of two members of "base deck.dat" (a blank in the deck's name) in dir/NAME, run
// through `backend` and gathered: the members must leave the results of the same ensemble run by
// the local pool in dir/L, and no file of an injected command may appear anywhere.
void ExpectAnAwkwardFolderToRun(const TScratchDir& dir, const std::vector<std::string>& backend,
                                const std::string& name) {
  SCOPED_TRACE(name);
  if (!fs::exists(dir.File("L/ensemble.txt"))) {
    InitEnsemble(dir, 2, 11, "L");
    ASSERT_EQ(Ensemble(dir, {"run", "L", "-q"}).ExitCode, 0);
  }
  fs::copy_file(dir.File("base.dat"), dir.File("base deck.dat"), fs::copy_options::overwrite_existing);
  const TRunResult init = Ensemble(dir, {"init", "prior.txt", "base deck.dat", name});
  ASSERT_EQ(init.ExitCode, 0) << init.Stderr;
  std::vector<std::string> args = {"run", name, "-q"};
  args.insert(args.end(), backend.begin(), backend.end());
  const TRunResult run = Ensemble(dir, args);
  EXPECT_EQ(run.ExitCode, 0) << run.Stdout << run.Stderr;
  for (int member = 1; member <= 2; ++member) {
    EXPECT_EQ(ReadTextFile(MemberFile(dir, member, "status", name)), "0\n") << member;
    EXPECT_EQ(ReadTextFile(MemberFile(dir, member, "member.csv", name)),
              ReadTextFile(MemberFile(dir, member, "member.csv", "L")));
  }
  const TRunResult gather = Ensemble(dir, {"gather", name});
  EXPECT_EQ(gather.ExitCode, 0) << gather.Stderr;
  EXPECT_EQ(CountLines(dir.File(name + "/ensemble.csv")), 1 + 2 * 9);
  EXPECT_EQ(InjectedFiles(dir.Path().string()), std::vector<std::string>{});
}

// ES-MDA through `backend` on an ensemble in a folder of awkward name, of a deck with a blank.
void ExpectAnAwkwardFolderToMatch(const TScratchDir& dir, const std::vector<std::string>& backend) {
  const std::string name = "match $(touch pwned); it's 100%";
  fs::copy_file(dir.File("base.dat"), dir.File("base deck.dat"), fs::copy_options::overwrite_existing);
  ASSERT_EQ(Ensemble(dir, {"init", "prior.txt", "base deck.dat", name}).ExitCode, 0);
  std::vector<std::string> args = {"match", name, "--iterations", "1", "-q"};
  args.insert(args.end(), backend.begin(), backend.end());
  const TRunResult match = Ensemble(dir, args);
  EXPECT_EQ(match.ExitCode, 0) << match.Stdout << match.Stderr;
  EXPECT_EQ(CountLines(dir.File(name + "/match-objectives.csv")), 1 + 2 * 2);
  EXPECT_EQ(InjectedFiles(dir.Path().string()), std::vector<std::string>{});
}

TEST(EnsembleBackends, FoldersNamedWithShellSyntaxRunOnTheLocalPoolAndGnuParallelAndNothingIsInjected) {
  TScratchDir dir("palvane-ensemble");
  for (const std::string& name : kAwkwardFolderNames) ExpectAnAwkwardFolderToRun(dir, {}, "local " + name);
  ExpectAnAwkwardFolderToMatch(dir, {});
  PALVANE_REQUIRE_PARALLEL();
  for (const std::string& name : kAwkwardFolderNames)
    ExpectAnAwkwardFolderToRun(dir, {"--backend", "parallel"}, "parallel " + name);
  WriteTextFile(dir.File("hosts"), ":\n");
  ExpectAnAwkwardFolderToRun(dir, {"--backend", "parallel", "--sshloginfile", dir.File("hosts")},
                             "parallel hosts " + kAwkwardFolderNames[1]);
  fs::remove_all(dir.File("match $(touch pwned); it's 100%"));
  ExpectAnAwkwardFolderToMatch(dir, {"--backend", "parallel"});
}

TEST(EnsembleBackends, FoldersNamedWithShellSyntaxRunOnSlurmWithTheirTaskLogsAndNothingIsInjected) {
  PALVANE_REQUIRE_SLURM();
  TScratchDir dir("palvane-ensemble");
  const TTestCluster cluster(dir.File("cluster"));
  ASSERT_TRUE(cluster.Started()) << cluster.StartLog();
  for (const std::string& name : kAwkwardFolderNames) {
    ExpectAnAwkwardFolderToRun(dir, {"--backend", "slurm"}, "slurm " + name);
    // sbatch wrote each task's log in the folder, its job and task numbers in its name.
    int logs = 0;
    for (const auto& entry : fs::directory_iterator(dir.File("slurm " + name))) {
      const std::string file = entry.path().filename().string();
      if (file.starts_with("slurm-") && file.ends_with(".log") && file.find('%') == std::string::npos) ++logs;
    }
    EXPECT_EQ(logs, 2) << name;
  }
  ExpectAnAwkwardFolderToMatch(dir, {"--backend", "slurm"});
}

// "palvane ensemble ARGS" started in the background in `dir`, its output kept in files of `dir`,
// as the leader of a process group of its own, as a shell starts a command in a terminal.
class TBackgroundRun {
 public:
  // palvane `command` (ensemble, optimize) with `args` in `dir`.
  TBackgroundRun(const TScratchDir& dir, const std::vector<std::string>& args, const std::string& command = "ensemble")
      : out_(dir.File("background.out")), err_(dir.File("background.err")) {
    pid_ = fork();
    if (pid_ > 0) setpgid(pid_, pid_);
    if (pid_ != 0) return;
    setpgid(0, 0);
    if (chdir(dir.Path().c_str()) != 0) _exit(127);
    freopen(out_.c_str(), "w", stdout);
    freopen(err_.c_str(), "w", stderr);
    std::vector<std::string> all = {PALVANE_EXE, command};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(PALVANE_EXE, argv.data());
    _exit(127);
  }
  ~TBackgroundRun() {
    if (pid_ <= 0 || exited_) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  TBackgroundRun(const TBackgroundRun&) = delete;
  TBackgroundRun& operator=(const TBackgroundRun&) = delete;

  void Signal(int signal) const { kill(pid_, signal); }
  // `signal` to its whole process group, as the terminal sends Ctrl-C.
  void SignalGroup(int signal) const { kill(-pid_, signal); }
  // Its exit status, once it has ended within `seconds`; -1 when it has not.
  int Wait(double seconds) {
    for (double waited = 0.0; waited < seconds; waited += 0.05) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      usleep(50000);
    }
    return -1;
  }
  std::string Stderr() const { return ReadTextFile(err_); }

 private:
  std::string out_, err_;
  pid_t pid_ = -1;
  bool exited_ = false;
};

// Whether `condition` holds within `seconds`, looked at every twentieth of a second.
template <class TCondition>
bool Within(double seconds, TCondition condition) {
  for (double waited = 0.0; waited < seconds; waited += 0.05) {
    if (condition()) return true;
    usleep(50000);
  }
  return condition();
}

// The processes whose command line names `text`. A process that ends while it is read (its
// cmdline then fails with "No such process") is one that no longer runs.
std::vector<int> ProcessesNaming(const std::string& text) {
  std::vector<int> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string command;
    try {
      std::ifstream in(entry.path() / "cmdline", std::ios::binary);
      command.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
      continue;
    }
    if (command.find(text) != std::string::npos) found.push_back(std::stoi(pid));
  }
  return found;
}

// Member `member` becomes a long run (about half an hour of time steps of 0.001 days on a 20 x 20
// grid, no output files but its report) that heeds a stop signal at its next time step.
void MakeMemberSlow(const TScratchDir& dir, int member, const std::string& folder = "E") {
  std::string deck = ReadTextFile(ExamplePath("quarter-five-spot-20x20.dat"));
  for (const std::string item : {"largest time step, days", "smallest time step", "first time step"}) {
    const std::string line = "DEFAULT       -- " + item;
    deck.replace(deck.find(line), line.size(), "0.001");
  }
  const std::string switches = "1 1 1 0 0     -- pres sw well grad debug";
  deck.replace(deck.find(switches), switches.size(), "0 0 0 0 0");
  WriteTextFile(MemberFile(dir, member, "member.dat", folder), deck);
}

// Whether member `member` has taken its lock (its run has started), and the process that holds it.
bool MemberRunning(const TScratchDir& dir, int member, int* pid = nullptr, const std::string& folder = "E") {
  std::ifstream in(MemberFile(dir, member, "member.lock", folder));
  int holder = 0;
  if (!(in >> holder) || holder <= 0) return false;
  if (pid != nullptr) *pid = holder;
  return true;
}

// `ensemble COMMAND E` with three slow members through `backend`, sent `signal` while they run
// (to its process group when `fromTerminal`, which the members must not share: a second signal
// would end them at once, without their last words): it passes the signal on, awaits them, says
// where it stopped and exits 130; every member ended at a time step, and no process of the
// ensemble is left.
void ExpectAStopSignalToStopEveryMember(const std::vector<std::string>& backend, const std::string& command,
                                        int signal, bool fromTerminal = false) {
  TScratchDir dir("palvane-ensemble");
  InitEnsemble(dir, 3);
  for (int member = 1; member <= 3; ++member) MakeMemberSlow(dir, member);
  std::vector<std::string> args = {command, "E", "-j", "3", "-q"};
  if (command == "match") args.insert(args.end(), {"--iterations", "2"});
  args.insert(args.end(), backend.begin(), backend.end());
  TBackgroundRun run(dir, args);
  ASSERT_TRUE(Within(60, [&] { return MemberRunning(dir, 1) && MemberRunning(dir, 2) && MemberRunning(dir, 3); }))
      << run.Stderr();
  usleep(500000);  // past the members' start, into their time steps
  if (fromTerminal)
    run.SignalGroup(signal);
  else
    run.Signal(signal);
  const int status = run.Wait(120);
  const std::string name = signal == SIGINT ? "SIGINT" : "SIGTERM";
  EXPECT_EQ(status, 130) << run.Stderr();
  EXPECT_NE(run.Stderr().find("palvane ensemble: stopped by " + name + ": 0 of 3 members finished, stopped while "
                              "running: 1-3; running the ensemble again goes on with the members not finished"),
            std::string::npos)
      << run.Stderr();
  EXPECT_EQ(ProcessesNaming(fs::canonical(dir.File("E")).string()), std::vector<int>{});
  for (int member = 1; member <= 3; ++member) {
    EXPECT_EQ(ReadTextFile(MemberFile(dir, member, "status")), "130\n") << member;
    // The local pool passes the signal on as it came; parallel and Slurm stop their jobs with SIGTERM.
    const std::string heard = backend.empty() ? name : "SIGTERM";
    EXPECT_NE(ReadTextFile(MemberFile(dir, member, "run.log")).find("RUN INTERRUPTED by " + heard + " at "),
              std::string::npos)
        << member;
  }
}

TEST(EnsembleRun, AStopSignalStopsEveryMemberOfTheLocalPoolAndGnuParallelAndExits130) {
  ExpectAStopSignalToStopEveryMember({}, "run", SIGTERM);
  ExpectAStopSignalToStopEveryMember({}, "run", SIGINT, true);
  ExpectAStopSignalToStopEveryMember({}, "match", SIGTERM);
  PALVANE_REQUIRE_PARALLEL();
  ExpectAStopSignalToStopEveryMember({"--backend", "parallel"}, "run", SIGTERM);
  ExpectAStopSignalToStopEveryMember({"--backend", "parallel"}, "run", SIGINT, true);
  ExpectAStopSignalToStopEveryMember({"--backend", "parallel"}, "match", SIGINT);
}

TEST(EnsembleRun, AStopSignalCancelsTheSlurmJobAndExits130) {
  PALVANE_REQUIRE_SLURM();
  TScratchDir cluster("palvane-cluster");
  const TTestCluster running(cluster.File("cluster"));
  ASSERT_TRUE(running.Started()) << running.StartLog();
  ExpectAStopSignalToStopEveryMember({"--backend", "slurm"}, "run", SIGTERM);
}

// Every file below `root` with its bytes.
std::map<std::string, std::string> FilesBelow(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[entry.path().string()] = ReadTextFile(entry.path().string());
  return files;
}

// The modification time of every file below `root`: a file written again, even with the same
// bytes, shows.
std::map<std::string, fs::file_time_type> WriteTimesBelow(const std::string& root) {
  std::map<std::string, fs::file_time_type> times;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) times[entry.path().string()] = entry.last_write_time();
  return times;
}

// Two assimilations of four members through `backend` into dir/FOLDER: every iteration is kept
// in FOLDER/iter-K with its maps, summaries, fits and logs, gathered with its number, and no later
// run of a member touches it.
void ExpectEveryIterationKept(const TScratchDir& dir, const std::string& folder, const std::vector<std::string>& backend) {
  const int members = 4;
  InitEnsemble(dir, members, 11, folder);
  std::vector<std::string> prior;
  for (int member = 1; member <= members; ++member) prior.push_back(ReadTextFile(MemberFile(dir, member, "PERMX.inc", folder)));
  std::vector<std::string> args = {"match", folder, "--iterations", "2", "-q"};
  args.insert(args.end(), backend.begin(), backend.end());
  const TRunResult match = Ensemble(dir, args);
  ASSERT_EQ(match.ExitCode, 0) << match.Stderr;
  const TRunResult gather = Ensemble(dir, {"gather", folder});
  ASSERT_EQ(gather.ExitCode, 0) << gather.Stderr;
  EXPECT_NE(gather.Stdout.find("12 of 12 members of 3 iterations gathered"), std::string::npos) << gather.Stdout;
  // The gathered objectives are those the match counted, iteration by iteration.
  EXPECT_EQ(ReadTextFile(dir.File(folder + "/objectives.csv")), ReadTextFile(dir.File(folder + "/match-objectives.csv")));
  const std::vector<std::string> table = ReadLines(dir.File(folder + "/ensemble.csv"));
  ASSERT_EQ(table.size(), 1u + 3u * members * 9u);
  EXPECT_TRUE(table[0].starts_with("iteration,member,DATE,DAYS,")) << table[0];
  // Every gathered row is a row of the summary that iteration's member left, 9 per member.
  std::map<std::pair<int, int>, int> rowsOf;
  for (std::size_t row = 1; row < table.size(); ++row) {
    const std::size_t first = table[row].find(','), second = table[row].find(',', first + 1);
    const int iteration = std::stoi(table[row].substr(0, first));
    const int member = std::stoi(table[row].substr(first + 1, second - first - 1));
    const std::vector<std::string> summary =
        ReadLines(MemberFile(dir, member, "member.csv", folder + "/iter-" + std::to_string(iteration)));
    EXPECT_NE(std::find(summary.begin() + 1, summary.end(), table[row].substr(second + 1)), summary.end()) << table[row];
    ++rowsOf[{iteration, member}];
  }
  EXPECT_EQ(rowsOf.size(), 3u * members);
  for (const auto& [key, count] : rowsOf) EXPECT_EQ(count, 9) << key.first << ", " << key.second;
  for (int iteration = 0; iteration <= 2; ++iteration) {
    const std::string kept = folder + "/iter-" + std::to_string(iteration);
    EXPECT_TRUE(fs::exists(dir.File(kept + "/iteration.txt")));
    for (int member = 1; member <= members; ++member) {
      SCOPED_TRACE(kept + ", member " + std::to_string(member));
      for (const std::string name : {"member.dat", "PORO.inc", "PERMX.inc", "PERMY.inc", "run.log", "member.fit"})
        EXPECT_TRUE(fs::exists(MemberFile(dir, member, name, kept))) << name;
      EXPECT_EQ(ReadTextFile(MemberFile(dir, member, "status", kept)), "0\n");
      const std::string permx = ReadTextFile(MemberFile(dir, member, "PERMX.inc", kept));
      if (iteration == 0) EXPECT_EQ(permx, prior[static_cast<std::size_t>(member - 1)]);
      else EXPECT_NE(permx, ReadTextFile(MemberFile(dir, member, "PERMX.inc", folder + "/iter-" + std::to_string(iteration - 1))));
    }
  }
  // The members' folders hold the last iteration.
  EXPECT_EQ(ReadTextFile(MemberFile(dir, 2, "member.csv", folder)), ReadTextFile(MemberFile(dir, 2, "member.csv", folder + "/iter-2")));

  // A member run again (here one that fails) leaves every kept iteration as it was.
  const auto kept = FilesBelow(dir.File(folder + "/iter-2"));
  WriteTextFile(MemberFile(dir, 1, "PERMX.inc", folder), "PERMX\n150 x 140 /\n");
  const TRunResult again = Ensemble(dir, {"run-member", folder, "1"});
  EXPECT_EQ(again.ExitCode, 3);
  EXPECT_EQ(FilesBelow(dir.File(folder + "/iter-2")), kept);
}

TEST(EnsembleMatch, EveryIterationIsKeptAndGatheredOnTheLocalPool) {
  TScratchDir dir("palvane-ensemble");
  ExpectEveryIterationKept(dir, "L", {"-j", "2"});
}

TEST(EnsembleMatch, EveryIterationIsKeptAndGatheredThroughGnuParallelAsOnTheLocalPool) {
  PALVANE_REQUIRE_TOOL(std::system("command -v parallel >/dev/null 2>&1") == 0, "GNU parallel");
  TScratchDir dir("palvane-ensemble");
  ExpectEveryIterationKept(dir, "L", {});
  ExpectEveryIterationKept(dir, "P", {"--backend", "parallel", "-j", "2"});
  EXPECT_EQ(ReadTextFile(dir.File("P/ensemble.csv")), ReadTextFile(dir.File("L/ensemble.csv")));
}

TEST(EnsembleRun, AStartRefusedWhileTheEnsembleRunsTouchesNothingOfItsMembers) {
  TScratchDir dir("palvane-ensemble");
  InitEnsemble(dir, 3);
  ASSERT_EQ(Ensemble(dir, {"run", "E", "-q"}).ExitCode, 0);
  for (int member : {2, 3}) {
    MakeMemberSlow(dir, member);
    fs::remove(MemberFile(dir, member, "status"));
  }
  TBackgroundRun run(dir, {"run", "E", "-j", "2", "-q"});
  std::vector<int> pids(2, 0);
  ASSERT_TRUE(Within(60, [&] { return MemberRunning(dir, 2, &pids[0]) && MemberRunning(dir, 3, &pids[1]); }));
  usleep(500000);  // into their time steps
  // The running members are held still, so that only what the refused starts do could change a file.
  for (int pid : pids) kill(pid, SIGSTOP);
  const auto before = FilesBelow(dir.File("E"));
  const std::string lock = fs::canonical(dir.File("E")).string() + "/ensemble.lock";
  struct TCase {
    std::vector<std::string> Args;
    std::string Expected;
  };
  for (const TCase& c : std::vector<TCase>{
           {{"run", "E"}, "palvane ensemble run: the ensemble "},
           {{"run", "E", "--backend", "parallel"}, "palvane ensemble run: the ensemble "},
           {{"match", "E", "--iterations", "1"}, "palvane ensemble match: the ensemble "},
           {{"run-member", "E", "3"}, "palvane ensemble run-member: member 3 of "},
       }) {
    const TRunResult refused = Ensemble(dir, c.Args);
    EXPECT_EQ(refused.ExitCode, 5) << c.Args[0];
    EXPECT_TRUE(refused.Stderr.starts_with(c.Expected)) << refused.Stderr;
    EXPECT_NE(refused.Stderr.find("is already running (process "), std::string::npos) << refused.Stderr;
  }
  EXPECT_TRUE(FilesBelow(dir.File("E")) == before);
  EXPECT_NE(before.at(lock), "");
  for (int pid : pids) kill(pid, SIGCONT);
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(120), 130);
  EXPECT_EQ(ReadTextFile(MemberFile(dir, 1, "status")), "0\n");
}

// Two members through `backend` with a member timeout of `timeout` s; member 2 is slow and, when
// `freeze`, held still once it runs (it hangs: a stop signal stays pending), so that only SIGKILL
// ends it. It is stopped, named as timed out, counted failed and not run again; member 1 finishes.
void ExpectAHungMemberToBeStoppedByItsTimeout(const std::vector<std::string>& backend, int timeout, bool freeze) {
  TScratchDir dir("palvane-ensemble");
  InitEnsemble(dir, 2);
  MakeMemberSlow(dir, 2);
  std::vector<std::string> args = {"run", "E", "--member-timeout", std::to_string(timeout)};
  args.insert(args.end(), backend.begin(), backend.end());
  TBackgroundRun run(dir, args);
  int pid = 0;
  ASSERT_TRUE(Within(60, [&] { return MemberRunning(dir, 2, &pid); }));
  if (freeze) kill(pid, SIGSTOP);
  EXPECT_EQ(run.Wait(300), 4) << run.Stderr();
  const std::string message = "palvane ensemble: member 2 failed: it ran longer than the member timeout of " +
                              std::to_string(timeout) + " s and was stopped (see " +
                              fs::canonical(dir.Path()).string() + "/E/member-002/run.log); not run again";
  EXPECT_NE(run.Stderr().find(message), std::string::npos) << run.Stderr();
  EXPECT_EQ(run.Stderr().find(message), run.Stderr().rfind(message));
  EXPECT_EQ(run.Stderr().find("member 1 "), std::string::npos) << run.Stderr();
  EXPECT_EQ(ReadTextFile(MemberFile(dir, 1, "status")), "0\n");
  const std::string status2 = MemberFile(dir, 2, "status");
  EXPECT_NE(fs::exists(status2) ? ReadTextFile(status2) : "", "0\n");
  if (freeze) {
    EXPECT_FALSE(fs::exists(MemberFile(dir, 2, "status")));  // killed: it could record nothing
  }
  EXPECT_EQ(ProcessesNaming(fs::canonical(dir.File("E")).string()), std::vector<int>{});
}

TEST(EnsembleRun, AMemberThatHangsIsStoppedByTheMemberTimeoutOnTheLocalPoolAndGnuParallel) {
  ExpectAHungMemberToBeStoppedByItsTimeout({}, 3, false);
  ExpectAHungMemberToBeStoppedByItsTimeout({}, 3, true);
  PALVANE_REQUIRE_PARALLEL();
  ExpectAHungMemberToBeStoppedByItsTimeout({"--backend", "parallel"}, 3, true);
}

TEST(EnsembleRun, AMemberThatHangsIsStoppedBySlurmsTimeLimit) {
  PALVANE_REQUIRE_SLURM();
  TScratchDir cluster("palvane-cluster");
  const TTestCluster running(cluster.File("cluster"));
  ASSERT_TRUE(running.Started()) << running.StartLog();
  ExpectAHungMemberToBeStoppedByItsTimeout({"--backend", "slurm"}, 20, false);
}

TEST(EnsembleCommand, TheMemberTimeoutMustBeAWholeNumberOfSeconds) {
  TScratchDir dir("palvane-ensemble");
  for (const std::string text : {"0", "-3", "1.5", "ten", ""}) {
    std::vector<std::string> args = {"run", "E", "--member-timeout"};
    if (!text.empty()) args.push_back(text);
    const TRunResult result = Ensemble(dir, args);
    EXPECT_EQ(result.ExitCode, 2) << text;
    EXPECT_NE(result.Stderr.find("option --member-timeout needs a number of seconds above 0, found \"" + text + "\""),
              std::string::npos)
        << result.Stderr;
  }
}

TEST(EnsembleMatch, FourAssimilationsLowerTheMeanObjectiveTenfold) {
  TScratchDir dir("palvane-ensemble");
  InitEnsemble(dir, 20);
  const TRunResult match = Ensemble(dir, {"match", "E", "--iterations", "4", "-q"});
  ASSERT_EQ(match.ExitCode, 0) << match.Stderr;
  const std::vector<std::string> rows = ReadLines(dir.File("E/match-objectives.csv"));
  ASSERT_EQ(rows.size(), 1u + 5u * 20u);
  std::vector<double> mean(5, 0.0);
  for (std::size_t k = 1; k < rows.size(); ++k) {
    std::istringstream row(rows[k]);
    std::string iteration, member, objective;
    std::getline(row, iteration, ',');
    std::getline(row, member, ',');
    std::getline(row, objective);
    mean[static_cast<std::size_t>(std::stoi(iteration))] += std::stod(objective) / 20.0;
  }
  EXPECT_LT(mean[4], mean[0] / 10.0) << "prior " << mean[0] << ", after four " << mean[4];
  for (std::size_t k = 1; k < 5; ++k) EXPECT_LT(mean[k], mean[k - 1]);
}

// The mean of the values of `label` in the PARAMS.txt of every member of `folder`, and their
// standard deviation; of log10 of the values when `log10`.
std::pair<double, double> ScalarSpread(const TScratchDir& dir, const std::string& folder, int members,
                                       const std::string& label, bool log10) {
  std::vector<double> values;
  for (int member = 1; member <= members; ++member) {
    const double value = MemberScalars(MemberFile(dir, member, "PARAMS.txt", folder)).at(label);
    values.push_back(log10 ? std::log10(value) : value);
  }
  double mean = 0.0;
  for (double v : values) mean += v / members;
  return {mean, Deviation(values)};
}

// A twin experiment: the five-spot's history simulated with a water exponent of 4.2 and x face
// multipliers of 0.05 in column 3, then matched from a prior that draws both (and PERMX): ES-MDA
// brings both scalars' means near the truth, within a quarter of the prior's deviation, and the
// members' decks carry the updated values.
TEST(EnsembleMatch, ESMDAMovesTheScalarsOfATwinToTheirTruth) {
  TScratchDir dir("palvane-ensemble");
  WriteBaseDeck(dir);
  std::string truth = ReadTextFile(dir.File("base.dat"));
  truth.replace(truth.find("2.0           -- water exponent"), 3, "4.2");
  truth.replace(truth.find("MULTX   CONST 1.0"), 17, "MULTX ALL\n1 1 0.05 1 1\n1 1 0.05 1 1\n1 1 0.05 1 1\n1 1 0.05 1 1\n1 1 0.05 1 1");
  WriteTextFile(dir.File("truth.dat"), truth);
  const TRunResult history = RunPalvaneExe(dir.Path(), {"match", "--write-history", "truth.obs", "truth.dat"});
  ASSERT_EQ(history.ExitCode, 0) << history.Stderr;
  std::string base = ReadTextFile(dir.File("base.dat"));
  base.replace(base.find("OBSDATA base.obs"), 16, "OBSDATA truth.obs");
  WriteTextFile(dir.File("base.dat"), base);
  const int members = 30;
  WriteTextFile(dir.File("prior.txt"), "MEMBERS 30\nSEED 5\nPERMX 5.0 0.3 600 400\nPARAM NW UNIFORM 1 5\n"
                                       "PARAM MULTX_REGION 3 3 1 5 UNIFORM -2 0 LOG\n");
  ASSERT_EQ(Ensemble(dir, {"init", "prior.txt", "base.dat", "E"}).ExitCode, 0);
  const TRunResult match = Ensemble(dir, {"match", "E", "--iterations", "4", "-q"});
  ASSERT_EQ(match.ExitCode, 0) << match.Stderr;

  struct TScalar {
    std::string Label;
    bool Log10;
    double Truth;
  };
  for (const TScalar& s : std::vector<TScalar>{{"NW", false, 4.2}, {"MULTX_REGION 3 3 1 5", true, std::log10(0.05)}}) {
    const auto [priorMean, priorDeviation] = ScalarSpread(dir, "E/iter-0", members, s.Label, s.Log10);
    const auto [mean, deviation] = ScalarSpread(dir, "E/iter-4", members, s.Label, s.Log10);
    EXPECT_GT(std::abs(priorMean - s.Truth), 0.5 * priorDeviation) << s.Label;  // the prior is off the truth
    EXPECT_LT(std::abs(mean - s.Truth), 0.25 * priorDeviation) << s.Label << ": prior " << priorMean << ", posterior " << mean;
    EXPECT_LT(deviation, priorDeviation / 3) << s.Label;
  }
  for (int member = 1; member <= members; ++member) {
    const std::map<std::string, double> v = MemberScalars(MemberFile(dir, member, "PARAMS.txt", "E/iter-4"));
    EXPECT_GE(v.at("NW"), 1.0);
    EXPECT_LE(v.at("NW"), 5.0);
    EXPECT_GE(v.at("MULTX_REGION 3 3 1 5"), 0.01);
    EXPECT_LE(v.at("MULTX_REGION 3 3 1 5"), 1.0);
  }
  const TCase posterior = LoadDeck(MemberFile(dir, 7, "member.dat"), dir.File("scratch")).Case;
  const std::map<std::string, double> seventh = MemberScalars(MemberFile(dir, 7, "PARAMS.txt"));
  EXPECT_EQ(posterior.Nw, seventh.at("NW"));
  EXPECT_EQ(posterior.MultX[3][2], seventh.at("MULTX_REGION 3 3 1 5"));
  EXPECT_EQ(ReadTextFile(MemberFile(dir, 7, "PARAMS.txt")), ReadTextFile(MemberFile(dir, 7, "PARAMS.txt", "E/iter-4")));
}

// The file of `program` in the first folder of `path` (a PATH value) that holds it.
std::string ProgramOnPath(const std::string& program, const std::string& path) {
  std::istringstream folders(path);
  for (std::string folder; std::getline(folders, folder, ':');)
    if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) return folder + "/" + program;
  return program;
}

// A "parallel" first in PATH that stops the match calling it as a crash would (SIGKILL) before or
// after its round `round` of member runs, and otherwise hands every round to GNU parallel.
class TCrashingParallel {
 public:
  TCrashingParallel(const TScratchDir& dir, const std::string& when, int round)
      : savedPath_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    const std::string bin = dir.File("crash-bin"), count = dir.File("crash-bin/rounds");
    fs::create_directories(bin);
    const std::string real = ProgramOnPath("parallel", savedPath_);
    WriteTextFile(bin + "/parallel",
                  "#!/bin/sh\n"
                  "n=$(( $(cat '" + count + "' 2>/dev/null || echo 0) + 1 )); echo $n > '" + count + "'\n"
                  "if [ $n = " + std::to_string(round) + " ] && [ " + when + " = before ]; then kill -KILL $PPID; exit 1; fi\n"
                  "'" + real + "' \"$@\"; status=$?\n"
                  "if [ $n = " + std::to_string(round) + " ] && [ " + when + " = after ]; then kill -KILL $PPID; fi\n"
                  "exit $status\n");
    fs::permissions(bin + "/parallel", fs::perms::owner_all);
    setenv("PATH", (bin + ":" + savedPath_).c_str(), 1);
  }
  ~TCrashingParallel() { setenv("PATH", savedPath_.c_str(), 1); }
  TCrashingParallel(const TCrashingParallel&) = delete;
  TCrashingParallel& operator=(const TCrashingParallel&) = delete;

 private:
  std::string savedPath_;
};

const std::vector<std::string> kMaps = {"PORO.inc", "PERMX.inc", "PERMY.inc"};

TEST(EnsembleMatch, AStoppedMatchRerunGoesOnToTheResultOfAnUninterruptedOneAndKeepsThePrior) {
  PALVANE_REQUIRE_TOOL(std::system("command -v parallel >/dev/null 2>&1") == 0, "GNU parallel");
  TScratchDir dir("palvane-ensemble");
  const int members = 5;
  const std::vector<std::string> match = {"match", "", "--iterations", "3", "--seed", "7", "-q"};
  auto matchOf = [&](const std::string& folder, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = match;
    args[1] = folder;
    args.insert(args.end(), extra.begin(), extra.end());
    return Ensemble(dir, args);
  };
  InitEnsemble(dir, members, 11, "R");
  std::vector<std::string> prior;
  for (int member = 1; member <= members; ++member)
    for (const std::string& map : kMaps) prior.push_back(ReadTextFile(MemberFile(dir, member, map, "R")));
  const TRunResult reference = matchOf("R");
  ASSERT_EQ(reference.ExitCode, 0) << reference.Stderr;

  struct TCase {
    std::string When;
    int Round;  // the backend's rounds: one per iteration, 1 the prior's
    std::string GoesOn;
  };
  for (const TCase& c : std::vector<TCase>{{"before", 1, ""},
                                           {"after", 1, ""},
                                           {"before", 3, "going on after assimilation 2 of 3"},
                                           {"after", 4, "going on after assimilation 3 of 3"},
                                           {"never", 0, "going on after assimilation 3 of 3"}}) {
    const std::string folder = "S-" + c.When + std::to_string(c.Round);
    SCOPED_TRACE(folder);
    InitEnsemble(dir, members, 11, folder);
    {
      const TCrashingParallel crash(dir, c.When, c.Round);
      const TRunResult stopped = matchOf(folder, {"--backend", "parallel"});
      EXPECT_EQ(stopped.ExitCode, c.When == "never" ? 0 : 137) << stopped.Stderr;
      // The iterations complete before the stop are kept, and the rerun leaves them as they are.
      std::map<std::string, fs::file_time_type> kept;
      for (int iteration = 0; iteration + 1 < c.Round; ++iteration) {
        ASSERT_TRUE(fs::exists(dir.File(folder + "/iter-" + std::to_string(iteration) + "/iteration.txt"))) << iteration;
        kept.merge(WriteTimesBelow(dir.File(folder + "/iter-" + std::to_string(iteration))));
      }
      // A rerun (again through GNU parallel) goes on from where the match stopped: with its
      // options, or with --restart alone, which takes them from the folder.
      const TRunResult rerun =
          c.Round >= 3 ? Ensemble(dir, {"match", folder, "--restart", "-q", "--backend", "parallel"})
                       : matchOf(folder, {"--backend", "parallel"});
      ASSERT_EQ(rerun.ExitCode, 0) << rerun.Stderr;
      if (!c.GoesOn.empty()) {
        EXPECT_NE(rerun.Stdout.find(c.GoesOn), std::string::npos) << rerun.Stdout;
      }
      for (int iteration = 0; iteration + 1 < c.Round; ++iteration)
        EXPECT_EQ(rerun.Stdout.find("iteration " + std::to_string(iteration) + ":"), std::string::npos) << rerun.Stdout;
      std::map<std::string, fs::file_time_type> after;
      for (int iteration = 0; iteration + 1 < c.Round; ++iteration)
        after.merge(WriteTimesBelow(dir.File(folder + "/iter-" + std::to_string(iteration))));
      EXPECT_EQ(after, kept) << "a kept iteration was written again";
      fs::remove(dir.File("crash-bin/rounds"));
    }
    EXPECT_EQ(ReadTextFile(dir.File(folder + "/match-objectives.csv")), ReadTextFile(dir.File("R/match-objectives.csv")));
    std::size_t k = 0;
    for (int member = 1; member <= members; ++member)
      for (const std::string& map : kMaps) {
        EXPECT_EQ(ReadTextFile(MemberFile(dir, member, map, folder)), ReadTextFile(MemberFile(dir, member, map, "R")))
            << map << " of member " << member;
        EXPECT_EQ(ReadTextFile(dir.File(folder + "/iter-0/member-00" + std::to_string(member) + "/" + map)), prior[k++])
            << "the prior " << map << " of member " << member;
      }
    EXPECT_FALSE(fs::exists(dir.File(folder + "/update-3")));
    for (int iteration = 0; iteration <= 3; ++iteration)
      EXPECT_TRUE(fs::exists(dir.File(folder + "/iter-" + std::to_string(iteration) + "/iteration.txt"))) << iteration;
  }
  // The updates did change the maps: the members no longer hold the prior.
  EXPECT_NE(ReadTextFile(MemberFile(dir, 1, "PERMX.inc", "R")), prior[1]);

  // A new ensemble is not drawn over a match's saved prior, even without ensemble.txt.
  const std::string description = ReadTextFile(dir.File("R/ensemble.txt"));
  fs::remove(dir.File("R/ensemble.txt"));
  const TRunResult over = Ensemble(dir, {"init", "prior.txt", "base.dat", "R"});
  EXPECT_EQ(over.ExitCode, 2);
  EXPECT_NE(over.Stderr.find("already holds an ensemble"), std::string::npos) << over.Stderr;
  WriteTextFile(dir.File("R/ensemble.txt"), description);
  // Other settings cannot go on with the stored match; without its state, the match starts again
  // from the prior and gives the same result again.
  const TRunResult other = Ensemble(dir, {"match", "R", "--iterations", "4", "--seed", "7"});
  EXPECT_EQ(other.ExitCode, 2);
  EXPECT_NE(other.Stderr.find("R/match.txt: the match in this folder was started with --iterations 3 --seed 7 and "
                              "has made 3 assimilations"),
            std::string::npos)
      << other.Stderr;
  const std::string finished = ReadTextFile(dir.File("R/match-objectives.csv"));
  fs::remove(dir.File("R/match.txt"));
  // --restart needs a match to go on with.
  const TRunResult none = Ensemble(dir, {"match", "R", "--restart"});
  EXPECT_EQ(none.ExitCode, 2);
  EXPECT_NE(none.Stderr.find("--restart: no match to go on with in"), std::string::npos) << none.Stderr;
  ASSERT_EQ(matchOf("R").ExitCode, 0);
  EXPECT_EQ(ReadTextFile(dir.File("R/match-objectives.csv")), finished);
}

TEST(EnsembleMatch, ALostMemberStopsTheMatchUnlessMinMembersLetsItGoOn) {
  struct TCase {
    std::vector<std::string> Options;
    int Status;
    std::string Message;
    std::size_t Rows;  // of match-objectives.csv, the header included
  };
  const std::string lost = "palvane ensemble match: 1 of 4 members lost in iteration 0 (member 2)";
  const std::vector<TCase> cases = {
      {{}, 4, lost + "; repair them and rerun the match to go on", 1 + 3},
      {{"--min-members", "3"}, 0, lost + ": going on with 3\n", 1 + 3 * 3},
      {{"--min-members", "4"}, 4, lost + ": 3 left, fewer than --min-members 4", 1 + 3},
      {{"--min-members", "5"}, 2, "--min-members 5 exceeds the 4 members of the ensemble", 0},
      {{"--min-members", "1"}, 2, "option --min-members needs a number of members of at least 2, found \"1\"", 0},
  };
  TScratchDir dir("palvane-ensemble");
  int folder = 0;
  for (const TCase& c : cases) {
    const std::string name = "E" + std::to_string(folder++);
    InitEnsemble(dir, 4, 11, name);
    const std::string broken = "PERMX\n150 x 140 /\n";
    WriteTextFile(MemberFile(dir, 2, "PERMX.inc", name), broken);
    std::vector<std::string> args = {"match", name, "--iterations", "2"};
    args.insert(args.end(), c.Options.begin(), c.Options.end());
    const TRunResult run = Ensemble(dir, args);
    SCOPED_TRACE(name + ": " + run.Stderr);
    EXPECT_EQ(run.ExitCode, c.Status);
    EXPECT_NE(run.Stderr.find(c.Message), std::string::npos);
    if (c.Rows == 0) continue;
    EXPECT_EQ(ReadLines(dir.File(name + "/match-objectives.csv")).size(), c.Rows);
    // The lost member is left out of the update and of every later run.
    EXPECT_EQ(ReadTextFile(MemberFile(dir, 2, "PERMX.inc", name)), broken);
    if (c.Status != 0) continue;
    EXPECT_NE(run.Stdout.find("iteration 2: mean objective"), std::string::npos);
    EXPECT_NE(run.Stdout.find("over 3 members, 1 lost"), std::string::npos) << run.Stdout;
    EXPECT_NE(ReadTextFile(dir.File(name + "/match.txt")).find("LOST 2"), std::string::npos);
  }
}

TEST(EnsembleCommand, ACommandLineThatCannotBeUsedIsRefused) {
  TScratchDir dir("palvane-ensemble");
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"frobnicate"}, {"run"}, {"run", "E", "--backend", "cloud"},
                                             {"run", "E", "-j", "0"}, {"match", "E"}, {"init", "prior.txt"}}) {
    const TRunResult result = Ensemble(dir, args);
    EXPECT_EQ(result.ExitCode, 2) << args[0];
    EXPECT_NE(result.Stderr.find("Try 'palvane ensemble --help'"), std::string::npos) << result.Stderr;
  }
  const TRunResult missing = Ensemble(dir, {"run", "nowhere"});
  EXPECT_EQ(missing.ExitCode, 3);
  EXPECT_NE(missing.Stderr.find("nowhere/ensemble.txt: not an ensemble folder"), std::string::npos) << missing.Stderr;
}

// ---------------------------------------------------------------------------------------------
// Robust plans (palvane optimize --ensemble) with their members as the jobs of a backend.

// The channelised example with a prior of three members and a setup of three runs, in `dir`.
void WriteRobustCase(const TScratchDir& dir, const std::string& extraSetup = "") {
  for (const std::string name : {"channel-optimize-15x15.dat", "channel-optimize-prior.txt"})
    fs::copy_file(ExamplePath(name), dir.File(name), fs::copy_options::overwrite_existing);
  std::string prior = ReadTextFile(ExamplePath("channel-optimize-prior.txt"));
  prior.replace(prior.find("MEMBERS 10"), 10, "MEMBERS 3");
  WriteTextFile(dir.File("channel-optimize-prior.txt"), prior);
  std::string setup = ReadTextFile(ExamplePath("channel-optimize.setup"));
  setup.replace(setup.find("MAX_RUNS 40"), 11, "MAX_RUNS 3");
  WriteTextFile(dir.File("robust.setup"), setup + extraSetup);
}

// `palvane optimize --ensemble FOLDER ... ` of the robust case with `options` (a backend's).
TRunResult OptimizeRobust(const TScratchDir& dir, const std::string& folder, const std::vector<std::string>& options) {
  std::vector<std::string> args = {"optimize", "-q", "--ensemble", folder};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"channel-optimize-15x15.dat", "robust.setup"});
  return RunPalvaneExe(dir.Path(), args);
}

// What a robust optimisation leaves that must not depend on how its members ran: its tables (the
// wall times of CASE.opt.csv left out), its optimised deck and each member's summary of the best plan.
std::map<std::string, std::string> RobustResults(const TScratchDir& dir, const std::string& folder, int members) {
  std::map<std::string, std::string> results;
  std::string table;
  for (const std::string& line : ReadLines(dir.File("channel-optimize-15x15.opt.csv")))
    table += line.substr(0, line.rfind(',')) + "\n";
  results["opt.csv"] = table;
  for (const std::string name : {"controls.csv", "members.csv", "optimized.dat"})
    results[name] = ReadTextFile(dir.File("channel-optimize-15x15." + name));
  for (int member = 1; member <= members; ++member) {
    const std::string summary = MemberFile(dir, member, "optimize.csv", folder);
    results["member " + std::to_string(member)] = fs::exists(summary) ? ReadTextFile(summary) : "";
  }
  return results;
}

// The robust case's ensemble in `folder` of `dir`.
void InitRobustEnsemble(const TScratchDir& dir, const std::string& folder) {
  const TRunResult init = RunPalvaneExe(dir.Path(), {"ensemble", "init", "channel-optimize-prior.txt",
                                                     "channel-optimize-15x15.dat", folder});
  ASSERT_EQ(init.ExitCode, 0) << init.Stderr;
}

// The robust plan of the members run through `backend` is that of the members run as threads of
// the optimising process, to the last bit of every number, and the members' jobs leave their
// NPV and gradient in their folders.
void ExpectTheInProcessRobustPlan(const std::vector<std::string>& backend) {
  TScratchDir dir("palvane-robust");
  WriteRobustCase(dir);
  InitRobustEnsemble(dir, "T");
  const TRunResult threads = OptimizeRobust(dir, "T", {});
  ASSERT_EQ(threads.ExitCode, 0) << threads.Stderr;
  const auto expected = RobustResults(dir, "T", 3);
  ASSERT_EQ(CountLines(dir.File("channel-optimize-15x15.opt.csv")), 4);
  InitRobustEnsemble(dir, "B");
  const TRunResult jobs = OptimizeRobust(dir, "B", backend);
  ASSERT_EQ(jobs.ExitCode, 0) << jobs.Stdout << jobs.Stderr;
  EXPECT_EQ(jobs.Stderr, "");
  const auto found = RobustResults(dir, "B", 3);
  for (const auto& [name, text] : expected) EXPECT_EQ(found.at(name), text) << name;
  for (int member = 1; member <= 3; ++member) {
    EXPECT_EQ(ReadTextFile(MemberFile(dir, member, "optimize.status", "B")), "0\n");
    EXPECT_TRUE(fs::exists(MemberFile(dir, member, "optimize.npv-gradient.csv", "B")));
  }
  EXPECT_FALSE(fs::exists(dir.File("B/ensemble.lock")) && !ReadTextFile(dir.File("B/ensemble.lock")).empty());
}

TEST(RobustPlanBackends, TheLocalPoolGivesThePlanOfTheMembersRunAsThreads) {
  ExpectTheInProcessRobustPlan({"--backend", "local", "-j", "2"});
}

TEST(RobustPlanBackends, GnuParallelGivesThePlanOfTheMembersRunAsThreads) {
  PALVANE_REQUIRE_PARALLEL();
  TScratchDir hosts("palvane-hosts");
  WriteTextFile(hosts.File("hosts"), ":\n");  // the local machine as the only host
  ExpectTheInProcessRobustPlan({"--backend", "parallel", "-j", "2", "--sshloginfile", hosts.File("hosts")});
}

TEST(RobustPlanBackends, ASlurmArrayJobGivesThePlanOfTheMembersRunAsThreads) {
  PALVANE_REQUIRE_SLURM();
  TScratchDir cluster("palvane-cluster");
  const TTestCluster running(cluster.File("cluster"));
  ASSERT_TRUE(running.Started()) << running.StartLog();
  ExpectTheInProcessRobustPlan({"--backend", "slurm", "--sbatch=--time=10"});
}

// A member whose job fails is named with the reason; it stops the optimisation with its job's
// status unless MIN_MEMBERS lets the mean go on without it, and then every number is that of the
// in-process optimisation with the same member failing. What its job left in an earlier
// optimisation is never read as its result.
TEST(RobustPlanBackends, AFailedMemberIsNamedAndLeftOutOfTheMeanOnlyWhenTheSetupAllowsIt) {
  TScratchDir dir("palvane-robust");
  WriteRobustCase(dir);
  InitRobustEnsemble(dir, "B");
  ASSERT_EQ(OptimizeRobust(dir, "B", {"--backend", "local"}).ExitCode, 0);
  ASSERT_TRUE(fs::exists(MemberFile(dir, 2, "optimize.npv-gradient.csv", "B")));
  fs::remove(dir.File("channel-optimize-15x15.opt.csv"));
  // A job that cannot even open its log leaves nothing; the status and result of member 2's job
  // of the same starting plan in the run before are not taken for its own.
  const std::string log = fs::canonical(dir.File("B")).string() + "/member-002/optimize.log";
  fs::remove(log);
  fs::create_directory(log);
  const TRunResult silent = OptimizeRobust(dir, "B", {"--backend", "local"});
  EXPECT_EQ(silent.ExitCode, 4) << silent.Stderr;
  EXPECT_NE(silent.Stderr.find("palvane optimize: member 2 failed: its job left no exit status (see " + log + ")"),
            std::string::npos)
      << silent.Stderr;
  EXPECT_FALSE(fs::exists(dir.File("channel-optimize-15x15.opt.csv")));
  fs::remove(log);

  WriteTextFile(MemberFile(dir, 2, "member.dat", "B"), "-- no deck\n");
  const TRunResult stopped = OptimizeRobust(dir, "B", {"--backend", "local"});
  EXPECT_EQ(stopped.ExitCode, 3) << stopped.Stderr;
  EXPECT_NE(stopped.Stderr.find("palvane optimize: member 2 failed: exit status 3 (see " + log + ")"),
            std::string::npos)
      << stopped.Stderr;
  EXPECT_EQ(stopped.Stderr.find("member 1 "), std::string::npos) << stopped.Stderr;
  EXPECT_FALSE(fs::exists(dir.File("channel-optimize-15x15.opt.csv")));
  EXPECT_FALSE(fs::exists(MemberFile(dir, 2, "optimize.npv-gradient.csv", "B")));

  WriteRobustCase(dir, "MIN_MEMBERS 2\n");
  InitRobustEnsemble(dir, "T");
  WriteTextFile(MemberFile(dir, 2, "member.dat", "T"), "-- no deck\n");
  ASSERT_EQ(OptimizeRobust(dir, "T", {}).ExitCode, 0);
  const auto expected = RobustResults(dir, "T", 3);
  const TRunResult allowed = OptimizeRobust(dir, "B", {"--backend", "local"});
  ASSERT_EQ(allowed.ExitCode, 0) << allowed.Stderr;
  EXPECT_NE(allowed.Stderr.find("member 2 failed: exit status 3"), std::string::npos) << allowed.Stderr;
  const auto found = RobustResults(dir, "B", 3);
  for (const auto& [name, text] : expected) EXPECT_EQ(found.at(name), text) << name;
  const std::vector<std::string> members = ReadLines(dir.File("channel-optimize-15x15.members.csv"));
  ASSERT_EQ(members.size(), 4u);
  EXPECT_EQ(members[2], "2,,");
  const std::vector<std::string> rows = ReadLines(dir.File("channel-optimize-15x15.opt.csv"));
  for (std::size_t k = 1; k < rows.size(); ++k) EXPECT_EQ(CsvFields(rows[k]).at(4), "2") << rows[k];
}

// Member 2 of a robust ensemble in `folder` takes time steps of at most 0.01 days: its job runs
// for minutes, the others' for a fraction of a second.
void MakeRobustMemberSlow(const TScratchDir& dir, const std::string& folder) {
  std::string deck = ReadTextFile(MemberFile(dir, 2, "member.dat", folder));
  const std::string largest = "30.0          -- largest time step, days";
  deck.replace(deck.find(largest), largest.size(), "0.01");
  const std::string first = "DEFAULT          -- first time step";
  deck.replace(deck.find(first), first.size(), "0.01");
  WriteTextFile(MemberFile(dir, 2, "member.dat", folder), deck);
}

// A member whose job runs past the member timeout is stopped, named with the reason and, as
// MIN_MEMBERS allows, left out of the mean; no job is left running.
void ExpectATimedOutMemberToBeLeftOut(const std::vector<std::string>& backend) {
  TScratchDir dir("palvane-robust");
  WriteRobustCase(dir, "MIN_MEMBERS 2\n");
  std::string setup = ReadTextFile(dir.File("robust.setup"));
  setup.replace(setup.find("MAX_RUNS 3"), 10, "MAX_RUNS 1");
  WriteTextFile(dir.File("robust.setup"), setup);
  InitRobustEnsemble(dir, "B");
  MakeRobustMemberSlow(dir, "B");
  // Long enough for the other members' jobs under the sanitizers on a loaded machine too (about a
  // second each there alone, five times that beside a full test run).
  std::vector<std::string> options = {"--member-timeout", "20"};
  options.insert(options.end(), backend.begin(), backend.end());
  const TRunResult run = OptimizeRobust(dir, "B", options);
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  EXPECT_NE(run.Stderr.find("palvane optimize: member 2 failed: it ran longer than the member timeout of 20 s and "
                            "was stopped (see "),
            std::string::npos)
      << run.Stderr;
  EXPECT_EQ(run.Stderr.find("member 1 "), std::string::npos) << run.Stderr;
  const std::vector<std::string> members = ReadLines(dir.File("channel-optimize-15x15.members.csv"));
  ASSERT_EQ(members.size(), 4u);
  EXPECT_EQ(members[2], "2,,");
  EXPECT_EQ(ProcessesNaming(fs::canonical(dir.File("B")).string()), std::vector<int>{});
}

TEST(RobustPlanBackends, AMemberPastTheMemberTimeoutIsStoppedAndLeftOutAsTheSetupAllows) {
  ExpectATimedOutMemberToBeLeftOut({"--backend", "local"});
  PALVANE_REQUIRE_PARALLEL();
  ExpectATimedOutMemberToBeLeftOut({"--backend", "parallel"});
}

// SIGINT or SIGTERM while the members' jobs run: the jobs are stopped, the best plan so far is
// written and the status is 130; no job is left running.
void ExpectARobustOptimisationToStopKeepingItsBestPlan(const std::vector<std::string>& backend, int signal) {
  TScratchDir dir("palvane-robust");
  WriteRobustCase(dir);
  std::string setup = ReadTextFile(dir.File("robust.setup"));
  setup.replace(setup.find("MAX_RUNS 3"), 10, "MAX_RUNS 40");
  WriteTextFile(dir.File("robust.setup"), setup);
  InitRobustEnsemble(dir, "B");
  std::vector<std::string> args = {"-q", "--ensemble", "B"};
  args.insert(args.end(), backend.begin(), backend.end());
  args.insert(args.end(), {"channel-optimize-15x15.dat", "robust.setup"});
  TBackgroundRun run(dir, args, "optimize");
  // Into a later evaluation than the first (there is a best plan to keep: the plan that the jobs
  // read has changed), while its job of member 1 runs (holds its case's lock).
  const std::string planPath = dir.File("B/optimize-plan.csv");
  const auto plan = [&] {
    const std::string text = fs::exists(planPath) ? ReadTextFile(planPath) : std::string();
    return std::count(text.begin(), text.end(), '\n') == 21 ? text : std::string();  // whole: 20 values
  };
  std::string first;
  ASSERT_TRUE(Within(60, [&] { return !(first = plan()).empty(); })) << run.Stderr();
  ASSERT_TRUE(Within(60, [&] {
    const std::string now = plan();
    return !now.empty() && now != first && fs::exists(MemberFile(dir, 1, "optimize.lock", "B"));
  })) << run.Stderr();
  run.Signal(signal);
  EXPECT_EQ(run.Wait(120), 130) << run.Stderr();
  EXPECT_EQ(ProcessesNaming(fs::canonical(dir.File("B")).string()), std::vector<int>{});
  const std::vector<std::string> rows = ReadLines(dir.File("channel-optimize-15x15.opt.csv"));
  ASSERT_GE(rows.size(), 2u);
  EXPECT_LT(rows.size(), 41u);
  EXPECT_TRUE(fs::exists(dir.File("channel-optimize-15x15.optimized.dat")));
}

TEST(RobustPlanBackends, AStopSignalStopsTheJobsAndKeepsTheBestPlanSoFar) {
  ExpectARobustOptimisationToStopKeepingItsBestPlan({"--backend", "local"}, SIGTERM);
  PALVANE_REQUIRE_PARALLEL();
  ExpectARobustOptimisationToStopKeepingItsBestPlan({"--backend", "parallel"}, SIGINT);
}

// The backend options are for the members of an ensemble; --plan and --member-of are for one
// run of a plan.
TEST(RobustPlanBackends, OptionsThatCannotBeUsedTogetherAreUsageErrors) {
  TScratchDir dir("palvane-robust");
  WriteRobustCase(dir);
  struct TRefusal {
    std::vector<std::string> Options;
    std::string Expected;
  };
  for (const TRefusal& c : std::vector<TRefusal>{
           {{"--backend", "local"}, "the backend options (--backend, -j, --sshloginfile, --sbatch, --member-timeout) "
                                    "are for the members of --ensemble"},
           {{"--backend", "slurm", "--gradient-only"}, "are for the members of --ensemble"},
           {{"--ensemble", "E", "-j", "2"}, "the options -j, --sshloginfile, --sbatch and --member-timeout need --backend"},
           {{"--ensemble", "E", "--backend", "cloud"}, "unknown backend \"cloud\""},
           {{"--plan", "plan.csv"}, "option --plan needs --gradient-only or --npv-only"},
           {{"--gradient-only", "--member-of", "E"}, "option --member-of needs the ensemble folder and a member's number"},
           {{"--gradient-only", "--member-of", "E", "1", "--ensemble", "E"}, "cannot be used together"},
           {{"--member-of", "E", "1"}, "option --member-of needs --gradient-only or --npv-only"},
       }) {
    std::vector<std::string> args = {"optimize"};
    args.insert(args.end(), c.Options.begin(), c.Options.end());
    args.insert(args.end(), {"channel-optimize-15x15.dat", "robust.setup"});
    const TRunResult result = RunPalvaneExe(dir.Path(), args);
    EXPECT_EQ(result.ExitCode, 2) << c.Options[0];
    EXPECT_NE(result.Stderr.find("palvane optimize: "), std::string::npos) << result.Stderr;
    EXPECT_NE(result.Stderr.find(c.Expected), std::string::npos) << result.Stderr;
  }
  EXPECT_TRUE(ReadLines(dir.File("channel-optimize-15x15.dat")).size() > 0);
  EXPECT_FALSE(fs::exists(dir.File("channel-optimize-15x15.opt.csv")));
}

// --plan: the NPV and gradient of a given plan. The optimised plan of CASE.controls.csv gives the
// optimisation's best NPV, the deck's own plan the table of the deck's controls to the byte; a
// plan that is not one of the setup's controls is refused at its line.
TEST(OptimizePlanFile, APlanFileGivesTheNpvAndGradientOfItsPlanAndABadOneIsRefusedAtItsLine) {
  TScratchDir dir("palvane-robust");
  WriteRobustCase(dir);
  const auto run = [&](const std::vector<std::string>& options) {
    std::vector<std::string> args = {"optimize", "-q"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"channel-optimize-15x15.dat", "robust.setup"});
    return RunPalvaneExe(dir.Path(), args);
  };
  const std::string table = dir.File("channel-optimize-15x15.npv-gradient.csv");
  ASSERT_EQ(run({"--gradient-only"}).ExitCode, 0);
  const std::string deckControls = ReadTextFile(table);
  fs::copy_file(table, dir.File("deck-plan.csv"));
  ASSERT_EQ(run({"--gradient-only", "--plan", "deck-plan.csv"}).ExitCode, 0);
  EXPECT_EQ(ReadTextFile(table), deckControls);

  ASSERT_EQ(run({}).ExitCode, 0);
  const std::vector<std::string> runs = ReadLines(dir.File("channel-optimize-15x15.opt.csv"));
  double best = -1e300;
  for (std::size_t k = 1; k < runs.size(); ++k)
    if (CsvFields(runs[k]).at(8) == "yes") best = std::max(best, std::stod(CsvFields(runs[k]).at(2)));
  fs::copy_file(dir.File("channel-optimize-15x15.controls.csv"), dir.File("best-plan.csv"));
  ASSERT_EQ(run({"--npv-only", "--plan", "best-plan.csv"}).ExitCode, 0);
  const std::vector<std::string> rows = ReadLines(table);
  ASSERT_GT(rows.size(), 1u);
  EXPECT_EQ(std::stod(CsvFields(rows[1]).at(4)), best);
  EXPECT_EQ(CsvFields(rows[1]).size(), 6u);
  EXPECT_EQ(CsvFields(rows[1]).at(5), "");

  const std::vector<std::string> plan = ReadLines(dir.File("deck-plan.csv"));
  std::string body;
  for (std::size_t k = 2; k < plan.size(); ++k) body += plan[k] + "\n";
  const std::string first = plan[1];
  const std::vector<std::string> firstFields = CsvFields(first);
  const std::string label = firstFields[0] + "," + firstFields[1] + "," + firstFields[2];
  struct TBad {
    std::string Text, Expected;
  };
  for (const TBad& c : std::vector<TBad>{
           {"", "bad-plan.csv:1: the plan is empty"},
           {"well,interval,value\n", "bad-plan.csv:1: the header has no column \"quantity\""},
           {plan[0] + "\n" + body, "no row for " + label},
           {plan[0] + "\n" + first + "\n" + first + "\n" + body, "bad-plan.csv:3: a second row for"},
           {plan[0] + "\nNOWELL,WIR,1,0,0,0\n", "bad-plan.csv:2: well NOWELL, quantity WIR, interval 1 is no control"},
           {plan[0] + "\n" + first.substr(0, first.size() / 2) + "\n", "bad-plan.csv:2: expected 6 fields"},
           {plan[0] + "\n" + label + ",1e9,0,0\n" + body, "lies outside its bounds"},
       }) {
    WriteTextFile(dir.File("bad-plan.csv"), c.Text);
    const TRunResult refused = run({"--gradient-only", "--plan", "bad-plan.csv"});
    EXPECT_EQ(refused.ExitCode, 3) << c.Text;
    EXPECT_NE(refused.Stderr.find(c.Expected), std::string::npos) << refused.Stderr;
  }
}

}  // namespace
}  // namespace palvane::test

namespace palvane::test {
namespace {

TEST(FanChart, QuantilesInterpolateBetweenTheSortedValues) {
  struct TCase {
    std::vector<double> Values;
    double P, Expected;
  };
  for (const TCase& c : std::vector<TCase>{{{4, 1, 3, 2}, 0.1, 1.3},
                                           {{4, 1, 3, 2}, 0.5, 2.5},
                                           {{4, 1, 3, 2}, 0.9, 3.7},
                                           {{7}, 0.9, 7.0},
                                           {{}, 0.5, 0.0},
                                           {{2, 1}, 1.5, 2.0}})
    EXPECT_NEAR(Quantile(c.Values, c.P), c.Expected, 1e-12) << c.P;
}

TEST(FanChart, ObservedSeriesAreComparedWithTheirSummaryVectors) {
  EXPECT_EQ(ObservedVectorName("P1", "BHP"), "WBHP:P1");
  EXPECT_EQ(ObservedVectorName("P2", "OPR"), "WOPR:P2");
  EXPECT_EQ(ObservedVectorName("P2", "WPR"), "WWPR:P2");
  EXPECT_EQ(ObservedVectorName("INJ", "WIR"), "WWIR:INJ");
  EXPECT_EQ(ObservedVectorName("SW[2,2]", "SW"), "BSWAT:2,2");
  EXPECT_EQ(ObservedVectorName("PRESS[4,2]", "PRESS"), "BPR:4,2");
  EXPECT_EQ(ObservedVectorName("P4", "LPR"), "");
}

// The points of the polylines of class `cls` in `svg`, one list of "x,y" per polyline.
std::vector<std::vector<std::string>> Polylines(const std::string& svg, const std::string& cls) {
  std::vector<std::vector<std::string>> lines;
  const std::string head = "<polyline class=\"" + cls + "\"";
  for (std::size_t at = svg.find(head); at != std::string::npos; at = svg.find(head, at + 1)) {
    const std::size_t start = svg.find("points=\"", at) + 8;
    std::istringstream points(svg.substr(start, svg.find('"', start) - start));
    lines.emplace_back();
    for (std::string p; points >> p;) lines.back().push_back(p);
  }
  return lines;
}

TEST(FanChart, TheViewerDrawsEveryMemberTheMedianAndTheObservations) {
  TScratchDir dir("palvane-ensemble");
  InitEnsemble(dir, 3);
  ASSERT_EQ(Ensemble(dir, {"run", "E", "-q"}).ExitCode, 0);
  ASSERT_EQ(Ensemble(dir, {"gather", "E"}).ExitCode, 0);
  const std::string view = fs::path(PALVANE_EXE).parent_path() / "palvane-view";
  const std::string command = "'" + view + "' --ensemble '" + dir.File("E") + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string page = ReadTextFile(dir.File("E/ensemble.html"));
  const std::size_t start = page.find("data-vector=\"WBHP:P1\"");
  ASSERT_NE(start, std::string::npos);
  const std::string svg = page.substr(start, page.find("</svg>", start) - start);

  const auto members = Polylines(svg, "member");
  const auto median = Polylines(svg, "p50");
  ASSERT_EQ(members.size(), 3u);
  ASSERT_EQ(median.size(), 1u);
  ASSERT_EQ(median[0].size(), 9u);  // time 0 and the 8 report times
  // With three members the P50 is the middle member at every time.
  for (std::size_t r = 0; r < 9; ++r) {
    std::vector<double> ys;
    for (const auto& member : members) ys.push_back(std::stod(member[r].substr(member[r].find(',') + 1)));
    std::sort(ys.begin(), ys.end());
    EXPECT_DOUBLE_EQ(std::stod(median[0][r].substr(median[0][r].find(',') + 1)), ys[1]) << r;
  }
  int observed = 0;
  for (const std::string& line : ReadLines(MemberFile(dir, 1, "member.fit")))
    if (line.find(" P1 BHP ") != std::string::npos) ++observed;
  int circles = 0;
  for (std::size_t at = svg.find("class=\"observed\""); at != std::string::npos; at = svg.find("class=\"observed\"", at + 1))
    ++circles;
  EXPECT_GT(observed, 0);
  EXPECT_EQ(circles, observed);
}

}  // namespace
}  // namespace palvane::test

namespace palvane::test {
namespace {

TEST(FanChart, TicksFallOnOneTwoOrFiveTimesAPowerOfTen) {
  struct TCase {
    double Lo, Hi;
    std::vector<std::string> Labels;
  };
  for (const TCase& c : std::vector<TCase>{{0, 2100, {"0", "500", "1000", "1500", "2000"}},
                                           {0.17, 0.83, {"0.2", "0.4", "0.6", "0.8"}},
                                           {-3, 7, {"-2", "0", "2", "4", "6"}},
                                           {0, 720, {"0", "200", "400", "600"}},
                                           {1e6, 5e6, {"1.00e+06", "2.00e+06", "3.00e+06", "4.00e+06", "5.00e+06"}},
                                           {1, 1, {}}}) {
    std::vector<std::string> labels;
    for (const TTick& t : NiceTicks(c.Lo, c.Hi, 5)) {
      labels.push_back(t.Label);
      EXPECT_GE(t.Value, c.Lo - 1e-9);
      EXPECT_LE(t.Value, c.Hi + 1e-9);
    }
    EXPECT_EQ(labels, c.Labels) << c.Lo << " " << c.Hi;
  }
}

// The SVG of class `cls` whose attribute `attribute` is `value`, in `page`.
std::string SvgWith(const std::string& page, const std::string& cls, const std::string& attributes) {
  const std::size_t at = page.find("<svg class=\"" + cls + "\" " + attributes);
  if (at == std::string::npos) return "";
  return page.substr(at, page.find("</svg>", at) - at);
}

std::vector<std::string> TickLabels(const std::string& svg) {
  std::vector<std::string> labels;
  const std::regex tick("class=\"axis-label tick\"[^>]*>([^<]*)<");
  for (std::sregex_iterator m(svg.begin(), svg.end(), tick), end; m != end; ++m) labels.push_back((*m)[1]);
  return labels;
}

int CountSum(const std::string& svg, const std::string& cls) {
  int sum = 0;
  const std::regex bar("<rect class=\"" + cls + "\" data-count=\"([0-9]+)\"");
  for (std::sregex_iterator m(svg.begin(), svg.end(), bar), end; m != end; ++m) sum += std::stoi((*m)[1]);
  return sum;
}

// After a match: every iteration's chart of a vector side by side on one value range, each with
// every member, and each scalar's histogram with every member of the prior and the posterior.
TEST(FanChart, ThePageShowsEveryIterationOnOneRangeAndTheScalarsPriorAndPosterior) {
  TScratchDir dir("palvane-ensemble");
  WriteBaseDeck(dir);
  WriteTextFile(dir.File("prior.txt"), "MEMBERS 4\nSEED 2\nPERMX 5.0 0.3 600 400\nPARAM NW UNIFORM 1.5 3\n"
                                       "PARAM MUO LOGNORMAL 0.7 0.2\n");
  ASSERT_EQ(Ensemble(dir, {"init", "prior.txt", "base.dat", "E"}).ExitCode, 0);
  ASSERT_EQ(Ensemble(dir, {"match", "E", "--iterations", "2", "-q"}).ExitCode, 0);
  ASSERT_EQ(Ensemble(dir, {"gather", "E"}).ExitCode, 0);
  const std::string view = fs::path(PALVANE_EXE).parent_path() / "palvane-view";
  ASSERT_EQ(std::system(("'" + view + "' --ensemble '" + dir.File("E") + "' >/dev/null 2>&1").c_str()), 0);
  const std::string page = ReadTextFile(dir.File("E/ensemble.html"));

  std::vector<std::string> ticks;
  for (int iteration = 0; iteration <= 2; ++iteration) {
    SCOPED_TRACE("iteration " + std::to_string(iteration));
    const std::string svg =
        SvgWith(page, "fan-chart chart", "data-vector=\"WWPR:P1\" data-iteration=\"" + std::to_string(iteration) + "\"");
    ASSERT_FALSE(svg.empty());
    EXPECT_EQ(Polylines(svg, "member").size(), 4u);
    EXPECT_NE(svg.find("WWPR:P1 (STB/DAY)"), std::string::npos);
    EXPECT_NE(svg.find(">2012-01-01</text>"), std::string::npos);
    const std::vector<std::string> labels = TickLabels(svg);
    EXPECT_GE(labels.size(), 3u);
    if (iteration == 0) ticks = labels;
    else EXPECT_EQ(labels, ticks);
  }
  EXPECT_NE(page.find("posterior (iteration 2)"), std::string::npos);
  // Every column of the gathered table can be chosen.
  const std::string header = ReadLines(dir.File("E/ensemble.csv"))[0];
  std::size_t columns = 1;  // fields, a comma inside quotes ("BPR:4,2") not counted
  bool quoted = false;
  for (char c : header) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) ++columns;
  }
  columns -= 4;  // iteration, member, DATE, DAYS
  std::size_t options = 0;
  for (std::size_t at = page.find("<option "); at != std::string::npos; at = page.find("<option ", at + 1)) ++options;
  EXPECT_EQ(options, columns);
  for (const std::string parameter : {"NW", "MUO"}) {
    const std::string histogram = SvgWith(page, "histogram chart", "data-parameter=\"" + parameter + "\"");
    ASSERT_FALSE(histogram.empty()) << parameter;
    EXPECT_EQ(CountSum(histogram, "prior"), 4) << parameter;
    EXPECT_EQ(CountSum(histogram, "posterior"), 4) << parameter;
  }
  EXPECT_NE(page.find("log10 MUO (cp)"), std::string::npos);
}

}  // namespace
}  // namespace palvane::test
