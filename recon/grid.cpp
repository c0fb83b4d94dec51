// Convolution gridding of spiral views: the set-up that does not depend on
// the samples (kernel table, gridding lists, deapodisation, per-sample
// factors), the loading of views and the transform of the grid to an image.
#include <sys/types.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "datatypes.h"
#include "failure.h"
#include "fftc.h"
#include "frames.h"
#include "numeric.h"
#include "params.h"
#include "rawio.h"
#include "spiral.h"

std::vector<int> gridcount;
std::vector<std::vector<GridSpan>> gridspan;
std::vector<std::vector<float>> gridwt;
std::vector<std::vector<float>> kx, ky;
std::vector<float> gf, igf, ws, pbufout, pbufin, phim;
std::vector<std::int16_t> ibuf;
std::vector<float> fbuf, pbuf, dbuf, raw;
KzViews kz_views;

namespace {


// What load_ft applies to every 2D view under a nonzero flag: the navigator
// correction, set by the corrections unit above this one.
int (*view_correction)(int v) = nullptr;

std::vector<float> radius;  // sample radius of the scaled trajectory, nsamp
int loading_view = 0;       // the interleave that load_ft loads, for messages
// The kept columns of the grid after the row transforms, as rows: row c
// holds the c-th grid column that the window covers (ft2d; at most npix
// rows of ngrid complex, band_stride complex apart).  The rows are padded
// by one cache line so that walking down a column of the band does not hit
// one cache set over and over.
std::vector<float> band;
std::size_t band_stride = 0;
// In-plane shift factors per grid cell, ngrid x ngrid complex, x-major as
// raw: cell (x, y) at float (x*ngrid + y)*2.
std::vector<float> shiftf;
bool doshiftgrid = false;

std::size_t usize(int v) { return v > 0 ? static_cast<std::size_t>(v) : 0; }

// The 2D views of echo `echo` are acquired spiral-in (and read reversed).
bool echo_spiral_in(int echo) {
  return !is_3d() && ((echo == 0 && spdir1 == 1) || (echo == 1 && spdir2 == 1));
}
// The direction the gridding lists were last built for.
bool lists_spiral_in = false;

// Phase ramp over the grid that moves the image by xoff, yoff pixels (where
// that puts the image, and how far it can move it: placement.cpp).
void make_shift_table() {
  doshiftgrid = xoff != 0.0f || yoff != 0.0f;
  shiftf.clear();
  if (!doshiftgrid) return;
  const std::size_t ng = usize(ngrid);
  shiftf.assign(2 * ng * ng, 0.0f);
  // Half the grid's width is the header's image size unless -npix grew the
  // grid; a pixel of the image is a pixel of the grid's image either way.
  const int half = ngrid / 2;
  const double ax = to_float(kPi * xoff / half);
  const double ay = to_float(-kPi * yoff / half);
  for (std::size_t x = 0; x < ng; ++x)
    for (std::size_t y = 0; y < ng; ++y) {
      const double phi = double{to_float(ax * static_cast<double>(x))} + ay * static_cast<double>(y);
      shiftf[2 * (x * ng + y)] = to_float(std::cos(phi));
      shiftf[2 * (x * ng + y) + 1] = to_float(std::sin(phi));
    }
}

// The hot loop: one complex multiply-and-add per list entry, the entries of
// a sample running along the rows of its block.  Most blocks are 4 cells
// wide; that case takes each row as two short vector operations.
void scatter_view(int v, const float* d, float* grid) {
  const std::size_t rowstep = 2 * usize(ngrid);
  const GridSpan* span = gridspan[v].data();
  const float* w = gridwt[v].data();
  const std::size_t ns = gridspan[v].size();
  for (std::size_t j = 0; j < ns; ++j) {
    const GridSpan sp = span[j];
    const float zr = d[2 * j], zi = d[2 * j + 1];
    float* row = grid + 2 * static_cast<std::size_t>(sp.cell);
    if (sp.cols == 4) {
#if defined(__SSE2__)
      // Products and sums lane by lane, the same as the plain loop below.
      const __m128 z = _mm_setr_ps(zr, zi, zr, zi);
      for (std::size_t r = 0; r < sp.rows; ++r, row += rowstep, w += 4) {
        const __m128 w4 = _mm_loadu_ps(w);
        _mm_storeu_ps(row, _mm_add_ps(_mm_loadu_ps(row), _mm_mul_ps(_mm_unpacklo_ps(w4, w4), z)));
        _mm_storeu_ps(row + 4, _mm_add_ps(_mm_loadu_ps(row + 4), _mm_mul_ps(_mm_unpackhi_ps(w4, w4), z)));
      }
#else
      for (std::size_t r = 0; r < sp.rows; ++r, row += rowstep, w += 4)
        for (std::size_t c = 0; c < 4; ++c) {
          row[2 * c] += w[c] * zr;
          row[2 * c + 1] += w[c] * zi;
        }
#endif
    } else {
      for (std::size_t r = 0; r < sp.rows; ++r, row += rowstep, w += sp.cols)
        for (std::size_t c = 0; c < sp.cols; ++c) {
          row[2 * c] += w[c] * zr;
          row[2 * c + 1] += w[c] * zi;
        }
    }
  }
}

// out[i] = in[i] for n values.
void widen(const std::int16_t* in, float* out, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 8 <= n; i += 8) {
    __m128i x;
    std::memcpy(&x, in + i, sizeof x);
    _mm_storeu_ps(out + i, _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16)));
    _mm_storeu_ps(out + i + 4, _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16)));
  }
