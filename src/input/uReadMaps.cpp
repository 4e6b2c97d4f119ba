/*
 * Fills one per-block map from the input data file or an include file, with the same templates
 * serving integer and real maps. ReadItem takes the item's first line, opens the other file when
 * that line says INCLUDE, and hands the tokens to ReadBody, which picks the form. Except in the
 * copy form, values go through SetBlock, which stores them and tests the item's bound. That test
 * reads BlockActive, so the active-block map must be filled before the bounded ones, and the grid
 * must be allocated before either.
 */
#include "input/uReadMaps.h"

#include <filesystem>
#include <sstream>

#include "core/uSplitString.h"

namespace palvane {

const TMapItem kActiveMap{"active-block indicator", "ACTNUM", TValueBound::kAny};
const TMapItem kPorosityMap{"porosity", "PORO", TValueBound::kPositiveFraction};
const TMapItem kPermXMap{"x permeability", "PERMX", TValueBound::kNotNegative};
const TMapItem kPermYMap{"y permeability", "PERMY", TValueBound::kNotNegative};
const TMapItem kMultXMap{"x transmissibility multiplier", "MULTX", TValueBound::kNotNegative};
const TMapItem kMultYMap{"y transmissibility multiplier", "MULTY", TValueBound::kNotNegative};
const TMapItem kPressureMap{"initial pressure", "PRESSURE", TValueBound::kNotNegative};
const TMapItem kSaturationMap{"initial water saturation", "SWAT", TValueBound::kFraction};

namespace {

// The number types of the maps: BlockActive holds integers, every other map reals.
void ConvertToken(const TStrVector& tokens, std::size_t k, const TInputFile& file,
                  const std::string& item, std::int32_t& value) {
  value = TokenInteger(tokens, k, file, item);
}
void ConvertToken(const TStrVector& tokens, std::size_t k, const TInputFile& file,
                  const std::string& item, double& value) {
  value = TokenReal(tokens, k, file, item);
}
void ReadNumber(TInputFile& file, const std::string& item, std::int32_t& value) {
  value = file.ReadInteger(item);
}
void ReadNumber(TInputFile& file, const std::string& item, double& value) {
  value = file.ReadReal(item);
}
// A word of a keyword file as a number; what was expected when it is none.
std::string ParseNumber(const std::string& word, std::int32_t& value) {
  // The fault is returned rather than raised, so that AddKeywordValues can add the block and the
  // word to the message.
  return ParseInteger(word, value) ? std::string() : "expected an integer";
}
std::string ParseNumber(const std::string& word, double& value) {
  return ParseReal(word, value) ? std::string() : "expected a real number";
}

// map[i][j] := value, refused at the current line of `file` when an active block cannot have it.
template <class T>
void SetBlock(const TCase& c, const TInputFile& file, TMatrixOf<T>& map, const TMapItem& item,
              int i, int j, T value) {
  map[i][j] = value;
  // The bound is tested first, so the active-block map, whose bound is kAny, is stored without
  // consulting BlockActive, which it may itself be filling.
  if (item.Bound == TValueBound::kAny || c.BlockActive[i][j] <= 0) return;
  const std::string fault = BoundFault(static_cast<double>(value), item.Bound);
  if (!fault.empty())
    file.Fail(item.Name + " of " + BlockName(i, j) + " " + fault + ", found " +
              ValueText(static_cast<double>(value)));
}

// Blocks are numbered from 1 and index 0 is left over, so a 20 by 10 grid needs at least 21 rows
// and 11 columns.
template <class M>
void CheckMapSize(const TCase& c, const M& map, const TInputFile& file, const std::string& item) {
  if (map.Rows() < c.Nx + 1 || map.Cols() < c.Ny + 1)
    file.Fail("the " + item + " map is read before the grid is allocated");
}

template <class T>
void FillConstant(const TCase& c, const TInputFile& file, TMatrixOf<T>& map, const TMapItem& item,
                  T value) {
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) SetBlock(c, file, map, item, i, j, value);
}

// The list form: Nx*Ny free-format numbers, j outer and i inner. The end of the file before the
// last one is an error (ReadNumber raises it), so no block is left at 0 unnoticed.
template <class T>
void ReadList(const TCase& c, TInputFile& file, TMatrixOf<T>& map, const TMapItem& item) {
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) {
      T value{};
      ReadNumber(file, item.Name + " of " + BlockName(i, j), value);
      SetBlock(c, file, map, item, i, j, value);
    }
}

