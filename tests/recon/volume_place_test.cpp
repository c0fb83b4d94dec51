// Where a volume puts the object: the header's in-plane shift moves a spiral
// or EPI image, and a spin-warp image along its lines, while a spin-warp
// image's readout offset is already in the data the scanner recorded; the
// extents given to to3d must follow the image so that the object stays at
// the same place in the volume's millimetres, whatever the image rotation
// and transpose flag of the header.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "epi_sw_util.h"
#include "support/recon/spiral_synth.h"

namespace recontest {
namespace {

using spiral::Design;
using spiral::Geom2d;
using spiral::Phantom;
using spiral::Trajectory;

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

// Writes the raw file at a path with the header's image rotation, transpose
// flag and in-plane shift.
using RawWriter =
    std::function<void(const std::string& path, int imrot, int imtran, float xoff, float yoff)>;

Place place(const RawWriter& write, int npix, const std::vector<std::string>& options, int imrot,
            int imtran, float xoff, float yoff) {
  ReconDir dir;
  spit(dir / "bin/to3d", "#!/bin/sh\necho \"$*\" >\"$0.args\"\n");
  write(dir / "raw", imrot, imtran, xoff, yoff);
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

// Runs the file unshifted and shifted by (xoff, yoff): the image itself
// moves by `moved` file pixels (within `slack` pixels) and the blob stays at
// the same place in the volume's millimetres (within `mm`).
void expect_object_stays(const RawWriter& write, int npix, const std::vector<std::string>& options,
                         int imrot, int imtran, float xoff, float yoff, double moved, double slack,
                         double mm) {
  const Place plain = place(write, npix, options, imrot, imtran, 0, 0);
  const Place shifted = place(write, npix, options, imrot, imtran, xoff, yoff);
  EXPECT_NEAR(std::hypot(shifted.row - plain.row, shifted.col - plain.col), moved, slack);
  EXPECT_NEAR(shifted.a_mm, plain.a_mm, mm);
  EXPECT_NEAR(shifted.r_mm, plain.r_mm, mm);
}

// A small blob off the centre of an n x n image, `along` pixels further
// along the first index.
synth::Grid blob_image(int n, double along = 0) {
  synth::Grid image(n);
  const double cx = n / 2.0 - 0.28 * n + along, cy = n / 2.0 + 0.16 * n;
  for (int x = 0; x < n; ++x)
    for (int y = 0; y < n; ++y)
      image(x, y) = std::exp(-(std::pow(x - cx, 2) + std::pow(y - cy, 2)) / (2 * 1.2 * 1.2));
  return image;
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
    const RawWriter write = [&](const std::string& path, int imrot, int imtran, float x, float y) {
      f.write(path, blob, imrot, imtran, x, y);
    };
    expect_object_stays(write, c.npix, c.options, c.imrot, c.imtran, xoff, yoff,
                        std::hypot(xoff, yoff), 0.5, pixel);
  }
}

// One spin-warp file of a single slice holding a small blob at a fixed place
// in the magnet, as the scanner records it: acquired with the readout
// centred `xoff` pixels off (the receiver demodulated there), the blob lies
// xoff pixels further along the readout in the views than in a centred
// acquisition.
struct SwFile {
  synth::SwGeom g;

  SwFile(int ndx, int xoscan, int ndy, int oscan) {
    g.ndx = ndx;
    g.xoscan = xoscan;
    g.ndy = ndy;
    g.oscan = oscan;
  }

