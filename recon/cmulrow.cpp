// Complex rows times factors, two values per step in double vectors.
#include "cmulrow.h"

#include <bit>
#include <cstring>

namespace {

using v4d = double __attribute__((vector_size(32)));
using v4f = float __attribute__((vector_size(16)));
using v4u = std::uint32_t __attribute__((vector_size(16)));
using v8s = std::int16_t __attribute__((vector_size(16)));
using v8f = float __attribute__((vector_size(32)));

}  // namespace

// [zr, zi] * [fr, fr] + [zi, zr] * [-fi, fi] is (zr*fr - zi*fi, zi*fr + zr*fi)
// term for term (the negation is exact and the sums commute), so the results
// are the scalar expression's.  Made for AVX2 as well, chosen at run time.
[[gnu::target_clones("avx2", "default")]] static void cmul_row_kernel(float* z, const float* f, int len) {
  const v4d sign{-1.0, 1.0, -1.0, 1.0};
  int k = 0;
  for (; k + 2 <= len; k += 2) {
    v4f zf, ff;
    std::memcpy(&zf, z + 2 * k, sizeof zf);
    std::memcpy(&ff, f + 2 * k, sizeof ff);
    const v4d zd = __builtin_convertvector(zf, v4d);
    const v4d fd = __builtin_convertvector(ff, v4d);
    const v4d zs = __builtin_shufflevector(zd, zd, 1, 0, 3, 2);
    const v4d fr = __builtin_shufflevector(fd, fd, 0, 0, 2, 2);
    const v4d fi = __builtin_shufflevector(fd, fd, 1, 1, 3, 3) * sign;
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

void cmul_table(const float* f, int len, double* table) {
  for (int k = 0; k + 2 <= len; k += 2) {
    const double r0 = f[2 * k], i0 = f[2 * k + 1], r1 = f[2 * k + 2], i1 = f[2 * k + 3];
    const double t[8] = {r0, r0, r1, r1, -i0, i0, -i1, i1};
    std::memcpy(table + 4 * k, t, sizeof t);
  }
}

[[gnu::target_clones("avx2", "default")]] static void cmul_row_table_kernel(float* z, const double* table,
                                                              int len) {
  for (int k = 0; k + 2 <= len; k += 2) {
    v4f zf;
    std::memcpy(&zf, z + 2 * k, sizeof zf);
    v4d fr, fi;
    std::memcpy(&fr, table + 4 * k, sizeof fr);
    std::memcpy(&fi, table + 4 * k + 4, sizeof fi);
    const v4d zd = __builtin_convertvector(zf, v4d);
    const v4d zs = __builtin_shufflevector(zd, zd, 1, 0, 3, 2);
    const v4f r = __builtin_convertvector(zd * fr + zs * fi, v4f);
    std::memcpy(z + 2 * k, &r, sizeof r);
  }
}

// Four int16 pairs in one vector, converted to eight floats in one step.
[[gnu::target_clones("avx2", "default")]] static void widen_four_lines_kernel(float* const* rows, std::size_t y,
                                                               const std::int16_t* const* line,
                                                               const int* step, int len) {
  const std::int16_t *l0 = line[0], *l1 = line[1], *l2 = line[2], *l3 = line[3];
  const std::ptrdiff_t d0 = 2 * step[0], d1 = 2 * step[1], d2 = 2 * step[2], d3 = 2 * step[3];
  for (int l = 0; l < len; ++l) {
    float* dst = rows[l] + 2 * y;
    if constexpr (std::endian::native == std::endian::little) {
      std::uint32_t w[4];
      std::memcpy(&w[0], l0 + d0 * l, 4);
      std::memcpy(&w[1], l1 + d1 * l, 4);
      std::memcpy(&w[2], l2 + d2 * l, 4);
      std::memcpy(&w[3], l3 + d3 * l, 4);
      const v4u u{w[0], w[1], w[2], w[3]};
      const v8f f = __builtin_convertvector(reinterpret_cast<v8s>(u), v8f);
      std::memcpy(dst, &f, sizeof f);
    } else {
      const std::int16_t* p[4] = {l0 + d0 * l, l1 + d1 * l, l2 + d2 * l, l3 + d3 * l};
      for (int j = 0; j < 4; ++j) {
        dst[2 * j] = p[j][0];
        dst[2 * j + 1] = p[j][1];
      }
    }
  }
}

// The kernels' versions are chosen at run time by an indirect symbol of this
// file's own; the names the other units call are plain functions, which
// every compiler links the same way.
void cmul_row(float* z, const float* f, int len) { cmul_row_kernel(z, f, len); }

void cmul_row_table(float* z, const double* table, int len) {
  cmul_row_table_kernel(z, table, len);
}

void widen_four_lines(float* const* rows, std::size_t y, const std::int16_t* const* line,
                      const int* step, int len) {
  widen_four_lines_kernel(rows, y, line, step, len);
}

void padded_rows(float* im, int n, int xrot, int first, int count, float** rows) {
  const std::size_t row = 2 * static_cast<std::size_t>(n);
  for (int x = 0; x < n; ++x) rows[x] = im + row * static_cast<std::size_t>((x + xrot) % n);
  for (int x = 0; x < first; ++x) std::memset(rows[x], 0, sizeof(float) * row);
  for (int x = first + count; x < n; ++x) std::memset(rows[x], 0, sizeof(float) * row);
}
