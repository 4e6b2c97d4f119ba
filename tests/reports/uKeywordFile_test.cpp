// The binary keyword file read back by opm-common's EclFile: every type, and arrays that span
// several data records.
#include "reports/uKeywordFile.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/Errors.h"

namespace palvane {
namespace {

using test::TScratchDir;

// The words of the line of array `name` in the dump, after its name.
std::vector<std::string> ArrayLine(const std::string& dump, const std::string& name) {
  // Words are split at white space, so a value that holds a blank would come back as two words.
  // The first line whose first word equals the whole name is taken.
  for (const std::string& line : test::SplitLines(dump)) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    if (!words.empty() && words[0] == name) return {words.begin() + 1, words.end()};
  }
  // An array missing from the dump gives an empty list. That fails every comparison below, because
  // even an array without elements has a type and a count.
  return {};
}

TEST(KeywordFile, OpmCommonReadsEveryTypeAcrossRecordBoundaries) {
  PALVANE_REQUIRE_TOOL(test::PythonHasModules("opm.io.ecl"),
                       "opm-common's Python package (python3-opm-common)");
  TScratchDir dir("palvane-keywords");
  // 1000 numbers or 105 strings fill a record: take one more, a whole number of records, and
  // nothing at all.
  std::vector<int> ints(2001);
  // 2001 numbers are two full records and one number over; they run from -1000 to 1000, so both
  // signs occur.
  for (std::size_t k = 0; k < ints.size(); ++k) ints[k] = static_cast<int>(k) - 1000;
  std::vector<float> reals(1001);
  for (std::size_t k = 0; k < reals.size(); ++k) reals[k] = 0.1f * static_cast<float>(k);
  std::vector<double> doubles(1000);
  // Exactly one full record. Values around 1e-300 would turn into 0 in single precision, so they
  // show that the range of a double survives.
  for (std::size_t k = 0; k < doubles.size(); ++k) doubles[k] = 1e-300 * static_cast<double>(k);
  // 211 = 2 * 105 + 1: two full records of strings and a third with one.
  std::vector<std::string> strings(211);
  for (std::size_t k = 0; k < strings.size(); ++k) strings[k] = "S" + std::to_string(k);
  // The first name has 21 characters, exactly the width given to WriteStrings below; the empty one
  // must survive as an element.
  const std::vector<std::string> wide = {"WELL-NAME-OF-NINETEEN", "P1", ""};

  TKeywordFile file;
  file.Create(dir.File("arrays.X0000"));
  file.WriteInts("INTS", ints);
  file.WriteReals("REALS", reals);
  file.WriteDoubles("DOUBLES", doubles);
  file.WriteLogicals("LOGICALS", {true, false, true});
  file.WriteStrings("STRINGS", strings);
  file.WriteStrings("WIDE", wide, 21);
  file.WriteStrings("CUT", {"LONGER-THAN-EIGHT"});
  file.WriteMarker("MARKER");
  file.WriteInts("EMPTY", {});
  // Closed before the script starts, since another process reads the file.
  file.Close();

  const test::TRunResult dump = test::RunPythonScript(dir.Path(), "dump_arrays.py", {"arrays.X0000"});
  ASSERT_EQ(dump.ExitCode, 0) << dump.Stderr;
  const std::string& out = dump.Stdout;

  std::vector<std::string> expected = {"INTE", "2001"};
  for (int v : ints) expected.push_back(std::to_string(v));
  EXPECT_EQ(ArrayLine(out, "INTS"), expected);

  const std::vector<std::string> realLine = ArrayLine(out, "REALS");
  // The values follow the type and the count, hence the 2 here and in the index below. The
  // assertion ends the test before a short line could be read past its end.
  ASSERT_EQ(realLine.size(), reals.size() + 2);
  EXPECT_EQ(realLine[0], "REAL");
  for (std::size_t k = 0; k < reals.size(); ++k)
    EXPECT_EQ(static_cast<float>(std::stod(realLine[k + 2])), reals[k]) << k;

  const std::vector<std::string> doubleLine = ArrayLine(out, "DOUBLES");
  ASSERT_EQ(doubleLine.size(), doubles.size() + 2);
  EXPECT_EQ(doubleLine[0], "DOUB");
  for (std::size_t k = 0; k < doubles.size(); ++k)
    EXPECT_EQ(std::stod(doubleLine[k + 2]), doubles[k]) << k;

  EXPECT_EQ(ArrayLine(out, "LOGICALS"), (std::vector<std::string>{"LOGI", "3", "1", "0", "1"}));
  // The dump puts each string between bars, which makes padding or an empty string visible.
  expected = {"CHAR", "211"};
  for (const std::string& s : strings) expected.push_back("|" + s + "|");
  EXPECT_EQ(ArrayLine(out, "STRINGS"), expected);
  EXPECT_EQ(ArrayLine(out, "WIDE"),
            (std::vector<std::string>{"C0nn", "3", "|WELL-NAME-OF-NINETEEN|", "|P1|", "||"}));
  // Without a width the 17 characters are cut to the first 8 and the type stays CHAR, unlike the
  // C0nn of WIDE.
  EXPECT_EQ(ArrayLine(out, "CUT"), (std::vector<std::string>{"CHAR", "1", "|LONGER-T|"}));
  EXPECT_EQ(ArrayLine(out, "MARKER"), (std::vector<std::string>{"MESS", "0"}));
  EXPECT_EQ(ArrayLine(out, "EMPTY"), (std::vector<std::string>{"INTE", "0"}));
}

TEST(KeywordFile, AFileThatCannotBeCreatedIsARunError) {
  TScratchDir dir("palvane-keywords");
  TKeywordFile file;
  // The parent folder does not exist, and Create is expected to throw rather than make it.
  EXPECT_THROW(file.Create(dir.File("no-such-folder/case.EGRID")), TRunError);
  EXPECT_FALSE(file.IsOpen());
}

}  // namespace
}  // namespace palvane
