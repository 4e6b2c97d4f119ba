// Files of named arrays in the binary form that the field's summary, grid and restart readers
// open. Each array is a header record (its 8-character name, its element count and a 4-character
// type: "INTE", "REAL", "DOUB", "LOGI", "CHAR", "C0nn", "MESS") followed by data records of at most 1000 numbers
// or 105 strings. Every record is framed by its length in bytes, before and after, as a Fortran
// program writes an unformatted sequential file; every number is big-endian.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "core/Case.h"

namespace palvane {

class TKeywordFile {
 public:
  // Creates the file afresh among the run's checked output files; a file that cannot be created or
  // written is a TRunError "cannot write PATH: reason".
  void Create(const std::string& path);
  bool IsOpen() const { return file_.is_open(); }
  // Closes the file, its writes checked (harmless when it is not open).
  void Close();
  // Flushes the file and checks it (harmless when it is not open).
  void Flush();
  // Closes the file without checking it: the ending of a run that has already failed.
  void Abandon() { file_.close(); }

  void WriteInts(const std::string& name, const std::vector<int>& values);
  void WriteReals(const std::string& name, const std::vector<float>& values);
  void WriteDoubles(const std::string& name, const std::vector<double>& values);
  void WriteLogicals(const std::string& name, const std::vector<bool>& values);
  // A marker array without elements (type "MESS").
  void WriteMarker(const std::string& name);
  // Each string padded with blanks, or cut, to `width` characters: type "CHAR" for the usual 8,
  // "C0nn" for a width nn of 9 to 99.
  void WriteStrings(const std::string& name, const std::vector<std::string>& values,
                    std::size_t width = 8);

 private:
  void WriteHeader(const std::string& name, std::size_t count, const char* type);
  // The records of `count` elements of `width` bytes each, already big-endian in `bytes`.
  void WriteData(const std::string& bytes, std::size_t count, std::size_t width,
                 std::size_t perRecord);
  void WriteRecord(const std::string& bytes);

  std::ofstream file_;
  std::string path_;
};

// The simulator code of the file headers: the one the readers know for black-oil runs.
constexpr int kSimulatorCode = 100;
// The unit-system code of the file headers of the case: 2 for FIELD units, 1 (metric) otherwise.
int UnitSystemCode(const TCase& c);

// The widest string type the readers know.
constexpr std::size_t kLongestString = 99;

// The name of an array or a summary keyword: `text` padded with blanks, or cut, to 8 characters.
std::string KeywordText(const std::string& text);

}  // namespace palvane
