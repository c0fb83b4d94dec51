// EPI reconstruction (reconstruction type 1).
//
// Each frame holds ndy data lines and one extra reference line: acquired lines
// oscan and oscan + 1 read the same k-space line in the two readout
// directions.  Lines with odd acquired index are stored reversed.  The image
// is built in an npix x npix work matrix (EpiParams::image), transformed along
// x, corrected for the linear phase difference between the two readout
// directions measured from the reference lines, and transformed along y.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "checks.h"
#include "cmulrow.h"
#include "epi.h"
#include "failure.h"
#include "fftc.h"
#include "frames.h"
#include "numeric.h"
#include "params.h"
#include "rawio.h"
#include "shell.h"
#include "vec.h"
#include "write_image.h"

namespace {

// Complex product rounded to float.
inline void cmul(float* z, float re, float im) {
  const double zr = z[0], zi = z[1];
  z[0] = static_cast<float>(zr * re - zi * im);
  z[1] = static_cast<float>(zr * im + zi * re);
}

// Acquired line of data line k (the second reference line is skipped).
int epi_acquired_line(const EpiParams& e, int k) {
  return k <= e.oscan ? k : k + e.lastref;
}

// exp(i*xoff*x) and exp(i*yoff*y) for x, y = 0 .. npix-1 as (cos, sin) pairs
// in double, made once per run; the shift factor of a sample is their product.
void make_shift_ramps(EpiParams* e) {
  const int n = e->npix;
  e->xramp.resize(2 * static_cast<std::size_t>(n));
  e->yramp.resize(2 * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double ax = double{e->xoff} * i, ay = double{e->yoff} * i;
    e->xramp[2 * i] = std::cos(ax);
    e->xramp[2 * i + 1] = std::sin(ax);
    e->yramp[2 * i] = std::cos(ay);
    e->yramp[2 * i + 1] = std::sin(ay);
  }
}

}  // namespace

void init_epi(EpiParams* e) {
  e->vpshot = e->ndy / e->nl;
  e->npix = epi_matrix_size(e->ndx, e->ndy);
  const int n = e->npix;
  e->npixo2 = n / 2;
  e->xpad1 = (n - e->ndx) / 2;
  e->xpad2 = n - e->ndx - e->xpad1;
  e->ypad2 = e->ndy - e->oscan < n / 2 ? n / 2 - (e->ndy - e->oscan) : 0;
  if (e->ypad2 + e->ndy > n) e->ypad2 = n - e->ndy;
  e->ypad1 = n - e->ndy - e->ypad2;

  e->linelen = e->ndx + e->skip;
  e->lastref = 1;
  e->headoffset = RDB_HEADER_SIZE_BYTES;
  std::printf("INIT: headoffset=%i headfudge=%i ", e->headoffset, e->headfudge);
  std::printf("RDB_HEADER_SIZE_BYTES = %i\n", RDB_HEADER_SIZE_BYTES);

  e->image = ft_alloc(n, n, 2);
  e->refline = ft_alloc(n, e->lastref + 1, 2);
  e->rotfac = ft_alloc(n, 2, 2);
  e->linebuf.assign(2 * static_cast<std::size_t>(epi_frame_samples(*e)), 0);
  e->linebuf_frame = -1;

  // Both shifts are made here, in radians per matrix step; where they put
  // the image: placement.cpp.
  if (e->xoff != 0.0f || e->yoff != 0.0f) {
    e->shiftflag = 1;
    e->xoff = static_cast<float>(e->xoff * (-kTwoPi / e->ndx));
    e->yoff = static_cast<float>(e->yoff * (-kTwoPi / e->ndx));
  } else {
    e->shiftflag = 0;
  }
  if (e->shiftflag) make_shift_ramps(e);
  e->nedge = 2;
  e->pcflag = 1;
  std::printf("ndx=%i ndy=%i nl=%i npix=%i frsize=%i\n", e->ndx, e->ndy, e->nl, e->npix,
              e->frsize);
  std::printf("xpad1=%i xpad2=%i ypad1=%i ypad2=%i\n", e->xpad1, e->xpad2, e->ypad1, e->ypad2);
}

