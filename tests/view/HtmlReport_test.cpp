// The HTML report: a self-contained page, and what a real browser draws from it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "Chromium.h"
#include "ViewFixture.h"
#include "core/Errors.h"
#include "drivers/ViewCommand.h"
#include "view/uHtmlPage.h"
#include "view/uHtmlReport.h"

namespace palvane {
namespace {

namespace fs = std::filesystem;
using test::TTinyRun;

std::size_t CountOf(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

TEST(HtmlReport, ThePageNeedsNoOtherFileAndKeepsNamesInsideItsData) {
  TTinyRun run;
  run.SetCase();
  run.WriteFiles();
  TRunResults results = ReadRunResults(run.Case, true);
  run.Case.Wells[1].Name = "P</script><b>";  // a name that could close the data block
  const std::string page = HtmlReportPage(run.Case, results);
  EXPECT_EQ(CountOf(page, "<script"), 2u);
  EXPECT_EQ(CountOf(page, "</script>"), 2u);
  EXPECT_NE(page.find("\"name\":\"P\\u003c/script\\u003e\\u003cb\\u003e\""), std::string::npos);
  // Nothing is fetched: no link, no script or image source, no URL but the SVG namespace.
  EXPECT_EQ(page.find("<link"), std::string::npos);
  EXPECT_EQ(page.find(" src="), std::string::npos);
  EXPECT_EQ(page.find("url(http"), std::string::npos);
  EXPECT_EQ(page.find("@import"), std::string::npos);
  EXPECT_EQ(CountOf(page, "http"), CountOf(page, "http://www.w3.org/2000/svg"));
}

// The build embeds the style sheet and the script byte for byte, and the page carries them whole.
TEST(HtmlReport, ThePageCarriesItsStyleSheetAndScriptFilesWhole) {
  const std::string style = test::ReadTextFile(PALVANE_SOURCE_TREE "/view/uHtmlPage.css");
  const std::string script = test::ReadTextFile(PALVANE_SOURCE_TREE "/view/uHtmlPage.js");
  ASSERT_FALSE(style.empty());
  ASSERT_FALSE(script.empty());
  EXPECT_EQ(std::string(kPageStyle), style);
  EXPECT_EQ(std::string(kPageScript), script);
  TTinyRun run;
  run.SetCase();
  run.WriteFiles();
  const std::string page = HtmlReportPage(run.Case, ReadRunResults(run.Case, true));
  EXPECT_NE(page.find("<style>\n" + style + "</style>"), std::string::npos);
  EXPECT_NE(page.find("<script>\n" + script + "</script>"), std::string::npos);
}

// ---- In a real browser ---------------------------------------------------------------------

using test::ConsoleLines;
using test::Element;
using test::kChromium;
using test::RunChromium;

// The number in attribute `name` of the cell of block (i, j) in a dumped map.
double CellValue(const std::string& map, int i, int j) {
  const std::regex cell("data-i=\"" + std::to_string(i) + "\" data-j=\"" + std::to_string(j) +
                        "\" data-value=\"([^\"]*)\"");
  std::smatch match;
  if (!std::regex_search(map, match, cell)) return -1.0;
  return std::stod(match[1]);
}

// ---- Driving the step controls ----------------------------------------------------------------
//
// --dump-dom prints the top document only, and a page reached through its URL never has its
// controls used. So a harness page loads the report in an iframe, works its step selector and
// buttons as a user would (a new value and an 'input' event on the range, clicks on the arrow
// buttons), and after each action copies what the report then shows into its own DOM: the step
// label, the selector's value, the report's URL fragment and a copy of both maps, every cell with
// its value. Chromium lets one file: page reach into the document of another only when started
// with --allow-file-access-from-files; the virtual time budget lets the harness's timers run
// before the DOM is dumped.

const char* const kStepHarness = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>step controls harness</title></head>
<body><div id="harness-error"></div><div id="probes"></div>
<iframe id="report" width="1280" height="900"></iframe>
<script type="application/json" id="actions">@ACTIONS@</script>
<script type="text/plain" id="report-file">@REPORT@</script>
<script>
(function() {
'use strict';
var actions = JSON.parse(document.getElementById('actions').textContent);
var frame = document.getElementById('report');
function fail(message) {
  console.error('harness: ' + message);
  document.getElementById('harness-error').textContent = message;
  document.body.setAttribute('data-ready', 'true');
}
function copy(doc, k, action) {
  var probe = document.createElement('section');
  probe.className = 'probe';
  probe.setAttribute('data-probe', k);
  probe.setAttribute('data-action', action.join(' '));
  probe.setAttribute('data-selector', doc.getElementById('step-selector').value);
  probe.setAttribute('data-hash', frame.contentWindow.location.hash);
  var label = document.createElement('p');
  label.className = 'probe-label';
  label.textContent = doc.getElementById('step-label').textContent;
  probe.appendChild(label);
  probe.appendChild(document.importNode(doc.getElementById('maps'), true));
  document.getElementById('probes').appendChild(probe);
}
frame.addEventListener('load', function() {
  var doc = null;
  try {
    doc = frame.contentDocument;
  } catch (e) {
    return fail('the report frame is out of reach: ' + e);
  }
  if (!doc || !doc.body) return fail('the report frame is out of reach');
  if (doc.body.getAttribute('data-ready') !== 'true') return fail('the report script did not finish');
  var k = 0;
  function act() {
    if (k === actions.length) return document.body.setAttribute('data-ready', 'true');
    var action = actions[k];
    if (action[0] === 'input') {
      var selector = doc.getElementById('step-selector');
      selector.value = action[1];
      selector.dispatchEvent(new frame.contentWindow.Event('input', {bubbles: true}));
    } else {
      doc.getElementById('step-' + action[0]).click();
    }
    setTimeout(function() {
      copy(doc, k, action);
      ++k;
      act();
    }, 20);
  }
  act();
});
frame.src = document.getElementById('report-file').textContent;
})();
</script>
</body></html>
)HTML";

// Writes the harness beside `reportFile`, runs `actions` on the report's step controls (each
// ["input", step], ["prev"] or ["next"], as JSON) and returns the harness's dumped DOM.
std::string DriveStepControls(const test::TScratchDir& dir, const std::string& reportFile,
                              const std::string& actions) {
  std::string text = kStepHarness;
  const auto fill = [&text](const std::string& slot, const std::string& value) {
    text.replace(text.find(slot), slot.size(), value);
  };
  fill("@ACTIONS@", actions);
  fill("@REPORT@", fs::path(reportFile).filename().string());
  const std::string harness = dir.File("step-harness.html");
  test::WriteTextFile(harness, text);
  const std::string dom = RunChromium(dir, "--dump-dom", "file://" + harness,
                                      "--allow-file-access-from-files --virtual-time-budget=10000");
  EXPECT_EQ(Element(dom, "<div id=\"harness-error\">", "</div>"),
            "<div id=\"harness-error\"></div>");
  return dom;
}

// What the harness copied after action `k` (counted from 0).
std::string Probe(const std::string& dom, std::size_t k) {
  return Element(dom, "<section class=\"probe\" data-probe=\"" + std::to_string(k) + "\"",
                 "</section>");
}

std::string MapOf(const std::string& probe, const std::string& key) {
  return Element(probe, "<svg class=\"map\" id=\"map-" + key + "\"", "</svg>");
}

class HtmlReportInBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    PALVANE_REQUIRE_TOOL(fs::exists(kChromium), "chromium");
    run_.SetCase();
    run_.WriteFiles();
    page_ = run_.Base() + ".html";
    test::WriteTextFile(page_, HtmlReportPage(run_.Case, ReadRunResults(run_.Case, true)));
  }
  std::string Url(const std::string& suffix) const { return "file://" + page_ + suffix; }

