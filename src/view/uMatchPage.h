// The page of a history match, CASE.match.html: the objective of every run against the run number
// (logarithmic scale, the accepted runs marked), and each matched map beside the starting one, on
// one colour scale (ln of permeability, porosity as it is). Drawn as inline SVG: the page needs no
// script, no other file and no network.
#pragma once

#include <string>
#include <vector>

namespace palvane {

// One row of CASE.match.csv.
struct TMatchTableRow {
  int Run = 0;
  double Objective = 0.0;  // +inf for a run that failed
  std::string Accepted;
};

// One map of the match: its keyword, the starting and the matched values (x fastest) and which
// blocks are null.
struct TMatchedMap {
  std::string Keyword;
  std::vector<double> Start, Matched;
  std::vector<bool> Null;
};

// Reads CASE.match.csv; raises TInputError naming the file, line and field of a row it cannot read.
std::vector<TMatchTableRow> ReadMatchTable(const std::string& path);

// The whole page of a match of `caseName` on an nx x ny grid.
std::string MatchPage(const std::string& caseName, const std::vector<TMatchTableRow>& rows,
                      const std::vector<TMatchedMap>& maps, int nx, int ny);

}  // namespace palvane
