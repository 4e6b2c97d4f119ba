/*
 * Reads the tables of a production optimisation, computes discounted cash flows from run
 * summaries, and lays the results out as a page of SVG charts and a table. The readers check every
 * field they use and raise TInputError with the file and line; OptimizePage then works only on
 * their rows and opens no file. Each chart sets the ranges of a TFrame first, calls OpenChart for
 * the axes, adds its curves and closes the svg element itself. A failed evaluation is carried as a
 * NaN NPV and skipped wherever values are drawn or compared. An empty cash-flow curve means that
 * no summary is at hand, which changes the text and how the end of the schedule is found.
 */
#include "view/uOptimizePage.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include "core/Errors.h"
#include "core/TextFormats.h"
#include "core/uSplitString.h"
#include "history/NpvAdjoint.h"
#include "reports/uCsvSummary.h"
#include "view/uFanChart.h"
#include "view/uHtmlPage.h"
#include "view/uMarkup.h"

namespace palvane {

namespace {

// Marks a failed evaluation. NaN compares false with every number, so code that uses an NPV has to
// test it with std::isfinite first.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Used for SVG coordinates: six significant digits are finer than a pixel and keep the page small,
// 123.456789 becoming 123.457.
std::string Number(double value) {
  std::ostringstream text;
  text.precision(6);
  text << value;
  return text.str();
}

// The lines of a table after its header, which must begin with `header`; `what` names the table in
// the message of a file that is missing or is another file.
std::vector<std::string> TableLines(const std::string& path, const std::string& header, const std::string& what) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw TInputError(path, 0, "cannot open the " + what + " (run palvane optimize first)");
  std::vector<std::string> lines;
  std::string line;
  // Comparing only the beginning lets the callers give just the leading columns. An empty file
  // fails in the same way as a wrong one.
  if (!std::getline(in, line) || line.rfind(header, 0) != 0) throw TInputError(path, 1, "not the " + what);
  while (std::getline(in, line)) lines.push_back(line);
  // Guarantees at least one line, and so at least one row from the readers; the page builder
  // relies on this when it takes the first row.
  if (lines.empty()) throw TInputError(path, 1, "the " + what + " has no row");
  return lines;
}

// The name serves only the error message. The result goes through a reference so that a member of
// a row can be filled in place.
void RequireInteger(const std::string& path, int line, const std::string& field, const std::string& name, int& value) {
  if (!ParseInteger(field, value))
    throw TInputError(path, line, "expected a whole number (" + name + "), found \"" + field + "\"");
}

// A field that parses but is infinite or NaN is refused as well, so a NaN NPV in a row can only
// come from the word "failed".
void RequireReal(const std::string& path, int line, const std::string& field, const std::string& name, double& value) {
  if (!ParseReal(field, value) || !std::isfinite(value))
    throw TInputError(path, line, "expected a real number (" + name + "), found \"" + field + "\"");
}

// ------------------------------------------------------------------------------------------
// Charts: a plotting area with its scales, and its axes with the run viewer's ticks.

struct TFrame {
  // Margins in pixels around the plotting area, which by default is 640 - 84 - 16 = 540 wide and
  // 300 - 14 - 44 = 242 high. The wide left margin holds the tick labels and the turned axis
  // title.
  double Width = 640, Height = 300, Left = 84, Right = 16, Top = 14, Bottom = 44;
  // The data ranges, to be set before X, Y or OpenChart is used. X1 must differ from X0 and Y1
  // from Y0, as both scales divide by the difference.
  double X0 = 0, X1 = 1, Y0 = 0, Y1 = 1;
  // With a range of 0 to 100, x = 25 lands at 84 + 0.25 * 540 = 219.
  double X(double x) const { return Left + (x - X0) / (X1 - X0) * (Width - Left - Right); }
  // Measured from Y1 because SVG's y grows downwards: Y1 lands on Top, and Y0 on the horizontal
  // axis at Height - Bottom.
  double Y(double y) const { return Top + (Y1 - y) / (Y1 - Y0) * (Height - Top - Bottom); }
};

// [low, high] widened a little, and made a range when it is one value.
void Widen(double& low, double& high) {
  // A single value gets 5 % of its size on each side, but at least 1: 200 becomes 190 to 210, and
  // 0 becomes -1 to 1. The minimum is what keeps the range from staying empty at zero.
  if (!(high > low)) {
    const double half = std::max(std::fabs(low) * 0.05, 1.0);
    low -= half, high += half;
    return;
  }
  // Keeps curves and dots off the frame: 0 to 100 becomes -5 to 105.
  const double margin = 0.05 * (high - low);
  low -= margin, high += margin;
}

// Returns an svg element that is still open: the caller appends its curves and must write the
// closing tag. The titles and the label are escaped, but cls is written as it is and has to be a
// plain class name.
std::string OpenChart(const TFrame& f, const std::string& cls, const std::string& label, const std::string& xTitle,
                      const std::string& yTitle) {
  std::ostringstream svg;
  svg << "<svg class=\"" << cls << "\" width=\"" << f.Width << "\" height=\"" << f.Height << "\" role=\"img\" aria-label=\""
      << EscapeMarkup(label) << "\">\n";
  // The grid is written before the caller's curves, and SVG paints in document order, so the
  // curves lie on top. The 4 pixels added to y lower the text's baseline so that the label looks
  // centred on its line.
  for (const TTick& t : NiceTicks(f.Y0, f.Y1, 5))
    svg << "<line class=\"grid\" x1=\"" << f.Left << "\" x2=\"" << f.Width - f.Right << "\" y1=\"" << Number(f.Y(t.Value))
        << "\" y2=\"" << Number(f.Y(t.Value)) << "\" stroke=\"#e3e8ee\"/><text x=\"" << f.Left - 6 << "\" y=\""
        << Number(f.Y(t.Value) + 4) << "\" text-anchor=\"end\" font-size=\"12\">" << EscapeMarkup(t.Label) << "</text>\n";
  // The horizontal axis gets labels but no grid lines.
  for (const TTick& t : NiceTicks(f.X0, f.X1, 6))
    svg << "<text x=\"" << Number(f.X(t.Value)) << "\" y=\"" << f.Height - f.Bottom + 16
        << "\" text-anchor=\"middle\" font-size=\"12\">" << EscapeMarkup(t.Label) << "</text>\n";
  svg << "<line x1=\"" << f.Left << "\" x2=\"" << f.Left << "\" y1=\"" << f.Top << "\" y2=\"" << f.Height - f.Bottom
      << "\" stroke=\"#5a6775\"/><line x1=\"" << f.Left << "\" x2=\"" << f.Width - f.Right << "\" y1=\""
      << f.Height - f.Bottom << "\" y2=\"" << f.Height - f.Bottom << "\" stroke=\"#5a6775\"/>\n"
      << "<text x=\"" << (f.Left + f.Width - f.Right) / 2 << "\" y=\"" << f.Height - 8
      << "\" text-anchor=\"middle\" font-size=\"13\">" << EscapeMarkup(xTitle) << "</text>\n"
      << "<text transform=\"translate(14," << (f.Top + f.Height - f.Bottom) / 2
      << ") rotate(-90)\" text-anchor=\"middle\" font-size=\"13\">" << EscapeMarkup(yTitle) << "</text>\n";
  return svg.str();
}

// ------------------------------------------------------------------------------------------
// NPV against evaluation.

std::string NpvChart(const std::vector<TOptimizeRow>& rows, bool ensemble) {
  TFrame f;
  double low = std::numeric_limits<double>::infinity(), high = -low;
  for (const TOptimizeRow& row : rows)
    if (std::isfinite(row.Npv)) {
      // The ends of the spread bars count towards the range, so that no bar runs out of the plot.
      low = std::min(low, row.Npv - (ensemble ? row.Spread : 0.0));
      high = std::max(high, row.Npv + (ensemble ? row.Spread : 0.0));
    }
  // Without this return the range would stay infinite, and no coordinate could be computed from
  // it.
  if (!std::isfinite(low)) return "<p>No evaluation gave an NPV.</p>\n";
  Widen(low, high);
  f.Y0 = low, f.Y1 = high;
  // Half a unit on each side keeps the first and last dots off the edges; a lone evaluation is
  // centred between 0.5 and 1.5. The last row has the highest number because ReadOptimizeTable
  // insists on 1, 2, 3 and so on.
  f.X0 = 0.5, f.X1 = std::max(1, rows.back().Evaluation) + 0.5;
  std::ostringstream svg;
  svg << OpenChart(f, "npv-chart", "NPV against evaluation", "evaluation (forward run + backward sweep)",
                   ensemble ? "mean NPV" : "NPV");
  // The bars come first so that the line and the dots are painted over them.
  if (ensemble)
    for (const TOptimizeRow& row : rows)
      if (std::isfinite(row.Npv))
        svg << "<line class=\"spread\" x1=\"" << Number(f.X(row.Evaluation)) << "\" x2=\"" << Number(f.X(row.Evaluation))
            << "\" y1=\"" << Number(f.Y(row.Npv - row.Spread)) << "\" y2=\"" << Number(f.Y(row.Npv + row.Spread))
            << "\" stroke=\"#9ecae1\" stroke-width=\"3\"/>\n";
  // The line follows the accepted evaluations (the iterates); every evaluation is a dot, hollow
  // when the line search did not take it.
  svg << "<polyline class=\"accepted-line\" fill=\"none\" stroke=\"#2f6fa8\" stroke-width=\"2\" points=\"";
  // A failed evaluation adds no point, so the line runs straight from the accepted one before it
  // to the next. With one accepted evaluation no line is visible, only its dot.
  for (const TOptimizeRow& row : rows)
    if (row.Accepted && std::isfinite(row.Npv)) svg << Number(f.X(row.Evaluation)) << "," << Number(f.Y(row.Npv)) << " ";
  svg << "\"/>\n";
  for (const TOptimizeRow& row : rows) {
    // A failed evaluation gets no dot but keeps its place on the axis, which shows as a gap.
    if (!std::isfinite(row.Npv)) continue;
    // The attribute keeps the NPV readable from the page as a number, apart from the dot's rounded
    // position and the formatted tooltip.
    svg << "<circle class=\"evaluation " << (row.Accepted ? "accepted" : "rejected") << "\" data-npv=\"" << CsvNumber(row.Npv)
        << "\" cx=\"" << Number(f.X(row.Evaluation)) << "\" cy=\"" << Number(f.Y(row.Npv)) << "\" r=\"4\" fill=\""
        << (row.Accepted ? "#2f6fa8" : "#fff") << "\" stroke=\"#2f6fa8\"><title>evaluation " << row.Evaluation
        << " (iteration " << row.Iteration << "): NPV " << FormatTotal(row.Npv)
        << (ensemble ? " +- " + FormatTotal(row.Spread) + " over " + std::to_string(row.Members) + " members" : "")
        << (row.Accepted ? ", accepted" : ", not taken") << "</title></circle>\n";
  }
  svg << "</svg>\n";
  return svg.str();
}

// ------------------------------------------------------------------------------------------
// The controls: one step chart per well and quantity, starting against optimised, and a table.

using TControlKey = std::pair<std::string, std::string>;  // well, quantity

// The map orders the charts by well and then by quantity, while the rows of one key keep their
// order in the table. No entry is ever empty, since a key arises only with its first row;
// ControlChart depends on that.
std::map<TControlKey, std::vector<TControlRow>> ControlsByWell(const std::vector<TControlRow>& controls) {
  std::map<TControlKey, std::vector<TControlRow>> byWell;
  for (const TControlRow& row : controls) byWell[{row.Well, row.Quantity}].push_back(row);
  return byWell;
}

// The points of a step curve holding `value(row)` from each interval's start to the next's.
template <class TValue>
std::string StepPoints(const TFrame& f, const std::vector<TControlRow>& rows, double endDay, TValue value) {
  // Two points per interval give a horizontal stroke, and the jump to the next interval's first
  // point gives the vertical one. Starts at days 0 and 30 with values 100 and 80 and an end at 90
  // give (0,100), (30,100), (30,80), (90,80). The rows must be in order of StartDay, or the curve
  // runs backwards.
  std::ostringstream points;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    // An interval has no end of its own in the table: it is the next one's start, and for the last
    // interval the caller's endDay.
    const double end = k + 1 < rows.size() ? rows[k + 1].StartDay : endDay;
    points << Number(f.X(rows[k].StartDay)) << "," << Number(f.Y(value(rows[k]))) << " " << Number(f.X(end)) << ","
           << Number(f.Y(value(rows[k]))) << " ";
  }
  return points.str();
}

