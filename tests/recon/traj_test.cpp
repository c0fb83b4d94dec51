// Spiral trajectory design, density compensation and interleave rotation.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "numeric.h"
#include "params.h"
#include "recon_util.h"
#include "spiral.h"

namespace {

struct Design {
  const char* what;
  int sptype;
  float gamp;   // G/cm
  float gslew;  // T/m/s
  int nl;
  int n;
  double extent;  // last radius / N: the slew-limited analytic spiral ends short of the edge
};

void set_run(const Design& d) {
  reset_run_parameters();
  gfov = 24.0f;
  N = d.n;
  nl = d.nl;
  gamp = d.gamp;
  gslew = d.gslew;
  dts = 4.0f;
  spmaxband = 100000.0f;
  sptype = d.sptype;
  nsamp = 4000;
}

// Index of the last position that is not the origin.
int last_position() {
  int last = 0;
  for (int k = 1; k <= kMaxFrame; ++k)
    if (Kx[k] != 0.0f || Ky[k] != 0.0f) last = k;
  return last;
}

class TrajDesign : public testing::TestWithParam<Design> {};

// The physical limits and the extent of k-space: the last sample lies at the
// edge of k-space of the matrix (K = N grid cells), the gradient stays at or
// below gamp (the analytic design lets it reach its glim just above gamp),
// the slew between sampling intervals stays near the limit.
TEST_P(TrajDesign, LimitsAndExtent) {
  const Design& d = GetParam();
  set_run(d);
  recontest::begin_capture();
  ASSERT_EQ(design_trajectory(), 1);
  recontest::end_capture();
  const int last = last_position();
  ASSERT_GT(last, 100);
  EXPECT_EQ(Kx[0], 0.0f);
  EXPECT_EQ(Ky[0], 0.0f);
  EXPECT_EQ(gx[0], 0.0f);
  EXPECT_EQ(gy[0], 0.0f);

  const double dt = 4e-6, smax = 100.0 * d.gslew;
  double rmax = 0, prev_r = 0;
  int backwards = 0;
  for (int k = 1; k <= last; ++k) {
    const double g = std::hypot(gx[k], gy[k]);
    EXPECT_LE(g, d.gamp * 1.01) << d.what << " sample " << k;
    if (k > 1) {
      EXPECT_LE(std::hypot(gx[k] - gx[k - 1], gy[k] - gy[k - 1]) / dt, smax * 1.07)
          << d.what << " sample " << k;
    }
    const double r = std::hypot(Kx[k], Ky[k]);
    if (r < prev_r) ++backwards;
    prev_r = r;
    rmax = std::max(rmax, r);
    // The position steps are the integrated gradient: |dK| = Gamma g dt fov / pi.
    const double dk = std::hypot(Kx[k] - Kx[k - 1], Ky[k] - Ky[k - 1]);
    EXPECT_LE(dk, Gamma * d.gamp * 1.01 * dt * gfov / kPi + 1e-4) << d.what << " sample " << k;
  }
  EXPECT_EQ(backwards, 0) << d.what;  // a spiral moves outwards
  EXPECT_NEAR(rmax, d.extent * d.n, 0.01 * d.n) << d.what;
  // nl interleaves cover k-space out to K = N in N / (2 nl) turns each;
  // the design samples every turn at more than two samples per radian.
  const double turns = d.n / (2.0 * d.nl);
  EXPECT_GT(last, turns * 2 * kPi * 2);
}

const Design kDesigns[] = {
    {"analytic, slew limited", 0, 4.0f, 15.0f, 8, 64, 0.966},
    {"analytic, with amplitude part", 0, 0.5f, 15.0f, 8, 64, 1.0},
    {"analytic, one interleave", 0, 2.2f, 15.0f, 1, 32, 1.0},
    {"iterative", 1, 4.0f, 15.0f, 8, 64, 1.0},
    {"iterative, amplitude limited", 1, 0.5f, 15.0f, 8, 64, 1.0},
};
// The design, the matrix, the interleaves and the limits: Analytic_N64_Nl8_Gamp4_Slew15.
std::string design_name(const Design& d) {
  using recontest::name_number;
  return std::string(d.sptype ? "Iterative" : "Analytic") + "_N" + std::to_string(d.n) + "_Nl" +
         std::to_string(d.nl) + "_Gamp" + name_number(d.gamp) + "_Slew" + name_number(d.gslew);
}
void PrintTo(const Design& d, std::ostream* os) { *os << d.what; }
INSTANTIATE_TEST_SUITE_P(Designs, TrajDesign, testing::ValuesIn(kDesigns),
                         [](const testing::TestParamInfo<Design>& i) {
                           return design_name(i.param);
                         });

// The iterative design holds the second difference of k at the slew limit
// and the first difference at the amplitude limit, in its own units.
TEST(TrajIterative, SecondDifferenceAtTheSlewLimit) {
  set_run({"", 1, 0.5f, 15.0f, 4, 64, 1});
  recontest::begin_capture();
  ASSERT_EQ(design_trajectory(), 1);
  recontest::end_capture();
  const double dt = 4e-6f;
  const double smax = 2675200.0 * gslew * dt * dt, dkmax = gamp * 26752.0 * dt;
  const double to_k = kPi / gfov;  // grid cells to rad/cm
  const int last = last_position();
  int at_limit = 0;
  for (int m = 2; m <= last; ++m) {
    const double ax = (Kx[m] - 2.0 * Kx[m - 1] + Kx[m - 2]) * to_k;
    const double ay = (Ky[m] - 2.0 * Ky[m - 1] + Ky[m - 2]) * to_k;
    const double s = std::hypot(ax, ay);
    EXPECT_LE(s, smax * 1.02) << m;
    if (std::fabs(s - smax) < 0.02 * smax) ++at_limit;
    EXPECT_LE(std::hypot(Kx[m] - Kx[m - 1], Ky[m] - Ky[m - 1]) * to_k, dkmax * 1.001) << m;
  }
  EXPECT_GT(at_limit, 20);  // the early samples ride the slew limit
}

// The band limit bounds the angle step of the slew-limited part.
TEST(TrajIterative, BandLimitBoundsTheAngleStep) {
  set_run({"", 1, 4.0f, 15.0f, 8, 64, 1});
  spmaxband = 2000.0f;
  recontest::begin_capture();
  ASSERT_EQ(design_trajectory(), 1);
  const std::string out = recontest::end_capture();
  EXPECT_NE(out.find("fov=24.000000 N=64 Tmax=1.000000 dt=0.000004 gamp=4.000000 gslew=15.000000 "
                     "nl=8 spmaxband=2000.000000\n"),
            std::string::npos)
      << out;
  const double dthmax = 2 * kPi * double{4e-6f} * 2000.0;
  const int last = last_position();
  for (int m = 2; m <= last; ++m) {
    double a = std::atan2(Ky[m], Kx[m]) - std::atan2(Ky[m - 1], Kx[m - 1]);
    if (a < 0) a += 2 * kPi;
    EXPECT_LE(a, dthmax * 1.0001) << m;
  }
}

// Ts equal to tmax passes; one float step less fails with the message.
TEST(TrajAnalytic, SlewLimitedDurationBoundary) {
  set_run({"", 0, 4.0f, 15.0f, 8, 64, 1});
  const float S = 100.0f * gslew;
  const double pin = kPi * N;
  const float Ts = static_cast<float>((0.666667 / nl) *
                                      std::sqrt(pin * pin * pin / (double{gfov} * Gamma * S)));
  clear_design();
  EXPECT_EQ(genspiral(gfov, N, Ts, 4e-6f), 1);
  clear_design();
  testing::internal::CaptureStderr();
  EXPECT_EQ(genspiral(gfov, N, std::nextafter(Ts, 0.0f), 4e-6f), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "slew limited readout too long\n");
}

TEST(TrajAnalytic, FailuresAndTheirMessages) {
  struct Case {
    const char* what;
    void (*tweak)();
    std::string err, out;
  };
  const Case cases[] = {
      {"trajectory type", [] { gtype = 1.0f; }, "wrong trajectory type\n", "genspiral failed!\n"},
      {"amplitude part too long", [] { gamp = 0.1f; nl = 1; N = 256; }, "gmax limited readout too long\n",
       "genspiral failed!\n"},
      // Limits of 0 end in the designs' own failures.
      {"no slew limit", [] { gslew = 0.0f; }, "slew limited readout too long\n", "genspiral failed!\n"},
      {"no field of view", [] { gfov = 0.0f; }, "slew limited readout too long\n", "genspiral failed!\n"},
      {"iterative without band", [] { sptype = 1; spmaxband = 0.0f; }, "",
       "Failed to converge in 100 iterations on count 3\ngensp failed!\n"},
      {"iterative without gradient", [] { sptype = 1; gamp = 0.0f; }, "",
       "Failed to converge in 100 iterations on count 2\ngensp failed!\n"},
      // What no design can make sense of is refused.
      {"negative slew limit (no NaN spiral)", [] { gslew = -15.0f; },
       "Spiral design parameters not allowed: fov 24, N 64, nl 8, gamp 4, gslew -15, dt 4e-06 s: "
       "N, nl and dt must be positive, the limits not negative\n",
       "genspiral failed!\n"},
      {"zero sampling interval (no endless loop)", [] { dts = 0.0f; },
       "Spiral design parameters not allowed: fov 24, N 64, nl 8, gamp 4, gslew 15, dt 0 s: "
       "N, nl and dt must be positive, the limits not negative\n",
       "genspiral failed!\n"},
      {"no matrix (no empty spiral passed as designed)", [] { N = 0; },
       "Spiral design parameters not allowed: fov 24, N 0, nl 8, gamp 4, gslew 15, dt 4e-06 s: "
       "N, nl and dt must be positive, the limits not negative\n",
       "genspiral failed!\n"},
      {"iterative, no matrix", [] { sptype = 1; N = 0; },
       "Spiral design parameters not allowed: fov 24, N 0, nl 8, gamp 4, gslew 15, dt 4e-06 s, "
       "spmaxband 100000: N, nl and dt must be positive, the limits not negative\n",
       "gensp failed!\n"},
      {"iterative, band not a number", [] { sptype = 1; spmaxband = std::nanf(""); },
       "Spiral design parameters not allowed: fov 24, N 64, nl 8, gamp 4, gslew 15, dt 4e-06 s, "
       "spmaxband nan: N, nl and dt must be positive, the limits not negative\n",
       "gensp failed!\n"},
  };
  for (const Case& c : cases) {
    set_run({"", 0, 4.0f, 15.0f, 8, 64, 1});
    c.tweak();
    testing::internal::CaptureStderr();
    recontest::begin_capture();
    EXPECT_EQ(design_trajectory(), 0) << c.what;
    const std::string out = recontest::end_capture();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.what;
    EXPECT_NE(out.find(c.out), std::string::npos) << c.what << out;
  }
}

// A design longer than the arrays is cut at their capacity instead of
// writing past them; the positions it keeps are the full design's.
TEST(TrajAnalytic, LongDesignStaysInsideTheArrays) {
  set_run({"", 0, 1.0f, 15.0f, 1, 256, 1});
  dts = 1.0f;  // 1 us sampling: an amplitude-limited readout of far more samples
  recontest::begin_capture();
  ASSERT_EQ(design_trajectory(), 1);
  recontest::end_capture();
  EXPECT_EQ(gx.size(), static_cast<std::size_t>(kMaxDesign));
  EXPECT_EQ(Kx.size(), static_cast<std::size_t>(kMaxFrame + 1));
  EXPECT_NE(Kx[kMaxFrame], 0.0f);
  // The same design with room for all of it agrees on the kept part: the
  // k-space radius grows smoothly to the last kept sample.
  const double r1 = std::hypot(Kx[kMaxFrame - 1], Ky[kMaxFrame - 1]);
  const double r2 = std::hypot(Kx[kMaxFrame], Ky[kMaxFrame]);
  EXPECT_GT(r2, r1);
  EXPECT_LT(r2, 256.0);

  set_run({"", 1, 1.0f, 15.0f, 1, 256, 1});
  dts = 1.0f;
  recontest::begin_capture();
  ASSERT_EQ(design_trajectory(), 1);
  recontest::end_capture();
  EXPECT_NE(Kx[kMaxFrame], 0.0f);
}

TEST(Calcden, KnownTrajectories) {
  struct Case {
    const char* what;
    std::vector<float> kx, ky;
    std::vector<float> want;
  };
  const float h = static_cast<float>(1.0 / std::sqrt(2.0));
  const std::vector<Case> cases = {
      // Steps: along the radius (0), perpendicular (1), at 45 degrees (sqrt2).
      {"mixed steps", {0, 1, 1, 3}, {0, 0, 1, 1}, {0, 0, h, 1}},
      // A circle of radius 1 in 4 steps: every step has the same weight.
      {"circle", {1, 0, -1, 0, 1}, {0, 1, 0, -1, 0}, {0, 1, 1, 1, 1}},
      // A sample that does not move has weight 0.
      {"standing sample", {1, 1, 1, 2}, {0, 0, 1, 1}, {0, 0, 1, static_cast<float>(std::sqrt(0.5))}},
      // Nothing moves: no largest weight, every weight 0 (not NaN).
      {"nothing moves", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
      {"one sample", {5}, {5}, {0}},
  };
  for (const Case& c : cases) {
    std::vector<float> d(c.kx.size(), -1.0f);
    calcden(static_cast<int>(c.kx.size()), c.kx.data(), c.ky.data(), d.data());
    for (std::size_t i = 0; i < d.size(); ++i) EXPECT_NEAR(d[i], c.want[i], 1e-6) << c.what << " " << i;
  }
}

// Interleave v is the base spiral turned by 2 pi v / nl; with one
// interleave it is the base spiral itself.
TEST(TrajRotation, InterleavesAreTurnedCopies) {
  for (int n : {1, 4}) {
    set_run({"", 0, 4.0f, 15.0f, n, 64, 1});
    nsamp = 500;
    recontest::begin_capture();
    ASSERT_EQ(design_trajectory(), 1);
    recontest::end_capture();
    ASSERT_EQ(kx0.size(), static_cast<std::size_t>(n));
    for (int v = 0; v < n; ++v) {
      const double a = 2 * kPi * v / n;
      for (int j = 0; j < nsamp; j += 7) {
        EXPECT_NEAR(kx0[v][j], std::cos(a) * Kx[j] - std::sin(a) * Ky[j], 1e-4);
        EXPECT_NEAR(ky0[v][j], std::sin(a) * Kx[j] + std::cos(a) * Ky[j], 1e-4);
        EXPECT_EQ(dens[v][j], Dens[j]);
      }
    }
    if (n == 1) {
      for (int j = 0; j < nsamp; ++j) ASSERT_EQ(kx0[0][j], Kx[j]);
    }
  }
}

}  // namespace
