// Spin-warp reconstruction (reconstruction type 8).
//
// An image is acquired in `shots` shots of vpshot views; view v of shot h is
// view h + v*shots of the acquisition order, whose phase-encode order puts it
// on a k-space line.  The views are placed into an npix x npix work matrix
// (SwParams::image) with the echo centre and the k-space centre at npix/2,
// and the matrix is transformed in both directions.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "checks.h"
#include "cmulrow.h"
#include "failure.h"
#include "fftc.h"
#include "frames.h"
#include "numeric.h"
#include "params.h"
#include "rawio.h"
#include "shell.h"
#include "sw.h"
#include "vec.h"
#include "write_image.h"

namespace {

// exp(i*yoff*y) for y = 0 .. npix-1 as float (cos, sin) pairs, made once per
// run.
void make_shift_ramp(SwParams* s) {
  const int n = s->npix;
  s->yramp.resize(2 * static_cast<std::size_t>(n));
  for (int y = 0; y < n; ++y) {
    const double angle = double{s->yoff} * y;
    s->yramp[2 * y] = static_cast<float>(std::cos(angle));
    s->yramp[2 * y + 1] = static_cast<float>(std::sin(angle));
  }
  s->yramp_table.assign(4 * static_cast<std::size_t>(n), 0.0);
  cmul_table(s->yramp.data(), n, s->yramp_table.data());
}

}  // namespace

int sw_view_line(const SwParams& s, int u) {
  int line;
  if (s.peorder == 0) {
    line = s.ypad1 + u;
  } else if (s.peorder == 1) {
    line = s.ypad1 + s.ndy / 2 + ((u + 1) / 2) * (1 - 2 * (u % 2));
  } else {
    line = s.ypad1 + s.ndy / 2 + ((u + 1) / 2) * (1 - 2 * ((u / 2) % 2));
  }
  if (line >= s.npix) line -= s.npix;
  return line;
}

void init_sw(SwParams* s) {
  s->npix = sw_matrix_size(s->ndx, s->xoscan, s->ndy, s->oscan);
  const int n = s->npix;
  s->npixo2 = n / 2;
  s->xpad1 = n / 2 - s->xoscan;
  s->xpad2 = n - s->ndx - s->xpad1;
  s->ypad1 = n / 2 - s->oscan;
  s->ypad2 = n - s->ndy - s->ypad1;
  s->vpshot = s->ndy / s->shots;
  std::printf("reps=%i nslice=%i phases=%i ", s->reps, s->nslc, s->phases);
  s->headoffset = RDB_HEADER_SIZE_BYTES;
  s->image = ft_alloc(n, n, 2);
  s->rawbuf.assign(2 * static_cast<std::size_t>(sw_block_samples(*s)), 0);
  // The line shift is made here, in radians per line; the readout offset is
  // in the data.  Where they put the image: placement.cpp.
  if (s->yoff != 0.0f) {
    s->shiftflag = 1;
    s->yoff = static_cast<float>(s->yoff * (-kTwoPi / s->ndx));
    make_shift_ramp(s);
  } else {
    s->shiftflag = 0;
  }
  std::printf("ndx=%i ndy=%i xoscan=%i oscan=%i npix=%i\n", s->ndx, s->ndy, s->xoscan, s->oscan,
              s->npix);
}

