/*
 * Builds the report as text: small helpers each return a finished JSON fragment, RunDataJson joins
 * them into one object, and HtmlReportPage embeds it after the empty sections it is meant to fill.
 * No map or chart is computed here; that is left to kPageScript, so the JSON keys and the element
 * ids form a contract with that script. The case's grid, wells, monitors and observations are
 * indexed from 1, whereas map sections, history columns and gradients are indexed from 0. The
 * helpers only read their arguments and share no state, so they can be called in whatever order
 * the page needs.
 */
#include "view/uHtmlReport.h"

#include <filesystem>

#include "core/TextFormats.h"
#include "view/uHtmlPage.h"
#include "view/uMarkup.h"

namespace palvane {

namespace {

// A JSON string. "<" is escaped too, so that no text can close the script element it sits in.
std::string JsonString(const std::string& text) {
  static const char* const kHex = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative: it would pass the test
    // for control characters and then index kHex out of range. The unsigned copy prevents both.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || c == '<' || c == '>' || c == '&') {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A JSON number with the 15 significant digits of the default real format.
std::string JsonNumber(double value) {
  const std::string text = FormatReal(value);
  // JSON allows the blank, but it would swell the long lists. An empty text is no problem, since
  // text[0] of an empty string is the terminating 0.
  return text[0] == ' ' ? text.substr(1) : text;
}

// The comma is put before every element but the first, so no trailing comma arises and an empty
// vector gives "[]". The other list builders follow the same pattern.
std::string JsonNumbers(const TVector& values) {
  std::string out = "[";
  for (std::size_t k = 0; k < values.size(); ++k) out += (k > 0 ? "," : "") + JsonNumber(values[k]);
  return out + "]";
}

// A map as a list in block-number order, with the six decimals the map files hold.
std::string JsonMap(const TCase& c, const TMatrix& values) {
  // The comma test relies on the first block visited, (1,1), having number 1. As i runs fastest, a
  // reader needs only nx to find a block: with nx = 3, block (2,2) is element 4, counted from 0.
  std::string out = "[";
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i)
      out += (BlockNumber(c, i, j) > 1 ? "," : "") + FormatFixed(values[i][j], 0, 6);
  return out + "]";
}

// One inner list per section, in file order. JsonSections walks the same index, so entry s of a
// map list belongs to entry s of the step list.
std::string JsonMaps(const TCase& c, const TMapFile& map) {
  std::string out = "[";
  for (std::size_t s = 0; s < map.Sections.size(); ++s)
    out += (s > 0 ? ",\n" : "") + JsonMap(c, map.Sections[s].Values);
  return out + "]";
}

std::string JsonSections(const TRunResults& results) {
  // Either map can supply the report step numbers, so a run with saturation alone still gets its
  // steps. This needs both maps to hold the same steps in the same order, and the chosen map,
  // SectionTimes and SectionDates to have at least NSections entries.
  const TMapFile& map = results.HasPressure ? results.PressureMap : results.SaturationMap;
  std::string out = "[";
  for (int s = 0; s < results.NSections; ++s)
    out += std::string(s > 0 ? "," : "") + "{\"step\":" + FormatInt(map.Sections[s].ReportStep) +
           ",\"time\":" + JsonNumber(results.SectionTimes[s]) +
           ",\"date\":" + JsonString(results.SectionDates[s]) + "}";
  return out + "]";
}

// Uses the same block order as JsonMap, so that one index serves the flags and the values. Only a
// BlockActive of exactly 1 counts as active; any other value is written as 0.
std::string JsonActive(const TCase& c) {
  std::string out = "[";
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i)
      out += std::string(BlockNumber(c, i, j) > 1 ? "," : "") +
             (c.BlockActive[i][j] == 1 ? "1" : "0");
  return out + "]";
}

// The wells with the columns of the well history that belong to each.
std::string JsonWells(const TCase& c, const TRunResults& results) {
  std::string out = "[";
  for (int w = 1; w <= c.NWells; ++w) {
    // All history columns are scanned for every well, so the columns of different wells may be
    // mixed in any order; a well without columns gets an empty object. Within one well the
    // quantities must differ, since each becomes a key of the same object. Values[k] is the whole
    // time series of column k, and its entries line up with "rowTimes".
    std::string series;
    const TWellHistory& history = results.WellHistory;
    for (std::size_t k = 0; k < history.Columns.size(); ++k)
      if (history.Columns[k].Well == w)
        series += (series.empty() ? "" : ",") + JsonString(history.Columns[k].Quantity) + ":" +
                  JsonNumbers(history.Values[k]);
    const TWell& well = c.Wells[w];
    out += std::string(w > 1 ? ",\n" : "") + "{\"name\":" + JsonString(well.Name) +
           ",\"kind\":" + JsonString(WellKindWord(well.Kind)) + ",\"i\":" + FormatInt(well.I) +
           ",\"j\":" + FormatInt(well.J) + ",\"series\":{" + series + "}}";
  }
  return out + "]";
}

std::string JsonMonitors(const TCase& c, const TRunResults& results) {
  std::string out = "[";
  for (int m = 1; m <= c.NMonitors; ++m) {
    // The default keeps the JSON valid for a monitor that has no history column. A monitor has a
    // single list: were several columns to match, the last would be kept.
    std::string values = "[]";
    const TWellHistory& history = results.WellHistory;
    for (std::size_t k = 0; k < history.Columns.size(); ++k)
      if (history.Columns[k].Monitor == m) values = JsonNumbers(history.Values[k]);
    const TMonitor& monitor = c.Monitors[m];
    out += std::string(m > 1 ? "," : "") + "{\"kind\":" + JsonString(monitor.Kind) +
           ",\"i\":" + FormatInt(monitor.I) + ",\"j\":" + FormatInt(monitor.J) +
           ",\"values\":" + values + "}";
  }
  return out + "]";
}

std::string JsonSummary(const TReportSummary& summary) {
  // Label and value go out as pairs in a list, not as keys of an object, which keeps their order
  // and allows a label to repeat. Both this list and the next are left open here and closed in the
  // return statement.
  std::string figures = "[";
  for (std::size_t k = 0; k < summary.Figures.size(); ++k)
    figures += std::string(k > 0 ? "," : "") + "[" + JsonString(summary.Figures[k].first) + "," +
               JsonString(summary.Figures[k].second) + "]";
  std::string fatal = "[";
  for (std::size_t k = 0; k < summary.Fatal.size(); ++k)
    fatal += (k > 0 ? "," : "") + JsonString(summary.Fatal[k]);
  return "{\"oilInPlace\":" + JsonString(summary.OilInPlace) + ",\"figures\":" + figures +
         "],\"fatal\":" + fatal + "],\"finished\":" + (summary.Finished ? "true" : "false") + "}";
}

// The unit of an observed series of `kind`, as the run's unit system writes it.
std::string SeriesUnit(const TCase& c, const std::string& kind) {
  // Kinds not named here are taken as rates, so a VolUnit of "m3" gives "m3/day".
  if (kind == "SW") return "fraction";
  if (kind == "BHP" || kind == "PRESS") return c.PressUnit;
  return c.VolUnit + "/day";
}

// The observed series against their simulated values and the gradient maps of a history-matching
// run; null for any other run. The data are those the objective compared: perturbed when the run
// perturbed them.
std::string JsonHistoryMatch(const TCase& c, const TRunResults& results) {
  if (!results.HasHistoryMatch) return "null";
  const THistoryMatch& match = results.HistoryMatch;
  std::string series = "[";
  for (int j = 1; j <= c.NObsWells; ++j) {
    // The case stores the data by time and then by series, whereas the page wants one record per
    // series, so the loop transposes them. The five lists must stay parallel: element m - 1 of
    // each belongs to observation time m.
    TVector times, observed, sigma, active, simulated;
    for (int m = 1; m <= c.NObsTimes; ++m) {
      const TObsData& data = c.ObsData[m];
      times.push_back(data.Time);
      observed.push_back(c.PerturbObs ? data.Perturbed[j] : data.Observed[j]);
      sigma.push_back(data.Sigma[j]);
      // An inactive datum keeps its place in all five lists and is only flagged with 0; leaving it
      // out would shift the later values against their times. The flag is a real number because
      // JsonNumbers takes a vector of reals.
      active.push_back(data.Active[j] > 0 ? 1.0 : 0.0);
      simulated.push_back(match.Simulated[m][j]);
    }
    const TObsWell& obs = c.ObsWells[j];
    series += std::string(j > 1 ? ",\n" : "") + "{\"name\":" + JsonString(obs.Name) +
              ",\"kind\":" + JsonString(obs.Kind) + ",\"unit\":" + JsonString(SeriesUnit(c, obs.Kind)) +
              ",\"times\":" + JsonNumbers(times) + ",\"observed\":" + JsonNumbers(observed) +
              ",\"sigma\":" + JsonNumbers(sigma) + ",\"active\":" + JsonNumbers(active) +
              ",\"simulated\":" + JsonNumbers(simulated) + "}";
  }
  std::string gradients = "[";
  for (std::size_t k = 0; k < match.Gradients.size(); ++k) {
    // Gradients are written with JsonNumber, not with the six decimals of JsonMap, because they
    // can be tiny: 3e-9 would become 0.000000 there. The block order is the same as for the maps.
    std::string values = "[";
    for (int j = 1; j <= c.Ny; ++j)
      for (int i = 1; i <= c.Nx; ++i)
        values += (BlockNumber(c, i, j) > 1 ? "," : "") + JsonNumber(match.Gradients[k].Values[i][j]);
    gradients += std::string(k > 0 ? ",\n" : "") + "{\"kind\":" + JsonString(match.Gradients[k].Kind) +
                 ",\"values\":" + values + "]}";
  }
  return "{\"objective\":" + JsonNumber(match.Objective) + ",\"nData\":" + FormatInt(match.NData) +
         ",\"damp\":" + JsonNumber(c.DampFactor) + ",\"perturbed\":" + (c.PerturbObs ? "true" : "false") +
         ",\n\"series\":" + series + "],\n\"gradients\":" + gradients + "]}";
}

// Everything the page script draws, as one JSON object.
std::string RunDataJson(const TCase& c, const TRunResults& results) {
  // The unit stated by the map file takes precedence over the case's, so that the label belongs to
  // the numbers shown.
  const std::string pressureUnit = results.HasPressure ? results.PressureMap.Unit : c.PressUnit;
  return "{\"model\":" + JsonString(c.ModelName) + ",\"nx\":" + FormatInt(c.Nx) +
         ",\"ny\":" + FormatInt(c.Ny) + ",\"dx\":" + JsonNumber(c.Dx) +
         ",\"dy\":" + JsonNumber(c.Dy) + ",\"thickness\":" + JsonNumber(c.Thickness) +
         ",\"lengthUnit\":" + JsonString(c.UnitSystem == "FIELD" ? "ft" : "m") +
         ",\"method\":" + JsonString(c.MethodWord) + ",\"pressureUnit\":" + JsonString(pressureUnit) +
         ",\"volumeUnit\":" + JsonString(c.VolUnit) + ",\n\"sections\":" + JsonSections(results) +
         ",\n\"active\":" + JsonActive(c) +
         ",\n\"pressure\":" + (results.HasPressure ? JsonMaps(c, results.PressureMap) : "null") +
         ",\n\"sw\":" + (results.HasSaturation ? JsonMaps(c, results.SaturationMap) : "null") +
         ",\n\"hasWells\":" + (results.HasWells ? "true" : "false") +
         ",\n\"rowTimes\":" + JsonNumbers(results.WellHistory.Times) +
         ",\n\"wells\":" + JsonWells(c, results) + ",\n\"monitors\":" + JsonMonitors(c, results) +
         ",\n\"summary\":" + JsonSummary(results.Summary) +
         ",\n\"match\":" + JsonHistoryMatch(c, results) + "}";
}

// The names of the files the page shows, for its footer; they all sit in one directory.
std::string FilesRead(const TCase& c, const TRunResults& results) {
  // Directories are dropped: "out/A.dat" is listed as "A.dat". The input file leads the list, and
  // each result file follows only if its flag says it was read.
  const auto name = [](const std::string& path) {
    return std::filesystem::path(path).filename().string();
  };
  std::string files = name(c.InputFileName);
  if (results.HasPressure) files += ", " + name(results.PressureMap.Path);
  if (results.HasSaturation) files += ", " + name(results.SaturationMap.Path);
  if (results.HasWells) files += ", " + name(results.WellHistory.Path);
  if (results.HasSummary) files += ", " + name(results.Summary.Path);
  if (results.HasHistoryMatch) files += ", " + name(results.HistoryMatch.Path);
  return files;
}

}  // namespace