#endif
  for (; i < n; ++i) out[i] = in[i];
}

// out = (in, truncated toward zero when `truncate`) times factor, n complex
// values; out may be in.
template <bool truncate>
void apply_factors(const float* in, const float* factor, float* out, std::size_t n) {
  auto exact = [&](std::size_t i) {
    double re = in[2 * i], im = in[2 * i + 1];
    if constexpr (truncate) {
      re = std::trunc(re);
      im = std::trunc(im);
    }
    const double pr = factor[2 * i], pi = factor[2 * i + 1];
    out[2 * i] = to_float(re * pr - im * pi);
    out[2 * i + 1] = to_float(re * pi + im * pr);
  };
  std::size_t i = 0;
#if defined(__SSE2__)
  if constexpr (!truncate) {
    // Two samples per step in double precision with the operations of
    // `exact`: (re*pr + -(im*pi), re*pi + im*pr), rounded to float.  A step
    // with a value beyond the float range (which `exact` turns into an
    // infinity of its sign) is left to `exact`, before anything is stored.
    const __m128d big = _mm_set1_pd(static_cast<double>(std::numeric_limits<float>::max()));
    const __m128d flip_low = _mm_set_pd(0.0, -0.0);
    const __m128d signbit = _mm_set1_pd(-0.0);
    auto product = [&](__m128d z, __m128d p) {
      const __m128d re_p = _mm_mul_pd(_mm_unpacklo_pd(z, z), p);                        // re*pr, re*pi
      const __m128d im_p = _mm_mul_pd(_mm_unpackhi_pd(z, z), _mm_shuffle_pd(p, p, 1));  // im*pi, im*pr
      return _mm_add_pd(re_p, _mm_xor_pd(im_p, flip_low));
    };
    for (; i + 2 <= n; i += 2) {
      const __m128 z = _mm_loadu_ps(in + 2 * i), p = _mm_loadu_ps(factor + 2 * i);
      const __m128d lo = product(_mm_cvtps_pd(z), _mm_cvtps_pd(p));
      const __m128d hi = product(_mm_cvtps_pd(_mm_movehl_ps(z, z)), _mm_cvtps_pd(_mm_movehl_ps(p, p)));
      const __m128d beyond = _mm_or_pd(_mm_cmpgt_pd(_mm_andnot_pd(signbit, lo), big),
                                       _mm_cmpgt_pd(_mm_andnot_pd(signbit, hi), big));
      if (_mm_movemask_pd(beyond) != 0) {
        exact(i);
        exact(i + 1);
        continue;
      }
      _mm_storeu_ps(out + 2 * i, _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)));
    }
  }
#endif
  for (; i < n; ++i) exact(i);
}

}  // namespace

