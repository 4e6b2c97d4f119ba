/*
 * Turns an ensemble folder into the HTML page ensemble.html: fan charts of the summary vectors, a
 * table of mean objectives and histograms of the scalar parameters. WriteEnsembleFanCharts drives
 * the work: it reads ensemble.csv into a TGathered, adds observations and units where they can be
 * found, and lets VectorRow, ObjectiveSection and ScalarSection each return a piece of markup.
 * Each chart maps data to SVG coordinates through a TFrame, whose scale ends must differ, so the
 * ranges are widened before anything is drawn. The gathered table is required, while missing
 * observations, units or objectives only make the page poorer.
 */
#include "view/uFanChart.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

#include "core/Calendar.h"
#include "core/Errors.h"
#include "core/InputFile.h"
#include "core/OutputFiles.h"
#include "core/State.h"
#include "ensemble/EnsembleFolder.h"
#include "ensemble/MatchState.h"
#include "reports/uCsvSummary.h"
#include "reports/uSummaryVectors.h"
#include "view/uHtmlPage.h"
#include "view/uMarkup.h"

namespace palvane {

namespace {

// The summary vector of each well quantity an observed series can be of.
constexpr std::pair<const char*, const char*> kWellVectors[] = {
    {"OPR", "WOPR"}, {"WPR", "WWPR"}, {"WIR", "WWIR"}, {"BHP", "WBHP"}};

using TRows = std::vector<std::vector<double>>;  // rows of DAYS and the columns

// The gathered table: the column names, the start date, and per iteration and member its rows.
struct TGathered {
  std::vector<std::string> Columns;  // after iteration, member, DATE, DAYS
  double StartDay = 0.0;             // the date of the first row's time 0, a day number
  // The maps are sorted by number, and VectorRow relies on it: the last key is titled the
  // posterior, and the first member supplies the time axis. A row holds DAYS at index 0, so the
  // value of Columns[c] is at index c + 1.
  std::map<int, std::map<int, TRows>> Iterations;
};

// The day number of an ISO date "YYYY-MM-DD"; false when the text is not one.
bool ParseIsoDate(const std::string& text, double& day) {
  int year = 0, month = 0, date = 0;
  char dash1 = 0, dash2 = 0;
  // Each dash is read as a character before the next integer, so it is never taken for a minus
  // sign: "2024-03-05" gives 2024, '-', 3, '-', 5. Text after the day is ignored, and
  // TryEncodeDate is reached only once both separators have matched.
  std::istringstream in(text);
  return in >> year >> dash1 >> month >> dash2 >> date && dash1 == '-' && dash2 == '-' &&
         TryEncodeDate(year, month, date, day);
}

TGathered ReadGathered(const std::string& path) {
  TInputFile file;
  if (!file.Open(path)) throw TInputError(path, 0, "cannot open the gathered table (run palvane ensemble gather): " + file.OpenFault());
  // A row has one field for every summary vector, so its length grows with the model; the limit is
  // set to 16,777,216 before the first line is read.
  file.SetMaxLineLength(1u << 24);
  TGathered table;
  std::string line;
  if (!file.ReadLine(line)) file.Fail("the gathered table is empty");
  const std::vector<std::string> header = CsvFields(line);
  // Four leading columns and at least one vector are needed, so Columns is never empty afterwards
  // and WriteEnsembleFanCharts may take Columns[0]. Fail has to leave the function here, because
  // the assign below steps over four fields without looking.
  if (header.size() < 5 || header[0] != "iteration" || header[1] != "member" || header[3] != "DAYS")
    file.Fail("not a gathered ensemble table (run palvane ensemble gather again)");
  table.Columns.assign(header.begin() + 4, header.end());
  bool dated = false;
  while (file.ReadLine(line)) {
    const std::vector<std::string> fields = CsvFields(line);
    // Equal field counts give every stored row Columns.size() + 1 values; VectorRow indexes
    // row[column + 1] without a check of its own.
    if (fields.size() != header.size()) file.Fail("the row has " + std::to_string(fields.size()) + " fields, the header " + std::to_string(header.size()));
    std::vector<double> row;
    try {
      const int iteration = std::stoi(fields[0]), member = std::stoi(fields[1]);
      // Field 3 is DAYS, so it lands in row[0], and field 4, the first vector, lands in row[1].
      // The DATE in field 2 is left out of the row.
      for (std::size_t k = 3; k < fields.size(); ++k) row.push_back(std::stod(fields[k]));
      table.Iterations[iteration][member].push_back(row);
    } catch (const std::exception&) {
      file.Fail("a field of the row is not a number");
    }
    double day = 0.0;
    // Only the first row is tried, since dated is set whether or not its date parses; a first row
    // without a valid date leaves StartDay at 0. The row need not be at time 0: one dated 1
    // February at DAYS 31 gives 1 January.
    if (!dated && ParseIsoDate(fields[2], day)) table.StartDay = day - row[0];
    dated = true;
  }
  return table;
}

// The observations of every observed vector, from the first member's member.fit that exists.
std::map<std::string, std::vector<TObservation>> ReadObservations(const TEnsembleFolder& ensemble) {
  std::map<std::string, std::vector<TObservation>> observations;
  // Members are numbered from 1. One without a member.fit is passed over, and when none has the
  // file the map stays empty and the charts show no observations.
  for (int member = 1; member <= ensemble.Members; ++member) {
    std::ifstream in(ensemble.MemberFile(member, "member.fit"));
    if (!in) continue;
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string key, series, kind;
      TObservation o;
      double simulated = 0.0;
      if (!(words >> key) || key != "DATUM") continue;
      // The simulated value is read only to require a complete line; it is not kept. A DATUM line
      // with a missing or unreadable field is skipped.
      if (!(words >> o.Time >> series >> kind >> o.Value >> o.Sigma >> simulated)) continue;
      // An empty name means that no summary vector corresponds to the datum, so there is no chart
      // to draw it on.
      const std::string name = ObservedVectorName(series, kind);
      if (!name.empty()) observations[name].push_back(o);
    }
    // Stops at the first file that opens, even if it held no DATUM line. Reading on would append
    // the data of the other members' files to the same series.
    break;
  }
  return observations;
}

// The unit of every vector of the base deck's summary ("" for a fraction), and the unit of its
// pressures; none when the deck cannot be read any more (moved, changed), which leaves the charts
// without units rather than without a page.
struct TDeckUnits {
  std::map<std::string, std::string> Vectors;
  std::string Pressure;
};
// SummaryVectors and VectorName both take the state, so BeginState must fill it first. Whatever
// was stored before an exception is kept, and Pressure, assigned last, is then empty; ScalarUnit
// allows for that.
TDeckUnits ReadUnits(const TEnsembleFolder& ensemble) {
  TDeckUnits units;
  try {
    const TLoadedDeck loaded = LoadDeck(ensemble.Deck, ensemble.Folder);
    TState st;
    BeginState(loaded.Case, st);
    for (const TSummaryVector& vector : SummaryVectors(loaded.Case, st)) units.Vectors[VectorName(st, vector)] = vector.Unit;
    units.Pressure = PressureUnit(loaded.Case);
  } catch (const std::exception&) {
  }
  return units;
}

// Six significant digits in the default notation keep the coordinates short: 123.45678 becomes
// "123.457".
std::string Number(double value) {
  std::ostringstream text;
  text.precision(6);
  text << value;
  return text.str();
}

// Joins ready-made "x,y" pairs into the value of an SVG points attribute, with a space after each
// pair.
std::string Points(const std::vector<std::string>& points) {
  std::string text;
  for (const std::string& p : points) text += p + " ";
  return text;
}

// The plotting area of a chart, and its scales.
struct TFrame {
  // Sizes are in SVG user units. The defaults leave a plotting area 380 - 66 - 14 = 300 wide and
  // 240 - 12 - 46 = 182 high.
  double Width = 380, Height = 240, Left = 66, Right = 14, Top = 12, Bottom = 46;
  double X0 = 0, X1 = 1, Y0 = 0, Y1 = 1;
  // Both scales divide by the length of their range, so X1 must differ from X0 and Y1 from Y0.
  // With the defaults, x = 0.5 maps to 66 + 150 = 216.
  std::string X(double x) const { return Number(Left + (x - X0) / (X1 - X0) * (Width - Left - Right)); }
  // SVG's y grows downwards, so the scale is turned over: Y1 maps to Top and Y0 to Height -
  // Bottom, which is 12 and 194 with the defaults.
  std::string Y(double y) const { return Number(Top + (Y1 - y) / (Y1 - Y0) * (Height - Top - Bottom)); }
};

// The horizontal grid lines with their labels, the axes and the y axis' title.
void DrawValueAxis(std::ostringstream& svg, const TFrame& f, const std::string& title) {
  for (const TTick& t : NiceTicks(f.Y0, f.Y1, 5))
    svg << "<line class=\"grid\" x1=\"" << f.Left << "\" x2=\"" << f.Width - f.Right << "\" y1=\"" << f.Y(t.Value)
        << "\" y2=\"" << f.Y(t.Value) << "\"/><text class=\"axis-label tick\" x=\"" << f.Left - 5 << "\" y=\""
        << f.Y(t.Value) << "\" dy=\"4\" text-anchor=\"end\">" << EscapeMarkup(t.Label) << "</text>\n";
  // The title is moved to the middle of the axis before it is turned, so it rotates about its own
  // anchor; with the default margins that point is (12, 103).
  svg << "<line class=\"axis\" x1=\"" << f.Left << "\" x2=\"" << f.Left << "\" y1=\"" << f.Top << "\" y2=\""
      << f.Height - f.Bottom << "\"/><line class=\"axis\" x1=\"" << f.Left << "\" x2=\"" << f.Width - f.Right
      << "\" y1=\"" << f.Height - f.Bottom << "\" y2=\"" << f.Height - f.Bottom << "\"/>\n"
      << "<text class=\"axis-label axis-title\" transform=\"translate(12," << (f.Top + f.Height - f.Bottom) / 2
      << ") rotate(-90)\" text-anchor=\"middle\">" << EscapeMarkup(title) << "</text>\n";
}

// The time ticks, each labelled with its date and its days from the start; a label too near the
// right edge for its middle ends at its tick instead.
void DrawTimeAxis(std::ostringstream& svg, const TFrame& f, double startDay) {
  for (const TTick& t : NiceTicks(f.X0, f.X1, 4)) {
    // X returns text, hence the conversion back to a number. With the default width the limit is
    // 346, while the plot itself ends at 366, so a tick on the right edge gets a label that ends
    // there instead of running out of the picture.
    const bool nearEdge = std::stod(f.X(t.Value)) > f.Width - 34;
    const char* anchor = nearEdge ? "end" : "middle";
    svg << "<line class=\"tick-mark\" x1=\"" << f.X(t.Value) << "\" x2=\"" << f.X(t.Value) << "\" y1=\""
        << f.Height - f.Bottom << "\" y2=\"" << f.Height - f.Bottom + 4 << "\"/><text class=\"axis-label date\" x=\""
        << f.X(t.Value) << "\" y=\"" << f.Height - f.Bottom + 15 << "\" text-anchor=\"" << anchor << "\">"
        << FormatIsoDate(startDay + t.Value) << "</text><text class=\"axis-label\" x=\"" << f.X(t.Value) << "\" y=\""
        << f.Height - f.Bottom + 27 << "\" text-anchor=\"" << anchor << "\">" << t.Label << " d</text>\n";
  }
  svg << "<text class=\"axis-label axis-title\" x=\"" << f.Width - f.Right << "\" y=\"" << f.Height - 3
      << "\" text-anchor=\"end\">date (days from the start)</text>\n";
}

// Rows are hidden unless they carry the class "selected", so one vector shows at a time: VectorRow
// sets the class on the initial row and kEnsembleScript moves it. The selectors must match the
// class names that the SVG functions write.
const char* const kEnsembleStyle =
    ".fan-row { display: none; flex-wrap: wrap; gap: 10px; }\n"
    ".fan-row.selected { display: flex; }\n"
    "figure.chart-panel { margin: 0; }\n"
    "figure.chart-panel figcaption { font-weight: 600; font-size: 14px; margin-bottom: 2px; }\n"
    "svg.fan-chart .fan { fill: #9ecae1; opacity: .55; }\n"
    "svg.fan-chart .member { fill: none; stroke: #8a96a3; stroke-width: .6; opacity: .7; }\n"
    "svg.fan-chart .p50 { fill: none; stroke: #08519c; stroke-width: 2; }\n"
    "svg.fan-chart .p10, svg.fan-chart .p90 { fill: none; stroke: #3182bd; stroke-width: 1.2; stroke-dasharray: 4 3; }\n"
    "svg .observed { fill: #c0392b; } svg .sigma { stroke: #c0392b; }\n"
    "svg .grid { stroke: #e3e8ee; } svg .axis, svg .tick-mark { stroke: #5a6775; }\n"
    "svg.histogram .prior { fill: #8a96a3; opacity: .6; } svg.histogram .posterior { fill: #08519c; opacity: .6; }\n"
    ".histograms { display: flex; flex-wrap: wrap; gap: 14px; }\n"
    "table.objectives { border-collapse: collapse; font-size: 14px; font-variant-numeric: tabular-nums; }\n"
    "table.objectives td, table.objectives th { padding: 2px 12px; text-align: right; border-bottom: 1px solid #e3e8ee; }\n"
    ".legend-key { display: inline-block; width: 14px; height: 10px; margin: 0 4px 0 12px; }\n";

// Shows the row of the vector chosen in the selector, or named by "vector=NAME" in the URL.
const char* const kEnsembleScript =
    "(function() {\n"
    "  'use strict';\n"
    "  var selector = document.getElementById('vector-selector');\n"
    "  function show(name) {\n"
    "    var rows = document.querySelectorAll('.fan-row'), found = false;\n"
    "    for (var k = 0; k < rows.length; ++k) {\n"
    "      var on = rows[k].getAttribute('data-vector') === name;\n"
    "      rows[k].classList.toggle('selected', on);\n"
    "      found = found || on;\n"
    "    }\n"
    "    if (found) selector.value = name;\n"
    "  }\n"
    "  var match = /(?:^|[#?&])vector=([^&]*)/.exec(location.hash || location.search);\n"
    "  if (match) show(decodeURIComponent(match[1]));\n"
    "  selector.addEventListener('change', function() { show(selector.value); });\n"
    "  document.body.setAttribute('data-ready', 'true');\n"
    "})();\n";

// The charts of column `column`, one per iteration, on one value range.
std::string VectorRow(const TGathered& table, std::size_t column, const std::string& unit,
                      const std::vector<TObservation>& observed, bool selected) {
  const std::string& name = table.Columns[column];
  // The range is taken over all iterations and members, not per chart, so that prior and posterior
  // can be compared by eye. The infinities let the first value replace both ends.
  double low = INFINITY, high = -INFINITY, last = 0.0;
  for (const auto& [iteration, members] : table.Iterations)
    for (const auto& [member, rows] : members)
      for (const std::vector<double>& row : rows) {
        last = std::max(last, row[0]);
        low = std::min(low, row[column + 1]);
        high = std::max(high, row[column + 1]);
      }
  // The whole error bar counts towards the value range, so its ends stay inside the frame. The
  // time range comes from the rows alone.
  for (const TObservation& o : observed) {
    low = std::min(low, o.Value - o.Sigma);
    high = std::max(high, o.Value + o.Sigma);
  }
  // A flat vector would make TFrame::Y divide by zero. A constant 200 gets a pad of 2 and becomes
  // 198 to 202; a constant 0 gets the minimum pad of 1e-6.
  if (!(high > low)) {
    const double pad = std::max(std::abs(high) * 0.01, 1e-6);
    low -= pad, high += pad;
  }
  // A margin keeps the extreme curves off the frame; a range of values not below 0 starts at 0 at most.
  const double margin = 0.05 * (high - low);
  // Values from 10 to 110 have a margin of 5 and are drawn from 5 to 115; values from 2 to 102
  // would reach -3, so the axis starts at 0. A negative low takes the full margin.
  low = low >= 0.0 ? std::max(0.0, low - margin) : low - margin;
  high += margin;
  std::ostringstream row;
  row << "<div class=\"fan-row" << (selected ? " selected" : "") << "\" data-vector=\"" << EscapeMarkup(name) << "\">\n";
  // Needs at least one iteration; WriteEnsembleFanCharts throws on an empty table before it gets
  // here.
  const int final = table.Iterations.rbegin()->first;
  for (const auto& [iteration, members] : table.Iterations) {
    TFanChartData chart;
    chart.Vector = name;
    chart.Unit = unit;
    chart.Iteration = iteration;
    // Iteration 0 is tested first, so a table that holds nothing else is titled the prior even
    // though 0 is also its last iteration.
    chart.Title = iteration == 0 ? "prior (iteration 0)"
                  : iteration == final ? "posterior (iteration " + std::to_string(iteration) + ")"
                                       : "iteration " + std::to_string(iteration);
    chart.StartDay = table.StartDay;
    // The first member's times stand for all members: the other curves are matched to them by row
    // index, not by their own DAYS. begin() is valid because ReadGathered creates an iteration
    // only together with a member's row.
    for (const std::vector<double>& r : members.begin()->second) chart.Times.push_back(r[0]);
    for (const auto& [member, rows] : members) {
      chart.Members.push_back(member);
      chart.Curves.emplace_back();
      for (const std::vector<double>& r : rows) chart.Curves.back().push_back(r[column + 1]);
    }
    chart.Observed = observed;
    // A table with rows at time 0 only would give the time scale no length, so it ends at 1
    // instead.
    chart.Low = low, chart.High = high, chart.LastTime = last > 0 ? last : 1.0;
    row << "<figure class=\"chart-panel\"><figcaption>" << EscapeMarkup(name) << " &middot; " << EscapeMarkup(chart.Title)
        << "</figcaption>"
        << FanChartSvg(chart) << "</figure>\n";
  }
  row << "</div>\n";
  return row.str();
}

// Field vectors, then wells', then blocks', each in the table's order, as options of the selector.
std::string VectorSelector(const TGathered& table, const std::string& selected) {
  std::ostringstream html;
  html << "<div class=\"controls\"><label for=\"vector-selector\">Summary vector</label> "
       << "<select id=\"vector-selector\">\n";
  // The first letter of the name decides the group. A name with another first letter gets no
  // option, though its row is still on the page and can be shown through the URL.
  for (const auto& [prefix, group] : {std::pair{"F", "field"}, std::pair{"W", "wells"}, std::pair{"B", "blocks"}}) {
    html << "<optgroup label=\"" << group << "\">";
    for (const std::string& name : table.Columns)
      if (name.starts_with(prefix))
        html << "<option value=\"" << EscapeMarkup(name) << "\"" << (name == selected ? " selected" : "") << ">"
             << EscapeMarkup(name) << "</option>";
    html << "</optgroup>\n";
  }
  html << "</select></div>\n";
  return html.str();
}

// The unit of a scalar parameter's values, for its axis.
std::string ScalarUnit(const TScalarParameter& p, const std::string& pressureUnit) {
  switch (p.Item) {
    case TScalarItem::kOilVisc:
    case TScalarItem::kWaterVisc:
      return "cp";
    case TScalarItem::kRockComp:
      // Compressibility is a reciprocal pressure, so a pressure unit of "bar" gives "1/bar". When
      // the deck could not be read the axis goes without a unit rather than showing a bare "1/".
      return pressureUnit.empty() ? "" : "1/" + pressureUnit;
    case TScalarItem::kSwc:
    case TScalarItem::kSor:
      return "fraction";
    default:
      return "";
  }
}

// Whether the parameter's histogram is drawn on a logarithmic axis (log10 of the values).
bool OnLogAxis(const TScalarParameter& p) { return p.Log || p.Distribution == TDistribution::kLogNormal; }

// The values of parameter k of every member of `members` that holds them.
std::vector<double> ScalarValues(const TEnsembleFolder& members, std::size_t k, bool log10) {
  std::vector<double> values;
  for (int member = 1; member <= members.Members; ++member) {
    // A member whose scalars cannot be read is left out, so the result can be shorter than the
    // ensemble and its positions are not member numbers.
    try {
      const double value = ReadMemberScalars(members, member)[k];
      // The parameter log10 hides the function of that name, so the call needs its std:: prefix.
      values.push_back(log10 ? std::log10(value) : value);
    } catch (const std::exception&) {
    }
  }
  return values;
}

// The histograms of the scalars, prior (iteration 0) against the last iteration kept.
std::string ScalarSection(const TEnsembleFolder& ensemble, const std::string& pressureUnit) {
  if (ensemble.Scalars.empty()) return "";
  // With no iteration kept, the ensemble folder itself supplies the prior. With one kept, the
  // posterior equals the prior and is not drawn. With three kept, iteration 0 is compared with
  // iteration 2.
  const int kept = IterationsKept(ensemble);
  const TEnsembleFolder prior = kept > 0 ? IterationFolder(ensemble, 0) : ensemble;
  const TEnsembleFolder posterior = kept > 1 ? IterationFolder(ensemble, kept - 1) : prior;
  std::ostringstream html;
  html << "<section id=\"parameters\"><h2>Scalar parameters</h2><p class=\"note\">"
       << "<span class=\"legend-key\" style=\"background:#8a96a3\"></span>prior (iteration 0)";
  if (kept > 1)
    html << "<span class=\"legend-key\" style=\"background:#08519c\"></span>posterior (iteration " << kept - 1 << ")";
  html << "</p><div class=\"histograms\">\n";
  for (std::size_t k = 0; k < ensemble.Scalars.size(); ++k) {
    const TScalarParameter& p = ensemble.Scalars[k];
    // The same flag sets the axis label and converts the values, so the two have to change
    // together.
    const bool log10 = OnLogAxis(p);
    const std::string unit = ScalarUnit(p, pressureUnit);
    const std::string label = (log10 ? "log10 " : "") + ScalarLabel(p) + (unit.empty() ? "" : " (" + unit + ")");
    html << "<figure class=\"chart-panel\"><figcaption>" << EscapeMarkup(ScalarLabel(p)) << "</figcaption>"
         << HistogramSvg(ScalarLabel(p), label, ScalarValues(prior, k, log10),
                         kept > 1 ? ScalarValues(posterior, k, log10) : std::vector<double>())
         << "</figure>\n";
  }
  html << "</div></section>\n";
  return html.str();
}

// The mean objective of every iteration, from DIR/objectives.csv (iteration, member, objective).
std::string ObjectiveSection(const std::string& folder) {
  std::ifstream in(folder + "/objectives.csv");
  std::map<int, std::pair<double, int>> sums;
  std::string line;
  // Drops the header line. If the file is missing, this read and the loop's both fail, sums stays
  // empty and the section is left out.
  std::getline(in, line);
  while (std::getline(in, line)) {
    const std::vector<std::string> fields = CsvFields(line);
    // Rows with an empty objective do not count as members, so the mean is taken over those that
    // have one.
    if (fields.size() != 3 || fields[2].empty()) continue;
    try {
      // The pair is bound by reference and so updated in place: rows "2,1,10" and "2,2,14" bring
      // iteration 2 to a sum of 24 over 2 members, a mean of 12.
      auto& [sum, count] = sums[std::stoi(fields[0])];
      sum += std::stod(fields[2]);
      ++count;
    } catch (const std::exception&) {
    }
  }
  if (sums.empty()) return "";
  std::ostringstream html;
  html << "<section id=\"objectives\"><h2>Objective</h2><table class=\"objectives\"><tr><th>iteration</th>"
       << "<th>members</th><th>mean objective</th></tr>\n";
  for (const auto& [iteration, total] : sums)
    html << "<tr><td>" << iteration << "</td><td>" << total.second << "</td><td>" << Number(total.first / total.second)
         << "</td></tr>\n";
  html << "</table></section>\n";
  return html.str();
}

}  // namespace

