// The viewer on real runs of the bundled decks: the simulator runs first, through its executable.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "TestSupport.h"
#include "VtkReader.h"
#include "core/Calendar.h"
#include "core/Errors.h"
#include "core/uSplitString.h"
#include "reports/uWriteOutputs.h"
#include "drivers/ViewCommand.h"
#include "view/uResultFiles.h"

namespace palvane {
namespace {

namespace fs = std::filesystem;
using test::TScratchDir;

// Sanitizers slow the simulator down, so such builds run fewer and smaller decks.
constexpr bool kSanitized = test::kSanitizedBuild;

// The decks that the tests over "every example" go through; in a sanitized build these are the
// first three only.
std::vector<std::string> ExampleDecks() {
  if (kSanitized)
    return {"waterflood-3x2.dat", "waterflood-3x2-schedule.dat", "quarter-five-spot-10x10.dat"};
  return {"waterflood-3x2.dat",
          "waterflood-3x2-schedule.dat",
          "quarter-five-spot-10x10.dat",
          "quarter-five-spot-20x20.dat",
          "heterogeneous-five-spot-15x15.dat",
          "buckley-leverett-100x1.dat"};
}

// Copies a bundled deck into `dir` and runs the simulator on it there; returns the deck's path.
std::string RunExample(const TScratchDir& dir, const std::string& deck) {
  // The copy keeps the results, written beside the deck, inside the scratch folder. The checks
  // here are EXPECT because a function that returns a value cannot use the fatal assertions, so a
  // caller goes on after a failed run.
  fs::copy_file(test::ExamplePath(deck), dir.File(deck));
  const test::TRunResult run = test::RunPalvaneExe(dir.Path(), {deck});
  EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
  // The report on standard output is searched as well as the exit code, so a fatal message fails
  // the test even with status 0.
  EXPECT_EQ(run.Stdout.find("FATAL"), std::string::npos) << run.Stdout;
  return dir.File(deck);
}

// Turns a year-month-day text back into the simulator's day count. The number of parts is tested
// first, so the indexing is never reached with too few; a bad date fails the test and yields 0.
double DayNumber(const std::string& date) {
  const TStrVector parts = SplitString(date, '-');
  int year = 0, month = 0, day = 0;
  double number = 0.0;
  EXPECT_TRUE(parts.size() == 3 && ParseInteger(parts[0], year) && ParseInteger(parts[1], month) &&
              ParseInteger(parts[2], day) && TryEncodeDate(year, month, day, number))
      << date;
  return number;
}

// Puts the values read back into a state of the case `deck` and writes the map and well files
// again with the simulator's own writers, under `base` + extension.
void WriteAgain(const TCase& deck, const TRunResults& results, const std::string& base) {
  // Works on a copy, so the caller's case keeps its own start date.
  TCase c = deck;
  TState st;
  AllocateStateMaps(c, st);
  // Wells and monitors start as the deck has them; the history read back then overwrites their
  // values row by row.
  st.Wells = c.Wells;
  st.Monitors = c.Monitors;
  TRunFiles files;
  files.PresFile.open(base + ".pres");
  files.SwFile.open(base + ".sw");
  files.WellFile.open(base + ".well");
  // The first section's date serves as the start of the run, so the dates come from the files read
  // back and not from the deck.
  c.StartDate = DayNumber(results.SectionDates[0]);
  // Sections count from 0, whereas wells, monitors and blocks count from 1.
  for (int s = 0; s < results.NSections; ++s) {
    // The heading fields (report step, step size, time and date) come from the pressure section
    // alone and head both maps. A saturation file whose headings differed from these would
    // therefore show up in the byte comparison.
    const TMapSection& p = results.PressureMap.Sections[s];
    st.ReportStep = p.ReportStep;
    st.ReportStepSize = p.StepSize;
    st.CumTime = p.CumTime;
    st.CurrentDate = DayNumber(p.Date);
    st.Pressure = p.Values;
    st.WaterSat = results.SaturationMap.Sections[s].Values;
    WriteMaps(c, st, files);
  }
  WriteWellHeader(c, st, files.WellFile);
  const TWellHistory& history = results.WellHistory;
  // The state is held at a single step whose values sit at index 1; each row of the history is put
  // there in turn and written, so no full history has to be rebuilt.
  st.NSteps = 1;
  // Two elements give the status an index 1. Every well counts as open at this one step, also one
  // that the schedule closes, since no status is taken from the columns read back.
  for (int w = 1; w <= c.NWells; ++w) st.Wells[w].Status.assign(2, "OPEN");
  for (int m = 1; m <= c.NMonitors; ++m) DimVector(st.Monitors[m].Values, 1);
  // One pass per time: all columns of the row are put into the state first, and only then is the
  // row written.
  for (std::size_t row = 0; row < history.Times.size(); ++row) {
    st.CurrentDate = DayNumber(history.Dates[row]);
    st.CumTime = history.Times[row];
    for (std::size_t col = 0; col < history.Columns.size(); ++col) {
      const TWellColumn& column = history.Columns[col];
      const double value = history.Values[col][row];
      // A positive monitor number marks a monitor's column; any other column belongs to a well and
      // is sorted by its quantity below.
      if (column.Monitor > 0) {
        st.Monitors[column.Monitor].Values[1] = value;
        continue;
      }
      TWell& well = st.Wells[column.Well];
      // Gives the histories room for index 1. This repeats for each column of the well, but once
      // the size is 2 it changes nothing, so values set from earlier columns of the row stay.
      for (TVector* h : {&well.OprHist, &well.WprHist, &well.LprHist, &well.WirHist, &well.BhpHist})
        h->resize(2);
      if (column.Quantity == "OPR") well.OprHist[1] = value;
      if (column.Quantity == "WPR") well.WprHist[1] = value;
      if (column.Quantity == "LPR") well.LprHist[1] = value;
      if (column.Quantity == "WIR") well.WirHist[1] = value;
      if (column.Quantity == "BHP") well.BhpHist[1] = value;
      // The three totals are single running values of the well, not histories, so they are set
      // without an index.
      if (column.Quantity == "OPT") well.CumOil = value;
      if (column.Quantity == "WPT") well.CumWater = value;
      if (column.Quantity == "WIT") well.CumInj = value;
    }
    WriteWellRow(c, st, files.WellFile);
  }
  // Closing writes out what is still buffered, since the caller compares the files as soon as this
  // returns.
  files.PresFile.close();
  files.SwFile.close();
  files.WellFile.close();
}

// Read back and written again by the simulator's writers, the files of a run are the same to the
// byte: the reader takes every value and every heading the run wrote.
TEST(RealRun, TheResultFilesReadBackGiveTheValuesTheRunWrote) {
  // The schedule deck closes a well; the heterogeneous one has null blocks and a monitor.
  for (const char* deck :
       {"waterflood-3x2-schedule.dat",
        kSanitized ? "quarter-five-spot-10x10.dat" : "heterogeneous-five-spot-15x15.dat"}) {
    TScratchDir dir("palvane-view-run");
    TCase c;
    // RunExample is evaluated first, as the argument, so the results exist by the time the deck is
    // read.
    ReadViewerDeck(c, RunExample(dir, deck));
    // This test needs the well history besides the maps; the VTK test below passes false and uses
    // the maps alone.
    const TRunResults results = ReadRunResults(c, true);
    EXPECT_TRUE(results.Summary.Finished) << deck;
    // With more than three sections the comparison covers repeated headings and changing maps, not
    // just the initial state.
    EXPECT_GT(results.NSections, 3) << deck;
    // WorkDir is joined to the name without a separator, so it has to bring its own.
    const std::string base = c.WorkDir + c.ModelName;
    WriteAgain(c, results, dir.File("again"));
    for (const char* ext : {".pres", ".sw", ".well"})
      EXPECT_EQ(test::ReadTextFile(dir.File("again") + ext), test::ReadTextFile(base + ext))
          << deck << ext;
  }
}

// ---- The executable ------------------------------------------------------------------------

struct TViewRun {
  // The start value stands for a viewer that did not exit normally, for instance one ended by a
  // signal.
  int ExitCode = -1;
  std::string Stdout, Stderr;
};

// Runs the viewer from within `dir` through the shell, which splits `args` into words, and gives
// back both streams. They pass through view.out and view.err in the scratch folder, which each
// call overwrites.
TViewRun RunViewerExe(const TScratchDir& dir, const std::string& args) {
  const fs::path exe = fs::path(PALVANE_EXE).parent_path() / "palvane-view";
  const std::string command = "cd '" + dir.Path().string() + "' && '" + exe.string() + "' " + args +
                              " >view.out 2>view.err";
  const int status = std::system(command.c_str());
  TViewRun run;
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.Stdout = test::ReadTextFile(dir.File("view.out"));
  run.Stderr = test::ReadTextFile(dir.File("view.err"));
  return run;
}

TEST(RealRun, TheExecutableWritesThePageAndTheSeriesOfEveryExample) {
  for (const std::string& deck : ExampleDecks()) {
    TScratchDir dir("palvane-view-run");
    RunExample(dir, deck);
    // The stem drops the folder and the extension: "waterflood-3x2.dat" gives "waterflood-3x2",
    // the base name of the outputs.
    const std::string name = fs::path(deck).stem().string();
    const TViewRun html = RunViewerExe(dir, deck);
    EXPECT_EQ(html.ExitCode, 0) << deck << ": " << html.Stderr;
    // The whole output is compared, so one page must be reported by exactly this one line.
    EXPECT_EQ(html.Stdout, "Wrote " + name + ".html\n");
    EXPECT_TRUE(fs::exists(dir.File(name + ".html"))) << deck;
    const TViewRun vtk = RunViewerExe(dir, "--vtk " + deck);
    EXPECT_EQ(vtk.ExitCode, 0) << deck << ": " << vtk.Stderr;
    EXPECT_TRUE(fs::exists(dir.File(name + ".pvd"))) << deck;
    // The numbering of the series starts at 000.
    EXPECT_TRUE(fs::exists(dir.File(name + "_000.vtr"))) << deck;
    // Looks through the whole folder after both runs: no temporary .part file may be left behind.
    for (const auto& entry : fs::directory_iterator(dir.Path()))
      EXPECT_NE(entry.path().extension(), ".part") << entry.path();
  }
}

// Every cell of every data set that VTK reads from the export of an example holds the value of
// its block in the map section of that time.
TEST(RealRun, VtkReadsTheSeriesOfEveryExampleAsItsMapsHaveIt) {
  PALVANE_REQUIRE_TOOL(test::VtkAvailable(), "VTK's Python package (python3-vtk9)");
  for (const std::string& deck : ExampleDecks()) {
    SCOPED_TRACE(deck);
    TScratchDir dir("palvane-view-run");
    TCase c;
    ReadViewerDeck(c, RunExample(dir, deck));
    // The same files are read here in the test's own process, which gives the values to hold VTK's
    // reading against.
    const TRunResults results = ReadRunResults(c, false);
    ASSERT_EQ(RunViewerExe(dir, "--vtk " + deck).ExitCode, 0);
    const test::TVtkRead read = test::ReadWithVtk(dir.Path(), c.ModelName + ".pvd");
    ASSERT_EQ(read.Run.ExitCode, 0) << read.Run.Stdout << read.Run.Stderr;
    // One data set per map section; asserted because the loop indexes the sets by section.
    ASSERT_EQ(read.Sets.size(), static_cast<std::size_t>(results.NSections));
    for (int s = 0; s < results.NSections; ++s) {
      const test::TVtkDataSet& set = read.Sets[static_cast<std::size_t>(s)];
      // Times and cell values are compared exactly, so the export has to keep every digit that the
      // map files give.
      EXPECT_EQ(set.Time, results.SectionTimes[s]) << "section " << s;
      // The grid is a single layer of cells, hence the 1 in the third direction.
      ASSERT_EQ(set.Cells, (std::vector<int>{c.Nx, c.Ny, 1})) << "section " << s;
      // Each entry pairs an array name of the export with the map it comes from and whether the
      // run wrote that map.
      for (const auto& [name, map, present] :
           {std::tuple{"Pressure", &results.PressureMap, results.HasPressure},
            std::tuple{"WaterSaturation", &results.SaturationMap, results.HasSaturation}}) {
        // A map that the run did not write must be absent from the data set, not present with
        // filler values.
        ASSERT_EQ(set.Arrays.count(name), present ? 1u : 0u) << name;
        if (!present) continue;
        const std::vector<double>& cells = set.Arrays.at(name);
        ASSERT_EQ(cells.size(), static_cast<std::size_t>(c.NBlocks)) << name;
        // Blocks are numbered from 1 and VTK's cells from 0, hence the minus one. The fatal
        // assertion stops at the first wrong cell instead of reporting a whole grid of them.
        for (int j = 1; j <= c.Ny; ++j)
          for (int i = 1; i <= c.Nx; ++i)
            ASSERT_EQ(cells[static_cast<std::size_t>(BlockNumber(c, i, j) - 1)],
                      map->Sections[s].Values[i][j])
                << name << " of block (" << i << "," << j << ") in section " << s;
      }
    }
  }
}

TEST(RealRun, AFaultyRunLeavesTheOldPageAndSaysWhyOnOneLine) {
  TScratchDir dir("palvane-view-run");
  RunExample(dir, "waterflood-3x2.dat");
  // The old page holds a text that the viewer would not write, so any rewriting of it shows.
  test::WriteTextFile(dir.File("waterflood-3x2.html"), "the page of an earlier run\n");
  std::vector<std::string> sw = test::ReadLines(dir.File("waterflood-3x2.sw"));
  sw[6] = "0.200000\tnot-a-number\t0.200000\t";
  std::string text;
  for (const std::string& line : sw) text += line + "\n";
  test::WriteTextFile(dir.File("waterflood-3x2.sw"), text);

  const TViewRun run = RunViewerExe(dir, "waterflood-3x2.dat");
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Stdout, "");
  EXPECT_EQ(run.Stderr,
            "palvane-view: waterflood-3x2.sw:7: expected a real number (value of block (2,2)), "
            "found \"not-a-number\"\n");
  // The fault was met before the page was replaced, so the earlier text has to be there unchanged.
  EXPECT_EQ(test::ReadTextFile(dir.File("waterflood-3x2.html")), "the page of an earlier run\n");
  EXPECT_FALSE(fs::exists(dir.File("waterflood-3x2.html.part")));

