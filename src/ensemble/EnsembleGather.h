// "palvane ensemble gather DIR": the results of every finished member in two files of the
// ensemble folder. ensemble.csv has one row per member and report time (time 0 included): the
// member, then the row of the member's summary (member.csv) at that time, every summary vector.
// objectives.csv has one row per member: its history-matching objective (empty without one).
#pragma once

#include <string>

namespace palvane {

int RunEnsembleGather(int argc, char** argv);

}  // namespace palvane