// Interpolates linearly between the sorted values; the vector is passed by value so that sorting
// leaves the caller's order alone. For 10, 20, 30, 40, 50 and p = 0.1 the position is 0.1 * 4 =
// 0.4, which gives 10 + 0.4 * 10 = 14. P10 is therefore the low end and P90 the high end.
double Quantile(std::vector<double> values, double p) {
  // Without this return, size() - 1 would wrap round for an empty vector.
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const double at = std::clamp(p, 0.0, 1.0) * static_cast<double>(values.size() - 1);
  const std::size_t below = static_cast<std::size_t>(std::floor(at));
  // At p = 1 the position is the last element, and the one above it would be past the end.
  const std::size_t above = std::min(below + 1, values.size() - 1);
  return values[below] + (at - static_cast<double>(below)) * (values[above] - values[below]);
}

// Gives the summary vector an observation belongs to, or "" when there is none. Block kinds take
// the text between the brackets, so series "X[3,4]" of kind "SW" gives "BSWAT:3,4"; well kinds
// take the whole series, so "P1" of kind "OPR" gives "WOPR:P1". The result must equal the table's
// column name exactly, because the charts look observations up by it.
std::string ObservedVectorName(const std::string& series, const std::string& kind) {
  if (kind == "SW" || kind == "PRESS") {
    const std::size_t open = series.find('['), close = series.find(']');
    if (open == std::string::npos || close == std::string::npos || close < open) return "";
    return (kind == "SW" ? "BSWAT:" : "BPR:") + series.substr(open + 1, close - open - 1);
  }
  for (const auto& [quantity, vector] : kWellVectors)
    if (kind == quantity) return std::string(vector) + ":" + series;
  return "";
}