std::vector<GridEntry> grid_entries(int v) {
  std::vector<GridEntry> out;
  if (v < 0 || static_cast<std::size_t>(v) >= gridspan.size() || ngrid <= 0) return out;
  const float* w = gridwt[v].data();
  for (std::size_t j = 0; j < gridspan[v].size(); ++j) {
    const GridSpan& sp = gridspan[v][j];
    for (int r = 0; r < sp.rows; ++r)
      for (int c = 0; c < sp.cols; ++c)
        out.push_back({static_cast<int>(j), sp.cell / ngrid + r, sp.cell % ngrid + c, *w++});
  }
  return out;
}

void init() {
  if (!design_trajectory()) fail("The spiral trajectory design failed: the run stopped\n");
  setup_gridding();
}

namespace {

// How many times -npix grew the grid beyond twice the header's image size
// (a power of 2; 1 on the header's grid).
int grid_growth() { return rawimsize > 0 ? std::max(1, (ngrid / 2) / rawimsize) : 1; }

}  // namespace

double kept_radius(int image_size) {
  const double own = image_size / 2.0;
  if (!npixset) return own;
  return std::min(own, npixo2 / double{zoomf});
}

namespace {

// The grid of the run (see spiral_grid_size): the header's, or with -npix
// the header's grown until the trajectory's scale on it is 1 or more (a
// grid beyond kGridMax, which the run refuses, included).
int grid_for() {
  const int g = 2 * rawimsize;
  if (!npixset || g <= 0) return g;
  int growth = 1;
  // -zoomf is at most 16, so the growth is too; the bound only guards the loop.
  while (double{zoomf} * growth < 1.0 && growth < (1 << 16)) growth *= 2;
  return g * growth;
}

}  // namespace

int spiral_grid_size() { return grid_for(); }

void setup_gridding() {
  // Deapodisation: the inverse of the kernel's transform over the grid's
  // image (positions in pixels from the window's centre, pixel npix/2,
  // which is the grid's centre), kept inside the circle of kept_radius, 0
  // outside.  The transform is centred on the object where the in-plane
  // shift puts it: the shift moves the image by xoff along the first index
  // when the column transform runs in the negative direction; with imtran
  // that transform runs the other way, which mirrors the first index, so
  // the object then sits at -xoff.
  const std::size_t np = usize(npix);
  const double xcentre = imtran ? -double{xoff} : double{xoff};
  igf.assign(np * np, 0.0f);
  const float r = to_float(kept_radius(npix));
  const float r2 = r * r;
  const double bb = b;
  const int centre = npix / 2, half = ngrid / 2;
  // A grid grown g times (a power of 2) holds the samples in g^2 times as
  // many cells, which the transform adds up: 1/g^2 keeps the image's level
  // that of the header's grid at the same -zoomf.
  const double g = grid_growth();
  const double level = 1.0 / (g * g);
  for (std::size_t i = 0; i < np; ++i)
    for (std::size_t j = 0; j < np; ++j) {
      const double x = static_cast<double>(i) - centre, y = static_cast<double>(j) - centre;
      if (x * x + y * y > r2) continue;
      const double ax = to_float(kPi * dwin * 1.5 * (x - xcentre) / half);
      const double ay = to_float(kPi * dwin * 1.5 * (y - yoff) / half);
      const double q = std::fabs(ax * ax + ay * ay - bb * bb);
      // sinh(sqrt(q))/sqrt(q) tends to 1 as q goes to 0.
      const double sq = std::sqrt(q);
      const double ratio = q > 0.0 ? std::sinh(sq) / sq : 1.0;
      igf[i * np + j] = to_float(1.0 / double{to_float(bb * ratio / std::sinh(bb))} * level);
    }

  // Storage sized once for the run: no view, list or image allocates later.
  const std::size_t ns = usize(nsamp), ng = usize(ngrid);
  const std::size_t span = static_cast<std::size_t>(std::floor(2.0 * std::max(dwin, 0.0f))) + 1;
  const std::size_t cap = ns * span * span;
  gridcount.assign(usize(nl), 0);
  gridspan.assign(usize(nl), std::vector<GridSpan>(ns));
  gridwt.assign(usize(nl), {});
  for (auto& l : gridwt) l.reserve(cap);
  kx.assign(usize(nl), std::vector<float>(ns, 0.0f));
  ky.assign(usize(nl), std::vector<float>(ns, 0.0f));
  radius.assign(ns, 0.0f);
  ws.assign(ng * ng, 0.0f);
  pbufout.assign(2 * ns, 0.0f);
  pbufin.assign(2 * ns, 0.0f);
  if (phim.size() != ns) phim.assign(ns, 0.0f);
  ibuf.assign(2 * usize(rhfrsize), 0);
  fbuf.assign(2 * std::max(ns, usize(rhfrsize)), 0.0f);
  pbuf.assign(2 * ns, 0.0f);
  dbuf.assign(2 * (ns + 2), 0.0f);  // the entries after the view stay 0
  raw.assign(2 * ng * ng, 0.0f);
  band_stride = ng + 8;
  band.assign(2 * usize(npix) * band_stride, 0.0f);
  make_shift_table();

  set_traj(0);  // every slice's echo loop starts at echo 0
}

