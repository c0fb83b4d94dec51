// Corrections of 2D spiral data: the field map with its plane fit, the
// per-interleave navigator and the concomitant (Maxwell) field phase.
#include <sys/types.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frames.h"
#include "numeric.h"
#include "params.h"
#include "rawio.h"
#include "rawlayout.h"
#include "spiral.h"
#include "imagekinds.h"
#include "write_image.h"

float refr[kMaxInterleaves], refi[kMaxInterleaves];
int refpt[kMaxInterleaves];
std::vector<unsigned char> datab;

namespace {

void seek_to(std::int64_t pos) { fseeko(fin, static_cast<off_t>(pos), SEEK_SET); }

// Moves fin from `first`, the slice's frame of interleave 0, repetition 0,
// to the frame of (view, rep) of the same slice and echo.  A frame beyond
// the 64-bit range is in no file.
void seek_frame(std::int64_t first, int view, int rep) {
  const std::int64_t to = frame_offset2d(0, 0, view, rep, 0), from = frame_offset2d(0, 0, 0, 0, 0);
  Checked64 c;
  const std::int64_t pos = c.add({first, to, -from});
  if (to < 0 || from < 0 || c.overflow()) short_of_data();
  seek_to(pos);
}

double det3(const double m[3][3]) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Per pixel of the nn x nn images, the first in a (x-major complex, as img)
// and the second in img: the phase of the second against the first and the
// magnitude of the second (x-major, [x][y] at x*nn + y).  The real part of
// img becomes the field map, fc times the phase.
void phase_difference(const std::vector<float>& a, std::size_t nn, float fc, std::vector<float>& phase,
                      std::vector<float>& mag) {
  phase.resize(nn * nn);
  mag.resize(nn * nn);
  for (std::size_t i = 0; i < nn; ++i)
    for (std::size_t j = 0; j < nn; ++j) {
      const double ar = a[2 * (i * nn + j)], ai = a[2 * (i * nn + j) + 1];
      const double br = img[i][j][0], bi = img[i][j][1];
      const float pr = to_float(ar * br + ai * bi), pi = to_float(ai * br - ar * bi);
      float ph;
      if (pr == 0.0f)
        ph = pi >= 0.0f ? kPiFloat : -kPiFloat;
      else
        ph = to_float(std::atan2(double{pi}, double{pr}));
      phase[i * nn + j] = ph;
      mag[i * nn + j] = to_float(std::sqrt(br * br + bi * bi));
      img[i][j][0] = to_float(double{fc} * ph);
    }
}

// Writes the field map of the slice held in img: with bmapflag 2 as
// outfile.B0 and the magnitude `mag` as outfile, else as B0.
void write_field_map(const std::vector<float>& mag, std::size_t nn) {
  if (bmapflag == 2) {
    write_image(outfile + ".B0", 0, 1, 1, isl + 1, kCombinedImage, ImageRole::field_map);
    for (std::size_t i = 0; i < nn; ++i)
      for (std::size_t j = 0; j < nn; ++j) img[i][j][0] = mag[i * nn + j];
    write_image(outfile, 0, 1, 1, isl + 1, kCombinedImage);
  } else {
    write_image("B0", 0, 1, 1, isl + 1, kCombinedImage, ImageRole::field_map);
  }
}

// The plane sol[0] + sol[1]*x + sol[2]*y fitted to the phase by least
// squares weighted by the squared magnitude, x and y in pixels from the
// image centre.  A singular fit (no signal, or signal on one line only)
// gives no plane: all three are 0.
void fit_phase_plane(const std::vector<float>& phase, const std::vector<float>& mag, std::size_t nn,
                     double sol[3]) {
  double S = 0, Sx = 0, Sy = 0, Sxx = 0, Syy = 0, Sxy = 0, Sp = 0, Sxp = 0, Syp = 0;
  const int centre = npix / 2;  // the window's centre, the grid's centre cell
  for (std::size_t i = 0; i < nn; ++i)
    for (std::size_t j = 0; j < nn; ++j) {
      const double w = double{mag[i * nn + j]} * mag[i * nn + j];
      const double x = to_float(static_cast<double>(i) - centre + 0.5);
      const double y = to_float(static_cast<double>(j) - centre + 0.5);
      const double p = phase[i * nn + j];
      S += w;
      Sx += w * x;
      Sy += w * y;
      Sxx += w * x * x;
      Syy += w * y * y;
      Sxy += w * x * y;
      Sp += w * p;
      Sxp += w * x * p;
      Syp += w * y * p;
    }
  const double m[3][3] = {{S, Sx, Sy}, {Sx, Sxx, Sxy}, {Sy, Sxy, Syy}};
  const double rhs[3] = {Sp, Sxp, Syp};
  const double det = det3(m);
  for (int c = 0; c < 3; ++c) sol[c] = 0.0;
  if (det == 0.0 || !std::isfinite(det)) return;
  for (int c = 0; c < 3; ++c) {
    double mc[3][3];
    std::memcpy(mc, m, sizeof mc);
    for (int r = 0; r < 3; ++r) mc[r][c] = rhs[r];
    sol[c] = det3(mc) / det;
  }
}

}  // namespace