// The static body knows nothing of the run: the step selector starts with the range 0 to 0 and the
// history-matching section starts hidden, until the script adapts them to the data.
std::string HtmlReportPage(const TCase& c, const TRunResults& results) {
  // The sections the page script fills in.
  static const char* const kBody = R"HTML(<main>
<section id="summary"><h2>Run summary</h2><dl class="summary" id="summary-list"></dl></section>
<section id="maps-section"><h2>Maps</h2>
<div class="controls"><button id="step-prev" type="button">&#9664;</button>
<input id="step-selector" type="range" min="0" max="0" step="1" value="0">
<button id="step-next" type="button">&#9654;</button><span id="step-label"></span></div>
<div id="maps"></div>
<p class="note legend">&#9675; producer &#160; &#9650; injector &#160; hatched: null block &#160;
i runs to the right, j downwards; colour scales span all steps</p></section>
<section id="wells-section"><h2>Wells</h2><div id="well-charts"></div></section>
<section id="monitors-section"><h2>Monitors</h2><div id="monitor-charts"></div></section>
<section id="match-section" hidden><h2>History matching</h2><p id="match-objective"></p>
<h3>Observed and simulated series</h3><div class="charts" id="match-charts"></div>
<h3>Gradient of the objective function</h3><div id="gradient-maps"></div>
<p class="note">d(objective)/d(parameter) of every block; red where raising the parameter raises
the objective, blue where it lowers it</p></section>
</main>
)HTML";
  const std::string title = EscapeMarkup(c.ModelName) + ".dat";
  std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  page += "<title>" + title + " \xE2\x80\x94 palvane run</title>\n";
  page += "<style>\n" + std::string(kPageStyle) + "</style>\n</head>\n<body>\n";
  page += "<header><h1 id=\"model-name\">" + title + "</h1><p id=\"grid-size\"></p></header>\n";
  page += kBody;
  page += "<footer>Read from " + EscapeMarkup(FilesRead(c, results)) + ".</footer>\n";
  page += "<noscript><p>This page draws its maps and charts with JavaScript.</p></noscript>\n";
  // The JSON must not go through EscapeMarkup, because browsers do not decode entities inside a
  // script element; JsonString's own escaping does that job. The type application/json keeps the
  // browser from running the block.
  page += "<script type=\"application/json\" id=\"run-data\">\n" + RunDataJson(c, results) +
          "\n</script>\n";
  // The script comes last so that the sections and the data block already exist when the browser
  // runs it.
  page += "<script>\n" + std::string(kPageScript) + "</script>\n</body>\n</html>\n";
  return page;
}

}  // namespace palvane
