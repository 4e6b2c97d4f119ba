// The millisecond wall-clock counter used for the elapsed time and the solver time.
#pragma once

namespace palvane {

// Milliseconds on a steady clock since an arbitrary start; only differences are meaningful.
double MillisecondTicks();

}  // namespace palvane
