// EPI record completion, geometry checks and the phase-slope estimate.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "epi.h"
#include "fftc.h"
#include "frames.h"
#include "recon_util.h"
#include "shell.h"
#include "vec.h"

namespace recontest {
namespace {

EpiParams record(int ndx, int ndy, int oscan, int skip = 0) {
  EpiParams e;
  e.ndx = ndx;
  e.ndy = ndy;
  e.oscan = oscan;
  e.skip = skip;
  e.reps = 3;
  e.nslc = 5;
  e.necho = 2;
  e.nl = 1;
  e.frsize = (ndy + 1) * (ndx + skip);
  return e;
}

struct PadCase {
  int ndx, ndy, oscan;
  int npix, xpad1, xpad2, ypad1, ypad2;
};

TEST(EpiInit, MatrixAndPaddings) {
  const PadCase cases[] = {
      {64, 64, 32, 64, 0, 0, 0, 0},
      {64, 40, 8, 64, 0, 0, 24, 0},    // data line 8 on matrix line 32
      {64, 36, 8, 64, 0, 0, 24, 4},
      {64, 60, 40, 64, 0, 0, 0, 4},    // ypad2 12 clipped to 4
      {101, 64, 32, 128, 13, 14, 32, 32},
      {3, 1, 0, 4, 0, 1, 2, 1},
  };
  for (const PadCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ndx << "x" << c.ndy << " oscan " << c.oscan);
    EpiParams e = record(c.ndx, c.ndy, c.oscan);
    begin_capture();
    init_epi(&e);
    end_capture();
    EXPECT_EQ(e.npix, c.npix);
    EXPECT_EQ(e.xpad1, c.xpad1);
    EXPECT_EQ(e.xpad2, c.xpad2);
    EXPECT_EQ(e.ypad1, c.ypad1);
    EXPECT_EQ(e.ypad2, c.ypad2);
    EXPECT_EQ(e.image.n(), c.npix);
    EXPECT_EQ(e.rotfac.m(), 2);  // forward and reversed lines
    EXPECT_EQ(e.linebuf.size(), 2u * static_cast<std::size_t>(e.frsize));
  }
}

TEST(EpiInit, RecordValuesAndPrintedLines) {
  EpiParams e = record(64, 64, 32, 6);
  e.nl = 2;
  e.xoff = 2.0f;
  e.headfudge = 7;
  begin_capture();
  init_epi(&e);
  const std::string out = end_capture();
  EXPECT_EQ(out, strprintf("INIT: headoffset=%d headfudge=7 RDB_HEADER_SIZE_BYTES = %d\n"
                           "ndx=64 ndy=64 nl=2 npix=64 frsize=4550\n"
                           "xpad1=0 xpad2=0 ypad1=0 ypad2=0\n",
                           RDB_HEADER_SIZE_BYTES, RDB_HEADER_SIZE_BYTES));
  EXPECT_EQ(e.vpshot, 32);
  EXPECT_EQ(e.linelen, 70);
  EXPECT_EQ(e.lastref, 1);
  EXPECT_EQ(e.headoffset, RDB_HEADER_SIZE_BYTES);
  EXPECT_EQ(e.nedge, 2);
  EXPECT_EQ(e.pcflag, 1);
  EXPECT_EQ(e.shiftflag, 1);
  EXPECT_FLOAT_EQ(e.xoff, static_cast<float>(2.0 * -6.283185307179586 / 64));
  EXPECT_EQ(e.yoff, 0.0f);
}

TEST(EpiInit, FrameOffsetsAre64Bit) {
  EpiParams e = record(128, 128, 64, 0);
  e.reps = 30000;
  e.nslc = 30;
  e.necho = 1;
  e.headoffset = RDB_HEADER_SIZE_BYTES;
  const std::int64_t frame = std::int64_t{129} * 128 * 4;
  // Coil 3, repetition 29999, slice 29: far beyond 2^31 bytes.
  EXPECT_EQ(epi_frame_offset(e, 29, 0, 29999, 3, 0),
            RDB_HEADER_SIZE_BYTES + 29 * frame + std::int64_t{29999} * 30 * frame +
                3 * (std::int64_t{30000} * 30 * frame));
}

// Loop mode 1: repetitions come in groups of nprep inside each shot, and the
// shot step is a whole group even for a last group that is not full.
TEST(EpiInit, LoopModeOneFrameOffsets) {
  EpiParams e = record(2, 2, 0);
  e.frsize = 10;  // 40 bytes a frame
  e.nslc = 2;
  e.necho = 1;
  e.nl = 2;
  e.reps = 3;
  e.loopmode = 1;
  e.nprep = 2;
  e.headoffset = 1000;
  struct Case {
    int slice, rep, coil, shot;
    std::int64_t offset;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 1000},
      {1, 0, 0, 0, 1000 + 40},
      {0, 1, 0, 0, 1000 + 2 * 40},               // next in the group
      {0, 0, 0, 1, 1000 + 4 * 40},               // a group of 2 reps x 2 slices on
      {1, 2, 0, 1, 1000 + 40 + 8 * 40 + 4 * 40}, // second group after both shots of the first
      {0, 0, 1, 0, 1000 + 3 * 2 * 40},           // coil stride: reps x slices x echoes frames
  };
  for (const Case& c : cases)
    EXPECT_EQ(epi_frame_offset(e, c.slice, 0, c.rep, c.coil, c.shot), c.offset)
        << c.slice << " " << c.rep << " " << c.coil << " " << c.shot;
}