namespace {

// Loads the image's data with image row x placed at matrix row
// (x + xrot) % npix, as padded_rows lays the rows out.
void load_sw_at(SwParams* s, int slice, int phase, int rep, int coil, int xrot) {
  const int n = s->npix;
  const std::size_t row = 2 * static_cast<std::size_t>(n);
  float* rows[kImgMax];  // n <= kImgMax (sw_geometry_error)
  padded_rows(s->image.data(), n, xrot, s->xpad1, s->ndx, rows);
  bool reached[kImgMax] = {};
  for (int u = 0; u < s->shots * s->vpshot; ++u) {
    const int y = sw_view_line(*s, u);
    if (y >= 0 && y < n) reached[y] = true;
  }
  int unreached[kImgMax];
  int nun = 0;
  for (int y = 0; y < n; ++y) {
    if (!reached[y]) unreached[nun++] = y;
  }
  for (int x = s->xpad1; x < s->xpad1 + s->ndx; ++x) {
    float* line = rows[x];
    for (int i = 0; i < nun; ++i) line[2 * unreached[i]] = line[2 * unreached[i] + 1] = 0.0f;
  }
  float** data_rows = rows + s->xpad1;
  const std::size_t pairs = static_cast<std::size_t>(sw_block_samples(*s));
  for (int h = 0; h < s->shots; ++h) {
    const std::int64_t pos = sw_block_offset(*s, slice, rep, coil, h, phase);
    if (read_samples(s->fp, pos, s->rawbuf.data(), pairs) < pairs) short_of_data();
    const std::int16_t* buf = s->rawbuf.data();
    int v = 0;
    // Four views on four neighbouring lines at a time.
    for (; v + 4 <= s->vpshot; v += 4) {
      const int y = sw_view_line(*s, h + v * s->shots);
      bool neighbours = y + 3 < n;
      for (int j = 1; j < 4; ++j)
        neighbours = neighbours && sw_view_line(*s, h + (v + j) * s->shots) == y + j;
      if (!neighbours) break;
      const std::int16_t* lines[4];
      const int step[4] = {1, 1, 1, 1};
      for (int j = 0; j < 4; ++j) lines[j] = buf + 2 * static_cast<std::size_t>(v + j) * s->ndx;
      widen_four_lines(data_rows, static_cast<std::size_t>(y), lines, step, s->ndx);
    }
    for (; v < s->vpshot; ++v) {
      const std::size_t y2 = 2 * static_cast<std::size_t>(sw_view_line(*s, h + v * s->shots));
      const std::int16_t* view = buf + 2 * static_cast<std::size_t>(v) * s->ndx;
      for (int l = 0; l < s->ndx; ++l) {
        float* z = data_rows[l] + y2;
        z[0] = view[2 * l];
        z[1] = view[2 * l + 1];
      }
    }
  }
  if (s->shiftflag) {
    if (s->yramp.size() != row || s->yramp_table.size() != 2 * row) make_shift_ramp(s);
    const double* table = s->yramp_table.data();
    for (int x = s->xpad1; x < n - s->xpad2; ++x) cmul_row_table(rows[x], table, n);
  }
}

// The transforms of swft on a matrix loaded with its halves along x
// exchanged; leaves the result with its halves along y exchanged.  Between
// the passes one pass over the matrix puts the first pass's result into
// its centred order along x and the second pass's input order along y.
void swft_exchanged(SwParams* s, int dirflag) {
  const int n = s->npix, h = n / 2;
  float* im = s->image.data();
  const std::size_t row = 2 * static_cast<std::size_t>(n);
  fft_many_uncentred(im, n, 2 * n, 1, n, 2);  // along x, every line at once
  float tmp[2 * kImgMax];
  for (int x = 0; x < h; ++x) {
    float* a = im + row * x;
    float* b = im + row * static_cast<std::size_t>(x + h);
    // a[y] <- b[(y + h) % n], b[y] <- a[(y + h) % n]
    std::memcpy(tmp, a, sizeof(float) * row);
    std::memcpy(a, b + 2 * h, sizeof(float) * 2 * h);
    std::memcpy(a + 2 * h, b, sizeof(float) * 2 * h);
    std::memcpy(b, tmp + 2 * h, sizeof(float) * 2 * h);
    std::memcpy(b + 2 * h, tmp, sizeof(float) * 2 * h);
  }
  fft_many_uncentred(im, n, 2, dirflag ? 1 : -1, n, 2 * n);  // along y, every row
}

}  // namespace

// Fills image with one image's k-space data and applies the shift ramp along
// the lines.  Every element that no view reaches is cleared first (the
// padding columns, and in the data columns the lines of no view), so
// nothing of the previous image stays.
void load_sw(SwParams* s, int slice, int phase, int rep, int coil) {
  load_sw_at(s, slice, phase, rep, coil, 0);
}

void swft(SwParams* s, int dirflag, int noftflag) {
  if (noftflag) return;
  const int n = s->npix;
  float* im = s->image.data();
  fftc_many(im, n, 2 * n, 1, n, 2);                  // along x, every line at once
  fftc_many(im, n, 2, dirflag ? 1 : -1, n, 2 * n);   // along y, every row
}

void spinwarp2d() {
  init_sw(sw);
  npix = sw->npix;
  outscale = static_cast<float>(0.02 * outscale);
  std::printf("npix=%i imgtyp=%i combine=%i\n", npix, imgtyp, combine);
  check_run_plan();
  for_each_coil_image(sw->phases, [] {
    // The exchanges of halves of the centred transforms ride on the load
    // and the write instead of moving the matrix.
    if (noft) {
      load_sw(sw, isl, iech, ifr, icoil);
      write_coil_image(sw->image, sw->npix, 0);
    } else {
      load_sw_at(sw, isl, iech, ifr, icoil, sw->npix / 2);
      swft_exchanged(sw, imtran);
      write_coil_image(sw->image, sw->npix, sw->npix / 2);
    }
  });
}