// Chooses a step of 1, 2 or 5 times a power of ten, or the next power, that divides the range into
// at most count intervals. For 0 to 730 and count 4 the raw step is 182.5, so it starts at 100;
// 7.3 intervals are too many, 3.65 at a step of 200 are not, and the ticks are 0, 200, 400 and
// 600.
std::vector<TTick> NiceTicks(double lo, double hi, int count) {
  std::vector<TTick> ticks;
  // Written as a negated comparison so that a NaN at either end is refused as well; the logarithm
  // below needs a positive range.
  if (!(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi) || count < 1) return ticks;
  double step = std::pow(10.0, std::floor(std::log10((hi - lo) / count)));
  for (double span : {1.0, 2.0, 5.0, 10.0})
    if ((hi - lo) / (step * span) <= count) {
      step *= span;
      break;
    }
  // A step of 0.05 has logarithm -1.3, floored to -2, so its labels get two decimals; a step of
  // 200 gets none. The 1e-9 keeps rounding in the logarithm of 0.1 from adding a decimal.
  const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
  // From a million upwards labels use scientific notation, 2500000 becoming "2.50e+06", to fit the
  // left margin.
  const bool big = std::max(std::abs(lo), std::abs(hi)) >= 1e6;
  // Each tick is a whole multiple of the step, so rounding errors do not add up along the axis.
  // The small tolerances keep a tick that falls on lo or hi but is computed a hair outside.
  for (double k = std::ceil(lo / step - 1e-9); k * step <= hi + step * 1e-9; ++k) {
    // Replaces a negative zero, which would be labelled "-0".
    const double value = k * step == 0.0 ? 0.0 : k * step;
    std::ostringstream label;
    if (big) label << std::scientific;
    else label << std::fixed;
    label.precision(big ? 2 : decimals);
    label << value;
    ticks.push_back({value, label.str()});
  }
  return ticks;
}

