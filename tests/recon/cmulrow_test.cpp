// The per-pixel kernels of the EPI and spin-warp loads give the bits of the
// scalar expressions they replace.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "cmulrow.h"

namespace {

// Values over many binary orders, of both signs, with zeros of both signs.
std::vector<float> values(std::size_t count, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> mant(-1.0f, 1.0f);
  std::uniform_int_distribution<int> exp(-30, 30);
  std::vector<float> v(count);
  for (auto& x : v) x = std::ldexp(mant(gen), exp(gen));
  if (count > 3) {
    v[1] = 0.0f;
    v[2] = -0.0f;
  }
  return v;
}

// Lengths below, at and past the two-value step, odd and even.
TEST(CmulRow, SameBitsAsTheScalarProduct) {
  for (int len : {1, 2, 3, 7, 64, 255}) {
    SCOPED_TRACE(len);
    const std::vector<float> z0 = values(2 * len, 11u + len), f = values(2 * len, 97u + len);
    std::vector<float> want = z0;
    for (int k = 0; k < len; ++k) {
      const double zr = z0[2 * k], zi = z0[2 * k + 1], fr = f[2 * k], fi = f[2 * k + 1];
      want[2 * k] = static_cast<float>(zr * fr - zi * fi);
      want[2 * k + 1] = static_cast<float>(zr * fi + zi * fr);
    }
    std::vector<float> z = z0;
    cmul_row(z.data(), f.data(), len);
    EXPECT_EQ(std::memcmp(z.data(), want.data(), z.size() * sizeof(float)), 0);
    if (len % 2 == 0) {
      std::vector<double> table(4 * static_cast<std::size_t>(len));
      cmul_table(f.data(), len, table.data());
      z = z0;
      cmul_row_table(z.data(), table.data(), len);
      EXPECT_EQ(std::memcmp(z.data(), want.data(), z.size() * sizeof(float)), 0);
    }
  }
}

// Four lines, two of them read backwards, into four neighbouring matrix
// lines of rows that lie apart; nothing else of a row is written.
TEST(WidenFourLines, SamplesOfFourLinesSideBySide) {
  const int len = 9, row = 2 * 16;
  std::vector<std::int16_t> data(4 * 2 * len);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::int16_t>((i % 2 ? -1 : 1) * (32768 - 97 * static_cast<int>(i)) % 32768);
  data[0] = -32768;
  std::vector<float> matrix(static_cast<std::size_t>(len) * row, 7.0f);
  std::vector<float*> rows(len);
  for (int l = 0; l < len; ++l) rows[l] = matrix.data() + static_cast<std::size_t>(l) * row;
  const int step[4] = {1, -1, 1, -1};
  const std::int16_t* lines[4];
  for (int j = 0; j < 4; ++j)
    lines[j] = data.data() + 2 * j * len + (step[j] < 0 ? 2 * (len - 1) : 0);
  const std::size_t y = 5;
  widen_four_lines(rows.data(), y, lines, step, len);
  for (int l = 0; l < len; ++l)
    for (int c = 0; c < row; ++c) {
      const int j = c / 2 - static_cast<int>(y);
      float want = 7.0f;
      if (j >= 0 && j < 4) {
        const int sample = step[j] > 0 ? l : len - 1 - l;
        want = data[2 * (j * len + sample) + c % 2];
      }
      EXPECT_EQ(rows[l][c], want) << "row " << l << " float " << c;
    }
}

}  // namespace