  // The saturation file is still broken, so the message expected below also shows that a missing
  // pressure file is reported ahead of it.
  fs::remove(dir.File("waterflood-3x2.pres"));
  const TViewRun vtk = RunViewerExe(dir, "--vtk waterflood-3x2.dat");
  EXPECT_EQ(vtk.ExitCode, 1);
  EXPECT_EQ(vtk.Stderr, "palvane-view: waterflood-3x2.pres: cannot open the pressure map file\n");
  // Neither the index of the series nor its first member may exist after a failure.
  EXPECT_FALSE(fs::exists(dir.File("waterflood-3x2.pvd")));
  EXPECT_FALSE(fs::exists(dir.File("waterflood-3x2_000.vtr")));

  // A deck that does not exist is an error of the run, status 1, unlike an unusable command line,
  // which gives 2.
  const TViewRun missing = RunViewerExe(dir, "nothing.dat");
  EXPECT_EQ(missing.ExitCode, 1);
  EXPECT_EQ(missing.Stderr, "palvane-view: nothing.dat: cannot open the input data file\n");
}

// A command line the viewer cannot use says why on its first line, then the usage; nothing is
// read or written.
TEST(RealRun, AnUnusableViewerCommandLineSaysWhyAndExitsWithTwo) {
  const struct {
    // The arguments as typed, and the reason expected after the program's name on the first line
    // of standard error.
    const char* args;
    std::string problem;
  } cases[] = {
      {"", "give the deck or the run's report"},
      {"--vtk", "give the deck or the run's report"},
      {"--ensemble", "give the ensemble folder"},
      {"a.dat b.dat", "one input data file only, found \"a.dat\" and \"b.dat\""},
      {"--html a.dat", "unknown option --html"},
      {"--vtk --keyword a.dat", "one of --vtk, --keyword, --match, --optimize and --ensemble only"},
      {"--optimize a.dat", "give the deck and the setup file: palvane-view --optimize CASE.dat SETUP"},
      {"--quiet a.dat", "--quiet and --grid-files are options of palvane, not of palvane-view"},
      {"a.dat --output-dir", "option --output-dir needs a value"},
      {"--name runs/k7 a.dat", "the case name must be a file name without a folder, found \"runs/k7\""},
      {"--ensemble ens --output-dir runs",
       "--output-dir and --name go with a deck or a report, not with --ensemble"},
      {"--name k7 runs/a/k7.out", "the report names the case: --name goes with a deck"},
      {"--output-dir runs/a runs/a/case.out",
       "give the report as DIR/CASE.out or as --output-dir DIR CASE.out, not both"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // None of the decks and reports named in the cases exist in this empty folder, so the command
    // line has to be refused before any file is looked for.
    TScratchDir dir("palvane-view-usage");
    const TViewRun usage = RunViewerExe(dir, c.args);
    EXPECT_EQ(usage.ExitCode, 2);
    EXPECT_EQ(usage.Stdout, "");
    const std::vector<std::string> lines = test::SplitLines(usage.Stderr);
    // One line for the reason and four of usage; asserted because the lines are indexed next.
    ASSERT_EQ(lines.size(), 5u) << usage.Stderr;
    EXPECT_EQ(lines[0], "palvane-view: " + c.problem);
    EXPECT_TRUE(lines[1].starts_with("usage: palvane-view [--vtk | --keyword | --match]"));
    EXPECT_EQ(lines[4], "       palvane-view --ensemble DIR");
  }
}

TEST(RealRun, HelpGoesToStandardOutputWithStatusZero) {
  // The last entry names a deck that does not exist and a mode besides: asking for help takes
  // precedence over both.
  for (const char* option : {"--help", "-h", "--vtk --help x.dat"}) {
    SCOPED_TRACE(option);
    TScratchDir dir("palvane-view-help");
    const TViewRun help = RunViewerExe(dir, option);
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_EQ(help.Stderr, "");
    EXPECT_TRUE(help.Stdout.starts_with("usage: palvane-view ")) << help.Stdout;
    // Only the presence of each option and section is checked, so the wording of the help can
    // change freely.
    for (const std::string part : {"--output-dir DIR", "--name NAME", "CASE.out", "--vtk",
                                   "--keyword", "--match", "--ensemble DIR", "Exit status"})
      EXPECT_NE(help.Stdout.find(part), std::string::npos) << part;
    // Help must not go on to make a page for the deck named beside it.
    EXPECT_FALSE(fs::exists(dir.File("x.html")));
  }
}

// A run made with --output-dir is viewed by its deck with the same --output-dir, or by its report
// alone: either way the viewer reads the run's files from that folder (the deck's folder holds
// none) and writes its own there, the page that the same files give beside their deck.
TEST(RealRun, ARunInItsOwnFolderIsViewedByDeckOrByReport) {
  TScratchDir dir("palvane-view-output-dir");
  const std::string name = "waterflood-3x2";
  // The folder "decks" holds the deck of the run, while "copy" gets a second deck and later the
  // run's files, to serve as the ordinary case of results beside their deck.
  for (const char* folder : {"decks", "copy"}) {
    fs::create_directory(dir.Path() / folder);
    fs::copy_file(test::ExamplePath(name + ".dat"), dir.Path() / folder / (name + ".dat"));
  }
  // The test never creates runs/a itself: the simulator has to make the folder given by
  // --output-dir.
  ASSERT_EQ(test::RunPalvaneExe(dir.Path(), {"--output-dir", "runs/a", "decks/" + name + ".dat"})
                .ExitCode,
            0);
  for (const auto& entry : fs::directory_iterator(dir.Path() / "runs/a"))
    fs::copy_file(entry.path(), dir.Path() / "copy" / entry.path().filename());
  ASSERT_EQ(RunViewerExe(dir, "copy/" + name + ".dat").ExitCode, 0);
  // The reference that every HTML page written into runs/a has to match byte for byte, so a page
  // must not depend on the folder it was made in.
  const std::string pageBesideTheDeck = test::ReadTextFile(dir.File("copy/" + name + ".html"));

  const struct {
    // `written` is the file that the arguments must produce, relative to the folder where the
    // viewer starts. Between them the cases cover both orders of deck and option, a trailing
    // slash, and the report given with or without its folder.
    std::string args, written;
  } cases[] = {
      {"--output-dir runs/a decks/" + name + ".dat", "runs/a/" + name + ".html"},
      {"decks/" + name + ".dat --output-dir=runs/a/", "runs/a/" + name + ".html"},
      {"runs/a/" + name + ".out", "runs/a/" + name + ".html"},
      {"--output-dir runs/a " + name + ".out", "runs/a/" + name + ".html"},
      {"--vtk runs/a/" + name + ".out", "runs/a/" + name + ".pvd"},
      {"--keyword --output-dir runs/a decks/" + name + ".dat", "runs/a/" + name + ".SWAT.inc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // Several cases write the same file, so it is removed first; otherwise the output of the case
    // before would pass for this one's.
    fs::remove(dir.File(c.written));
    const TViewRun view = RunViewerExe(dir, c.args);
    EXPECT_EQ(view.ExitCode, 0) << view.Stderr;
    // A search and not an equality, since the series and the keyword export write more than one
    // file.
    EXPECT_NE(view.Stdout.find("Wrote " + c.written), std::string::npos) << view.Stdout;
    ASSERT_TRUE(fs::exists(dir.File(c.written)));
    if (c.written.ends_with(".html")) {
      EXPECT_EQ(test::ReadTextFile(dir.File(c.written)), pageBesideTheDeck);
    }
  }
  // Still only the deck itself: neither the simulator nor the viewer may have written into the
  // folder it came from.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path() / "decks"), fs::directory_iterator()), 1);

  // A report whose deck lies beside it, the run having been started in that folder.
  fs::create_directory(dir.Path() / "here");
  fs::copy_file(test::ExamplePath(name + ".dat"), dir.File("here/" + name + ".dat"));
  // Started inside the folder "here", whereas the viewer below starts one level above it and must
  // still find the deck from the report.
  ASSERT_EQ(test::RunPalvaneExe(dir.Path() / "here", {name + ".dat"}).ExitCode, 0);
  const TViewRun beside = RunViewerExe(dir, "here/" + name + ".out");
  EXPECT_EQ(beside.ExitCode, 0) << beside.Stderr;
  EXPECT_EQ(beside.Stdout, "Wrote here/" + name + ".html\n");

  // A case named on the command line is viewed under its name.
  ASSERT_EQ(test::RunPalvaneExe(dir.Path(), {"--output-dir", "runs/n", "--name", "k7",
                                             "decks/" + name + ".dat"})
                .ExitCode,
            0);
  // The name has to be given again with the deck, because the results are called k7 and not after
  // the deck.
  const TViewRun named = RunViewerExe(dir, "--output-dir runs/n --name k7 decks/" + name + ".dat");
  EXPECT_EQ(named.ExitCode, 0) << named.Stderr;
  EXPECT_EQ(named.Stdout, "Wrote runs/n/k7.html\n");
}

// Where the viewer finds no run it says so, with the folder it looked in; a report whose deck
// is nowhere to be found names both places it looked.
TEST(RealRun, ADeckNotYetRunAsksForTheRunFirst) {
  TScratchDir dir("palvane-view-not-run");
  const std::string name = "waterflood-3x2";
  fs::create_directory(dir.Path() / "decks");
  fs::copy_file(test::ExamplePath(name + ".dat"), dir.File("decks/" + name + ".dat"));
  // The part that the first three messages share; each adds the folder in which the viewer looked.
  const std::string notRun = "no results of the case " + name + " in ";
  const struct {
    // The expected message without the program's name in front and the line break at the end,
    // which the loop adds.
    std::string args, stderrText;
  } cases[] = {
      {"decks/" + name + ".dat",
       "decks/" + name + ".dat: " + notRun + "decks/: run palvane on the deck first"},
      {"--vtk --output-dir runs/none decks/" + name + ".dat",
       "decks/" + name + ".dat: " + notRun + "runs/none/: run palvane on the deck first"},
      {"--keyword decks/" + name + ".dat",
       "decks/" + name + ".dat: " + notRun + "decks/: run palvane on the deck first"},
      {"runs/none/" + name + ".out",
       "runs/none/" + name + ".out: no report in runs/none/: run palvane on the deck first"},
      {"--output-dir runs/none " + name + ".out",
       "runs/none/" + name + ".out: no report in runs/none/: run palvane on the deck first"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const TViewRun view = RunViewerExe(dir, c.args);
    EXPECT_EQ(view.ExitCode, 1);
    EXPECT_EQ(view.Stdout, "");
    EXPECT_EQ(view.Stderr, "palvane-view: " + c.stderrText + "\n");
  }
  // Being pointed to runs/none must not make the viewer create that folder.
  EXPECT_FALSE(fs::exists(dir.Path() / "runs"));

  // From here on there is a real run in runs/a, whose report is used without its deck.
  ASSERT_EQ(test::RunPalvaneExe(dir.Path(), {"--output-dir", "runs/a", "decks/" + name + ".dat"})
                .ExitCode,
            0);
  // Renaming the deck takes it out of the folder that the report remembers, and runs/a never held
  // a copy.
  fs::rename(dir.File("decks/" + name + ".dat"), dir.File(name + ".moved"));
  const TViewRun lost = RunViewerExe(dir, "runs/a/" + name + ".out");
  EXPECT_EQ(lost.ExitCode, 1);
  EXPECT_TRUE(lost.Stderr.starts_with("palvane-view: runs/a/" + name + ".out:13: the deck " + name +
                                      ".dat of this report is neither in runs/a/ nor in " +
                                      (dir.Path() / "decks").string() + "/"))
      << lost.Stderr;
  EXPECT_FALSE(fs::exists(dir.File("runs/a/" + name + ".html")));

  // A text that opens like a report but reaches the grid size without a "WORKDIR: " line, so it
  // has to be refused as foreign.
  test::WriteTextFile(dir.File("notes.out"), "MODEL  : notes.dat\nNx   = 3\n");
  const TViewRun notes = RunViewerExe(dir, "notes.out");
  EXPECT_EQ(notes.ExitCode, 1);
  EXPECT_EQ(notes.Stderr, "palvane-view: notes.out: not a report of palvane: no \"MODEL  : \" and "
                          "\"WORKDIR: \" lines before the grid size\n");
}

// The Ny map lines after the last (or first) heading line `title` of a map file.
std::vector<std::string> MapLines(const std::string& path, const std::string& title, bool last,
                                  int ny) {
  const std::vector<std::string> lines = test::ReadLines(path);
  // The number of lines serves as "not found": it fails the range check below just as a map cut
  // short does.
  std::size_t at = lines.size();
  for (std::size_t k = 0; k < lines.size(); ++k) {
    // A search that may only match at position 0, which tests whether the line begins with the
    // title.
    if (lines[k].rfind(title, 0) != 0) continue;
    at = k;
    if (!last) break;
  }
  EXPECT_LT(at + static_cast<std::size_t>(ny), lines.size()) << path;
  if (at + static_cast<std::size_t>(ny) >= lines.size()) return {};
  return {lines.begin() + static_cast<std::ptrdiff_t>(at + 1),
          lines.begin() + static_cast<std::ptrdiff_t>(at + 1 + static_cast<std::size_t>(ny))};
}

// The keyword files that palvane-view writes of a run are the input of the next run: its maps are
// those of the first deck to the last bit, and it starts from the state where the first one ended.
TEST(RealRun, TheKeywordFilesOfARunAreTheInputOfTheNext) {
  TScratchDir dir("palvane-view-run");
  const std::string first = "waterflood-3x2";
  std::string deck = test::ReadTextFile(test::ExamplePath(first + ".dat"));
  // Replaces the first occurrence of `from` in the deck. A text that is not there fails the test,
  // but the assertion leaves only the lambda, so the deck then stays as it was and the test goes
  // on.
  const auto edit = [&deck](const std::string& from, const std::string& to) {
    const std::size_t at = deck.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    deck.replace(at, from.size(), to);
  };
  // Six porosities that try the number format: one that needs 17 digits, one with more digits than
  // a double can hold, and 0.25 written in two ways.
  edit("PORO    CONST 0.2", "PORO ALL\n0.1 0.2 0.30000000000000004\n0.123456789012345678 0.25 2.5e-1");
  test::WriteTextFile(dir.File(first + ".dat"), deck);
  ASSERT_EQ(test::RunPalvaneExe(dir.Path(), {first + ".dat"}).ExitCode, 0);
  const TViewRun written = RunViewerExe(dir, "--keyword " + first + ".dat");
  ASSERT_EQ(written.ExitCode, 0) << written.Stderr;
  // The maps that stay the same throughout a run. Pressure and saturation are left out, as they
  // change with time and are checked through the map files instead.
  const char* const keywords[] = {"ACTNUM", "PORO", "PERMX", "PERMY", "MULTX", "MULTY"};
  for (const char* keyword : keywords)
    EXPECT_NE(written.Stdout.find("Wrote " + first + "." + keyword + ".inc\n"), std::string::npos);
  // The long value comes back in the shortest form that gives the same double, and the two equal
  // ones are packed as 2*0.25.
  EXPECT_NE(test::ReadTextFile(dir.File(first + ".PORO.inc"))
                .find("\n  0.1 0.2 0.30000000000000004 0.12345678901234568 2*0.25\n"),
            std::string::npos);

  // The next deck in a folder of its own: the maps by relative names, the state by absolute ones.
  fs::create_directory(dir.Path() / "next");
  // The edits go on from the first deck as already changed, so the porosity text to be replaced is
  // the one put in above, not the bundled one.
  edit("ACTNUM  CONST 1", "INCLUDE ../" + first + ".ACTNUM.inc");
  edit("PORO ALL\n0.1 0.2 0.30000000000000004\n0.123456789012345678 0.25 2.5e-1",
       "INCLUDE ../" + first + ".PORO.inc");
  edit("PERMX   ALL\n  100 120 150\n  100 120 150", "INCLUDE ../" + first + ".PERMX.inc");
  // The first deck derived PERMY from PERMX; the next one reads it as a map of its own.
  edit("PERMY   EQUALX", "INCLUDE ../" + first + ".PERMY.inc");
  edit("MULTX   CONST 1.0", "INCLUDE ../" + first + ".MULTX.inc");
  edit("MULTY   CONST 1.0", "INCLUDE ../" + first + ".MULTY.inc");
  edit("PRESSURE CONST 3000.0\nSATURATION CONST 0.2",
       "INCLUDE " + dir.File(first + ".PRESSURE.inc") + "\nINCLUDE " + dir.File(first + ".SWAT.inc"));
  test::WriteTextFile(dir.File("next/next.dat"), deck);
  const test::TRunResult next = test::RunPalvaneExe(dir.Path() / "next", {"next.dat"});
  ASSERT_EQ(next.ExitCode, 0) << next.Stderr;
  // The exit code alone is not relied on: the output is searched for a fatal message too.
  ASSERT_EQ(next.Stdout.find("FATAL"), std::string::npos) << next.Stdout << next.Stderr;

  // The first map of the new run against the last of the old one, two lines each for the two rows
  // of the grid. Equal text means that the state passed through the keyword files without loss at
  // the printed precision.
  EXPECT_EQ(MapLines(dir.File("next/next.pres"), "-- Pressures", false, 2),
            MapLines(dir.File(first + ".pres"), "-- Pressures", true, 2));
  EXPECT_EQ(MapLines(dir.File("next/next.sw"), "-- Water saturation", false, 2),
            MapLines(dir.File(first + ".sw"), "-- Water saturation", true, 2));
  // Exporting the second run closes the circle: maps that were read from keyword files have to be
  // written again as the same bytes.
  const TViewRun rewritten = RunViewerExe(dir, "--keyword next/next.dat");
  ASSERT_EQ(rewritten.ExitCode, 0) << rewritten.Stderr;
  for (const char* keyword : keywords)
    EXPECT_EQ(test::ReadTextFile(dir.File(std::string("next/next.") + keyword + ".inc")),
              test::ReadTextFile(dir.File(first + "." + keyword + ".inc")))
        << keyword;
}

}  // namespace
}  // namespace palvane
