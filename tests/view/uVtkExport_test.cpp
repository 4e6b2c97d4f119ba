// The VTK export read back by VTK's own reader: one cell per block, one data set per map section,
// each at its time in the collection.
#include "view/uVtkExport.h"

#include <gtest/gtest.h>

#include "ViewFixture.h"
#include "VtkReader.h"

namespace palvane {
namespace {

using test::TTinyRun;

// Writes the export of the tiny run into its folder; the name of the collection.
std::string WriteExport(const TTinyRun& run, const TRunResults& results) {
  std::string collection;
  // The files go into the run's own folder under the names the export gives them, so the
  // collection finds its grids beside it.
  for (const TExportFile& file : VtkSeries(run.Case, results)) {
    test::WriteTextFile(run.Dir.File(file.Name), file.Text);
    collection = file.Name;  // the collection comes last
  }
  // Empty if the export yields no files.
  return collection;
}

TEST(VtkExport, VtkReadsEveryMapSectionAsAGridOfOneCellPerBlockAtItsTime) {
  PALVANE_REQUIRE_TOOL(test::VtkAvailable(), "VTK's Python package (python3-vtk9)");
  TTinyRun run;
  run.SetCase();
  run.WriteFiles();
  const std::string pvd = WriteExport(run, ReadRunResults(run.Case, false));
  EXPECT_EQ(pvd, "tiny.pvd");
  const test::TVtkRead read = test::ReadWithVtk(run.Dir.Path(), pvd);
  // A failed script prints its output here, and the sets below are not touched.
  ASSERT_EQ(read.Run.ExitCode, 0) << read.Run.Stdout << read.Run.Stderr;
  ASSERT_EQ(read.Sets.size(), 3u) << read.Run.Stdout;
  for (std::size_t s = 0; s < 3; ++s) {
    SCOPED_TRACE("section " + std::to_string(s));
    const test::TVtkDataSet& set = read.Sets[s];
    // Sections lie 30 days apart, so the times are 0, 30 and 60.
    EXPECT_EQ(set.Time, 30.0 * static_cast<double>(s));
    EXPECT_EQ(set.File, "tiny_00" + std::to_string(s) + ".vtr");
    EXPECT_EQ(set.Cells, (std::vector<int>{2, 2, 1}));
    // Coordinates are block edges, one more than there are blocks: two blocks of 100 give 0, 100
    // and 200. The grid is flat, with a single z.
    EXPECT_EQ(set.X, (std::vector<double>{0.0, 100.0, 200.0}));
    EXPECT_EQ(set.Y, (std::vector<double>{0.0, 50.0, 100.0}));
    EXPECT_EQ(set.Z, (std::vector<double>{0.0}));
    ASSERT_EQ(set.Arrays.count("Pressure"), 1u);
    ASSERT_EQ(set.Arrays.count("WaterSaturation"), 1u);
    // Cells run along x first, which is the order of the block numbers, so the lists compare
    // directly.
    EXPECT_EQ(set.Arrays.at("Pressure"), run.PresValues[s]);
    EXPECT_EQ(set.Arrays.at("WaterSaturation"), run.SwValues[s]);
    // Block (2,1) is number 2, so the second cell is the inactive one; the ghost array below marks
    // the same cell.
    EXPECT_EQ(set.Arrays.at("Active"), (std::vector<double>{1, 0, 1, 1}));
    EXPECT_EQ(set.Arrays.at("vtkGhostType"), (std::vector<double>{0, 32, 0, 0}));
  }
}

TEST(VtkExport, AModelNameWithMarkupIsEscapedInTheCollectionAndItsFilesAreFound) {
  PALVANE_REQUIRE_TOOL(test::VtkAvailable(), "VTK's Python package (python3-vtk9)");
  TTinyRun run;
  run.SetCase();
  run.WriteFiles();
  const TRunResults results = ReadRunResults(run.Case, false);
  // Renamed only after reading, because the files on disk are still called tiny.
  run.Case.ModelName = "a&b\"<c>";
  const std::string pvd = WriteExport(run, results);
  // Looks at the raw text, where the ampersand, the quote and both angle brackets must appear as
  // XML entities.
  EXPECT_NE(test::ReadTextFile(run.Dir.File(pvd)).find("file=\"a&amp;b&quot;&lt;c&gt;_000.vtr\""),
            std::string::npos);
  const test::TVtkRead read = test::ReadWithVtk(run.Dir.Path(), pvd);
  ASSERT_EQ(read.Run.ExitCode, 0) << read.Run.Stdout << read.Run.Stderr;
  ASSERT_EQ(read.Sets.size(), 3u);
  // The XML parser turns the entities back, so the name equals that of the file on disk.
  EXPECT_EQ(read.Sets[0].File, "a&b\"<c>_000.vtr");
  // Matching values in the last set show that the grid file was really opened under that name.
  EXPECT_EQ(read.Sets[2].Arrays.at("Pressure"), run.PresValues[2]);
}

}  // namespace
}  // namespace palvane
