#include "view/uFanChart.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

#include "core/Errors.h"
#include "core/InputFile.h"
#include "core/OutputFiles.h"
#include "reports/uCsvSummary.h"
#include "view/uMarkup.h"

namespace palvane {

namespace {

// The summary vector of each well quantity an observed series can be of.
constexpr std::pair<const char*, const char*> kWellVectors[] = {
    {"OPR", "WOPR"}, {"WPR", "WWPR"}, {"WIR", "WWIR"}, {"BHP", "WBHP"}};

struct TObservation {
  double Time = 0.0, Value = 0.0, Sigma = 0.0;
};

// The gathered table: the column names, and per member its rows (time, then every column).
struct TGathered {
  std::vector<std::string> Columns;              // after member, DATE, DAYS
  std::map<int, std::vector<std::vector<double>>> Rows;  // member -> rows of DAYS and the columns
};

// The members of the last iteration of the gathered table (its first column, `iteration`).
TGathered ReadGathered(const std::string& path) {
  TInputFile file;
  if (!file.Open(path)) throw TInputError(path, 0, "cannot open the gathered table (run palvane ensemble gather): " + file.OpenFault());
  file.SetMaxLineLength(1u << 24);
  TGathered table;
  std::string line;
  if (!file.ReadLine(line)) file.Fail("the gathered table is empty");
  const std::vector<std::string> header = CsvFields(line);
  if (header.size() < 5 || header[0] != "iteration" || header[1] != "member" || header[3] != "DAYS")
    file.Fail("not a gathered ensemble table (run palvane ensemble gather again)");
  table.Columns.assign(header.begin() + 4, header.end());
  int last = -1;
  while (file.ReadLine(line)) {
    const std::vector<std::string> fields = CsvFields(line);
    if (fields.size() != header.size()) file.Fail("the row has " + std::to_string(fields.size()) + " fields, the header " + std::to_string(header.size()));
    std::vector<double> row;
    try {
      const int iteration = std::stoi(fields[0]), member = std::stoi(fields[1]);
      for (std::size_t k = 3; k < fields.size(); ++k) row.push_back(std::stod(fields[k]));
      if (iteration > last) table.Rows.clear();
      last = std::max(last, iteration);
      if (iteration == last) table.Rows[member].push_back(row);
    } catch (const std::exception&) {
      file.Fail("a field of the row is not a number");
    }
  }
  return table;
}

// The observations of every observed vector, from the first member's member.fit that exists.
std::map<std::string, std::vector<TObservation>> ReadObservations(const std::string& folder, const TGathered& table) {
  std::map<std::string, std::vector<TObservation>> observations;
  for (const auto& [member, rows] : table.Rows) {
    std::string number = std::to_string(member);
    if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
    std::ifstream in(folder + "/member-" + number + "/member.fit");
    if (!in) continue;
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string key, series, kind;
      TObservation o;
      double simulated = 0.0;
      if (!(words >> key) || key != "DATUM") continue;
      if (!(words >> o.Time >> series >> kind >> o.Value >> o.Sigma >> simulated)) continue;
      const std::string name = ObservedVectorName(series, kind);
      if (!name.empty()) observations[name].push_back(o);
    }
    break;
  }
  return observations;
}

std::string Number(double value) {
  std::ostringstream text;
  text.precision(6);
  text << value;
  return text.str();
}

// One chart of column `column` (index into the rows after DAYS).
std::string Chart(const TGathered& table, std::size_t column, const std::vector<TObservation>& observed) {
  const double width = 420, height = 240, left = 60, right = 12, top = 28, bottom = 30;
  double tMax = 0, vMin = INFINITY, vMax = -INFINITY;
  for (const auto& [member, rows] : table.Rows)
    for (const std::vector<double>& row : rows) {
      tMax = std::max(tMax, row[0]);
      vMin = std::min(vMin, row[column + 1]);
      vMax = std::max(vMax, row[column + 1]);
    }
  for (const TObservation& o : observed) {
    vMin = std::min(vMin, o.Value - o.Sigma);
    vMax = std::max(vMax, o.Value + o.Sigma);
  }
  if (!(vMax > vMin)) vMax = vMin + 1.0;
  if (!(tMax > 0)) tMax = 1.0;
  auto X = [&](double t) { return Number(left + t / tMax * (width - left - right)); };
  auto Y = [&](double v) { return Number(top + (vMax - v) / (vMax - vMin) * (height - top - bottom)); };

  const std::string& name = table.Columns[column];
  std::ostringstream svg;
  svg << "<figure><svg class=\"fan-chart\" data-vector=\"" << EscapeMarkup(name) << "\" width=\"" << width
      << "\" height=\"" << height << "\" viewBox=\"0 0 " << width << ' ' << height << "\">\n"
      << "<text x=\"" << left << "\" y=\"18\" class=\"title\">" << EscapeMarkup(name) << "</text>\n"
      << "<text x=\"4\" y=\"" << Y(vMax) << "\">" << Number(vMax) << "</text><text x=\"4\" y=\"" << Y(vMin)
      << "\">" << Number(vMin) << "</text><text x=\"" << X(tMax) << "\" y=\"" << height - 10
      << "\" text-anchor=\"end\">" << Number(tMax) << " days</text>\n";
  // The fan and the percentiles at the times of the first member's rows.
  const std::vector<std::vector<double>>& times = table.Rows.begin()->second;
  std::vector<std::string> p10, p50, p90;
  for (std::size_t r = 0; r < times.size(); ++r) {
    std::vector<double> values;
    for (const auto& [member, rows] : table.Rows)
      if (r < rows.size()) values.push_back(rows[r][column + 1]);
    const std::string t = X(times[r][0]);
    p10.push_back(t + "," + Y(Quantile(values, 0.1)));
    p50.push_back(t + "," + Y(Quantile(values, 0.5)));
    p90.push_back(t + "," + Y(Quantile(values, 0.9)));
  }
  auto Points = [](const std::vector<std::string>& points) {
    std::string text;
    for (const std::string& p : points) text += p + " ";
    return text;
  };
  std::vector<std::string> band = p90;
  band.insert(band.end(), p10.rbegin(), p10.rend());
  svg << "<polygon class=\"fan\" points=\"" << Points(band) << "\"/>\n";
  for (const auto& [member, rows] : table.Rows) {
    std::vector<std::string> points;
    for (const std::vector<double>& row : rows) points.push_back(X(row[0]) + "," + Y(row[column + 1]));
    svg << "<polyline class=\"member\" data-member=\"" << member << "\" points=\"" << Points(points) << "\"/>\n";
  }
  svg << "<polyline class=\"p10\" points=\"" << Points(p10) << "\"/>\n"
      << "<polyline class=\"p50\" points=\"" << Points(p50) << "\"/>\n"
      << "<polyline class=\"p90\" points=\"" << Points(p90) << "\"/>\n";
  for (const TObservation& o : observed)
    svg << "<line class=\"sigma\" x1=\"" << X(o.Time) << "\" x2=\"" << X(o.Time) << "\" y1=\"" << Y(o.Value - o.Sigma)
        << "\" y2=\"" << Y(o.Value + o.Sigma) << "\"/><circle class=\"observed\" cx=\"" << X(o.Time) << "\" cy=\""
        << Y(o.Value) << "\" r=\"3\"/>\n";
  svg << "</svg></figure>\n";
  return svg.str();
}

const char* const kFanStyle =
    "body{font-family:sans-serif;margin:1em}figure{display:inline-block;margin:.3em}"
    "svg text{font-size:11px}svg .title{font-size:13px;font-weight:bold}"
    ".fan{fill:#9ecae1;opacity:.5}.member{fill:none;stroke:#999;stroke-width:.6}"
    ".p50{fill:none;stroke:#08519c;stroke-width:2}.p10,.p90{fill:none;stroke:#3182bd;stroke-width:1.2;"
    "stroke-dasharray:4 3}.observed{fill:#d62728}.sigma{stroke:#d62728}";

}  // namespace

