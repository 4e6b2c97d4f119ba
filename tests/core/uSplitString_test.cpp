/*
 * Checks how lines of an input file are split into words, told apart from comments and converted
 * to numbers, first on plain strings and then through TInputFile. Word reading (ReadDataLine with
 * the Token accessors) and free-format reading (ReadReal, ReadInteger) move through the same file
 * position, so the tests mix them and follow the line number. Failures are expected as
 * TInputError.
 */
#include "core/uSplitString.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "core/Errors.h"

namespace palvane {
namespace {

TEST(DataLines, SeparatorsAreBlanksTabsAndCommasInAnyRun) {
  EXPECT_EQ(SplitString("  PERMX,CONST,,150  "), TStrVector({"PERMX", "CONST", "150"}));
  EXPECT_EQ(SplitString("a\tb c"), TStrVector({"a", "b", "c"}));
  // A line of separators alone gives one empty word, not an empty vector.
  EXPECT_EQ(SplitString(" \t,, "), TStrVector({""}));
  // The explicit length 5 carries the zero byte into the string; splitting stops there and drops
  // "cd".
  EXPECT_EQ(SplitString(std::string("ab\0cd", 5)), TStrVector({"ab"}));

  std::string line = "a b,c;d";
  int count = 0;
  NormalizeDelimiters(line, ';', count);
  EXPECT_EQ(line, "a;b;c;d");
  // The blank and the comma are replaced and the semicolon already there counts too, which makes
  // 3.
  EXPECT_EQ(count, 3);
}

TEST(DataLines, CommentsAreRecognisedInTheFirstWordOnly) {
  // "--" marks a comment anywhere in the first word, so "A--B  1  2" is one, while "x --" below is
  // data because its first word is x.
  for (const char* comment : {"--PORO", "   ** note", "PORO--", "A--B  1  2", "", " \t, ", "\t**"})
    EXPECT_FALSE(IsDataLine(comment)) << comment;
  for (const char* data : {"PERMX CONST 100 -- remark", "-1.0", "x --", "FIELD"})
    EXPECT_TRUE(IsDataLine(data)) << data;
}

TEST(DataLines, NumbersConvertOnlyInPlainDecimal) {
  int i = 0;
  for (const char* good : {"0", "-12", "+7", "2147483647"}) EXPECT_TRUE(ParseInteger(good, i)) << good;
  // 2147483648 is one above the largest 32-bit int and must be refused, not wrapped.
  for (const char* bad : {"", "-", "1.0", "0x10", "ten", "2147483648", "1e3", " 1"})
    EXPECT_FALSE(ParseInteger(bad, i)) << bad;

  double x = 0.0;
  for (const char* good : {"1", "-1.0", "3.", ".5", "3.0E-6", "1e5", "+2.5e+3", "100"})
    EXPECT_TRUE(ParseReal(good, x)) << good;
  // "1e999" is well formed but beyond the range of a double.
  for (const char* bad : {"", ".", "nan", "inf", "1.0.0", "0x10", "3,5", "1e", "e5", "1e999", "1.5d0"})
    EXPECT_FALSE(ParseReal(bad, x)) << bad;
  ASSERT_TRUE(ParseReal("3.0E-6", x));
  EXPECT_EQ(x, 3.0e-6);
}

TEST(DataLines, ReadingSkipsCommentsAndFailsAtTheEndOfTheFileWithItsLocation) {
  test::TScratchDir dir;
  const std::string path = dir.File("deck.dat");
  test::WriteTextFile(path, "-- title\r\n\r\nFIELD  -- units\r\n  30.0\n");
  TInputFile file;
  ASSERT_TRUE(file.Open(path));
  EXPECT_EQ(ReadDataLine(file), TStrVector({"FIELD", "--", "units"}));
  EXPECT_EQ(file.LineNumber(), 3);
  // A byte-order mark before the first line is dropped, whether that line is read as a line or as
  // numbers.
  const std::string marked = dir.File("marked.dat");
  // The literal is split because F is a hexadecimal digit and would otherwise be read as part of
  // the \xBF escape; the same goes for the 0 of "0.25" below.
  test::WriteTextFile(marked, "\xEF\xBB\xBF" "FIELD\n");
  TInputFile withMark;
  ASSERT_TRUE(withMark.Open(marked));
  EXPECT_EQ(ReadDataLine(withMark), TStrVector({"FIELD"}));
  test::WriteTextFile(marked, "\xEF\xBB\xBF" "0.25\n");
  ASSERT_TRUE(withMark.Open(marked));
  EXPECT_EQ(withMark.ReadReal("value"), 0.25);
  EXPECT_EQ(TokenReal(ReadDataLine(file), 0, file, "Thickness"), 30.0);
  try {
    ReadDataLine(file);
    FAIL() << "no error at the end of the file";
  } catch (const TInputError& error) {
    EXPECT_EQ(error.File(), path);
    EXPECT_EQ(error.Line(), 4);
  }
}

TEST(DataLines, TokenAccessorsNameTheItemThatWasWrong) {
  TInputFile file;
  const TStrVector words = {"ten"};
  try {
    TokenInteger(words, 0, file, "Nx");
    FAIL();
  } catch (const TInputError& error) {
    EXPECT_EQ(error.Message(), "expected an integer (Nx), found \"ten\"");
  }
  EXPECT_THROW(TokenReal(words, 1, file, "Dx"), TInputError);
  EXPECT_EQ(TokenWord(words, 0, file, "label"), "ten");
}

TEST(DataLines, FreeFormatNumbersCrossLinesAndLeaveTheRestOfTheirLine) {
  test::TScratchDir dir;
  const std::string path = dir.File("map.dat");
  test::WriteTextFile(path, "0.1 0.2\n\n 0.3 -- tail\nNEXT 1\n4 x\n");
  TInputFile file;
  ASSERT_TRUE(file.Open(path));
  EXPECT_EQ(file.ReadReal("value"), 0.1);
  EXPECT_EQ(file.ReadReal("value"), 0.2);
  EXPECT_EQ(file.ReadReal("value"), 0.3);
  EXPECT_EQ(file.LineNumber(), 3);
  // The rest of the line of the last number is a line of its own: here a comment.
  EXPECT_EQ(ReadDataLine(file), TStrVector({"NEXT", "1"}));
  EXPECT_EQ(file.ReadInteger("active"), 4);
  EXPECT_THROW(file.ReadReal("observed"), TInputError);
  // The failed read met "x" on the line of the 4; with that remainder skipped, the next failure
  // comes from the end of the file.
  file.SkipRestOfLine();
  EXPECT_THROW(file.ReadReal("observed"), TInputError);  // end of file
}

}  // namespace
}  // namespace palvane