std::string FanChartSvg(const TFanChartData& chart) {
  TFrame f;
  f.X1 = chart.LastTime;
  f.Y0 = chart.Low;
  f.Y1 = chart.High;
  std::ostringstream svg;
  svg << "<svg class=\"fan-chart chart\" data-vector=\"" << EscapeMarkup(chart.Vector) << "\" data-iteration=\""
      << chart.Iteration << "\" width=\"" << f.Width << "\" height=\"" << f.Height << "\" viewBox=\"0 0 " << f.Width
      << ' ' << f.Height << "\" xmlns=\"http://www.w3.org/2000/svg\">\n";
  DrawValueAxis(svg, f, chart.Vector + (chart.Unit.empty() ? "" : " (" + chart.Unit + ")"));
  DrawTimeAxis(svg, f, chart.StartDay);
  std::vector<std::string> p10, p50, p90;
  // Quantiles are taken across the members at each time separately, so the P50 line need not be
  // the curve of one member. A curve that ends early simply stops contributing.
  for (std::size_t r = 0; r < chart.Times.size(); ++r) {
    std::vector<double> values;
    for (const std::vector<double>& curve : chart.Curves)
      if (r < curve.size()) values.push_back(curve[r]);
    const std::string t = f.X(chart.Times[r]);
    p10.push_back(t + "," + f.Y(Quantile(values, 0.1)));
    p50.push_back(t + "," + f.Y(Quantile(values, 0.5)));
    p90.push_back(t + "," + f.Y(Quantile(values, 0.9)));
  }
  // The outline runs along P90 from left to right and back along P10, hence the reversed
  // iterators; in forward order the polygon would cross itself.
  std::vector<std::string> band = p90;
  band.insert(band.end(), p10.rbegin(), p10.rend());
  svg << "<polygon class=\"fan\" points=\"" << Points(band) << "\"/>\n";
  // SVG paints in document order: the band lies beneath the members, the quantile lines over them
  // and the observations on top. Members must hold one number per curve, because it is indexed by
  // the curve's position.
  for (std::size_t m = 0; m < chart.Curves.size(); ++m) {
    std::vector<std::string> points;
    for (std::size_t r = 0; r < chart.Curves[m].size() && r < chart.Times.size(); ++r)
      points.push_back(f.X(chart.Times[r]) + "," + f.Y(chart.Curves[m][r]));
    svg << "<polyline class=\"member\" data-member=\"" << chart.Members[m] << "\" points=\"" << Points(points) << "\"/>\n";
  }
  svg << "<polyline class=\"p10\" points=\"" << Points(p10) << "\"/>\n"
      << "<polyline class=\"p50\" points=\"" << Points(p50) << "\"/>\n"
      << "<polyline class=\"p90\" points=\"" << Points(p90) << "\"/>\n";
  for (const TObservation& o : chart.Observed)
    svg << "<line class=\"sigma\" x1=\"" << f.X(o.Time) << "\" x2=\"" << f.X(o.Time) << "\" y1=\"" << f.Y(o.Value - o.Sigma)
        << "\" y2=\"" << f.Y(o.Value + o.Sigma) << "\"/><circle class=\"observed\" cx=\"" << f.X(o.Time) << "\" cy=\""
        << f.Y(o.Value) << "\" r=\"3\"/>\n";
  svg << "</svg>";
  return svg.str();
}

