// Gridding kernel, gridding lists, per-sample factors and the gridding
// transform against a direct non-uniform DFT.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <set>
#include <utility>

#include "fftc.h"
#include "numeric.h"
#include "params.h"
#include "recon_util.h"
#include "spiral.h"
#include "support/recon/spiral_synth.h"

namespace {

using cd = std::complex<double>;

// I0 by its power series, in long double.
double i0_series(double x) {
  long double sum = 1, term = 1;
  const long double q = static_cast<long double>(x) * x / 4;
  for (int k = 1; k < 200; ++k) {
    term *= q / (static_cast<long double>(k) * k);
    sum += term;
  }
  return static_cast<double>(sum);
}

TEST(Bessi0, AgreesWithThePowerSeries) {
  // Both branches, their meeting point, the kernel's own arguments.
  for (double x : {0.0, 0.5, 1.0, -2.0, 3.7, 3.75, 4.0, 6.928203230275509, 8.0, -8.0, 20.0}) {
    const double want = i0_series(x);
    EXPECT_NEAR(bessi0(x) / want, 1.0, 4e-7) << x;
  }
  EXPECT_EQ(bessi0(0.0), 1.0f);
}

// A run of one small grid with a hand-made trajectory.
void small_run(int ngrid_, const std::vector<std::pair<float, float>>& pts, float weight = 1.0f) {
  reset_run_parameters();
  ngrid = ngrid_;
  npix = ngrid_ / 2;
  npixo2 = npix / 2;
  rawimsize = npix;
  nl = 1;
  nsamp = static_cast<int>(pts.size());
  rhfrsize = nsamp;
  dts = 4.0f;
  kx0.assign(1, std::vector<float>(nsamp));
  ky0.assign(1, std::vector<float>(nsamp));
  dens.assign(1, std::vector<float>(nsamp, weight));
  const float c = static_cast<float>(ngrid / 2);
  // Grid coordinates x = kx0 + c, y = c - ky0.
  for (int j = 0; j < nsamp; ++j) {
    kx0[0][j] = pts[j].first - c;
    ky0[0][j] = c - pts[j].second;
  }
  setup_gridding();
}

// The lists of interleave v spelled out; their number and weights agree
// with gridcount and gridwt.
using Entry = GridEntry;
std::vector<Entry> entries(int v = 0) {
  std::vector<Entry> out = grid_entries(v);
  EXPECT_EQ(out.size(), static_cast<std::size_t>(gridcount[v]));
  EXPECT_EQ(gridwt[v].size(), static_cast<std::size_t>(gridcount[v]));
  for (std::size_t e = 0; e < std::min(out.size(), gridwt[v].size()); ++e) EXPECT_EQ(out[e].w, gridwt[v][e]);
  return out;
}

std::set<std::pair<int, int>> cells_of(int sample) {
  std::set<std::pair<int, int>> out;
  for (const Entry& e : entries())
    if (e.src == sample) out.insert({e.x, e.y});
  return out;
}

TEST(SetTraj, KernelTable) {
  small_run(16, {{8.0f, 8.0f}});
  ASSERT_EQ(gf.size(), 201u);
  EXPECT_FLOAT_EQ(gf[0], 1.0f);
  EXPECT_NEAR(gf[200], i0_series(8.0 * std::sqrt(0.75)) / i0_series(8.0), 1e-6);
  EXPECT_NEAR(gf[100], i0_series(8.0 * std::sqrt(1.0 - 0.0625)) / i0_series(8.0), 1e-6);
  for (std::size_t k = 1; k < gf.size(); ++k) EXPECT_LT(gf[k], gf[k - 1]);
}

// Which cells a sample reaches at the grid edges: a window that reaches
// below cell 0 contributes nothing, one that passes the last cell keeps its
// cells inside.
TEST(SetTraj, EdgesOfTheGrid) {
  const int n = 16;
  small_run(n, {{1.01f, 8.0f}, {1.0f, 8.0f}, {n - 1.5f, 8.0f}, {8.0f, 1.0f}, {8.0f, 1.01f}});
  auto span = [](const std::set<std::pair<int, int>>& c, bool first) {
    std::set<int> v;
    for (auto& p : c) v.insert(first ? p.first : p.second);
    return v;
  };
  EXPECT_EQ(span(cells_of(0), true), (std::set<int>{0, 1, 2, 3}));
  EXPECT_TRUE(cells_of(1).empty());
  EXPECT_EQ(span(cells_of(2), true), (std::set<int>{n - 3, n - 2, n - 1}));
  EXPECT_TRUE(cells_of(3).empty());
  EXPECT_EQ(span(cells_of(4), false), (std::set<int>{0, 1, 2, 3}));
  EXPECT_EQ(cells_of(2).size(), 3u * 5u);
}

// After normalisation the weights landing on a cell add up to 1; a cell
// reached only by samples of weight 0 keeps weights 0, not NaN.
TEST(SetTraj, NormalisedWeights) {
  small_run(16, {{6.3f, 7.7f}, {7.1f, 8.4f}, {8.6f, 8.2f}});
  std::vector<double> sum(256, 0.0);
  for (const Entry& e : entries()) sum[e.x * 16 + e.y] += e.w;
  int cells = 0;
  for (double s : sum)
    if (s != 0.0) {
      EXPECT_NEAR(s, 1.0, 1e-5);
      ++cells;
    }
  EXPECT_GT(cells, 25);

  small_run(16, {{8.0f, 8.0f}, {8.5f, 8.0f}}, 0.0f);
  ASSERT_GT(gridcount[0], 0);
  for (const Entry& e : entries()) EXPECT_EQ(e.w, 0.0f);
}

TEST(SetTraj, RebuildGivesTheSameLists) {
  small_run(32, {{10.2f, 11.7f}, {14.1f, 20.4f}, {16.0f, 16.0f}});
  const std::vector<Entry> first = entries();
  set_traj(0);
  const std::vector<Entry> again = entries();
  ASSERT_EQ(again.size(), first.size());
  for (std::size_t e = 0; e < first.size(); ++e) {
    EXPECT_EQ(again[e].src, first[e].src);
    EXPECT_EQ(again[e].x, first[e].x);
    EXPECT_EQ(again[e].y, first[e].y);
    EXPECT_EQ(again[e].w, first[e].w);
  }
}

// load_ft adds each entry's weight times its sample to its cell and nothing
// else: the grid equals the sum over the spelled-out entries, for blocks of
// 4 x 4 cells, 5 x 5 (whole-number coordinates), and blocks cut at the
// upper edges, and two interleaves add up on one grid.
TEST(SetTraj, GriddingFollowsTheLists) {
  const int n = 16;
  small_run(n, {{6.3f, 7.7f}, {8.0f, 9.0f}, {n - 1.5f, 7.2f}, {7.4f, n - 1.2f}, {n - 1.3f, n - 1.6f},
                {1.0f, 8.0f}});
  // A second interleave: the same positions moved by a third of a cell.
  nl = 2;
  for (auto* k : {&kx0, &ky0, &dens}) k->push_back((*k)[0]);
  for (float& x : kx0[1]) x += 0.33f;
  setup_gridding();
  ASSERT_EQ(entries(0).size(), 16u + 25u + 12u + 12u + 9u);
  recotype = 2;
  nzout = 1;
  kz_views.plane = 0;
  kz_views.values.clear();
  for (int v = 0; v < 2; ++v)
    for (int j = 0; j < nsamp; ++j) {
      kz_views.values.push_back(1000.0f * (j + 1) + 100.0f * v);
      kz_views.values.push_back(-300.0f * j + 7.0f);
    }
  load_ft(0, 0);
  std::vector<cd> want(static_cast<std::size_t>(n) * n);
  for (int v = 0; v < 2; ++v) {
    kz_views.view = 2 * static_cast<std::size_t>(v) * nsamp;
    load_view(0);  // the view's prepared samples, as load_ft saw them
    for (const Entry& e : entries(v))
      want[static_cast<std::size_t>(e.x) * n + e.y] += double{e.w} * cd(dbuf[2 * e.src], dbuf[2 * e.src + 1]);
  }
  for (int x = 0; x < n; ++x)
    for (int y = 0; y < n; ++y) {
      const cd w = want[static_cast<std::size_t>(x) * n + y];
      const std::size_t at = 2 * (static_cast<std::size_t>(x) * n + y);
      EXPECT_NEAR(raw[at], w.real(), 1e-3 + 1e-6 * std::abs(w)) << x << " " << y;
      EXPECT_NEAR(raw[at + 1], w.imag(), 1e-3 + 1e-6 * std::abs(w)) << x << " " << y;
    }
  kz_views.values.clear();
}

// Coordinates that are not numbers (a failed field fit) reach no cell
// instead of converting NaN to a cell index.
TEST(SetTraj, NonFiniteCoordinatesReachNoCell) {
  small_run(16, {{8.0f, 8.0f}, {9.0f, 8.0f}});
  ASSERT_FALSE(cells_of(0).empty());  // with finite coordinates both samples reach cells
  ASSERT_FALSE(cells_of(1).empty());
  for (float* w : {&wx, &wy}) {
    *w = std::nanf("");
    set_traj(0);
    EXPECT_TRUE(entries().empty()) << entries().size() << " entries, first from sample "
                                   << entries()[0].src;
    *w = 0.0f;
  }
}

// The Fermi roll-off: s/2 (spiral-out) and s/4 (spiral-in) at the largest
// radius; -nofilter gives every sample the value at radius 0; the
// demodulation turns sample j of a spiral-out view by -2 pi foff j dts and
// the Maxwell phase by phim[j]; a reversed spiral-in view's sample j was
// acquired j intervals before the k-space centre, so both turn it the
// other way.
TEST(SetTraj, PerSampleFactors) {
  small_run(32, {{16.0f, 16.0f}, {18.0f, 16.0f}, {16.0f, 21.0f}});
  EXPECT_FLOAT_EQ(fermir, 5.0f);
  const double s = 0.015625;
  EXPECT_NEAR(pbufout[4], s / 2, 1e-9);
  EXPECT_NEAR(pbufin[4], s / 4, 1e-9);
  EXPECT_EQ(pbufout[5], 0.0f);
  EXPECT_GT(pbufout[0], pbufout[2]);

  dofilter = 0;
  foff = 1000.0f;
  set_traj(0);
  const double out0 = s / (1 + std::exp(-5.0 / (5.0 * 0.078125)));
  for (int j = 0; j < 3; ++j) {
    const double phi = -2 * kPi * 1000.0 * 4e-6 * j;
    EXPECT_NEAR(pbufout[2 * j], out0 * std::cos(phi), 1e-8) << j;
    EXPECT_NEAR(pbufout[2 * j + 1], out0 * std::sin(phi), 1e-8) << j;
  }
  const double in0 = s / (1 + 3 * std::exp(-5.0 / (5.0 * 0.15625)));
  // -maxwell is a switch: any value but 0 turns the phase on, once.
  phim = {0.0f, 0.25f, 0.75f};
  for (const int on : {1, 2, -1}) {
    domaxwell = on;
    set_traj(0);
    for (int j = 0; j < 3; ++j) {
      const double phi = -2 * kPi * 1000.0 * 4e-6 * j + phim[j];
      EXPECT_NEAR(pbufout[2 * j], out0 * std::cos(phi), 1e-8) << on << ", " << j;
      EXPECT_NEAR(pbufout[2 * j + 1], out0 * std::sin(phi), 1e-8) << on << ", " << j;
      EXPECT_NEAR(pbufin[2 * j], in0 * std::cos(phi), 1e-8) << on << ", " << j;
      EXPECT_NEAR(pbufin[2 * j + 1], -in0 * std::sin(phi), 1e-8) << on << ", " << j;
    }
  }
  phim.assign(3, 0.0f);
}

// All samples at the origin: no radius to roll off from, no NaN.
TEST(SetTraj, DegenerateTrajectoryGivesFiniteFactors) {
  small_run(16, {{8.0f, 8.0f}, {8.0f, 8.0f}});
  EXPECT_EQ(fermir, 0.0f);
  for (float v : pbufout) EXPECT_TRUE(std::isfinite(v));
  EXPECT_NEAR(pbufout[0], 0.015625 / 2, 1e-9);
}

// The deapodisation keeps the image's inscribed circle; a -npix window
// keeps no more than the header's field reaches (npixo2 / zoomf pixels),
// while a run without -npix keeps its whole circle at every -zoomf.
TEST(Init, DeapodisationInsideTheInscribedCircle) {
  const struct {
    const char* what;
    float zoomf;  // 1 / the -zoomf value
    int npixset;
    int radius;   // pixels kept along the first index from the centre
  } rows[] = {
      {"plain", 1.0f, 0, 8},
      {"-zoomf 0.5", 2.0f, 0, 8},
      {"-zoomf 0.5 -npix 16", 2.0f, 1, 4},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    small_run(32, {{16.0f, 16.0f}});
    zoomf = row.zoomf;
    npixset = row.npixset;
    setup_gridding();
    const int h = npix / 2, r = row.radius;
    // The pixel on the circle (x = -r, y = 0) has a factor, one just outside not.
    EXPECT_GT(igf[(h - r) * npix + h], 0.0f);
    EXPECT_EQ(igf[(h - r) * npix + h + 1], 0.0f);
    if (h - r > 0) {
      EXPECT_EQ(igf[(h - r - 1) * npix + h], 0.0f);
    }
    EXPECT_EQ(igf[0], 0.0f);
    // The centre: 1 / (b / sinh(b) * sinh(b) / b) = 1... times the kernel's shape.
    const double b8 = 8.0;
    EXPECT_NEAR(igf[h * npix + h], 1.0, 1e-6 * b8);
    // Growing outwards (the kernel's transform falls off).
    EXPECT_GT(igf[(h + 4) * npix + h], igf[(h + 2) * npix + h]);
  }
}

// ft2d against its definition spelled out with one fftc call per row and per
// kept column: the npix x npix window whose pixel npix/2 is the grid's centre
// cell (rows and columns ngrid/2 - npix/2 on), times the deapodisation, and
// the gridded k-space itself under -noft.
TEST(Ft2d, TransformCropAndDeapodisation) {
  // A window wider than the grid (32 pixels on a 16-cell grid) holds the
  // grid's image in its middle and 0 around it.
  const struct {
    int ngrid, npix, imtran, noft;
  } cases[] = {{32, 16, 0, 0}, {32, 16, 1, 0}, {32, 32, 0, 0}, {32, 8, 1, 0},
               {16, 16, 0, 1}, {16, 32, 1, 0}, {16, 32, 0, 1}};
  for (const auto& c : cases) {
    small_run(c.ngrid, {{8.0f, 8.0f}});
    npix = c.npix;
    imtran = c.imtran;
    noft = c.noft;
    setup_gridding();
    const int ng = ngrid, h = ngrid / 2 - npix / 2;
    for (std::size_t k = 0; k < raw.size(); ++k) raw[k] = static_cast<float>(std::sin(0.37 * k) + 0.25 * std::cos(1.3 * k));
    std::vector<float> ref = raw;
    if (!noft) {
      for (int x = 0; x < ng; ++x) fftc(ref.data() + 2 * x * ng, ng, 2, 1);
      for (int y = std::max(h, 0); y < std::min(h + npix, ng); ++y) fftc(ref.data() + 2 * y, ng, 2 * ng, imtran ? 1 : -1);
    }
    for (int i = 0; i < npix; ++i)
      for (int j = 0; j < npix; ++j) img[i][j][0] = img[i][j][1] = 1.0f;  // a run's earlier image
    ft2d();
    double peak = 0;
    for (float v : ref) peak = std::max(peak, double{std::fabs(v)});
    const auto on_grid = [&](int k) { return h + k >= 0 && h + k < ng; };
    for (int i = 0; i < npix; ++i)
      for (int j = 0; j < npix; ++j) {
        const std::size_t cell = static_cast<std::size_t>(h + i) * ng + static_cast<std::size_t>(h + j);
        const cd want = on_grid(i) && on_grid(j)
                            ? double{igf[static_cast<std::size_t>(i) * npix + j]} * cd(ref[2 * cell], ref[2 * cell + 1])
                            : cd(0);
        EXPECT_NEAR(img[i][j][0], want.real(), 1e-5 * peak) << c.ngrid << " " << c.npix << " " << i << " " << j;
        EXPECT_NEAR(img[i][j][1], want.imag(), 1e-5 * peak) << c.ngrid << " " << c.npix << " " << i << " " << j;
      }
  }
  noft = 0;
  imtran = 0;
}

// A run of a designed spiral gridded through load_ft (the 3D path reads the
// views from memory) and ft2d, against the direct sum
//   I(i, j) = sum_s D_s d_s exp(2 pi i [sx Kx_s (i - h) - Ky_s (j - h)] / ngrid),
// sx = +1 with imtran set, -1 otherwise: the same image up to one scale
// (within the error of the kernel and its deapodisation).  The in-plane
// shift moves the image by -sx * xoff along i and yoff along j.
struct Transform {
  int imtran;
  float xoff, yoff;
};
class GriddingTransform : public testing::TestWithParam<Transform> {};

TEST_P(GriddingTransform, MatchesTheDirectSum) {
  const Transform& t = GetParam();
  recontest::spiral::start_memory_run(32, DataType::spiral_3d);
  dofilter = 0;
  imtran = t.imtran;
  xoff = t.xoff;
  yoff = t.yoff;
  recontest::begin_capture();
  const std::array<int, 2> designed = recontest::spiral::design_memory_run();
  recontest::end_capture();
  ASSERT_EQ(designed[0], 1);  // first with a long nsamp to find the length
  ASSERT_EQ(designed[1], 1);

  // Three Gaussian blobs (sigma 1.5 pixels, so that k-space has faded at
  // its edge); sample values large enough that truncation to integers does
  // not matter.
  auto blob = [](double kx_, double ky_) {
    return std::exp(-2 * kPi * kPi * 2.25 * (kx_ * kx_ + ky_ * ky_) / (64.0 * 64.0));
  };
  const double sx = imtran ? 1.0 : -1.0;
  const struct {
    double x, y, a;
  } src[] = {{3, -5, 1.0}, {-6, 2, 0.7}, {0, 0, 0.5}};
  recontest::spiral::hold_views([&](int v, int j) {
    cd d = 0;
    for (const auto& p : src)
      d += p.a * blob(kx0[v][j], ky0[v][j]) *
           std::exp(cd(0, -2 * kPi * (sx * kx0[v][j] * p.x - ky0[v][j] * p.y) / ngrid));
    return 20000.0 * d;
  });
  load_ft(0, 0);
  ft2d();

  // The direct sum of the same values (truncated like load_view does), the
  // image moved by xoff, yoff pixels.
  double num_re = 0, num_im = 0, den = 0;
  std::vector<cd> direct(static_cast<std::size_t>(npix) * npix), grid(direct.size());
  for (int i = 0; i < npix; ++i)
    for (int j = 0; j < npix; ++j) {
      if ((i - 16) * (i - 16) + (j - 16) * (j - 16) > 12 * 12) continue;
      cd s = 0;
      for (int v = 0; v < nl; ++v)
        for (int j2 = 0; j2 < nsamp; ++j2) {
          const std::size_t at = 2 * (static_cast<std::size_t>(v) * nsamp + j2);
          const cd d(std::trunc(kz_views.values[at]), std::trunc(kz_views.values[at + 1]));
          const double px = i - 16 + sx * t.xoff, py = j - 16 - t.yoff;
          s += double{dens[v][j2]} * d *
               std::exp(cd(0, 2 * kPi * (sx * kx0[v][j2] * px - ky0[v][j2] * py) / ngrid));
        }
      const std::size_t k = static_cast<std::size_t>(i) * npix + j;
      direct[k] = s;
      grid[k] = cd(img[i][j][0], img[i][j][1]);
      const cd p = grid[k] * std::conj(s);
      num_re += p.real();
      num_im += p.imag();
      den += std::norm(s);
    }
  const cd scale(num_re / den, num_im / den);  // grid ~ scale * direct
  EXPECT_GT(std::abs(scale), 0.0);
  // Same phase (the shift's ramp starts at grid cell 0, which turns the
  // image by pi (xoff - yoff)): no stray rotation.
  const cd turn = std::exp(cd(0, kPi * (t.xoff - t.yoff)));
  EXPECT_NEAR(std::arg(scale / turn), 0.0, 1e-3);
  double err = 0, ref = 0;
  for (std::size_t k = 0; k < direct.size(); ++k) {
    if (direct[k] == cd(0)) continue;
    err += std::norm(grid[k] - scale * direct[k]);
    ref += std::norm(scale * direct[k]);
  }
  EXPECT_LT(std::sqrt(err / ref), 0.03);
}

// The transform direction and the shift in pixels: Imtran0_Shift2_m3.
std::string transform_name(const Transform& t) {
  using recontest::name_number;
  return "Imtran" + std::to_string(t.imtran) + "_Shift" + name_number(t.xoff) + "_" +
         name_number(t.yoff);
}
void PrintTo(const Transform& t, std::ostream* os) { *os << transform_name(t); }
INSTANTIATE_TEST_SUITE_P(Orientations, GriddingTransform,
                         testing::Values(Transform{0, 0, 0}, Transform{1, 0, 0},
                                         Transform{0, 2, -3}),
                         [](const testing::TestParamInfo<Transform>& i) {
                           return transform_name(i.param);
                         });

}  // namespace

