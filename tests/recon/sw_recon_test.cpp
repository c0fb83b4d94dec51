// Spin-warp reconstruction end to end: synthetic raw files with a known
// image in every phase-encode order and shot count, reconstructed by the
// built executable and compared with the image.
#include <gtest/gtest.h>

#include <functional>

#include "epi_sw_util.h"
#include "shell.h"

namespace recontest {
namespace {

using synth::Grid;
using synth::SwGeom;

// k-space of shot block (slice, rep, coil).
using KspaceFn = std::function<Grid(int, int, int)>;

void write_sw(const std::string& path, const SwGeom& g, const KspaceFn& k, double scale,
              float yoff = 0, int imtran = 0) {
  RawFile raw = synth::sw_header(kHeaderSize, g, yoff, imtran);
  for (int s = 0; s < g.nslc; ++s)
    for (int r = 0; r < g.reps; ++r)
      for (int c = 0; c < g.ncoil; ++c) {
        const Grid kk = k(s, r, c);
        for (int h = 0; h < g.shots; ++h)
          synth::put_samples(raw, g.block_offset(s, r, c, h), synth::sw_block(kk, g, scale, h));
      }
  raw.write(path);
}

constexpr float kSwScale = 0.02f;  // default output scale of spin-warp data

SwGeom geom(int n, int peorder, int shots) {
  SwGeom g;
  g.ndx = g.ndy = n;
  g.xoscan = g.oscan = n / 2;
  g.peorder = peorder;
  g.shots = shots;
  return g;
}

struct OrderCase {
  int peorder, shots, imtran;
};

void PrintTo(const OrderCase& c, std::ostream* os) {
  *os << "peorder " << c.peorder << ", " << c.shots << " shots, imtran " << c.imtran;
}

class SwRecovery : public testing::TestWithParam<OrderCase> {};

TEST_P(SwRecovery, RecoversPhantom) {
  const OrderCase& c = GetParam();
  const int n = 32;
  const int ydir = c.imtran ? 1 : -1;
  const Grid p = synth::phantom(n);
  const Grid k = synth::kspace_of(p, ydir);
  const double scale = synth::scale_for(k);
  ReconDir dir;
  write_sw(dir / "raw", geom(n, c.peorder, c.shots), [&](int, int, int) { return k; }, scale, 0,
           c.imtran);
  const RunResult r = dir.run(kTovanExe, {"-float", dir / "raw", "out"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_LT(rel_rms_error(read_float_image(dir / "out.01.0001", n), p, kSwScale * scale), 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    OrdersAndShots, SwRecovery,
    testing::Values(OrderCase{0, 1, 0}, OrderCase{0, 2, 0}, OrderCase{0, 4, 1}, OrderCase{1, 1, 0},
                    OrderCase{1, 2, 1}, OrderCase{1, 8, 0}, OrderCase{2, 1, 0}, OrderCase{2, 4, 0},
                    OrderCase{2, 32, 1}),
    [](const auto& info) {
      return strprintf("peorder%d_shots%d_imtran%d", info.param.peorder, info.param.shots,
                       info.param.imtran);
    });

// Partial k-space (the lines before the centre cut short, padding in x),
// shots that do not divide the views, and the paired order whose last view
// lies one past the matrix: the image is that of exactly the k-space lines
// the views reach, the last one taken as line 0.
TEST(SwPlacement, PartialAndWrappedKspace) {
  struct Case {
    const char* what;
    int ndx, xoscan, ndy, oscan, peorder, shots;
  };
  const Case cases[] = {
      {"sequential, partial", 24, 8, 20, 4, 0, 1},
      {"centre-out, 3 shots", 32, 16, 29, 13, 1, 3},
      {"paired, ndy = 2 mod 4, wraps", 32, 16, 30, 14, 2, 2},
  };
  const int n = 32;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SwGeom g;
    g.ndx = c.ndx;
    g.xoscan = c.xoscan;
    g.ndy = c.ndy;
    g.oscan = c.oscan;
    g.peorder = c.peorder;
    g.shots = c.shots;
    ASSERT_EQ(g.npix(), n);
    const Grid full = synth::kspace_of(synth::phantom(n), -1);
    const double scale = synth::scale_for(full);
    // What the views reach: vpshot * shots views.
    Grid reached(n);
    for (int u = 0; u < g.vpshot() * g.shots; ++u)
      for (int l = 0; l < g.ndx; ++l) reached(g.xpad1() + l, g.line(u)) = full(g.xpad1() + l, g.line(u));
    ReconDir dir;
    write_sw(dir / "raw", g, [&](int, int, int) { return full; }, scale);
    const RunResult r = dir.run(kTovanExe, {"-float", dir / "raw", "out"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LT(rel_rms_error(read_float_image(dir / "out.01.0001", n), synth::image_of(reached, -1),
                            kSwScale * scale),
              1e-3);
  }
}

// Lines that no view reaches and the columns beside the samples stay zero
// from one image to the next: the second repetition's image holds nothing
// of the first's.
TEST(SwPlacement, LaterImagesHoldNothingOfEarlierOnes) {
  const int n = 32;
  SwGeom g;
  g.ndx = 24;
  g.xoscan = 8;
  g.ndy = 29;
  g.oscan = 13;
  g.peorder = 1;
  g.shots = 3;
  g.reps = 2;
  ASSERT_EQ(g.npix(), n);
  const Grid p = synth::phantom(n);
  auto kspace = [&](int r) { return synth::kspace_of(r == 0 ? synth::shifted(p, 7, 4) : p, -1); };
  const double scale = synth::scale_for(kspace(0));
  ReconDir dir;
  write_sw(dir / "raw", g, [&](int, int r, int) { return kspace(r); }, scale);
  const RunResult r = dir.run(kTovanExe, {"-float", dir / "raw", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (int rep = 0; rep < 2; ++rep) {
    const Grid full = kspace(rep);
    Grid reached(n);
    for (int u = 0; u < g.vpshot() * g.shots; ++u)
      for (int l = 0; l < g.ndx; ++l) reached(g.xpad1() + l, g.line(u)) = full(g.xpad1() + l, g.line(u));
    const std::string name = dir / strprintf("out.01.%04d", rep + 1);
    EXPECT_LT(rel_rms_error(read_float_image(name, n), synth::image_of(reached, -1), kSwScale * scale),
              1e-3)
        << name;
  }
}

// The shift along the lines moves the image by whole pixels (in the column
// direction of the transform chosen by imtran); the readout offset, which the
// data carry, is not made again.
TEST(SwShift, MovesImageAlongTheLines) {
  const int n = 32;
  for (int imtran : {0, 1}) {
    SCOPED_TRACE(imtran);
    const int ydir = imtran ? 1 : -1;
    const Grid p = synth::phantom(n);
    const Grid k = synth::kspace_of(p, ydir);
    const double scale = synth::scale_for(k);
    ReconDir dir;
    RawFile raw = synth::sw_header(kHeaderSize, geom(n, 1, 2), 5.0f, imtran);
    raw.f32(rdb::kXoff, 3.0f);
    const SwGeom g = geom(n, 1, 2);
    for (int h = 0; h < 2; ++h)
      synth::put_samples(raw, g.block_offset(0, 0, 0, h), synth::sw_block(k, g, scale, h));
    raw.write(dir / "raw");
    const RunResult r = dir.run(kTovanExe, {"-float", dir / "raw", "out"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LT(rel_rms_error(read_float_image(dir / "out.01.0001", n), synth::shifted(p, 0, 5 * ydir),
                            kSwScale * scale),
              1e-3);
  }
}

// Slices, repetitions and coils come from their own shot blocks, in both loop
// modes; coils combine as the root sum of squares; -scale multiplies 0.02.
// (In loop mode 1 a coil's data hold whole groups of nprep repetitions, so
// the repetitions are a multiple of nprep.)
TEST(SwAddressing, EveryImageFromItsOwnBlocks) {
  const int n = 16;
  const Grid p = synth::phantom(n);
  for (int loopmode : {0, 1}) {
    SCOPED_TRACE(loopmode);
    SwGeom g = geom(n, 2, 2);
    g.nslc = 2;
    g.reps = 4;
    g.ncoil = 2;
    g.loopmode = loopmode;
    g.nprep = 2;
    auto image = [&](int s, int r, int c) { return synth::shifted(p, s + 2 * r, 3 * c); };
    const double scale = synth::scale_for(synth::kspace_of(p, -1), 15000);
    ReconDir dir;
    write_sw(dir / "raw", g, [&](int s, int r, int c) { return synth::kspace_of(image(s, r, c), -1); },
             scale);
    const RunResult r = dir.run(kTovanExe, {"-float", "-nocomb", "-scale", "2", dir / "raw", "out"});
    ASSERT_EQ(r.status, 0) << r.err;
    const RunResult comb = dir.run(kTovanExe, {"-float", dir / "raw", "rss"});
    ASSERT_EQ(comb.status, 0) << comb.err;
    for (int s = 0; s < 2; ++s)
      for (int rep = 0; rep < 4; ++rep) {
        Grid rss(n);
        for (int c = 0; c < 2; ++c) {
          const std::string name = dir / strprintf("out.c%02d.%02d.%04d", c + 1, s + 1, rep + 1);
          const Grid want = image(s, rep, c);
          EXPECT_LT(rel_rms_error(read_float_image(name, n), want, 2 * kSwScale * scale), 1e-3)
              << name;
          for (std::size_t i = 0; i < rss.v.size(); ++i)
            rss.v[i] = std::sqrt(std::norm(rss.v[i]) + std::norm(want.v[i]));
        }
        const std::string name = dir / strprintf("rss.%02d.%04d", s + 1, rep + 1);
        EXPECT_LT(rel_rms_error(read_float_image(name, n), rss, kSwScale * scale), 1e-3) << name;
      }
  }
}

}  // namespace
}  // namespace recontest
