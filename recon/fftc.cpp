// Centred one-dimensional complex transform.
#include <cmath>
#include <cstdio>
#include <utility>

#include "tovan.h"

// Radix-2 decimation-in-time transform of nn complex doubles stored at
// data[1 .. 2*nn] (real part at odd positions).  Computes, in place,
//   X[k] = sum_m x[m] * exp(isign * 2*pi*i * m*k / nn),   k in natural order,
// without normalisation.  Twiddle factors come from a trigonometric recurrence
// seeded by two sines per pass.
void four1(double* data, int nn, int isign) {
  const long nd = 2L * nn;
  long j = 1;
  for (long i = 1; i < nd; i += 2) {
    if (j > i) {
      std::swap(data[j], data[i]);
      std::swap(data[j + 1], data[i + 1]);
    }
    long m = nd / 2;
    while (m >= 2 && j > m) {
      j -= m;
      m /= 2;
    }
    j += m;
  }
  long mmax = 2;
  while (nd > mmax) {
    const long istep = 2 * mmax;
    const double theta = 6.28318530717959 / static_cast<double>(isign * mmax);
    const double wtemp = std::sin(0.5 * theta);
    const double wpr = -2.0 * wtemp * wtemp;
    const double wpi = std::sin(theta);
    double wr = 1.0;
    double wi = 0.0;
    for (long m = 1; m < mmax; m += 2) {
      for (long i = m; i <= nd; i += istep) {
        const long k = i + mmax;
        const double tempr = wr * data[k] - wi * data[k + 1];
        const double tempi = wr * data[k + 1] + wi * data[k];
        data[k] = data[i] - tempr;
        data[k + 1] = data[i + 1] - tempi;
        data[i] += tempr;
        data[i + 1] += tempi;
      }
      const double wtmp = wr;
      wr = wr * wpr - wi * wpi + wr;
      wi = wi * wpr + wtmp * wpi + wi;
    }
    mmax = istep;
  }
}

// Centred transform of n complex floats, element i at data[i*stride] (real)
// and data[i*stride + 1] (imaginary):
//   out[p] = sum_q in[q] * exp(dir * 2*pi*i * (p - n/2)*(q - n/2) / n).
// The halves are exchanged on the way into and out of four1, which puts the
// origin at index n/2 in both domains.  Works in a fixed double buffer.
void fftc(float* data, int n, int stride, int dir) {
  if (n < 1 || n > kMaxFft || (n & (n - 1)) != 0) {
    std::fprintf(stderr, "fftc: transform length %d is not a power of 2 from 1 to %d\n", n,
                 kMaxFft);
    fail_exit();
  }
  double buf[2 * kMaxFft + 2];  // buf[1 .. 2n] as four1 addresses it
  const int h = n / 2;
  const long s = stride;
  if (n == 1) return;
  for (int i = 0; i < h; ++i) {
    const float* lo = data + i * s;
    const float* hi = data + (h + i) * s;
    buf[1 + 2 * i] = hi[0];
    buf[2 + 2 * i] = hi[1];
    buf[1 + 2 * (h + i)] = lo[0];
    buf[2 + 2 * (h + i)] = lo[1];
  }
  four1(buf, n, dir);
  for (int i = 0; i < h; ++i) {
    float* lo = data + i * s;
    float* hi = data + (h + i) * s;
    lo[0] = static_cast<float>(buf[1 + 2 * (h + i)]);
    lo[1] = static_cast<float>(buf[2 + 2 * (h + i)]);
    hi[0] = static_cast<float>(buf[1 + 2 * i]);
    hi[1] = static_cast<float>(buf[2 + 2 * i]);
  }
}