// Two images mapdt us apart (repetitions 0 and 1 of the slice's first echo)
// give the field map; a plane fitted to its phase, weighted by the squared
// magnitude, moves the trajectory (wx, wy) and the demodulation (foff).
int b0map() {
  if (printflag > 1) {
    std::printf("Calculating Bo map .. ");
    std::fflush(stdout);
  }
  const float sc = to_float(1.0 / (double{mapdt} * 1e-6));
  const float fc = to_float(sc / (2.0 * kPi));
  const std::int64_t first = ftello(fin);

  // Both images are echo 0 of the slice, read in echo 0's direction.
  wx = wy = foff = 0.0f;
  set_traj(0);
  load_ft(0, 0);
  ft2d();
  const int n = npix;
  const std::size_t nn = static_cast<std::size_t>(n > 0 ? n : 0);
  static std::vector<float> a;  // first image, kept for the run
  a.resize(2 * nn * nn);
  for (std::size_t i = 0; i < nn; ++i) std::memcpy(&a[2 * i * nn], img[i], 2 * nn * sizeof(float));

  // The second image is repetition 1 of the same slice and echo.  Without
  // loop mode 1 that is where the first image left the file; in loop mode 1
  // the repetitions of a group lie one frame set apart, so the file moves
  // back to repetition 1's first view.
  seek_frame(first, 0, 1);
  load_ft(0, 0);
  ft2d();

  static std::vector<float> phase, mag;
  phase_difference(a, nn, fc, phase, mag);
  write_field_map(mag, nn);

  // Without a plane (sol all 0) the slice is reconstructed without
  // field-map correction.
  double sol[3];
  fit_phase_plane(phase, mag, nn, sol);
  w0 = to_float(sol[0]);
  wx = to_float(imtran ? sol[1] * sc : -sol[1] * sc);
  wy = to_float(sol[2] * sc);
  foff = to_float(double{fc} * sol[0] + foffin);
  if (printflag > 1)
    std::printf("foff = %5.1f Hz  wx, wy = %4.1f %4.1f rad/s/pix\n", double{foff}, double{wx},
                double{wy});
  set_traj(0);  // for the slice's echo loop, which starts at echo 0
  return 1;
}

