#include "core/RunOptions.h"

namespace palvane {

bool WriteGridFiles = false;

}  // namespace palvane
