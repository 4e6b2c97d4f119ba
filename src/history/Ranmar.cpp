#include "history/Ranmar.h"

#include "core/Errors.h"

namespace palvane {

// The 97 lagged values are built bit by bit (24 bits each) from two small multiplicative and
// linear congruential sequences started from the two seeds; the carry starts at fixed constants.
void RanmarInit(TRanmar& g, int ij, int kl) {
  if (ij < 0 || ij > 31328 || kl < 0 || kl > 30081)
    throw TRunError("Random generator seed not within the valid range!");
  int i = (ij / 177) % 177 + 2;
  int j = ij % 177 + 2;
  int k = (kl / 169) % 178 + 1;
  int l = kl % 169;
  for (int entry = 1; entry <= 97; ++entry) {
    double s = 0.0;
    double t = 0.5;
    for (int bit = 1; bit <= 24; ++bit) {
      const int m = ((i * j) % 179) * k % 179;
      i = j;
      j = k;
      k = m;
      l = (53 * l + 1) % 169;
      if ((l * m) % 64 >= 32) s += t;
      t *= 0.5;
    }
    g.U[entry] = s;
  }
  g.C = 362436.0 / 16777216.0;
  g.CD = 7654321.0 / 16777216.0;
  g.CM = 16777213.0 / 16777216.0;
  g.I97 = 97;
  g.J97 = 33;
  g.Seeded = true;
}

// u = U[i97] - U[j97] (mod 1) replaces U[i97]; both lags step down cyclically; the result is u
// minus the carry, which itself steps down by CD modulo CM. All values are multiples of 2^-24,
// so the sequence is exact in double precision.
double RanmarNext(TRanmar& g) {
  if (!g.Seeded) throw TRunError("Random generator not seeded!");
  double u = g.U[g.I97] - g.U[g.J97];
  if (u < 0.0) u += 1.0;
  g.U[g.I97] = u;
  if (--g.I97 == 0) g.I97 = 97;
  if (--g.J97 == 0) g.J97 = 97;
  g.C -= g.CD;
  if (g.C < 0.0) g.C += g.CM;
  u -= g.C;
  if (u < 0.0) u += 1.0;
  return u;
}

}  // namespace palvane
