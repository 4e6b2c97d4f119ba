// Normally distributed deviates for the perturbation of observed data.
#pragma once

#include "history/Ranmar.h"

namespace palvane {

// A normal deviate with the given mean and standard deviation, by Marsaglia's polar method on
// pairs of uniforms of `g`. Only the deviate of the first uniform of the accepted pair is returned,
// so every call consumes an even number (at least two) of uniforms.
double GaussianDeviate(TRanmar& g, double mean, double standardDeviation);

}  // namespace palvane
