// The adjoint gradient of the objective function and its output.
#pragma once

namespace palvane {

// Objective values and, when GradientOn, the gradient by one backward sweep; writes the .grad file.
void ComputeAdjointGradient();

}  // namespace palvane