namespace {

// Reads the whole frame at byte offset pos into linebuf and notes its offset;
// a frame beyond the 64-bit range (pos -1) or past the end of the file is
// short of data.
void read_epi_frame(EpiParams* e, std::int64_t pos) {
  e->linebuf_frame = -1;
  const std::size_t pairs = static_cast<std::size_t>(epi_frame_samples(*e));
  if (read_frame(e->fp, pos, e->linebuf.data(), pairs) < pairs) short_of_data();
  e->linebuf_frame = pos;
}

}  // namespace

// Reads the image's frame of shot 0 into linebuf, where load_epi finds it,
// and copies its two reference lines into refline: the first as stored, the
// second reversed, whatever the parity of oscan.
// With an odd oscan both lines come out mirrored alike; the mirror cancels
// in their ratio except for the sign of its phase step, and that flip is
// exactly what make_rot needs, since it keys the sign of the correction to
// the readout direction of each line and not to the order of the references.
void load_epi_ref(EpiParams* e, int slice, int echo, int rep, int coil) {
  // Only the padding columns stay zero; the read fills the others.
  const std::size_t cell = 2 * static_cast<std::size_t>(e->lastref + 1);
  std::memset(e->refline.data(), 0, sizeof(float) * cell * e->xpad1);
  std::memset(e->refline.data() + cell * (e->xpad1 + e->ndx), 0, sizeof(float) * cell * e->xpad2);
  read_epi_frame(e, epi_frame_offset(*e, slice, echo, rep, coil, 0));
  // Acquired line oscan and the next; epi_geometry_error keeps both in the frame.
  const std::int16_t* buf = e->linebuf.data() + 2 * static_cast<std::size_t>(e->oscan) * e->linelen;
  const int first = e->skip / 2;
  const int second = e->linelen + e->skip / 2 + e->ndx - 1;
  for (int l = 0; l < e->ndx; ++l) {
    float* r0 = e->refline[e->xpad1 + l][0];
    float* r1 = e->refline[e->xpad1 + l][1];
    r0[0] = buf[2 * (first + l)];
    r0[1] = buf[2 * (first + l) + 1];
    r1[0] = buf[2 * (second - l)];
    r1[1] = buf[2 * (second - l) + 1];
  }
}

// Weighted mean over neighbouring readout positions of the change of the
// phase of reference line 1 relative to reference line 0.  Positions where
// either line vanishes carry no information and are skipped; when none is
// left the slope is 0 (no correction).
float find_slope(EpiParams* e) {
  float sumw = 0.0f;
  float sumwphi = 0.0f;
  for (int x = e->nedge; x <= e->npix - e->nedge - 2; ++x) {
    const float* r0 = e->refline[x][0];
    const float* r1 = e->refline[x][1];
    const float* r0n = e->refline[x + 1][0];
    const float* r1n = e->refline[x + 1][1];
    const float m0 = sqdat(r0), m1 = sqdat(r1), m0n = sqdat(r0n), m1n = sqdat(r1n);
    if (m0 == 0.0f || m1 == 0.0f || m0n == 0.0f || m1n == 0.0f) continue;
    // P = r1 / r0 and Q = r1n / r0n as numerator * conj(denominator) / |denominator|^2.
    const double i0 = static_cast<float>(1.0 / m0);
    const double i0n = static_cast<float>(1.0 / m0n);
    const double pr = (double{r1[0]} * r0[0] + double{r1[1]} * r0[1]) * i0;
    const double pi = (double{r1[1]} * r0[0] - double{r1[0]} * r0[1]) * i0;
    const double qr = (double{r1n[0]} * r0n[0] + double{r1n[1]} * r0n[1]) * i0n;
    const double qi = (double{r1n[1]} * r0n[0] - double{r1n[0]} * r0n[1]) * i0n;
    // Q * conj(P)
    const double phi = std::atan2(qi * pr - qr * pi, qr * pr + qi * pi);
    const float w =
        static_cast<float>(std::sqrt(double{m0} * double{m1} * double{m0n} * double{m1n}));
    sumwphi = static_cast<float>(sumwphi + double{w} * phi);
    sumw += w;
  }
  if (sumw == 0.0f) return 0.0f;
  return sumwphi / sumw;
}

