// Where a spiral volume puts the object: the header's in-plane shift moves
// the image, and the extents given to to3d must move with it so that the
// object stays at the same place in the volume's millimetres, whatever the
// image rotation and transpose flag of the header.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "epi_sw_util.h"
#include "support/recon/spiral_synth.h"

namespace recontest {
namespace {

using spiral::Design;
using spiral::Geom2d;
using spiral::Phantom;
using spiral::Trajectory;

// The in-plane extents of the to3d command line: -xSLAB rR-lL along the
// file's columns, -ySLAB aA-pP along its rows.
struct Extents {
  double r = 0, l = 0, a = 0, p = 0;
};

Extents to3d_extents(const std::string& args) {
  Extents e;
  const std::size_t x = args.find("-xSLAB "), y = args.find("-ySLAB ");
  if (x == std::string::npos || y == std::string::npos ||
      std::sscanf(args.c_str() + x, "-xSLAB %lfR-%lfL", &e.r, &e.l) != 2 ||
      std::sscanf(args.c_str() + y, "-ySLAB %lfA-%lfP", &e.a, &e.p) != 2)
    throw std::runtime_error("no extents in the to3d command: " + args);
  return e;
}

// One 2D spiral file of a single slice and repetition holding `object`,
// with the header's image rotation, transpose flag and shift.
struct SpiralFile {
  Geom2d g;
  Design d;
  Trajectory t;
  double scale = 0;

  SpiralFile(int npix, int nl, const Phantom& object) {
    g.npix = npix;
    g.nl = nl;
    begin_capture();  // the design prints its values
    try {
      t = spiral::designed_trajectory(d, npix, nl);
    } catch (...) {
      end_capture();
      throw;
    }
    end_capture();
    g.nsamp = t.nsamp();
    const synth::cd centre = object.kspace(0, 0, npix);
    scale = 24000.0 / std::max(std::abs(centre.real()), std::abs(centre.imag()));
  }

  void write(const std::string& path, const Phantom& object, int imrot, int imtran, float xoff,
             float yoff) const {
    RawFile raw = spiral::spiral2d_header(kHeaderSize, g, d);
    raw.i16(rdb::kImrot, static_cast<std::int16_t>(imrot))
        .i16(rdb::kImtran, static_cast<std::int16_t>(imtran))
        .f32(rdb::kXoff, xoff)
        .f32(rdb::kYoff, yoff);
    raw.data().assign(static_cast<std::size_t>(g.data_bytes()), 0);
    for (int v = 0; v < g.nl; ++v)
      synth::put_samples(raw, g.view_offset(0, 0, v, 0, 0),
                         spiral::view_samples(object, t, v, g.npix, scale));
    raw.write(path);
  }
};

// The centre of the one bright spot of the n x n float image file at
// `path`, in file pixels (row, column): the values of at least a third of
// the peak within 4 pixels of it, weighted.
std::pair<double, double> spot(const std::string& path, int n) {
  const std::string bytes = slurp(path);
  if (bytes.size() != static_cast<std::size_t>(n) * n * 4)
    throw std::runtime_error(path + " has " + std::to_string(bytes.size()) + " bytes");
  std::vector<float> im(static_cast<std::size_t>(n) * n);
  std::memcpy(im.data(), bytes.data(), bytes.size());
  std::size_t at = 0;
  for (std::size_t i = 0; i < im.size(); ++i)
    if (im[i] > im[at]) at = i;
  const int pr = static_cast<int>(at) / n, pc = static_cast<int>(at) % n;
  double w = 0, sr = 0, sc = 0;
  for (int r = std::max(0, pr - 4); r <= std::min(n - 1, pr + 4); ++r)
    for (int c = std::max(0, pc - 4); c <= std::min(n - 1, pc + 4); ++c) {
      const double v = im[static_cast<std::size_t>(r) * n + c];
      if (v < im[at] / 3.0) continue;
      w += v;
      sr += v * r;
      sc += v * c;
    }
  return {sr / w, sc / w};
}

// Runs tovan on a file with the given header values and returns where the
// spot lies in the volume, in millimetres (along the rows from A, along the
// columns from R, the extents' pixel size (r + l) / (npix - 1)); also its
// file pixel, so that a test can tell that the image itself moved.
struct Place {
  double a_mm, r_mm, row, col;
};

Place place(const SpiralFile& f, const Phantom& object, int npix,
            const std::vector<std::string>& options, int imrot, int imtran, float xoff,
            float yoff) {
  ReconDir dir;
  spit(dir / "bin/to3d", "#!/bin/sh\necho \"$*\" >\"$0.args\"\n");
  f.write(dir / "raw", object, imrot, imtran, xoff, yoff);
  std::vector<std::string> args = {"-float"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"raw", "out"});
  const RunResult r = dir.run(kTovanExe, args);
  if (r.status != 0) throw std::runtime_error("tovan failed: " + r.err);
  const Extents e = to3d_extents(slurp(dir / "bin/to3d.args"));
  const double px = (e.r + e.l) / (npix - 1);
  const auto [row, col] = spot(dir / "out.01.0001", npix);
  return {-e.a + row * px, -e.r + col * px, row, col};
}

// A header shift of (5, -3) pixels leaves the blob where the run without it
// puts it, within a pixel, for every image rotation code and transpose flag,
// also with a crop of another size than the header's; the image itself
// moves by the shift's 5.8 pixels.
TEST(VolumePlace, HeaderShiftKeepsTheObjectInPlace) {
  const int n = 64;
  const double pixel = 240.0 / n;  // mm, the header's field of view over its size
  const Phantom blob{{{1.0, -9, -5, 1.8, 1.8, 0, 0, 0}}};
  const SpiralFile f(n, 4, blob);
  struct Case {
    int imrot, imtran;
    std::vector<std::string> options;
    int npix;
  };
  const Case cases[] = {
      {0, 0, {}, 64},  {0, 1, {}, 64},  {1, 0, {}, 64}, {1, 1, {}, 64},
      {2, 0, {}, 64},  {2, 1, {}, 64},  {3, 0, {}, 64}, {3, 1, {}, 64},
      {3, 1, {"-npix", "128"}, 128},    {0, 1, {"-npix", "128"}, 128},
  };
  const float xoff = 5, yoff = -3;
  for (const Case& c : cases) {
    std::string what = "imrot " + std::to_string(c.imrot) + ", imtran " + std::to_string(c.imtran);
    for (const std::string& o : c.options) what += " " + o;
    SCOPED_TRACE(what);
    const Place plain = place(f, blob, c.npix, c.options, c.imrot, c.imtran, 0, 0);
    const Place shifted = place(f, blob, c.npix, c.options, c.imrot, c.imtran, xoff, yoff);
    EXPECT_NEAR(std::hypot(shifted.row - plain.row, shifted.col - plain.col),
                std::hypot(xoff, yoff), 0.5);
    EXPECT_NEAR(shifted.a_mm, plain.a_mm, pixel);
    EXPECT_NEAR(shifted.r_mm, plain.r_mm, pixel);
  }
}

}  // namespace
}  // namespace recontest