  TTinyRun run_;
  std::string page_;
};

TEST_F(HtmlReportInBrowser, TheSelectedStepShowsEveryBlockOfBothMapsWithTheWellsAndTheCharts) {
  const std::string dom = RunChromium(run_.Dir, "--dump-dom", Url("#step=1"));
  for (const char* key : {"pressure", "sw"}) {
    const std::string map =
        Element(dom, "<svg class=\"map\" id=\"map-" + std::string(key) + "\"", "</svg>");
    ASSERT_FALSE(map.empty()) << key;
    EXPECT_NE(map.find("data-step=\"1\""), std::string::npos) << key;
    EXPECT_EQ(CountOf(map, "<rect class=\"cell"), 4u) << key;  // Nx * Ny
    EXPECT_EQ(CountOf(map, "<rect class=\"cell null\""), 1u) << key;
    EXPECT_NE(map.find("<g class=\"well\" data-well=\"P1\">"), std::string::npos);
    EXPECT_NE(map.find("<g class=\"well\" data-well=\"I1\">"), std::string::npos);
    EXPECT_NE(map.find(">P1</text>"), std::string::npos);
  }
  const std::string sw = Element(dom, "<svg class=\"map\" id=\"map-sw\"", "</svg>");
  EXPECT_DOUBLE_EQ(CellValue(sw, 1, 1), 0.45);
  EXPECT_DOUBLE_EQ(CellValue(sw, 2, 2), 0.21);
  const std::string pressure = Element(dom, "<svg class=\"map\" id=\"map-pressure\"", "</svg>");
  EXPECT_DOUBLE_EQ(CellValue(pressure, 2, 2), 2900.125);
  EXPECT_EQ(CountOf(dom, "class=\"colour-bar-unit\""), 2u);
  EXPECT_NE(dom.find(">psi</text>"), std::string::npos);
  EXPECT_NE(dom.find(">fraction</text>"), std::string::npos);
  EXPECT_NE(dom.find("Report step 1 \u2014 30 days \u2014 2011-1-31"), std::string::npos);

  EXPECT_EQ(CountOf(dom, "<div class=\"well-chart\""), 2u);
  const std::string producer =
      Element(dom, "<div class=\"well-chart\" data-well=\"P1\"", "</div></div>");
  EXPECT_EQ(CountOf(producer, "<svg class=\"chart\""), 3u);
  for (const char* series : {"OPR", "WPR", "LPR", "BHP", "OPT", "WPT"})
    EXPECT_NE(producer.find("data-series=\"" + std::string(series) + "\""), std::string::npos)
        << series;
  EXPECT_EQ(CountOf(dom, "<div class=\"monitor-chart\""), 1u);
  EXPECT_NE(dom.find("data-monitor=\"SW [1,2]\""), std::string::npos);
  EXPECT_NE(dom.find("1.500E+04 STB"), std::string::npos);  // the summary figures
  EXPECT_NE(dom.find("12345.67 STB"), std::string::npos);
}

