// The VTK export: well-formed XML, one cell per block, one data set per map section.
#include "view/uVtkExport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>

#include "ViewFixture.h"
#include "core/uGlobalVariables.h"

namespace palvane {
namespace {

using test::TTinyRun;

// "" when `text` is one well-formed XML document (prolog, one root element, balanced tags, quoted
// attributes, entities only where they belong); otherwise what is wrong first.
std::string XmlFault(const std::string& text) {
  std::vector<std::string> open;
  bool rootSeen = false;
  std::size_t k = 0;
  auto isName = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' ||
           c == ':';
  };
  auto checkEntities = [](const std::string& part) -> bool {
    for (std::size_t a = part.find('&'); a != std::string::npos; a = part.find('&', a + 1)) {
      bool known = false;
      for (const char* entity : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
        known = known || part.compare(a, std::string(entity).size(), entity) == 0;
      if (!known) return false;
    }
    return true;
  };
  if (text.rfind("<?xml", 0) == 0) k = text.find("?>") + 2;
  while (k < text.size()) {
    const std::size_t lt = text.find('<', k);
    const std::string between =
        text.substr(k, lt == std::string::npos ? std::string::npos : lt - k);
    if (open.empty() && between.find_first_not_of(" \t\r\n") != std::string::npos)
      return "text outside the root";
    if (!checkEntities(between)) return "a bare & in text";
    if (lt == std::string::npos) break;
    const std::size_t gt = text.find('>', lt);
    if (gt == std::string::npos) return "an unclosed tag";
    std::string tag = text.substr(lt + 1, gt - lt - 1);
    k = gt + 1;
    if (tag.find('<') != std::string::npos) return "a < inside a tag";
    if (!tag.empty() && tag[0] == '/') {
      if (open.empty() || open.back() != tag.substr(1))
        return "a closing tag </" + tag.substr(1) + "> out of place";
      open.pop_back();
      continue;
    }
    const bool empty = !tag.empty() && tag.back() == '/';
    if (empty) tag.pop_back();
    std::size_t p = 0;
    while (p < tag.size() && isName(tag[p])) ++p;
    if (p == 0) return "a tag without a name";
    const std::string name = tag.substr(0, p);
    while (p < tag.size()) {  // attributes: blanks, name="value"
      while (p < tag.size() && std::isspace(static_cast<unsigned char>(tag[p]))) ++p;
      if (p == tag.size()) break;
      const std::size_t start = p;
      while (p < tag.size() && isName(tag[p])) ++p;
      if (p == start || p + 1 >= tag.size() || tag[p] != '=' || tag[p + 1] != '"')
        return "a malformed attribute in <" + name + ">";
      const std::size_t close = tag.find('"', p + 2);
      if (close == std::string::npos) return "an unquoted attribute in <" + name + ">";
      if (!checkEntities(tag.substr(p + 2, close - p - 2))) return "a bare & in an attribute";
      p = close + 1;
    }
    if (open.empty() && rootSeen) return "a second root element";
    rootSeen = true;
    if (!empty) open.push_back(name);
  }
  if (!open.empty()) return "<" + open.back() + "> is not closed";
  return rootSeen ? "" : "no root element";
}

// The whitespace-separated values of the DataArray named `name`.
std::vector<std::string> DataArray(const std::string& xml, const std::string& name) {
  const std::size_t at = xml.find("Name=\"" + name + "\"");
  if (at == std::string::npos) return {};
  const std::size_t start = xml.find('>', at) + 1;
  std::istringstream values(xml.substr(start, xml.find("</DataArray>", start) - start));
  std::vector<std::string> out;
  for (std::string value; values >> value;) out.push_back(value);
  return out;
}

TEST(VtkExport, TheCheckerOfThisTestRefusesBrokenXml) {
  EXPECT_EQ(XmlFault("<?xml version=\"1.0\"?>\n<a x=\"1\"><b/>t &amp; u</a>\n"), "");
  EXPECT_NE(XmlFault("<a><b></a></b>"), "");
  EXPECT_NE(XmlFault("<a x=1></a>"), "");
  EXPECT_NE(XmlFault("<a>R&D</a>"), "");
  EXPECT_NE(XmlFault("<a></a><b></b>"), "");
  EXPECT_NE(XmlFault("<a>"), "");
}

TEST(VtkExport, EveryMapSectionIsAGridFileOfOneCellPerBlockWithItsTimeInTheCollection) {
  TTinyRun run;
  run.SetModelState();
  run.WriteFiles();
  const std::vector<TExportFile> files = VtkSeries(ReadRunResults(false));
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0].Name, "tiny_000.vtr");
  EXPECT_EQ(files[2].Name, "tiny_002.vtr");
  for (int s = 0; s < 3; ++s) {
    const std::string& xml = files[s].Text;
    ASSERT_EQ(XmlFault(xml), "") << files[s].Name;
    EXPECT_NE(xml.find("<RectilinearGrid WholeExtent=\"0 2 0 2 0 0\">"), std::string::npos);
    const std::vector<std::string> pressure = DataArray(xml, "Pressure");
    const std::vector<std::string> sw = DataArray(xml, "WaterSaturation");
    ASSERT_EQ(pressure.size(), 4u);
    ASSERT_EQ(sw.size(), 4u);
    for (std::size_t n = 0; n < 4; ++n) {
      EXPECT_DOUBLE_EQ(std::stod(pressure[n]), run.PresValues[s][n]);
      EXPECT_DOUBLE_EQ(std::stod(sw[n]), run.SwValues[s][n]);
    }
    EXPECT_EQ(DataArray(xml, "Active"), (std::vector<std::string>{"1", "0", "1", "1"}));
    EXPECT_EQ(DataArray(xml, "vtkGhostType"), (std::vector<std::string>{"0", "32", "0", "0"}));
    EXPECT_EQ(DataArray(xml, "X").size(), 3u);
    EXPECT_DOUBLE_EQ(std::stod(DataArray(xml, "Y").back()), 100.0);
    EXPECT_EQ(DataArray(xml, "Z").size(), 1u);
  }
  const TExportFile& pvd = files.back();
  EXPECT_EQ(pvd.Name, "tiny.pvd");
  ASSERT_EQ(XmlFault(pvd.Text), "");
  std::vector<double> times;
  std::vector<std::string> names;
  for (std::size_t at = pvd.Text.find("<DataSet "); at != std::string::npos;
       at = pvd.Text.find("<DataSet ", at + 1)) {
    const std::size_t t = pvd.Text.find("timestep=\"", at) + 10;
    times.push_back(std::stod(pvd.Text.substr(t, pvd.Text.find('"', t) - t)));
    const std::size_t f = pvd.Text.find("file=\"", at) + 6;
    names.push_back(pvd.Text.substr(f, pvd.Text.find('"', f) - f));
  }
  EXPECT_EQ(times, (std::vector<double>{0.0, 30.0, 60.0}));
  EXPECT_EQ(names, (std::vector<std::string>{"tiny_000.vtr", "tiny_001.vtr", "tiny_002.vtr"}));
}

TEST(VtkExport, AModelNameWithMarkupStaysWellFormed) {
  TTinyRun run;
  run.SetModelState();
  run.WriteFiles();
  TRunResults results = ReadRunResults(false);
  ModelName = "a&b\"<c>";
  const std::vector<TExportFile> files = VtkSeries(results);
  EXPECT_EQ(XmlFault(files.back().Text), "");
  EXPECT_NE(files.back().Text.find("file=\"a&amp;b&quot;&lt;c&gt;_000.vtr\""), std::string::npos);
}

}  // namespace
}  // namespace palvane
