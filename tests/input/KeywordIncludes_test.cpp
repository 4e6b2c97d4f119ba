// Include files in the keyword form of the field's tools: the map's keyword, then its numbers with
// n*v repeats and remarks, closed by "/". Each good file gives the maps it holds, x fastest, and
// the main file goes on after its include line. (The bad ones are in the table of refused input.)
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "InputTestSupport.h"

namespace palvane {
namespace {

using test::Edit;

// Checks map input by swapping one or two map keywords of the worked deck for include lines and
// comparing the maps in the case that results. Each table row pairs an edit of the deck with the
// include files it refers to and a check of the case; one test runs through the rows, and another
// puts its include files outside the deck's folder. The rows share the fixture's case and scratch
// directory, so the case is reset for each row, and the include files must be written before the
// deck is read.
struct TGoodInclude {
  std::string name;
  std::string from, to;  // the edit of the worked deck
  std::vector<std::pair<std::string, std::string>> files;
  std::function<void(const TCase&)> expect;
};

// The map is indexed from 1 as [i][j], while `values` is a flat list from 0 with i running
// fastest. Block (2,2) is therefore entry (2 - 1) * 3 + 2 - 1 = 4, the 0 in the ACTNUM row. The
// bounds are those of the 3 x 2 worked deck, and `values` must hold six numbers because the index
// is not checked.
template <class M>
void ExpectMap(const M& map, const std::vector<double>& values) {
  for (int j = 1; j <= 2; ++j)
    for (int i = 1; i <= 3; ++i)
      EXPECT_EQ(map[i][j], values[static_cast<std::size_t>((j - 1) * 3 + i - 1)])
          << "block (" << i << "," << j << ")";
}

// Must match the worked deck character for character, since Edit throws when the text does not
// occur. The closing newline is part of the match, so a replacement has to end with its own.
const std::string kInitial = "PRESSURE CONST 3000.0\nSATURATION CONST 0.2\n";

std::vector<TGoodInclude> GoodIncludes() {
  return {
      {"repeats, remarks and a slash glued to the last number",
       "PORO    CONST 0.2",
       "INCLUDE poro.inc",
       {{"poro.inc",
         "-- porosity from another tool\nPORO   -- fraction\n  0.1 2*0.2  -- first row\n"
         "  0.3 0.15\n  0.35/ what follows the slash is a remark\n"}},
       [](const TCase& c) { ExpectMap(c.PoroRef, {0.1, 0.2, 0.2, 0.3, 0.15, 0.35}); }},
      {"integers of the active-block indicator, the slash on a line of its own",
       "ACTNUM  CONST 1",
       "INCLUDE actnum.inc",
       {{"actnum.inc", "ACTNUM\n3*1\n1 0 1\n/\n"}},
       [](const TCase& c) { ExpectMap(c.BlockActive, {1, 1, 1, 1, 0, 1}); }},
      {"both permeabilities, commas and lines written with CR LF",
       "PERMX   ALL\n  100 120 150\n  100 120 150\nPERMY   EQUALX",
       "INCLUDE permx.inc\nINCLUDE permy.inc",
       {{"permx.inc", "PERMX\r\n6*150.5 /\r\n"}, {"permy.inc", "PERMY\n1,2,3\n4 5 6 /\n"}},
       [](const TCase& c) {
         ExpectMap(c.PermX, {150.5, 150.5, 150.5, 150.5, 150.5, 150.5});
         // The file separates the first three numbers by commas and the rest by blanks and a line
         // break; both must give the same sequence.
         ExpectMap(c.PermY, {1, 2, 3, 4, 5, 6});
       }},
      {"both multipliers",
       "MULTX   CONST 1.0\nMULTY   CONST 1.0",
       "INCLUDE multx.inc\nINCLUDE multy.inc",
       {{"multx.inc", "MULTX\n1 0 1 1 0 1 /\n"}, {"multy.inc", "MULTY\n3*0.5 3*1 /\n"}},
       [](const TCase& c) {
         ExpectMap(c.MultX, {1, 0, 1, 1, 0, 1});
         ExpectMap(c.MultY, {0.5, 0.5, 0.5, 1, 1, 1});
       }},
      {"one include file of the initial state holding both keywords",
       kInitial,
       "INCLUDE init.inc\n",
       {{"init.inc", "PRESSURE\n3*2900 3*3100 /\n-- then the saturation\nSWAT\n0.2 0.3 0.4 3*0.25 /\n"}},
       [](const TCase& c) {
         // The repeats fill whole rows: 3*2900 is j = 1 and 3*3100 is j = 2, so a reader that ran
         // j fastest would fail here.
         ExpectMap(c.PInit, {2900, 2900, 2900, 3100, 3100, 3100});
         ExpectMap(c.SwInit, {0.2, 0.3, 0.4, 0.25, 0.25, 0.25});
       }},
      {"an include of the pressure alone, then one of the saturation",
       kInitial,
       "INCLUDE pressure.inc\nINCLUDE swat.inc\n",
       {{"pressure.inc", "PRESSURE\n6*2500 /\n"}, {"swat.inc", "SWAT\n6*0.3 /\n"}},
       [](const TCase& c) {
         ExpectMap(c.PInit, {2500, 2500, 2500, 2500, 2500, 2500});
         ExpectMap(c.SwInit, {0.3, 0.3, 0.3, 0.3, 0.3, 0.3});
       }},
      {"the saturation alone from an include file, in a form of before",
       "SATURATION CONST 0.2",
       "INCLUDE sw.inc",
       {{"sw.inc", "SW ALL\n0.2 0.2 0.2 0.3 0.3 0.3\n"}},
       [](const TCase& c) { ExpectMap(c.SwInit, {0.2, 0.2, 0.2, 0.3, 0.3, 0.3}); }},
  };
}

using KeywordIncludeTest = test::InputTest;

TEST_F(KeywordIncludeTest, EachGoodFileGivesItsMapsAndTheMainFileGoesOn) {
  for (const TGoodInclude& example : GoodIncludes()) {
    SCOPED_TRACE(example.name);
    // Without this, maps and wells read for the row before could satisfy the checks of this one.
    ResetRun();
    for (const auto& [name, text] : example.files) Write(name, text);
    Read(Edit(test::WorkedDeck(), example.from, example.to));
    example.expect(c);
    // No row's edit touches the method or the wells, so both must come out the same whichever map
    // was moved to an include file.
    EXPECT_EQ(c.Method, TFormulation::kImpes);
    EXPECT_EQ(c.NWells, 2);
  }
}

// An absolute include name is used as it is, not put after the folder of the deck.
TEST_F(KeywordIncludeTest, AnAbsoluteIncludePathIsUsedAsItIs) {
  // A second scratch directory, apart from the one that holds case.dat, so that looking beside the
  // deck cannot find these files.
  test::TScratchDir elsewhere("palvane-elsewhere");
  const std::string poro = elsewhere.File("poro.inc");
  test::WriteTextFile(poro, "PORO\n6*0.25 /\n");
  std::string deck = Edit(test::WorkedDeck(), "PORO    CONST 0.2", "INCLUDE " + poro);
  test::WriteTextFile(elsewhere.File("schedule.inc"), "RPTSTEP 45\n");
  deck = Edit(deck, "SCHEDULE", "INCLUDE " + elsewhere.File("schedule.inc"));
  Read(deck);
  ExpectMap(c.PoroRef, {0.25, 0.25, 0.25, 0.25, 0.25, 0.25});
  // The deck's schedule now continues in the include file, and the reader is expected to end
  // there, with that file as the current one.
  EXPECT_EQ(deck_.Name(), elsewhere.File("schedule.inc"));
}

}  // namespace
}  // namespace palvane