// The selector and its buttons, worked from step 0: every action redraws both maps with the values
// the .pres and .sw files hold for the step it leads to, the buttons stop at either end, and the
// label, the selector and the URL fragment follow.
TEST_F(HtmlReportInBrowser, TheSelectorAndItsButtonsChangeTheStepOfBothMaps) {
  const std::string dom = DriveStepControls(
      run_.Dir, page_,
      R"([["input", 2], ["prev"], ["next"], ["next"], ["input", 0], ["prev"], ["input", 1]])");
  const std::vector<int> steps{2, 1, 2, 2, 0, 0, 1};
  const std::vector<std::string> labels{"Initial state \u2014 0 days \u2014 2011-1-1",
                                        "Report step 1 \u2014 30 days \u2014 2011-1-31",
                                        "Report step 2 \u2014 60 days \u2014 2011-3-2"};
  EXPECT_EQ(Probe(dom, steps.size()), "");
  for (std::size_t k = 0; k < steps.size(); ++k) {
    SCOPED_TRACE("action " + std::to_string(k));
    const int step = steps[k];
    const auto section = static_cast<std::size_t>(step);
    const std::string probe = Probe(dom, k);
    ASSERT_FALSE(probe.empty());
    EXPECT_NE(probe.find("data-selector=\"" + std::to_string(step) + "\""), std::string::npos);
    EXPECT_NE(probe.find("data-hash=\"#step=" + std::to_string(step) + "\""), std::string::npos);
    EXPECT_NE(probe.find("<p class=\"probe-label\">" + labels[section] + "</p>"),
              std::string::npos);
    for (const auto& [key, values] : {std::pair{std::string("pressure"), run_.PresValues[section]},
                                      std::pair{std::string("sw"), run_.SwValues[section]}}) {
      SCOPED_TRACE(key);
      const std::string map = MapOf(probe, key);
      ASSERT_FALSE(map.empty());
      EXPECT_EQ(CountOf(map, "<rect class=\"cell"), 4u);
      // The null block (2,1) has no value; every other block has the file's value.
      EXPECT_NE(map.find("data-i=\"2\" data-j=\"1\" data-value=\"\""), std::string::npos);
      for (const auto& [i, j] : {std::pair{1, 1}, std::pair{1, 2}, std::pair{2, 2}})
        EXPECT_DOUBLE_EQ(CellValue(map, i, j),
                         values[static_cast<std::size_t>(BlockNumber(run_.Case, i, j) - 1)])
            << "block (" << i << "," << j << ")";
    }
  }
}