std::string ControlChart(const TControlKey& key, const std::vector<TControlRow>& rows, double endDay) {
  TFrame f;
  // A smaller frame than the default, so that several charts fit side by side. The plot is 420 -
  // 66 - 16 = 338 pixels wide.
  f.Width = 420, f.Height = 230, f.Left = 66;
  double low = std::numeric_limits<double>::infinity(), high = -low;
  // Both plans share one range, so that the distance between the two curves shows the change.
  for (const TControlRow& row : rows) low = std::min({low, row.Starting, row.Optimised}), high = std::max({high, row.Starting, row.Optimised});
  Widen(low, high);
  // The axis reaches at least one day past the last start, so that the last interval has a width
  // even if endDay does not lie beyond it. The curves below are given f.X1 instead of endDay and
  // so run to the right edge.
  f.Y0 = low, f.Y1 = high, f.X0 = 0.0, f.X1 = std::max(endDay, rows.back().StartDay + 1.0);
  std::ostringstream html;
  html << "<figure class=\"control\" data-well=\"" << EscapeMarkup(key.first) << "\" data-quantity=\""
       << EscapeMarkup(key.second) << "\"><figcaption>" << EscapeMarkup(key.first + " " + key.second) << "</figcaption>\n"
       << OpenChart(f, "control-chart", key.first + " " + key.second + " per interval", "days", key.second)
       << "<polyline class=\"starting\" fill=\"none\" stroke=\"#8a96a3\" stroke-width=\"2\" stroke-dasharray=\"5 3\" points=\""
       << StepPoints(f, rows, f.X1, [](const TControlRow& r) { return r.Starting; }) << "\"/>\n"
       << "<polyline class=\"optimised\" fill=\"none\" stroke=\"#2f6fa8\" stroke-width=\"2.5\" points=\""
       << StepPoints(f, rows, f.X1, [](const TControlRow& r) { return r.Optimised; }) << "\"/>\n</svg></figure>\n";
  return html.str();
}

