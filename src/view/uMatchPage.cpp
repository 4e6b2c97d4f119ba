/*
 * Reads the table of a history match and lays it out as a page whose chart and maps are computed
 * here as SVG text. ReadMatchTable yields the rows; MatchPage takes them with the caller's maps
 * and calls ObjectiveChart once and MapSection for each map. A failed run travels through as an
 * infinite objective, which the chart leaves out and the search for the best value passes over.
 * Map colours are scaled on the value returned by Shown, so low and high are in that space between
 * MapSection and HeatMap, while tooltips and the legend give the original values.
 */
#include "view/uMatchPage.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "core/Errors.h"
#include "core/TextFormats.h"
#include "core/uSplitString.h"
#include "view/uHtmlPage.h"
#include "view/uMarkup.h"

namespace palvane {

namespace {

std::string Number(double value, int decimals) { return FormatFixed(value, 0, decimals); }

// The fields of a comma-separated line.
std::vector<std::string> Fields(const std::string& line) {
  // Quotes have no special meaning here. An empty field between commas counts, but one after the
  // last comma does not: "a,,b" gives three fields and "a,b," gives two.
  std::vector<std::string> fields;
  std::stringstream text(line);
  for (std::string field; std::getline(text, field, ',');) fields.push_back(field);
  return fields;
}

// ------------------------------------------------------------------------------------------
// The objective chart: log10 of the objective against the run number.

constexpr double kChartWidth = 640, kChartHeight = 300, kLeft = 70, kRight = 20, kTop = 16,
                 kBottom = 44;

std::string ObjectiveChart(const std::vector<TMatchTableRow>& rows) {
  // The range is kept in whole decades: objectives of 35 and 4200 give low = 1 and high = 4.
  // Starting from reversed infinities lets the first usable value set both ends, and leaves low
  // infinite when there is none, which the check below the loop detects.
  double low = std::numeric_limits<double>::infinity(), high = -low;
  for (const TMatchTableRow& row : rows)
    if (std::isfinite(row.Objective) && row.Objective > 0.0) {
      low = std::min(low, std::floor(std::log10(row.Objective)));
      high = std::max(high, std::ceil(std::log10(row.Objective)));
    }
  if (!std::isfinite(low)) return "<p>No run gave an objective.</p>\n";
  // If every objective is the same power of ten, such as 100, low and high are both 2, and y would
  // divide by zero.
  if (high <= low) high = low + 1.0;
  // Counting at least two runs keeps the divisor runs - 1 in x above zero; a single run then sits
  // on the left axis. With 11 runs the spacing is 550 / 10 = 55, so run 3 is at 70 + 110 = 180.
  const int runs = std::max(2, static_cast<int>(rows.size()));
  const auto x = [&](int run) { return kLeft + (run - 1) * (kChartWidth - kLeft - kRight) / (runs - 1); };
  // Takes the objective itself, not its logarithm, so the argument must be positive; this is why
  // the grid lines pass 10 to the power e. The highest decade maps to the top of the plot because
  // SVG's y grows downwards.
  const auto y = [&](double f) {
    return kTop + (high - std::log10(f)) * (kChartHeight - kTop - kBottom) / (high - low);
  };
  std::ostringstream svg;
  svg << "<svg class=\"objective-chart\" width=\"" << kChartWidth << "\" height=\"" << kChartHeight
      << "\" role=\"img\" aria-label=\"objective against run\">\n";
  for (double e = low; e <= high; e += 1.0)
    svg << "<line x1=\"" << kLeft << "\" x2=\"" << kChartWidth - kRight << "\" y1=\"" << y(std::pow(10.0, e))
        << "\" y2=\"" << y(std::pow(10.0, e)) << "\" stroke=\"#d8dee5\"/><text x=\"" << kLeft - 6 << "\" y=\""
        << y(std::pow(10.0, e)) + 4 << "\" text-anchor=\"end\" font-size=\"12\">1e" << Number(e, 0) << "</text>\n";
  // Thins the labels on long matches: 45 runs are labelled every 4, and fewer than 20 are all
  // labelled.
  for (int run = 1; run <= static_cast<int>(rows.size()); run += std::max(1, runs / 10))
    svg << "<text x=\"" << x(run) << "\" y=\"" << kChartHeight - kBottom + 16
        << "\" text-anchor=\"middle\" font-size=\"12\">" << run << "</text>\n";
  svg << "<text x=\"" << (kLeft + kChartWidth - kRight) / 2 << "\" y=\"" << kChartHeight - 8
      << "\" text-anchor=\"middle\" font-size=\"13\">run</text>\n";
  // The line follows the accepted runs (the iterates); every run is a dot, hollow when not taken.
  svg << "<polyline fill=\"none\" stroke=\"#2f6fa8\" stroke-width=\"2\" points=\"";
  // Any word but "no" counts as accepted. A run without a usable objective is skipped, so the line
  // joins its neighbours directly. x goes by the run number while its scale comes from the number
  // of rows, so runs are expected to be numbered from 1 without gaps.
  for (const TMatchTableRow& row : rows)
    if (row.Accepted != "no" && std::isfinite(row.Objective) && row.Objective > 0.0)
      svg << x(row.Run) << "," << y(row.Objective) << " ";
  svg << "\"/>\n";
  for (const TMatchTableRow& row : rows) {
    if (!std::isfinite(row.Objective) || row.Objective <= 0.0) continue;
    const bool taken = row.Accepted != "no";
    svg << "<circle class=\"run " << EscapeMarkup(row.Accepted) << "\" cx=\"" << x(row.Run) << "\" cy=\""
        << y(row.Objective) << "\" r=\"4\" fill=\"" << (taken ? "#2f6fa8" : "#fff")
        << "\" stroke=\"#2f6fa8\"><title>run " << row.Run << ": " << FormatTotal(row.Objective) << " ("
        << EscapeMarkup(row.Accepted) << ")</title></circle>\n";
  }
  svg << "</svg>\n";
  return svg.str();
}

// ------------------------------------------------------------------------------------------
// The maps.

// A colour from dark blue (t = 0) through green to yellow (t = 1).
std::string Colour(double t) {
  // The stops are evenly spaced, so t is stretched to 0..4 and its whole part picks the segment.
  // For t = 0.375 that is 1.5, halfway between the second and third stops: rgb(46,114,140). At t =
  // 1 the cap at segment 3 gives f = 1, the last stop, without reading beyond the table.
  static const double stops[][3] = {{68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}};
  t = std::clamp(t, 0.0, 1.0) * 4.0;
  const int k = std::min(3, static_cast<int>(t));
  const double f = t - k;
  std::ostringstream rgb;
  rgb << "rgb(";
  for (int c = 0; c < 3; ++c)
    rgb << static_cast<int>(std::lround(stops[k][c] + f * (stops[k + 1][c] - stops[k][c]))) << (c < 2 ? "," : ")");
  return rgb.str();
}

// This one test decides both the logarithmic scale and the "md" of the legend, so a new keyword
// that is not a permeability has to be added here.
bool IsPermeability(const std::string& keyword) { return keyword != "PORO"; }

double Shown(const std::string& keyword, double value) {
  // The floor keeps the logarithm finite for a permeability of zero or less, which is shown as
  // about -690.8.
  return IsPermeability(keyword) ? std::log(std::max(value, 1e-300)) : value;
}

std::string HeatMap(const TMatchedMap& map, const std::vector<double>& values, const std::string& title,
                    int nx, int ny, double low, double high) {
  // Aims at 320 pixels for the longer side, with cells of 3 to 16 pixels: a 64 x 20 grid gets
  // cells of 5, a 10 x 10 grid 16, and a side of 200 blocks 3, making it 600 wide.
  const double cell = std::max(3.0, std::min(16.0, 320.0 / std::max(nx, ny)));
  std::ostringstream svg;
  svg << "<figure><figcaption>" << EscapeMarkup(title) << "</figcaption><svg class=\"match-map\" width=\""
      << nx * cell << "\" height=\"" << ny * cell << "\">\n";
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i) {
      // Block (2,3) with nx = 10 is element 21. Start, Matched and Null must all have this layout,
      // with nx * ny entries.
      const std::size_t e = static_cast<std::size_t>((j - 1) * nx + i - 1);
      const bool null = map.Null[e];
      svg << "<rect class=\"cell" << (null ? " null" : "") << "\" x=\"" << (i - 1) * cell << "\" y=\""
          << (j - 1) * cell << "\" width=\"" << cell << "\" height=\"" << cell << "\" fill=\""
          << (null ? std::string("#9aa4ae") : Colour((Shown(map.Keyword, values[e]) - low) / (high - low)))
          << "\"><title>(" << i << "," << j << ") " << FormatTotal(values[e]) << "</title></rect>\n";
    }
  svg << "</svg></figure>\n";
  return svg.str();
}

std::string MapSection(const TMatchedMap& map, int nx, int ny) {
  // One range is taken over both maps, so that a colour means the same value in each. Null blocks
  // are left out because they are drawn grey and their values could stretch the scale.
  double low = std::numeric_limits<double>::infinity(), high = -low;
  for (std::size_t e = 0; e < map.Start.size(); ++e) {
    if (map.Null[e]) continue;
    for (double v : {map.Start[e], map.Matched[e]}) {
      low = std::min(low, Shown(map.Keyword, v));
      high = std::max(high, Shown(map.Keyword, v));
    }
  }
  // Maps of one uniform value would otherwise make HeatMap divide by zero.
  if (!(high > low)) high = low + 1.0;
  const bool perm = IsPermeability(map.Keyword);
  const auto shownValue = [&](double v) { return perm ? std::exp(v) : v; };
  std::ostringstream html;
  html << "<section><h2>" << EscapeMarkup(map.Keyword) << "</h2>\n<div class=\"match-maps\" style=\"display:flex;gap:24px\">\n"
       << HeatMap(map, map.Start, "starting", nx, ny, low, high)
       << HeatMap(map, map.Matched, "matched", nx, ny, low, high) << "</div>\n<p>Colour from "
       << FormatTotal(shownValue(low)) << " (dark blue) to " << FormatTotal(shownValue(high)) << " (yellow)"
       << (perm ? " md, on a logarithmic scale" : "") << "; null blocks grey; block (1,1) at the top left.</p>\n</section>\n";
  return html.str();
}

}  // namespace

