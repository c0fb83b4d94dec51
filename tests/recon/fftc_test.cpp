// The centred transform against a direct centred DFT in double precision.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "tovan.h"

namespace {

using cd = std::complex<double>;

// out[p] = sum_q in[q] exp(dir 2 pi i (p - n/2)(q - n/2) / n)
std::vector<cd> centred_dft(const std::vector<cd>& in, int dir) {
  const long n = static_cast<long>(in.size());
  std::vector<cd> out(in.size());
  for (long p = 0; p < n; ++p) {
    cd s = 0;
    for (long q = 0; q < n; ++q) {
      const long e = ((p - n / 2) * (q - n / 2)) % n;  // exact phase index
      const double a = dir * 2.0 * M_PI * static_cast<double>(e) / static_cast<double>(n);
      s += in[q] * cd(std::cos(a), std::sin(a));
    }
    out[p] = s;
  }
  return out;
}

std::vector<cd> random_signal(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<cd> v(n);
  for (auto& x : v) x = cd(u(gen), u(gen));  // float-representable
  return v;
}

double max_abs(const std::vector<cd>& v) {
  double m = 0;
  for (const auto& x : v) m = std::max(m, std::abs(x));
  return m;
}

TEST(Fftc, MatchesDirectCentredDftForEveryLength) {
  for (int n = 1; n <= 2048; n *= 2) {
    for (int dir : {+1, -1}) {
      const auto in = random_signal(n, static_cast<unsigned>(n * 3 + (dir > 0)));
      std::vector<float> data(2 * n);
      for (int i = 0; i < n; ++i) {
        data[2 * i] = static_cast<float>(in[i].real());
        data[2 * i + 1] = static_cast<float>(in[i].imag());
      }
      fftc(data.data(), n, 2, dir);
      const auto want = centred_dft(in, dir);
      const double tol = 1e-6 * std::max(1.0, max_abs(want)) * std::log2(2.0 * n);
      double err = 0;
      for (int i = 0; i < n; ++i)
        err = std::max(err, std::abs(cd(data[2 * i], data[2 * i + 1]) - want[i]));
      EXPECT_LE(err, tol) << "n=" << n << " dir=" << dir;
    }
  }
}

TEST(Fftc, ColumnOfMatrixTransformsAloneAtItsStride) {
  const int w = 5, n = 64, col = 3;
  std::vector<float> m(2 * w * n);
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (auto& x : m) x = u(gen);
  const std::vector<float> before = m;
  std::vector<cd> in(n);
  for (int i = 0; i < n; ++i) in[i] = cd(m[2 * (i * w + col)], m[2 * (i * w + col) + 1]);

  fftc(m.data() + 2 * col, n, 2 * w, -1);

  const auto want = centred_dft(in, -1);
  for (int i = 0; i < n; ++i) {
    for (int c = 0; c < w; ++c) {
      const std::size_t k = 2 * static_cast<std::size_t>(i * w + c);
      if (c == col) {
        EXPECT_NEAR(m[k], want[i].real(), 1e-4);
        EXPECT_NEAR(m[k + 1], want[i].imag(), 1e-4);
      } else {
        EXPECT_EQ(m[k], before[k]);  // other columns untouched
        EXPECT_EQ(m[k + 1], before[k + 1]);
      }
    }
  }
}

TEST(Fftc, OriginIsTheMiddleIndexInBothDomains) {
  const int n = 16;
  std::vector<float> impulse(2 * n, 0.0f);
  impulse[2 * (n / 2)] = 1.0f;
  fftc(impulse.data(), n, 2, 1);
  for (int i = 0; i < n; ++i) {
    EXPECT_FLOAT_EQ(impulse[2 * i], 1.0f) << i;
    EXPECT_FLOAT_EQ(impulse[2 * i + 1], 0.0f) << i;
  }
  std::vector<float> ones(2 * n, 0.0f);
  for (int i = 0; i < n; ++i) ones[2 * i] = 1.0f;
  fftc(ones.data(), n, 2, -1);
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(ones[2 * i], i == n / 2 ? n : 0.0, 1e-5) << i;
    EXPECT_NEAR(ones[2 * i + 1], 0.0, 1e-5) << i;
  }
}

TEST(Fftc, ForwardThenBackwardGivesNTimesTheInput) {
  const int n = 256;
  const auto in = random_signal(n, 11);
  std::vector<float> d(2 * n);
  for (int i = 0; i < n; ++i) {
    d[2 * i] = static_cast<float>(in[i].real());
    d[2 * i + 1] = static_cast<float>(in[i].imag());
  }
  fftc(d.data(), n, 2, 1);
  fftc(d.data(), n, 2, -1);
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(d[2 * i], n * in[i].real(), 1e-3);
    EXPECT_NEAR(d[2 * i + 1], n * in[i].imag(), 1e-3);
  }
}

TEST(Fftc, LengthOneLeavesTheSample) {
  float z[2] = {3.5f, -1.25f};
  fftc(z, 1, 2, 1);
  EXPECT_EQ(z[0], 3.5f);
  EXPECT_EQ(z[1], -1.25f);
}

TEST(FftcDeathTest, RefusesLengthsOutsideThePowersOfTwoUpTo2048) {
  std::vector<float> d(2 * 4096, 0.0f);
  for (int n : {0, 3, 12, 4096}) {
    EXPECT_EXIT(fftc(d.data(), n, 2, 1), testing::ExitedWithCode(1), "not a power of 2")
        << "n=" << n;
  }
}

}  // namespace