std::string ControlsTable(const std::vector<TControlRow>& controls) {
  std::ostringstream html;
  html << "<table class=\"control-table\"><thead><tr><th>well</th><th>quantity</th><th>interval</th><th>from day</th>"
          "<th>starting</th><th>optimised</th><th>change</th></tr></thead><tbody>\n";
  for (const TControlRow& row : controls)
    html << "<tr><td>" << EscapeMarkup(row.Well) << "</td><td>" << EscapeMarkup(row.Quantity) << "</td><td>" << row.Interval
         << "</td><td>" << FormatFixed(row.StartDay, 0, 0) << "</td><td>" << FormatFixed(row.Starting, 0, 1) << "</td><td>"
         << FormatFixed(row.Optimised, 0, 1) << "</td><td>" << FormatFixed(row.Optimised - row.Starting, 0, 1)
         << "</td></tr>\n";
  html << "</tbody></table>\n";
  return html.str();
}

// Where the charts end the last interval when no summary says when the schedule ends: as long
// again as the interval before it.
double LastIntervalEnd(const std::vector<TControlRow>& controls) {
  // Wells repeat the same start days, so only a start later than any before it moves the pair on.
  // Starts at 0, 30 and 60 end with last = 60 and before = 30, hence an end at day 90. A single
  // interval from day 0 ends at day 1 through the minimum length.
  double last = 0.0, before = 0.0;
  for (const TControlRow& row : controls)
    if (row.StartDay > last) before = last, last = row.StartDay;
  return last + std::max(last - before, 1.0);
}