TEST_F(HtmlReportInBrowser, TheUrlSelectsTheStepOfTheSelectorAndAScreenshotIsKept) {
  const std::string last = RunChromium(run_.Dir, "--dump-dom", Url("#step=last"));
  const std::string sw = Element(last, "<svg class=\"map\" id=\"map-sw\"", "</svg>");
  EXPECT_NE(sw.find("data-step=\"2\""), std::string::npos);
  EXPECT_DOUBLE_EQ(CellValue(sw, 1, 2), 0.35);
  EXPECT_NE(last.find("<div id=\"maps\" data-step=\"2\">"), std::string::npos);
  EXPECT_NE(Element(last, "<input id=\"step-selector\"", ">").find("max=\"2\""), std::string::npos);

  const std::string first = RunChromium(run_.Dir, "--dump-dom", Url("?step=0"));
  EXPECT_DOUBLE_EQ(CellValue(Element(first, "<svg class=\"map\" id=\"map-sw\"", "</svg>"), 1, 2),
                   0.2);
  EXPECT_NE(first.find("Initial state"), std::string::npos);

  const std::string focused = RunChromium(run_.Dir, "--dump-dom", Url("#step=2&focus=sw"));
  EXPECT_NE(focused.find("<body class=\"focus\""), std::string::npos);
  EXPECT_NE(focused.find("class=\"map-panel focused\" data-quantity=\"sw\""), std::string::npos);

  const fs::path shot = fs::path(PALVANE_EXE).parent_path() / "view-tiny-run.png";
  fs::remove(shot);
  RunChromium(run_.Dir, "--screenshot=" + shot.string(), Url("#step=1"));
  ASSERT_TRUE(fs::exists(shot));
  EXPECT_EQ(test::ReadTextFile(shot.string()).substr(1, 3), "PNG");
}

// Runs the simulator on `deck` in `dir`, then the viewer's command on it.
void SimulateAndView(const test::TScratchDir& dir, const std::string& deck) {
  const test::TRunResult simulation =
      test::RunPalvaneExe(dir.Path(), {fs::path(deck).filename().string()});
  ASSERT_EQ(simulation.ExitCode, 0) << simulation.Stderr;
  std::string program = "palvane-view", argument = deck;
  char* argv[] = {program.data(), argument.data()};
  ASSERT_EQ(RunPalvaneView(2, argv), 0);
}