namespace {

// One frame of four samples after a zero header, loaded as a view.
struct ViewRun {
  recontest::TempDir dir;
  explicit ViewRun(const std::vector<std::pair<int, int>>& samples) {
    small_run(16, {{8.0f, 8.0f}, {9.0f, 8.0f}, {10.0f, 8.0f}, {11.0f, 8.0f}});
    recotype = 0;
    std::vector<unsigned char> bytes(RDB_HEADER_SIZE_BYTES, 0);
    for (auto [re, im] : samples)
      for (int v : {re, im}) {
        bytes.push_back(static_cast<unsigned char>(static_cast<std::uint16_t>(v) & 0xff));
        bytes.push_back(static_cast<unsigned char>(static_cast<std::uint16_t>(v) >> 8));
      }
    recontest::spit(dir / "raw", std::string(bytes.begin(), bytes.end()));
    fin = std::fopen((dir / "raw").c_str(), "rb");
    fseeko(fin, RDB_HEADER_SIZE_BYTES, SEEK_SET);
  }
  ~ViewRun() {
    std::fclose(fin);
    fin = nullptr;
  }
  cd data(int i) const { return cd(dbuf[2 * i], dbuf[2 * i + 1]); }
  cd factor(int i) const { return cd(pbuf[2 * i], pbuf[2 * i + 1]); }
};

// Spiral-in views (echo 0 with spdir1, echo 1 with spdir2) are reversed and
// take the spiral-in factors; echoes 2 and above never.
TEST(LoadView, DirectionOfTheEchoes) {
  const struct {
    int echo, sp1, sp2;
    bool in;
  } cases[] = {{0, 1, 0, true}, {1, 0, 1, true}, {1, 1, 0, false},
               {2, 1, 1, false}, {0, 0, 1, false}};
  for (const auto& c : cases) {
    ViewRun r({{1, 2}, {3, 4}, {5, 6}, {7, 8}});
    spdir1 = c.sp1;
    spdir2 = c.sp2;
    load_view(c.echo);
    EXPECT_EQ(ftello(fin), RDB_HEADER_SIZE_BYTES + 16);  // on to the next frame
    const float* want = c.in ? pbufin.data() : pbufout.data();
    for (int i = 0; i < 4; ++i) {
      const int k = c.in ? 3 - i : i;
      EXPECT_EQ(fbuf[2 * i], 2 * k + 1.0f) << c.echo;
      EXPECT_EQ(pbuf[2 * i], want[2 * i]) << c.echo;
      EXPECT_NEAR(std::abs(r.data(i) - cd(2 * k + 1, 2 * k + 2) * r.factor(i)), 0.0, 1e-6);
    }
  }
  EXPECT_NE(pbufin[0], pbufout[0]);
}

// The prepared view is the sample times its factor rounded once to float,
// infinite where the product leaves the float range (also just past its
// end, where rounding alone would give the largest float) and NaN where the
// factor is NaN, for every sample of a view (odd lengths included).
TEST(LoadView, FactorsAppliedInDoublePrecision) {
  const float big = 3e34f, nan = std::nanf("");
  const double fmax = std::numeric_limits<float>::max();
  // 11 times this factor lies a quarter of a unit in the last place past
  // the largest float.
  float edge = static_cast<float>(fmax / 11);
  while (double{edge} * 11 <= fmax) edge = std::nextafter(edge, std::numeric_limits<float>::infinity());
  const std::pair<float, float> factors[] = {{0.3f, -0.7f}, {big, big}, {big, 0.1f},
                                             {nan, 1.0f},   {1e-3f, 2e-3f}, {edge, 0.0f}};
  const std::pair<int, int> values[] = {{32767, 1}, {30000, -29000}, {-32768, 5},
                                        {3, 4},     {-7, 11},        {11, 0}};
  for (int len : {5, 6}) {
    std::vector<std::pair<float, float>> pts;
    for (int i = 0; i < len; ++i) pts.push_back({8.0f + i * 0.5f, 8.0f});
    small_run(16, pts);
    recotype = 0;
    recontest::TempDir dir;
    std::vector<unsigned char> bytes(RDB_HEADER_SIZE_BYTES, 0);
    for (int i = 0; i < len; ++i)
      for (int v : {values[i].first, values[i].second}) {
        bytes.push_back(static_cast<unsigned char>(static_cast<std::uint16_t>(v) & 0xff));
        bytes.push_back(static_cast<unsigned char>(static_cast<std::uint16_t>(v) >> 8));
      }
    recontest::spit(dir / "raw", std::string(bytes.begin(), bytes.end()));
    fin = std::fopen((dir / "raw").c_str(), "rb");
    fseeko(fin, RDB_HEADER_SIZE_BYTES, SEEK_SET);
    for (int i = 0; i < len; ++i) {
      pbufout[2 * i] = factors[i].first;
      pbufout[2 * i + 1] = factors[i].second;
    }
    load_view(0);
    std::fclose(fin);
    fin = nullptr;
    auto rounded = [fmax](double v) {
      if (v > fmax) return std::numeric_limits<float>::infinity();
      if (v < -fmax) return -std::numeric_limits<float>::infinity();
      return static_cast<float>(v);
    };
    for (int i = 0; i < len; ++i) {
      const double re = values[i].first, im = values[i].second;
      const double pr = factors[i].first, pi = factors[i].second;
      const float want[2] = {rounded(re * pr - im * pi), rounded(re * pi + im * pr)};
      for (int k = 0; k < 2; ++k) {
        if (std::isnan(want[k]))
          EXPECT_TRUE(std::isnan(dbuf[2 * i + k])) << len << " " << i << " " << k;
        else
          EXPECT_EQ(dbuf[2 * i + k], want[k]) << len << " " << i << " " << k;
      }
    }
    // The cases are reached.
    EXPECT_EQ(dbuf[2], std::numeric_limits<float>::infinity());
    EXPECT_EQ(dbuf[4], -std::numeric_limits<float>::infinity());
    if (len == 6) {
      EXPECT_EQ(dbuf[10], std::numeric_limits<float>::infinity());
    }
  }
}

// A 3D view is stored centre first in acquisition order and not reversed:
// it takes the spiral-in roll-off with the demodulation running forward.
TEST(LoadView, ThreeDViewsDemodulateForward) {
  small_run(16, {{8.0f, 8.0f}, {9.0f, 8.0f}, {10.0f, 8.0f}, {11.0f, 8.0f}});
  foff = 1000.0f;
  set_traj(0);
  recotype = 2;
  kz_views.values = {1, 2, 3, 4, 5, 6, 7, 8};
  kz_views.view = 0;
  load_view(0);
  for (int i = 0; i < 4; ++i) {
    const cd got(pbuf[2 * i], pbuf[2 * i + 1]);
    EXPECT_EQ(std::abs(got), std::abs(cd(pbufin[2 * i], pbufin[2 * i + 1]))) << i;
    EXPECT_NEAR(std::arg(got), -2 * kPi * 1000.0 * 4e-6 * i, 1e-6) << i;
    EXPECT_NEAR(std::abs(cd(dbuf[2 * i], dbuf[2 * i + 1]) - cd(2 * i + 1, 2 * i + 2) * got), 0.0, 1e-6);
  }
  kz_views.values.clear();
}

// -nav0 turns the view so that its first sample is real, and sample values
// lose their fractions before the factors apply.
TEST(LoadView, CrudeNavigatorAndTruncation) {
  {
    ViewRun r({{3, 4}, {0, 5}, {1, 1}, {-2, 2}});
    nav0 = 1;
    recontest::begin_capture();
    load_view(0);
    EXPECT_EQ(recontest::end_capture(), "r=0.600000 i=0.800000 mag=5.000000\n");
    const cd want[] = {{5, 0}, {4, 3}, {1, 0}, {0, 2}};  // (1.4, -0.2) -> (1, 0); (0.4, 2.8) -> (0, 2)
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(std::abs(r.data(i) - want[i] * r.factor(i)), 0.0, 1e-6) << i;
  }
  {
    // A centre of 0 has no phase: the view would be lost, and the run stops.
    ViewRun r({{0, 0}, {300, 500}, {1, 1}, {-2, 2}});
    nav0 = 1;
    const recontest::ChildResult c = recontest::in_child([] { load_view(0); });
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.err.rfind("-nav0: the k-space centre sample of interleave 1 ", 0), 0u) << c.err;
  }
  {
    // A 3D centre (after the kz transform) of magnitude below 1 turns the
    // view by its own phase, without scaling it.
    small_run(16, {{8.0f, 8.0f}, {9.0f, 8.0f}, {10.0f, 8.0f}, {11.0f, 8.0f}});
    recotype = 2;
    nav0 = 1;
    kz_views.values = {0.3f, 0.4f, 31.0f, 40.0f, 10.5f, -20.0f, 0.0f, 2.0f};
    kz_views.view = 0;
    recontest::begin_capture();
    load_view(0);
    EXPECT_EQ(recontest::end_capture(), "r=0.600000 i=0.800000 mag=0.500000\n");
    // (0.5, 0) -> 0; (50.6, -0.8) -> (50, 0); (-9.7, -20.4) -> (-9, -20); (1.6, 1.2) -> (1, 1)
    const cd want[] = {{0, 0}, {50, 0}, {-9, -20}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
      const cd got(dbuf[2 * i], dbuf[2 * i + 1]), factor(pbuf[2 * i], pbuf[2 * i + 1]);
      EXPECT_NEAR(std::abs(got - want[i] * factor), 0.0, 1e-4) << i;
    }
    kz_views.values.clear();
  }
}

}  // namespace