// Draws both samples with the same bins and scales, so their bars can be compared directly; an
// empty posterior simply adds no bars.
std::string HistogramSvg(const std::string& parameter, const std::string& label, const std::vector<double>& prior,
                         const std::vector<double>& posterior) {
  TFrame f;
  // The tick labels here take one line, not two as on the time axis, so a smaller bottom margin
  // will do.
  f.Bottom = 40;
  double lo = INFINITY, hi = -INFINITY;
  for (const std::vector<double>* values : {&prior, &posterior})
    for (double v : *values) lo = std::min(lo, v), hi = std::max(hi, v);
  // Equal values are spread by a pad, 5 becoming 4.95 to 5.05. With no values at all both ends are
  // still infinite and the axis becomes 0 to 1.
  if (!(hi > lo)) {
    const double pad = std::isfinite(hi) ? std::max(std::abs(hi) * 0.01, 1e-6) : 1.0;
    lo = std::isfinite(lo) ? lo - pad : 0.0, hi = std::isfinite(hi) ? hi + pad : 1.0;
  }
  // The bin count follows the square root of the larger sample, held between 6 and 40: 100 members
  // give 2 * 10 + 2 = 22 bins, and 400 would give 42 and are cut to 40.
  const int bins = std::clamp(2 * static_cast<int>(std::sqrt(static_cast<double>(std::max(prior.size(), posterior.size())))) + 2, 6, 40);
  const double width = (hi - lo) / bins;
  auto Count = [&](const std::vector<double>& values) {
    std::vector<int> counts(static_cast<std::size_t>(bins), 0);
    // The largest value divides to exactly bins, one past the last index; the clamp puts it in the
    // last bin.
    for (double v : values) ++counts[static_cast<std::size_t>(std::clamp(static_cast<int>((v - lo) / width), 0, bins - 1))];
    return counts;
  };
  const std::vector<int> priorCounts = Count(prior), posteriorCounts = Count(posterior);
  // Starts at 1 so that the count axis has a length even when there is nothing to draw.
  int most = 1;
  for (const std::vector<int>* counts : {&priorCounts, &posteriorCounts})
    for (int n : *counts) most = std::max(most, n);
  // The extra 8 percent leaves room above the tallest bar: 25 members in one bin give an axis up
  // to 27.
  f.X0 = lo, f.X1 = hi, f.Y0 = 0, f.Y1 = 1.08 * most;
  std::ostringstream svg;
  svg << "<svg class=\"histogram chart\" data-parameter=\"" << EscapeMarkup(parameter) << "\" width=\"" << f.Width
      << "\" height=\"" << f.Height << "\" viewBox=\"0 0 " << f.Width << ' ' << f.Height
      << "\" xmlns=\"http://www.w3.org/2000/svg\">\n";
  DrawValueAxis(svg, f, "members");
  for (const TTick& t : NiceTicks(lo, hi, 5))
    svg << "<line class=\"tick-mark\" x1=\"" << f.X(t.Value) << "\" x2=\"" << f.X(t.Value) << "\" y1=\""
        << f.Height - f.Bottom << "\" y2=\"" << f.Height - f.Bottom + 4 << "\"/><text class=\"axis-label tick\" x=\""
        << f.X(t.Value) << "\" y=\"" << f.Height - f.Bottom + 16 << "\" text-anchor=\"middle\">" << t.Label << "</text>\n";
  svg << "<text class=\"axis-label axis-title\" x=\"" << f.Width - f.Right << "\" y=\"" << f.Height - 4
      << "\" text-anchor=\"end\">" << EscapeMarkup(label) << "</text>\n";
  for (const auto& [cls, counts] : {std::pair{"prior", &priorCounts}, std::pair{"posterior", &posteriorCounts}})
    for (int b = 0; b < bins; ++b) {
      const int n = (*counts)[static_cast<std::size_t>(b)];
      if (n == 0) continue;
      // A rectangle is placed by its upper left corner, so y is that of the count and the height
      // reaches down to the position of 0.
      svg << "<rect class=\"" << cls << "\" data-count=\"" << n << "\" x=\"" << f.X(lo + b * width) << "\" y=\""
          << f.Y(n) << "\" width=\"" << Number((f.Width - f.Left - f.Right) / bins) << "\" height=\""
          << Number(std::stod(f.Y(0)) - std::stod(f.Y(n))) << "\"/>\n";
    }
  svg << "</svg>";
  return svg.str();
}