std::vector<TMatchTableRow> ReadMatchTable(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw TInputError(path, 0, "cannot open the match table (run palvane match first)");
  std::vector<TMatchTableRow> rows;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (number == 1) {
      // Only the beginning of the header is compared. An empty file never gets here and is
      // reported after the loop as having no run.
      if (line.rfind("run,objective,", 0) != 0) throw TInputError(path, 1, "not a match table");
      continue;
    }
    const std::vector<std::string> fields = Fields(line);
    TMatchTableRow row;
    if (fields.size() != 7 || !ParseInteger(fields[0], row.Run))
      throw TInputError(path, number, "expected 7 fields beginning with the run number");
    // The word "inf" marks a failed run and is taken before ParseReal sees the field, so it does
    // not depend on what that function accepts.
    if (fields[1] == "inf")
      row.Objective = std::numeric_limits<double>::infinity();
    else if (!ParseReal(fields[1], row.Objective))
      throw TInputError(path, number, "expected a real number (objective), found \"" + fields[1] + "\"");
    row.Accepted = fields[5];
    rows.push_back(row);
  }
  // MatchPage reads rows.front(), so an empty table must not be returned.
  if (rows.empty()) throw TInputError(path, number, "the match table has no run");
  return rows;
}

std::string MatchPage(const std::string& caseName, const std::vector<TMatchTableRow>& rows,
                      const std::vector<TMatchedMap>& maps, int nx, int ny) {
  // The best is sought over all runs, accepted or not. Failed runs are infinite and lose to any
  // finite objective.
  double best = std::numeric_limits<double>::infinity();
  for (const TMatchTableRow& row : rows) best = std::min(best, row.Objective);
  std::ostringstream html;
  html << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" << EscapeMarkup(caseName)
       << " history match</title><style>" << kPageStyle << "</style></head><body>\n<header><h1>"
       << EscapeMarkup(caseName) << " history match</h1><p>" << rows.size() << " runs; objective "
       << FormatTotal(rows.front().Objective) << " at the first, best " << FormatTotal(best) << "</p></header>\n<main>\n"
       << "<section><h2>Objective against run</h2>\n" << ObjectiveChart(rows)
       << "<p>Filled: runs the optimiser took (the line joins them); hollow: line-search trials it did not take.</p></section>\n";
  for (const TMatchedMap& map : maps) html << MapSection(map, nx, ny);
  html << "</main></body></html>\n";
  return html.str();
}

}  // namespace palvane
