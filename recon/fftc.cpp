// Centred one-dimensional complex transform.
#include <fftw3.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "failure.h"
#include "fftc.h"
#include "shell.h"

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
    // 2 pi to 15 digits, not kTwoPi: the twiddle factors keep the rounding
    // they have always had.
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

namespace {

// Transform plans, made on first use of a (length, stride, count, distance,
// direction, alignment) and kept for the rest of the run.  Plans are made
// with FFTW_ESTIMATE: planning is quick and touches no data, and the same
// plan (hence the same rounding) is chosen on every run, so a reconstruction
// gives the same bits each time.  A full table is emptied round-robin; the
// program uses a handful of shapes per run.  The program runs one thread,
// so the table needs no lock.
struct PlanKey {
  int n, stride, count, dist, dir, align;
  bool operator==(const PlanKey&) const = default;
};

class PlanTable {
 public:
  // The plan for key, made on the caller's own arrays (ESTIMATE planning
  // neither reads nor writes them).  Null when FFTW cannot plan the shape.
  fftwf_plan get(const PlanKey& key, float* re, float* im) {
    if (used_ > 0 && slots_[last_].key == key) return slots_[last_].plan;
    for (int i = 0; i < used_; ++i) {
      if (slots_[i].key == key) {
        last_ = i;
        return slots_[i].plan;
      }
    }
    int i;
    if (used_ < kSlots) {
      i = used_++;
    } else {
      i = next_victim_;
      next_victim_ = (next_victim_ + 1) % kSlots;
      if (slots_[i].plan != nullptr) fftwf_destroy_plan(slots_[i].plan);
    }
    fftwf_iodim dim{key.n, key.stride, key.stride};
    fftwf_iodim many{key.count, key.dist, key.dist};
    slots_[i].key = key;
    slots_[i].plan = fftwf_plan_guru_split_dft(1, &dim, key.count > 1 ? 1 : 0, &many, re, im, re,
                                               im, FFTW_ESTIMATE);
    last_ = i;
    return slots_[i].plan;
  }

 private:
  static constexpr int kSlots = 64;
  struct Slot {
    PlanKey key{};
    fftwf_plan plan = nullptr;
  };
  Slot slots_[kSlots];
  int used_ = 0, last_ = 0, next_victim_ = 0;
};

PlanTable& plans() {
  static PlanTable table;
  return table;
}

[[noreturn]] void bad_shape(const char* what, int n, int count) {
  fail("fftc: %s (length %d, %s)\n", what, n, counted(count, "transform", "transforms").c_str());
}

// Exchanges len floats at a with len floats at b (the runs do not overlap),
// eight at a time in fixed-size copies that compile to vector moves.
void swap_runs(float* a, float* b, std::size_t len) {
  std::size_t k = 0;
  for (; k + 8 <= len; k += 8) {
    float t[8];
    std::memcpy(t, a + k, sizeof t);
    std::memcpy(a + k, b + k, sizeof t);
    std::memcpy(b + k, t, sizeof t);
  }
  for (; k < len; ++k) std::swap(a[k], b[k]);
}

// Exchanges the two halves of each of count sequences of n complex floats
// (element i of sequence j at data[j*dist + i*stride]).  Where the elements
// of a sequence are adjacent (stride 2), or the sequences start at adjacent
// elements (dist 2), the halves are contiguous runs of floats.
void swap_halves(float* data, int n, long stride, int count, long dist) {
  const int h = n / 2;
  const long half = h * stride;
  if (stride == 2) {
    for (int j = 0; j < count; ++j) swap_runs(data + j * dist, data + j * dist + half, 2 * std::size_t(h));
  } else if (dist == 2 && count > 1) {
    for (int i = 0; i < h; ++i) swap_runs(data + i * stride, data + i * stride + half, 2 * std::size_t(count));
  } else {
    for (int j = 0; j < count; ++j) {
      float* lo = data + j * dist;
      for (int i = 0; i < h; ++i, lo += stride) {
        std::swap(lo[0], lo[half]);
        std::swap(lo[1], lo[half + 1]);
      }
    }
  }
}

// The plain (uncentred) transform of the sequences, in place.  The
// library's split-array form takes strides in floats, so any stride the
// callers use is accepted; it computes the exp(-...) transform, and reading
// real and imaginary parts crosswise gives the exp(+...) one.
void transform(float* data, int n, int stride, int dir, int count, int dist) {
  float* re = dir > 0 ? data + 1 : data;
  float* im = dir > 0 ? data : data + 1;
  const PlanKey key{n, stride, count, count > 1 ? dist : 0, dir > 0 ? 1 : -1,
                    fftwf_alignment_of(data)};
  fftwf_plan plan = plans().get(key, re, im);
  if (plan == nullptr) bad_shape("no transform plan for this layout", n, count);
  fftwf_execute_split_dft(plan, re, im, re, im);
}

// Refuses a shape the transforms do not take; false when there is nothing to
// transform (length 1, or no sequences).
bool transform_needed(int n, int count) {
  if (n < 1 || n > kMaxFft || (n & (n - 1)) != 0)
    bad_shape("transform length is not a power of 2 from 1 to 2048", n, count);
  if (count < 0) bad_shape("negative number of transforms", n, count);
  return n != 1 && count != 0;
}

}  // namespace

