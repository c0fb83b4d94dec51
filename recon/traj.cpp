// Spiral trajectory design: the base interleave from the field of view,
// matrix, interleave count, gradient and slew limits and sampling interval,
// and its rotation into the interleaves of the acquisition.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "failure.h"
#include "numeric.h"
#include "params.h"
#include "shell.h"
#include "spiral.h"

std::vector<float> gx, gy, Kx, Ky, Dens;
std::vector<std::vector<float>> kx0, ky0, dens;

namespace {


bool positive(double v) { return std::isfinite(v) && v > 0.0; }
bool not_negative(double v) { return std::isfinite(v) && v >= 0.0; }

// A design needs a matrix, a positive sampling step and readout, and limits
// that are numbers and not negative.  Anything else never gives a spiral (a
// zero or negative step never ends, a negative or NaN limit turns the design
// into NaN that would pass as a designed trajectory) and is refused with the
// values named.  Limits of 0 (field of view, gradient, slew rate, band) are
// left to the designs, which report them as too long a readout or as a
// search that does not converge.
bool design_parameters_ok(float fov, int n, float tmax, float dt, bool with_band) {
  if (n > 0 && nl > 0 && positive(tmax) && positive(dt) && not_negative(fov) &&
      not_negative(gamp) && not_negative(gslew) && (!with_band || not_negative(spmaxband)))
    return true;
  report("Spiral design parameters not allowed: fov %g, N %d, nl %d, gamp %g, gslew %g, dt %g "
         "s%s: N, nl and dt must be positive, the limits not negative\n",
         static_cast<double>(fov), n, nl, static_cast<double>(gamp), static_cast<double>(gslew),
         static_cast<double>(dt),
         with_band ? strprintf(", spmaxband %g", static_cast<double>(spmaxband)).c_str() : "");
  return false;
}

}  // namespace

void clear_design() {
  gx.assign(kMaxDesign, 0.0f);
  gy.assign(kMaxDesign, 0.0f);
  Kx.assign(kMaxFrame + 1, 0.0f);
  Ky.assign(kMaxFrame + 1, 0.0f);
  Dens.assign(kMaxFrame + 1, 0.0f);
}

// Slew-limited spiral (closed form in time) until the gradient reaches gamp,
// then a constant-amplitude spiral out to the edge of k-space.  Designed at
// twice the sampling rate, integrated and decimated to one gradient sample
// and one position per sampling interval.  Design samples beyond kMaxDesign
// are not made: positions past kMaxFrame are never used.
int genspiral(float fov, int n, float tmax, float dt) {
  if (gtype != 0.0f) {
    report("wrong trajectory type\n");
    return 0;
  }
  if (!design_parameters_ok(fov, n, tmax, dt, false)) return 0;
  if (gx.size() < static_cast<std::size_t>(kMaxDesign)) clear_design();

  const double S = to_float(100.0 * double{gslew});
  const float h = to_float(0.5 * double{dt});
  const double pin = kPi * n;
  const float Ts = to_float((0.666667 / nl) * std::sqrt(pin * pin * pin / (double{fov} * Gamma * S)));
  if (Ts > tmax) {
    report("slew limited readout too long\n");
    return 0;
  }
  const double a2 = to_float(pin / (nl * std::pow(double{Ts}, 0.666667)));
  const double a1 = to_float(1.5 * S / a2);
  const double beta = to_float(S * Gamma * fov / nl);
  const double Gmax = to_float(a1 * std::pow(double{Ts}, 0.333333));
  const double gscale = nl / (double{fov} * Gamma);

  int i = 0;
  float glim = 0.0f;
  float ts = 0.0f, ths = 0.0f;
  for (float t = 0.0f; t <= Ts && i < kMaxDesign; t += h) {
    const double x = to_float(std::pow(double{t}, 1.333333));
    const double yu = 5.0 + (0.5 * beta / a2) * x;
    const double y = to_float(yu);
    const float th = to_float(0.5 * beta * double{t} * t / yu);
    const double thp = to_float(beta * t * (5.0 + (0.166667 * beta / a2) * x) / (y * y));
    const double c = to_float(std::cos(double{th}));
    const double s = to_float(std::sin(double{th}));
    const double G = gscale * thp;
    gx[i] = to_float(G * (c - th * s));
    gy[i] = to_float(G * (s + th * c));
    const float absg = to_float(std::sqrt(double{gx[i]} * gx[i] + double{gy[i]} * gy[i]));
    if (absg >= gamp) {
      if (glim == 0.0f) glim = to_float(std::sqrt(double{gamp} * gamp + std::pow(double{gamp} / th, 2)));
      if (absg > glim) break;
    }
    ts = t;
    ths = th;
    ++i;
  }

  if (Gmax > gamp) {
    // The end time takes theta_s squared exactly; the angles below take it
    // rounded to a float.
    const double ths2 = to_float(double{ths} * ths);
    const double rate = 2.0 * Gamma * double{gamp} * fov / nl;
    const float T = to_float(((pin / nl) * (pin / nl) - double{ths} * ths) / rate + ts);
    if (T > tmax) {
      report("gmax limited readout too long\n");
      return 0;
    }
    for (float t = ts + h; t <= T && i < kMaxDesign; t += h) {
      const double th = to_float(std::sqrt(ths2 + rate * (double{t} - ts)));
      gx[i] = to_float(gamp * (std::cos(th) / th - std::sin(th)));
      gy[i] = to_float(gamp * (std::sin(th) / th + std::cos(th)));
      ++i;
    }
  }

  // Trapezoidal integration over pairs of design samples.  When i is odd the
  // last pair reads the entry after the last counted sample (i < kMaxDesign
  // then, so it lies inside the array).
  const double c1 = to_float(double{Gamma} * gfov * dt / (2.0 * kPi));
  Kx[0] = Ky[0] = 0.0f;
  double sx = 0.0, sy = 0.0;
  for (int j = 0; j < i; j += 2) {
    const int k = j / 2 + 1;
    sx += c1 * (double{gx[j]} + gx[j + 1]);
    sy += c1 * (double{gy[j]} + gy[j + 1]);
    Kx[k] = to_float(sx);
    Ky[k] = to_float(sy);
    gx[k] = gx[j];
    gy[k] = gy[j];
  }
  return 1;
}

