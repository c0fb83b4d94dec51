// Test support: spiral raw data with a known image.
//
// A phantom is a sum of smooth Gaussian blobs, each with its own phase ramp,
// so that its Fourier transform is known in closed form and is negligible
// at the edge of the spiral's k-space disk.  Positions p are in pixels from
// the image centre (p = (i - npix/2, j - npix/2) for image element [i][j],
// i the readout row); trajectory positions K are in grid cells, the k-space
// edge of an npix matrix at |K| = npix.  The reconstruction grids sample
// (Kx, Ky) at (npix + Kx, npix - Ky) and transforms rows with +1 and the
// kept columns with -1 (+1 with imtran), so the samples it expects are
//   d(K) = sum_p f(p) exp(i*pi*(sx*Kx*px + Ky*py)/npix),  sx = 1 (-1 with imtran).
//
// Also here: the frame layouts of 2D and stack-of-spirals 3D files, their
// raw headers in either header layout, and the expected image of a phantom:
// the band-limited image of an ideal Cartesian sampling of the same k-space,
// with the per-sample Fermi factor of the reconstruction applied at each
// cell's radius and the known shade of the gridding.
//
// Last, the spiral run that the gridding and correction tests and the
// benchmark hold in memory, without a raw file's header.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include "datatypes.h"
#include "kspace_synth.h"
#include "params.h"
#include "rawfile.h"
#include "spiral.h"

namespace recontest::spiral {

using synth::cd;
using synth::Grid;

// f(p) = amp * exp(i*(phase + ax*(px - x0) + ay*(py - y0)))
//            * exp(-(px - x0)^2 / (2 sx^2) - (py - y0)^2 / (2 sy^2))
struct Blob {
  double amp, x0, y0, sx, sy, phase, ax, ay;
};

struct Phantom {
  std::vector<Blob> blobs;

  cd image(double px, double py) const {
    cd s = 0;
    for (const Blob& b : blobs) {
      const double dx = px - b.x0, dy = py - b.y0;
      s += std::polar(b.amp * std::exp(-dx * dx / (2 * b.sx * b.sx) - dy * dy / (2 * b.sy * b.sy)),
                      b.phase + b.ax * dx + b.ay * dy);
    }
    return s;
  }

  // integral of f(p) exp(i u.p) d2p at u = pi*(sx*Kx, Ky)/npix.
  cd kspace(double kx, double ky, int npix, int sx = 1) const {
    const double ux = kPi * sx * kx / npix, uy = kPi * ky / npix;
    cd s = 0;
    for (const Blob& b : blobs) {
      const double vx = ux + b.ax, vy = uy + b.ay;
      const double mag = b.amp * 2 * kPi * b.sx * b.sy *
                         std::exp(-0.5 * (b.sx * b.sx * vx * vx + b.sy * b.sy * vy * vy));
      s += std::polar(mag, b.phase + ux * b.x0 + uy * b.y0);
    }
    return s;
  }

  // The phantom's samples as an npix x npix Grid, [i][j] at p = (i, j) - npix/2.
  Grid sampled(int npix) const {
    Grid g(npix);
    for (int i = 0; i < npix; ++i)
      for (int j = 0; j < npix; ++j) g(i, j) = image(i - npix / 2, j - npix / 2);
    return g;
  }

  Phantom times(cd factor) const {
    Phantom o = *this;
    for (Blob& b : o.blobs) {
      b.amp *= std::abs(factor);
      b.phase += std::arg(factor);
    }
    return o;
  }
  Phantom moved(double dx, double dy) const {
    Phantom o = *this;
    for (Blob& b : o.blobs) {
      b.x0 += dx;
      b.y0 += dy;
    }
    return o;
  }
  Phantom plus(const Phantom& other) const {
    Phantom o = *this;
    o.blobs.insert(o.blobs.end(), other.blobs.begin(), other.blobs.end());
    return o;
  }
};

// An asymmetric object for an npix matrix (flips, transposes, conjugation and
// shifts all show): a large ellipse, a brighter small blob off its axes and a
// weak blob in another quadrant, with different phase ramps.  No width is
// below 1.8 pixels, which keeps the k-space at the disk edge (|u| = pi)
// below 1e-7 of its peak.
inline Phantom standard_phantom(int npix) {
  const double s = npix / 64.0;
  auto w = [&](double v) { return std::max(v * s, 1.8); };
  return Phantom{{{0.6, -3 * s, 2 * s, w(9), w(6), 0.3, 0.02 / s, -0.015 / s},
                  {1.0, 7 * s, 9 * s, w(2.2), w(3), -0.8, 0.0, 0.05 / s},
                  {0.45, -14 * s, -12 * s, w(3), w(1.8), 1.9, -0.04 / s, 0.0}}};
}

// ---------------------------------------------------------------------------
// Trajectory: the designed base interleave, turned by 2*pi*v/nl for
// interleave v (cos and sin rounded to floats, as the reconstruction does).
struct Trajectory {
  std::vector<double> kx, ky;  // base interleave, grid cells
  int nl = 1;

