// The one event that the time-step loops announce to the layers above them, which they cannot
// call directly: a time step was accepted, and its well results and monitor values are in the
// model state.
#pragma once

namespace palvane {

using TStepListener = void (*)();

// Makes `listener` the function called after every accepted time step; nullptr calls nothing.
void SetStepListener(TStepListener listener);
// Called by the step loops once the results of an accepted step are stored.
void AnnounceStepAccepted();

}  // namespace palvane