double getslew(const double* x, const double* y, int n) {
  const double ax = x[n] - 2.0 * x[n - 1] + x[n - 2];
  const double ay = y[n] - 2.0 * y[n - 1] + y[n - 2];
  return std::sqrt(ax * ax + ay * ay);
}

namespace {

// The samples of the Archimedean spiral k = A*theta*exp(i*theta) that gensp
// designs: angle th[k] and position (X[k], Y[k]) of sample k.
struct ArchSpiral {
  double A;
  std::vector<double> th, X, Y;

  void place(int k, double phi) {
    th[k] = phi;
    X[k] = A * phi * std::cos(phi);
    Y[k] = A * phi * std::sin(phi);
  }
  double slew(int k) const { return getslew(X.data(), Y.data(), k); }
};

// Secant search for the angle of sample i (i >= 2) that puts the second
// difference of k at Smax within tol, starting from one and two steps of
// the last angle step.  True with sample i placed at the angle found (in
// *angle); false when 100 iterations do not reach it.
bool slew_limited_angle(ArchSpiral& s, int i, double Smax, double tol, double* angle) {
  const int j = i - 1;
  const double step = s.th[j] - s.th[j - 1];
  double tha = s.th[j] + 2.0 * step, thb = s.th[j] + step;
  s.place(i, tha);
  double sa = s.slew(i), ea = sa - Smax;
  s.place(i, thb);
  double sb = s.slew(i), eb = sb - Smax;
  for (int m = 0; m < 100; ++m) {
    double thc = tha + (thb - tha) * (Smax - sa) / (sb - sa);
    if (thc < s.th[j]) thc = s.th[j] + (0.9 + 0.002 * m) * step;
    s.place(i, thc);
    const double sc = s.slew(i), ec = sc - Smax;
    if (std::fabs(ec) < tol) {
      *angle = thc;
      return true;
    }
    const bool wb = std::fabs(eb) > std::fabs(ea);
    double& thw = wb ? thb : tha;
    double& slw = wb ? sb : sa;
    double& ew = wb ? eb : ea;
    if (std::fabs(ec) < std::fabs(ew)) {
      thw = thc;
      slw = sc;
      ew = ec;
    } else {
      thw = ea * eb < 0.0 ? (tha + thb) / 2.0 : s.th[j] + (1.1 - 0.002 * m) * step;
      s.place(i, thw);
      slw = s.slew(i);
      ew = slw - Smax;
    }
  }
  return false;
}

// The samples from i on at the gradient amplitude limit: each angle step
// keeps the k step at dkmax, until nmax samples or the angle thmax.  Returns
// the new sample count.
int extend_at_amplitude_limit(ArchSpiral& s, int i, int nmax, double thmax, double dkmax) {
  do {
    const int j = i - 1;
    const double dth = dkmax / (s.A * std::sqrt(1.0 + s.th[j] * s.th[j]));
    const double thp = s.th[j] + dth;
    const double kpx = s.A * thp * std::cos(thp), kpy = s.A * thp * std::sin(thp);
    s.place(i, s.th[j] + dth * dkmax / std::hypot(kpx - s.X[j], kpy - s.Y[j]));
    ++i;
  } while (i < nmax && s.th[i - 1] < thmax);
  return i;
}

// Gradients (differences of the positions) and positions in grid cells of
// the first `count` samples into gx, gy, Kx, Ky.
void store_design(const ArchSpiral& s, int count, float fov, float dt) {
  gx[0] = gy[0] = Kx[0] = Ky[0] = 0.0f;
  const double gs = double{dt} * Gamma;
  for (int m = 1; m < count; ++m) {
    gx[m] = to_float((s.X[m] - s.X[m - 1]) / gs);
    gy[m] = to_float((s.Y[m] - s.Y[m - 1]) / gs);
    Kx[m] = to_float(s.X[m] * fov / kPi);
    Ky[m] = to_float(s.Y[m] * fov / kPi);
  }
}

}  // namespace

