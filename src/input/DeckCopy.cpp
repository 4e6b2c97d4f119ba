#include "input/DeckCopy.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/Errors.h"
#include "core/OutputFiles.h"
#include "core/uSplitString.h"

namespace palvane {

namespace {

std::vector<std::string> DeckLines(const std::string& deckPath) {
  std::ifstream in(deckPath, std::ios::binary);
  if (!in) throw TRunError("cannot read the input data file " + deckPath + " again for its copy");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool HoldsBlank(const std::string& path) { return path.find_first_of(" \t,") != std::string::npos; }

// `line` with its token 1 (a file name relative to `workDir`, or absolute) made absolute, or, when
// the absolute path holds a blank, relative to the copy's folder `copyFolder` (a canonical path)
// if that one does not: a folder with a blank above both the deck and its copy is then left out.
std::string WithAbsoluteFileName(const std::string& line, const std::string& workDir,
                                 const std::filesystem::path& copyFolder) {
  const TStrVector tokens = SplitString(line, ' ');
  if (tokens.size() < 2) return line;
  const std::size_t start = line.find(tokens[1], line.find(tokens[0]) + tokens[0].size());
  if (start == std::string::npos) return line;
  namespace fs = std::filesystem;
  const fs::path name(tokens[1]);
  const std::string absolute =
      fs::absolute(name.is_absolute() ? name : fs::path(workDir) / name).lexically_normal().string();
  std::string named = absolute;
  if (HoldsBlank(absolute)) {
    std::error_code error;
    named = fs::weakly_canonical(absolute, error).lexically_relative(copyFolder).string();
    if (error || named.empty() || HoldsBlank(named))
      throw TRunError("the file " + absolute + " cannot be named in a deck line: its path holds a blank");
  }
  return line.substr(0, start) + named + line.substr(start + tokens[1].size());
}

// `line` with its token `token` (tokens as the deck reader splits them) replaced by `text`.
std::string WithToken(const std::string& line, int token, const std::string& text) {
  const TStrVector tokens = SplitString(line, ' ');
  if (token < 0 || static_cast<std::size_t>(token) >= tokens.size())
    throw TRunError("the deck line \"" + line + "\" has no token " + std::to_string(token + 1) + " to replace");
  std::size_t start = 0;
  for (int k = 0; k <= token; ++k) {
    start = line.find(tokens[static_cast<std::size_t>(k)], start);
    if (k < token) start += tokens[static_cast<std::size_t>(k)].size();
  }
  return line.substr(0, start) + text + line.substr(start + tokens[static_cast<std::size_t>(token)].size());
}

}  // namespace

void WriteDeckCopy(const std::string& deckPath, const std::string& workDir,
                   const std::vector<TDeckReplacement>& replacements,
                   const std::vector<int>& fileNameLines, const std::string& copyPath) {
  const std::vector<std::string> lines = DeckLines(deckPath);
  // A copy beside the deck finds the files by the names the deck gives them.
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path copyParent = fs::path(copyPath).parent_path();
  const fs::path deckFolder = fs::weakly_canonical(workDir.empty() ? fs::path(".") : fs::path(workDir), error);
  const fs::path copyFolder = fs::weakly_canonical(copyParent.empty() ? fs::path(".") : copyParent, error);
  const bool beside = deckFolder == copyFolder;
  TRunFiles files;  // the copy's own list of open files: it is closed before this returns
  std::ofstream copy;
  CreateOutputFile(files, copy, copyPath);
  for (int number = 1; number <= static_cast<int>(lines.size()); ++number) {
    const std::string& line = lines[static_cast<std::size_t>(number - 1)];
    bool replaced = false;
    std::string changed = line;
    for (const TDeckReplacement& r : replacements) {
      if (r.Token >= 0) {
        if (number == r.Lines.First) changed = WithToken(changed, r.Token, r.Text);
        continue;
      }
      if (number < r.Lines.First || number > r.Lines.Last) continue;
      replaced = true;
      if (number == r.Lines.First) copy << r.Text << '\n';
    }
    if (replaced) continue;
    if (changed != line) {
      copy << changed << '\n';
      continue;
    }
    const bool namesFile =
        !beside && std::find(fileNameLines.begin(), fileNameLines.end(), number) != fileNameLines.end();
    copy << (namesFile ? WithAbsoluteFileName(line, workDir, copyFolder) : line) << '\n';
  }
  CloseOutputFile(files, copy);
}

}  // namespace palvane