namespace {

// The trajectory of the run on the grid for the readout direction of
// `echo`: kx, ky, the radius of each sample and the largest one (fermir).
void scale_trajectory(int echo) {
  const std::size_t ns = usize(nsamp);
  // Half the grid's width in cells: the header's image size, unless -npix
  // grew the grid, in which case the trajectory spreads over it by the same
  // factor (a power of 2) and the pixel stays fov * zoomf / rawimsize.  The
  // linear field terms are per pixel of that image.
  const int half = ngrid / 2;
  const double d = to_float(double{dts} * 1e-6 * half * 0.25);
  const double scale = double{zoomf} * grid_growth();
  fermir = 0.0f;
  const double centre = ngrid / 2;
  // The linear field terms move each sample by its time from the k-space
  // centre: j intervals after it for spiral-out views, j intervals before it
  // for the reversed samples of spiral-in views.  The lists follow the
  // direction of `echo`; load_ft rebuilds them when it changes.
  lists_spiral_in = echo_spiral_in(echo);
  const double tsign = lists_spiral_in ? -1.0 : 1.0;
  for (int v = 0; v < nl; ++v)
    for (std::size_t j = 0; j < ns; ++j) {
      const double dj = tsign * static_cast<double>(j);
      kx[v][j] = to_float(double{kx0[v][j]} * scale + centre - double{wx} * d * dj);
      ky[v][j] = to_float(centre - double{ky0[v][j]} * scale - double{wy} * d * dj);
      radius[j] = to_float(std::sqrt(double{kx0[v][j]} * kx0[v][j] + double{ky0[v][j]} * ky0[v][j]) * scale);
      fermir = std::max(fermir, radius[j]);
    }
}

// Kernel table: Kaiser-Bessel at 1/dwini cell steps out to dwin.
void make_kernel_table() {
  gf.clear();
  const double kmax = double{dwin} * dwini;
  for (int k = 0; k <= kmax; ++k) {
    const double u = 0.5 * k / kmax;
    gf.push_back(to_float(double{bessi0(b * std::sqrt(1.0 - u * u))} / bessi0(b)));
  }
}

// The gridding lists of every interleave from kx, ky, dens and the kernel
// table, with the weight sums ws of the cells.
void build_lists() {
  const std::size_t ns = usize(nsamp), ng = usize(ngrid);
  const long last = static_cast<long>(gf.size()) - 1;
  // The table point nearest to the distance, halves to even.  For the
  // distances of a window (0 up to a few cells) adding and taking away 2^52
  // rounds the same way as nearbyint in the default rounding mode, without
  // a library call per entry.
  auto kern = [&](double dist) {
    const double t = dist * dwini;
    const double k = t >= 0.0 && t < 0x1p52 ? (t + 0x1p52) - 0x1p52 : std::nearbyint(t);
    return gf[static_cast<std::size_t>(std::clamp(k, 0.0, static_cast<double>(last)))];
  };
  std::vector<float> ykern;  // the kernel at the columns of one sample's window

  std::fill(ws.begin(), ws.end(), 0.0f);
  for (int v = 0; v < nl; ++v) {
    std::vector<GridSpan>& span = gridspan[v];
    std::vector<float>& wt = gridwt[v];
    wt.clear();
    gridcount[v] = 0;
    for (std::size_t j = 0; j < ns; ++j) {
      span[j] = GridSpan{};
      if (last < 0) continue;
      const double x = kx[v][j], y = ky[v][j];
      // Coordinates far off the grid (or not numbers) reach no cell.
      if (!(x > -dwin - 1.0 && x < ngrid + dwin + 1.0 && y > -dwin - 1.0 &&
            y < ngrid + dwin + 1.0))
        continue;
      // The window runs over ix0 .. ix1 and iy0 .. iy1.  Walking it row by
      // row, a row below 0 or past the grid ends the sample, and a column
      // below 0 or past the grid ends the row; so a window that starts below
      // 0 in either direction reaches nothing, and one that passes the last
      // row or column keeps the block inside the grid.
      const int ix0 = static_cast<int>(std::ceil(x - dwin)), ix1 = static_cast<int>(std::floor(x + dwin));
      const int iy0 = static_cast<int>(std::ceil(y - dwin)), iy1 = static_cast<int>(std::floor(y + dwin));
      if (ix0 < 0 || iy0 < 0 || ix0 >= ngrid || iy0 >= ngrid) continue;
      const int rows = std::min(ix1, ngrid - 1) - ix0 + 1, cols = std::min(iy1, ngrid - 1) - iy0 + 1;
      if (rows <= 0 || cols <= 0) continue;
      span[j] = GridSpan{static_cast<std::int32_t>(ix0 * ngrid + iy0), static_cast<std::uint16_t>(rows),
                         static_cast<std::uint16_t>(cols)};
      ykern.resize(static_cast<std::size_t>(cols));
      for (int c = 0; c < cols; ++c) ykern[static_cast<std::size_t>(c)] = kern(std::fabs(y - (iy0 + c)));
      for (int ix = ix0; ix < ix0 + rows; ++ix) {
        const float wxk = to_float(double{kern(std::fabs(x - ix))} * dens[v][j]);
        float* cellsum = ws.data() + static_cast<std::size_t>(ix) * ng + static_cast<std::size_t>(iy0);
        for (std::size_t c = 0; c < static_cast<std::size_t>(cols); ++c) {
          const float w = to_float(double{wxk} * ykern[c]);
          wt.push_back(w);
          cellsum[c] += w;
        }
      }
    }
    gridcount[v] = static_cast<int>(wt.size());
  }
}

// Normalises the list weights by the weight sum of each cell.  A cell
// reached only by samples of weight 0 has a sum of 0; its entries stay 0
// instead of NaN.
void normalise_lists() {
  const std::size_t ng = usize(ngrid);
  for (int v = 0; v < nl; ++v) {
    float* w = gridwt[v].data();
    for (const GridSpan& sp : gridspan[v])
      for (std::size_t r = 0; r < sp.rows; ++r) {
        const float* cellsum = ws.data() + static_cast<std::size_t>(sp.cell) + r * ng;
        for (std::size_t c = 0; c < sp.cols; ++c, ++w) *w = cellsum[c] != 0.0f ? *w / cellsum[c] : 0.0f;
      }
  }
}

// Per-sample factors: Fermi roll-off at the largest radius times the
// demodulation of foff (plus the Maxwell phase when enabled).  Sample j of
// a spiral-out view is acquired j sampling intervals after the k-space
// centre; sample j of a reversed spiral-in view j intervals before it, so
// its demodulation and Maxwell phase run the other way (both referred to
// the k-space centre, which keeps the image's phase that of the echo).
void make_sample_factors() {
  const std::size_t ns = usize(nsamp);
  const double fo = to_float(double{fermir} * nfermiwout), fi = to_float(double{fermir} * nfermiwin);
  const double s = to_float(0.015625 * gain);
  const double p = to_float(-2.0 * kPi * foff * dts * 1e-6);
  for (std::size_t j = 0; j < ns; ++j) {
    const double rho = dofilter ? radius[j] : 0.0;
    // With every sample at the origin (fermir 0) the roll-off stands at its
    // edge value for every sample rather than 0/0.
    const double eo = fo != 0.0 ? (rho - fermir) / fo : 0.0;
    const double ei = fi != 0.0 ? (rho - fermir) / fi : 0.0;
    const double out = to_float(s / (1.0 + fermimout * std::exp(eo)));
    const double in = to_float(s / (1.0 + fermimin * std::exp(ei)));
    const double phi = p * static_cast<double>(j) + static_cast<double>(domaxwell != 0) * phim[j];
    const double cphi = std::cos(phi), sphi = std::sin(phi);
    pbufout[2 * j] = to_float(out * cphi);
    pbufout[2 * j + 1] = to_float(out * sphi);
    pbufin[2 * j] = to_float(in * cphi);
    pbufin[2 * j + 1] = to_float(in * -sphi);
  }
}

// -nav0 references a view to its k-space centre sample (its first, in
// centre-out order): a centre of 0 has no phase, and its factor would turn
// the view into zeros.  Unless the view is all 0 (nothing lost), the run
// stops.
void refuse_unreferenced_view(std::size_t ns) {
  for (std::size_t i = 0; i < 2 * ns; ++i)
    if (fbuf[i] != 0.0f)
      fail("-nav0: the k-space centre sample of interleave %d (slice %d, echo %d, repetition %d, "
           "receiver %d) is 0 while the view is not: it gives the view no phase to reference, "
           "and the view would be lost\n",
           loading_view + 1, isl + 1, iech + 1, ifr + 1, icoil + 1);
}

}  // namespace

