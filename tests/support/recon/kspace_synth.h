// Test support: phantoms with a known image, their k-space made with a direct
// centred DFT in double precision, and the sample layouts of EPI and
// spin-warp raw files (written into a RawFile or streamed to a file).
//
// Conventions: a Grid is n x n complex, element [x][y] at x*n + y, x the
// readout position.  The centred transform of length n is
//   out[p] = sum_q in[q] * exp(dir * 2*pi*i * (p - n/2)*(q - n/2) / n),
// unnormalised; a reconstruction that transforms k-space with dir +1 along x
// and dir `ydir` along y gives back the image that kspace_of() started from.
// pi is the program's kPi: numeric.h pins its value, so the models here stay
// independent of the code they check.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "numeric.h"
#include "rawfile.h"

namespace recontest::synth {

using cd = std::complex<double>;

struct Grid {
  int n = 0;
  std::vector<cd> v;
  Grid() = default;
  explicit Grid(int size) : n(size), v(static_cast<std::size_t>(size) * size) {}
  cd& operator()(int x, int y) { return v[static_cast<std::size_t>(x) * n + y]; }
  const cd& operator()(int x, int y) const { return v[static_cast<std::size_t>(x) * n + y]; }
  double peak() const {
    double m = 0;
    for (const cd& z : v) m = std::max(m, std::abs(z));
    return m;
  }
};

// An asymmetric test object (so that flips, transposes and shifts show):
// an off-centre ellipse, a brighter bar inside it, a small disk outside and a
// gentle phase ramp.  Peak magnitude 1; everything 3 pixels from the edge is 0.
inline Grid phantom(int n) {
  Grid g(n);
  const double c = n / 2.0;
  for (int x = 0; x < n; ++x) {
    for (int y = 0; y < n; ++y) {
      const double u = (x - c) / n, w = (y - c) / n;
      double a = 0;
      if (std::pow((u + 0.04) / 0.36, 2) + std::pow((w - 0.02) / 0.28, 2) <= 1) a = 0.6;
      if (u > -0.20 && u < 0.12 && w > 0.05 && w < 0.14) a = 1.0;
      if (std::pow(u - 0.30, 2) + std::pow(w + 0.33, 2) <= 0.07 * 0.07) a = 0.35;
      if (x < 3 || y < 3 || x >= n - 3 || y >= n - 3) a = 0;
      g(x, y) = std::polar(a, 0.8 * u - 0.5 * w);
    }
  }
  return g;
}

// Direct centred DFT of n complex values at a stride (in elements).
inline void cdft(cd* data, int n, int stride, int dir) {
  std::vector<cd> in(n), table(n);
  for (int m = 0; m < n; ++m) table[m] = std::polar(1.0, dir * 2.0 * kPi * m / n);
  for (int q = 0; q < n; ++q) in[q] = data[static_cast<std::size_t>(q) * stride];
  const long h = n / 2;
  for (int p = 0; p < n; ++p) {
    cd s = 0;
    for (int q = 0; q < n; ++q) {
      long m = ((p - h) * (q - h)) % n;
      if (m < 0) m += n;
      s += in[q] * table[m];
    }
    data[static_cast<std::size_t>(p) * stride] = s;
  }
}

// Transforms along x (dir xdir), then along y (dir ydir).
inline Grid transform2(Grid g, int xdir, int ydir) {
  for (int y = 0; y < g.n; ++y) cdft(g.v.data() + y, g.n, g.n, xdir);
  for (int x = 0; x < g.n; ++x) cdft(g.v.data() + static_cast<std::size_t>(x) * g.n, g.n, 1, ydir);
  return g;
}

// k-space K with transform2(K, +1, ydir) == image.
inline Grid kspace_of(const Grid& image, int ydir) {
  Grid k = transform2(image, -1, -ydir);
  const double s = 1.0 / (static_cast<double>(image.n) * image.n);
  for (cd& z : k.v) z *= s;
  return k;
}

// Image that a reconstruction gives for k-space K.
inline Grid image_of(const Grid& k, int ydir) { return transform2(k, 1, ydir); }

// Circular shift: out(x, y) = in(x - dx, y - dy).
inline Grid shifted(const Grid& g, int dx, int dy) {
  Grid o(g.n);
  for (int x = 0; x < g.n; ++x)
    for (int y = 0; y < g.n; ++y)
      o(((x + dx) % g.n + g.n) % g.n, ((y + dy) % g.n + g.n) % g.n) = g(x, y);
  return o;
}

inline std::int16_t quantise(double v) {
  const double r = std::nearbyint(v);
  if (r > 32767 || r < -32768) throw std::range_error("sample outside the int16 range");
  return static_cast<std::int16_t>(r);
}

// Scale that brings the largest component of k to `target`.
inline double scale_for(const Grid& k, double target = 30000.0) {
  double m = 0;
  for (const cd& z : k.v) m = std::max({m, std::abs(z.real()), std::abs(z.imag())});
  return target / m;
}

// Junk written into the samples that no image uses (skip samples, padding).
inline constexpr std::int16_t kJunk = 29999;

// ---------------------------------------------------------------------------
// EPI layout.  A frame holds acquired lines 0 .. ndy of linelen = ndx + skip
// samples; the ndx kept samples of a line start at skip/2 and are stored in
// reverse order on odd lines.  Acquired lines oscan and oscan + 1 both read
// data line oscan; acquired line L > oscan + 1 holds data line L - 1.
struct EpiGeom {
  int ndx = 64, ndy = 64, oscan = 32, skip = 0;
  int nslc = 1, necho = 1, reps = 1, ncoil = 1, nl = 1, loopmode = 0, nprep = 1;
  int linelen() const { return ndx + skip; }
  int frsize() const { return (ndy + 1) * linelen(); }
  int npix() const {
    int n = 2;
    while (n < ndx || n < ndy) n *= 2;
    return n;
  }
  // Data line oscan sits on matrix line npix/2 unless the lines after it
  // would not fit.
  int ypad1() const {
    const int n = npix();
    int ypad2 = ndy - oscan < n / 2 ? n / 2 - (ndy - oscan) : 0;
    if (ypad2 + ndy > n) ypad2 = n - ndy;
    return n - ndy - ypad2;
  }
  int xpad1() const { return (npix() - ndx) / 2; }