// A line of the keyword form's head: one word, perhaps followed by a remark.
bool IsKeywordLine(const TStrVector& tokens) {
  // Needs at least one token. "PORO" and "PORO -- remark" are heads; "PORO CONST 0.2" is not and
  // goes on to the other forms.
  return tokens.size() == 1 || tokens[1].compare(0, 2, "--") == 0;
}

// Widened before the product, which could overflow an int on a large grid.
long long BlockCount(const TCase& c) { return static_cast<long long>(c.Nx) * c.Ny; }

// One word of a keyword file's numbers, `v` or `n*v`, given to the blocks from number `filled`
// (counted from 0, x fastest) on. Returns the count of numbers given so far.
template <class T>
long long AddKeywordValues(const TCase& c, const TInputFile& file, const std::string& word,
                           long long filled, TMatrixOf<T>& map, const TMapItem& item) {
  int count = 1;
  std::string text = word;
  const std::size_t star = word.find('*');
  if (star != std::string::npos) {
    if (!ParseInteger(word.substr(0, star), count) || count < 1)
      file.Fail("expected a repeat count above 0 before \"*\" (" + item.Name + "), found \"" +
                word + "\"");
    text = word.substr(star + 1);
    if (text.empty()) file.Fail("the repeat \"" + word + "\" of the " + item.Name + " map has no value");
  }
  // Tested before any block is written, so the loop below stays inside the grid: with 6 blocks and
  // 5 filled, "2*0.3" is refused whole. As count is at least 1, passing also means that block
  // number `filled` exists.
  if (filled + count > BlockCount(c))
    file.Fail("the " + item.Keyword + " map holds more than its " + std::to_string(BlockCount(c)) +
              " values");
  // With Nx = 4 and 6 values given, i = 6 % 4 + 1 = 3 and j = 6 / 4 + 1 = 2. A repeat that cannot
  // be parsed is reported at its first block.
  const int i = static_cast<int>(filled % c.Nx) + 1, j = static_cast<int>(filled / c.Nx) + 1;
  T value{};
  const std::string fault = ParseNumber(text, value);
  if (!fault.empty())
    file.Fail(fault + " (" + item.Name + " of " + BlockName(i, j) + "), found \"" + text + "\"");
  for (long long k = filled; k < filled + count; ++k)
    SetBlock(c, file, map, item, static_cast<int>(k % c.Nx) + 1, static_cast<int>(k / c.Nx) + 1,
             value);
  return filled + count;
}

// The keyword form, after its head line `keyword`: numbers up to the closing "/", which must come
// after exactly Nx*Ny of them. What follows the "/" on its line is a remark.
template <class T>
void ReadKeywordBody(const TCase& c, TInputFile& file, const std::string& keyword,
                     TMatrixOf<T>& map, const TMapItem& item) {
  // Keeps a PERMY file from filling the x permeability when the wrong file is included.
  if (keyword != item.Keyword)
    file.Fail("the " + item.Name + " map needs the keyword " + item.Keyword + ", found \"" +
              keyword + "\"");
  long long filled = 0;
  std::string line;
  while (file.ReadLine(line)) {
    // The remark is cut before splitting, so a "/" inside it cannot close the map. Without "--",
    // find returns npos and substr keeps the whole line.
    for (std::string word : SplitString(line.substr(0, line.find("--")), ' ')) {
      const bool closing = !word.empty() && word.back() == '/';
      // The mark may touch the last number: "0.2/" gives 0.2 and then closes, while a lone "/"
      // becomes empty and gives no value.
      if (closing) word.pop_back();
      if (!word.empty()) filled = AddKeywordValues(c, file, word, filled, map, item);
      if (!closing) continue;
      if (filled < BlockCount(c))
        file.Fail("the " + keyword + " map ends after " + std::to_string(filled) + " of its " +
                  std::to_string(BlockCount(c)) + " values");
      return;
    }
  }
  // Reached even when all the values were given, because the closing mark itself is required.
  file.Fail("end of file before the closing \"/\" of the " + keyword + " map");
}