  void write(const std::string& path, int imrot, int imtran, float xoff, float yoff) const {
    // The transform along the lines runs the other way under imtran: the
    // k-space is made for it, so that both give the same image unshifted.
    const synth::Grid k = synth::kspace_of(blob_image(g.npix(), xoff), imtran ? 1 : -1);
    RawFile raw = synth::sw_header(kHeaderSize, g, yoff, imtran);
    raw.i16(rdb::kImrot, static_cast<std::int16_t>(imrot)).f32(rdb::kXoff, xoff);
    synth::put_samples(raw, g.block_offset(0, 0, 0, 0),
                       synth::sw_block(k, g, synth::scale_for(k), 0));
    raw.write(path);
  }
};

// A spin-warp image moves along its lines by the line shift times npix / ndx
// pixels (the shift ramp counts in readout samples), the way the transform
// along the lines runs (-yoff, +yoff under imtran), and along its readout by
// the offset that the data carry.  The extents follow the image, so the blob
// stays where the centred, unshifted acquisition puts it, for every image
// rotation code and transpose flag.
TEST(VolumePlace, SpinWarpShiftKeepsTheObjectInPlace) {
  struct Case {
    int imrot, imtran;
    int ndx, xoscan;
    float xoff, yoff;
  };
  const Case cases[] = {
      {0, 0, 32, 16, 5, -3}, {0, 1, 32, 16, 5, -3}, {1, 0, 32, 16, 5, -3},
      {1, 1, 32, 16, 5, -3}, {2, 0, 32, 16, 5, -3}, {2, 1, 32, 16, 5, -3},
      {3, 0, 32, 16, 5, -3}, {3, 1, 32, 16, 5, -3},
      {0, 0, 32, 16, 6, 0},   // the readout offset alone
      {3, 1, 32, 16, 4, 0},
      {3, 1, 24, 8, 0, 3},    // 24 samples in a 32-pixel image: 4 pixels
      {0, 0, 24, 8, -2, 3},
  };
  const double pixel = 240.0 / 32;  // mm, 24 cm over the 32-pixel image
  for (const Case& c : cases) {
    SCOPED_TRACE("imrot " + std::to_string(c.imrot) + ", imtran " + std::to_string(c.imtran) +
                 ", ndx " + std::to_string(c.ndx) + ", shift " + std::to_string(c.xoff) + " " +
                 std::to_string(c.yoff));
    const SwFile f(c.ndx, c.xoscan, 32, 16);
    ASSERT_EQ(f.g.npix(), 32);
    const RawWriter write = [&](const std::string& path, int imrot, int imtran, float x, float y) {
      f.write(path, imrot, imtran, x, y);
    };
    expect_object_stays(write, 32, {}, c.imrot, c.imtran, c.xoff, c.yoff,
                        std::hypot(c.xoff, c.yoff * 32 / c.ndx), 0.25, pixel / 4);
  }
}

// -noshift drops the shift that the run makes (the line shift), not the
// readout offset that the data carry: the blob still lands where the
// centred acquisition puts it, the image itself moved by the offset alone.
TEST(VolumePlace, SpinWarpReadoutOffsetPlacedUnderNoshift) {
  struct Case {
    int imrot, imtran;
  };
  const double pixel = 240.0 / 32;
  for (const Case c : {Case{0, 0}, Case{3, 1}}) {
    SCOPED_TRACE("imrot " + std::to_string(c.imrot) + ", imtran " + std::to_string(c.imtran));
    const SwFile f(32, 16, 32, 16);
    const RawWriter write = [&](const std::string& path, int imrot, int imtran, float x, float y) {
      f.write(path, imrot, imtran, x, y);
    };
    expect_object_stays(write, 32, {"-noshift"}, c.imrot, c.imtran, 4, -3, 4, 0.25, pixel / 4);
  }
}

// A readout offset on a spin-warp file gives the extents of the field of
// view centred at the offset: with imrot 0 and imtran 0, -ySLAB runs from
// h - xoff p to h + xoff p (p = 240 mm / npix, h = 120 mm - p / 2), also
// when the views are shorter than the matrix.
TEST(VolumePlace, SpinWarpReadoutOffsetInTheExtents) {
  struct Case {
    int ndx, xoscan;
    float xoff;
    const char* slabs;
  };
  const Case cases[] = {
      {32, 16, 4, "-xSLAB 116.250R-116.250L -ySLAB 86.250A-146.250P"},
      {24, 8, -2.5f, "-xSLAB 116.250R-116.250L -ySLAB 135.000A-97.500P"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slabs);
    const SwFile f(c.ndx, c.xoscan, 32, 16);
    ReconDir dir;
    spit(dir / "bin/to3d", "#!/bin/sh\necho \"$*\" >\"$0.args\"\n");
    f.write(dir / "raw", 0, 0, c.xoff, 0);
    const RunResult r = dir.run(kTovanExe, {"-float", "raw", "out"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(slurp(dir / "bin/to3d.args").find(c.slabs), std::string::npos)
        << slurp(dir / "bin/to3d.args");
  }
}

// One single-shot EPI file of a single slice holding a small blob off the
// centre of its npix x npix image, with the header's image rotation,
// transpose flag and shift.
struct EpiFile {
  synth::EpiGeom g;
  synth::Grid image;

  EpiFile(int ndx, int ndy, int oscan) : image(0) {
    g.ndx = ndx;
    g.ndy = ndy;
    g.oscan = oscan;
    image = blob_image(g.npix());
  }

  void write(const std::string& path, int imrot, int imtran, float xoff, float yoff) const {
    // The EPI transform along the lines runs forward whatever the header's
    // transpose flag says.
    const synth::Grid k = synth::kspace_of(image, 1);
    RawFile raw = synth::epi_header(kHeaderSize, g, xoff, yoff);
    raw.i16(rdb::kImrot, static_cast<std::int16_t>(imrot))
        .i16(rdb::kImtran, static_cast<std::int16_t>(imtran));
    raw.data().assign(static_cast<std::size_t>(g.data_bytes()), 0);
    synth::put_samples(raw, g.frame_offset(0, 0, 0, 0, 0),
                       synth::epi_frame(k, g, synth::scale_for(k), 0));
    raw.write(path);
  }
};

// An EPI image moves along both indices, by each shift times npix / ndx
// pixels (both ramps count in readout samples), forward along both (the
// transform along the lines runs forward whatever the header's transpose
// flag); the extents follow the image, so the blob stays where the run
// without the shift puts it, for every image rotation code and transpose
// flag, also when the readout is shorter than the matrix.
TEST(VolumePlace, EpiShiftKeepsTheObjectInPlace) {
  struct Case {
    int imrot, imtran;
    int ndx, ndy, oscan;
    float xoff, yoff;
  };
  const Case cases[] = {
      {0, 0, 32, 32, 16, 5, -3}, {0, 1, 32, 32, 16, 5, -3}, {1, 0, 32, 32, 16, 5, -3},
      {1, 1, 32, 32, 16, 5, -3}, {2, 0, 32, 32, 16, 5, -3}, {2, 1, 32, 32, 16, 5, -3},
      {3, 0, 32, 32, 16, 5, -3}, {3, 1, 32, 32, 16, 5, -3},
      {0, 0, 32, 20, 8, -2, 3},  // fewer lines than the matrix: the shifts still count in ndx
      {0, 0, 24, 24, 12, 3, -3},  // 24 samples in a 32-pixel matrix: 4 pixels each
      {3, 1, 24, 24, 12, 3, -3},  {1, 0, 24, 32, 16, -3, 0},
  };
  const double pixel = 240.0 / 32;  // mm, 24 cm over the 32-pixel image
  for (const Case& c : cases) {
    SCOPED_TRACE("imrot " + std::to_string(c.imrot) + ", imtran " + std::to_string(c.imtran) +
                 ", ndx " + std::to_string(c.ndx) + ", ndy " + std::to_string(c.ndy) +
                 ", shift " + std::to_string(c.xoff) + " " + std::to_string(c.yoff));
    const EpiFile f(c.ndx, c.ndy, c.oscan);
    ASSERT_EQ(f.g.npix(), 32);
    const RawWriter write = [&](const std::string& path, int imrot, int imtran, float x, float y) {
      f.write(path, imrot, imtran, x, y);
    };
    expect_object_stays(write, 32, {}, c.imrot, c.imtran, c.xoff, c.yoff,
                        std::hypot(c.xoff, c.yoff) * 32 / c.ndx, 0.25, pixel / 4);
  }
}

}  // namespace
}  // namespace recontest