// Counts from a hostile header can put a frame beyond any 64-bit position:
// such a frame is reported as -1 (no file holds it), never a wrapped value.
TEST(EpiInit, FrameOffsetsBeyond64BitsAreMinusOne) {
  EpiParams e = record(256, 256, 128, 0);
  e.frsize = 65535;
  e.nslc = 32767;
  e.necho = 32767;
  e.reps = 32767;
  e.nl = 2147483647;
  e.headoffset = RDB_HEADER_SIZE_BYTES;
  for (int loopmode : {0, 1}) {
    SCOPED_TRACE(loopmode);
    e.loopmode = loopmode;
    e.nprep = 1;
    EXPECT_EQ(epi_frame_offset(e, 0, 0, 1, 0, 0), -1);          // repetition term
    EXPECT_EQ(epi_frame_offset(e, 0, 0, 0, 0, 2147483647), -1); // shot term
    EXPECT_EQ(epi_frame_offset(e, 2147483647, 0, 0, 0, 0), -1); // slice term
    EXPECT_EQ(epi_frame_offset(e, 0, 0, 0, 65535, 0), -1);      // coil term
    EXPECT_EQ(epi_frame_offset(e, 0, 5, 0, 0, 0),
              RDB_HEADER_SIZE_BYTES + std::int64_t{5} * 65535 * 4);
  }
}

// A reference read whose frame lies beyond the 64-bit range is short of
// data; it never reads from some wrapped position of the file.
TEST(EpiInitDeathTest, ReferenceLinesBeyond64BitsAreShortOfData) {
  EpiParams e = record(256, 256, 200, 0);  // the reference lines 200 kB into the frame
  e.reps = 32767;
  e.nslc = 32767;
  e.necho = 32767;
  e.nl = 2147483647;
  begin_capture();
  init_epi(&e);
  end_capture();
  std::FILE* fp = std::tmpfile();
  ASSERT_NE(fp, nullptr);
  const std::vector<char> zeros(1 << 20, 0);  // holds the lines after -1 + 200 kB
  std::fwrite(zeros.data(), 1, zeros.size(), fp);
  e.fp = fp;
  EXPECT_EXIT(load_epi_ref(&e, 0, 0, 1, 0), testing::ExitedWithCode(1), "Short of data!");
  std::fclose(fp);
}

// The frame that load_epi_ref reads serves load_epi of the same image only:
// another image's load_epi reads its own frame, and a frame cut off after an
// image was read is short of data for the next image, with the reference
// read or without it.
TEST(EpiInitDeathTest, EveryImageReadsItsFramesFromTheFile) {
  EpiParams e = record(4, 4, 2);
  e.reps = 2;
  e.nslc = 1;
  e.necho = 1;
  begin_capture();
  init_epi(&e);
  end_capture();
  // Every sample of repetition r's frame holds r + 1 in both parts.
  std::vector<std::int16_t> file(e.headoffset / 2, 0);
  for (std::int16_t r = 1; r <= 2; ++r) file.insert(file.end(), 2 * static_cast<std::size_t>(e.frsize), r);
  std::FILE* fp = std::tmpfile();
  ASSERT_NE(fp, nullptr);
  ASSERT_EQ(std::fwrite(file.data(), 2, file.size(), fp), file.size());
  ASSERT_EQ(std::fflush(fp), 0);
  e.fp = fp;
  const float* first_sample = e.image[e.xpad1][e.ypad1];
  load_epi_ref(&e, 0, 0, 0, 0);
  load_epi(&e, 0, 0, 1, 0);
  EXPECT_EQ(first_sample[0], 2.0f);
  load_epi_ref(&e, 0, 0, 1, 0);
  load_epi(&e, 0, 0, 1, 0);
  ASSERT_EQ(ftruncate(fileno(fp), static_cast<off_t>(2 * file.size() - 4)), 0);
  EXPECT_EXIT(load_epi(&e, 0, 0, 1, 0), testing::ExitedWithCode(1), "Short of data!");
  EXPECT_EXIT(load_epi_ref(&e, 0, 0, 1, 0), testing::ExitedWithCode(1), "Short of data!");
  std::fclose(fp);
}

