// Complex rows times factors, two values per step in double vectors.
#include "cmulrow.h"

#include <cstring>

namespace {

using v4d = double __attribute__((vector_size(32)));
using v4f = float __attribute__((vector_size(16)));
using v4l = long long __attribute__((vector_size(32)));

}  // namespace

// [zr, zi] * [fr, fr] + [zi, zr] * [-fi, fi] is (zr*fr - zi*fi, zi*fr + zr*fi)
// term for term (the negation is exact and the sums commute), so the results
// are the scalar expression's.  Made for AVX2 as well, chosen at run time.
[[gnu::target_clones("avx2", "default")]] void cmul_row(float* z, const float* f, int len) {
  const v4d sign{-1.0, 1.0, -1.0, 1.0};
  int k = 0;
  for (; k + 2 <= len; k += 2) {
    v4f zf, ff;
    std::memcpy(&zf, z + 2 * k, sizeof zf);
    std::memcpy(&ff, f + 2 * k, sizeof ff);
    const v4d zd = __builtin_convertvector(zf, v4d);
    const v4d fd = __builtin_convertvector(ff, v4d);
    const v4d zs = __builtin_shuffle(zd, v4l{1, 0, 3, 2});
    const v4d fr = __builtin_shuffle(fd, v4l{0, 0, 2, 2});
    const v4d fi = __builtin_shuffle(fd, v4l{1, 1, 3, 3}) * sign;
    const v4f r = __builtin_convertvector(zd * fr + zs * fi, v4f);
    std::memcpy(z + 2 * k, &r, sizeof r);
  }
  for (; k < len; ++k) {
    const double zr = z[2 * k], zi = z[2 * k + 1];
    const double fr = f[2 * k], fi = f[2 * k + 1];
    z[2 * k] = static_cast<float>(zr * fr - zi * fi);
    z[2 * k + 1] = static_cast<float>(zr * fi + zi * fr);
  }
}
