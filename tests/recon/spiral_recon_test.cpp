// Spiral reconstruction end to end: raw files whose samples are the exact
// k-space of a smooth phantom at the designed trajectory points, quantised
// to int16, reconstructed by the built executables and compared with the
// phantom.
//
// Tolerance.  The expected image carries the filter and the known shade of
// the gridding (kernel transform over the fixed deapodisation), so the gain
// of a right image is within 1% of 1.  What remains is the error of the
// gridding itself: it divides every grid cell by the sum of the weights
// that reach it, a density-weighted local average whose bias grows with
// the object's distance from the centre; on these phantoms it is 3% to
// 4.5% of the image's norm, the int16 quantisation adding less than 0.1%.
// An image counts as right when its error is below 8% of the expected
// norm and its gain within 3%.  A shift by one pixel gives 27%, flips,
// transposition or conjugation 65% and more, a 5% scale error fails the
// gain; swapped interleaves, conjugated or reversed samples give 60% to
// 280%, gridding without the density weights 24% with a 10% gain error
// (see Perturbations).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

#include "epi_sw_util.h"
#include "params.h"
#include "shell.h"
#include "spiral.h"
#include "support/recon/spiral_synth.h"
#include "tovan.h"

namespace recontest {
namespace {

using spiral::Blob;
using spiral::Design;
using spiral::Filter;
using spiral::Geom2d;
using spiral::Geom3d;
using spiral::Phantom;
using spiral::Trajectory;
using synth::cd;
using synth::Grid;

constexpr double kTol = 0.08;      // error norm / expected norm
constexpr double kGainTol = 0.03;  // |gain - 1|

// The trajectory the program designs for these values: the base interleave
// up to its last designed position (the arrays are cleared first, so the
// positions after the design are 0).
Trajectory designed(const Design& d, int n, int interleaves) {
  begin_capture();
  try {
    Trajectory t = designed_trajectory(d, n, interleaves);
    end_capture();
    return t;
  } catch (...) {
    end_capture();
    throw;
  }
}

// Scale that brings the largest k-space component of f to `target`.
double data_scale(const Phantom& f, int npix, double target = 24000.0) {
  const cd z = f.kspace(0, 0, npix);
  return target / std::max(std::abs(z.real()), std::abs(z.imag()));
}

// ---------------------------------------------------------------------------
// Comparison.

struct Fit {
  double error = 0;  // |got - expected| / |expected| over the file's rows
  double gain = 0;   // Re <got, expected> / |expected|^2
  bool ok() const { return error < kTol && std::abs(gain - 1) < kGainTol; }
};

std::ostream& operator<<(std::ostream& os, const Fit& f) {
  return os << "error " << f.error << ", gain " << f.gain;
}

// Image row 0 is in no file and is left out.
Fit fit(const Grid& got, const Grid& expected) {
  double e2 = 0, d2 = 0;
  cd dot = 0;
  for (int x = 1; x < got.n; ++x)
    for (int y = 0; y < got.n; ++y) {
      e2 += std::norm(expected(x, y));
      d2 += std::norm(got(x, y) - expected(x, y));
      dot += got(x, y) * std::conj(expected(x, y));
    }
  return {std::sqrt(d2 / e2), dot.real() / e2};
}

Grid magnitude(const Grid& g) {
  Grid m = g;
  for (cd& z : m.v) z = std::abs(z);
  return m;
}

Grid read_real(const std::string& path, int n) {
  const std::vector<double> v = read_float_image(path, n);
  Grid g(n);
  for (std::size_t i = 0; i < v.size(); ++i) g.v[i] = v[i];
  return g;
}

// The complex image from the real-part and imaginary-part files of base name
// `base` with suffix `suffix` (-imgtyp 12).
Grid read_complex(const ReconDir& dir, const std::string& base, const std::string& suffix, int n) {
  const std::vector<double> re = read_float_image(dir / (base + "_i" + suffix), n);
  const std::vector<double> im = read_float_image(dir / (base + "_q" + suffix), n);
  Grid g(n);
  for (std::size_t i = 0; i < re.size(); ++i) g.v[i] = cd(re[i], im[i]);
  return g;
}

std::string suffix(int slice, int rep) { return strprintf(".%02d.%04d", slice, rep); }

// ---------------------------------------------------------------------------
// 2D files.

// The phantom marked as image number k of a file: its own gain and phase,
// so that any two images of a file differ by 2% in gain and 0.19 rad.
Phantom tagged(const Phantom& p, int k) { return p.times(std::polar(1.0 + 0.02 * k, 0.19 * k)); }

// Phantom of (slice, echo, repetition, coil).
using PhantomFn = std::function<Phantom(int, int, int, int)>;

struct File2d {
  Geom2d g;
  Design d;
  Trajectory t;
  double scale = 0;
  int spdir = 0;  // 10: echo 0 spiral-in, 1: echo 1 spiral-in
  int imtran = 0;
  float xoff = 0, yoff = 0;
  int bmapflag = 0;
  float mapdt = 0;
  double hz = 0;          // frequency offset of the object
  double hz_x = 0;        // and its growth along the first index, Hz per pixel
  double rep0_delay = 0;  // s: repetition 0 is read this much later
  // A second part of every object, at its own frequency offset.
  Phantom second;
  double second_hz = 0;
  bool spiral_in(int e) const { return (e == 0 && spdir / 10 == 1) || (e == 1 && spdir % 10 == 1); }
};

// Every view holds the samples of its frame set's phantom; `edit` may change
// the views of one frame set (interleave list) before they are written.
using ViewEdit = std::function<void(std::vector<std::vector<std::int16_t>>&)>;

void write_2d(const std::string& path, const File2d& f, const PhantomFn& phantom,
              const ViewEdit& edit = nullptr) {
  RawFile raw = spiral::spiral2d_header(kHeaderSize, f.g, f.d, f.spdir, f.bmapflag, f.mapdt);
  raw.i16(rdb::kImtran, static_cast<std::int16_t>(f.imtran))
      .f32(rdb::kXoff, f.xoff)
      .f32(rdb::kYoff, f.yoff);
  raw.data().assign(static_cast<std::size_t>(f.g.data_bytes()), 0);
  for (int s = 0; s < f.g.nslc; ++s)
    for (int e = 0; e < f.g.necho; ++e)
      for (int r = 0; r < f.g.reps; ++r)
        for (int c = 0; c < f.g.ncoil; ++c) {
          const Phantom p = phantom(s, e, r, c);
          std::vector<std::vector<std::int16_t>> views;
          const double t0 = r == 0 ? f.rep0_delay : 0.0;
          for (int v = 0; v < f.g.nl; ++v) {
            views.push_back(spiral::view_samples(p, f.t, v, f.g.npix, f.scale, f.spiral_in(e),
                                                 f.imtran ? -1 : 1,
                                                 {f.hz, t0, f.d.dts * 1e-6, f.hz_x}));
            if (f.second.blobs.empty()) continue;
            const std::vector<std::int16_t> more = spiral::view_samples(
                f.second, f.t, v, f.g.npix, f.scale, f.spiral_in(e), f.imtran ? -1 : 1,
                {f.second_hz, t0, f.d.dts * 1e-6});
            for (std::size_t i = 0; i < more.size(); ++i)
              views.back()[i] = static_cast<std::int16_t>(views.back()[i] + more[i]);
          }
          if (edit) edit(views);
          for (int v = 0; v < f.g.nl; ++v)
            synth::put_samples(raw, f.g.view_offset(s, e, v, r, c), views[v]);
        }
  raw.write(path);
}

File2d file2d(int npix, int nl, int sptype = 0) {
  File2d f;
  f.g.npix = npix;
  f.g.nl = nl;
  f.d.sptype = sptype;
  f.t = designed(f.d, npix, nl);
  f.g.nsamp = f.t.nsamp();
  f.scale = data_scale(spiral::standard_phantom(npix), npix);
  return f;
}

// Expected image of a 2D reconstruction with output scale 1.
Grid expected2d(const File2d& f, const Phantom& p, int echo = 0, double dx = 0, double dy = 0) {
  return spiral::expected_image(p, f.g.npix, f.t.max_radius(),
                                f.spiral_in(echo) ? Filter::in : Filter::out, f.scale, true, dx,
                                dy);
}

// ---------------------------------------------------------------------------
// The phantom comes back for single and several interleaves, both designs,
// spiral-in views, the transposed column transform and the in-plane shift.

struct RecoveryCase {
  const char* name;
  int npix, nl, sptype, spdir, imtran;
  float xoff, yoff;
  bool new_layout = false;
};

void PrintTo(const RecoveryCase& c, std::ostream* os) { *os << c.name; }

class SpiralRecovery : public testing::TestWithParam<RecoveryCase> {};

TEST_P(SpiralRecovery, RecoversPhantom) {
  const RecoveryCase& c = GetParam();
  File2d f = file2d(c.npix, c.nl, c.sptype);
  f.d.new_layout = c.new_layout;
  f.spdir = c.spdir;
  f.imtran = c.imtran;
  f.xoff = c.xoff;
  f.yoff = c.yoff;
  const Phantom p = spiral::standard_phantom(c.npix);
  ReconDir dir;
  write_2d(dir / "raw", f, [&](int, int, int, int) { return p; });
  const RunResult r = dir.run(kTovanExe, {"-float", "-imgtyp", "12", dir / "raw", "out"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The shift moves the image by (xoff, yoff) pixels; the phase ramp starts
  // at grid cell 0, npix cells from the centre, which adds pi*(xoff - yoff).
  const Phantom moved =
      p.moved(c.xoff, c.yoff).times(std::polar(1.0, kPi * (c.xoff - c.yoff)));
  const Fit got =
      fit(read_complex(dir, "out", suffix(1, 1), c.npix), expected2d(f, moved, 0, c.xoff, c.yoff));
  EXPECT_TRUE(got.ok()) << got;

  if (c.xoff == 0 && c.yoff == 0) return;
  const RunResult still =
      dir.run(kTovanExe, {"-float", "-imgtyp", "12", "-noshift", dir / "raw", "out"});
  ASSERT_EQ(still.status, 0) << still.err;
  const Fit unshifted = fit(read_complex(dir, "out", suffix(1, 1), c.npix), expected2d(f, p));
  EXPECT_TRUE(unshifted.ok()) << unshifted;
}

// The matrix, the interleaves, and what differs from an analytic spiral-out
// design in the old layout: Npix32_Nl4_Shift3_m4.
std::string case_name(const RecoveryCase& c) {
  std::string s = strprintf("Npix%d_Nl%d", c.npix, c.nl);
  if (c.sptype != 0) s += strprintf("_Sptype%d", c.sptype);
  if (c.spdir != 0) s += strprintf("_Spdir%d", c.spdir);
  if (c.imtran != 0) s += strprintf("_Imtran%d", c.imtran);
  if (c.xoff != 0 || c.yoff != 0) s += "_Shift" + name_number(c.xoff) + "_" + name_number(c.yoff);
  if (c.new_layout) s += "_NewLayout";
  return s;
}
INSTANTIATE_TEST_SUITE_P(Cases, SpiralRecovery,
                         testing::Values(RecoveryCase{"one_interleave", 64, 1, 0, 0, 0, 0, 0},
                                         RecoveryCase{"four_interleaves", 64, 4, 0, 0, 0, 0, 0},
                                         RecoveryCase{"three_interleaves_32", 32, 3, 0, 0, 0, 0, 0},
                                         RecoveryCase{"iterative_design", 32, 2, 1, 0, 0, 0, 0},
                                         RecoveryCase{"spiral_in", 32, 2, 0, 10, 0, 0, 0},
                                         RecoveryCase{"transposed_columns", 32, 2, 0, 0, 1, 0, 0},
                                         RecoveryCase{"shifted", 32, 4, 0, 0, 0, 3.0f, -4.0f},
                                         RecoveryCase{"shifted_odd", 64, 2, 0, 0, 0, -5.0f, 2.0f},
                                         RecoveryCase{"new_layout", 32, 3, 0, 10, 0, 0, 0, true},
                                         RecoveryCase{"new_layout_iterative", 32, 2, 1, 0, 0, 0, 0,
                                                      true}),
                         [](const auto& info) { return case_name(info.param); });

// The first index mirrored about the image centre (row 0 has no partner).
Grid mirrored(const Grid& g) {
  Grid m(g.n);
  for (int x = 1; x < g.n; ++x)
    for (int y = 0; y < g.n; ++y) m(x, y) = g(g.n - x, y);
  return m;
}

// The column transform's direction (imtran) mirrors the first index, so the
// same samples with a shift give mirror images under imtran 0 and 1, and
// the deapodisation has to follow the object to either side: each image
// matches the shifted phantom, the imtran 1 image once mirrored back.
TEST(SpiralShift, FollowedByTheDeapodisationUnderEitherTransformDirection) {
  const int n = 64;
  File2d f = file2d(n, 4);
  f.xoff = 6.0f;
  f.yoff = -3.0f;
  const Phantom p = spiral::standard_phantom(n);
  ReconDir dir;
  write_2d(dir / "raw0", f, [&](int, int, int, int) { return p; });
  // The same samples under a header with imtran set.
  std::string bytes = slurp(dir / "raw0");
  bytes[rdb::kImtran] = 1;
  bytes[rdb::kImtran + 1] = 0;
  spit(dir / "raw1", bytes);

  const Phantom moved = p.moved(f.xoff, f.yoff).times(std::polar(1.0, kPi * (f.xoff - f.yoff)));
  const Grid expected = expected2d(f, moved, 0, f.xoff, f.yoff);
  Grid got[2];
  for (int t = 0; t < 2; ++t) {
    const std::string out = strprintf("out%d", t);
    const RunResult r =
        dir.run(kTovanExe, {"-float", "-imgtyp", "12", dir / strprintf("raw%d", t), out});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    got[t] = read_complex(dir, out, suffix(1, 1), n);
  }
  const Fit plain = fit(got[0], expected);
  EXPECT_TRUE(plain.ok()) << plain;
  const Fit transposed = fit(mirrored(got[1]), expected);
  EXPECT_TRUE(transposed.ok()) << transposed;
  // Mirror images of each other up to the single-precision rounding.
  const Fit mirror = fit(mirrored(got[1]), got[0]);
  EXPECT_LT(mirror.error, 1e-4) << mirror;
}

// -zoomf 2 halves the trajectory on the grid, which magnifies the image
// twice: data of an object shrunk by 2 give the object itself, at a quarter
// of the intensity (the same samples now cover a quarter of the area).
TEST(SpiralZoom, MagnifiesByTheFactor) {
  const int n = 64;
  File2d f = file2d(n, 4);
  // Wide enough that half the k-space band holds all of it.
  const Phantom object{{{0.6, -4, 3, 10, 7, 0.3, 0.01, -0.008},
                        {1.0, 8, 10, 4, 4.5, -0.8, 0.0, 0.02},
                        {0.45, -12, -10, 4, 3.6, 1.9, -0.02, 0.0}}};
  Phantom shrunk = object;
  for (Blob& b : shrunk.blobs) {
    b.x0 /= 2;
    b.y0 /= 2;
    b.sx /= 2;
    b.sy /= 2;
    b.ax *= 2;
    b.ay *= 2;
  }
  f.scale = data_scale(shrunk, n);
  ReconDir dir;
  write_2d(dir / "raw", f, [&](int, int, int, int) { return shrunk; });
  const RunResult r =
      dir.run(kTovanExe, {"-float", "-imgtyp", "12", "-zoomf", "2", dir / "raw", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Grid expected =
      spiral::expected_image(object, n, f.t.max_radius() / 2, Filter::out, f.scale / 4);
  const Fit got = fit(read_complex(dir, "out", suffix(1, 1), n), expected);
  EXPECT_TRUE(got.ok()) << got;
}

// ---------------------------------------------------------------------------
// The comparison tests start from a 32 x 32 file of four interleaves holding
// the standard phantom in every image, and the image it should give.
class SpiralPerturbations : public testing::Test {
 protected:
  SpiralPerturbations() { write_2d(dir / "raw", f, [&](int, int, int, int) { return p; }); }
  static constexpr int n = 32;
  const File2d f = file2d(n, 4);
  const Phantom p = spiral::standard_phantom(n);
  const Grid expected = expected2d(f, p);
  ReconDir dir;
};

// The comparison is tight enough: wrong answers of the kinds a fault would
// give fail it, whether made by the reconstruction (data that were written
// wrongly: swapped interleaves, conjugated samples, spiral-in order read as
// spiral-out) or read from a right image with the wrong expectation (one
// pixel shift, flips, transposition, conjugation, 5% scale).
TEST_F(SpiralPerturbations, WrongAnswersFailTheComparison) {
  const RunResult r = dir.run(kTovanExe, {"-float", "-imgtyp", "12", dir / "raw", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Grid right = read_complex(dir, "out", suffix(1, 1), n);
  ASSERT_TRUE(fit(right, expected).ok()) << fit(right, expected);

  auto mapped = [&](const std::function<cd(int, int)>& at) {
    Grid g(n);
    for (int x = 1; x < n; ++x)
      for (int y = 0; y < n; ++y) g(x, y) = at(x, y);
    return g;
  };
  struct Wrong {
    const char* name;
    Grid expectation;
  };
  const Wrong wrong[] = {
      {"shift x", expected2d(f, p.moved(1, 0))},
      {"shift y", expected2d(f, p.moved(0, 1))},
      {"flip x", mapped([&](int x, int y) { return expected(x == 0 ? 0 : n - x, y); })},
      {"flip y", mapped([&](int x, int y) { return expected(x, (n - y) % n); })},
      {"transpose", mapped([&](int x, int y) { return expected(y, x); })},
      {"conjugate", mapped([&](int x, int y) { return std::conj(expected(x, y)); })},
      {"scale", mapped([&](int x, int y) { return 1.05 * expected(x, y); })},
  };
  for (const Wrong& w : wrong) {
    const Fit bad = fit(right, w.expectation);
    EXPECT_FALSE(bad.ok()) << w.name << ": " << bad;
  }

  const std::pair<const char*, ViewEdit> edits[] = {
      {"swapped interleaves", [](auto& views) { std::swap(views[0], views[1]); }},
      {"conjugated samples",
       [](auto& views) {
         for (auto& v : views)
           for (std::size_t i = 1; i < v.size(); i += 2) v[i] = static_cast<std::int16_t>(-v[i]);
       }},
      {"reversed samples",
       [](auto& views) {
         for (auto& v : views) {
           std::vector<std::int16_t> w(v.size());
           for (std::size_t i = 0; i < v.size() / 2; ++i) {
             w[2 * i] = v[v.size() - 2 - 2 * i];
             w[2 * i + 1] = v[v.size() - 1 - 2 * i];
           }
           v = w;
         }
       }},
  };
  for (const auto& [name, edit] : edits) {
    write_2d(
        dir / "bad", f, [&](int, int, int, int) { return p; }, edit);
    const RunResult rb = dir.run(kTovanExe, {"-float", "-imgtyp", "12", dir / "bad", "bad"});
    ASSERT_EQ(rb.status, 0) << rb.err;
    const Fit bad = fit(read_complex(dir, "bad", suffix(1, 1), n), expected);
    EXPECT_GT(bad.error, 2 * kTol) << name << ": " << bad;
  }
}

// The same file reconstructed in this process through the program's own
// set-up, gridding and transform: as it stands the image is right; with the
// density weights of every sample set to 1 before the gridding lists are
// built, it fails the comparison.
TEST_F(SpiralPerturbations, GriddingWithoutDensityWeightsFails) {
  auto image = [&](bool unweighted) {
    reset_run_parameters();
    Argv a({"tovan", dir / "raw", dir / "out"});
    begin_capture();
    const int opened = open_files(a.argv(), a.argc());
    if (opened) {
      init();
      if (unweighted) {
        for (auto& row : dens) std::fill(row.begin(), row.end(), 1.0f);
        set_traj(0);
      }
      std::fseek(fin, RDB_HEADER_SIZE_BYTES, SEEK_SET);
      load_ft(0, 0);
      ft2d();
    }
    end_capture();
    Grid g(n);
    for (int x = 0; x < n; ++x)
      for (int y = 0; y < n; ++y) g(x, y) = cd(img[x][y][0], img[x][y][1]);
    reset_run_parameters();
    EXPECT_EQ(opened, 1);
    return g;
  };
  const Fit weighted = fit(image(false), expected);
  EXPECT_TRUE(weighted.ok()) << weighted;
  const Fit unweighted = fit(image(true), expected);
  EXPECT_GT(unweighted.error, 1.5 * kTol) << unweighted;
}

// Slices, echoes, repetitions and coils each come from their own frames in
// both loop modes: every frame set holds a differently tagged and moved
// phantom.  Echo 1 is acquired spiral-in in loop mode 0, echo 0 in loop
// mode 1.
TEST(SpiralAddressing, EveryImageFromItsOwnFrames) {
  for (int loopmode : {0, 1}) {
    SCOPED_TRACE(loopmode);
    const int n = 32;
    File2d f = file2d(n, 2);
    f.g.nslc = 2;
    f.g.necho = 2;
    f.g.reps = 4;
    f.g.ncoil = 2;
    f.g.loopmode = loopmode;
    f.g.nprep = 2;
    f.spdir = loopmode == 1 ? 10 : 1;
    f.scale /= 2;  // tagged gains up to 1.62
    const Phantom p = spiral::standard_phantom(n);
    auto phantom = [&](int s, int e, int r, int c) {
      return tagged(p, s + 2 * e + 4 * r + 16 * c).moved(0.5 * (s - c), 0.5 * e - 0.25 * r);
    };
    ReconDir dir;
    write_2d(dir / "raw", f, phantom);
    const RunResult r =
        dir.run(kTovanExe, {"-float", "-imgtyp", "12", "-nocomb", dir / "raw", "out"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (int s = 0; s < 2; ++s)
      for (int e = 0; e < 2; ++e)
        for (int rep = 0; rep < 4; ++rep)
          for (int c = 0; c < 2; ++c) {
            const std::string sfx =
                strprintf(".c%02d.e%02d.%02d.%04d", c + 1, e + 1, s + 1, rep + 1);
            const Fit got =
                fit(read_complex(dir, "out", sfx, n), expected2d(f, phantom(s, e, rep, c), e));
            EXPECT_TRUE(got.ok()) << sfx << ": " << got;
          }
  }
}

// -sl1, -sl2 and -reps select slices and repetitions; the file names keep
// their numbers.
TEST(SpiralAddressing, SelectedSlicesAndRepetitions) {
  const int n = 32;
  File2d f = file2d(n, 2);
  f.g.nslc = 3;
  f.g.reps = 3;
  const Phantom p = spiral::standard_phantom(n);
  auto phantom = [&](int s, int, int r, int) { return tagged(p, s + 3 * r).moved(s, -r); };
  ReconDir dir;
  write_2d(dir / "raw", f, phantom);
  const RunResult r = dir.run(kTovanExe, {"-float", "-imgtyp", "12", "-sl1", "2", "-sl2", "3",
                                          "-reps", "2", dir / "raw", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (int s = 0; s < 3; ++s)
    for (int rep = 0; rep < 3; ++rep) {
      const bool made = s >= 1 && rep < 2;
      EXPECT_EQ(fs::exists(dir / ("out_i" + suffix(s + 1, rep + 1))), made) << s << " " << rep;
      if (made) {
        const Fit got = fit(read_complex(dir, "out", suffix(s + 1, rep + 1), n),
                            expected2d(f, phantom(s, 0, rep, 0)));
        EXPECT_TRUE(got.ok()) << s << " " << rep << ": " << got;
      }
    }
}

// Coil phantoms: the same object seen with a different weight and phase of
// each of its parts.
Phantom coil_phantom(int n, int c) {
  Phantom p = spiral::standard_phantom(n);
  for (std::size_t b = 0; b < p.blobs.size(); ++b) {
    p.blobs[b].amp *= 1.0 - 0.25 * c + 0.15 * c * static_cast<double>(b);
    p.blobs[b].phase += 1.1 * c - 0.4 * static_cast<double>(b) * c;
  }
  return p;
}

// Root sum of squares of the magnitudes of several expected images.
Grid rss(const std::vector<Grid>& images) {
  Grid out(images.front().n);
  for (std::size_t i = 0; i < out.v.size(); ++i) {
    double s = 0;
    for (const Grid& g : images) s += std::norm(g.v[i]);
    out.v[i] = std::sqrt(s);
  }
  return out;
}

// Coil images combine as the root sum of squares under the plain name (coil
// number 0); one selected coil is written under its own number; -nocomb
// writes every coil's image.
TEST(SpiralCoils, CombineAsRootSumOfSquares) {
  const int n = 32;
  File2d f = file2d(n, 2);
  f.g.ncoil = 3;
  f.g.reps = 2;
  ReconDir dir;
  write_2d(dir / "raw", f, [&](int, int, int r, int c) { return coil_phantom(n, c).moved(0, r); });
  std::vector<Grid> coil[2];
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) coil[r].push_back(expected2d(f, coil_phantom(n, c).moved(0, r)));

  const RunResult r = dir.run(kTovanExe, {"-float", dir / "raw", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (int rep = 0; rep < 2; ++rep) {
    const Fit got = fit(read_real(dir / ("out" + suffix(1, rep + 1)), n), rss(coil[rep]));
    EXPECT_TRUE(got.ok()) << rep << ": " << got;
  }
  EXPECT_FALSE(fs::exists(dir / "out.c01.01.0001"));

  const RunResult one = dir.run(kTovanExe, {"-float", "-coil", "2", dir / "raw", "one"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_FALSE(fs::exists(dir / "one.01.0001"));
  const Fit single = fit(read_real(dir / "one.c02.01.0001", n), magnitude(coil[0][1]));
  EXPECT_TRUE(single.ok()) << single;

  const RunResult sep = dir.run(kTovanExe, {"-float", "-nocomb", "-reps", "1", dir / "raw", "sep"});
  ASSERT_EQ(sep.status, 0) << sep.err;
  for (int c = 0; c < 3; ++c) {
    const std::string name = strprintf("sep.c%02d.01.0001", c + 1);
    const Fit got = fit(read_real(dir / name, n), magnitude(coil[0][c]));
    EXPECT_TRUE(got.ok()) << name << ": " << got;
  }
}

// ---------------------------------------------------------------------------
// A field-map-only file (-b0map 2 in the header): two slices of two
// repetitions, echo time difference 2 ms.
File2d map_only_file(int n) {
  File2d f = file2d(n, 2);
  f.g.reps = 2;
  f.g.nslc = 2;
  f.bmapflag = 2;
  f.mapdt = 2000.0f;  // us
  return f;
}

// Field map: two repetitions whose images differ by a known phase map
// theta(p) = 0.5 + 0.02*px - 0.01*py.  With the field-map-only mode the
// map in Hz, theta / (2*pi*mapdt), is written under out.B0, the second
// image's magnitude under out, and nothing else.
TEST(SpiralFieldMap, MapOnlyModeWritesMapAndMagnitude) {
  const int n = 32;
  const File2d f = map_only_file(n);
  const double t0 = 0.5, tx = 0.02, ty = -0.01;
  const Phantom p = spiral::standard_phantom(n);
  Phantom first = p;
  for (Blob& b : first.blobs) {
    b.phase += t0 + tx * b.x0 + ty * b.y0;
    b.ax += tx;
    b.ay += ty;
  }
  ReconDir dir;
  write_2d(dir / "raw", f,
           [&](int s, int, int r, int) { return (r == 0 ? first : p).moved(s, 0); });
  const RunResult r = dir.run(kTovanExe, {"-float", dir / "raw", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  const double hz_per_rad = 1.0 / (2 * kPi * f.mapdt * 1e-6);
  for (int s = 0; s < 2; ++s) {
    SCOPED_TRACE(s);
    // Slice s is written as slice 1, frame s + 1.
    const Grid mag = read_real(dir / ("out" + suffix(1, s + 1)), n);
    const Grid second = magnitude(expected2d(f, p.moved(s, 0)));
    const Fit got = fit(mag, second);
    EXPECT_TRUE(got.ok()) << got;
    const Grid map = read_real(dir / ("out.B0" + suffix(1, s + 1)), n);
    const double peak = second.peak();
    int checked = 0;
    double worst = 0;
    for (int x = 1; x < n; ++x)
      for (int y = 0; y < n; ++y) {
        if (std::abs(second(x, y)) < 0.25 * peak) continue;
        const double px = x - n / 2 - s, py = y - n / 2;
        worst = std::max(worst, std::abs(map(x, y).real() - hz_per_rad * (t0 + tx * px + ty * py)));
        ++checked;
      }
    EXPECT_GT(checked, 30);
    EXPECT_LT(worst, 0.01 * hz_per_rad);  // 0.01 rad
  }
  EXPECT_FALSE(fs::exists(dir / "out.01.0003"));
  EXPECT_FALSE(fs::exists(dir / "out.02.0001"));
}

// Centre (mm along the rows, mm along the columns) of the bright spot within
// `radius` mm of `near`, in the n x n float image `im` (file order).
std::pair<double, double> spot_mm(const std::vector<float>& im, int n, const Extents& e,
                                  std::pair<double, double> near, double radius) {
  const double px = (e.r + e.l) / (n - 1);
  double peak = 0;
  const auto in_window = [&](int row, int col) {
    return std::hypot(-e.a + row * px - near.first, -e.r + col * px - near.second) <= radius;
  };
  for (int row = 0; row < n; ++row)
    for (int col = 0; col < n; ++col)
      if (in_window(row, col)) peak = std::max(peak, double{im[row * n + col]});
  double w = 0, sr = 0, sc = 0;
  for (int row = 0; row < n; ++row)
    for (int col = 0; col < n; ++col) {
      const double v = im[row * n + col];
      if (!in_window(row, col) || v < 0.3 * peak) continue;
      w += v;
      sr += v * (-e.a + row * px);
      sc += v * (-e.r + col * px);
    }
  if (w == 0) return {1e9, 1e9};
  return {sr / w, sc / w};
}

// The volume's in-plane extents are those of the image as reconstructed.
// Two small blobs of a 64-pixel field of view are reconstructed plainly and
// with each option; their centres are found in each image (file order: row,
// column) and placed in millimetres through the extents given to to3d
// (-xSLAB aR-bL along the columns, -ySLAB cA-dP along the rows, the pixel
// size (a + b) / (npix - 1)).  Each run must put both blobs where the plain
// run does, so the distance between them, the object's size, is the same
// in millimetres whatever the pixel size and window.
TEST(SpiralVolume, ExtentsFollowTheImageAsReconstructed) {
  const int n = 64;
  File2d f = file2d(n, 4);
  const Phantom blobs{{{1.0, -8, -3, 1.8, 1.8, 0, 0, 0}, {0.7, -3, -9, 1.8, 1.8, 0, 0, 0}}};
  f.scale = data_scale(blobs, n);
  // Each header (shift, imtran) first gets its plain run, the reference of
  // the rows with options that follow it.
  struct Case {
    std::vector<std::string> options;
    int npix;
    float xoff = 0, yoff = 0;
    int imtran = 0;
  };
  const Case cases[] = {
      {{}, 64},
      {{"-npix", "128"}, 128},
      {{"-npix", "32"}, 32},
      {{"-zoomf", "2"}, 64},
      {{"-npix", "128", "-zoomf", "2"}, 128},
      {{"-npix", "32", "-zoomf", "0.5"}, 32},
      {{}, 64, 0, 0, 1},
      {{"-npix", "128"}, 128, 0, 0, 1},
      {{"-npix", "32"}, 32, 0, 0, 1},
      {{"-zoomf", "2"}, 64, 0, 0, 1},
      {{}, 64, -3, -2},
      {{"-npix", "128"}, 128, -3, -2},
      {{"-npix", "32"}, 32, -3, -2},
      {{}, 64, 3, -2, 1},
      {{"-npix", "128"}, 128, 3, -2, 1},
      {{"-npix", "32"}, 32, 3, -2, 1},
      {{"-npix", "128", "-zoomf", "2"}, 128, 3, -2, 1},
  };
  const double header_px = 240.0 / n;  // mm
  // The blobs of the plain run of the current header.
  std::pair<double, double> where[2];
  for (const Case& c : cases) {
    std::string what = "header shift " + std::to_string(c.xoff) + " " + std::to_string(c.yoff) +
                       ", imtran " + std::to_string(c.imtran);
    for (const std::string& o : c.options) what += " " + o;
    SCOPED_TRACE(what);
    ReconDir dir;
    spit(dir / "bin/to3d", "#!/bin/sh\necho \"$*\" >\"$0.args\"\n");
    File2d fc = f;
    fc.xoff = c.xoff;
    fc.yoff = c.yoff;
    fc.imtran = c.imtran;
    write_2d(dir / "raw", fc, [&](int, int, int, int) { return blobs; });
    std::vector<std::string> args = {"-float"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"raw", "out"});
    const RunResult r = dir.run(kTovanExe, args);
    if (r.status != 0) {
      ADD_FAILURE() << r.err;
      continue;
    }
    const Extents e = to3d_extents(slurp(dir / "bin/to3d.args"));
    // The extents span the npix pixels, whose size is the same along both.
    EXPECT_NEAR(e.r + e.l, e.a + e.p, 0.01);
    const std::string bytes = slurp(dir / "out.01.0001");
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(c.npix) * c.npix * 4);
    std::vector<float> im(static_cast<std::size_t>(c.npix) * c.npix);
    std::memcpy(im.data(), bytes.data(), bytes.size());
    if (c.options.empty()) {
      // The plain run: blob (x0, y0) lies at file row n/2 - x0, column
      // n/2 + y0 (the samples of an imtran header are mirrored along the
      // first index, which the transform mirrors back), moved by the shift:
      // x0 + xoff (x0 - xoff under imtran), y0 + yoff.
      const double xoff = c.imtran ? -c.xoff : c.xoff;
      const auto at = [&](double x0, double y0) {
        return std::pair{-e.a + (n / 2 - x0 - xoff) * header_px,
                         -e.r + (n / 2 + y0 + c.yoff) * header_px};
      };
      where[0] = spot_mm(im, c.npix, e, at(-8, -3), 3 * header_px);
      where[1] = spot_mm(im, c.npix, e, at(-3, -9), 3 * header_px);
      // 5 pixels apart along the rows, 6 along the columns, both ways round.
      EXPECT_NEAR(std::abs(where[0].first - where[1].first), 5 * header_px, 0.3 * header_px);
      EXPECT_NEAR(std::abs(where[0].second - where[1].second), 6 * header_px, 0.3 * header_px);
      continue;
    }
    // The extents place the centre of every image half its pixel from where
    // the gridding puts it (pixel npix/2), along both indices: the blobs of
    // a run in another pixel lie that much farther or nearer.
    const double px = (e.a + e.p) / (c.npix - 1);
    const double half_px = (px - header_px) / 2;
    for (int b = 0; b < 2; ++b) {
      // Within half a pixel of the plain run.
      const auto& want = where[b];
      const auto got = spot_mm(im, c.npix, e, want, 3 * header_px);
      EXPECT_NEAR(got.first - half_px, want.first, 0.5 * header_px) << "blob " << b;
      EXPECT_NEAR(got.second - half_px, want.second, 0.5 * header_px) << "blob " << b;
    }
  }
}

// The field-map-only mode builds no volume: a map (Hz) and a magnitude
// image per slice are not the time points of one series.  Every combination,
// with the mode from the option or from the header, ends with status 0,
// runs no to3d and keeps the maps and magnitudes as the run's result, also
// with the clean-up asked for (-noimgfiles 1).
TEST(SpiralFieldMap, MapOnlyModeBuildsNoVolumeAndKeepsItsFiles) {
  const int n = 32;
  const File2d f = map_only_file(n);
  const Phantom p = spiral::standard_phantom(n);
  struct Case {
    std::vector<std::string> options;
    int header_mode;
  };
  const Case cases[] = {
      {{"-nocomb"}, 2},
      {{"-float"}, 2},
      {{"-noimgfiles", "1"}, 2},
      {{"-b0map", "2", "-noimgfiles", "1"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.front() + " with header mode " + std::to_string(c.header_mode));
    ReconDir dir;
    // A to3d that leaves a mark when it runs.
    spit(dir / "bin/to3d", "#!/bin/sh\ntouch \"$0.ran\"\n");
    File2d fc = f;
    fc.bmapflag = c.header_mode;
    write_2d(dir / "raw", fc, [&](int s, int, int, int) { return p.moved(s, 0); });
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"raw", "out"});
    const RunResult r = dir.run(kTovanExe, args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(dir / "bin/to3d.ran"));
    for (const char* name : {"out.01.0001", "out.01.0002", "out.B0.01.0001", "out.B0.01.0002"})
      EXPECT_TRUE(fs::exists(dir / name)) << name;
  }
}

// Field map and correction: an object 120 Hz off resonance, repetition 0
// read mapdt later than the others.  The map of the two first repetitions
// (under the fixed name B0) shows 120 Hz, the demodulation takes it out of
// every image, and each image keeps only the phase of its echo time; without
// the correction the readout's phase blurs the image.  The first frame set
// is the later one: the map's phase is that of the first image against the
// second, and only with that order does the demodulation remove the offset.
TEST(SpiralFieldMap, CorrectsAFrequencyOffset) {
  const int n = 32;
  File2d f = file2d(n, 2);
  f.g.reps = 3;
  f.bmapflag = 1;
  f.mapdt = 1000.0f;  // us
  f.hz = 120.0;
  f.rep0_delay = f.mapdt * 1e-6;
  const Phantom p = spiral::standard_phantom(n);
  ReconDir dir;
  write_2d(dir / "raw", f, [&](int, int, int, int) { return p; });
  const RunResult r = dir.run(kTovanExe, {"-float", "-imgtyp", "12", dir / "raw", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto at = r.out.find("foff = ");
  ASSERT_NE(at, std::string::npos) << r.out;
  float foff = 0, wx = 0, wy = 0;
  ASSERT_EQ(std::sscanf(r.out.c_str() + at, "foff = %f Hz  wx, wy = %f %f", &foff, &wx, &wy), 3);
  EXPECT_NEAR(foff, 120.0, 0.2);
  EXPECT_NEAR(wx, 0.0, 0.1);
  EXPECT_NEAR(wy, 0.0, 0.1);
  for (int rep = 0; rep < 3; ++rep) {
    const double te_phase = rep == 0 ? 2 * kPi * f.hz * f.rep0_delay : 0.0;
    const Fit got = fit(read_complex(dir, "out", suffix(1, rep + 1), n),
                        expected2d(f, p.times(std::polar(1.0, te_phase))));
    EXPECT_TRUE(got.ok()) << rep << ": " << got;
  }
  const Grid map = read_real(dir / ("B0" + suffix(1, 1)), n);
  const Grid mag = magnitude(expected2d(f, p));
  int checked = 0;
  for (int x = 1; x < n; ++x)
    for (int y = 0; y < n; ++y)
      if (std::abs(mag(x, y)) > 0.25 * mag.peak()) {
        EXPECT_NEAR(map(x, y).real(), 120.0, 0.5) << x << " " << y;
        ++checked;
      }
  EXPECT_GT(checked, 30);

  const RunResult off =
      dir.run(kTovanExe, {"-float", "-imgtyp", "12", "-b0map", "0", dir / "raw", "off"});
  ASSERT_EQ(off.status, 0) << off.err;
  const Fit blurred = fit(read_complex(dir, "off", suffix(1, 2), n), expected2d(f, p));
  EXPECT_FALSE(blurred.ok()) << blurred;
}

// -foffset demodulates a known off-resonance along the acquisition time:
// spiral-out views acquire the k-space centre first, spiral-in views last.
// Either way the image keeps only the phase at the k-space centre, and the
// demodulation clearly reduces the error that the off-resonance leaves.
TEST(SpiralFieldMap, FrequencyOffsetInBothDirections) {
  const int n = 32;
  const double hz = 150.0;
  for (int spdir : {0, 10}) {
    SCOPED_TRACE(spdir ? "spiral-in" : "spiral-out");
    File2d f = file2d(n, 2);
    f.spdir = spdir;
    f.hz = hz;
    const Phantom p = spiral::standard_phantom(n);
    ReconDir dir;
    write_2d(dir / "raw", f, [&](int, int, int, int) { return p; });
    const double centre_time = f.spiral_in(0) ? (f.g.nsamp - 1) * f.d.dts * 1e-6 : 0.0;
    const Grid expected = expected2d(f, p.times(std::polar(1.0, 2 * kPi * hz * centre_time)));
    const RunResult plain = dir.run(kTovanExe, {"-float", "-imgtyp", "12", dir / "raw", "plain"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const RunResult demod = dir.run(
        kTovanExe, {"-float", "-imgtyp", "12", "-foffset", "150", dir / "raw", "demod"});
    ASSERT_EQ(demod.status, 0) << demod.err;
    const Fit without = fit(read_complex(dir, "plain", suffix(1, 1), n), expected);
    const Fit with = fit(read_complex(dir, "demod", suffix(1, 1), n), expected);
    EXPECT_FALSE(without.ok()) << without;
    EXPECT_TRUE(with.ok()) << with;
    EXPECT_LT(with.error, 0.5 * without.error) << with << " against " << without;
  }
}

// A field-map file of two repetitions, repetition 0 read mapdt (1 ms) later
// than the other, with two echoes: echo 0 spiral-in, echo 1 spiral-out.
File2d mixed_map_file(int n) {
  File2d f = file2d(n, 2);
  f.g.necho = 2;
  f.g.reps = 2;
  f.spdir = 10;
  f.bmapflag = 1;
  f.mapdt = 1000.0f;  // us
  f.rep0_delay = f.mapdt * 1e-6;
  return f;
}

// Several slices with the same off-resonance, echo 0 spiral-in and echo 1
// spiral-out: a centred blob 100 Hz off resonance and four blobs around it
// at 160 Hz, placed symmetrically so that the map's plane has no slope.  The
// map of every slice comes from its echo 0 images, read spiral-in whatever
// echo the previous slice ended on: every slice's map shows both
// frequencies, every slice gets the same demodulation, and each image of
// both echoes comes out alike and clearly better than without the map.
TEST(SpiralFieldMap, EverySliceCorrectedAlikeWithMixedDirections) {
  const int n = 32;
  File2d f = mixed_map_file(n);
  f.g.nslc = 3;
  const Phantom centre{{{1.0, 0, 0, 3, 3, 0.2, 0, 0}}};
  Phantom around;
  for (int sx : {-1, 1})
    for (int sy : {-1, 1}) around.blobs.push_back({0.5, 7.0 * sx, 7.0 * sy, 2, 2, 0.2, 0, 0});
  f.hz = 100.0;
  f.second = around;
  f.second_hz = 160.0;
  f.scale = data_scale(centre.plus(around), n) / 2;
  // Slice s: the centre blob turned by 0.3 s.
  auto slice_centre = [&](int s) { return centre.times(std::polar(1.0, 0.3 * s)); };
  ReconDir dir;
  write_2d(dir / "raw", f, [&](int s, int, int, int) { return slice_centre(s); });
  const RunResult r = dir.run(kTovanExe, {"-float", "-imgtyp", "12", dir / "raw", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  const RunResult off =
      dir.run(kTovanExe, {"-float", "-imgtyp", "12", "-b0map", "0", dir / "raw", "off"});
  ASSERT_EQ(off.status, 0) << off.err;

  // One demodulation for all slices, between the two frequencies, no slope.
  std::vector<float> foffs;
  for (std::size_t at = r.out.find("foff = "); at != std::string::npos;
       at = r.out.find("foff = ", at + 1)) {
    float fo = 0, wx_ = 0, wy_ = 0;
    ASSERT_EQ(std::sscanf(r.out.c_str() + at, "foff = %f Hz  wx, wy = %f %f", &fo, &wx_, &wy_), 3);
    EXPECT_NEAR(wx_, 0.0, 1.0);
    EXPECT_NEAR(wy_, 0.0, 1.0);
    foffs.push_back(fo);
  }
  ASSERT_EQ(foffs.size(), 3u) << r.out;
  EXPECT_GT(foffs[0], 105.0);
  EXPECT_LT(foffs[0], 155.0);
  for (float fo : foffs) EXPECT_NEAR(fo, foffs[0], 0.5);

  const int h = n / 2;
  const double dt = f.d.dts * 1e-6;
  double worst = 0, best = 1;
  for (int s = 0; s < 3; ++s) {
    SCOPED_TRACE(s);
    // The map of slice s (frame s + 1) shows each part's frequency.
    const Grid map = read_real(dir / ("B0.e01" + suffix(1, s + 1)), n);
    EXPECT_NEAR(map(h, h).real(), 100.0, 3.0);
    for (int dx : {-7, 7})
      for (int dy : {-7, 7}) EXPECT_NEAR(map(h + dx, h + dy).real(), 160.0, 3.0) << dx << " " << dy;
    for (int e = 0; e < 2; ++e)
      for (int rep = 0; rep < 2; ++rep) {
        // Each part keeps the phase of the k-space centre's acquisition time.
        const double t = (rep == 0 ? f.rep0_delay : 0.0) + (e == 0 ? (f.g.nsamp - 1) * dt : 0.0);
        const Phantom truth =
            slice_centre(s)
                .times(std::polar(1.0, 2 * kPi * f.hz * t))
                .plus(around.times(std::polar(1.0, 2 * kPi * f.second_hz * t)));
        const Grid expected = expected2d(f, truth, e);
        const std::string sfx = strprintf(".e%02d.%02d.%04d", e + 1, s + 1, rep + 1);
        const Fit got = fit(read_complex(dir, "out", sfx, n), expected);
        const Fit blurred = fit(read_complex(dir, "off", sfx, n), expected);
        EXPECT_LT(got.error, 0.5 * blurred.error) << sfx << ": " << got << " against " << blurred;
        worst = std::max(worst, got.error);
        best = std::min(best, got.error);
      }
  }
  // All slices and both echoes alike.
  EXPECT_LT(worst, best + 0.01);
}

// A field that grows along the first index (5 Hz per pixel on 110 Hz),
// echo 0 spiral-in and echo 1 spiral-out.  The map's plane moves the
// trajectory of every sample by its time from the k-space centre, which runs
// the other way for spiral-in views: both echoes come out alike and clearly
// better than without the map.
TEST(SpiralFieldMap, LinearFieldInBothDirections) {
  const int n = 32;
  File2d f = mixed_map_file(n);
  f.hz = 110.0;
  f.hz_x = 5.0;
  const Phantom p = spiral::standard_phantom(n);
  ReconDir dir;
  write_2d(dir / "raw", f, [&](int, int, int, int) { return p; });
  const RunResult r = dir.run(kTovanExe, {"-float", "-imgtyp", "12", dir / "raw", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  const RunResult off =
      dir.run(kTovanExe, {"-float", "-imgtyp", "12", "-b0map", "0", dir / "raw", "off"});
  ASSERT_EQ(off.status, 0) << off.err;
  const auto at = r.out.find("foff = ");
  ASSERT_NE(at, std::string::npos) << r.out;
  float foff = 0, wx = 0, wy = 0;
  ASSERT_EQ(std::sscanf(r.out.c_str() + at, "foff = %f Hz  wx, wy = %f %f", &foff, &wx, &wy), 3);
  // The plane's slope, 2 pi * 5 rad/s per pixel, with the sign that the
  // column transform direction gives it.
  EXPECT_NEAR(wx, -2 * kPi * f.hz_x, 1.0);
  EXPECT_NEAR(wy, 0.0, 0.5);

  const double dt = f.d.dts * 1e-6;
  double errors[2][2] = {};
  for (int e = 0; e < 2; ++e)
    for (int rep = 0; rep < 2; ++rep) {
      // Each pixel keeps the phase of its frequency at the k-space centre's
      // acquisition time.
      const double t = (rep == 0 ? f.rep0_delay : 0.0) + (e == 0 ? (f.g.nsamp - 1) * dt : 0.0);
      Phantom truth = p;
      for (Blob& b : truth.blobs) {
        b.phase += 2 * kPi * (f.hz + f.hz_x * b.x0) * t;
        b.ax += 2 * kPi * f.hz_x * t;
      }
      const Grid expected = expected2d(f, truth, e);
      const std::string sfx = strprintf(".e%02d.01.%04d", e + 1, rep + 1);
      const Fit got = fit(read_complex(dir, "out", sfx, n), expected);
      const Fit blurred = fit(read_complex(dir, "off", sfx, n), expected);
      EXPECT_TRUE(got.ok()) << sfx << ": " << got;
      EXPECT_LT(got.error, 0.5 * blurred.error) << sfx << ": " << got << " against " << blurred;
      errors[e][rep] = got.error;
    }
  for (int rep = 0; rep < 2; ++rep) EXPECT_NEAR(errors[0][rep], errors[1][rep], 0.01) << rep;
}

// ---------------------------------------------------------------------------
// Stack of spirals.  The object is nzout planes of tagged phantoms; each kz
// plane's samples are their kz transform, each echo train takes its planes
// in the file's kz order.

struct File3d {
  Geom3d g;
  Design d;
  Trajectory t;
  double scale = 0;
};

// Object plane q of repetition r and coil c.
using PlanesFn = std::function<Phantom(int, int, int)>;

// `edit` may change the samples before the file is written.
void write_3d(const std::string& path, const File3d& f, const PlanesFn& plane,
              const std::function<void(RawFile&)>& edit = nullptr) {
  RawFile raw = spiral::spiral3d_header(kHeaderSize, f.g, f.d);
  raw.data().assign(static_cast<std::size_t>(f.g.data_bytes()), 0);
  const int nz = f.g.nzout();
  for (int r = 0; r < f.g.reps; ++r)
    for (int c = 0; c < f.g.ncoil; ++c) {
      std::vector<Phantom> planes;
      for (int q = 0; q < nz; ++q) planes.push_back(plane(q, r, c));
      for (int v = 0; v < f.g.nl; ++v)
        for (int s = 0; s < f.g.zshots(); ++s)
          for (int e = 0; e < f.g.etl; ++e) {
            const Phantom kz = spiral::combine(planes, spiral::kz_weights(f.g.plane(s, e), nz));
            synth::put_samples(raw, f.g.train_offset(r, v, s, c) + e * f.g.frame_bytes(),
                               spiral::view_samples(kz, f.t, v, f.g.npix, f.scale));
          }
    }
  if (edit) edit(raw);
  raw.write(path);
}

// Expected image plane p: the kz planes below nslc transformed back, so with
// zero filling (nslc < nzout) each plane mixes the object's planes.
Grid expected3d(const File3d& f, const std::vector<Phantom>& planes, int p, double outscale = 0.1) {
  const int nz = f.g.nzout(), h = nz / 2;
  std::vector<cd> w(nz, 0.0);
  for (int z = 0; z < f.g.nslc; ++z) {
    const std::vector<cd> kw = spiral::kz_weights(z, nz);
    const cd back = std::polar(1.0, -2 * kPi * ((p - h) * (z - h) % nz) / nz);
    for (int q = 0; q < nz; ++q) w[q] += kw[q] * back;
  }
  return spiral::expected_image(spiral::combine(planes, w), f.g.npix, f.t.max_radius(), Filter::in,
                                f.scale * outscale);
}

File3d file3d(int nslc, int etl, int kzpat, int nl) {
  File3d f;
  f.g.npix = 32;
  f.g.nslc = nslc;
  f.g.etl = etl;
  f.g.kzpat = kzpat;
  f.g.nl = nl;
  f.t = designed(f.d, f.g.npix, nl);
  f.g.nsamp = f.t.nsamp();
  // Room for the gains of tagged planes.
  f.scale = data_scale(spiral::standard_phantom(f.g.npix), f.g.npix, 24000.0) / 2;
  return f;
}

Phantom object_plane(int n, int q) {
  return tagged(spiral::standard_phantom(n), q).moved(0.5 * q - 1.75, 0.3 * q - 1.0);
}

struct KzCase {
  const char* name;
  int nslc, etl, kzpat, nl;
  bool new_layout = false;
};

void PrintTo(const KzCase& c, std::ostream* os) { *os << c.name; }

class Spiral3dOrders : public testing::TestWithParam<KzCase> {};

TEST_P(Spiral3dOrders, EveryPlaneRecovered) {
  const KzCase& c = GetParam();
  File3d f = file3d(c.nslc, c.etl, c.kzpat, c.nl);
  f.d.new_layout = c.new_layout;
  const int n = f.g.npix, nz = f.g.nzout();
  std::vector<Phantom> planes;
  for (int q = 0; q < nz; ++q) planes.push_back(object_plane(n, q));
  ReconDir dir;
  write_3d(dir / "raw", f, [&](int q, int, int) { return planes[q]; });
  const RunResult r = dir.run(kTovanExe, {"-float", "-imgtyp", "12", dir / "raw", "out"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (int p = 0; p < nz; ++p) {
    const Fit got = fit(read_complex(dir, "out", suffix(p + 1, 1), n), expected3d(f, planes, p));
    EXPECT_TRUE(got.ok()) << "plane " << p << ": " << got;
  }
  EXPECT_FALSE(fs::exists(dir / ("out_i" + suffix(nz + 1, 1))));
}

// The slices, the echo train, the kz order and the interleaves: Nslc8_Etl2_Kzpat2_Nl3.
std::string kz_case_name(const KzCase& c) {
  return strprintf("Nslc%d_Etl%d_Kzpat%d_Nl%d", c.nslc, c.etl, c.kzpat, c.nl) +
         (c.new_layout ? "_NewLayout" : "");
}
INSTANTIATE_TEST_SUITE_P(Orders, Spiral3dOrders,
                         testing::Values(KzCase{"one_shot_centre_out", 8, 8, 1, 2},
                                         KzCase{"two_shots_centre_out", 8, 4, 0, 1},
                                         KzCase{"four_shots_centre_out", 8, 2, 0, 2},
                                         KzCase{"interleaved_kz", 8, 2, 2, 3},
                                         KzCase{"zero_filled", 6, 6, 1, 2},
                                         KzCase{"new_layout", 8, 4, 0, 2, true}),
                         [](const auto& info) { return kz_case_name(info.param); });

// ---------------------------------------------------------------------------
// -npix n -zoomf x: a window of n x n pixels of fov / (header size * x) on the
// field, centred where the plain run's image is.  Window pixel i lies at
// plain pixel h + (i - n/2) * s (h the plain image's centre, s = 1/x plain
// pixels per window pixel) and holds the same samples spread over s^2 times
// the area: where that is a whole plain pixel, the window is s^2 times the
// plain image.  Pixels are kept inside the window's inscribed circle and the
// field's (radius h / s); every other pixel is 0.

// An object magnified m times (m window pixels per plain pixel).
Phantom magnified(const Phantom& p, double m) {
  Phantom o = p;
  for (Blob& b : o.blobs) {
    b.x0 *= m;
    b.y0 *= m;
    b.sx *= m;
    b.sy *= m;
    b.ax /= m;
    b.ay /= m;
  }
  return o;
}

struct WindowFit {
  Fit fit;
  int compared = 0;  // window pixels at whole plain pixels
  int kept = 0;      // window pixels inside the kept circle
  int stray = 0;     // pixels outside it that are not 0
};

WindowFit window_fit(const Grid& window, const Grid& plain, double s) {
  const int n = window.n, h = plain.n / 2;
  const double r = std::min(n / 2.0, h / s);
  WindowFit w;
  double e2 = 0, d2 = 0;
  cd dot = 0;
  for (int i = 1; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const double pi = i - n / 2, pj = j - n / 2;
      if (pi * pi + pj * pj > r * r) {
        if (window(i, j) != cd(0)) ++w.stray;
        continue;
      }
      ++w.kept;
      const double x = h + pi * s, y = h + pj * s;
      if (x != std::floor(x) || y != std::floor(y) || x < 1 || x >= plain.n || y >= plain.n) continue;
      const cd want = s * s * plain(static_cast<int>(x), static_cast<int>(y));
      ++w.compared;
      e2 += std::norm(want);
      d2 += std::norm(window(i, j) - want);
      dot += window(i, j) * std::conj(want);
    }
  w.fit = {std::sqrt(d2 / e2), dot.real() / e2};
  return w;
}

// Centre (down the rows, along the columns) and pixel of a volume's extents.
std::array<double, 3> extents_place(const Extents& e, int n) {
  return {(e.p - e.a) / 2, (e.l - e.r) / 2, (e.a + e.p) / (n - 1)};
}

// Each row runs one file with the options and compares every image with the
// plain run's: the 2D file (a 64-pixel header), a field-map file (32, two
// echoes and two repetitions, a field growing along the first index) and a
// stack of spirals (32, eight kz planes).  The plain run of the 2D file and
// the window -npix 128 -zoomf 2 both pass the phantom check.  The volume's
// extents have the window's pixel and the plain run's centre.  The field-map
// run fits the same field: the same frequency, its slope per pixel times s.
TEST(SpiralWindow, CentredOnThePlainImageInThePixelOfTheMagnification) {
  enum Kind { plain2d, map2d, stack3d };
  struct Case {
    Kind kind;
    std::vector<std::string> options;
    int npix;
    double s;    // plain pixels per window pixel
    double tol;  // error against the plain image at the shared pixels
  };
  const Case cases[] = {
      {plain2d, {"-npix", "128"}, 128, 1, 1e-6},
      {plain2d, {"-npix", "32"}, 32, 1, 1e-6},
      {plain2d, {"-npix", "128", "-zoomf", "2"}, 128, 0.5, 1e-3},
      {plain2d, {"-npix", "32", "-zoomf", "0.5"}, 32, 2, 0.05},
      // The smallest window, and the largest magnification that a 64-pixel
      // header's window takes: its grid is the largest, 1024 cells.
      {plain2d, {"-npix", "2"}, 2, 1, 1e-6},
      {plain2d, {"-npix", "64", "-zoomf", "8"}, 64, 0.125, 1e-3},
      {map2d, {"-npix", "64", "-zoomf", "2"}, 64, 0.5, 0.006},
      {map2d, {"-npix", "16"}, 16, 1, 0.006},
      // Wider than the grid's image: the header's grid serves it.
      {map2d, {"-npix", "256"}, 256, 1, 0.006},
      {stack3d, {"-npix", "64", "-zoomf", "2"}, 64, 0.5, 1e-3},
  };
  // Wide enough that half the k-space band holds all of it (-zoomf 0.5).
  const Phantom object{{{0.6, -4, 3, 10, 7, 0.3, 0.01, -0.008},
                        {1.0, 8, 10, 4, 4.5, -0.8, 0.0, 0.02},
                        {0.45, -12, -10, 4, 3.6, 1.9, -0.02, 0.0}}};
  ReconDir dir;
  spit(dir / "bin/to3d", "#!/bin/sh\necho \"$*\" >\"$0.args\"\n");
  File2d f = file2d(64, 4);
  f.scale = data_scale(object, 64);
  write_2d(dir / "plain2d", f, [&](int, int, int, int) { return object; });
  File2d m = mixed_map_file(32);
  m.hz = 110.0;
  m.hz_x = 5.0;
  const Phantom small = spiral::standard_phantom(32);
  write_2d(dir / "map2d", m, [&](int, int, int, int) { return small; });
  const File3d z = file3d(8, 4, 0, 2);
  write_3d(dir / "stack3d", z, [&](int q, int, int) { return object_plane(32, q); });
  const char* names[] = {"plain2d", "map2d", "stack3d"};
  const int header[] = {64, 32, 32};
  const std::vector<std::string> suffixes[] = {
      {suffix(1, 1)},
      {".e01.01.0001", ".e01.01.0002", ".e02.01.0001", ".e02.01.0002"},
      {suffix(1, 1), suffix(4, 1), suffix(5, 1), suffix(8, 1)}};

  // The field map's line: frequency and slopes.
  const auto fitted = [](const RunResult& r) {
    std::array<float, 3> v{};
    const auto at = r.out.find("foff = ");
    if (at == std::string::npos ||
        std::sscanf(r.out.c_str() + at, "foff = %f Hz  wx, wy = %f %f", &v[0], &v[1], &v[2]) != 3)
      ADD_FAILURE() << "no field-map line: " << r.out;
    return v;
  };
  struct Plain {
    std::vector<Grid> images;
    std::array<double, 3> place;
    std::array<float, 3> map;
  };
  Plain plain[3];
  for (int k = 0; k < 3; ++k) {
    const RunResult r = dir.run(kTovanExe, {"-float", "-imgtyp", "13", names[k], names[k] + std::string("_plain")});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& sfx : suffixes[k])
      plain[k].images.push_back(read_complex(dir, names[k] + std::string("_plain"), sfx, header[k]));
    plain[k].place = extents_place(to3d_extents(slurp(dir / "bin/to3d.args")), header[k]);
    if (k == map2d) plain[k].map = fitted(r);
  }
  const Fit phantom_plain = fit(plain[plain2d].images[0], expected2d(f, object));
  EXPECT_TRUE(phantom_plain.ok()) << phantom_plain;

  int row = 0;
  for (const Case& c : cases) {
    const std::string out = "window" + std::to_string(++row);
    std::string what = names[c.kind];
    for (const std::string& o : c.options) what += " " + o;
    SCOPED_TRACE(what);
    std::vector<std::string> args = {"-float", "-imgtyp", "13"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {names[c.kind], out});
    fs::remove(dir / "bin/to3d.args");
    // Each field-map run writes its map B0 here.
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().rfind("B0.", 0) == 0) fs::remove(e.path());
    const RunResult r = dir.run(kTovanExe, args);
    if (r.status != 0) {
      ADD_FAILURE() << r.err;
      continue;
    }
    for (std::size_t k = 0; k < suffixes[c.kind].size(); ++k) {
      const Grid got = read_complex(dir, out, suffixes[c.kind][k], c.npix);
      const WindowFit w = window_fit(got, plain[c.kind].images[k], c.s);
      EXPECT_LT(w.fit.error, c.tol) << suffixes[c.kind][k] << ": " << w.fit;
      EXPECT_NEAR(w.fit.gain, 1.0, c.tol) << suffixes[c.kind][k];
      EXPECT_EQ(w.stray, 0) << suffixes[c.kind][k];
      // Every 1/s-th window pixel along each index lies on a plain pixel.
      EXPECT_GT(w.compared, w.kept * std::min(1.0, c.s * c.s) / 2) << suffixes[c.kind][k];
      // The model's image repeats every 2 npix pixels: it holds the object
      // magnified twice (about 60 pixels across), not 8 times.
      if (c.kind == plain2d && c.s < 1 && c.s >= 0.5) {
        // The magnified object's k-space is 1/s^2 times the samples'.
        const Grid expected =
            spiral::expected_image(magnified(object, 1 / c.s), c.npix, f.t.max_radius(),
                                   Filter::out, f.scale * std::pow(c.s, 4));
        const Fit phantom = fit(got, expected);
        EXPECT_TRUE(phantom.ok()) << phantom;
      }
    }
    const std::array<double, 3> place = extents_place(to3d_extents(slurp(dir / "bin/to3d.args")), c.npix);
    EXPECT_NEAR(place[0], plain[c.kind].place[0], 0.01);
    EXPECT_NEAR(place[1], plain[c.kind].place[1], 0.01);
    EXPECT_NEAR(place[2], plain[c.kind].place[2] * c.s, 0.001);
    if (c.kind == map2d) {
      const std::array<float, 3> v = fitted(r);
      EXPECT_NEAR(v[0], plain[map2d].map[0], 2.0);
      // A window fits over its own pixels: the slopes agree to a few %.
      for (int a : {1, 2})
        EXPECT_NEAR(v[a], plain[map2d].map[a] * c.s, 0.03 * std::abs(plain[map2d].map[a]) + 0.2);
    }
  }
}

// NRMSE and gain of a window against an image at the same magnification
// (pixel n/2 of each on the other's centre), over the window's pixels
// within radius r of its centre (image row 0 is in neither file); and the
// window's pixels outside r that are not 0.
struct Overlap {
  Fit fit;
  int compared = 0;
  int stray = 0;
};
Overlap overlap(const Grid& window, const Grid& other, double r) {
  const int a = window.n / 2, b = other.n / 2;
  Overlap o;
  double e2 = 0, d2 = 0;
  cd dot = 0;
  for (int i = 1; i < window.n; ++i)
    for (int j = 0; j < window.n; ++j) {
      const int pi = i - a, pj = j - a, x = b + pi, y = b + pj;
      if (pi * pi + pj * pj > r * r) {
        if (window(i, j) != cd(0)) ++o.stray;
        continue;
      }
      if (x < 1 || x >= other.n || y < 0 || y >= other.n) continue;
      ++o.compared;
      e2 += std::norm(other(x, y));
      d2 += std::norm(window(i, j) - other(x, y));
      dot += window(i, j) * std::conj(other(x, y));
    }
  o.fit = {std::sqrt(d2 / e2), dot.real() / e2};
  return o;
}

// A window grids on the grid of its magnification, however wide it is: it
// holds the run without -npix at the same -zoomf inside the field's circle
// (radius header size / 2 * the -zoomf value) and 0 outside it.  Two
// windows at one magnification hold the same values where both keep
// pixels, out to the edge of the narrower one.
TEST(SpiralWindow, HoldsThePlainRunAtItsMagnification) {
  const Phantom object{{{0.6, -4, 3, 10, 7, 0.3, 0.01, -0.008},
                        {1.0, 8, 10, 4, 4.5, -0.8, 0.0, 0.02},
                        {0.45, -12, -10, 4, 3.6, 1.9, -0.02, 0.0}}};
  ReconDir dir;
  spit(dir / "bin/to3d", "#!/bin/sh\n");
  for (const int n : {64, 32}) {
    File2d f = file2d(n, 4);
    const Phantom p = magnified(object, n / 64.0);
    f.scale = data_scale(p, n);
    write_2d(dir / ("raw" + std::to_string(n)), f, [&](int, int, int, int) { return p; });
  }
  const auto image = [&](int header, const std::vector<std::string>& options, int size) {
    const std::string out = "out" + std::to_string(header);
    std::vector<std::string> args = {"-float", "-imgtyp", "12"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"raw" + std::to_string(header), out});
    const RunResult r = dir.run(kTovanExe, args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.status == 0 ? read_complex(dir, out, suffix(1, 1), size) : Grid(size);
  };
  const struct {
    int header;
    const char* zoom;  // -zoomf, or nullptr
    int npix;
  } windows[] = {{64, "0.5", 256}, {32, nullptr, 256}, {32, "0.5", 128}};
  for (const auto& w : windows) {
    std::vector<std::string> zoom;
    if (w.zoom != nullptr) zoom = {"-zoomf", w.zoom};
    SCOPED_TRACE(std::to_string(w.header) + " pixels, -npix " + std::to_string(w.npix) +
                 (w.zoom != nullptr ? std::string(" -zoomf ") + w.zoom : ""));
    const Grid plain = image(w.header, zoom, w.header);
    std::vector<std::string> options = zoom;
    options.insert(options.end(), {"-npix", std::to_string(w.npix)});
    const Grid window = image(w.header, options, w.npix);
    const double field = w.header / 2.0 * (w.zoom != nullptr ? std::atof(w.zoom) : 1.0);
    const double r = std::min(w.npix / 2.0, field);
    const Overlap o = overlap(window, plain, r);
    EXPECT_LT(o.fit.error, 0.02) << o.fit;
    EXPECT_NEAR(o.fit.gain, 1.0, 0.02);
    EXPECT_EQ(o.stray, 0);
    EXPECT_GT(o.compared, 3 * r * r);  // the circle, pi r^2 pixels
  }

  // -zoomf 4 on the 64-pixel file: the 128-pixel window against the
  // 256-pixel one, wherever both hold more than 10 % of the peak (the
  // object reaches 64 pixels from the centre).
  const Grid narrow = image(64, {"-zoomf", "4", "-npix", "128"}, 128);
  const Grid wide = image(64, {"-zoomf", "4", "-npix", "256"}, 256);
  double peak = 0;
  for (const cd& z : wide.v) peak = std::max(peak, std::abs(z));
  int compared = 0, beyond = 0;
  double worst = 0;
  for (int i = 1; i < 128; ++i)
    for (int j = 0; j < 128; ++j) {
      const cd a = narrow(i, j), b = wide(i + 64, j + 64);
      if (std::abs(a) <= 0.1 * peak || std::abs(b) <= 0.1 * peak) continue;
      ++compared;
      if (std::hypot(i - 64, j - 64) >= 56) ++beyond;
      worst = std::max(worst, std::abs(a - b) / std::abs(b));
    }
  EXPECT_LT(worst, 0.03);
  EXPECT_GT(beyond, 20);
  EXPECT_GT(compared, 2000);
}

// -nav0 on a stack of spirals: each view is turned by the phase of its
// k-space centre after the kz transform, never scaled, also where that
// centre's magnitude lies between 0 and 1.  The centre samples (no density
// weight, so they reach the images only through -nav0) are set to small
// whole numbers in three kz planes; their transform gives every image plane
// a centre c_p that is not 0, of magnitude 0.717 in planes 1 and 7, and the
// image of plane p is the object's turned by conj(c_p)/|c_p|.
TEST(Spiral3dNavigator, ViewsTurnedByTheirCentreWhateverItsMagnitude) {
  File3d f = file3d(8, 8, 1, 2);
  const int n = f.g.npix, nz = f.g.nzout(), h = nz / 2;
  std::vector<Phantom> planes;
  for (int q = 0; q < nz; ++q) planes.push_back(object_plane(n, q));
  const int centre[] = {-2, -2, -1, 0, 0, 0, 0, 0};  // by kz plane before the transform
  ReconDir dir;
  write_3d(dir / "raw", f, [&](int q, int, int) { return planes[q]; }, [&](RawFile& raw) {
    for (int v = 0; v < f.g.nl; ++v)
      for (int e = 0; e < f.g.etl; ++e) {
        const std::int64_t at = f.g.train_offset(0, v, 0, 0) + e * f.g.frame_bytes();
        raw.sample(static_cast<std::size_t>(at / 4),
                   static_cast<std::int16_t>(centre[f.g.plane(0, e)]), 0);
      }
  });
  const RunResult r = dir.run(kTovanExe, {"-float", "-imgtyp", "12", "-nav0", dir / "raw", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  int below_one = 0;
  for (int p = 0; p < nz; ++p) {
    cd c = 0;  // the centre of plane p's views after the kz transform
    for (int z = 0; z < nz; ++z)
      c += double(centre[z]) * std::polar(1.0, -2 * kPi * ((p - h) * (z - h) % nz) / nz);
    below_one += std::abs(c) < 1 ? 1 : 0;
    Grid want = expected3d(f, planes, p);
    for (cd& z : want.v) z *= std::conj(c) / std::abs(c);
    const Fit got = fit(read_complex(dir, "out", suffix(p + 1, 1), n), want);
    EXPECT_TRUE(got.ok()) << "plane " << p << ", centre " << c << ": " << got;
  }
  EXPECT_EQ(below_one, 2);
}

// Repetitions in groups of nprep and several coils: the planes of every
// repetition and coil come from their own echo trains; coils combine as the
// root sum of squares of each plane.
TEST(Spiral3dAddressing, RepetitionsAndCoils) {
  File3d f = file3d(4, 2, 0, 2);
  f.g.reps = 4;
  f.g.nprep = 2;
  f.g.ncoil = 2;
  const int n = f.g.npix, nz = f.g.nzout();
  auto plane = [&](int q, int r, int c) {
    return tagged(object_plane(n, q), 3 * r + 9 * c).moved(0.5 * r, -c);
  };
  ReconDir dir;
  write_3d(dir / "raw", f, plane);
  auto planes_of = [&](int r, int c) {
    std::vector<Phantom> v;
    for (int q = 0; q < nz; ++q) v.push_back(plane(q, r, c));
    return v;
  };
  const RunResult r = dir.run(kTovanExe, {"-float", dir / "raw", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  const RunResult sep = dir.run(kTovanExe, {"-float", "-nocomb", dir / "raw", "sep"});
  ASSERT_EQ(sep.status, 0) << sep.err;
  for (int rep = 0; rep < 4; ++rep)
    for (int p = 0; p < nz; ++p) {
      const Grid c0 = expected3d(f, planes_of(rep, 0), p), c1 = expected3d(f, planes_of(rep, 1), p);
      const Fit comb = fit(read_real(dir / ("out" + suffix(p + 1, rep + 1)), n), rss({c0, c1}));
      EXPECT_TRUE(comb.ok()) << rep << " " << p << ": " << comb;
      const Fit second =
          fit(read_real(dir / ("sep.c02" + suffix(p + 1, rep + 1)), n), magnitude(c1));
      EXPECT_TRUE(second.ok()) << rep << " " << p << ": " << second;
    }
}

// The closed-form transform of the phantoms is the direct sum over their
// pixels at the reconstruction's sign convention (what the samples assume).
TEST(SpiralSynthesis, PhantomTransformIsTheDirectSum) {
  const int n = 32;
  const Phantom p = spiral::standard_phantom(n);
  const double peak = std::abs(p.kspace(0, 0, n));
  for (const auto& [kx, ky] : {std::pair{0.0, 0.0}, {3.7, -1.2}, {-12.5, 20.25}, {27.0, 9.5}}) {
    cd direct = 0;
    for (int px = -3 * n; px < 3 * n; ++px)
      for (int py = -3 * n; py < 3 * n; ++py)
        direct += p.image(px, py) * std::polar(1.0, kPi * (kx * px + ky * py) / n);
    EXPECT_LT(std::abs(direct - p.kspace(kx, ky, n)), 1e-6 * peak) << kx << " " << ky;
  }
}

}  // namespace
}  // namespace recontest
