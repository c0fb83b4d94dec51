// Spin-warp record completion, view placement and geometry checks.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "frames.h"
#include "recon_util.h"
#include "sw.h"

namespace recontest {
namespace {

SwParams record(int ndx, int xoscan, int ndy, int oscan, int peorder = 0, int shots = 1) {
  SwParams s;
  s.ndx = ndx;
  s.xoscan = xoscan;
  s.ndy = ndy;
  s.oscan = oscan;
  s.peorder = peorder;
  s.shots = shots;
  s.reps = 2;
  s.nslc = 3;
  s.phases = 1;
  return s;
}

SwParams initialised(SwParams s) {
  begin_capture();
  init_sw(&s);
  end_capture();
  return s;
}

struct PadCase {
  int ndx, xoscan, ndy, oscan;
  int npix, xpad1, xpad2, ypad1, ypad2;
};

TEST(SwInit, MatrixAndPaddings) {
  const PadCase cases[] = {
      {256, 128, 256, 128, 256, 0, 0, 0, 0},
      {256, 128, 192, 64, 256, 0, 0, 64, 0},
      {160, 32, 128, 64, 256, 96, 0, 64, 64},
      {20, 4, 10, 2, 32, 12, 0, 14, 8},
  };
  for (const PadCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ndx << "/" << c.xoscan << " " << c.ndy << "/" << c.oscan);
    const SwParams s = initialised(record(c.ndx, c.xoscan, c.ndy, c.oscan));
    EXPECT_EQ(s.npix, c.npix);
    EXPECT_EQ(s.xpad1, c.xpad1);
    EXPECT_EQ(s.xpad2, c.xpad2);
    EXPECT_EQ(s.ypad1, c.ypad1);
    EXPECT_EQ(s.ypad2, c.ypad2);
    EXPECT_EQ(s.image.n(), c.npix);
  }
}

TEST(SwInit, RecordValuesAndPrintedLine) {
  SwParams s = record(64, 32, 60, 28, 0, 4);
  s.phases = 2;
  s.yoff = 3.0f;
  s.xoff = 5.0f;
  begin_capture();
  init_sw(&s);
  EXPECT_EQ(end_capture(), "reps=2 nslice=3 phases=2 ndx=64 ndy=60 xoscan=32 oscan=28 npix=64\n");
  EXPECT_EQ(s.vpshot, 15);
  EXPECT_EQ(s.headoffset, RDB_HEADER_SIZE_BYTES);
  EXPECT_EQ(s.rawbuf.size(), 2u * 64 * 15);
  EXPECT_EQ(s.shiftflag, 1);
  EXPECT_FLOAT_EQ(s.yoff, static_cast<float>(3.0 * -6.283185307179586 / 64));  // divided by ndx
  EXPECT_EQ(s.xoff, 5.0f);  // the readout offset is in the data: not made again
}

// Lines of the acquisition views 0 .. 7 about the centre line (ndy = 8).
TEST(SwViews, PhaseEncodeOrders) {
  struct Case {
    int peorder;
    std::vector<int> offsets;
  };
  const Case cases[] = {
      {0, {-4, -3, -2, -1, 0, 1, 2, 3}},
      {1, {0, -1, 1, -2, 2, -3, 3, -4}},
      {2, {0, 1, -1, -2, 2, 3, -3, -4}},
      {7, {0, 1, -1, -2, 2, 3, -3, -4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.peorder);
    const SwParams s = initialised(record(16, 8, 8, 4, c.peorder));
    ASSERT_EQ(s.npix, 16);
    ASSERT_EQ(s.ypad1, 4);
    for (int u = 0; u < 8; ++u) EXPECT_EQ(sw_view_line(s, u), 8 + c.offsets[u]) << u;
  }
}

// Paired centre-out with ndy = 2 mod 4: the offsets run from -(ndy/2 - 1) to
// +ndy/2.  With no padding after the data the last line is one past the
// matrix and is placed on line 0, the same line of the periodic transform.
TEST(SwViews, PairedOrderWrapsTheLineBeyondTheMatrix) {
  const SwParams wrap = initialised(record(8, 4, 6, 2, 2));
  ASSERT_EQ(wrap.npix, 8);
  ASSERT_EQ(wrap.ypad1, 2);
  ASSERT_EQ(wrap.ypad2, 0);
  std::vector<int> lines;
  for (int u = 0; u < 6; ++u) lines.push_back(sw_view_line(wrap, u));
  EXPECT_EQ(lines, (std::vector<int>{5, 6, 4, 3, 7, 0}));

  // With padding after the data the line stays where the order puts it.
  const SwParams inside = initialised(record(8, 4, 6, 3, 2));
  ASSERT_EQ(inside.ypad1, 1);
  lines.clear();
  for (int u = 0; u < 6; ++u) lines.push_back(sw_view_line(inside, u));
  EXPECT_EQ(lines, (std::vector<int>{4, 5, 3, 2, 6, 7}));
}

TEST(SwInit, BlockOffsetsAre64Bit) {
  SwParams s = initialised(record(256, 128, 256, 128, 0, 2));
  s.reps = 4000;
  s.nslc = 60;
  s.phases = 2;
  const std::int64_t block = std::int64_t{256} * 128 * 4;
  const std::int64_t shot = 2 * 60 * block;
  const std::int64_t coil = std::int64_t{256} * 256 * 4000 * 60 * 2 * 4;
  EXPECT_EQ(sw_block_offset(s, 59, 3999, 5, 1, 0),
            RDB_HEADER_SIZE_BYTES + 59 * block + std::int64_t{3999} * 2 * shot + 5 * coil + shot);
  // Phase 1 lies nslc blocks into the shot, after the slices of phase 0.
  EXPECT_EQ(sw_block_offset(s, 59, 3999, 5, 1, 1),
            RDB_HEADER_SIZE_BYTES + (59 + 60) * block + std::int64_t{3999} * 2 * shot + 5 * coil +
                shot);
}

// Loop mode 1: repetitions come in groups of nprep inside each shot.  The
// shot step stays a whole group in a last group that is not full, so with 5
// repetitions in groups of 2 the second shot of repetition 5 lies where the
// next coil's data begin; that layout is kept as it stands.
TEST(SwInit, LoopModeOneBlockOffsets) {
  SwParams s = record(4, 2, 4, 2, 0, 2);  // vpshot 2: 32 bytes a block
  s.reps = 5;
  s.nslc = 3;
  s.loopmode = 1;
  s.nprep = 2;
  s = initialised(std::move(s));
  const std::int64_t h = RDB_HEADER_SIZE_BYTES, block = 32, shot = 3 * block;
  const std::int64_t coil = std::int64_t{4} * 4 * 5 * 3 * 4;
  EXPECT_EQ(sw_block_offset(s, 2, 0, 0, 0, 0), h + 2 * block);
  EXPECT_EQ(sw_block_offset(s, 0, 1, 0, 0, 0), h + shot);
  EXPECT_EQ(sw_block_offset(s, 0, 0, 0, 1, 0), h + 2 * shot);
  EXPECT_EQ(sw_block_offset(s, 0, 2, 0, 0, 0), h + 4 * shot);
  EXPECT_EQ(sw_block_offset(s, 1, 4, 0, 1, 0), h + block + 8 * shot + 2 * shot);
  EXPECT_EQ(sw_block_offset(s, 1, 0, 1, 0, 0), h + coil + block);
  EXPECT_EQ(coil, 10 * shot);
}

// Counts from a hostile header can put a block beyond any 64-bit position:
// such a block is reported as -1 (no file holds it), never a wrapped value;
// the record's strides stop at the int range.
TEST(SwInit, BlockOffsetsBeyond64BitsAreMinusOne) {
  SwParams s = record(256, 128, 256, 128, 0, 1);
  s.nslc = 32767;
  s.phases = 2147483647;
  s.reps = 2147483647;
  s = initialised(std::move(s));
  s.shots = 2147483647;
  for (int loopmode : {0, 1}) {
    SCOPED_TRACE(loopmode);
    s.loopmode = loopmode;
    s.nprep = 3;
    EXPECT_EQ(sw_block_offset(s, 0, 1, 0, 0, 0), -1);  // repetition term
    EXPECT_EQ(sw_block_offset(s, 0, 0, 0, 1, 0), -1);  // shot term
    EXPECT_EQ(sw_block_offset(s, 0, 0, 1, 0, 0), -1);  // coil term
    EXPECT_EQ(sw_block_offset(s, 7, 0, 0, 0, 0), RDB_HEADER_SIZE_BYTES + std::int64_t{7} * 256 * 256 * 4);
  }
}

TEST(SwGeometry, RefusesWhatCannotBeReconstructed) {
  struct Case {
    const char* what;
    void (*edit)(SwParams&);
    const char* message;
  };
  const Case cases[] = {
      {"no samples", [](SwParams& s) { s.ndx = 0; }, "ndx = 0, must be at least 1"},
      {"no views", [](SwParams& s) { s.ndy = 0; }, "ndy = 0, must be at least 1"},
      {"no shots", [](SwParams& s) { s.shots = 0; }, "shots = 0, must be at least 1"},
      {"more shots than views", [](SwParams& s) { s.shots = 33; }, "shots = 33 exceeds the 32 views"},
      {"no group", [](SwParams& s) { s.loopmode = 1; s.nprep = -1; }, "nprep = -1 in loop mode 1"},
      {"negative xoscan", [](SwParams& s) { s.xoscan = -3; }, "xoscan = -3"},
      {"negative oscan", [](SwParams& s) { s.oscan = -3; }, "oscan = -3"},
      {"xoscan beyond the centre", [](SwParams& s) { s.xoscan = 20; },
       "xoscan = 20 exceeds half the matrix size 32"},
      {"oscan beyond the centre", [](SwParams& s) { s.oscan = 17; },
       "oscan = 17 exceeds half the matrix size 32"},
      {"matrix too large", [](SwParams& s) { s.ndx = 400; }, "at most 128 after the centre"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SwParams s = record(32, 16, 32, 16);
    c.edit(s);
    const std::string why = sw_geometry_error(s);
    EXPECT_NE(why.find(c.message), std::string::npos) << why;
  }
  EXPECT_EQ(sw_geometry_error(record(32, 16, 32, 16, 1, 32)), "");
}

}  // namespace
}  // namespace recontest
