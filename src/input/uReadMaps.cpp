#include "input/uReadMaps.h"

#include "core/uGlobalVariables.h"
#include "core/uSplitString.h"

namespace palvane {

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

std::string BlockName(int i, int j) {
  return "block (" + std::to_string(i) + "," + std::to_string(j) + ")";
}

template <class M>
void CheckMapSize(const M& map, const TInputFile& file, const std::string& item) {
  if (map.Rows() < Nx + 1 || map.Cols() < Ny + 1)
    file.Fail("the " + item + " map is read before the grid is allocated");
}

template <class M, class T>
void FillConstant(M& map, T value) {
  for (int j = 1; j <= Ny; ++j)
    for (int i = 1; i <= Nx; ++i) map[i][j] = value;
}

// The list form: Nx*Ny free-format numbers, j outer and i inner. The end of the file before the
// last one is an error (ReadNumber raises it), so no block is left at 0 unnoticed.
template <class M>
void ReadList(TInputFile& file, M& map, const std::string& item) {
  for (int j = 1; j <= Ny; ++j)
    for (int i = 1; i <= Nx; ++i) ReadNumber(file, item + " of " + BlockName(i, j), map[i][j]);
}

template <class T>
void ReadBody(TInputFile& file, const TStrVector& tokens, TMatrixOf<T>& map,
              const std::string& item, const TMatrixOf<T>* copySource) {
  CheckMapSize(map, file, item);
  const std::string& mode = TokenWord(tokens, 1, file, "form of the " + item + " map");
  if (mode == "CONST") {
    T value{};
    ConvertToken(tokens, 2, file, item, value);
    FillConstant(map, value);
  } else if (mode == "ALL") {
    ReadList(file, map, item);
  } else if (mode == "EQUALX" && copySource != nullptr) {
    for (int j = 1; j <= Ny; ++j)
      for (int i = 1; i <= Nx; ++i) map[i][j] = (*copySource)[i][j];
  } else {
    file.Fail("unknown form \"" + mode + "\" of the " + item + " map: expected CONST, ALL" +
              (copySource != nullptr ? ", EQUALX" : "") + " or an INCLUDE line");
  }
}

template <class T>
void ReadItem(TMatrixOf<T>& map, const std::string& item, const TMatrixOf<T>* copySource) {
  const TStrVector tokens = ReadDataLine(DataFile);
  if (tokens[0] != "INCLUDE") {
    ReadBody(DataFile, tokens, map, item, copySource);
    return;
  }
  TInputFile include;
  OpenIncludeFile(include, tokens, DataFile, item);
  const TStrVector first = ReadDataLine(include);
  ReadBody(include, first, map, item, copySource);
  include.Close();
}

}  // namespace

void ReadMapItem(TMatrix& map, const std::string& item, const TMatrix* copySource) {
  ReadItem(map, item, copySource);
}
void ReadMapItem(TIntMatrix& map, const std::string& item) {
  ReadItem<std::int32_t>(map, item, nullptr);
}

void ReadMapBody(TInputFile& file, const TStrVector& tokens, TMatrix& map, const std::string& item,
                 const TMatrix* copySource) {
  ReadBody(file, tokens, map, item, copySource);
}
void ReadMapBody(TInputFile& file, const TStrVector& tokens, TIntMatrix& map,
                 const std::string& item) {
  ReadBody<std::int32_t>(file, tokens, map, item, nullptr);
}

void OpenIncludeFile(TInputFile& include, const TStrVector& tokens, const TInputFile& from,
                     const std::string& item) {
  const std::string path = WorkDir + TokenWord(tokens, 1, from, "include file name of the " + item);
  if (!include.Open(path)) from.Fail("cannot open the include file " + path);
}

}  // namespace palvane