// Transforms the reference lines along x and stores half the measured phase
// step in *slope.  The line-phase mode is not offered: *linephase is left
// as it is whatever the flag.
void get_phase_correction(EpiParams* e, float* slope, float* /*linephase*/,
                          int /*withlinephase*/) {
  fftc_many(e->refline.data(), e->npix, 2 * (e->lastref + 1), 1, e->lastref + 1, 2);
  *slope = static_cast<float>(0.5 * find_slope(e));
}

// rotfac[x][d] = exp(i*sigma*(S*(x - h) + theta0)), d 0 (sigma +1) for lines
// read forward and 1 (sigma -1) for reversed ones, built outward from the
// centre column by one complex product per position; linedir[k] is the d of
// data line k.  Every line of one readout direction gets the same factors,
// so the two columns are all that apply_rot needs.  theta0 = -S times the x
// shift in pixels moves the reference point of the correction with the
// shifted image.  The line-phase mode is not offered: the flag and line
// phase are ignored.
void make_rot(EpiParams* e, double slope, double /*linephase*/, int /*withlinephase*/) {
  const float s = static_cast<float>(slope);
  const int n = e->npix;
  const int h = n / 2;
  const float cphi = static_cast<float>(std::cos(s));
  const float sphi = static_cast<float>(std::sin(s));
  float c0 = 1.0f, s0 = 0.0f;
  if (e->xoff != 0.0f) {
    const float theta0 = static_cast<float>(double{e->xoff} * s * 0.5 / kPi * e->ndx);
    c0 = static_cast<float>(std::cos(theta0));
    s0 = static_cast<float>(std::sin(theta0));
  }
  // Four independent recurrences (two directions, outward on each side of
  // the centre) advanced side by side: each value is the previous one of its
  // own chain times the step, as in a chain built alone.
  float* rf = e->rotfac.data();  // [x][d] at float (2*x + d)*2
  const float sinphi[2] = {sphi, -sphi};
  for (int d = 0; d < 2; ++d) {
    const float sigma = d ? -1.0f : 1.0f;
    float* centre = rf + (2 * h + d) * 2;
    centre[0] = c0;
    centre[1] = e->xoff != 0.0f ? sigma * s0 : 0.0f;
  }
  for (int i = 1; i < n - h || i <= h; ++i) {
    for (int d = 0; d < 2; ++d) {
      if (h + i < n) {  // x = h + i from x - 1
        float* z = rf + (2 * (h + i) + d) * 2;
        z[0] = z[-4];
        z[1] = z[-3];
        cmul(z, cphi, sinphi[d]);
      }
      if (h - i >= 0) {  // x = h - i from x + 1
        float* z = rf + (2 * (h - i) + d) * 2;
        z[0] = z[4];
        z[1] = z[5];
        cmul(z, cphi, -sinphi[d]);
      }
    }
  }
  e->linedir.resize(static_cast<std::size_t>(e->ndy));
  for (int k = 0; k < e->ndy; ++k) e->linedir[k] = epi_acquired_line(*e, k) % 2;
}

