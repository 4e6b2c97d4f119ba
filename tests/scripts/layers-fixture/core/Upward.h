// A core header that reaches up into the reports: the layer check must refuse it.
#pragma once

#include "reports/Table.h"
