// Keyword include files written from maps, and read back by the input's own reader.
#include "reports/uKeywordMaps.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "TestSupport.h"
#include "core/uSplitString.h"
#include "input/uReadMaps.h"

namespace palvane {
namespace {

TEST(KeywordMaps, RunsOfEqualValuesAreRepeatsAndAFewEntriesGoOnALine) {
  std::string text, error;
  // The six values form runs of 3, 1 and 2. A run of one is written as the bare value, without
  // "1*".
  ASSERT_TRUE(FormatKeywordMap("PORO", {0.2, 0.2, 0.2, 0.1, 0.3, 0.3}, 3, 2, text, error));
  EXPECT_EQ(text, "-- PORO of 3 x 2 blocks, row by row with x fastest\nPORO\n  3*0.2 0.1 2*0.3\n/\n");
  // The break comes after six entries, not six values: the last two ones are a single entry, 2*1,
  // on the second line. The same string is passed again, so the call must replace the earlier text
  // and not append to it.
  ASSERT_TRUE(FormatKeywordMap("ACTNUM", {1, 0, 1, 0, 1, 0, 1, 1}, 8, 1, text, error));
  EXPECT_EQ(text,
            "-- ACTNUM of 8 x 1 blocks, row by row with x fastest\nACTNUM\n  1 0 1 0 1 0\n  2*1\n/\n");
}

TEST(KeywordMaps, FaultyArgumentsAreRefusedWithTheirReason) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Inside this test the name hides the TCase of the namespace, which the next test uses for the
  // grid size.
  struct TCase {
    std::string keyword;
    std::vector<double> values;
    int nx, ny;
    std::string error;
  };
  // Each row has one fault. The empty grid comes with an empty list, so a check of the count alone
  // (0 values for 0 blocks) would let it pass. Positions in messages count from 1: the NaN at
  // index 1 is "value 2".
  const TCase cases[] = {
      {"", {1.0}, 1, 1, "the keyword \"\" is not one word"},
      {"TWO WORDS", {1.0}, 1, 1, "the keyword \"TWO WORDS\" is not one word"},
      {"PORO", {}, 0, 3, "a grid of 0 x 3 blocks is empty"},
      {"PORO", {1.0, 2.0}, 3, 1, "2 values for 3 blocks"},
      {"PERMX", {1.0, nan, 3.0}, 3, 1, "value 2 of PERMX is not finite"},
  };
  for (const TCase& c : cases) {
    // The text starts with a known content to show that a refusal leaves the caller's string as it
    // was.
    std::string text = "untouched", error;
    EXPECT_FALSE(FormatKeywordMap(c.keyword, c.values, c.nx, c.ny, text, error)) << c.error;
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(text, "untouched");
  }
  test::TScratchDir dir("palvane-keyword");
  std::string error;
  EXPECT_FALSE(WriteKeywordMap(dir.File("no/such/folder/poro.inc"), "PORO", {0.2}, 1, 1, error));
  EXPECT_EQ(error, "cannot write " + dir.File("no/such/folder/poro.inc"));
}

// Values of every magnitude, signs, a negative zero, subnormals and runs, written and read back
// through the input's keyword form: every bit comes back.
TEST(KeywordMaps, AWrittenMapReadsBackExactly) {
  const int nx = 9, ny = 7;
  // A fixed seed repeats the same values in each run with the same standard library, so a failure
  // can be reproduced.
  std::mt19937_64 random(17u);
  std::vector<double> values;
  for (int k = 0; values.size() < static_cast<std::size_t>(nx * ny); ++k) {
    const double mantissa = std::uniform_real_distribution<double>(-1.0, 1.0)(random);
    const int exponent = std::uniform_int_distribution<int>(-320, 300)(random);
    const double value = std::ldexp(mantissa, exponent);
    // Every fifth draw is repeated four times, so five draws give 4 + 1 + 1 + 1 + 1 = 8 values and
    // the map has both repeats and single entries.
    const std::size_t run = k % 5 == 0 ? 4 : 1;
    for (std::size_t r = 0; r < run && values.size() < static_cast<std::size_t>(nx * ny); ++r)
      values.push_back(value);
  }
  // Overwriting index 3 shortens the first run from four values to three. The sum 0.1 + 0.2
  // differs from 0.3 in its last bits, so it comes back only if enough digits are written.
  values[3] = -0.0;
  values[4] = std::numeric_limits<double>::denorm_min();
  values[5] = std::numeric_limits<double>::max();
  values[6] = 0.1 + 0.2;

  test::TScratchDir dir("palvane-keyword");
  const std::string path = dir.File("values.inc");
  std::string error;
  ASSERT_TRUE(WriteKeywordMap(path, "VALUES", values, nx, ny, error)) << error;

  TInputFile file;
  ASSERT_TRUE(file.Open(path));
  const TMapItem item{"test values", "VALUES", TValueBound::kAny};
  TMatrix map;
  DimMatrix(map, nx, ny);
  TCase c;  // the map reader takes the grid size from the case
  c.Nx = nx;
  c.Ny = ny;
  // The first data line is read here and handed over; the reader goes on from the file's position
  // after it.
  ReadMapBody(c, file, ReadDataLine(file), map, item, true);
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i) {
      // The map counts from 1 and the list from 0, with x fastest: block (2,3) is value 2 * 9 + 1
      // = 19.
      const double written = values[static_cast<std::size_t>((j - 1) * nx + i - 1)];
      // Bits are compared because == takes -0.0 and 0.0 as equal.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(map[i][j]), std::bit_cast<std::uint64_t>(written))
          << "block (" << i << "," << j << "): " << map[i][j] << " for " << written;
    }
  // The way back from a map to a list must restore the order that was written, which closes the
  // round trip.
  const std::vector<double> again = KeywordMapValues(map, nx, ny);
  ASSERT_EQ(again.size(), values.size());
  for (std::size_t k = 0; k < values.size(); ++k)
    EXPECT_EQ(std::bit_cast<std::uint64_t>(again[k]), std::bit_cast<std::uint64_t>(values[k])) << k;
  for (const std::string& line : test::ReadLines(path)) {
    // The heading that starts with "--" has more words than the limit and is no data, so it is
    // left out of the count.
    if (!IsDataLine(line)) continue;
    EXPECT_LE(SplitString(line, ' ').size(), static_cast<std::size_t>(kKeywordEntriesPerLine));
  }
}

}  // namespace
}  // namespace palvane