namespace {

using v4d = double __attribute__((vector_size(32)));
using v4f = float __attribute__((vector_size(16)));

// dst[k] = src[k] * f[dir[k]] for k in 0 .. len-1 (complex, rounded to float
// as cmul does), f holding the forward and the reversed factor of one
// readout position.  dst may be src.  Two values per step in double
// vectors: [zr, zi] * [re, re] + [zi, zr] * [-im, im] is cmul's
// [zr*re - zi*im, zr*im + zi*re] term for term (the negation is exact), so
// the results are cmul's.  Made for AVX2 as well, chosen at run time.
[[gnu::target_clones("avx2", "default")]] void rot_run(float* dst, const float* src,
                                                      const float* f, const int* dir, int len) {
  // [re0, im0, re1, im1] of the two factors, then for p = 2*d0 + d1 the
  // vectors [re, re, re', re'] and [-im, im, -im', im'] of lines d0, d1.
  v4f f4;
  std::memcpy(&f4, f, sizeof f4);
  const v4d fd = __builtin_convertvector(f4, v4d);
  const v4d sign{-1.0, 1.0, -1.0, 1.0};
  const v4d cc[4] = {__builtin_shufflevector(fd, fd, 0, 0, 0, 0),
                     __builtin_shufflevector(fd, fd, 0, 0, 2, 2),
                     __builtin_shufflevector(fd, fd, 2, 2, 0, 0),
                     __builtin_shufflevector(fd, fd, 2, 2, 2, 2)};
  const v4d dd[4] = {__builtin_shufflevector(fd, fd, 1, 1, 1, 1) * sign,
                     __builtin_shufflevector(fd, fd, 1, 1, 3, 3) * sign,
                     __builtin_shufflevector(fd, fd, 3, 3, 1, 1) * sign,
                     __builtin_shufflevector(fd, fd, 3, 3, 3, 3) * sign};
  int k = 0;
  for (; k + 2 <= len; k += 2) {
    v4f zf;
    std::memcpy(&zf, src + 2 * k, sizeof zf);
    const v4d z = __builtin_convertvector(zf, v4d);
    const v4d zs = __builtin_shufflevector(z, z, 1, 0, 3, 2);
    const int p = 2 * dir[k] + dir[k + 1];
    const v4f r = __builtin_convertvector(z * cc[p] + zs * dd[p], v4f);
    std::memcpy(dst + 2 * k, &r, sizeof r);
  }
  for (; k < len; ++k) {
    const float* g = f + 2 * dir[k];
    const double zr = src[2 * k], zi = src[2 * k + 1];
    const double re = g[0], im = g[1];
    dst[2 * k] = static_cast<float>(zr * re - zi * im);
    dst[2 * k + 1] = static_cast<float>(zr * im + zi * re);
  }
}

// Loads the image's data with image row x (readout position x) placed at
// matrix row (x + xrot) % npix, as padded_rows lays the rows out.
void load_epi_at(EpiParams* e, int slice, int echo, int rep, int coil, int xrot) {
  const int n = e->npix;
  const std::size_t row = 2 * static_cast<std::size_t>(n);
  float* rows[kImgMax];  // npix <= kImgMax (epi_geometry_error)
  padded_rows(e->image.data(), n, xrot, e->xpad1, e->ndx, rows);
  for (int x = e->xpad1; x < e->xpad1 + e->ndx; ++x) {
    float* r = rows[x];
    std::memset(r, 0, sizeof(float) * 2 * e->ypad1);
    std::memset(r + 2 * (e->ypad1 + e->ndy), 0, sizeof(float) * 2 * e->ypad2);
  }
  float** data_rows = rows + e->xpad1;
  for (int h = 0; h < e->nl; ++h) {
    const std::int64_t pos = epi_frame_offset(*e, slice, echo, rep, coil, h);
    if (pos < 0 || pos != e->linebuf_frame) read_epi_frame(e, pos);
    const std::int16_t* buf = e->linebuf.data();
    int k = 0;
    for (; k + 4 <= e->ndy; k += 4) {  // four lines at a time
      const std::int16_t* lines[4];
      int step[4];
      for (int j = 0; j < 4; ++j) {
        const int acq = epi_acquired_line(*e, k + j);
        const bool reversed = acq % 2 != 0;
        lines[j] = buf + 2 * (static_cast<std::size_t>(acq) * e->linelen + e->skip / 2 +
                              (reversed ? e->ndx - 1 : 0));
        step[j] = reversed ? -1 : 1;
      }
      widen_four_lines(data_rows, static_cast<std::size_t>(e->ypad1 + k), lines, step, e->ndx);
    }
    for (; k < e->ndy; ++k) {
      const int acq = epi_acquired_line(*e, k);
      const std::int16_t* line =
          buf + 2 * (static_cast<std::size_t>(acq) * e->linelen + e->skip / 2);
      const std::size_t y2 = 2 * static_cast<std::size_t>(e->ypad1 + k);
      if (acq % 2 != 0) {
        const std::int16_t* last = line + 2 * static_cast<std::size_t>(e->ndx - 1);
        for (int l = 0; l < e->ndx; ++l) {
          float* z = data_rows[l] + y2;
          z[0] = last[-2 * l];
          z[1] = last[-2 * l + 1];
        }
      } else {
        for (int l = 0; l < e->ndx; ++l) {
          float* z = data_rows[l] + y2;
          z[0] = line[2 * l];
          z[1] = line[2 * l + 1];
        }
      }
    }
  }
  e->linebuf_frame = -1;
  if (e->shiftflag) {
    // exp(i*(xoff*x + yoff*y)) from the per-run ramps.
    if (e->xramp.size() != row || e->yramp.size() != row) make_shift_ramps(e);
    const double* ey = e->yramp.data();
    float f[2 * kImgMax];  // the factors of one row, rounded to float
    for (int x = e->xpad1; x < n - e->xpad2; ++x) {
      const double cx = e->xramp[2 * x], sx = e->xramp[2 * x + 1];
      for (int y = 0; y < n; ++y) {
        const double c = cx * ey[2 * y] - sx * ey[2 * y + 1];
        const double sn = sx * ey[2 * y] + cx * ey[2 * y + 1];
        f[2 * y] = static_cast<float>(c);
        f[2 * y + 1] = static_cast<float>(sn);
      }
      cmul_row(rows[x], f, n);
    }
  }
}

// dst[y] = src[(y + h) % n] (n complex values, h = n/2), the data lines of
// src (ypad1 .. ypad1+ndy-1) multiplied by the factors f of one readout
// position when f is not null.  dst and src do not overlap.
void move_line(const EpiParams& e, float* dst, const float* src, const float* f) {
  const int n = e.npix, h = n / 2;
  const int lo = e.ypad1, hi = e.ypad1 + e.ndy;  // data lines of src
  // The two halves: dst[0 .. h) from src[h .. n), dst[h .. n) from src[0 .. h).
  for (int part = 0; part < 2; ++part) {
    const int s0 = part == 0 ? h : 0;
    float* d = dst + 2 * (part == 0 ? 0 : h);
    if (f == nullptr) {
      std::memcpy(d, src + 2 * s0, sizeof(float) * 2 * h);
      continue;
    }
    const int a = std::min(std::max(lo, s0), s0 + h), b = std::max(std::min(hi, s0 + h), a);
    std::memcpy(d, src + 2 * s0, sizeof(float) * 2 * (a - s0));
    if (b > a) rot_run(d + 2 * (a - s0), src + 2 * a, f, e.linedir.data() + (a - lo), b - a);
    std::memcpy(d + 2 * (b - s0), src + 2 * b, sizeof(float) * 2 * (s0 + h - b));
  }
}

// Between the two uncentred passes: the halves along x of the first pass's
// result exchanged (its output order), the phase correction applied, and the
// halves along y exchanged (the input order of the second pass), in one pass
// over the matrix.  Row x of the result is row (x + h) % n of the first
// pass, whose readout position is x.
void exchange_and_correct(EpiParams* e, bool correct) {
  const int n = e->npix, h = n / 2;
  float* im = e->image.data();
  const std::size_t row = 2 * static_cast<std::size_t>(n);
  float tmp[2 * kImgMax];
  for (int x = 0; x < h; ++x) {
    float* a = im + row * x;                          // readout position x + h
    float* b = im + row * static_cast<std::size_t>(x + h);  // readout position x
    std::memcpy(tmp, a, sizeof(float) * row);
    move_line(*e, a, b, correct ? e->rotfac[x][0] : nullptr);
    move_line(*e, b, tmp, correct ? e->rotfac[x + h][0] : nullptr);
  }
}

// Exchanges the halves of the matrix along x (rows) or along y (within each
// row).
void exchange_rows(EpiParams* e) {
  const int n = e->npix, h = n / 2;
  const std::size_t row = 2 * static_cast<std::size_t>(n);
  float* im = e->image.data();
  float tmp[2 * kImgMax];
  for (int x = 0; x < h; ++x) {
    float* a = im + row * x;
    float* b = im + row * static_cast<std::size_t>(x + h);
    std::memcpy(tmp, a, sizeof(float) * row);
    std::memcpy(a, b, sizeof(float) * row);
    std::memcpy(b, tmp, sizeof(float) * row);
  }
}
void exchange_columns(EpiParams* e) {
  const int n = e->npix, h = n / 2;
  const std::size_t row = 2 * static_cast<std::size_t>(n);
  float* im = e->image.data();
  float tmp[kImgMax];
  for (int x = 0; x < n; ++x) {
    float* r = im + row * x;
    std::memcpy(tmp, r, sizeof(float) * 2 * h);
    std::memcpy(r, r + 2 * h, sizeof(float) * 2 * h);
    std::memcpy(r + 2 * h, tmp, sizeof(float) * 2 * h);
  }
}

// The transform of epift on a matrix loaded with its halves along x
// exchanged (load_epi_at with xrot n/2); leaves the result with its halves
// along y exchanged.  The same arithmetic as the centred transforms: the
// exchanges only move values.
void epift_exchanged(EpiParams* e, int dirflag) {
  const int n = e->npix;
  float* im = e->image.data();
  fft_many_uncentred(im, n, 2 * n, 1, n, 2);  // along x, every line at once
  exchange_and_correct(e, e->pcflag != 0);
  fft_many_uncentred(im, n, 2, dirflag ? 1 : -1, n, 2 * n);  // along y, every row
}

}  // namespace