// The quarter five-spot run end to end: the simulator, then the viewer's command, then the browser.
// The saturation map of its last step is the screenshot kept in the build directory.
TEST(HtmlReportOfARealRun, TheFiveSpotPageShowsEveryBlockEveryWellAndEveryMonitor) {
  PALVANE_REQUIRE_TOOL(fs::exists(kChromium), "chromium");
  test::TScratchDir dir("palvane-view-run");
  const std::string deck = dir.File("quarter-five-spot-10x10.dat");
  fs::copy_file(test::ExamplePath("quarter-five-spot-10x10.dat"), deck);
  ASSERT_NO_FATAL_FAILURE(SimulateAndView(dir, deck));

  TCase c;
  ReadViewerDeck(c, deck);
  const TRunResults results = ReadRunResults(c, true);
  const int last = results.NSections - 1;
  const std::string page = "file://" + dir.File("quarter-five-spot-10x10.html");
  const std::string dom = RunChromium(dir, "--dump-dom", page + "#step=last");
  const std::string sw = Element(dom, "<svg class=\"map\" id=\"map-sw\"", "</svg>");
  EXPECT_NE(sw.find("data-step=\"" + std::to_string(last) + "\""), std::string::npos);
  EXPECT_EQ(CountOf(sw, "<rect class=\"cell\""), 100u);
  const std::string pressure = Element(dom, "<svg class=\"map\" id=\"map-pressure\"", "</svg>");
  EXPECT_EQ(CountOf(pressure, "<rect class=\"cell\""), 100u);
  for (const auto& [i, j] : {std::pair{1, 1}, std::pair{4, 7}, std::pair{10, 10}}) {
    EXPECT_NEAR(CellValue(sw, i, j), results.SaturationMap.Sections[last].Values[i][j], 1e-12);
    EXPECT_NEAR(CellValue(pressure, i, j), results.PressureMap.Sections[last].Values[i][j], 1e-9);
  }
  EXPECT_EQ(CountOf(dom, "<div class=\"well-chart\""), static_cast<std::size_t>(c.NWells));
  EXPECT_EQ(CountOf(dom, "<div class=\"monitor-chart\""), static_cast<std::size_t>(c.NMonitors));
  for (int w = 1; w <= c.NWells; ++w)
    EXPECT_NE(dom.find("<g class=\"well\" data-well=\"" + c.Wells[w].Name + "\">"),
              std::string::npos);

  // Worked through its controls, the page shows every block of a step in the middle of the run, and
  // of the one before it, with the values of the map files.
  const int middle = last / 2;
  const std::string driven =
      DriveStepControls(dir, dir.File("quarter-five-spot-10x10.html"),
                        "[[\"input\", " + std::to_string(middle) + "], [\"prev\"]]");
  for (const int step : {middle, middle - 1}) {
    SCOPED_TRACE("step " + std::to_string(step));
    const std::string probe = Probe(driven, static_cast<std::size_t>(middle - step));
    ASSERT_FALSE(probe.empty());
    EXPECT_NE(probe.find(">Report step " + std::to_string(step) + " \u2014"), std::string::npos);
    for (const auto* map : {&results.PressureMap, &results.SaturationMap}) {
      const std::string cells = MapOf(probe, map == &results.PressureMap ? "pressure" : "sw");
      EXPECT_EQ(CountOf(cells, "<rect class=\"cell\""), 100u);
      for (int j = 1; j <= c.Ny; ++j)
        for (int i = 1; i <= c.Nx; ++i)
          EXPECT_NEAR(CellValue(cells, i, j),
                      map->Sections[static_cast<std::size_t>(step)].Values[i][j], 1e-9)
              << map->Path << " block (" << i << "," << j << ")";
    }
  }

  const fs::path shot = fs::path(PALVANE_EXE).parent_path() / "five-spot-sw.png";
  fs::remove(shot);
  RunChromium(dir, "--screenshot=" + shot.string(), page + "#step=last&focus=sw");
  EXPECT_TRUE(fs::exists(shot));
}