  int nsamp() const { return static_cast<int>(kx.size()); }
  void point(int v, int j, double& x, double& y) const {
    const float phi = static_cast<float>(2.0 * v * kPi / nl);
    const double c = static_cast<float>(std::cos(phi)), s = static_cast<float>(std::sin(phi));
    x = c * kx[j] - s * ky[j];
    y = s * kx[j] + c * ky[j];
  }
  double max_radius() const {
    double r = 0;
    for (int j = 0; j < nsamp(); ++j) r = std::max(r, std::hypot(kx[j], ky[j]));
    return r;
  }
};

// A frequency offset of the whole object: the view's m-th acquired sample,
// taken t0 + m*dt seconds after the excitation's phase reference, carries
// exp(2*pi*i*hz*(t0 + m*dt)).  A spiral-out view acquires trajectory sample
// j as its j-th, a spiral-in view as its (n - 1 - j)-th, so its k-space
// centre comes last.  A field that also grows along the first image index,
// hz_x Hz per pixel, adds exp(2*pi*i*hz_x*px*t) at pixel p: a k-space shift
// by 2*hz_x*t*npix grid cells (sx times that under imtran).
struct OffResonance {
  double hz = 0, t0 = 0, dt = 0, hz_x = 0;
};

// Samples of interleave v of phantom f, times `scale`, quantised to int16,
// in acquisition order: spiral-in views run from the edge to the centre.
inline std::vector<std::int16_t> view_samples(const Phantom& f, const Trajectory& t, int v,
                                              int npix, double scale, bool spiral_in = false,
                                              int sx = 1, const OffResonance& off = {}) {
  const int n = t.nsamp();
  std::vector<std::int16_t> out(2 * static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j) {
    double x, y;
    t.point(v, j, x, y);
    const int m = spiral_in ? n - 1 - j : j;
    const double time = off.t0 + m * off.dt;
    const cd z = scale * f.kspace(x + sx * 2 * off.hz_x * time * npix, y, npix, sx) *
                 std::polar(1.0, 2 * kPi * off.hz * time);
    out[2 * static_cast<std::size_t>(m)] = synth::quantise(z.real());
    out[2 * static_cast<std::size_t>(m) + 1] = synth::quantise(z.imag());
  }
  return out;
}

// Per-sample factor of the reconstruction at radius rho: 1/64 over one plus
// a Fermi roll-off at the trajectory's largest radius (spiral-out: amplitude
// 1, width 0.078125*R; spiral-in: 3, 0.15625*R); without the filter every
// radius takes rho = 0.
enum class Filter { out, in };
inline double fermi_factor(double rho, double rmax, Filter kind, bool filtered = true) {
  const double amp = kind == Filter::out ? 1.0 : 3.0;
  const double width = (kind == Filter::out ? 0.078125 : 0.15625) * rmax;
  if (!filtered) rho = 0;
  return 0.015625 / (1 + amp * std::exp((rho - rmax) / width));
}

// Gridding shade at p pixels from the image centre: convolution gridding
// multiplies the image by the transform of its kernel, and the
// deapodisation divides by a fixed model of it.  Kernel: Kaiser-Bessel
// I0(8*sqrt(1 - (d/4)^2)) / I0(8) for |d| <= 2 grid cells, its transform
// taken numerically at p/ngrid cycles per cell; deapodisation
// sinh(8) / (8*sinh(sqrt(q))/sqrt(q)), q = |a.a - 64|, a = 3*pi*p/size, size
// being the output image size (npix unless -npix sets another).
class GriddingShade {
 public:
  explicit GriddingShade(int image_size, int size = 0)
      : npix_(image_size), size_(size > 0 ? size : image_size) {
    for (int k = 0; k < 2 * npix_ + 1; ++k) ft_.push_back(kernel_ft((k - npix_) / (2.0 * npix_)));
  }
  double operator()(double px, double py) const {
    const double ax = kPi * 3 * px / size_, ay = kPi * 3 * py / size_;
    const double q = std::abs(ax * ax + ay * ay - 64);
    const double deapod = std::sinh(8.0) / (8 * std::sinh(std::sqrt(q)) / std::sqrt(q));
    return ft_at(px) * ft_at(py) / (ft_[npix_] * ft_[npix_]) * deapod;
  }