// All charts get the same endDay, so that the wells' schedules can be compared along the time
// axis.
std::string ControlsSection(const std::vector<TControlRow>& controls, double endDay) {
  std::ostringstream html;
  html << "<section><h2>Controls per interval</h2>\n<div class=\"control-charts\" style=\"display:flex;flex-wrap:wrap;gap:16px\">\n";
  for (const auto& [key, rows] : ControlsByWell(controls)) html << ControlChart(key, rows, endDay);
  html << "</div>\n<p>Dashed grey: the deck's controls (the starting plan); blue: the optimised plan. Each value holds "
          "from its interval's start to the next's.</p>\n"
       << ControlsTable(controls) << "</section>\n";
  return html.str();
}

// ------------------------------------------------------------------------------------------
// The cumulative discounted cash flow of the best plan.

// The points of a cash-flow curve.
std::string CashFlowPoints(const TFrame& f, const std::vector<TCashFlowPoint>& cashFlow) {
  // Points are joined in the order given, which is the order of the summary's rows. The curve
  // starts at the first row's time, not at day 0.
  std::ostringstream points;
  for (const TCashFlowPoint& p : cashFlow) points << Number(f.X(p.Days)) << "," << Number(f.Y(p.Cumulative)) << " ";
  return points.str();
}

std::string CashFlowSection(const std::vector<TCashFlowPoint>& best, const std::vector<TCashFlowPoint>& starting,
                            double startingNpv) {
  std::ostringstream html;
  html << "<section><h2>Cumulative discounted cash flow</h2>\n";
  // DiscountedCashFlow never returns an empty curve, so an empty one can only be the caller's sign
  // that there is no case summary to draw.
  if (best.empty())
    return html.str() + "<p>A robust plan's runs are the members' own, in the ensemble's member folders, so no case "
                        "summary of it is drawn here.</p></section>\n";
  // One point makes no line, so a text stands in for the chart.
  if (best.size() < 2) return html.str() + "<p>The summary has no time step.</p></section>\n";
  TFrame f;
  // Starting the range at zero keeps the break-even level on the axis, even when every cumulative
  // value lies on one side of it.
  double low = 0.0, high = 0.0, last = best.back().Days;
  // Both curves go into the same ranges. The starting one may be empty, and then adds nothing.
  for (const std::vector<TCashFlowPoint>* curve : {&best, &starting})
    for (const TCashFlowPoint& p : *curve)
      low = std::min(low, p.Cumulative), high = std::max(high, p.Cumulative), last = std::max(last, p.Days);
  // The dashed line drawn at this NPV when there is no starting curve would otherwise lie outside
  // the plot whenever the best plan's curve does not reach it.
  if (std::isfinite(startingNpv)) low = std::min(low, startingNpv), high = std::max(high, startingNpv);
  Widen(low, high);
  f.Y0 = low, f.Y1 = high, f.X0 = 0.0, f.X1 = std::max(last, 1.0);
  html << OpenChart(f, "cash-flow-chart", "cumulative discounted cash flow against time", "days",
                    "cumulative discounted cash flow");
  // The starting plan's own curve is preferred, and its NPV as a level line is the substitute.
  // With neither a curve nor a finite NPV, only the best plan is drawn.
  if (!starting.empty())
    html << "<polyline class=\"starting-cash-flow\" data-final-npv=\"" << CsvNumber(starting.back().Cumulative)
         << "\" fill=\"none\" stroke=\"#8a96a3\" stroke-width=\"2\" stroke-dasharray=\"5 3\" points=\""
         << CashFlowPoints(f, starting) << "\"/>\n";
  else if (std::isfinite(startingNpv))
    html << "<line class=\"starting-npv\" x1=\"" << f.Left << "\" x2=\"" << f.Width - f.Right << "\" y1=\""
         << Number(f.Y(startingNpv)) << "\" y2=\"" << Number(f.Y(startingNpv))
         << "\" stroke=\"#8a96a3\" stroke-width=\"1.5\" stroke-dasharray=\"5 3\"><title>NPV of the first evaluation: "
         << FormatTotal(startingNpv) << "</title></line>\n";
  // The best plan is written after the starting one, so it stays visible where the two coincide.
  // The last cumulative value is the plan's NPV, hence its use both in the attribute and in the
  // text.
  html << "<polyline class=\"cash-flow\" data-final-npv=\"" << CsvNumber(best.back().Cumulative)
       << "\" fill=\"none\" stroke=\"#2f6fa8\" stroke-width=\"2\" points=\"" << CashFlowPoints(f, best)
       << "\"/>\n</svg>\n<p>Computed from the run summaries with the setup's prices and discount rate. Blue: the best "
          "plan (CASE.csv), ending at its NPV, <span class=\"final-npv\">"
       << FormatTotal(best.back().Cumulative) << "</span>. ";
  // This choice must match the one made when drawing above, or the text would describe a curve
  // that is not there.
  if (!starting.empty())
    html << "Dashed grey: the deck's controls (CASE.start.csv, the first run), ending at "
         << FormatTotal(starting.back().Cumulative) << ".</p></section>\n";
  else
    html << "The starting plan's run summary (CASE.start.csv) was not kept, so its curve is not drawn: the dashed line "
            "is the first evaluation's NPV"
         << (std::isfinite(startingNpv) ? std::string(" (the members' mean for an ensemble)") : std::string())
         << ", which that curve would end at.</p></section>\n";
  return html.str();
}

}  // namespace

