// A model unit that reads the removed process-wide model: the layer check must refuse it.
#pragma once

#include "core/uGlobalVariables.h"
