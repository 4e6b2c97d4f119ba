// Input that cannot be run on is refused: each class ends in an input error naming the file, the
// line and what is wrong, both when read in-process and through the real executable (the fatal
// console line and exactly one line on standard error).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <utility>
#include <vector>

#include "InputTestSupport.h"
#include "core/ExitStatus.h"
#include "input/uReadInputData.h"

namespace palvane {
namespace {

using test::InputTest;

// Matched as a whole console line, newlines included, for errors of the items before the schedule.
// In the last test it is also the entire content of the report file.
const std::string kFatalInput = "FATAL ERROR: Error in input data file!";
// Expected instead of kFatalInput for the rows whose schedule flag is set. Their items read
// without error, and the first schedule record then fails.
const std::string kFatalSchedule = "FATAL ERROR: Error while reading recurrent data!";

// One row of the refusal table: how to make a bad input and which error it must give. The defaults
// fit the plain case, an edit of the worked deck refused in case.dat itself, and the helpers below
// change only the fields that differ.
struct TRefusal {
  std::string name;
  std::vector<std::pair<std::string, std::string>> edits;  // applied in order to the worked deck
  int line = 0;
  // Searched for as a substring, so a row may leave out the tail of a long message. It must still
  // be distinctive enough not to match the error of another class.
  std::string message;               // a part of the message
  // InInclude replaces this name, since an error inside an include file names that file and its
  // own line, not the line of the deck that includes it.
  std::string file = "case.dat";     // the file the error names
  // Has two effects: the in-process test goes on to apply a schedule record after the read, and
  // the run of the executable expects kFatalSchedule instead of kFatalInput.
  bool schedule = false;             // an error of the first schedule record
  // Because empty stands for the worked deck, a row cannot describe an empty input file.
  // AnEmptyFileIsRefusedToo covers that case on its own.
  std::string deck;                  // replaces the worked deck when not empty
  // With an empty name no file is written. The rows for a missing include file rely on this: their
  // deck names a file that no step of the row creates.
  std::string include, includeText;  // name and text of an include file the deck uses
};

using TEdits = std::vector<std::pair<std::string, std::string>>;

// The base of the rows. It leaves file, schedule, deck and include at their defaults, so the
// wrappers below can be laid around it, each changing its own fields on a copy it hands back.
TRefusal Refusal(std::string name, TEdits edits, int line, std::string message) {
  TRefusal c;
  c.name = std::move(name);
  c.edits = std::move(edits);
  c.line = line;
  c.message = std::move(message);
  return c;
}
// Wraps a finished row. The line stays a line of case.dat, because these rows write the bad record
// into the deck itself.
TRefusal InSchedule(TRefusal c) {
  c.schedule = true;
  return c;
}
// Passes no edits, so DeckOf hands the given text through unchanged. It serves inputs that break
// off early or hold little that an edit of the worked deck could reach.
TRefusal OfDeck(std::string name, std::string deck, int line, std::string message) {
  TRefusal c = Refusal(std::move(name), {}, line, std::move(message));
  c.deck = std::move(deck);
  return c;
}
// Sets the file to write and the file the error must name to the same name. The row's edits must
// put a matching INCLUDE line into the deck, or the text would be written but not read.
TRefusal InInclude(TRefusal c, const std::string& include, const std::string& text) {
  c.file = c.include = include;
  c.includeText = text;
  return c;
}
// The porosity item as an include of `text`, refused at `line` of the include file.
TRefusal KeywordInclude(std::string name, const std::string& text, int line, std::string message) {
  return InInclude(Refusal(std::move(name), {{"PORO    CONST 0.2", "INCLUDE poro.inc"}}, line,
                           std::move(message)),
                   "poro.inc", text);
}

// Builds the deck text for the in-process test and for the run of the executable, so a row puts
// the same input before both.
std::string DeckOf(const TRefusal& c) {
  std::string deck = c.deck.empty() ? test::WorkedDeck() : c.deck;
  // Each edit works on the result of the one before, so a later `from` text must still be present
  // after the earlier replacements.
  for (const auto& [from, to] : c.edits) deck = test::Edit(deck, from, to);
  return deck;
}

// The text that rows look for in the worked deck and replace by an ADJOINT ON block. It is the
// `from` side of an edit, not a setting that is put in.
const std::string kHistoryOn = "ADJOINT OFF";

// The table that two tests walk row by row. The expected lines are positions in the edited worked
// deck, so adding or removing a line there shifts the expectation of the rows below that point.
// Several messages also depend on its numbers: with ro 19.8506 and rw 0.25, ln(ro/rw) is 4.37453,
// and a skin of -6 gives the expected -1.62547.
std::vector<TRefusal> Refusals() {
  // The remark is part of the searched text because a bare 3 or 2 would also match other places:
  // the number of wells is a 2 as well. Ny differs from it by its remark alone.
  const std::string nx = "3             -- Nx", ny = "2             -- Ny";
  const std::string permxList = "PERMX   ALL\n  100 120 150\n  100 120 150";
  // Five lines in place of the two of "IMPES\nBAND". The added DEFAULT lines answer the Newton
  // items, which are read right after the solver when the formulation is IMPLICIT, so everything
  // below moves down by 3.
  const std::string implicit = "IMPLICIT\nBAND\nDEFAULT\nDEFAULT\nDEFAULT";
  // The start of the schedule, directly below the SCHEDULE line at 58. Whatever replaces it
  // therefore has its first line at 59, the line the rows of the first record expect.
  const std::string firstRecord = "RPTSTEP 30\nRPTSTEP 30";
  // Many rows sit exactly on a limit. Swc 0.5 with Sor 0.5 leaves 1 - Sor equal to Swc, which is
  // refused because it must be above. Map values run along x first, so in the 3 x 2 grid the third
  // is block (3,1), the fifth (2,2) and the sixth (3,2). The include with binary bytes passes its
  // length of 14, since a string made from the literal alone would end at the zero byte.
  return {
      // The unsound cases of the reader, each refused.
      OfDeck("no data line", "-- nothing but a remark\n\n  \t\n", 3,
             "the input data file holds no data line"),
      Refusal("Nx below 1", {{nx, "0"}}, 4, "Nx must be at least 1, found 0"),
      Refusal("Ny below 1", {{ny, "-2"}}, 6, "Ny must be at least 1, found -2"),
      Refusal("grid too large for its maps", {{nx, "100000"}, {ny, "100000"}}, 6,
              "a grid of 100000 x 100000 blocks is too large"),
      Refusal("grid too large for its band matrix",
              {{nx, "20000"}, {ny, "30"}, {permxList, "PERMX CONST 100\n--\n--"}}, 35,
              "too large for this formulation"),
      Refusal("grid too large for the band of SPARLIN",
              {{nx, "1500"}, {ny, "50"}, {permxList, "PERMX CONST 100\n--\n--"}, {"IMPES\nBAND", "IMPLICIT\nSPARLIN\nDEFAULT\nDEFAULT\nDEFAULT"}}, 35,
              "too large for this formulation"),
      Refusal("negative number of wells", {{"2             -- wells", "-1"}}, 43,
              "number of wells must not be negative, found -1"),
      Refusal("negative number of monitors", {{"0             -- monitors", "-3"}}, 56,
              "number of monitors must not be negative, found -3"),
      Refusal("negative number of parameter kinds",
              {{"IMPES\nBAND", implicit}, {kHistoryOn, "ADJOINT ON\nGRADIENT OFF\nPARAMS -1"}}, 62,
              "number of parameter kinds must not be negative, found -1"),
      Refusal("table without rows", {{"KRMODEL POWERLAW", "KRMODEL TABLE 0"}}, 18,
              "the relative permeability table needs at least 2 rows, found 0"),
      Refusal("well outside the grid", {{"3 2 0.25 0.0 0.0", "4 2 0.25 0.0 0.0"}}, 49,
              "well P1 lies in block (4,2), outside the grid of 3 x 2 blocks"),
      Refusal("monitor outside the grid", {{"0             -- monitors", "1\nSW 1 0"}}, 57,
              "monitor 1 lies in block (1,0), outside the grid"),
      Refusal("power law without mobile saturations",
              {{"0.2           -- Swc", "0.5"}, {"0.2           -- Sor", "0.5"}}, 20,
              "1 - Sor must be above Swc"),
      Refusal("no compressibility anywhere",
              {{"3.0E-6        -- rock compressibility", "0.0"},
               {"1.0E-5        -- oil compressibility", "0"},
               {"3.0E-6        -- water compressibility", "0.0"}},
              29, "water compressibility is 0, and so are the rock and oil compressibilities"),
      Refusal("viscosity 0", {{"2.0           -- oil viscosity", "0.0"}}, 27,
              "oil viscosity must be above 0, found 0.0"),
      Refusal("standard b not above 0", {{"1.0           -- water b at standard pressure", "-1.0"}},
              28, "water b at standard pressure must be above 0, found -1.0"),
      Refusal("smallest time step 0", {{"DEFAULT       -- smallest time step", "0"}}, 37,
              "smallest time step must be above 0, found 0"),
      Refusal("largest time step 0", {{"DEFAULT       -- largest time step", "0"}}, 36,
              "largest time step must be above 0, found 0"),
      Refusal("negative first time step", {{"DEFAULT       -- first time step", "-0.1"}}, 38,
              "first time step must be above 0, found -0.1"),
      InSchedule(Refusal("largest time step 0 in the schedule",
                         {{firstRecord, "MAXTSTEP 0\nRPTSTEP 30\n"}}, 59,
                         "the largest time step must be above 0, found 0")),
      Refusal("smallest time step above the largest",
              {{"DEFAULT       -- largest time step", "0.5"}, {"DEFAULT       -- smallest time step", "1"}},
              37, "the smallest time step (1 days) must not be above the largest time step (0.5 days)"),
      InSchedule(Refusal("largest time step below the smallest in the schedule",
                         {{firstRecord, "MAXTSTEP 0.001\nRPTSTEP 30\n"}}, 59,
                         "the largest time step must not be below the smallest time step (0.01 days), "
                         "found 0.001")),
      Refusal("no attempt of a time step", {{"DEFAULT       -- largest number of cuts", "0"}}, 41,
              "largest number of attempts of a time step must be at least 1, found 0"),
      Refusal("no Newton iteration", {{"IMPES\nBAND", "IMPLICIT\nBAND\n0\nDEFAULT\nDEFAULT"}}, 36,
              "largest number of Newton iterations must be at least 1, found 0"),
      InSchedule(Refusal("report step of length 0", {{firstRecord, "RPTSTEP 0\n"}}, 59,
                         "the report step length must be above 0, found 0")),
      InSchedule(Refusal("report step past the calendar", {{firstRecord, "RPTSTEP 1e300\n"}}, 59,
                         "the report step of 1e300 days takes the date past 9999-12-31")),
      InSchedule(Refusal("schedule line naming no well", {{firstRecord, "OPEN P9\nRPTSTEP 30"}}, 59,
                         "OPEN names no existing well: \"P9\"")),
      Refusal("unknown parameter kind",
              {{"IMPES\nBAND", implicit},
               {kHistoryOn, "ADJOINT ON\nGRADIENT OFF\nPARAMS 2\nPOR\nKZ\nOBSERVED o.txt"}},
              64, "parameter kind 2 must be POR, PERMX, PERMY or PERMH, found \"KZ\""),
      Refusal("parameter kind given twice",
              {{"IMPES\nBAND", implicit},
               {kHistoryOn, "ADJOINT ON\nGRADIENT OFF\nPARAMS 2\nPERMX\nPERMX\nOBSERVED o.txt"}},
              64, "parameter kind 2 PERMX is given twice"),
      Refusal("gradient with IMPES", {{kHistoryOn, "ADJOINT ON\nGRADIENT ON"}}, 58,
              "the gradient needs the fully implicit formulation"),
      Refusal("unknown map form", {{"PORO    CONST 0.2", "PORO    const 0.2"}}, 9,
              "unknown form \"const\" of the porosity map"),
      Refusal("copy form outside the y permeability", {{"MULTX   CONST 1.0", "MULTX   EQUALX"}}, 14,
              "unknown form \"EQUALX\" of the x transmissibility multiplier map"),
      Refusal("list ending before its last block", {{"  100 120 150\nPERMY", "  100 120\nPERMY"}},
              13, "expected a real number (x permeability of block (3,2)), found \"PERMY\""),
      InInclude(Refusal("list of an include file ending early",
                        {{permxList, "INCLUDE permx.inc\n--\n--"}}, 3,
                        "end of file while reading x permeability of block (3,2)"),
                "permx.inc", "PERMX ALL\n1 2 3\n4 5\n"),
      Refusal("unknown relative permeability model", {{"KRMODEL POWERLAW", "KRMODEL COREY"}}, 18,
              "unknown relative permeability model \"COREY\": expected POWERLAW or TABLE"),
      // Further values that would divide by zero, and the plain errors of reading.
      Refusal("thickness 0", {{"30.0          -- thickness", "0"}}, 3,
              "thickness must be above 0, found 0"),
      Refusal("negative block size", {{"100.0         -- Dx", "-100"}}, 5,
              "Dx must be above 0, found -100"),
      Refusal("wellbore radius 0", {{"1 1 0.25 0.0 0.0", "1 1 0 0.0 0.0"}}, 55,
              "wellbore radius of well I1 must be above 0, found 0"),
      Refusal("saturation end point outside 0..1", {{"0.2           -- Swc", "1.5"}}, 19,
              "Swc must lie between 0 and 1, found 1.5"),
      Refusal("table rows not in increasing Sw",
              {{"KRMODEL POWERLAW\n0.2           -- Swc\n0.2           -- Sor\n",
                "KRMODEL TABLE 2\n0.5 0.0 1.0\n0.4 1.0 0.0\n"}},
              20, "Sw of table row 2 must be above the Sw of the row before, found 0.4"),
      Refusal("date that does not exist", {{"START 2011 1 1", "START 2011 2 30"}}, 33,
              "the start date 2011-2-30 does not exist"),
      Refusal("missing include file", {{"PORO    CONST 0.2", "INCLUDE poro.inc"}}, 9,
              "cannot open the include file"),
      Refusal("missing schedule file", {{"SCHEDULE", "INCLUDE schedule.inc"}}, 58,
              "cannot open the schedule file"),
      Refusal("token that does not convert", {{nx, "three"}}, 4,
              "expected an integer (Nx), found \"three\""),
      Refusal("line with too few words", {{"START 2011 1 1", "START 2011 1"}}, 33,
              "missing start day"),
      Refusal("wells running into the next item", {{"I1\nInjector", "I1"}}, 51,
              "kind of well I1 must be \"Producer\" or \"Injector\", found \"WIR\""),
      // Values that no reservoir has, in the items and in active blocks of the maps.
      Refusal("porosity above 1", {{"PORO    CONST 0.2", "PORO    CONST 1.5"}}, 9,
              "porosity of block (1,1) must be above 0 and at most 1, found 1.5"),
      Refusal("porosity 0 in an active block",
              {{"PORO    CONST 0.2", "PORO ALL\n0.2 0.2 0.2\n0.2 0 0.2"}}, 11,
              "porosity of block (2,2) must be above 0 and at most 1, found 0"),
      Refusal("negative permeability in a list", {{permxList, "PERMX ALL\n1 2 3\n4 5 -5"}}, 12,
              "x permeability of block (3,2) must not be negative, found -5"),
      Refusal("negative y permeability", {{"PERMY   EQUALX", "PERMY CONST -1"}}, 13,
              "y permeability of block (1,1) must not be negative, found -1"),
      Refusal("negative multiplier", {{"MULTY   CONST 1.0", "MULTY   CONST -1"}}, 15,
              "y transmissibility multiplier of block (1,1) must not be negative, found -1"),
      Refusal("initial saturation above 1", {{"SATURATION CONST 0.2", "SATURATION CONST 1.2"}}, 32,
              "initial water saturation of block (1,1) must lie between 0 and 1, found 1.2"),
      Refusal("negative initial saturation in a list",
              {{"SATURATION CONST 0.2", "SATURATION ALL\n0.2 0.2 0.2\n-0.5 0.2 0.2"}}, 34,
              "initial water saturation of block (1,2) must lie between 0 and 1, found -0.5"),
      Refusal("negative initial pressure",
              {{"PRESSURE CONST 3000.0", "PRESSURE ALL\n3000 3000 -1 3000 3000 3000"}}, 32,
              "initial pressure of block (3,1) must not be negative, found -1"),
      Refusal("negative rock compressibility", {{"3.0E-6        -- rock", "-3.0E-6 -- rock"}}, 16,
              "rock compressibility must not be negative, found -3.0E-6"),
      Refusal("negative reference pressure", {{"3000.0        -- reference", "-1 --"}}, 17,
              "reference pressure of porosity must not be negative, found -1"),
      Refusal("negative oil compressibility", {{"1.0E-5        -- oil", "-1.0E-5 --"}}, 26,
              "oil compressibility must not be negative, found -1.0E-5"),
      Refusal("negative water compressibility", {{"3.0E-6        -- water", "-1 --"}}, 29,
              "water compressibility must not be negative, found -1"),
      Refusal("water end point 0", {{"0.3           -- krw end point", "0"}}, 21,
              "water relative permeability end point must be above 0, found 0"),
      Refusal("negative exponent", {{"2.0           -- oil exponent", "-2"}}, 24,
              "oil exponent must not be negative, found -2"),
      Refusal("table of one row", {{"KRMODEL POWERLAW", "KRMODEL TABLE 1"}}, 18,
              "the relative permeability table needs at least 2 rows, found 1"),
      Refusal("table rows of one Sw",
              {{"KRMODEL POWERLAW\n0.2           -- Swc\n0.2           -- Sor\n",
                "KRMODEL TABLE 2\n0.5 0.0 1.0\n0.5 1.0 0.0\n"}},
              20, "Sw of table row 2 must be above the Sw of the row before, found 0.5"),
      Refusal("table Sw above 1",
              {{"KRMODEL POWERLAW\n0.2           -- Swc\n0.2           -- Sor\n",
                "KRMODEL TABLE 2\n0.5 0.0 1.0\n1.5 1.0 0.0\n"}},
              20, "Sw of table row 2 must lie between 0 and 1, found 1.5"),
      Refusal("negative table relative permeability",
              {{"KRMODEL POWERLAW\n0.2           -- Swc\n0.2           -- Sor\n",
                "KRMODEL TABLE 2\n0.2 0.0 -1.0\n0.8 1.0 0.0\n"}},
              19, "Kro of table row 1 must not be negative, found -1.0"),
      Refusal("table without mobile water",
              {{"KRMODEL POWERLAW\n0.2           -- Swc\n0.2           -- Sor\n",
                "KRMODEL TABLE 2\n0.2 0.0 1.0\n0.8 0 0.0\n"}},
              20, "the relative permeability table has no mobile range: Krw is 0 in every row"),
      Refusal("largest saturation change 0", {{"DEFAULT       -- largest saturation change", "0"}},
              39, "largest saturation change must be above 0, found 0"),
      Refusal("negative largest pressure change",
              {{"DEFAULT       -- largest pressure change", "-100"}}, 40,
              "largest pressure change must be above 0, found -100"),
      Refusal("Newton tolerance 0", {{"IMPES\nBAND", "IMPLICIT\nBAND\nDEFAULT\n0\nDEFAULT"}}, 37,
              "Newton pressure tolerance must be above 0, found 0"),
      Refusal("well kind not known", {{"P1\nProducer", "P1\nproducer"}}, 45,
              "kind of well P1 must be \"Producer\" or \"Injector\", found \"producer\""),
      Refusal("well status not known", {{"BHP 1000.0\nOPEN", "BHP 1000.0\nSHUT"}}, 48,
              "status of well P1 must be \"OPEN\" or \"CLOSED\", found \"SHUT\""),
      Refusal("control not known", {{"OPR 500.0", "ORAT 500.0"}}, 46,
              "unknown control \"ORAT\" of producer P1: expected OPR, LPR or BHP"),
      Refusal("producer control on an injector", {{"WIR 600.0", "OPR 600.0"}}, 52,
              "unknown control \"OPR\" of injector I1: expected WIR or BHP"),
      Refusal("limit not known", {{"BHP 1000.0", "THP 1000.0"}}, 47,
              "unknown control \"THP\" of producer P1"),
      Refusal("negative rate", {{"OPR 500.0", "OPR -500.0"}}, 46,
              "the OPR value must not be negative, found -500.0"),
      Refusal("negative limit", {{"BHP 5000.0", "BHP -5000.0"}}, 53,
              "the BHP value must not be negative, found -5000.0"),
      Refusal("skin that gives no positive well index", {{"3 2 0.25 0.0 0.0", "3 2 0.25 -6 0.0"}},
              49, "well P1 has no positive well index: ln(ro/rw) + skin is -1.62547, with ro 19.8506"),
      Refusal("wellbore radius beyond the block", {{"1 1 0.25 0.0 0.0", "1 1 50 0.0 0.0"}}, 55,
              "well I1 has no positive well index: ln(ro/rw) + skin is -0.923788"),
      Refusal("two wells of one name", {{"I1\nInjector", "P1\nInjector"}}, 50,
              "well 2 has the name \"P1\" of well 1: well names must differ"),
      InSchedule(Refusal("negative rate in the schedule",
                         {{firstRecord, "WCONTROL I1 WIR -600\nRPTSTEP 30"}}, 59,
                         "the WIR value must not be negative, found -600")),
      InSchedule(Refusal("control not known in the schedule",
                         {{firstRecord, "WCONTROL P1 XYZ 3.0\nRPTSTEP 30"}}, 59,
                         "unknown control \"XYZ\" of producer P1")),
      // Include files and lines that are no text input.
      Refusal("include of a directory", {{"PORO    CONST 0.2", "INCLUDE /tmp"}}, 9,
              "cannot open the include file /tmp: it is a directory"),
      Refusal("include of an endless device", {{"PORO    CONST 0.2", "INCLUDE /dev/zero"}}, 9,
              "cannot open the include file /dev/zero: it is not a regular file"),
      InInclude(Refusal("include of binary bytes", {{"PORO    CONST 0.2", "INCLUDE poro.inc"}}, 2,
                        "the line holds the control byte 0x00 at column 3"),
                "poro.inc", std::string("PORO ALL\nAB\0\x01\x02", 14)),
      InInclude(Refusal("include of an endless line", {{"PORO    CONST 0.2", "INCLUDE poro.inc"}},
                        1, "the line is longer than 65536 bytes"),
                "poro.inc", "PORO CONST 0.2 " + std::string(70000, '9') + "\n"),
      // Keyword include files of the maps.
      KeywordInclude("keyword of another map", "PERMX\n6*0.2 /\n", 1,
                     "the porosity map needs the keyword PORO, found \"PERMX\""),
      KeywordInclude("too few numbers", "PORO\n5*0.2 /\n", 2, "the PORO map ends after 5 of its 6 values"),
      KeywordInclude("too many numbers", "PORO\n0.2 0.2 0.2\n4*0.2 /\n", 3,
                     "the PORO map holds more than its 6 values"),
      KeywordInclude("bad number", "PORO\n0.2 0.2 0.2\n0.2 x 0.2 /\n", 3,
                     "expected a real number (porosity of block (2,2)), found \"x\""),
      KeywordInclude("no closing slash", "PORO\n6*0.2\n", 2,
                     "end of file before the closing \"/\" of the PORO map"),
      KeywordInclude("repeat count 0", "PORO\n0*0.2 6*0.2 /\n", 2,
                     "expected a repeat count above 0 before \"*\" (porosity), found \"0*0.2\""),
      KeywordInclude("repeat without its value", "PORO\n6* /\n", 2,
                     "the repeat \"6*\" of the porosity map has no value"),
      KeywordInclude("keyword value out of bounds", "-- porosity\nPORO\n5*0.2 1.2 /\n", 3,
                     "porosity of block (3,2) must be above 0 and at most 1, found 1.2"),
      InInclude(Refusal("real in the keyword file of an integer map",
                        {{"ACTNUM  CONST 1", "INCLUDE actnum.inc"}}, 2,
                        "expected an integer (active-block indicator of block (3,2)), found \"1.5\""),
                "actnum.inc", "ACTNUM\n5*1 1.5 /\n"),
      InInclude(Refusal("keyword file of the saturation with another keyword",
                        {{"SATURATION CONST 0.2", "INCLUDE swat.inc"}}, 1,
                        "the initial water saturation map needs the keyword SWAT, found \"SW\""),
                "swat.inc", "SW\n6*0.2 /\n"),
      OfDeck("control byte in the deck", "FIELD\n30.0\f\n", 2,
             "the line holds the control byte 0x0C at column 5"),
      OfDeck("end of file inside the items", "FIELD\n30.0\n3\n100.0\n2\n100.0\nACTNUM CONST 1\n", 7,
             "end of file"),
  };
}

using InputRefusalTest = InputTest;

// Checks the parts of the error object one by one, which the run of the executable can see only
// joined in one line of text.
TEST_F(InputRefusalTest, EachClassIsAnInputErrorOfItsFileAndLine) {
  for (const TRefusal& example : Refusals()) {
    SCOPED_TRACE(example.name);
    // The rows share one fixture, and a refused read stops part of the way through. Without the
    // reset, values left by one row could decide the outcome of the next.
    ResetRun();
    // Must come before the read, which opens the include. The row for the missing include file
    // stands before the first row that writes poro.inc, so keep that order when adding rows.
    if (!example.include.empty()) Write(example.include, example.includeText);
    // Only TInputError counts as a refusal. An exception of another type is not caught here, so it
    // leaves the loop and fails the test.
    try {
      // For a schedule row this call has to succeed. If it threw, the handler below would compare
      // the wrong error with the row and report the mismatch.
      Read(DeckOf(example));
      if (example.schedule) {
        // The step number is raised before its record is applied, the same order in which the
        // mutation test goes through the schedule.
        ++st.ReportStep;
        ApplyScheduleRecord(c, st, files());
      }
      // Reached only if nothing was thrown. The failure is not fatal, so the remaining rows are
      // still tried and one run shows all the classes that are wrongly accepted.
      ADD_FAILURE() << "no error";
    } catch (const TInputError& error) {
      // In-process the deck is opened by its full path in the scratch directory, so the error
      // carries full paths, for include files too. The executable is given a relative name and
      // prints that instead.
      EXPECT_EQ(error.File(), dir_.File(example.file));
      // The full error text is printed on a mismatch, which shows whether the line is merely
      // shifted or another check refused the deck first.
      EXPECT_EQ(error.Line(), example.line) << error.what();
      EXPECT_NE(error.Message().find(example.message), std::string::npos) << error.what();
    }
  }
}

// Stands apart from the table because an empty deck there means the worked deck. Here the whole
// message is compared, not a part of it.
TEST_F(InputRefusalTest, AnEmptyFileIsRefusedToo) {
  const TInputError error = ReadError("");
  EXPECT_EQ(error.Message(), "the input data file holds no data line");
}

// Takes the same rows through a separate process, which adds what the in-process test cannot see:
// the exit code, the console, standard error and the report file.
TEST(InputRefusalRun, EachClassEndsInTheFatalLineAndOneStandardErrorLine) {
  for (const TRefusal& example : Refusals()) {
    SCOPED_TRACE(example.name);
    // A fresh directory for each row, so neither an include file nor a report file of an earlier
    // row can be picked up by a later one.
    test::TScratchDir dir("palvane-refusal");
    test::WriteTextFile(dir.File("case.dat"), DeckOf(example));
    if (!example.include.empty()) test::WriteTextFile(dir.File(example.include), example.includeText);
    // Started in the scratch directory with a bare file name, which is why the errors below begin
    // with "case.dat:" and not with a path.
    const test::TRunResult run = test::RunPalvaneExe(dir.Path(), {"case.dat"});
    // One exit code covers errors of the items and of the schedule. Only the fatal line tells them
    // apart.
    EXPECT_EQ(run.ExitCode, kExitInputError);
    const std::string& fatal = example.schedule ? kFatalSchedule : kFatalInput;
    // The newline on each side demands that the text fills a line of its own, with some console
    // output before it.
    EXPECT_NE(run.Stdout.find("\n" + fatal + "\n"), std::string::npos) << run.Stdout;
    const std::vector<std::string> errors = test::SplitLines(run.Stderr);
    // Fatal on purpose, since the checks below index errors[0], which does not exist when standard
    // error is empty. A failure here ends the test and skips the remaining rows.
    ASSERT_EQ(errors.size(), 1u) << run.Stderr;
    const std::string where = example.file + ":" + std::to_string(example.line) + ": ";
    // Compares the start of the line, so nothing may be printed before the file name. If the line
    // is shorter than the prefix, substr returns what there is and the comparison fails without an
    // exception.
    EXPECT_EQ(errors[0].substr(0, where.size()), where) << errors[0];
    EXPECT_NE(errors[0].find(example.message), std::string::npos) << errors[0];
    // No newline is asked for in front here, unlike on the console, because the fatal line may be
    // the first one of the report file.
    EXPECT_NE(test::ReadTextFile(dir.File("case.out")).find(fatal + "\n"), std::string::npos);
  }
}

// A FIFO as include file would block the open until some writer came: it is refused unopened.
TEST(InputRefusalRun, AFifoAsIncludeFileIsRefusedWithoutWaiting) {
  test::TScratchDir dir("palvane-refusal");
  // Fatal if it fails: without the FIFO the run would meet a missing file, which is a different
  // refusal from the one tested.
  ASSERT_EQ(mkfifo(dir.File("poro.inc").c_str(), 0600), 0);
  test::WriteTextFile(dir.File("case.dat"),
                      test::Edit(test::WorkedDeck(), "PORO    CONST 0.2", "INCLUDE poro.inc"));
  // Nothing in the test opens the FIFO for writing, so a reader that opened it would leave this
  // call waiting.
  const test::TRunResult run = test::RunPalvaneExe(dir.Path(), {"case.dat"});
  EXPECT_NE(run.Stdout.find(kFatalInput), std::string::npos) << run.Stdout;
  // The line is that of the INCLUDE in the deck, as nothing has been read from the include itself.
  // Comparing the whole text also proves that no second line was printed.
  EXPECT_EQ(run.Stderr, "case.dat:9: cannot open the include file poro.inc: it is not a regular file\n");
}

// Porosity 1e-9 is above 0 and so passes the bounds applied while reading, unlike the porosity
// rows of the table. It is refused as a property of the block, so the error names the file and the
// block but no line.
TEST(InputRefusalRun, AnInvalidActiveBlockIsNamedOnStandardErrorAndInTheReportFileOnly) {
  test::TScratchDir dir("palvane-refusal");
  // The small value is the second of the first row, hence block (2,1). The other five blocks keep
  // the porosity of the worked deck.
  test::WriteTextFile(dir.File("case.dat"), test::Edit(test::WorkedDeck(), "PORO    CONST 0.2",
                                                       "PORO ALL\n0.2 1e-9 0.2\n0.2 0.2 0.2"));
  const test::TRunResult run = test::RunPalvaneExe(dir.Path(), {"case.dat"});
  EXPECT_EQ(run.ExitCode, kExitInputError);
  // The opposite of the table's rows: here the console must not show the fatal line, though the
  // exit code is the same.
  EXPECT_EQ(run.Stdout.find("FATAL"), std::string::npos) << run.Stdout;
  // The value appears as 1e-09 although the deck says 1e-9: it is printed from the stored number,
  // while the reading errors quote the word as written, such as -3.0E-6.
  EXPECT_EQ(run.Stderr, "case.dat: block (2,1) is active but has porosity 1e-09\n");
  // Compares the complete report file, so it must hold the fatal line and nothing else, neither a
  // heading before it nor the block message.
  EXPECT_EQ(test::ReadTextFile(dir.File("case.out")), kFatalInput + "\n");
}

}  // namespace
}  // namespace palvane