// A history-matching run that wrote only its report and its gradient files, end to end: the
// simulator, the viewer's command, the browser. The page has no maps section; it shows every
// observed series with the data the objective compared and the simulated values of the gradient
// file, and one gradient map per parameter kind with the values of the .grad file.
TEST(HtmlReportOfARealRun, AHistoryMatchWithoutMapsShowsTheSeriesTheObjectiveAndTheGradientMaps) {
  if (!fs::exists(kChromium)) {
    if (std::getenv("CI") != nullptr) FAIL() << "chromium is not installed (scripts/run-tests installs it)";
    GTEST_SKIP() << "chromium is not installed (scripts/run-tests installs it)";
  }
  test::TScratchDir dir("palvane-view-match");
  std::string text = test::ReadTextFile(test::ExamplePath("history-match-5spot.dat"));
  const std::string switches = "0 0 1 1 0     -- pres sw well grad debug";
  ASSERT_NE(text.find(switches), std::string::npos);
  text.replace(text.find(switches), switches.size(), "0 0 0 1 0");
  const std::string deck = dir.File("history-match-5spot.dat");
  test::WriteTextFile(deck, text);
  fs::copy_file(test::ExamplePath("history-match-5spot.obs"), dir.Path() / "history-match-5spot.obs");
  ASSERT_NO_FATAL_FAILURE(SimulateAndView(dir, deck));

  TCase c;
  ReadViewerDeck(c, deck);
  const TRunResults results = ReadRunResults(c, true);
  ASSERT_TRUE(results.HasHistoryMatch);
  ASSERT_EQ(results.NSections, 0);
  const std::string dom = RunChromium(dir, "--dump-dom", "file://" + dir.File("history-match-5spot.html"));
  EXPECT_NE(dom.find("<section id=\"maps-section\" hidden=\"\">"), std::string::npos);
  EXPECT_NE(dom.find("<section id=\"match-section\">"), std::string::npos);
  EXPECT_NE(dom.find("Objective function 1294.9568 from 96 observed data (damp factor 2), observations perturbed"),
            std::string::npos);

  ASSERT_EQ(c.NObsWells, 12);
  EXPECT_EQ(CountOf(dom, "<div class=\"match-chart\""), 12u);
  for (int j = 1; j <= c.NObsWells; ++j) {
    const std::string name = c.ObsWells[j].Name + " " + c.ObsWells[j].Kind;
    SCOPED_TRACE(name);
    const std::string chart = Element(dom, "<div class=\"match-chart\" data-series=\"" + name + "\"", "</div>");
    ASSERT_EQ(CountOf(chart, "<circle class=\"observed\""), 8u);
    const std::regex point("data-observed=\"([^\"]*)\" data-simulated=\"([^\"]*)\"");
    int m = 0;
    for (std::sregex_iterator it(chart.begin(), chart.end(), point), end; it != end; ++it) {
      ++m;
      // The page carries the 15 significant digits of the default real format.
      const double observed = c.ObsData[m].Perturbed[j], simulated = results.HistoryMatch.Simulated[m][j];
      EXPECT_NEAR(std::stod((*it)[1]), observed, 1e-14 * std::fabs(observed)) << "record " << m;
      EXPECT_NEAR(std::stod((*it)[2]), simulated, 1e-14 * std::fabs(simulated)) << "record " << m;
    }
    EXPECT_EQ(m, 8);
  }

  const std::vector<std::string> grad = test::ReadLines(dir.File("history-match-5spot.grad"));
  ASSERT_EQ(grad.size(), 13u + 100u);
  const char* const kinds[] = {"PORO", "PERMX", "PERMY", "PERMH"};
  for (int kind = 0; kind < 4; ++kind) {
    SCOPED_TRACE(kinds[kind]);
    const std::string map = Element(dom, "<svg class=\"map\" id=\"map-grad-" + std::string(kinds[kind]) + "\"", "</svg>");
    ASSERT_EQ(CountOf(map, "<rect class=\"cell\""), 25u);
    for (int k = 0; k < 25; ++k) {
      const double inGrad = std::stod(grad[13 + 25 * static_cast<std::size_t>(kind) + k]);
      EXPECT_NEAR(CellValue(map, k % 5 + 1, k / 5 + 1), inGrad, 1e-14 * std::fabs(inGrad)) << "block " << k + 1;
    }
  }
  const fs::path shot = fs::path(PALVANE_EXE).parent_path() / "history-match.png";
  fs::remove(shot);
  RunChromium(dir, "--screenshot=" + shot.string(), "file://" + dir.File("history-match-5spot.html"));
  EXPECT_TRUE(fs::exists(shot));
}

// A gradient file that does not fit the model is refused on one line naming the file and the line.
TEST(HistoryMatchResults, AGradientRowOutsideTheGridIsRefusedNamingItsLine) {
  test::TScratchDir dir("palvane-view-match-refused");
  std::string text = test::ReadTextFile(test::ExamplePath("history-match-5spot.dat"));
  fs::copy_file(test::ExamplePath("history-match-5spot.obs"), dir.Path() / "history-match-5spot.obs");
  const std::string deck = dir.File("history-match-5spot.dat");
  test::WriteTextFile(deck, text);
  ASSERT_EQ(test::RunPalvaneExe(dir.Path(), {"history-match-5spot.dat"}).ExitCode, 0);
  const std::string csvPath = dir.File("history-match-5spot.grad.csv");
  std::vector<std::string> csv = test::ReadLines(csvPath);
  ASSERT_EQ(csv.size(), 200u);
  ASSERT_EQ(csv[100].rfind("PORO,1,1,", 0), 0u);
  csv[100] = "PORO,6,1,1.0";
  test::WriteTextFile(csvPath, TTinyRun::Join(csv));
  TCase c;
  ReadViewerDeck(c, deck);
  try {
    ReadRunResults(c, true);
    ADD_FAILURE() << "the gradient file was accepted";
  } catch (const TInputError& error) {
    EXPECT_EQ(error.File(), csvPath);
    EXPECT_EQ(error.Line(), 101);
    EXPECT_NE(error.Message().find("block index i \"6\""), std::string::npos) << error.Message();
  }
}

}  // namespace
}  // namespace palvane
