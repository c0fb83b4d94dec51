// The centred transform against a direct centred DFT in double precision.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "fftc.h"
#include "numeric.h"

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
      const double a = dir * 2.0 * kPi * static_cast<double>(e) / static_cast<double>(n);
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

// Sequence j of a batch: n complex values at data[j*dist + i*stride].
std::vector<cd> gather(const std::vector<float>& d, std::size_t start, int n, int stride) {
  std::vector<cd> v(n);
  for (int i = 0; i < n; ++i) {
    const std::size_t k = start + static_cast<std::size_t>(i) * stride;
    v[i] = cd(d[k], d[k + 1]);
  }
  return v;
}

// Transforms every sequence of the layout with fftc_many and checks each one
// against the direct centred DFT, and every float outside the sequences
// against its old value.
void check_batch(int n, int stride, int count, int dist, int offset, int dir) {
  SCOPED_TRACE(testing::Message() << "n=" << n << " stride=" << stride << " count=" << count
                                  << " dist=" << dist << " offset=" << offset << " dir=" << dir);
  const std::size_t size = offset + static_cast<std::size_t>(n - 1) * stride +
                           static_cast<std::size_t>(count - 1) * dist + 2 + 3;
  std::vector<float> d(size);
  std::mt19937 gen(static_cast<unsigned>(n * 131 + stride * 17 + count * 7 + offset + (dir > 0)));
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (auto& x : d) x = u(gen);
  const std::vector<float> before = d;
  std::vector<bool> inside(size, false);
  for (int j = 0; j < count; ++j)
    for (int i = 0; i < n; ++i) {
      const std::size_t k = offset + static_cast<std::size_t>(j) * dist + static_cast<std::size_t>(i) * stride;
      inside[k] = inside[k + 1] = true;
    }

  fftc_many(d.data() + offset, n, stride, dir, count, dist);

  for (int j = 0; j < count; ++j) {
    const std::size_t start = offset + static_cast<std::size_t>(j) * dist;
    const auto want = centred_dft(gather(before, start, n, stride), dir);
    const auto got = gather(d, start, n, stride);
    double err = 0;
    for (int i = 0; i < n; ++i) err = std::max(err, std::abs(got[i] - want[i]));
    EXPECT_LE(err, 1e-6 * std::max(1.0, max_abs(want)) * std::log2(2.0 * n)) << "sequence " << j;
  }
  for (std::size_t k = 0; k < size; ++k)
    if (!inside[k]) {
      ASSERT_EQ(d[k], before[k]) << "float " << k << " outside the sequences";
    }
}

// A batch gives what one call per sequence gives, for the layouts of a
// matrix's columns and rows, two interleaved lines, a lone sequence at a
// large or odd stride, and data at every float alignment (the transform
// plans depend on it).
TEST(FftcMany, EachSequenceIsItsCentredTransform) {
  struct Layout {
    int n, stride, count, dist;
  };
  const Layout layouts[] = {
      {64, 2 * 64, 64, 2},   // columns of a 64 x 64 matrix
      {64, 2, 64, 2 * 64},   // its rows
      {32, 2 * 40, 40, 2},   // columns of a wider matrix
      {16, 2, 5, 2 * 16 + 6},  // rows with a gap between them
      {128, 4, 2, 2},        // two interleaved lines
      {256, 1024, 1, 0},     // one column of a 512-wide grid
      {8, 5, 1, 0},          // odd stride
      {2, 2, 3, 4},          // the shortest transform
  };
  for (const Layout& l : layouts)
    for (int offset : {0, 1, 2, 3})
      for (int dir : {1, -1}) check_batch(l.n, l.stride, l.count, l.dist, offset, dir);
}

