// Positions of the spiral data in the raw file (frames.cpp): the 2D frames,
// the skip from one interleave to the next, the 3D echo trains, and
// positions beyond the 64-bit range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "frames.h"
#include "params.h"

namespace {

constexpr std::int64_t kHeader = RDB_HEADER_SIZE_BYTES;
constexpr std::int64_t kFrame = 40;  // 10 samples of 4 bytes

// 2D: 3 slices, 2 echoes, 2 interleaves, 4 repetitions; 48 frames a receiver.
void layout2d(int loopmode_, int nprep_) {
  reset_run_parameters();
  rhfrsize = 10;
  nslc = 3;
  rhnecho = 2;
  nl = 2;
  reps = 4;
  rhnframes = nl * reps;
  loopmode = loopmode_;
  nprep = nprep_;
}

// 3D: 4 kz planes read by trains of 2 echoes (2 shots an interleave), 2
// interleaves, 4 repetitions; 32 frames a receiver.
void layout3d(int nprep_) {
  reset_run_parameters();
  rhfrsize = 10;
  nslc = 4;
  etl = 2;
  nl = 2;
  reps = 4;
  nprep = nprep_;
}

// The blocks at `starts`, `block` bytes each, fill the data after the
// header without a gap or an overlap.
void expect_tiling(std::vector<std::int64_t> starts, std::int64_t block) {
  std::sort(starts.begin(), starts.end());
  for (std::size_t i = 0; i < starts.size(); ++i)
    ASSERT_EQ(starts[i], kHeader + static_cast<std::int64_t>(i) * block) << i;
}

TEST(SpiralFrames, TwoDFramePositions) {
  struct Case {
    const char* what;
    int loopmode, nprep, slice, echo, view, rep, coil;
    std::int64_t frame;  // frames after the header
  };
  const Case cases[] = {
      {"first frame", 0, 1, 0, 0, 0, 0, 0, 0},
      {"echoes of a slice side by side", 0, 1, 0, 1, 0, 0, 0, 1},
      {"next slice after both echoes", 0, 1, 1, 0, 0, 0, 0, 2},
      {"next interleave after every slice", 0, 1, 0, 0, 1, 0, 0, 6},
      {"next repetition after both interleaves", 0, 1, 0, 0, 0, 1, 0, 12},
      {"next receiver after 48 frames", 0, 1, 0, 0, 0, 0, 1, 48},
      {"last frame of receiver 1", 0, 1, 2, 1, 1, 3, 1, 95},
      {"loop mode 1: repetitions of a group side by side", 1, 2, 0, 0, 0, 1, 0, 6},
      {"loop mode 1: next interleave after the group", 1, 2, 0, 0, 1, 0, 0, 12},
      {"loop mode 1: next group after every interleave", 1, 2, 0, 0, 0, 2, 0, 24},
      {"loop mode 1: last frame of receiver 0", 1, 2, 2, 1, 1, 3, 0, 47},
      {"loop mode 1: receiver 2", 1, 2, 1, 1, 1, 3, 2, 96 + 45},
  };
  for (const Case& c : cases) {
    layout2d(c.loopmode, c.nprep);
    EXPECT_EQ(frame_offset2d(c.slice, c.echo, c.view, c.rep, c.coil), kHeader + c.frame * kFrame)
        << c.what;
  }
}

// Every frame of three receivers has a place of its own, and the skip after
// a frame leads to the frame of the next interleave.
TEST(SpiralFrames, TwoDFramesTileTheDataAndTheSkipFindsTheNextInterleave) {
  struct Mode {
    int loopmode, nprep;
    std::int64_t skip;  // bytes
  };
  for (const Mode m : {Mode{0, 1, 5 * kFrame}, Mode{1, 2, 11 * kFrame}, Mode{1, 4, 23 * kFrame}}) {
    SCOPED_TRACE(testing::Message() << "loop mode " << m.loopmode << ", nprep " << m.nprep);
    layout2d(m.loopmode, m.nprep);
    EXPECT_EQ(interleave_skip2d(), m.skip);
    std::vector<std::int64_t> starts;
    for (int c = 0; c < 3; ++c)
      for (int s = 0; s < nslc; ++s)
        for (int e = 0; e < rhnecho; ++e)
          for (int r = 0; r < reps; ++r)
            for (int v = 0; v < nl; ++v) {
              const std::int64_t at = frame_offset2d(s, e, v, r, c);
              starts.push_back(at);
              if (v + 1 < nl) {
                EXPECT_EQ(frame_offset2d(s, e, v + 1, r, c), at + kFrame + m.skip);
              }
            }
    expect_tiling(starts, kFrame);
  }
}

TEST(SpiralFrames, ThreeDTrainPositions) {
  struct Case {
    const char* what;
    int nprep, rep, view, shot, coil;
    std::int64_t frame;  // frames after the header
  };
  const Case cases[] = {
      {"first train", 1, 0, 0, 0, 0, 0},
      {"next shot one train on", 1, 0, 0, 1, 0, 2},
      {"next interleave after both shots", 1, 0, 1, 0, 0, 4},
      {"next repetition after both interleaves", 1, 1, 0, 0, 0, 8},
      {"next receiver after 32 frames", 1, 0, 0, 0, 1, 32},
      {"last train of receiver 1", 1, 3, 1, 1, 1, 62},
      {"groups of 2: repetitions of a group side by side", 2, 1, 0, 0, 0, 2},
      {"groups of 2: next shot after the group", 2, 0, 0, 1, 0, 4},
      {"groups of 2: next interleave after both shots", 2, 0, 1, 0, 0, 8},
      {"groups of 2: next group after both interleaves", 2, 2, 0, 0, 0, 16},
      {"groups of 2: last train of receiver 1", 2, 3, 1, 1, 1, 62},
  };
  for (const Case& c : cases) {
    layout3d(c.nprep);
    EXPECT_EQ(shot_offset3d(c.rep, c.view, c.shot, c.coil), kHeader + c.frame * kFrame) << c.what;
  }
}

TEST(SpiralFrames, ThreeDTrainsTileTheData) {
  for (int nprep_ : {1, 2, 4}) {
    SCOPED_TRACE(nprep_);
    layout3d(nprep_);
    std::vector<std::int64_t> starts;
    for (int c = 0; c < 3; ++c)
      for (int r = 0; r < reps; ++r)
        for (int v = 0; v < nl; ++v)
          for (int s = 0; s < nslc / etl; ++s) starts.push_back(shot_offset3d(r, v, s, c));
    expect_tiling(starts, etl * kFrame);
  }
}

// Counts from a hostile header can put data beyond any 64-bit position: the
// position is -1 (no file holds it), never a wrapped value.  Receiver 0 is
// in range where the distance from one receiver to the next alone is not.
TEST(SpiralFrames, PositionsBeyond64BitsAreMinusOne) {
  constexpr int kMax = 2147483647;
  for (int loopmode_ : {0, 1}) {
    SCOPED_TRACE(loopmode_);
    reset_run_parameters();
    rhfrsize = 65535;
    nslc = 32767;
    rhnecho = 32767;
    rhnframes = 32767;
    nl = kMax;
    loopmode = loopmode_;
    nprep = loopmode_ == 1 ? kMax : 1;
    const std::int64_t frame = std::int64_t{65535} * 4;
    const std::int64_t stride = frame * 32767 * 32767 * 32767;  // just below 2^63
    EXPECT_EQ(frame_offset2d(0, 0, 0, 0, 65535), -1);           // receiver term
    EXPECT_EQ(frame_offset2d(0, 0, 0, 0, 1), kHeader + stride);
    EXPECT_EQ(frame_offset2d(0, 0, 1, 0, 0), loopmode_ == 1 ? -1 : kHeader + 32767 * 32767 * frame);
    EXPECT_EQ(frame_offset2d(0, 0, 0, loopmode_ == 1 ? kMax : 1, 0), -1);  // repetition term
    EXPECT_EQ(interleave_skip2d(), loopmode_ == 1 ? -1 : (32767 * 32767 - 1) * frame);
    rhnframes = kMax;
    EXPECT_EQ(frame_offset2d(0, 5, 0, 0, 1), -1);
    EXPECT_EQ(frame_offset2d(0, 5, 0, 0, 0), kHeader + 5 * frame);
  }

  reset_run_parameters();
  rhfrsize = 65535;
  nslc = 32767;
  etl = 1;
  nl = kMax;
  reps = kMax;
  nprep = 1;
  const std::int64_t frame = std::int64_t{65535} * 4;
  EXPECT_EQ(shot_offset3d(0, 0, 0, 1), -1);     // receiver term
  EXPECT_EQ(shot_offset3d(1, 0, 0, 0), -1);     // repetition term
  EXPECT_EQ(shot_offset3d(0, kMax, 0, 0), -1);  // interleave term
  EXPECT_EQ(shot_offset3d(0, 1, 5, 0), kHeader + (32767 + 5) * frame);
}

}  // namespace