std::vector<TOptimizeRow> ReadOptimizeTable(const std::string& path) {
  std::vector<TOptimizeRow> rows;
  // Stands at the header, and is incremented before each row is parsed, so that messages name the
  // line in the file.
  int number = 1;
  for (const std::string& line : TableLines(path, "evaluation,iteration,npv,npv_spread,members,", "optimisation table")) {
    ++number;
    const std::vector<std::string> fields = CsvFields(line);
    if (fields.size() != 10) throw TInputError(path, number, "expected 10 fields, found " + std::to_string(fields.size()));
    // Of the ten fields, the first five and the ninth are used; the others are required to be
    // present but are not parsed.
    TOptimizeRow row;
    RequireInteger(path, number, fields[0], "evaluation", row.Evaluation);
    RequireInteger(path, number, fields[1], "iteration", row.Iteration);
    // This word is the one exception allowed in the NPV column; the spread and the member count
    // must be numbers even then.
    if (fields[2] == "failed")
      row.Npv = kNaN;
    else
      RequireReal(path, number, fields[2], "npv", row.Npv);
    RequireReal(path, number, fields[3], "npv_spread", row.Spread);
    RequireInteger(path, number, fields[4], "members", row.Members);
    // Anything else is refused rather than read as "no", which would silently turn an accepted
    // evaluation into a rejected one.
    if (fields[8] != "yes" && fields[8] != "no")
      throw TInputError(path, number, "expected yes or no (accepted), found \"" + fields[8] + "\"");
    row.Accepted = fields[8] == "yes";
    // The numbering must be 1, 2, 3 and so on without gaps. NpvChart takes the last row's number
    // as the end of its axis, so a row out of order could put dots outside the plot.
    if (row.Evaluation != static_cast<int>(rows.size()) + 1)
      throw TInputError(path, number, "expected evaluation " + std::to_string(rows.size() + 1) + ", found " + fields[0]);
    rows.push_back(row);
  }
  return rows;
}

