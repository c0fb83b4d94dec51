// EPI reconstruction end to end: synthetic raw files with a known image,
// reconstructed by the built executables, compared with the image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "epi_sw_util.h"
#include "shell.h"

namespace recontest {
namespace {

using synth::EpiGeom;
using synth::Grid;

// Image of frame (slice, echo, rep, coil, shot).
using ImageFn = std::function<Grid(int, int, int, int, int)>;

struct EpiFile {
  EpiGeom g;
  double scale = 0;  // k-space scale: the reconstruction gives scale * image
};

// Writes the raw file: every frame holds the k-space of its image with the
// odd/even error `slope`, quantised to int16 at one common scale.
EpiFile write_epi(const std::string& path, int header_size, const EpiGeom& g, const ImageFn& image,
                  double slope, float xoff = 0, float yoff = 0) {
  EpiFile f{g, 0};
  f.scale = synth::scale_for(synth::kspace_of(image(0, 0, 0, 0, 0), 1), 20000.0);
  RawFile raw = synth::epi_header(header_size, g, xoff, yoff);
  raw.data().assign(static_cast<std::size_t>(g.data_bytes()), 0);
  for (int s = 0; s < g.nslc; ++s)
    for (int e = 0; e < g.necho; ++e)
      for (int r = 0; r < g.reps; ++r)
        for (int c = 0; c < g.ncoil; ++c)
          for (int h = 0; h < g.nl; ++h)
            synth::put_samples(raw, g.frame_offset(s, e, r, c, h),
                               synth::epi_frame(synth::kspace_of(image(s, e, r, c, h), 1), g,
                                                f.scale, slope));
  raw.write(path);
  return f;
}

ImageFn same_phantom(int n) {
  const Grid p = synth::phantom(n);
  return [p](int, int, int, int, int) { return p; };
}

constexpr float kEpiScale = 0.1f;  // default output scale of EPI data

struct RecoveryCase {
  const char* name;
  EpiGeom g;
  double slope;   // odd/even phase slope, radians per readout position
  int dx, dy;     // shift in pixels
};

void PrintTo(const RecoveryCase& c, std::ostream* os) { *os << c.name; }

class EpiRecovery : public testing::TestWithParam<RecoveryCase> {};

// The reconstruction recovers the phantom to the int16 quantisation error;
// without the phase correction the odd/even error leaves ghosts.
TEST_P(EpiRecovery, RecoversPhantomAndNeedsPhaseCorrection) {
  const RecoveryCase& c = GetParam();
  ReconDir dir;
  const int n = c.g.npix();
  const EpiFile f = write_epi(dir / "raw", kHeaderSize, c.g, same_phantom(n), c.slope,
                              static_cast<float>(c.dx), static_cast<float>(c.dy));
  const std::string exe = kTovanExe;
  // The image of exactly the k-space the frame holds: ndx samples from xpad1
  // on each of the ndy data lines from ypad1 on.
  Grid held(n);
  const Grid k = synth::kspace_of(synth::phantom(n), 1);
  for (int x = c.g.xpad1(); x < c.g.xpad1() + c.g.ndx; ++x)
    for (int y = c.g.ypad1(); y < c.g.ypad1() + c.g.ndy; ++y) held(x, y) = k(x, y);
  const Grid expected = synth::shifted(synth::image_of(held, 1), c.dx, c.dy);

  const RunResult r = dir.run(exe, {"-float", dir / "raw", "out"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_LT(rel_rms_error(read_float_image(dir / "out.01.0001", n), expected, kEpiScale * f.scale),
            1e-3);

  if (c.slope == 0.0) return;
  const RunResult nopc = dir.run(exe, {"-float", "-nopc", dir / "raw", "out"});
  ASSERT_EQ(nopc.status, 0) << nopc.err;
  EXPECT_GT(rel_rms_error(read_float_image(dir / "out.01.0001", n), expected, kEpiScale * f.scale),
            5e-2);
}

EpiGeom geom(int ndx, int ndy, int oscan, int skip) {
  EpiGeom g;
  g.ndx = ndx;
  g.ndy = ndy;
  g.oscan = oscan;
  g.skip = skip;
  return g;
}

// The frame, the odd/even slope and the shift: Ndx64_Ndy64_Oscan32_Skip2_Slope0p06_Shift5_m3.
std::string case_name(const RecoveryCase& c) {
  std::string s = strprintf("Ndx%d_Ndy%d_Oscan%d_Skip%d_Slope", c.g.ndx, c.g.ndy, c.g.oscan,
                            c.g.skip) +
                  name_number(c.slope);
  if (c.dx != 0 || c.dy != 0) s += "_Shift" + name_number(c.dx) + "_" + name_number(c.dy);
  return s;
}
INSTANTIATE_TEST_SUITE_P(
    Cases, EpiRecovery,
    testing::Values(RecoveryCase{"plain", geom(64, 64, 32, 0), 0.06, 0, 0},
                    RecoveryCase{"odd_skip", geom(64, 64, 32, 7), -0.045, 0, 0},
                    RecoveryCase{"small_even_skip", geom(32, 32, 16, 4), 0.09, 0, 0},
                    // Fewer lines than the matrix: data line oscan on the centre line.
                    RecoveryCase{"partial_lines", geom(64, 40, 8, 0), 0.06, 0, 0},
                    // Odd oscan: the first reference line is reversed in the
                    // frame but read forward, and the second the other way
                    // round; both are mirrored alike, so the measured slope
                    // still has the sign the correction needs.
                    RecoveryCase{"odd_oscan", geom(64, 36, 9, 3), 0.06, 0, 0},
                    RecoveryCase{"odd_oscan_full", geom(32, 32, 15, 0), -0.08, 0, 0},
                    // Fewer samples than the matrix: zero columns either side.
                    RecoveryCase{"readout_padding", geom(45, 64, 32, 5), 0.0, 0, 0},
                    // The x shift moves the centre of the phase correction (theta0).
                    RecoveryCase{"shifted", geom(64, 64, 32, 2), 0.06, 5, -3}),
    [](const auto& info) { return case_name(info.param); });

// With zero columns and lines around the data, each image starts from a
// clean matrix: the second repetition's image holds nothing of the first's.
TEST(EpiPadding, LaterImagesHoldNothingOfEarlierOnes) {
  ReconDir dir;
  EpiGeom g = geom(45, 40, 8, 5);
  g.reps = 2;
  const int n = g.npix();
  ASSERT_GT(g.xpad1(), 0);
  ASSERT_GT(g.ypad1(), 0);
  const Grid p = synth::phantom(n);
  auto image = [&](int r) { return r == 0 ? synth::shifted(p, 9, -6) : p; };
  const EpiFile f = write_epi(dir / "raw", kHeaderSize, g,
                              [&](int, int, int r, int, int) { return image(r); }, 0.0);
  const RunResult r = dir.run(kTovanExe, {"-float", dir / "raw", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (int rep = 0; rep < 2; ++rep) {
    Grid held(n);
    const Grid k = synth::kspace_of(image(rep), 1);
    for (int x = g.xpad1(); x < g.xpad1() + g.ndx; ++x)
      for (int y = g.ypad1(); y < g.ypad1() + g.ndy; ++y) held(x, y) = k(x, y);
    const std::string name = dir / strprintf("out.01.%04d", rep + 1);
    EXPECT_LT(rel_rms_error(read_float_image(name, n), synth::image_of(held, 1), kEpiScale * f.scale),
              1e-3)
        << name;
  }
}

// Without odd/even error the shift alone moves the image by whole pixels.
TEST(EpiShift, MovesImageByHeaderShift) {
  ReconDir dir;
  const EpiGeom g = geom(32, 32, 16, 0);
  const EpiFile f = write_epi(dir / "raw", kHeaderSize, g, same_phantom(32), 0.0, -4.0f, 6.0f);
  const RunResult r = dir.run(kTovanExe, {"-float", dir / "raw", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto got = read_float_image(dir / "out.01.0001", 32);
  EXPECT_LT(rel_rms_error(got, synth::shifted(synth::phantom(32), -4, 6), kEpiScale * f.scale), 1e-3);

  const RunResult still = dir.run(kTovanExe, {"-float", "-noshift", dir / "raw", "out"});
  ASSERT_EQ(still.status, 0) << still.err;
  EXPECT_LT(rel_rms_error(read_float_image(dir / "out.01.0001", 32), synth::phantom(32),
                          kEpiScale * f.scale),
            1e-3);
}

// EPI with fewer lines than samples: the shift along the lines is scaled by
// the samples per line (the matrix size here), so yoff = 3 moves the image
// by 3 pixels, not 6.
TEST(EpiShift, ShiftAlongTheLinesWithFewerLinesThanSamples) {
  const int n = 32;
  EpiGeom g;
  g.ndx = n;
  g.ndy = 16;
  g.oscan = 8;
  ReconDir d;
  RawFile raw = synth::epi_header(kHeaderSize, g, 0.0f, 3.0f);
  const Grid k = synth::kspace_of(synth::phantom(n), 1);
  synth::put_samples(raw, 0, synth::epi_frame(k, g, synth::scale_for(k, 20000.0), 0.0));
  raw.write(d / "raw");
  ASSERT_EQ(d.run(kTovanExe, {"-float", "raw", "moved"}).status, 0);
  ASSERT_EQ(d.run(kTovanExe, {"-float", "-noshift", "raw", "still"}).status, 0);
  const auto moved = read_float_image(d / "moved.01.0001", n);
  const auto still = read_float_image(d / "still.01.0001", n);
  double peak = 0, worst = 0;
  for (int x = 1; x < n; ++x)
    for (int y = 0; y < n; ++y) {
      const double want = still[static_cast<std::size_t>(x) * n + (y + n - 3) % n];
      peak = std::max(peak, want);
      worst = std::max(worst, std::abs(moved[static_cast<std::size_t>(x) * n + y] - want));
    }
  EXPECT_GT(peak, 0.0);
  EXPECT_LT(worst, 1e-4 * peak);
}

// Coil images combine as the root sum of squares under the plain name; with
// -nocomb every coil's image is written under its coil number.
TEST(EpiCoils, CombineAsRootSumOfSquares) {
  ReconDir dir;
  EpiGeom g = geom(32, 32, 16, 2);
  g.ncoil = 3;
  const int n = 32;
  const Grid p = synth::phantom(n);
  // Smooth complex coil sensitivities.
  auto coil_image = [&](int c) {
    Grid im(n);
    for (int x = 0; x < n; ++x)
      for (int y = 0; y < n; ++y)
        im(x, y) = p(x, y) * std::polar(0.9 - 0.25 * c + 0.1 * std::cos((x + 7.0 * c) / 9.0),
                                        1.1 * c - 0.02 * y);
    return im;
  };
  const EpiFile f = write_epi(dir / "raw", kHeaderSize, g,
                              [&](int, int, int, int c, int) { return coil_image(c); }, 0.05);
  // The common scale comes from coil 0, the strongest.
  Grid rss(n);
  for (int x = 0; x < n; ++x)
    for (int y = 0; y < n; ++y) {
      double s = 0;
      for (int c = 0; c < 3; ++c) s += std::norm(coil_image(c)(x, y));
      rss(x, y) = std::sqrt(s);
    }
  const RunResult r = dir.run(kTovanExe, {"-float", dir / "raw", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_LT(rel_rms_error(read_float_image(dir / "out.01.0001", n), rss, kEpiScale * f.scale), 1e-3);
  EXPECT_FALSE(fs::exists(dir / "out.c01.01.0001"));

  // One coil in use: written under its coil number even with combination on.
  const RunResult one = dir.run(kTovanExe, {"-float", "-coil", "2", dir / "raw", "one"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_FALSE(fs::exists(dir / "one.01.0001"));
  EXPECT_LT(rel_rms_error(read_float_image(dir / "one.c02.01.0001", n), coil_image(1),
                          kEpiScale * f.scale),
            1e-3);

  const RunResult nc = dir.run(kTovanExe, {"-float", "-nocomb", dir / "raw", "sep"});
  ASSERT_EQ(nc.status, 0) << nc.err;
  for (int c = 0; c < 3; ++c) {
    const std::string name = dir / strprintf("sep.c%02d.01.0001", c + 1);
    EXPECT_LT(rel_rms_error(read_float_image(name, n), coil_image(c), kEpiScale * f.scale), 1e-3)
        << name;
  }
}

// A run that clamps 16-bit values says so once on standard error, with the
// counts that the float images of the same run show and a -scale with which
// the run clamps nothing; the log is the same as without the report.
TEST(EpiClamping, ReportedOnceWithAScaleThatFits) {
  ReconDir dir;
  EpiGeom g = geom(32, 32, 16, 0);
  g.reps = 3;
  write_epi(dir / "raw", kHeaderSize, g, same_phantom(32), 0.0);
  const std::string scale = "2";
  const RunResult f = dir.run(kTovanExe, {"-float", "-scale", scale, dir / "raw", "f"});
  ASSERT_EQ(f.status, 0) << f.err;
  long values = 0, images = 0;
  double largest = 0;
  for (int rep = 1; rep <= 3; ++rep) {
    const auto img = read_float_image(dir / strprintf("f.01.%04d", rep), 32);
    long here = 0;
    for (double v : img) {
      here += v >= 32768.0 ? 1 : 0;
      largest = std::max(largest, v);
    }
    values += here;
    images += here > 0 ? 1 : 0;
  }
  ASSERT_GT(values, 0);

  const RunResult r = dir.run(kTovanExe, {"-scale", scale, dir / "raw", "o"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto grouped = [](long v) {
    const std::string d = std::to_string(v);
    std::string out;
    for (std::size_t i = 0; i < d.size(); ++i)
      out += (i > 0 && (d.size() - i) % 3 == 0 ? "," : "") + d.substr(i, 1);
    return out;
  };
  const std::string want_start =
      grouped(values) + " values in " + grouped(images) + " images clamped to 16 bits (largest ";
  ASSERT_EQ(r.err.rfind(want_start, 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(r.out.find("clamped"), std::string::npos);
  const std::string fit = r.err.substr(r.err.find("-scale ") + 7);
  const double s = std::strtod(fit.c_str(), nullptr);
  EXPECT_EQ(fit.substr(fit.find(' ')), " would fit\n");
  EXPECT_LE(largest * s / 2.0, 32767.0);
  EXPECT_GT(largest * (s + 0.01) / 2.0, 32767.0 * 0.99);  // not far below the limit

  const RunResult fits =
      dir.run(kTovanExe, {"-scale", fit.substr(0, fit.find(' ')), dir / "raw", "o"});
  ASSERT_EQ(fits.status, 0) << fits.err;
  EXPECT_EQ(fits.err, "");
}

// Slices, echoes, repetitions and coils each come from their own frame, in
// both loop modes; every frame holds a differently shifted phantom.
TEST(EpiAddressing, EveryImageFromItsOwnFrame) {
  for (int loopmode : {0, 1}) {
    SCOPED_TRACE(loopmode);
    ReconDir dir;
    EpiGeom g = geom(16, 16, 8, 0);
    g.nslc = 2;
    g.necho = 2;
    g.reps = 3;
    g.ncoil = 2;
    g.loopmode = loopmode;
    g.nprep = 2;
    const Grid p = synth::phantom(16);
    auto shift_of = [](int s, int e, int r, int c) { return s + 2 * e + 4 * r + 12 * c; };
    const EpiFile f = write_epi(dir / "raw", kHeaderSize, g, [&](int s, int e, int r, int c, int) {
      return synth::shifted(p, shift_of(s, e, r, c) % 16, shift_of(s, e, r, c) / 16);
    }, 0.03);
    const RunResult r = dir.run(kTovanExe, {"-float", "-nocomb", dir / "raw", "out"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (int s = 0; s < 2; ++s)
      for (int e = 0; e < 2; ++e)
        for (int rep = 0; rep < 3; ++rep)
          for (int c = 0; c < 2; ++c) {
            const std::string name =
                dir / strprintf("out.c%02d.e%02d.%02d.%04d", c + 1, e + 1, s + 1, rep + 1);
            const int sh = shift_of(s, e, rep, c);
            EXPECT_LT(rel_rms_error(read_float_image(name, 16), synth::shifted(p, sh % 16, sh / 16),
                                    kEpiScale * f.scale),
                      1e-3)
                << name;
          }
  }
}

// With several shots every shot's frame is read in turn and supplies all
// data lines, so the last shot's frame makes the image; the reference lines
// come from the first shot's frame.
TEST(EpiShots, LastShotFrameMakesTheImage) {
  ReconDir dir;
  EpiGeom g = geom(32, 32, 16, 0);
  g.nl = 2;
  g.reps = 2;
  const Grid p = synth::phantom(32);
  const EpiFile f = write_epi(dir / "raw", kHeaderSize, g, [&](int, int, int r, int, int h) {
    return synth::shifted(p, 3 * h + r, 0);
  }, 0.05);
  const RunResult r = dir.run(kTovanExe, {"-float", dir / "raw", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (int rep = 0; rep < 2; ++rep)
    EXPECT_LT(rel_rms_error(read_float_image(dir / strprintf("out.01.%04d", rep + 1), 32),
                            synth::shifted(p, 3 + rep, 0), kEpiScale * f.scale),
              1e-3);
}

}  // namespace
}  // namespace recontest
