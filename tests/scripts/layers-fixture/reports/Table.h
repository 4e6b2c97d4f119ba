// A reports header, above the core.
#pragma once
