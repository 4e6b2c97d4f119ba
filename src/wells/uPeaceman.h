// Well index: Peaceman's equivalent radius, or a user-scaled one, for a well in one block.
#pragma once

namespace palvane {

// Sets every well's WI; a well in a null block writes its error lines and sets InputError.
void ComputeWellIndex();

}  // namespace palvane