void set_traj(int echo) {
  scale_trajectory(echo);
  make_kernel_table();
  build_lists();
  normalise_lists();
  make_sample_factors();
}

void load_view(int echo) {
  const std::size_t fr = usize(rhfrsize), ns = usize(nsamp);
  const float* factors = pbufout.data();
  bool forward_in = false;
  if (is_3d()) {
    const float* src = kz_views.values.data() + kz_views.view;
    std::memcpy(fbuf.data(), src, 2 * fr * sizeof(float));
    factors = pbufin.data();
    forward_in = true;
  } else {
    const off_t pos = ftello(fin);
    if (pos < 0 || read_samples(fin, pos, ibuf.data(), fr) < fr) short_of_data();
    if (echo_spiral_in(echo)) {
      for (std::size_t i = 0; i < fr; ++i) {
        const std::size_t k = ns - 1 - i;
        fbuf[2 * i] = ibuf[2 * k];
        fbuf[2 * i + 1] = ibuf[2 * k + 1];
      }
      factors = pbufin.data();
    } else {
      widen(ibuf.data(), fbuf.data(), 2 * fr);
    }
  }
  std::memcpy(pbuf.data(), factors, 2 * ns * sizeof(float));
  // 3D views are stored in acquisition order, centre first: they take the
  // spiral-in roll-off with the demodulation running forward in time, the
  // conjugate of the spiral-in table.
  if (forward_in)
    for (std::size_t i = 0; i < ns; ++i) pbuf[2 * i + 1] = -pbuf[2 * i + 1];

  if (nav0 && ns > 0) {
    float m = to_float(std::sqrt(double{fbuf[0]} * fbuf[0] + double{fbuf[1]} * fbuf[1]));
    // The factor conj(c)/|c| turns the view in phase without scaling it, for
    // any centre above 0: 2D centres are whole numbers, 3D ones (after the
    // kz transform) may lie below 1.  A centre of 0 leaves only an all-zero
    // view, which stays all zero.
    if (m == 0.0f) {
      refuse_unreferenced_view(ns);
      m = 1e6f;
    }
    std::printf("r=%f i=%f mag=%f\n", double{fbuf[0]} / m, double{fbuf[1]} / m, double{m});
    const double cr = double{fbuf[0]} / m, ci = -double{fbuf[1]} / m;
    for (std::size_t i = 0; i < ns; ++i) {
      const double re = fbuf[2 * i], im = fbuf[2 * i + 1];
      fbuf[2 * i] = to_float(re * cr - im * ci);
      fbuf[2 * i + 1] = to_float(re * ci + im * cr);
    }
  }

  // Samples read from a 2D frame are whole numbers already; others (after
  // -nav0, or 3D values after the kz transform) lose their fractions here.
  if (!is_3d() && !nav0)
    apply_factors<false>(fbuf.data(), pbuf.data(), dbuf.data(), ns);
  else
    apply_factors<true>(fbuf.data(), pbuf.data(), dbuf.data(), ns);
}

