// "palvane ensemble match DIR --iterations K": the ensemble smoother with multiple data
// assimilation. K times: run the members (through the chosen backend), take their simulated data
// from member.fit, and update their maps (permeability in ln(md)) by one assimilation with the
// inflation factor K; then run them once more. DIR/match-objectives.csv holds the objective of
// every member after every iteration (iteration 0: the prior).
//
// The match keeps the prior and its progress in DIR (ensemble/MatchState.h): rerun after a stop, it
// goes on from the last complete assimilation. A member whose run fails twice ends the match with
// status 4, unless --min-members N lets it go on without that member while N are left. Every
// assimilation perturbs the data from its own stream of the seed, so a resumed match ends as an
// uninterrupted one.
#pragma once

namespace palvane {

int RunEnsembleMatch(int argc, char** argv);

}  // namespace palvane