 private:
  static double i0(double x) {
    double s = 1, t = 1;
    for (int k = 1; k < 60; ++k) {
      t *= x * x / (4.0 * k * k);
      s += t;
    }
    return s;
  }
  static double kernel_ft(double f) {
    const int m = 800;
    double s = 0;
    for (int i = 0; i < m; ++i) {
      const double d = -2 + 4 * (i + 0.5) / m;
      s += i0(8 * std::sqrt(1 - d * d / 16)) / i0(8) * std::cos(2 * kPi * f * d);
    }
    return s * 4 / m;
  }
  // Linear between the tabulated whole-pixel positions.
  double ft_at(double p) const {
    const double u = std::clamp(p + npix_, 0.0, 2.0 * npix_);
    const int k = std::min(static_cast<int>(u), 2 * npix_ - 1);
    return ft_[k] + (u - k) * (ft_[k + 1] - ft_[k]);
  }
  int npix_, size_;
  std::vector<double> ft_;
};

// Expected image element [i][j] of a reconstruction with gain `gain` (the
// data scale times the output scale): gain * shade * sum over the ngrid^2
// grid cells m of fermi(|m|) * d(m) * exp(-i*pi*m.p/npix).  For a smooth
// phantom this is gain * (ngrid^2 / 64) * shade * f(p), softened by the
// filter.  The shade belongs to the object, so an image moved by (dx, dy)
// takes it at p - (dx, dy).  Pixels outside the image's inscribed circle
// (|p| > npix/2) are 0, as the deapodisation leaves them.  The expected
// image does not depend on imtran (its samples do).  An output image of
// `size` pixels (-npix beyond the header's npix) keeps the centre, the grid
// and the circle of npix; its deapodisation model takes the size.
inline Grid expected_image(const Phantom& f, int npix, double rmax, Filter kind, double gain,
                           bool filtered = true, double dx = 0, double dy = 0, int size = 0) {
  if (size <= 0) size = npix;
  const int ng = 2 * npix;
  Grid k(ng);
  for (int a = 0; a < ng; ++a)
    for (int c = 0; c < ng; ++c) {
      const double mx = a - npix, my = c - npix;
      k(a, c) = fermi_factor(std::hypot(mx, my), rmax, kind, filtered) * f.kspace(mx, my, npix);
    }
  // exp(-i*pi*m*q/npix) = exp(-2*pi*i*m*q/ng); table by (m*q) mod ng.
  std::vector<cd> w(ng);
  for (int t = 0; t < ng; ++t) w[t] = std::polar(1.0, -2 * kPi * t / ng);
  auto tw = [&](int m, int q) { return w[static_cast<std::size_t>(((m * q) % ng + ng) % ng)]; };
  // Along y for every row of k, then along x, keeping the npix output points.
  std::vector<cd> t1(static_cast<std::size_t>(ng) * size);
  for (int a = 0; a < ng; ++a)
    for (int j = 0; j < size; ++j) {
      cd s = 0;
      for (int c = 0; c < ng; ++c) s += k(a, c) * tw(c - npix, j - npix / 2);
      t1[static_cast<std::size_t>(a) * size + j] = s;
    }
  const GriddingShade shade(npix, size);
  Grid img(size);
  for (int i = 0; i < size; ++i)
    for (int j = 0; j < size; ++j) {
      const int px = i - npix / 2, py = j - npix / 2;
      if (px * px + py * py > npix * npix / 4) continue;
      cd s = 0;
      for (int a = 0; a < ng; ++a)
        s += t1[static_cast<std::size_t>(a) * size + j] * tw(a - npix, px);
      img(i, j) = gain * shade(px - dx, py - dy) * s;
    }
  return img;
}

// ---------------------------------------------------------------------------
// 2D layout (reconstruction type 0).  Frame of slice s, echo e, interleave v,
// repetition r: s*necho + e + (v + r*nl)*nslc*necho, or with loop mode 1
// s*necho + e + ((r % nprep) + v*nprep + (r / nprep)*nl*nprep)*nslc*necho;
// every receiver's data follow the previous one's.
struct Geom2d {
  int npix = 64, nsamp = 0, nl = 1;
  int nslc = 1, necho = 1, reps = 1, ncoil = 1, loopmode = 0, nprep = 1;
  int frames_per_slice_echo() const { return nl * reps; }
  std::int64_t frame_bytes() const { return std::int64_t{nsamp} * 4; }
  std::int64_t coil_bytes() const { return frame_bytes() * frames_per_slice_echo() * nslc * necho; }
  std::int64_t view_offset(int s, int e, int v, int r, int c) const {
    const std::int64_t se = std::int64_t{nslc} * necho;
    std::int64_t frame;
    if (loopmode == 1)
      frame =
          s * necho + e + ((r % nprep) + std::int64_t{v} * nprep + (r / nprep) * nl * nprep) * se;
    else
      frame = s * necho + e + (v + std::int64_t{r} * nl) * se;
    return c * coil_bytes() + frame * frame_bytes();
  }
  std::int64_t data_bytes() const { return coil_bytes() * ncoil; }
};

// Spiral design values written into every header of these tests, and the
// header layout: sequence revision 36.0 (one value per field) or 38.0
// (small values packed into float fields).
// sptype 0 is the analytic design, 1 the iterative one (with its band limit).
struct Design {
  float fov = 24.0f, gamp = 4.0f, gslew = 150.0f, dts = 4.0f, spmaxband = 50000.0f;
  int sptype = 0;
  bool new_layout = false;
};

// The base interleave the program designs for d, an n matrix and
// `interleaves` interleaves: its positions up to the last designed one (the
// design arrays are cleared first, so the positions after the design are 0).
// Sets the run parameters the design reads; throws when the design fails.
inline Trajectory designed_trajectory(const Design& d, int n, int interleaves) {
  reset_run_parameters();
  gfov = d.fov;
  gamp = d.gamp;
  gslew = d.gslew;
  dts = d.dts;
  spmaxband = d.spmaxband;
  nl = interleaves;
  N = n;
  gtype = 0;
  clear_design();
  const int ok = d.sptype == 0 ? genspiral(gfov, N, 1.0f, static_cast<float>(dts * 1e-6))
                               : gensp(gfov, N, 1.0f, static_cast<float>(dts * 1e-6));
  if (!ok) throw std::runtime_error("spiral design failed");
  std::size_t count = Kx.size();
  while (count > 1 && Kx[count - 1] == 0.0f && Ky[count - 1] == 0.0f) --count;
  Trajectory t;
  t.nl = interleaves;
  t.kx.assign(Kx.begin(), Kx.begin() + static_cast<std::ptrdiff_t>(count));
  t.ky.assign(Ky.begin(), Ky.begin() + static_cast<std::ptrdiff_t>(count));
  return t;
}

// The values whose place depends on the layout.  `extra` is the field-map
// mode of 2D data and the echo-train length of 3D data; spdir packs the
// spiral directions as 10 * echo 0 + echo 1 (1 = spiral-in).
struct LayoutValues {
  int recotype, sptype, n, nl, loopmode, nprep, extra, spdir;
  float spmaxband;
};

inline void write_layout(RawFile& f, const LayoutValues& v, bool new_layout) {
  if (!new_layout) {
    // Field 216: the type, its first decimal the design method.
    f.f32(rdb::kRev, 36.0f)
        .f32(216, static_cast<float>(v.recotype) + (v.sptype ? 0.1f : 0.0f))
        .f32(228, static_cast<float>(v.n))
        .f32(232, static_cast<float>(v.nl))
        .f32(248, static_cast<float>(v.loopmode))
        .f32(272, static_cast<float>(v.extra))
        .f32(288, v.spmaxband)
        .f32(1036, static_cast<float>(v.spdir))
        .f32(1108, static_cast<float>(v.nprep));
    return;
  }
  f.f32(rdb::kRev, 38.0f)
      .bits(228, 0, 11, v.n)
      .bits(248, 0, 6, v.nl)
      .bits(248, 6, 2, v.loopmode)
      .bits(248, 8, 3, v.extra)
      .bits(252, 0, 4, v.recotype)
      .bits(252, 4, 1, v.sptype)
      .bits(252, 5, 1, v.spdir / 10)
      .bits(252, 6, 1, v.spdir % 10)
      .bits(1020, 7, 3, v.nprep)
      .f32(280, v.spmaxband);
}

inline RawFile spiral_header_common(int header_size, const LayoutValues& v, const Design& d,
                                    int npix, int nsamp, int nslc, int necho, int frames, int reps,
                                    int ncoil) {
  RawFile f(header_size);
  f.realistic_slices();
  f.i16(rdb::kSlices, static_cast<std::int16_t>(nslc))
      .i16(rdb::kEchoes, static_cast<std::int16_t>(necho))
      .i16(rdb::kFrames, static_cast<std::int16_t>(frames))
      .u16(rdb::kFrameSize, static_cast<std::uint16_t>(nsamp))
      .i16(rdb::kImageSize, static_cast<std::int16_t>(npix))
      .i16(rdb::kFirstRcv, 0)
      .i16(rdb::kLastRcv, static_cast<std::int16_t>(ncoil - 1))
      .f32(rdb::kReps, static_cast<float>(reps))
      .f32(rdb::kFov, d.fov)
      .f32(rdb::kGamp, d.gamp)
      .f32(rdb::kGslew, d.gslew)
      .f32(rdb::kDts, d.dts);
  write_layout(f, v, d.new_layout);
  return f;
}

inline RawFile spiral2d_header(int header_size, const Geom2d& g, const Design& d = {},
                               int spdir = 0, int bmapflag = 0, float mapdt = 0) {
  const LayoutValues v{0,       d.sptype, g.npix, g.nl,       g.loopmode,
                       g.nprep, bmapflag, spdir,  d.spmaxband};
  RawFile f = spiral_header_common(header_size, v, d, g.npix, g.nsamp, g.nslc, g.necho,
                                   g.frames_per_slice_echo(), g.reps, g.ncoil);
  f.f32(rdb::kMapdt, mapdt);
  return f;
}

// ---------------------------------------------------------------------------
// 3D layout (reconstruction type 2).  Every shot reads an echo train of etl
// frames; zshots = nslc/etl shots cover the kz planes of one interleave.  The
// train of repetition r, interleave v, shot s begins at frame
// ((r / nprep)*nl*zshots*nprep + r % nprep)*etl + (zshots*v + s)*nprep*etl.
struct Geom3d {
  int npix = 32, nsamp = 0, nl = 1;
  int nslc = 8, etl = 8, kzpat = 1, reps = 1, ncoil = 1, nprep = 1;
  int zshots() const { return nslc / etl; }
  int nzout() const {
    int n = 1;
    while (n < nslc) n *= 2;
    return n;
  }
  std::int64_t frame_bytes() const { return std::int64_t{nsamp} * 4; }
  std::int64_t coil_bytes() const { return frame_bytes() * nslc * nl * reps; }
  std::int64_t train_offset(int r, int v, int s, int c) const {
    const std::int64_t frame =
        ((std::int64_t{r} / nprep) * nl * zshots() * nprep + r % nprep) * etl +
        (std::int64_t{zshots()} * v + s) * nprep * etl;
    return c * coil_bytes() + frame * frame_bytes();
  }
  std::int64_t data_bytes() const { return coil_bytes() * ncoil; }
  // kz plane (before the kz transform) of echo e of shot s.
  int plane(int s, int e) const {
    const int hz = nslc / 2;
    if (kzpat >= 2) return s + e * zshots();
    if (etl == nslc && kzpat == 1) {  // one shot, centre out alternating
      int z = hz;
      for (int k = 1; k <= e; ++k) z += (1 - 2 * (k % 2)) * k;
      return z;
    }
    const int sign = s % 2 == 0 ? 1 : -1;
    return hz + sign * ((s + 1) / 2) + e * sign * (zshots() / 2);
  }
};

inline RawFile spiral3d_header(int header_size, const Geom3d& g, const Design& d = {}) {
  const LayoutValues v{2, d.sptype, g.npix, g.nl, 0, g.nprep, g.etl, 0, d.spmaxband};
  RawFile f = spiral_header_common(header_size, v, d, g.npix, g.nsamp, g.nslc, 1, g.nl * g.reps,
                                   g.reps, g.ncoil);
  f.f32(rdb::kMapdt, static_cast<float>(g.kzpat));
  return f;
}

// The kz data of plane z (0 <= z < nzout) of an object whose image plane q
// is planes[q]: (1/nzout) * sum_q planes[q] * exp(2*pi*i*(q - h)*(z - h)/nzout),
// h = nzout/2, so that the centred transform with direction -1 over the
// nzout planes gives planes back.  Returned as weights per image plane.
inline std::vector<cd> kz_weights(int z, int nzout) {
  std::vector<cd> w(nzout);
  const int h = nzout / 2;
  for (int q = 0; q < nzout; ++q)
    w[q] = std::polar(1.0 / nzout, 2 * kPi * ((q - h) * (z - h) % nzout) / nzout);
  return w;
}

// Linear combination of phantoms (blobs with scaled complex amplitudes).
inline Phantom combine(const std::vector<Phantom>& parts, const std::vector<cd>& weights) {
  Phantom o;
  for (std::size_t q = 0; q < parts.size(); ++q)
    if (weights[q] != cd(0)) o = o.plus(parts[q].times(weights[q]));
  return o;
}

// A spiral run held in memory: an n x n image on a 2n x 2n grid, 8
// interleaves of the analytic design at 24 cm, 2.2 G/cm, 15 G/cm/ms and 4 us
// sampling.  start_memory_run sets these parameters (the others as
// reset_run_parameters leaves them); the caller sets any other before
// design_memory_run.
inline void start_memory_run(int n, DataType type) {
  reset_run_parameters();
  gfov = 24.0f;
  N = n;
  nl = 8;
  gamp = 2.2f;
  gslew = 15.0f;
  dts = 4.0f;
  recotype = static_cast<int>(type);
  npix = rawimsize = n;
  npixo2 = n / 2;
  ngrid = 2 * n;
}

// Designs the interleave with the longest frame, cuts the frame to the
// samples designed, designs it again at that length and builds the gridding
// lists.  Gives design_trajectory's result of each design (1 when done);
// after a failed design nothing more is done.
inline std::array<int, 2> design_memory_run() {
  nsamp = kMaxFrame;
  const int longest = design_trajectory();
  if (longest != 1) return {longest, 0};
  int last = 0;
  for (int k = 1; k <= kMaxFrame; ++k)
    if (Kx[k] != 0.0f || Ky[k] != 0.0f) last = k;
  nsamp = rhfrsize = last + 1;
  const int cut = design_trajectory();
  if (cut == 1) setup_gridding();
  return {longest, cut};
}

// Holds one kz plane of views in memory, where the 3D path of load_ft reads
// them: sample j of interleave v is value(v, j).
inline void hold_views(const std::function<cd(int, int)>& value) {
  nzout = 1;
  kz_views.plane = 0;
  kz_views.values.assign(2 * static_cast<std::size_t>(nl) * nsamp, 0.0f);
  for (int v = 0; v < nl; ++v)
    for (int j = 0; j < nsamp; ++j) {
      const cd d = value(v, j);
      kz_views.values[2 * (static_cast<std::size_t>(v) * nsamp + j)] = static_cast<float>(d.real());
      kz_views.values[2 * (static_cast<std::size_t>(v) * nsamp + j) + 1] = static_cast<float>(d.imag());
    }
}

}  // namespace recontest::spiral
