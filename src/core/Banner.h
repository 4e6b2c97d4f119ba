// The boxed banner lines shared by the console banner and the report-file header.
#pragma once

#include <array>
#include <string>

namespace palvane {

inline const std::string kBorderLine = "   +--------------------------------------------+";
inline const std::string kTitleLine = "   |      2-D & 2-PHASE RESERVOIR SIMULATOR     |";
inline const std::string kAdjointLine = "   |     ADJOINT METHOD FOR HISTORY MATCHING    |";
inline const std::string kBlankBoxLine = "   |                                            |";
// The version, as the banner box and "palvane --version" show it.
inline const std::string kVersion = "2.0.7 - October, 2011";
inline const std::string kVersionLine = "   |       Version " + kVersion + "        |";

// What this program is, in five boxed lines; the console banner shows the first four.
inline const std::array<std::string, 5> kAffiliationLines = {
    "   |                  palvane                   |",
    "   |   oil and water flow in a 2-D reservoir    |",
    "   |   IMPES and fully implicit Newton solver   |",
    "   |   band and sparse direct linear solvers    |",
    "   |   adjoint gradient for history matching    |",
};

}  // namespace palvane