// The uncentred transform of sequences whose halves the caller exchanges
// before and after gives fftc_many's bits exactly: the EPI and spin-warp
// drivers fold those exchanges into their loads, writes and the pass
// between the transforms.
TEST(FftManyUncentred, ExchangedByTheCallerGivesTheCentredBits) {
  struct Layout {
    int n, stride, count, dist;
  };
  const Layout layouts[] = {
      {64, 2 * 64, 64, 2},  {64, 2, 64, 2 * 64}, {32, 2 * 40, 40, 2},
      {128, 4, 2, 2},       {256, 1024, 1, 0},   {8, 5, 1, 0},
      {2, 2, 3, 4},         {1, 2, 4, 2},
  };
  for (const Layout& l : layouts)
    for (int offset : {0, 1})
      for (int dir : {1, -1}) {
        SCOPED_TRACE(testing::Message() << "n=" << l.n << " stride=" << l.stride
                                        << " count=" << l.count << " offset=" << offset);
        const std::size_t size = offset + static_cast<std::size_t>(l.n - 1) * l.stride +
                                 static_cast<std::size_t>(l.count - 1) * l.dist + 2;
        std::vector<float> centred(size);
        std::mt19937 gen(static_cast<unsigned>(l.n * 7 + l.stride + offset + (dir > 0)));
        std::uniform_real_distribution<float> u(-1000.0f, 1000.0f);
        for (auto& x : centred) x = u(gen);
        std::vector<float> folded = centred;
        const auto exchange = [&](std::vector<float>& d) {
          const int h = l.n / 2;
          for (int j = 0; j < l.count; ++j)
            for (int i = 0; i < h; ++i) {
              float* a = d.data() + offset + static_cast<std::size_t>(j) * l.dist +
                         static_cast<std::size_t>(i) * l.stride;
              float* b = a + static_cast<std::size_t>(h) * l.stride;
              std::swap(a[0], b[0]);
              std::swap(a[1], b[1]);
            }
        };
        fftc_many(centred.data() + offset, l.n, l.stride, dir, l.count, l.dist);
        exchange(folded);
        fft_many_uncentred(folded.data() + offset, l.n, l.stride, dir, l.count, l.dist);
        exchange(folded);
        EXPECT_EQ(std::memcmp(centred.data(), folded.data(), size * sizeof(float)), 0);
      }
}

// More shapes than the plan table holds, in one process and then again:
// plans dropped to make room are made anew and still give the right result.
TEST(FftcMany, ManyShapesInOneRun) {
  for (int pass = 0; pass < 2; ++pass)
    for (int n : {2, 4, 8, 16, 32})
      for (int stride = 4; stride <= 18; stride += 2)
        for (int dir : {1, -1}) check_batch(n, stride, 2, 2, 0, dir);
}

// four1 on its own: the plain transform in natural order, in double, with
// the samples addressed from position 1 (position 0 is not touched).
TEST(Four1, PlainTransformFromPositionOne) {
  for (int nn : {1, 2, 8, 512}) {
    for (int isign : {+1, -1}) {
      const auto in = random_signal(nn, static_cast<unsigned>(nn + 5 * (isign > 0)));
      std::vector<double> d(2 * nn + 1);
      d[0] = 42.0;
      for (int m = 0; m < nn; ++m) {
        d[2 * m + 1] = in[m].real();
        d[2 * m + 2] = in[m].imag();
      }
      four1(d.data(), nn, isign);
      double err = 0, peak = 1;
      for (int k = 0; k < nn; ++k) {
        cd want = 0;
        for (int m = 0; m < nn; ++m)
          want += in[m] * std::polar(1.0, isign * 2.0 * kPi * ((static_cast<long>(m) * k) % nn) / nn);
        err = std::max(err, std::abs(cd(d[2 * k + 1], d[2 * k + 2]) - want));
        peak = std::max(peak, std::abs(want));
      }
      EXPECT_LE(err, 1e-12 * peak * std::log2(2.0 * nn)) << "nn=" << nn << " isign=" << isign;
      EXPECT_EQ(d[0], 42.0);
    }
  }
}

TEST(FftcDeathTest, RefusesLengthsOutsideThePowersOfTwoUpTo2048) {
  std::vector<float> d(2 * 4096, 0.0f);
  for (int n : {0, 3, 12, 4096}) {
    EXPECT_EXIT(fftc(d.data(), n, 2, 1), testing::ExitedWithCode(1), "not a power of 2")
        << "n=" << n;
  }
}

}  // namespace