// Fills image with the k-space data of one image (every shot's frame in turn,
// lines with odd acquired index put back into forward order) and applies the
// shift ramp.  Every element that the data do not reach is cleared first
// (the padding columns and, in the data columns, the padding lines), so
// nothing of the previous image stays.  The frame of shot 0 is taken from
// linebuf when load_epi_ref has just read it; every other frame is read here,
// and afterwards linebuf counts as holding no frame, so the next image reads
// its frames from the file again.
void load_epi(EpiParams* e, int slice, int echo, int rep, int coil) {
  load_epi_at(e, slice, echo, rep, coil, 0);
}

void apply_rot(EpiParams* e) {
  const int n = e->npix;
  float* im = e->image.data();
  for (int x = 0; x < n; ++x) {
    float* z = im + (static_cast<std::size_t>(x) * n + e->ypad1) * 2;
    rot_run(z, z, e->rotfac[x][0], e->linedir.data(), e->ndy);
  }
}

// Two-dimensional transform with the phase correction between the passes.
void epift(EpiParams* e, int dirflag, int noftflag) {
  if (noftflag) {
    if (e->pcflag) apply_rot(e);
    return;
  }
  exchange_rows(e);
  epift_exchanged(e, dirflag);
  exchange_columns(e);
}

void print_time_shift(double tshift, double freq, int withfreq, int index) {
  if (withfreq) {
    if (index == 0) std::fputs("\n Time shift in microseconds, and center frequency in Hz\n", stderr);
    if (index % 5 == 0) std::fputc('\n', stderr);
    if (index % 25 == 0) std::fputc('\n', stderr);
    std::fprintf(stderr, "%6.2f:%6.2f  ", static_cast<double>(static_cast<float>(tshift)),
                 static_cast<double>(static_cast<float>(freq)));
  } else {
    if (index == 0) std::fputs("\n Time shift in microseconds\n", stderr);
    if (index % 10 == 0) std::fputc('\n', stderr);
    if (index % 50 == 0) std::fputc('\n', stderr);
    std::fprintf(stderr, "%6.2f ", static_cast<double>(static_cast<float>(tshift)));
  }
  std::fflush(stderr);
}

void epi2d() {
  init_epi(epi);
  epi->pcflag = dopc;
  npix = epi->npix;
  std::printf("npix=%i imgtyp=%i combine=%i\n", npix, imgtyp, combine);
  check_run_plan();
  float slope = 0.0f;
  float linephase = 0.0f;
  for_each_coil_image(epi->necho, [&] {
    if (epi->pcflag) {
      load_epi_ref(epi, isl, iech, ifr, icoil);
      get_phase_correction(epi, &slope, &linephase, 0);
      make_rot(epi, slope, linephase, 0);
    }
    // The exchanges of halves of the centred transforms ride on the load
    // and the write instead of moving the matrix.
    if (noft) {
      load_epi(epi, isl, iech, ifr, icoil);
      epift(epi, epi_imtran, noft);
      write_coil_image(epi->image, epi->npix, 0);
    } else {
      load_epi_at(epi, isl, iech, ifr, icoil, epi->npix / 2);
      epift_exchanged(epi, epi_imtran);
      write_coil_image(epi->image, epi->npix, epi->npix / 2);
    }
  });
}
