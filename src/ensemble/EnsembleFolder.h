// The folder of an ensemble: its description (ensemble.txt), one folder per member with the
// member's deck (member.dat), its maps as keyword include files (PORO.inc, PERMX.inc, PERMY.inc),
// its scalar parameters' values (PARAMS.txt, which member.dat carries), and what a member's run leaves there (its output files, run.log, member.fit with the
// objective and the simulated data, and status with its exit status).
#pragma once

#include <string>
#include <vector>

#include "core/Case.h"
#include "ensemble/ScalarParameters.h"

namespace palvane {

// The maps an ensemble draws and updates.
enum class TMapKind { kPoro, kPermX, kPermY };
// "PORO", "PERMX", "PERMY".
std::string KindKeyword(TMapKind kind);
// The kind of the keyword `word`; false when it names none.
bool ParseMapKind(const std::string& word, TMapKind& kind);
// Permeabilities are drawn and updated as ln(md), porosity as the fraction itself.
bool IsLogKind(TMapKind kind);

struct TEnsembleFolder {
  std::string Folder;  // absolute, without a closing "/"
  std::string Deck;    // the base deck, absolute
  int Members = 0;
  std::vector<TMapKind> Kinds;
  std::vector<TScalarParameter> Scalars;

  std::string MemberFolder(int member) const;  // Folder/member-001, ...
  std::string MemberFile(int member, const std::string& name) const;
  std::string MapFile(int member, TMapKind kind) const;
};

// The files of a member that hold its parameters: its maps, then PARAMS.txt when it has scalars.
std::vector<std::string> ParameterFileNames(const TEnsembleFolder& ensemble);

// The lines of the deck's item of `kind`.
const TLineRange& ItemLinesOf(const TCase& c, TMapKind kind);

// Writes Folder/ensemble.txt; raises TRunError when it cannot.
void WriteEnsembleFolder(const TEnsembleFolder& ensemble);
// Reads DIR/ensemble.txt; raises TInputError naming the file and line when it cannot.
TEnsembleFolder ReadEnsembleFolder(const std::string& folder);

// A deck as LoadDeck read it: its case and the times of its report steps, days.
struct TLoadedDeck {
  TCase Case;
  std::vector<double> ReportTimes;
};
// Reads `deck` (as a run would, its scratch folder in `scratchFolder`, and under --strict when
// `strict`), then its schedule. Raises TInputError when the deck is refused. Its warnings are not
// shown; the case's InputWarnings hold them.
TLoadedDeck LoadDeck(const std::string& deck, const std::string& scratchFolder, bool strict = false);

// The values of the active blocks (x fastest) of the member's map of `kind`, read from its
// keyword file against the deck's case `c`; ln(md) for permeability.
std::vector<double> ReadMemberParameters(const TCase& c, const TEnsembleFolder& ensemble, int member, TMapKind kind);
// The active-block values (ln(md) for permeability) of the keyword file `path` of `kind`, read
// against the case `c`, and the whole map in `map`; raises TInputError naming the file and line
// when it does not hold such a map (among them an active block whose permeability is not above 0).
std::vector<double> ReadMapValues(const TCase& c, const std::string& path, TMapKind kind, TMatrix& map);
// Writes the member's keyword file of `kind` holding `map` as it is.
void WriteMemberMap(const TCase& c, const TEnsembleFolder& ensemble, int member, TMapKind kind, const TMatrix& map);
// Writes the member's keyword file of `kind` from the active-block values (ln(md) for
// permeability, porosity kept within [1e-4, 1]), the base deck's values in null blocks.
void WriteMemberParameters(const TCase& c, const TEnsembleFolder& ensemble, int member, TMapKind kind,
                           const std::vector<double>& values);

// The values of the member's scalar parameters (PARAMS.txt), one per parameter in order; raises
// TInputError naming the file and line when it does not hold them.
std::vector<double> ReadMemberScalars(const TEnsembleFolder& ensemble, int member);
// Writes the member's PARAMS.txt; raises TRunError when it cannot.
void WriteMemberScalars(const TEnsembleFolder& ensemble, int member, const std::vector<double>& values);
// Writes the member's member.dat: a copy of the base deck (whose case is `c`) whose drawn map
// items include the member's map files and whose scalar items hold the member's values (region
// multipliers through MULTX.inc or MULTY.inc, written beside it).
void WriteMemberDeck(const TCase& c, const TEnsembleFolder& ensemble, int member);

// What a member's run left in its status file (`name`, "status" for the ensemble's own runs): its
// exit status, or -1 when it has not finished.
int MemberStatus(const TEnsembleFolder& ensemble, int member, const std::string& name = "status");
// Removes the member's status, so that the next run of the ensemble runs it again.
void ForgetMemberRun(const TEnsembleFolder& ensemble, int member);

// The member's member.fit: the objective of its run and, per active datum in the order of the
// observed-data file, the data the objective used, its standard deviation and the simulated value.
struct TMemberFit {
  bool Found = false;
  double Objective = 0.0;
  std::vector<double> Data, Sigma, Simulated;
};
TMemberFit ReadMemberFit(const TEnsembleFolder& ensemble, int member);

}  // namespace palvane