std::vector<TControlRow> ReadControlsTable(const std::string& path) {
  std::vector<TControlRow> rows;
  int number = 1;
  for (const std::string& line : TableLines(path, "well,quantity,interval,start_day,starting_value,optimised_value",
                                            "controls table")) {
    ++number;
    const std::vector<std::string> fields = CsvFields(line);
    if (fields.size() != 6) throw TInputError(path, number, "expected 6 fields, found " + std::to_string(fields.size()));
    // Aggregate initialisation fills the first two members in the order of their declaration, so
    // Well and Quantity must remain first in TControlRow. The numbers follow one by one, as each
    // needs its own check.
    TControlRow row{fields[0], fields[1]};
    RequireInteger(path, number, fields[2], "interval", row.Interval);
    RequireReal(path, number, fields[3], "start_day", row.StartDay);
    RequireReal(path, number, fields[4], "starting_value", row.Starting);
    RequireReal(path, number, fields[5], "optimised_value", row.Optimised);
    // Rows are kept in file order. Neither the interval numbers nor the start days are checked for
    // order, although StepPoints depends on ascending days within each well and quantity.
    rows.push_back(row);
  }
  return rows;
}

std::vector<TCashFlowPoint> DiscountedCashFlow(const std::string& summaryPath, const TOptimizeSetup& setup) {
  std::ifstream in(summaryPath, std::ios::binary);
  if (!in) throw TInputError(summaryPath, 0, "cannot open the run's summary");
  std::string line;
  if (!std::getline(in, line)) throw TInputError(summaryPath, 1, "the summary is empty");
  const std::vector<std::string> header = CsvFields(line);
  // Columns are found by name, so the summary may hold others and in any order. The lambda throws
  // when a name is missing, so the four indices below are valid for each row that has as many
  // fields as the header.
  const auto column = [&](const std::string& name) {
    const auto at = std::find(header.begin(), header.end(), name);
    if (at == header.end()) throw TInputError(summaryPath, 1, "the summary has no " + name + " column");
    return static_cast<std::size_t>(at - header.begin());
  };
  const std::size_t days = column("DAYS"), oil = column("FOPT"), water = column("FWPT"), injected = column("FWIT");
  std::vector<TCashFlowPoint> points;
  // The summary's volumes are cumulative, so the previous row's totals are kept to obtain what
  // each step added. They start at zero, which makes the first row's whole total its increment.
  double total = 0.0, o0 = 0.0, w0 = 0.0, i0 = 0.0;
  for (int number = 2; std::getline(in, line); ++number) {
    const std::vector<std::string> fields = CsvFields(line);
    if (fields.size() != header.size())
      throw TInputError(summaryPath, number, "expected " + std::to_string(header.size()) + " fields, found " +
                                                 std::to_string(fields.size()));
    double t = 0.0, o = 0.0, w = 0.0, i = 0.0;
    RequireReal(summaryPath, number, fields[days], "DAYS", t);
    RequireReal(summaryPath, number, fields[oil], "FOPT", o);
    RequireReal(summaryPath, number, fields[water], "FWPT", w);
    RequireReal(summaryPath, number, fields[injected], "FWIT", i);
    // The step's oil income less its water costs, discounted at the time of the row, the step's
    // end. With an oil price of 50, costs of 5 and 2, and increments of 100, 40 and 60, the step
    // earns 5000 - 200 - 120 = 4680; a discount factor of 0.9 makes that 4212.
    total += DiscountFactor(setup.DiscountRate, t) * (setup.OilPrice * (o - o0) - setup.WaterProductionCost * (w - w0) -
                                                      setup.WaterInjectionCost * (i - i0));
    // Has to follow the sum above, which still needs the earlier totals.
    o0 = o, w0 = w, i0 = i;
    points.push_back({t, total});
  }
  if (points.empty()) throw TInputError(summaryPath, 1, "the summary has no row");
  return points;
}

