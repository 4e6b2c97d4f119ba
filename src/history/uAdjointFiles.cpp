#include "history/uAdjointFiles.h"

// Stand-in until this unit is built.

namespace palvane {

std::string AdjointDirectory() { return {}; }
void WriteStateFile(int /*n*/, double /*dt*/) {}
void ReadStateFile(int /*n*/, TVector& /*V*/) {}
void RemoveAdjointFiles() {}

}  // namespace palvane
