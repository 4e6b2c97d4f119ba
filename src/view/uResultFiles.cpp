/*
 * Reads back the text files that a run of a deck wrote (pressure and saturation maps, well
 * history, gradient file, report) and checks them against that deck. ReadRunResults chooses the
 * files by the deck's output switches, calls a reader for each, compares their row counts and only
 * then merges the section times. Map, well and gradient readers go strictly line by line: the
 * small helpers fetch the line that must come next and fail with the file's position when it
 * differs. The report reader instead scans for lines it knows and passes over the rest.
 * ReadReportHeader stands apart, since it needs a path but no deck. Grid, well, monitor and
 * observation indices are 1-based throughout.
 */
#include "view/uResultFiles.h"

#include <algorithm>

#include "core/Errors.h"
#include "core/OutputFiles.h"
#include "core/InputFile.h"
#include "core/TextFormats.h"
#include "core/uSplitString.h"

namespace palvane {

namespace {

// A text shorter than the prefix compares unequal, so callers need no length check before they cut
// the prefix off with substr.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Strips spaces and tabs only; a text of nothing else gives the empty string, which IsBlank and
// the checks for missing fields build on.
std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool IsBlank(const std::string& line) { return Trim(line).empty(); }

// Opens a result file; a file that is not there is an error of that file. A row of a map holds Nx
// values and a row of the well history a few per well and monitor, each within 32 bytes.
void OpenResultFile(const TCase& c, TInputFile& file, const std::string& path,
                    const std::string& what) {
  if (!file.Open(path)) throw TInputError(path, 0, "cannot open the " + what);
  // The count is an upper bound for either kind of file: a producer writes six columns and an
  // injector three, so nine cover a well of either kind. With Nx = 100, 10 wells and 2 monitors it
  // is 100 + 90 + 2 + 2 = 194 columns, which adds 6208 bytes to the limit. The max with 0 keeps a
  // negative count from turning into a huge unsigned one.
  const std::size_t columns = static_cast<std::size_t>(std::max(c.Nx, 0)) +
                              9 * static_cast<std::size_t>(std::max(c.NWells, 0)) +
                              static_cast<std::size_t>(std::max(c.NMonitors, 0)) + 2;
  file.SetMaxLineLength(TInputFile::kMaxLineLength + 32 * columns);
}

// The next line, which must exist.
std::string NextLine(TInputFile& file, const std::string& expected) {
  std::string line;
  if (!file.ReadLine(line)) file.Fail("end of file where " + expected + " is expected");
  return line;
}

// The next line, which must begin with `prefix`; returns what follows the prefix.
std::string NextLineAfter(TInputFile& file, const std::string& prefix) {
  const std::string line = NextLine(file, "\"" + prefix + "\"");
  if (!StartsWith(line, prefix))
    file.Fail("expected a line beginning with \"" + prefix + "\", found \"" + line + "\"");
  return line.substr(prefix.size());
}

// The "MODEL: name.dat" line that opens the map and well files.
void ExpectModelLine(const TCase& c, TInputFile& file) {
  // The whole line is compared without trimming, so results of a deck with another model name are
  // refused before any value is read.
  const std::string expected = "MODEL: " + c.ModelName + ".dat";
  const std::string line = NextLine(file, "\"" + expected + "\"");
  if (line != expected) file.Fail("expected \"" + expected + "\", found \"" + line + "\"");
}

// A number of days written as "<value> days" after a heading label.
double DaysAfter(TInputFile& file, const std::string& prefix, const std::string& item) {
  // The text "30 days" after the prefix splits into "30" and "days" and gives 30; a missing unit,
  // another unit or a further word fails.
  const TStrVector words = SplitString(NextLineAfter(file, prefix));
  const double days = TokenReal(words, 0, file, item);
  if (words.size() != 2 || words[1] != "days")
    file.Fail("expected the " + item + " followed by \"days\"");
  return days;
}

// The date after the colon of a "-- Date ... : " heading line.
std::string DateAfter(TInputFile& file) {
  const std::string rest = NextLineAfter(file, "-- Date");
  // The first colon ends the label, so a date that itself holds colons is kept whole. A heading
  // without a colon yields an empty date and fails in the same way as one with nothing after it.
  const std::size_t colon = rest.find(':');
  const std::string date = colon == std::string::npos ? "" : Trim(rest.substr(colon + 1));
  if (date.empty()) file.Fail("expected a date after \"-- Date ... :\"");
  return date;
}

// The Ny lines of Nx values of one map section.
TMatrix ReadMapValues(const TCase& c, TInputFile& file) {
  TMatrix values;
  // The first index is the column i and the second the line j, both from 1, so the values of one
  // file line are spread over the first index.
  DimMatrix(values, c.Nx, c.Ny);
  for (int j = 1; j <= c.Ny; ++j) {
    const std::string line = NextLine(file, "map line " + std::to_string(j));
    const TStrVector words = SplitString(line);
    // A line whose first word is empty counts as 0 values, so a blank line is reported as holding
    // none. This relies on SplitString returning at least one word for such a line.
    const int count = words[0].empty() ? 0 : static_cast<int>(words.size());
    if (count != c.Nx)
      file.Fail("expected " + std::to_string(c.Nx) + " values in map line " + std::to_string(j) +
                ", found " + std::to_string(count));
    for (int i = 1; i <= c.Nx; ++i)
      values[i][j] =
          TokenReal(words, static_cast<std::size_t>(i - 1), file,
                    "value of block (" + std::to_string(i) + "," + std::to_string(j) + ")");
  }
  return values;
}

// The heading and values of the section that follows; `previous` is the step before it, -1 when
// the file has no section yet.
TMapSection ReadMapSection(const TCase& c, TInputFile& file, const std::string& firstLine,
                           int previous, TMapFile& map) {
  // The initial section has no step, size or time lines, so it keeps the defaults of TMapSection
  // for them. ReadMapFile passes its ReportStep back as `previous` for the next section; that
  // default must not be negative, or the next section would be taken for the initial one too.
  TMapSection section;
  if (previous < 0) {
    if (firstLine != "-- Initial time")
      file.Fail("expected \"-- Initial time\", found \"" + firstLine + "\"");
  } else {
    const std::string prefix = "-- REPORT STEP # ";
    int step = 0;
    if (!StartsWith(firstLine, prefix) ||
        !ParseInteger(Trim(firstLine.substr(prefix.size())), step))
      file.Fail("expected \"" + prefix + FormatInt(previous + 1) + "\", found \"" + firstLine +
                "\"");
    // Steps must follow without gap or repeat: after step 3 only step 4 is accepted. The well rows
    // are later matched to the sections by position, which depends on this.
    if (step != previous + 1)
      file.Fail("report step " + FormatInt(step) + " follows report step " + FormatInt(previous));
    section.ReportStep = step;
    section.StepSize = DaysAfter(file, "-- Report step size :", "report step size");
    section.CumTime = DaysAfter(file, "-- Cumulative time  :", "cumulative time");
  }
  section.Date = DateAfter(file);
  if (map.Kind == TMapKind::kPressure) {
    const std::string unit = NextLineAfter(file, "-- Pressures (");
    // The rest of the line is the unit and its closing bracket, for example "bar)", which gives
    // "bar"; the length test refuses empty brackets.
    if (unit.size() < 2 || unit.back() != ')') file.Fail("expected \"-- Pressures (unit)\"");
    map.Unit = unit.substr(0, unit.size() - 1);
  } else {
    const std::string title = "-- Water saturation";
    if (NextLine(file, "\"" + title + "\"") != title) file.Fail("expected \"" + title + "\"");
    // Saturation headings carry no unit, so a fixed one is set. In both branches the unit belongs
    // to the whole map and is set anew with each section.
    map.Unit = "fraction";
  }
  section.Values = ReadMapValues(c, file);
  return section;
}

// The fields of a tab-separated line; the tab that ends the line closes the last field.
TStrVector SplitTabs(const std::string& line) {
  // A final tab opens no further field: "a", tab, "b", tab gives two fields, the same as without
  // the last tab. Two tabs in a row do give an empty field between them, so a missing value keeps
  // its place and does not shift the columns after it.
  TStrVector fields;
  std::size_t start = 0;
  while (start < line.size()) {
    std::size_t end = line.find('\t', start);
    if (end == std::string::npos) end = line.size();
    fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

void ExpectColumnLine(TInputFile& file, const std::vector<TWellColumn>& columns) {
  const TStrVector fields = SplitTabs(NextLine(file, "the column line"));
  // The two extra columns are the date and the time that precede the wells' and monitors' columns.
  const std::size_t expected = columns.size() + 2;
  if (fields.size() != expected)
    file.Fail("the column line has " + FormatInt(static_cast<long long>(fields.size())) +
              " columns, the wells and monitors of the deck give " +
              FormatInt(static_cast<long long>(expected)));
  if (fields[0] != "Date" || fields[1] != "Time")
    file.Fail("the column line must begin with \"Date\" and \"Time\"");
  // Titles are compared in order, because ReadWellRow assigns values by position alone. Index c is
  // column c + 3 in the message: two leading columns, and counting from 1.
  for (std::size_t c = 0; c < columns.size(); ++c)
    if (fields[c + 2] != columns[c].Title)
      file.Fail("column " + FormatInt(static_cast<long long>(c + 3)) + " is \"" + fields[c + 2] +
                "\", the deck gives \"" + columns[c].Title + "\"");
}

void ReadWellRow(TInputFile& file, const std::string& line, TWellHistory& history) {
  const TStrVector fields = SplitTabs(line);
  const std::size_t expected = 2 + history.Columns.size();
  // The count is checked before anything is stored, so that each accepted row adds one entry to
  // Dates, to Times and to each column of Values, and the same row index serves them all.
  if (fields.size() != expected)
    file.Fail("expected " + FormatInt(static_cast<long long>(expected)) + " columns, found " +
              FormatInt(static_cast<long long>(fields.size())));
  TStrVector words;
  for (const std::string& field : fields) words.push_back(Trim(field));
  if (words[0].empty()) file.Fail("missing date");
  history.Dates.push_back(words[0]);
  history.Times.push_back(TokenReal(words, 1, file, "time"));
  // Values is stored by column, then by row: Values[c][row] belongs to Columns[c].
  for (std::size_t c = 0; c < history.Columns.size(); ++c)
    history.Values[c].push_back(TokenReal(words, c + 2, file, history.Columns[c].Title));
}

// Checks a "label = integer" header line of the report file against the deck.
void ExpectGridSize(const TInputFile& file, const std::string& rest, int deckValue,
                    const std::string& name) {
  int value = 0;
  // The text is parsed first, so an unreadable number and a wrong one end in the same message,
  // which quotes the text as found.
  if (!ParseInteger(Trim(rest), value) || value != deckValue)
    file.Fail("the report has " + name + " = " + Trim(rest) + ", the deck has " +
              FormatInt(deckValue));
}

}  // namespace

TMapFile ReadMapFile(const TCase& c, const std::string& path, TMapKind kind) {
  TMapFile map;
  map.Path = path;
  // Kind must be set before the loop, since ReadMapSection chooses the expected heading by it.
  map.Kind = kind;
  TInputFile file;
  OpenResultFile(c, file, path,
                 kind == TMapKind::kPressure ? "pressure map file" : "saturation map file");
  ExpectModelLine(c, file);
  std::string line;
  while (file.ReadLine(line)) {
    // Blank lines are skipped between sections only; inside a section ReadMapSection takes each
    // line as it comes, and a blank one there fails.
    if (IsBlank(line)) continue;
    const int previous = map.Sections.empty() ? -1 : map.Sections.back().ReportStep;
    map.Sections.push_back(ReadMapSection(c, file, line, previous, map));
  }
  if (map.Sections.empty()) file.Fail("the file holds no map section");
  return map;
}

// Builds the column titles in the order the well file must have them: the wells in deck order,
// each with its quantities, then the monitors. A producer "P1" starts with "P1 [OPR]"; a monitor
// at block 3,4 ends in "[3,4]". The well or monitor index that does not apply is 0, which no real
// one has. Changing the order or the quantities here changes which files ReadWellHistory accepts.
std::vector<TWellColumn> ExpectedWellColumns(const TCase& c) {
  std::vector<TWellColumn> columns;
  for (int w = 1; w <= c.NWells; ++w) {
    const bool producer = c.Wells[w].Kind == TWellKind::kProducer;
    const std::vector<std::string> quantities =
        producer ? std::vector<std::string>{"OPR", "WPR", "LPR", "BHP", "OPT", "WPT"}
                 : std::vector<std::string>{"WIR", "BHP", "WIT"};
    for (const std::string& quantity : quantities)
      columns.push_back({c.Wells[w].Name + " [" + quantity + "]", w, 0, quantity});
  }
  for (int m = 1; m <= c.NMonitors; ++m) {
    const TMonitor& monitor = c.Monitors[m];
    columns.push_back(
        {monitor.Kind + " [" + FormatInt(monitor.I) + "," + FormatInt(monitor.J) + "]", 0, m, ""});
  }
  return columns;
}

TWellHistory ReadWellHistory(const TCase& c, const std::string& path) {
  TWellHistory history;
  history.Path = path;
  history.Columns = ExpectedWellColumns(c);
  // One list per column must exist before the first row, as ReadWellRow appends to Values[c]
  // without creating it. A file with no data rows is accepted and leaves these lists empty.
  history.Values.resize(history.Columns.size());
  TInputFile file;
  OpenResultFile(c, file, path, "well history file");
  ExpectModelLine(c, file);
  if (NextLine(file, "\"WELL DATA\"") != "WELL DATA") file.Fail("expected \"WELL DATA\"");
  if (!IsBlank(NextLine(file, "an empty line"))) file.Fail("expected an empty line");
  ExpectColumnLine(file, history.Columns);
  std::string line;
  while (file.ReadLine(line))
    if (!IsBlank(line)) ReadWellRow(file, line, history);
  return history;
}

// Scans the report and picks out known lines wherever they stand, so a report that stops early can
// still be read: Finished stays unset unless the cumulative production block was reached, and the
// fatal error lines are collected. The model name and grid size are compared with the deck where
// their lines occur.
TReportSummary ReadReportSummary(const TCase& c, const std::string& path) {
  TReportSummary summary;
  summary.Path = path;
  TInputFile file;
  OpenResultFile(c, file, path, "report file");
  bool inSummary = false;  // inside the mass-balance or production block
  std::string line;
  while (file.ReadLine(line)) {
    if (StartsWith(line, "MODEL  : ")) {
      if (line.substr(9) != c.ModelName + ".dat")
        file.Fail("the report is of model " + line.substr(9) + ", the deck is " + c.ModelName +
                  ".dat");
    } else if (StartsWith(line, "Nx   = ")) {
      ExpectGridSize(file, line.substr(7), c.Nx, "Nx");
    } else if (StartsWith(line, "Ny   = ")) {
      ExpectGridSize(file, line.substr(7), c.Ny, "Ny");
    } else if (StartsWith(line, "VOIP = ")) {
      summary.OilInPlace = Trim(line.substr(7));
    } else if (StartsWith(line, "FATAL ERROR:")) {
      summary.Fatal.push_back(line);
    } else if (line == "GLOBAL MASS BALANCE:" || line == "CUMULATIVE PRODUCTION:") {
      inSummary = true;
      summary.Finished = summary.Finished || line == "CUMULATIVE PRODUCTION:";
      // The heading is not indented, so without this jump the test below would close the block
      // that it has just opened.
      continue;
    } else if (StartsWith(line, "Elapsed time:") || StartsWith(line, "Solver time :")) {
      const std::size_t colon = line.find(':');
      // Such a line is not indented, so the test below cannot add it a second time; if a block was
      // open, it ends there.
      summary.Figures.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    }
    // Inside a block, an indented line is split at its first colon into label and value: "    Oil
    // : 12.5" gives "Oil" and "12.5". Blank lines leave the block open; any other line without
    // both the indent and a colon closes it.
    if (inSummary && StartsWith(line, "    ") && line.find(':') != std::string::npos) {
      const std::size_t colon = line.find(':');
      summary.Figures.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    } else if (inSummary && !IsBlank(line)) {
      inSummary = false;
    }
  }
  return summary;
}

namespace {

// The times and dates of the map sections: the headings give whole days, the well rows (written at
// the same report steps) give the time to three decimals.
void TakeSectionTimes(TRunResults& results) {
  // With neither map read, this takes the empty saturation map, and the results get no sections.
  const TMapFile& map = results.HasPressure ? results.PressureMap : results.SaturationMap;
  results.NSections = static_cast<int>(map.Sections.size());
  for (const TMapSection& section : map.Sections) {
    results.SectionTimes.push_back(section.CumTime);
    results.SectionDates.push_back(section.Date);
  }
  if (!results.HasWells || results.NSections == 0) return;
  const TWellHistory& history = results.WellHistory;
  // Section 0 is the initial state and has no well row, so row r belongs to section r + 1: with 4
  // sections, 3 rows replace the times 1 to 3 and time 0 stays as the map gave it. The loop has no
  // bounds check of its own; ReadRunResults must have compared the counts before.
  for (std::size_t row = 0; row < history.Times.size(); ++row)
    results.SectionTimes[row + 1] = history.Times[row];
}

std::string Count(std::size_t n) { return FormatInt(static_cast<long long>(n)); }

}  // namespace

namespace {

// The comma-separated fields of a line of the gradient file.
TStrVector CsvFields(const std::string& line) {
  // Starting with one empty field makes the count one more than the number of commas: "a,b," gives
  // three fields, the last empty, where SplitTabs would drop it.
  TStrVector fields(1);
  for (const char c : line) {
    if (c == ',')
      fields.emplace_back();
    else
      fields.back() += c;
  }
  return fields;
}

double CsvReal(const TInputFile& file, const std::string& text, const std::string& item) {
  double value = 0.0;
  if (!ParseReal(text, value)) file.Fail("the " + item + " \"" + text + "\" is not a number");
  return value;
}

// Both bounds are allowed values. The callers use most results directly as matrix indices, so the
// range check here is what keeps those accesses inside the matrices.
int CsvInteger(const TInputFile& file, const std::string& text, int low, int high, const std::string& item) {
  int value = 0;
  if (!ParseInteger(text, value) || value < low || value > high)
    file.Fail("the " + item + " \"" + text + "\" is not a whole number from " + FormatInt(low) + " to " +
              FormatInt(high));
  return value;
}

// A "# simulated,record,series,value" comment line.
void ReadSimulatedLine(const TCase& c, const TInputFile& file, const std::string& line,
                       THistoryMatch& match) {
  const TStrVector fields = CsvFields(line);
  if (fields.size() != 4) file.Fail("expected \"# simulated,record,series,value\", found \"" + line + "\"");
  const int record = CsvInteger(file, fields[1], 1, c.NObsTimes, "observation record");
  const int series = CsvInteger(file, fields[2], 1, c.NObsWells, "series number");
  // A repeated record and series overwrites the earlier value, and a pair without a line keeps the
  // 0.0 that ReadGradientCsv filled in.
  match.Simulated[record][series] = CsvReal(file, fields[3], "simulated value");
}

// The parameter kinds of the gradient rows.
constexpr const char* kKinds[] = {"PORO", "PERMX", "PERMY", "PERMH"};

// A "kind,i,j,value" row: the gradient with respect to one parameter.
void ReadGradientRow(const TCase& c, const TInputFile& file, const std::string& line,
                     THistoryMatch& match, std::vector<int>& rowsOfKind) {
  const TStrVector fields = CsvFields(line);
  if (fields.size() != 4) file.Fail("expected a row \"kind,i,j,value\", found \"" + line + "\"");
  // The 4 below is the length of kKinds and must change with it. An unknown kind leaves the search
  // at 4, and the use of kKinds[kind] further down relies on Fail not returning.
  std::size_t kind = 0;
  while (kind < 4 && fields[0] != kKinds[kind]) ++kind;
  if (kind == 4) file.Fail("the parameter kind \"" + fields[0] + "\" is not PORO, PERMX, PERMY or PERMH");
  const int i = CsvInteger(file, fields[1], 1, c.Nx, "block index i");
  const int j = CsvInteger(file, fields[2], 1, c.Ny, "block index j");
  // Maps are created when their kind first appears, so Gradients holds only the kinds in the file,
  // in the file's order. Entry k of rowsOfKind counts the rows of Gradients[k]; the two lists must
  // grow together.
  auto map = std::find_if(match.Gradients.begin(), match.Gradients.end(),
                          [&](const TGradientMap& m) { return m.Kind == kKinds[kind]; });
  if (map == match.Gradients.end()) {
    match.Gradients.push_back({kKinds[kind], {}});
    DimMatrix(match.Gradients.back().Values, c.Nx, c.Ny);
    rowsOfKind.push_back(0);
    // Appending may move the elements and leaves the old iterator invalid, so it is taken again
    // from the end.
    map = match.Gradients.end() - 1;
  }
  map->Values[i][j] = CsvReal(file, fields[3], "gradient value");
  ++rowsOfKind[static_cast<std::size_t>(map - match.Gradients.begin())];
}

}  // namespace

THistoryMatch ReadGradientCsv(const TCase& c, const std::string& path) {
  TInputFile file;
  OpenResultFile(c, file, path, "gradient file");
  THistoryMatch match;
  match.Path = path;
  // The extra row and column let record and series numbers from 1 serve as indices; index 0 is
  // unused.
  match.Simulated.assign(static_cast<std::size_t>(c.NObsTimes) + 1,
                        TVector(static_cast<std::size_t>(c.NObsWells) + 1, 0.0));
  match.Objective = CsvReal(file, Trim(NextLineAfter(file, "# objective function:")), "objective function");
  // The upper bound is the largest 32-bit signed integer, so in effect only a negative or
  // unreadable count is refused.
  match.NData = CsvInteger(file, Trim(NextLineAfter(file, "# observed data:")), 0, 2147483647, "number of observed data");
  // This column heading must be consumed before the loop, because it begins with "# simulated," as
  // well and would be read as data, failing on the word "record".
  NextLineAfter(file, "# simulated,record,series,value");
  std::string line;
  // The loop reads one line beyond the simulated values; that line stays in `line` and must be the
  // heading of the gradient rows.
  while (StartsWith(line = NextLine(file, "the line \"kind,i,j,value\""), "# simulated,"))
    ReadSimulatedLine(c, file, line, match);
  if (line != "kind,i,j,value") file.Fail("expected \"kind,i,j,value\", found \"" + line + "\"");
  // From here to the end of the file each line must be a gradient row; a blank line is not skipped
  // but fails for having one field instead of four.
  std::vector<int> rowsOfKind;
  while (file.ReadLine(line)) ReadGradientRow(c, file, line, match, rowsOfKind);
  // A kind that appears must have as many rows as the grid has blocks, which catches a file cut
  // short. A kind that does not appear is not missed.
  for (std::size_t k = 0; k < rowsOfKind.size(); ++k)
    if (rowsOfKind[k] != c.NBlocks)
      file.Fail("the file holds " + FormatInt(rowsOfKind[k]) + " rows of " + match.Gradients[k].Kind + ", the grid " +
                FormatInt(c.NBlocks) + " blocks");
  file.Close();
  return match;
}

// Takes the model and working directory from the top of a report, reading no further than the "Nx
// = " line. The model must not be empty, whereas the working directory may be, so a separate flag
// records that its line was seen.
TReportHeader ReadReportHeader(const std::string& path) {
  TInputFile file;
  if (!file.Open(path))
    throw TInputError(path, 0, "cannot open the report file: " + file.OpenFault());
  TReportHeader header;
  bool hasWorkDir = false;
  std::string line;
  while (file.ReadLine(line) && !StartsWith(line, "Nx   = ")) {
    if (StartsWith(line, "MODEL  : ")) {
      header.Model = Trim(line.substr(9));
      header.ModelLine = file.LineNumber();
    } else if (StartsWith(line, "WORKDIR:")) {
      header.WorkDir = Trim(line.substr(8));
      hasWorkDir = true;
    }
  }
  if (header.Model.empty() || !hasWorkDir)
    throw TInputError(path, 0,
                      "not a report of palvane: no \"MODEL  : \" and \"WORKDIR: \" lines before "
                      "the grid size");
  return header;
}

// Reads what the deck's switches say the run wrote; a file that is switched on but cannot be
// opened is an error. The report is read only when `withSummary` asks for it.
TRunResults ReadRunResults(const TCase& c, bool withSummary) {
  TRunResults results;
  const std::string base = OutputPath(c, "");
  results.HasPressure = c.OutputSwitches[kPresFile];
  results.HasSaturation = c.OutputSwitches[kSwFile];
  results.HasWells = c.OutputSwitches[kWellFile];
  results.HasHistoryMatch = c.AdjointOn && c.OutputSwitches[kGradFile];
  if (results.HasHistoryMatch) results.HistoryMatch = ReadGradientCsv(c, base + ".grad.csv");
  // A gradient file is enough on its own, so the deck is refused only when there is neither a map
  // nor a history match to show.
  if (!results.HasPressure && !results.HasSaturation && !results.HasHistoryMatch)
    throw TInputError(c.InputFileName, 0,
                      "the output switches of the deck write no pressure or saturation maps");
  if (results.HasPressure) results.PressureMap = ReadMapFile(c, base + ".pres", TMapKind::kPressure);
  if (results.HasSaturation)
    results.SaturationMap = ReadMapFile(c, base + ".sw", TMapKind::kWaterSaturation);
  // Both maps share one list of section times and dates, taken from the pressure map when there is
  // one, so their sections must pair up one to one.
  if (results.HasPressure && results.HasSaturation)
    if (results.SaturationMap.Sections.size() != results.PressureMap.Sections.size())
      throw TInputError(results.SaturationMap.Path, 0,
                        "the file holds " + Count(results.SaturationMap.Sections.size()) +
                            " map sections, the pressure map file " +
                            Count(results.PressureMap.Sections.size()));
  const std::size_t sections =
      (results.HasPressure ? results.PressureMap : results.SaturationMap).Sections.size();
  if (results.HasWells) results.WellHistory = ReadWellHistory(c, base + ".well");
  // Without maps there are 0 sections, and the unsigned `sections - 1` would wrap to a huge
  // number; the test skips the comparison then. Otherwise the initial section has no well row, so
  // 4 sections call for 3 rows.
  if (results.HasWells && sections > 0) {
    if (results.WellHistory.Times.size() != sections - 1)
      throw TInputError(results.WellHistory.Path, 0,
                        "the file holds " + Count(results.WellHistory.Times.size()) +
                            " report-step rows, the map files " + Count(sections - 1) +
                            " report steps");
  }
  if (withSummary) {
    results.Summary = ReadReportSummary(c, base + ".out");
    results.HasSummary = true;
  }
  // Must come after the count check above, which keeps the well rows within the list of section
  // times.
  TakeSectionTimes(results);
  return results;
}

}  // namespace palvane
