// The ensemble page in a real browser: ten given permeability realisations of a 60 x 60 layer
// (examples/given-realisations) run as an ensemble, their field oil fan shown as the URL asks.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "Chromium.h"
#include "TestSupport.h"

namespace palvane::test {
namespace {

namespace fs = std::filesystem;

// The search resumes one character past each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t CountOf(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(EnsemblePageInBrowser, TenGivenRealisationsOfALayerShowTheirFieldOilFan) {
  PALVANE_REQUIRE_TOOL(fs::exists(kChromium), "chromium");
  TScratchDir dir("palvane-view-ensemble");
  fs::copy(fs::path(ExamplePath("given-realisations")), dir.File("layer"));
  // The order matters: init makes E from the prior and the deck, and run and gather then work on
  // E. Relative paths resolve because each command starts in the scratch directory; the first
  // failure ends the test.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"ensemble", "init", "layer/prior.txt", "layer/layer-60x60.dat", "E"},
                                             {"ensemble", "run", "E", "-j", "3", "-q"},
                                             {"ensemble", "gather", "E"}}) {
    const TRunResult result = RunPalvaneExe(dir.Path(), args);
    ASSERT_EQ(result.ExitCode, 0) << args[1] << ": " << result.Stderr;
  }
  const std::string view = (fs::path(PALVANE_EXE).parent_path() / "palvane-view").string();
  ASSERT_EQ(std::system(("cd '" + dir.Path().string() + "' && '" + view + "' --ensemble E >/dev/null").c_str()), 0);
  const std::string page = "file://" + dir.File("E/ensemble.html");

  const std::string dom = RunChromium(dir, "--dump-dom", page + "#vector=FOPR");
  // Element returns an empty string unless the selected class and FOPR sit in the same opening
  // tag, so a different selected row fails the next check.
  const std::string row = Element(dom, "<div class=\"fan-row selected\" data-vector=\"FOPR\"", "</div>");
  ASSERT_FALSE(row.empty()) << "the URL's vector is not the one shown";
  EXPECT_EQ(CountOf(dom, "class=\"fan-row selected\""), 1u);
  EXPECT_EQ(CountOf(row, "<polyline class=\"member\""), 10u);
  EXPECT_EQ(CountOf(row, "<polyline class=\"p50\""), 1u);
  EXPECT_NE(row.find("FOPR (STB/DAY)"), std::string::npos);
  EXPECT_NE(row.find(">2024-01-01</text>"), std::string::npos);  // the time axis shows dates
  EXPECT_GE(CountOf(row, "class=\"axis-label tick\""), 3u);
  std::smatch selected;
  const std::string selector = Element(dom, "<select id=\"vector-selector\"", "</select>");
  EXPECT_TRUE(std::regex_search(selector, selected, std::regex("<option value=\"WOPR:P3\"")));
  // The pattern leaves the class attribute open, so it counts the selected row along with the
  // plain ones: one option per row.
  EXPECT_EQ(CountOf(selector, "<option"), CountOf(dom, "<div class=\"fan-row"));

  const fs::path shot = fs::path(PALVANE_EXE).parent_path() / "view-ensemble-layer.png";
  // A picture left by an earlier run would otherwise satisfy the existence check below.
  fs::remove(shot);
  RunChromium(dir, "--screenshot=" + shot.string(), page + "#vector=FOPR");
  ASSERT_TRUE(fs::exists(shot));
  // A PNG file starts with the byte 0x89, so the letters are at offsets 1 to 3.
  EXPECT_EQ(ReadTextFile(shot.string()).substr(1, 3), "PNG");
}

}  // namespace
}  // namespace palvane::test
