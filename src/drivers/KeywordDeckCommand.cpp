/*
 * Reads a case as a run does and writes it out as a keyword deck without simulating it. The deck
 * is first built whole in memory, then its path is compared with the input files, and only then is
 * the file created, so refused input never leaves a partly written deck.
 */
#include "drivers/KeywordDeckCommand.h"

#include <fstream>
#include <iostream>
#include <sstream>

#include "core/Case.h"
#include "core/Errors.h"
#include "core/ExitStatus.h"
#include "core/InputFile.h"
#include "core/OutputFiles.h"
#include "drivers/RunCommand.h"
#include "history/uAdjointFiles.h"
#include "reports/KeywordDeckWriter.h"

namespace palvane {

namespace {

int Refuse(const std::string& message) {
  std::cerr << "palvane: " << message << '\n';
  return kExitInputError;
}

}  // namespace

int WriteKeywordDeckCommand(const TCommandLine& line) {
  if (line.InputFile.empty()) {
    std::cerr << "palvane: --write-keyword-deck needs an input data file\n";
    return kExitUsage;
  }
  TRunOptions options = line.Options;
  std::ostringstream dropped;
  // Quiet output goes to a stream that nobody prints; `options` keeps its address, so `dropped`
  // must live as long as `options` is used.
  if (line.Quiet) options.Console = &dropped;
  TCase c;
  c.InputFileName = line.InputFile;
  TInputFile deck;
  std::ostringstream text;
  try {
    // Throwing here sends a file that cannot be opened through the same handler as a fault in its
    // contents.
    if (!deck.Open(c.InputFileName, c.InputFilesRead))
      throw TInputError(c.InputFileName, 0, "cannot open the input data file: " + deck.OpenFault());
    ReadCaseInput(c, deck, options);
    if (c.AdjointOn) RemoveAdjointFiles(c);  // nothing is run: its scratch files are not needed
    WriteKeywordDeck(c, text);
  } catch (const TInputError& error) {
    return Refuse(error.what());
  }
  MakeOutputFolder(options);
  // Joined without a separator, so OutputFolder must bring its own: "out/" and "A" give
  // "out/A.DATA".
  const std::string path = c.OutputFolder + c.ModelName + ".DATA";
  // Has to come before CreateOutputFile, which would otherwise overwrite a deck that the case was
  // read from.
  if (const TPathClash clash = FindPathClash(c.InputFilesRead, {path}); !clash.Read.empty())
    return Refuse(clash.Read + ": this input file is the keyword deck to write; nothing is written "
                  "(give the deck another name or folder: --name, --output-dir)");
  try {
    std::ofstream out;
    CreateOutputFile(out, path);
    out << text.str();
    // Closed inside the try block because buffered text may fail to reach the disk only now.
    CloseOutputFile(out, path);
  } catch (const TRunError& error) {
    std::cerr << "palvane: " << error.what() << '\n';
    return kExitRunFailure;
  }
  *options.Console << "Keyword deck: " << path << '\n';
  return kExitSuccess;
}

}  // namespace palvane