void WriteEnsembleFanCharts(const std::string& folder) {
  const TEnsembleFolder ensemble = ReadEnsembleFolder(folder);
  const TGathered table = ReadGathered(ensemble.Folder + "/ensemble.csv");
  // VectorRow takes the first and last iteration unchecked, so a table with a header but no rows
  // has to stop here.
  if (table.Iterations.empty()) throw TInputError(ensemble.Folder + "/ensemble.csv", 0, "the gathered table has no member");
  const auto observations = ReadObservations(ensemble);
  const TDeckUnits units = ReadUnits(ensemble);
  // The first observed vector is shown first, else the field's oil rate.
  std::string shown = std::find(table.Columns.begin(), table.Columns.end(), "FOPR") != table.Columns.end() ? "FOPR" : table.Columns[0];
  for (const std::string& name : table.Columns)
    if (observations.count(name)) {
      shown = name;
      break;
    }
  // The heading's count is that of the lowest-numbered iteration; the others are not consulted.
  const std::size_t members = table.Iterations.begin()->second.size();
  std::ostringstream page;
  page << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Ensemble " << EscapeMarkup(ensemble.Folder)
       << "</title>\n<style>\n" << kPageStyle << kEnsembleStyle << "</style></head><body>\n<header><h1>Ensemble of "
       << members << " members</h1><p>" << EscapeMarkup(ensemble.Folder) << " &middot; deck "
       << EscapeMarkup(ensemble.Deck) << " &middot; " << table.Iterations.size()
       << (table.Iterations.size() == 1 ? " iteration" : " iterations") << "</p></header>\n<main>\n"
       << "<section id=\"vectors\"><h2>Summary vectors</h2>" << VectorSelector(table, shown)
       << "<p class=\"note\">Grey: the members; blue band: P10 to P90, dark blue: P50, dashed: P10 and P90; red: the "
          "observations with the standard deviations of the objective.</p>\n";
  for (std::size_t c = 0; c < table.Columns.size(); ++c) {
    const std::string& name = table.Columns[c];
    const auto observed = observations.find(name);
    const auto unit = units.Vectors.find(name);
    // A vector that the deck does not list gets no unit, while one listed with an empty unit is
    // labelled a fraction.
    const std::string shownUnit = unit == units.Vectors.end() ? "" : unit->second.empty() ? "fraction" : unit->second;
    page << VectorRow(table, c, shownUnit,
                      observed == observations.end() ? std::vector<TObservation>() : observed->second, name == shown);
  }
  page << "</section>\n" << ObjectiveSection(ensemble.Folder) << ScalarSection(ensemble, units.Pressure)
       << "</main>\n<script>\n" << kEnsembleScript << "</script>\n</body></html>\n";
  // The page is complete in memory before the file is created, so an exception while reading or
  // drawing comes before ensemble.html is touched.
  std::ofstream file;
  CreateOutputFile(file, ensemble.Folder + "/ensemble.html");
  file << page.str();
  CloseOutputFile(file, ensemble.Folder + "/ensemble.html");
}

}  // namespace palvane