template <class T>
void ReadBody(const TCase& c, TInputFile& file, const TStrVector& tokens, TMatrixOf<T>& map,
              const TMapItem& item, bool included, const TMatrixOf<T>* copySource) {
  CheckMapSize(c, map, file, item.Name);
  if (included && IsKeywordLine(tokens)) {
    ReadKeywordBody(c, file, tokens[0], map, item);
    return;
  }
  const std::string& mode = TokenWord(tokens, 1, file, "form of the " + item.Name + " map");
  if (mode == "CONST") {
    T value{};
    ConvertToken(tokens, 2, file, item.Name, value);
    FillConstant(c, file, map, item, value);
  } else if (mode == "ALL") {
    ReadList(c, file, map, item);
  } else if (mode == "EQUALX" && copySource != nullptr) {
    // Copied without SetBlock, so no bound is tested here: the source must already be filled,
    // cover the grid and have been read under an equally strict bound, as the two permeabilities
    // are.
    for (int j = 1; j <= c.Ny; ++j)
      for (int i = 1; i <= c.Nx; ++i) map[i][j] = (*copySource)[i][j];
  } else {
    file.Fail("unknown form \"" + mode + "\" of the " + item.Name + " map: expected CONST, ALL" +
              (copySource != nullptr ? ", EQUALX" : "") + " or an INCLUDE line");
  }
}

template <class T>
TLineRange ReadItem(TCase& c, TInputFile& file, TMatrixOf<T>& map, const TMapItem& item,
                    const TMatrixOf<T>* copySource) {
  const TStrVector tokens = ReadDataLine(file);
  TLineRange lines{file.LineNumber(), file.LineNumber()};
  if (tokens[0] != "INCLUDE") {
    ReadBody(c, file, tokens, map, item, false, copySource);
    lines.Last = file.LineNumber();
    return lines;
  }
  TInputFile include;
  OpenIncludeFile(c, include, tokens, file, item.Name);
  // The returned range stays the single INCLUDE line, since the include file counts its own lines.
  // Includes do not nest: ReadBody has no INCLUDE form.
  ReadBody(c, include, ReadDataLine(include), map, item, true, copySource);
  return lines;
}

}  // namespace

TLineRange ReadMapItem(TCase& c, TInputFile& file, TMatrix& map, const TMapItem& item,
                       const TMatrix* copySource) {
  return ReadItem(c, file, map, item, copySource);
}
TLineRange ReadMapItem(TCase& c, TInputFile& file, TIntMatrix& map, const TMapItem& item) {
  // The type is named because nullptr gives the compiler nothing to deduce it from; it also rules
  // out EQUALX for integer maps.
  return ReadItem<std::int32_t>(c, file, map, item, nullptr);
}

void ReadMapBody(const TCase& c, TInputFile& file, const TStrVector& tokens, TMatrix& map,
                 const TMapItem& item, bool included, const TMatrix* copySource) {
  ReadBody(c, file, tokens, map, item, included, copySource);
}

std::string BlockName(int i, int j) {
  return "block (" + std::to_string(i) + "," + std::to_string(j) + ")";
}

std::string BoundFault(double value, TValueBound bound) {
  switch (bound) {
    case TValueBound::kPositive:
      return value > 0.0 ? "" : "must be above 0";
    case TValueBound::kNotNegative:
      return value < 0.0 ? "must not be negative" : "";
    case TValueBound::kFraction:
      return value < 0.0 || value > 1.0 ? "must lie between 0 and 1" : "";
    case TValueBound::kPositiveFraction:
      return value > 0.0 && value <= 1.0 ? "" : "must be above 0 and at most 1";
    case TValueBound::kAny:
      break;
  }
  return "";
}

std::string IncludePath(const TCase& c, const std::string& name) {
  // Joined without a separator, so WorkDir must be empty or already end in one, as
  // DeriveModelNames leaves it.
  return std::filesystem::path(name).is_absolute() ? name : c.WorkDir + name;
}

void OpenIncludeFile(TCase& c, TInputFile& include, const TStrVector& tokens,
                     const TInputFile& from, const std::string& item) {
  const std::string path =
      IncludePath(c, TokenWord(tokens, 1, from, "include file name of the " + item));
  // Recorded before the file is opened, so the line is listed even when opening fails.
  c.FileNameLines.push_back(from.LineNumber());
  if (!include.Open(path, c.InputFilesRead))
    from.Fail("cannot open the include file " + path + ": " + include.OpenFault());
}

// The stream's default format keeps six significant digits and switches to exponents, so 1e-9
// stays readable where std::to_string would give 0.000000.
std::string ValueText(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

}  // namespace palvane
