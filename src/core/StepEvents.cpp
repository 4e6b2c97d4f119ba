/*
 * Keeps a single process-wide listener, so setting another replaces the one before it.
 */
#include "core/StepEvents.h"

namespace palvane {

namespace {
TStepListener stepListener = nullptr;
}  // namespace

void SetStepListener(TStepListener listener) { stepListener = listener; }

void AnnounceStepAccepted() {
  if (stepListener != nullptr) stepListener();
}

}  // namespace palvane