void set_view_correction(int (*correct)(int v)) { view_correction = correct; }

void load_ft(int flag, int echo) {
  // Without linear field terms the lists are the same in both directions.
  if ((wx != 0.0f || wy != 0.0f) && echo_spiral_in(echo) != lists_spiral_in) set_traj(echo);
  std::fill(raw.begin(), raw.end(), 0.0f);
  const std::size_t ns = usize(nsamp);
  // From the end of one view to the frame of the next interleave; -1 when
  // that frame lies beyond the 64-bit range.
  const std::int64_t skip = interleave_skip2d();
  for (int v = 0; v < nl; ++v) {
    if (is_3d())
      kz_views.view = (static_cast<std::size_t>(v) * usize(nzout) + usize(kz_views.plane)) * usize(rhfrsize) * 2;
    loading_view = v;
    load_view(echo);
    if (saveraw == 1 && myfile3 != nullptr)
      for (std::size_t j = 0; j < ns; ++j)
        std::fprintf(myfile3, "%f %f\n", double{fbuf[2 * j]}, double{fbuf[2 * j + 1]});
    if (!is_3d()) {
      const off_t pos = ftello(fin);
      Checked64 c;
      const std::int64_t next = c.add({pos, skip});
      if (skip == -1 || c.overflow()) {
        if (v + 1 < nl) short_of_data();  // the next frame is beyond any file
      } else if (pos >= 0) {
        fseeko(fin, static_cast<off_t>(next), SEEK_SET);
      }
      if (flag && view_correction != nullptr) view_correction(v);
    }
    scatter_view(v, dbuf.data(), raw.data());
  }
  // The in-plane shift: every cell times its phase factor, in place.
  if (doshiftgrid) apply_factors<false>(raw.data(), shiftf.data(), raw.data(), raw.size() / 2);
}