// Centred transform of count sequences of n complex floats; element i of
// sequence j is at data[j*dist + i*stride] (real) and the float after it
// (imaginary):
//   out[p] = sum_q in[q] * exp(dir * 2*pi*i * (p - n/2)*(q - n/2) / n).
// Exchanging the halves on the way in and out of a plain transform puts the
// origin at index n/2 in both domains.
void fftc_many(float* data, int n, int stride, int dir, int count, int dist) {
  if (!transform_needed(n, count)) return;
  if (count == 1 && stride != 2) {
    // A lone strided sequence is gathered into a contiguous buffer (halves
    // exchanged), transformed there and scattered back: far fewer cache
    // misses than transforming it at a large stride in place.
    alignas(64) float buf[2 * kMaxFft];
    const int h = n / 2;
    const long s = stride;
    for (int i = 0; i < h; ++i) {
      const float* lo = data + i * s;
      const float* hi = data + (h + i) * s;
      buf[2 * i] = hi[0];
      buf[2 * i + 1] = hi[1];
      buf[2 * (h + i)] = lo[0];
      buf[2 * (h + i) + 1] = lo[1];
    }
    transform(buf, n, 2, dir, 1, 0);
    for (int i = 0; i < h; ++i) {
      float* lo = data + i * s;
      float* hi = data + (h + i) * s;
      lo[0] = buf[2 * (h + i)];
      lo[1] = buf[2 * (h + i) + 1];
      hi[0] = buf[2 * i];
      hi[1] = buf[2 * i + 1];
    }
    return;
  }
  swap_halves(data, n, stride, count, dist);
  transform(data, n, stride, dir, count, dist);
  swap_halves(data, n, stride, count, dist);
}

void fft_many_uncentred(float* data, int n, int stride, int dir, int count, int dist) {
  if (!transform_needed(n, count)) return;
  if (count == 1 && stride != 2) {
    // The same contiguous buffer and plan as fftc_many's lone sequence.
    alignas(64) float buf[2 * kMaxFft];
    const long s = stride;
    for (int i = 0; i < n; ++i) {
      buf[2 * i] = data[i * s];
      buf[2 * i + 1] = data[i * s + 1];
    }
    transform(buf, n, 2, dir, 1, 0);
    for (int i = 0; i < n; ++i) {
      data[i * s] = buf[2 * i];
      data[i * s + 1] = buf[2 * i + 1];
    }
    return;
  }
  transform(data, n, stride, dir, count, dist);
}

// One centred transform of n complex floats at data[i*stride].
void fftc(float* data, int n, int stride, int dir) { fftc_many(data, n, stride, dir, 1, 0); }
