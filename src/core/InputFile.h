// A text input file read line by line or number by number, which knows its name and the number of
// the line being read, so that every input error can say where it is.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "core/Matrices.h"

namespace palvane {

class TInputFile {
 public:
  // Longest line of any text input, in bytes without the line end: far beyond what a deck needs.
  static constexpr std::size_t kMaxLineLength = 65536;

  // Opens the file for reading; false when it cannot be opened, and OpenFault() then says why. Only
  // a regular file is opened: a directory cannot be read as text, and a FIFO or a device (an
  // endless stream such as /dev/zero) would block the open or never end. Any previous file is
  // closed. A file opened is added to `filesRead` (a case's InputFilesRead) unless it is the last
  // path there already.
  bool Open(const std::string& path, std::vector<std::string>& filesRead);
  // Open for a file that no case lists among its inputs (a member's map, a state file, a result
  // file).
  bool Open(const std::string& path);
  // Why the last Open failed, e.g. "it is a directory"; empty after a successful one.
  const std::string& OpenFault() const { return openFault_; }
  // Longest line accepted from the open file, kMaxLineLength unless a reader of files with longer
  // lines by design (a map row of a wide grid) raises it after Open.
  void SetMaxLineLength(std::size_t bytes) { maxLine_ = bytes; }
  void Close();
  bool IsOpen() const { return in_.is_open(); }
  const std::string& Name() const { return name_; }
  int LineNumber() const { return line_; }

  // Reads the next whole line (without its line end); false at the end of the file. After free-format
  // numbers have been read from a line, the rest of that line comes first.
  bool ReadLine(std::string& line);

  // Reads the next whitespace-separated word (blanks, tabs and line ends separate; commas do not),
  // crossing line ends. Raises an input error naming `item` at the end of the file.
  std::string ReadWord(const std::string& item);
  // Free-format numbers, as used for list-form maps, observations and state files.
  double ReadReal(const std::string& item);
  int ReadInteger(const std::string& item);
  // Drops what is left of the line the last number was read from.
  void SkipRestOfLine();

  // Raises an input error located at the current line of this file.
  [[noreturn]] void Fail(const std::string& message) const;

 private:
  // Reads the next line of the file itself (the rest of a line does not count), without its line
  // end and without a byte-order mark before the first line. A line longer than the bound (see
  // SetMaxLineLength) or one holding a control character other than the tab (a NUL byte, say) is an input
  // error of that line: no text input holds them, and a binary file is refused before it is read
  // any further.
  bool NextFileLine(std::string& line);
  // Appends the bytes of the current line to `line` up to its line end; false at the end of the
  // file before any byte.
  bool ReadBoundedLine(std::string& line);

  std::ifstream in_;
  std::string name_;
  std::string openFault_;
  std::size_t maxLine_ = kMaxLineLength;
  int line_ = 0;
  std::string rest_;      // unread part of the current line after free-format reading
  bool hasRest_ = false;
};

// Token accessors of the readers: token k of a data line converted to the type an item needs. A
// missing token or one that does not convert raises an input error that names the item, e.g.
// `expected an integer (Nx), found "ten"`.
const std::string& TokenWord(const TStrVector& tokens, std::size_t k, const TInputFile& file,
                             const std::string& item);
int TokenInteger(const TStrVector& tokens, std::size_t k, const TInputFile& file,
                 const std::string& item);
double TokenReal(const TStrVector& tokens, std::size_t k, const TInputFile& file,
                 const std::string& item);

}  // namespace palvane