// Archimedean spiral k = A*theta*exp(i*theta), A = nl/fov: every sample's
// angle is found by a secant search that puts the second difference of k at
// the slew limit, bounded by the angular band limit; once a step would exceed
// the gradient amplitude, the angle steps keep the k step at that amplitude.
// The design stops at kMaxFrame + 1 samples, the positions a view can use.
int gensp(float fov, int n, float tmax, float dt) {
  std::printf("fov=%f N=%i Tmax=%f dt=%f gamp=%f gslew=%f nl=%i spmaxband=%f\n",
              static_cast<double>(fov), n, static_cast<double>(tmax), static_cast<double>(dt),
              static_cast<double>(gamp), static_cast<double>(gslew), nl,
              static_cast<double>(spmaxband));
  if (!design_parameters_ok(fov, n, tmax, dt, true)) return 0;
  if (gx.size() < static_cast<std::size_t>(kMaxDesign)) clear_design();

  const double thmax = kPi * n / nl;
  const double dkmax = double{gamp} * 26752.0 * dt;
  const double Smax = 2675200.0 * double{gslew} * dt * dt;
  const double tol = 0.05 * dkmax / 32766.0;
  const double dthmax = 2.0 * kPi * dt * spmaxband;
  const double nmax_d = std::min(double{tmax} / dt, static_cast<double>(kMaxFrame + 1));
  const int nmax = static_cast<int>(nmax_d);

  const std::size_t cap = static_cast<std::size_t>(std::max(nmax, 3));
  ArchSpiral s{static_cast<double>(nl) / fov, std::vector<double>(cap, 0.0),
               std::vector<double>(cap, 0.0), std::vector<double>(cap, 0.0)};
  s.place(1, Smax / s.A);

  // At the slew limit until a step would exceed the gradient amplitude.
  int i = 2;
  bool amp_limited = false;
  if (i < nmax && s.th[i] < thmax) {
    do {
      const int j = i - 1;
      double thc = 0.0;
      if (!slew_limited_angle(s, i, Smax, tol, &thc)) {
        std::printf("Failed to converge in %i iterations on count %i\n", 100, i);
        return 0;
      }
      if (thc - s.th[j] > dthmax) {
        thc = s.th[j] + dthmax;
        s.place(i, thc);
      }
      if (std::hypot(s.X[i] - s.X[j], s.Y[i] - s.Y[j]) > dkmax)
        amp_limited = true;
      else
        ++i;
    } while (i < nmax && s.th[amp_limited ? i : i - 1] < thmax && !amp_limited);
  }

  if (i < nmax && s.th[amp_limited ? i : i - 1] < thmax)
    i = extend_at_amplitude_limit(s, i, nmax, thmax, dkmax);

  store_design(s, i, fov, dt);
  return 1;
}

void rotate_interleaves() {
  const int ns = std::max(nsamp, 0);
  kx0.assign(static_cast<std::size_t>(nl), std::vector<float>(ns, 0.0f));
  ky0.assign(static_cast<std::size_t>(nl), std::vector<float>(ns, 0.0f));
  dens.assign(static_cast<std::size_t>(nl), std::vector<float>(ns, 0.0f));
  for (int v = 0; v < nl; ++v) {
    const float phi = to_float(2.0 * v * kPi / nl);
    const double c = to_float(std::cos(double{phi}));
    const double s = to_float(std::sin(double{phi}));
    for (int j = 0; j < ns && j <= kMaxFrame; ++j) {
      kx0[v][j] = to_float(c * Kx[j] - s * Ky[j]);
      ky0[v][j] = to_float(s * Kx[j] + c * Ky[j]);
      dens[v][j] = Dens[j];
    }
  }
}

int design_trajectory() {
  clear_design();
  const float dt = to_float(double{dts} * 1e-6);
  if (sptype == 0) {
    if (!genspiral(gfov, N, 1.0f, dt)) {
      std::fflush(stderr);
      std::printf("genspiral failed!\n");
      return 0;
    }
  } else if (!gensp(gfov, N, 1.0f, dt)) {
    std::fflush(stderr);
    std::printf("gensp failed!\n");
    return 0;
  }
  calcden(std::min(nsamp, kMaxFrame + 1), Kx.data(), Ky.data(), Dens.data());
  rotate_interleaves();
  return 1;
}
