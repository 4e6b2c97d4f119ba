/*
 * Reads the steady clock, so setting the system time cannot disturb measured intervals.
 */
#include "core/Clock.h"

#include <chrono>

namespace palvane {

double MillisecondTicks() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace palvane