// Rows of the grid are transformed whole; of the columns only those that the
// window covers.  Those columns are first copied out as the rows of `band`,
// so that their transforms run over contiguous samples instead of samples a
// grid row apart.  The window is npix x npix pixels about the grid's centre
// cell, which it puts at pixel npix/2: pixel (i, j) is grid cell
// (h + i, h + j), h = ngrid/2 - npix/2.  A window wider than the grid
// (a -npix beyond the grid's image, spiral_grid_size) covers every cell, and
// its pixels beyond the grid are 0; they lie outside the kept circle anyway.
void ft2d() {
  const std::size_t ng = usize(ngrid), np = usize(npix);
  // The window's pixels first .. first + count - 1 (along each index) lie
  // on the grid, from cell c0 on; the others are 0.
  const int h = ngrid / 2 - npix / 2;
  const std::size_t first = h < 0 ? usize(-h) : 0, c0 = usize(h);
  const std::size_t count = std::min(np - first, ng);
  if (count < np)
    for (std::size_t i = 0; i < np; ++i)
      for (std::size_t j = 0; j < np; ++j) img[i][j][0] = img[i][j][1] = 0.0f;
  if (noft) {
    for (std::size_t i = 0; i < count; ++i)
      for (std::size_t j = 0; j < count; ++j) {
        const std::size_t x = c0 + i, y = c0 + j, pi = first + i, pj = first + j;
        const float g = igf[pi * np + pj];
        img[pi][pj][0] = raw[2 * (x * ng + y)] * g;
        img[pi][pj][1] = raw[2 * (x * ng + y) + 1] * g;
      }
    return;
  }
  fftc_many(raw.data(), ngrid, 2, 1, ngrid, 2 * ngrid);
  const std::size_t bs = band_stride;
  float* bd = band.data();
  for (std::size_t x = 0; x < ng; ++x) {
    const float* src = raw.data() + 2 * (x * ng + c0);
    for (std::size_t c = 0; c < count; ++c) std::memcpy(bd + 2 * (c * bs + x), src + 2 * c, 2 * sizeof(float));
  }
  fftc_many(bd, ngrid, 2, imtran ? 1 : -1, static_cast<int>(count), static_cast<int>(2 * bs));
  // Pixel (first + i, first + j) is grid cell (c0 + i, c0 + j): band row j,
  // element c0 + i.
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t x = c0 + i, pi = first + i;
    const float* g = igf.data() + pi * np + first;
    for (std::size_t j = 0; j < count; ++j) {
      img[pi][first + j][0] = bd[2 * (j * bs + x)] * g[j];
      img[pi][first + j][1] = bd[2 * (j * bs + x) + 1] * g[j];
    }
  }
}
