// "palvane ensemble match DIR --iterations K": the ensemble smoother with multiple data
// assimilation. K times: run the members (through the chosen backend), take their simulated data
// from member.fit, and update their maps (permeability in ln(md)) by one assimilation with the
// inflation factor K; then run them once more. DIR/match-objectives.csv holds the objective of
// every member after every iteration (iteration 0: the prior).
#pragma once

namespace palvane {

int RunEnsembleMatch(int argc, char** argv);

}  // namespace palvane