  // Byte offset of a frame from the start of the sample data.
  std::int64_t frame_offset(int s, int e, int r, int c, int shot) const {
    const std::int64_t fb = std::int64_t{frsize()} * 4;
    const std::int64_t per_rep = std::int64_t{nslc} * necho;  // frames
    std::int64_t rep_frames, shot_bytes;
    if (loopmode == 1) {
      rep_frames = ((r % nprep) + (r / nprep) * nl * nprep) * per_rep;
      shot_bytes = nprep * per_rep * fb;
    } else {
      rep_frames = std::int64_t{r} * nl * per_rep;
      shot_bytes = per_rep * fb;
    }
    const std::int64_t coil_bytes = std::int64_t{reps} * nslc * necho * fb;
    return s * necho * fb + (e + rep_frames) * fb + c * coil_bytes + shot * shot_bytes;
  }
  std::int64_t data_bytes() const {
    std::int64_t end = 0;
    for (int c = 0; c < ncoil; ++c)
      end = std::max(end, frame_offset(nslc - 1, necho - 1, reps - 1, c, nl - 1));
    return end + std::int64_t{frsize()} * 4;
  }
};

// One EPI frame of k-space K (npix x npix) scaled by `scale`, with the
// odd/even error of a readout timing shift: after the transform along x,
// lines read forward carry exp(-i*slope*(x - npix/2)) and reversed lines
// exp(+i*slope*(x - npix/2)).
inline std::vector<std::int16_t> epi_frame(const Grid& k, const EpiGeom& g, double scale,
                                           double slope) {
  const int n = g.npix();
  if (k.n != n) throw std::invalid_argument("k-space size differs from the matrix size");
  std::vector<std::int16_t> f(2 * static_cast<std::size_t>(g.frsize()), kJunk);
  std::vector<cd> line(n);
  const int x1 = g.xpad1(), y1 = g.ypad1();
  for (int acq = 0; acq <= g.ndy; ++acq) {
    const int data_line = acq <= g.oscan ? acq : (acq == g.oscan + 1 ? g.oscan : acq - 1);
    if (data_line >= g.ndy) continue;
    const double sigma = acq % 2 == 0 ? 1.0 : -1.0;
    for (int x = 0; x < n; ++x) line[x] = k(x, y1 + data_line);
    if (slope != 0.0) {
      cdft(line.data(), n, 1, 1);
      for (int x = 0; x < n; ++x) line[x] *= std::polar(1.0 / n, -sigma * slope * (x - n / 2));
      cdft(line.data(), n, 1, -1);
    }
    for (int l = 0; l < g.ndx; ++l) {
      const int pos = acq * g.linelen() + g.skip / 2 + (acq % 2 ? g.ndx - 1 - l : l);
      const cd z = line[x1 + l] * scale;
      f[2 * static_cast<std::size_t>(pos)] = quantise(z.real());
      f[2 * static_cast<std::size_t>(pos) + 1] = quantise(z.imag());
    }
  }
  return f;
}

// ---------------------------------------------------------------------------
// Spin-warp layout.  An image is `shots` blocks of vpshot = ndy/shots views
// of ndx samples; view v of shot h is view h + v*shots of the acquisition
// order, which the phase-encode order maps to a k-space line.
struct SwGeom {
  int ndx = 64, xoscan = 32, ndy = 64, oscan = 32, peorder = 0, shots = 1;
  int nslc = 1, phases = 1, reps = 1, ncoil = 1, loopmode = 0, nprep = 1;
  int vpshot() const { return ndy / shots; }
  int npix() const {
    int n = 2;
    while (n < 2 * (ndx - xoscan) || n < 2 * (ndy - oscan)) n *= 2;
    return n;
  }
  int xpad1() const { return npix() / 2 - xoscan; }
  int ypad1() const { return npix() / 2 - oscan; }
  // Offset of acquisition view u from the centre line ypad1 + ndy/2 in the
  // centre-out orders: 0, -1, +1, -2, +2, ... (order 1) or
  // 0, +1, -1, -2, +2, +3, -3, -4, ... (paired).
  int centre_offset(int u) const {
    const int mag = (u + 1) / 2;
    if (peorder == 1) return u % 2 ? -mag : mag;
    return (u % 4 < 2) ? mag : -mag;
  }
  // k-space line of acquisition view u; lines one period away are the same
  // line of the periodic centred transform.
  int line(int u) const {
    const int y = peorder == 0 ? ypad1() + u : ypad1() + ndy / 2 + centre_offset(u);
    return ((y % npix()) + npix()) % npix();
  }
  // Phase p of a shot lies p*nslc blocks into it, after the slices of the
  // phases before it.
  std::int64_t block_offset(int s, int r, int c, int h, int p = 0) const {
    const std::int64_t block = std::int64_t{ndx} * vpshot() * 4;
    const std::int64_t shot_bytes = std::int64_t{phases} * nslc * block;
    const std::int64_t coil_bytes = std::int64_t{ndx} * ndy * reps * nslc * phases * 4;
    std::int64_t rep_part, shot_step;
    if (loopmode == 1) {
      rep_part = ((r % nprep) + (r / nprep) * shots * nprep) * shot_bytes;
      shot_step = nprep * shot_bytes;
    } else {
      rep_part = std::int64_t{r} * shots * shot_bytes;
      shot_step = shot_bytes;
    }
    return (s + std::int64_t{p} * nslc) * block + rep_part + c * coil_bytes + h * shot_step;
  }
};

// The shot block h of k-space K scaled by `scale`.
inline std::vector<std::int16_t> sw_block(const Grid& k, const SwGeom& g, double scale, int h) {
  std::vector<std::int16_t> b(2 * static_cast<std::size_t>(g.ndx) * g.vpshot());
  for (int v = 0; v < g.vpshot(); ++v) {
    const int y = g.line(h + v * g.shots);
    for (int l = 0; l < g.ndx; ++l) {
      const cd z = k(g.xpad1() + l, y) * scale;
      b[2 * (static_cast<std::size_t>(v) * g.ndx + l)] = quantise(z.real());
      b[2 * (static_cast<std::size_t>(v) * g.ndx + l) + 1] = quantise(z.imag());
    }
  }
  return b;
}

// ---------------------------------------------------------------------------
// Headers.  Sequence revision 36.0 (one value per header field).
inline RawFile epi_header(int header_size, const EpiGeom& g, float xoff = 0, float yoff = 0) {
  RawFile f(header_size);
  f.realistic_slices();
  f.f32(rdb::kRev, 36.0f)
      .f32(216, 1.0f)  // reconstruction type 1
      .i16(rdb::kSlices, static_cast<std::int16_t>(g.nslc))
      .i16(rdb::kEchoes, static_cast<std::int16_t>(g.necho))
      .i16(rdb::kFrames, static_cast<std::int16_t>(g.reps))
      .u16(rdb::kFrameSize, static_cast<std::uint16_t>(g.frsize()))
      .f32(rdb::kXoff, xoff)
      .f32(rdb::kYoff, yoff)
      .i16(rdb::kFirstRcv, 0)
      .i16(rdb::kLastRcv, static_cast<std::int16_t>(g.ncoil - 1))
      .f32(rdb::kReps, static_cast<float>(g.reps))
      .f32(228, static_cast<float>(g.ndx))
      .f32(232, static_cast<float>(g.nl))
      .f32(rdb::kFov, static_cast<float>(g.ndy + 1))
      .f32(rdb::kGamp, static_cast<float>(g.skip))
      .f32(rdb::kGslew, static_cast<float>(g.oscan))
      .f32(248, static_cast<float>(g.loopmode))
      .f32(1108, static_cast<float>(g.nprep));
  return f;
}

inline RawFile sw_header(int header_size, const SwGeom& g, float yoff = 0, int imtran = 0) {
  RawFile f(header_size);
  f.realistic_slices();
  f.f32(rdb::kRev, 36.0f)
      .f32(216, 8.0f)  // reconstruction type 8
      .i16(rdb::kSlices, static_cast<std::int16_t>(g.nslc))
      .i16(rdb::kEchoes, 1)
      .f32(rdb::kYoff, yoff)
      .i16(rdb::kImtran, static_cast<std::int16_t>(imtran))
      .i16(rdb::kFirstRcv, 0)
      .i16(rdb::kLastRcv, static_cast<std::int16_t>(g.ncoil - 1))
      .f32(rdb::kReps, static_cast<float>(g.reps))
      .f32(228, static_cast<float>(g.ndx))
      .f32(232, static_cast<float>(g.xoscan))
      .f32(rdb::kFov, static_cast<float>(g.ndy))
      .f32(rdb::kGamp, static_cast<float>(g.oscan))
      .f32(rdb::kGslew, static_cast<float>(g.peorder))
      .f32(248, static_cast<float>(g.loopmode))
      .f32(280, static_cast<float>(g.phases))
      .f32(284, static_cast<float>(g.shots))
      .f32(1108, static_cast<float>(g.nprep));
  return f;
}

// Puts int16 samples at a byte offset of the sample data.
inline void put_samples(RawFile& f, std::int64_t byte_offset, const std::vector<std::int16_t>& s) {
  const auto first = static_cast<std::size_t>(byte_offset / 4);
  for (std::size_t i = 0; i < s.size() / 2; ++i) f.sample(first + i, s[2 * i], s[2 * i + 1]);
}

}  // namespace recontest::synth