double Quantile(std::vector<double> values, double p) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const double at = std::clamp(p, 0.0, 1.0) * static_cast<double>(values.size() - 1);
  const std::size_t below = static_cast<std::size_t>(std::floor(at));
  const std::size_t above = std::min(below + 1, values.size() - 1);
  return values[below] + (at - static_cast<double>(below)) * (values[above] - values[below]);
}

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

void WriteEnsembleFanCharts(const std::string& folder) {
  const TGathered table = ReadGathered(folder + "/ensemble.csv");
  if (table.Rows.empty()) throw TInputError(folder + "/ensemble.csv", 0, "the gathered table has no member");
  const auto observations = ReadObservations(folder, table);
  std::ostringstream page;
  page << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Ensemble " << EscapeMarkup(folder)
       << "</title><style>" << kFanStyle << "</style></head><body>\n<h1>Ensemble of " << table.Rows.size()
       << " members</h1>\n<p>Grey: the members; blue band: P10 to P90, dark blue: P50; red: the observations"
          " with their standard deviations.</p>\n";
  // The observed vectors first, then the field's oil rate, water cut and pressure.
  for (std::size_t c = 0; c < table.Columns.size(); ++c) {
    const auto observed = observations.find(table.Columns[c]);
    if (observed != observations.end()) page << Chart(table, c, observed->second);
  }
  for (std::size_t c = 0; c < table.Columns.size(); ++c) {
    const std::string& name = table.Columns[c];
    if ((name == "FOPR" || name == "FWCT" || name == "FPR") && observations.count(name) == 0)
      page << Chart(table, c, {});
  }
  page << "</body></html>\n";
  std::ofstream file;
  CreateOutputFile(file, folder + "/ensemble.html");
  file << page.str();
  CloseOutputFile(file, folder + "/ensemble.html");
}

}  // namespace palvane
