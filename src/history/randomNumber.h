// Normally distributed deviates for the perturbation of observed data.
#pragma once

namespace palvane {

// A normal deviate with the given mean and standard deviation, by Marsaglia's polar method on
// pairs of RANMAR uniforms. Only the deviate of the first uniform of the accepted pair is returned,
// so every call consumes an even number (at least two) of uniforms.
double GaussianDeviate(double mean, double standardDeviation);

}  // namespace palvane
