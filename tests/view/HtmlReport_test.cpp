// The HTML report: a self-contained page, and what a real browser draws from it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "ViewFixture.h"
#include "core/uGlobalVariables.h"
#include "view/PalvaneView.h"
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
  run.SetModelState();
  run.WriteFiles();
  TRunResults results = ReadRunResults(true);
  Wells[1].Name = "P</script><b>";  // a name that could close the data block
  const std::string page = HtmlReportPage(results);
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

// ---- In a real browser ---------------------------------------------------------------------

const char* const kChromium = "/usr/bin/chromium";

std::string Quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The page script's console messages (errors included) among what Chromium logged.
std::string ConsoleLines(const std::string& log) {
  std::string lines;
  for (const std::string& line : test::SplitLines(log))
    if (line.find("CONSOLE") != std::string::npos) lines += line + "\n";
  return lines;
}

// Runs headless Chromium on `url` with `action` ("--dump-dom" or "--screenshot=FILE") and returns
// what it printed on standard output. A page whose script fails fails the test with its messages.
std::string RunChromium(const test::TScratchDir& dir, const std::string& action,
                        const std::string& url) {
  static int runs = 0;
  const std::string profile = dir.File("profile-" + std::to_string(++runs));
  const std::string out = dir.File("chromium.out"), err = dir.File("chromium.err");
  std::string command = std::string("timeout 120 ") + kChromium +
                        " --headless --disable-gpu --disable-quic --no-first-run"
                        " --disable-background-networking --disable-component-update --disable-sync"
                        " --disable-dev-shm-usage --hide-scrollbars --window-size=1280,1100"
                        " --enable-logging=stderr --v=0"
                        " --user-data-dir=" +
                        Quote(profile);
  if (::geteuid() == 0) command += " --no-sandbox";
  command += " " + Quote(action) + " " + Quote(url) + " >" + Quote(out) + " 2>" + Quote(err);
  const int status = std::system(command.c_str());
  const std::string log = test::ReadTextFile(err);
  EXPECT_EQ(status, 0) << command << "\n" << log;
  const std::string dom = test::ReadTextFile(out);
  if (action == "--dump-dom") {
    EXPECT_NE(dom.find("data-ready=\"true\""), std::string::npos)
        << "the page script did not finish:\n"
        << ConsoleLines(log);
  }
  return dom;
}

// The element of the dumped DOM that starts with `start`, up to its closing `end` tag.
std::string Element(const std::string& dom, const std::string& start, const std::string& end) {
  const std::size_t at = dom.find(start);
  if (at == std::string::npos) return "";
  return dom.substr(at, dom.find(end, at) + end.size() - at);
}

// The number in attribute `name` of the cell of block (i, j) in a dumped map.
double CellValue(const std::string& map, int i, int j) {
  const std::regex cell("data-i=\"" + std::to_string(i) + "\" data-j=\"" + std::to_string(j) +
                        "\" data-value=\"([^\"]*)\"");
  std::smatch match;
  if (!std::regex_search(map, match, cell)) return -1.0;
  return std::stod(match[1]);
}

class HtmlReportInBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kChromium))
      GTEST_SKIP() << "chromium is not installed (scripts/run-tests installs it)";
    run_.SetModelState();
    run_.WriteFiles();
    page_ = run_.Base() + ".html";
    test::WriteTextFile(page_, HtmlReportPage(ReadRunResults(true)));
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

// The quarter five-spot run end to end: the simulator, then the viewer's command, then the browser.
// The saturation map of its last step is the screenshot kept in the build directory.
TEST(HtmlReportOfARealRun, TheFiveSpotPageShowsEveryBlockEveryWellAndEveryMonitor) {
  if (!fs::exists(kChromium))
    GTEST_SKIP() << "chromium is not installed (scripts/run-tests installs it)";
  test::TScratchDir dir("palvane-view-run");
  const std::string deck = dir.File("quarter-five-spot-10x10.dat");
  fs::copy_file(test::ExamplePath("quarter-five-spot-10x10.dat"), deck);
  const test::TRunResult simulation =
      test::RunPalvaneExe(dir.Path(), {"quarter-five-spot-10x10.dat"});
  ASSERT_EQ(simulation.ExitCode, 0) << simulation.Stderr;
  std::string program = "palvane-view", argument = deck;
  char* argv[] = {program.data(), argument.data()};
  ASSERT_EQ(RunPalvaneView(2, argv), 0);

  ReadViewerDeck(deck);
  const TRunResults results = ReadRunResults(true);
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
  EXPECT_EQ(CountOf(dom, "<div class=\"well-chart\""), static_cast<std::size_t>(NWells));
  EXPECT_EQ(CountOf(dom, "<div class=\"monitor-chart\""), static_cast<std::size_t>(NMonitors));
  for (int w = 1; w <= NWells; ++w)
    EXPECT_NE(dom.find("<g class=\"well\" data-well=\"" + Wells[w].Name + "\">"),
              std::string::npos);

  const fs::path shot = fs::path(PALVANE_EXE).parent_path() / "five-spot-sw.png";
  fs::remove(shot);
  RunChromium(dir, "--screenshot=" + shot.string(), page + "#step=last&focus=sw");
  EXPECT_TRUE(fs::exists(shot));
}

}  // namespace
}  // namespace palvane
