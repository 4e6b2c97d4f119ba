/*
 * Declares the model naming and well-history helpers and the size limit of one map.
 */
#pragma once
#include "core/Case.h"
#include "core/RunOptions.h"
namespace palvane {
void DeriveModelNames(TCase& c, const TRunOptions& options);
TVector* ControlHistory(TWell& well, TControlKind control);
void SizeWellHistories(TWell& well, int n);
inline constexpr long long kMaxMapEntries = 10'000'000;
}