// v = -1: per-interleave references from repetition 1 of the slice (echo 0),
// the file standing on the slice's first frame.  v >= 0: turns the view in
// dbuf so that its phase at the reference point matches the reference.
int navcor(int v) {
  const std::size_t ns = static_cast<std::size_t>(nsamp > 0 ? nsamp : 0);
  if (v < 0) {
    if (printflag > 1) std::printf("Generating navcor ref ");
    const std::int64_t first = ftello(fin);
    // The file stands on (slice, echo 0, interleave 0, repetition 0); the
    // references are the same slice's interleaves of repetition 1, read in
    // echo 0's direction.
    float sr = 0.0f, si = 0.0f, peak = 0.0f;
    for (int k = 0; k < nl; ++k) {
      seek_frame(first, k, 1);
      refr[k] = refi[k] = 0.0f;
      load_view(0);
      int best = 0;
      float bestm = -1.0f;
      for (std::size_t j = 0; j < ns; ++j) {
        const float mg = to_float(std::hypot(double{dbuf[2 * j]}, double{dbuf[2 * j + 1]}));
        if (mg > bestm) {
          bestm = mg;
          best = static_cast<int>(j);
        }
      }
      refpt[k] = best;
      peak = std::max(bestm, 0.0f);
      sr = to_float(double{sr} + dbuf[0] + dbuf[2]);
      si = to_float(double{si} + dbuf[1] + dbuf[3]);
      refr[k] = to_float(double{dbuf[2 * best]} + dbuf[2 * best + 2]);
      refi[k] = to_float(double{dbuf[2 * best + 1]} + dbuf[2 * best + 3]);
    }
    if (std::hypot(double{sr}, double{si}) > 0.25 * (2.0 * peak * nl)) {
      for (int k = 0; k < nl; ++k) {
        refr[k] = sr;
        refi[k] = si;
        refpt[k] = 0;
      }
      if (printflag > 1) std::printf("0\n");
    } else if (printflag > 1) {
      std::printf(">\n");
    }
    set_view_correction(navcor);  // load_ft's views under a nonzero flag
    return 1;
  }

  const int r = refpt[v];
  const double qr = double{dbuf[2 * r]} + dbuf[2 * r + 2], qi = double{dbuf[2 * r + 1]} + dbuf[2 * r + 3];
  const double pr = refr[v] * qr + refi[v] * qi, pi = refi[v] * qr - refr[v] * qi;
  const double m = to_float(std::hypot(pr, pi));
  // No phase can be taken from a zero product: the view stays as it is.
  if (m == 0.0 || !std::isfinite(m)) return 2;
  const double cr = pr / m, ci = pi / m;
  for (std::size_t j = 0; j < ns; ++j) {
    const double re = dbuf[2 * j], im = dbuf[2 * j + 1];
    dbuf[2 * j] = to_float(re * cr - im * ci);
    dbuf[2 * j + 1] = to_float(re * ci + im * cr);
  }
  return 2;
}

// Phase of the concomitant field of the readout gradients at the slice
// position nearest the isocentre, accumulated over the samples.
void maxwell() {
  const std::size_t ns = static_cast<std::size_t>(nsamp > 0 ? nsamp : 0);
  phim.assign(ns, 0.0f);
  const std::size_t entry = static_cast<std::size_t>(kRaw.daqtab_entry);
  double m[3][3] = {};
  const std::size_t at = static_cast<std::size_t>(isl) * entry + 4;
  if (isl >= 0 && datab.size() >= at + 36) {
    for (int k = 0; k < 9; ++k) {
      float v;
      std::memcpy(&v, datab.data() + at + 4 * k, 4);
      m[k / 3][k % 3] = v;
    }
  }
  double x0 = 0, y0 = 0, z0 = 0;
  const double det = det3(m);
  if (std::fabs(det) >= 0.01) {
    double nvec[3];
    for (int c = 0; c < 3; ++c) {
      // Row sums of the inverse = column sums of the cofactor matrix / det.
      double s = 0;
      for (int r = 0; r < 3; ++r) {
        const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
        s += m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1];
      }
      nvec[c] = s / det;
    }
    const double n2 = nvec[0] * nvec[0] + nvec[1] * nvec[1] + nvec[2] * nvec[2];
    x0 = 0.1 * nvec[0] / n2;
    y0 = 0.1 * nvec[1] / n2;
    z0 = 0.1 * nvec[2] / n2;
  }
  // Without a main field value (b0 0) there is no concomitant field to
  // correct: the phase stays 0 instead of a division by zero.
  if (b0 == 0.0f) return;
  double sum = 0;
  for (std::size_t i = 0; i < ns && i < gx.size(); ++i) {
    const double g1 = gx[i], g2 = gy[i];
    const double X = rotmat[0] * g1 + rotmat[1] * g2;
    const double Y = rotmat[2] * g1 + rotmat[3] * g2;
    const double Z = rotmat[4] * g1 + rotmat[5] * g2;
    const double bc = (z0 * z0 * (X * X + Y * Y) + 0.25 * Z * Z * (x0 * x0 + y0 * y0) -
                       Z * z0 * (x0 * X + y0 * Y)) /
                      (2.0 * b0);
    sum += double{Gamma} * bc * dts * 1e-6;
    phim[i] = to_float(sum);
  }
}