struct BadCase {
  const char* what;
  void (*edit)(EpiParams&);
  const char* message;  // part of the expected message
};

TEST(EpiGeometry, RefusesWhatCannotBeReconstructed) {
  const BadCase cases[] = {
      {"no samples", [](EpiParams& e) { e.ndx = 0; }, "ndx = 0, must be at least 1"},
      {"no lines", [](EpiParams& e) { e.ndy = -1; }, "ndy = -1, must be at least 1"},
      {"no shots", [](EpiParams& e) { e.nl = 0; }, "nl = 0, must be at least 1"},
      {"empty frame", [](EpiParams& e) { e.frsize = 0; }, "frsize = 0, must be at least 1"},
      {"no group", [](EpiParams& e) { e.loopmode = 1; e.nprep = 0; }, "nprep = 0 in loop mode 1"},
      {"negative skip", [](EpiParams& e) { e.skip = -2; }, "skip = -2"},
      {"negative oscan", [](EpiParams& e) { e.oscan = -1; }, "oscan = -1"},
      {"matrix too large", [](EpiParams& e) { e.ndx = 300; }, "at most 256"},
      {"references outside the frame", [](EpiParams& e) { e.oscan = 40; },
       "reference lines 40 and 41 of 32 samples end at sample 1344, beyond the frame of 1056"},
      {"references at the largest oscan", [](EpiParams& e) { e.oscan = 2147483647; },
       "reference lines 2147483647 and 2147483648 of 32 samples end at sample 68719476768"},
      {"data outside the frame", [](EpiParams& e) { e.skip = 4; },
       "32 data lines of 36 samples (kept 32, skip 4) need 1186 samples"},
      {"frame one sample short", [](EpiParams& e) { e.frsize -= 1; }, "need 1056 samples"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    EpiParams e = record(32, 32, 16);
    c.edit(e);
    const std::string why = epi_geometry_error(e);
    EXPECT_NE(why.find(c.message), std::string::npos) << why;
  }
  // The frame of exactly (ndy + 1) lines fits, with the references at the end too.
  EpiParams ok = record(32, 32, 31);
  EXPECT_EQ(epi_geometry_error(ok), "");
  ok.oscan = 0;
  EXPECT_EQ(epi_geometry_error(ok), "");
}

// find_slope measures the phase step of reference line 1 relative to line 0
// between neighbouring positions, skipping positions where a line is 0; with
// nothing usable it gives 0.
TEST(EpiSlope, FindSlope) {
  EpiParams e;
  e.npix = 32;
  e.nedge = 2;
  e.refline = ft_alloc(32, 2, 2);
  EXPECT_EQ(find_slope(&e), 0.0f);

  for (int x = 0; x < 32; ++x) {
    const double a = 1.0 + 0.02 * x;
    e.refline[x][0][0] = static_cast<float>(a * std::cos(0.4 - 0.1 * x));
    e.refline[x][0][1] = static_cast<float>(a * std::sin(0.4 - 0.1 * x));
    e.refline[x][1][0] = static_cast<float>(std::cos(0.3 * x - 0.1 * x));
    e.refline[x][1][1] = static_cast<float>(std::sin(0.3 * x - 0.1 * x));
  }
  e.refline[7][1][0] = e.refline[7][1][1] = 0.0f;    // unusable position
  e.refline[0][0][0] = 1e6f;                         // outside the edges: ignored
  EXPECT_NEAR(find_slope(&e), 0.3, 1e-5);
}

// Without the transforms (-noft) the correction factors still multiply the
// data lines, and only them; without the correction nothing changes.
// epift folds the exchanges of halves of its two centred transforms into
// one pass that also applies the phase correction: the same bits as the
// centred transforms with every data line multiplied by its factor in
// between (the complex product in double, rounded to float), with padding
// lines, an odd reference line, an x shift and either direction.
TEST(EpiTransform, FoldedExchangesKeepEveryBit) {
  struct Case {
    int ndx, ndy, oscan, skip;
    float xoff;
  };
  const Case cases[] = {{48, 40, 21, 3, 2.5f}, {64, 64, 32, 0, 0.0f}, {16, 10, 3, 1, -1.0f}};
  for (const Case& c : cases) {
    EpiParams e = record(c.ndx, c.ndy, c.oscan, c.skip);
    e.xoff = c.xoff;
    begin_capture();
    init_epi(&e);
    end_capture();
    make_rot(&e, 0.21, 0.0, 0);
    const int n = e.npix;
    const std::size_t floats = 2 * static_cast<std::size_t>(n) * n;
    std::mt19937 gen(static_cast<unsigned>(n + c.ndy));
    std::uniform_real_distribution<float> u(-3000.0f, 3000.0f);
    for (int pc : {1, 0})
      for (int dir : {1, 0}) {
        SCOPED_TRACE(testing::Message() << c.ndx << "x" << c.ndy << " pc " << pc << " dir " << dir);
        e.pcflag = pc;
        std::vector<float> want(floats);
        for (auto& x : want) x = u(gen);
        std::memcpy(e.image.data(), want.data(), floats * sizeof(float));
        fftc_many(want.data(), n, 2 * n, 1, n, 2);
        for (int x = 0; pc && x < n; ++x)
          for (int k = 0; k < e.ndy; ++k) {
            const int t = k <= e.oscan ? k : k + 1;  // acquired line
            const float* f = e.rotfac[x][t % 2];
            float* z = want.data() + (static_cast<std::size_t>(x) * n + e.ypad1 + k) * 2;
            const double zr = z[0], zi = z[1];
            z[0] = static_cast<float>(zr * f[0] - zi * f[1]);
            z[1] = static_cast<float>(zr * f[1] + zi * f[0]);
          }
        fftc_many(want.data(), n, 2, dir ? 1 : -1, n, 2 * n);
        epift(&e, dir, 0);
        EXPECT_EQ(std::memcmp(e.image.data(), want.data(), floats * sizeof(float)), 0);
      }
  }
}

TEST(EpiTransform, NoTransformStillAppliesTheFactorsToDataLines) {
  EpiParams e = record(8, 6, 3);  // npix 8, data lines on matrix lines 1 .. 6
  begin_capture();
  init_epi(&e);
  end_capture();
  ASSERT_EQ(e.ypad1, 1);
  ASSERT_EQ(e.ypad2, 1);
  auto value = [](int x, int y) { return std::pair<float, float>(1.0f + x, 0.5f * y - 1.0f); };
  auto fill = [&] {
    for (int x = 0; x < 8; ++x)
      for (int y = 0; y < 8; ++y) {
        e.image[x][y][0] = value(x, y).first;
        e.image[x][y][1] = value(x, y).second;
      }
  };
  make_rot(&e, 0.25, 0.0, 0);
  for (int pc : {1, 0}) {
    SCOPED_TRACE(pc);
    e.pcflag = pc;
    fill();
    epift(&e, 1, 1);
    for (int x = 0; x < 8; ++x)
      for (int y = 0; y < 8; ++y) {
        std::complex<double> want(value(x, y).first, value(x, y).second);
        const int k = y - 1;
        if (pc && k >= 0 && k < 6) {
          const int t = k <= 3 ? k : k + 1;  // acquired line
          const double sigma = t % 2 ? -1.0 : 1.0;
          want *= std::polar(1.0, sigma * 0.25 * (x - 4));
        }
        EXPECT_NEAR(e.image[x][y][0], want.real(), 1e-5) << x << "," << y;
        EXPECT_NEAR(e.image[x][y][1], want.imag(), 1e-5) << x << "," << y;
      }
  }
}

// The table entry printer: headers before entry 0, line breaks every 10
// entries (5 with the frequency) and a blank line every 50 (25).
TEST(EpiReport, TableEntries) {
  testing::internal::CaptureStderr();
  print_time_shift(1.234, 0, 0, 0);
  print_time_shift(-2.5, 0, 0, 3);
  print_time_shift(7.0, 0, 0, 10);
  print_time_shift(0.125, 0, 0, 50);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\n Time shift in microseconds\n\n\n  1.23 "
            " -2.50 "
            "\n  7.00 "
            "\n\n  0.12 ");
  testing::internal::CaptureStderr();
  print_time_shift(1.0, 63.875, 1, 0);
  print_time_shift(2.0, -1.5, 1, 5);
  print_time_shift(3.0, 0.0, 1, 25);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\n Time shift in microseconds, and center frequency in Hz\n\n\n  1.00: 63.88  "
            "\n  2.00: -1.50  "
            "\n\n  3.00:  0.00  ");
}

}  // namespace
}  // namespace recontest
