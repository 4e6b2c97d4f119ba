// The page of a history match: the match table read back (a failed run, refused rows), one dot per
// run hollow where the optimiser did not take it, and every block of each map beside its start.
#include "view/uMatchPage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "TestSupport.h"
#include "core/Errors.h"

namespace palvane {
namespace {

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(MatchPage, ReadsTheMatchTableAndRefusesRowsItCannotRead) {
  test::TScratchDir dir("match-page");
  const std::string path = dir.File("case.match.csv");
  test::WriteTextFile(path,
                      "run,objective,misfit,gradient_norm,step,accepted,wall_time_s\n"
                      "1,1000,1000,2,0,yes,0.1\n2,inf,inf,0,1,no,0.1\n3,10.5,10,1,0.5,final,0.2\n");
  const std::vector<TMatchTableRow> rows = ReadMatchTable(path);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Objective, 1000.0);
  EXPECT_TRUE(std::isinf(rows[1].Objective));
  EXPECT_EQ(rows[2].Run, 3);
  EXPECT_EQ(rows[2].Accepted, "final");

  for (const std::string& text : {std::string("run,objective,misfit,gradient_norm,step,accepted,wall_time_s\n1,x,1,1,0,yes,0\n"),
                                  std::string("run,objective,misfit,gradient_norm,step,accepted,wall_time_s\n1,1,1\n"),
                                  std::string("a,b\n"),
                                  std::string("run,objective,misfit,gradient_norm,step,accepted,wall_time_s\n")}) {
    test::WriteTextFile(path, text);
    EXPECT_THROW(ReadMatchTable(path), TInputError) << text;
  }
  EXPECT_THROW(ReadMatchTable(dir.File("none.csv")), TInputError);
}

TEST(MatchPage, DrawsEveryRunAndEveryBlockOfEachMapBesideItsStart) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<TMatchTableRow> rows = {
      {1, 5000.0, "yes"}, {2, 7000.0, "no"}, {3, 900.0, "yes"}, {4, inf, "no"}, {5, 40.0, "final"}};
  TMatchedMap perm{"PERMX", {100, 100, 100, 100, 100, 100}, {20, 300, 100, 100, 50, 800}, {}};
  perm.Null = {false, false, false, true, false, false};
  const std::string page = MatchPage("case<1>", rows, {perm}, 3, 2);
  EXPECT_NE(page.find("case&lt;1&gt; history match"), std::string::npos);
  EXPECT_EQ(Count(page, "<circle class=\"run "), 4);  // the failed run has no dot
  EXPECT_EQ(Count(page, "<circle class=\"run no\""), 1);
  EXPECT_EQ(Count(page, "fill=\"#fff\""), 1);
  EXPECT_EQ(Count(page, "<rect class=\"cell"), 12);
  EXPECT_EQ(Count(page, "<rect class=\"cell null\""), 2);
  // The colour scale spans the non-null values of both maps, in ln(md).
  EXPECT_NE(page.find("Colour from 2.000E+01 (dark blue) to 8.000E+02 (yellow) md"), std::string::npos);
  EXPECT_NE(page.find("1e1"), std::string::npos);  // the axis from 10 ...
  EXPECT_NE(page.find("1e4"), std::string::npos);  // ... to 10 000
}

}  // namespace
}  // namespace palvane