std::string OptimizePage(const std::string& caseName, const std::vector<TOptimizeRow>& rows,
                         const std::vector<TControlRow>& controls, const std::vector<TCashFlowPoint>& cashFlow,
                         const std::vector<TCashFlowPoint>& startingCashFlow) {
  // The first row decides the wording of the whole page, mean NPV with bars or plain NPV. The rows
  // must not be empty, as front() is read here and again below.
  const bool ensemble = rows.front().Members > 1;
  // Only accepted evaluations compete, so a higher NPV from a trial that was not taken is not
  // reported as the best. If none was accepted, the value stays at minus infinity and the heading
  // omits it.
  double best = -std::numeric_limits<double>::infinity();
  for (const TOptimizeRow& row : rows)
    if (row.Accepted && std::isfinite(row.Npv)) best = std::max(best, row.Npv);
  // The first evaluation is the one with the deck's controls. It is NaN if that run failed; the
  // heading then says so, and no gain is given.
  const double first = rows.front().Npv;
  std::ostringstream html;
  // The rules for the controls table and figures follow kPageStyle, so they prevail over rules of
  // equal specificity in it.
  html << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" << EscapeMarkup(caseName)
       << " production optimisation</title><style>" << kPageStyle
       << "table.control-table { border-collapse: collapse; font-size: 14px; font-variant-numeric: tabular-nums; margin-top: 10px; }\n"
          "table.control-table td, table.control-table th { padding: 2px 12px; text-align: right; border-bottom: 1px solid #e3e8ee; }\n"
          "figure.control { margin: 0; } figure.control figcaption { font-weight: 600; font-size: 14px; }\n"
       << "</style></head><body>\n<header><h1>" << EscapeMarkup(caseName) << " production optimisation</h1><p>"
       << rows.size() << " evaluations" << (ensemble ? " over " + std::to_string(rows.front().Members) + " members" : "")
       << "; " << (ensemble ? "mean NPV " : "NPV ") << (std::isfinite(first) ? FormatTotal(first) : std::string("failed"))
       << " with the deck's controls";
  if (std::isfinite(best) && std::isfinite(first)) {
    html << ", best <span class=\"best-npv\">" << FormatTotal(best) << "</span>";
    // Dividing by the absolute value keeps the sign meaningful when the start is a loss: going
    // from -200 to -100 reads as 50.0 %, not -50.0 %. A start at zero has no percentage.
    if (first != 0.0) html << " (" << FormatFixed(100.0 * (best - first) / std::fabs(first), 0, 1) << " %)";
  }
  // The cash-flow section gets the first NPV even when it is NaN, since it tests for that itself.
  // The control charts end at the summary's last day when there is one, and otherwise at the
  // estimate from LastIntervalEnd.
  html << "</p></header>\n<main>\n<section><h2>" << (ensemble ? "Mean NPV" : "NPV") << " per evaluation</h2>\n"
       << NpvChart(rows, ensemble)
       << "<p>Filled: evaluations the optimiser accepted (the line joins them); hollow: line-search trials it did not take"
       << (ensemble ? "; the bars span the mean plus and minus the members' spread (standard deviation)" : "")
       << ".</p></section>\n"
       << CashFlowSection(cashFlow, startingCashFlow, first)
       << ControlsSection(controls, cashFlow.empty() ? LastIntervalEnd(controls) : cashFlow.back().Days)
       << "</main></body></html>\n";
  return html.str();
}

}  // namespace palvane
