// Spiral drivers: the kz order of the echo trains and the geometries that
// are refused before any data is read.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "params.h"
#include "recon_util.h"
#include "spiral.h"
#include "support/recon/rawfile.h"
#include "support/recon/spiral_synth.h"

namespace {

using namespace recontest;
using namespace recontest::rdb;

std::vector<int> planes(int nslc_, int etl_, int kzpat_) {
  nslc = nslc_;
  etl = etl_;
  kzpat = kzpat_;
  zshots = nslc / etl;
  kzzig = etl == nslc && kzpat == 1 ? 1 : 0;
  std::vector<int> out;
  for (int s = 0; s < zshots; ++s)
    for (int e = 0; e < etl; ++e) out.push_back(kz_plane(e, s));
  return out;
}

TEST(KzOrder, ThePatterns) {
  struct Case {
    const char* what;
    int nslc, etl, kzpat;
    std::vector<int> want;  // shot 0's echoes, then shot 1's, ...
  };
  const Case cases[] = {
      {"one shot centre out, alternating", 8, 8, 1, {4, 3, 5, 2, 6, 1, 7, 0}},
      {"one shot, odd count", 5, 5, 1, {2, 1, 3, 0, 4}},
      {"two shots centre out", 8, 4, 0, {4, 5, 6, 7, 3, 2, 1, 0}},
      {"two shots centre out, kzpat 1", 8, 4, 1, {4, 5, 6, 7, 3, 2, 1, 0}},
      {"four shots centre out", 8, 2, 0, {4, 6, 3, 1, 5, 7, 2, 0}},
      {"interleaved shots", 8, 2, 2, {0, 4, 1, 5, 2, 6, 3, 7}},
      // One shot with kzpat 0: a step of 0, every echo in the centre plane.
      {"one shot, kzpat 0", 4, 4, 0, {2, 2, 2, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(planes(c.nslc, c.etl, c.kzpat), c.want) << c.what;
}

// Every plane is reached once when the shots tile the stack.
TEST(KzOrder, ShotsTileTheStack) {
  for (int nslc_ : {4, 8, 16, 32})
    for (int etl_ = 1; etl_ <= nslc_; etl_ *= 2)
      for (int kzpat_ : {1, 2}) {
        if (kzpat_ == 1 && etl_ != nslc_ && (nslc_ / etl_) % 2 == 1) continue;
        const auto p = planes(nslc_, etl_, kzpat_);
        const std::set<int> s(p.begin(), p.end());
        EXPECT_EQ(s.size(), static_cast<std::size_t>(nslc_)) << nslc_ << " " << etl_ << " " << kzpat_;
        EXPECT_EQ(*s.begin(), 0);
        EXPECT_EQ(*s.rbegin(), nslc_ - 1);
      }
}

const char* exe() { return RDB_HEADER_SIZE_BYTES == 66072 ? TOVAN_EXE : TOVAN61464_EXE; }

// An old-layout spiral header with a valid design; `type` 0 or 2.
RawFile spiral_header(float type, int slices, int etl_or_bmap, float nprep_) {
  RawFile f(RDB_HEADER_SIZE_BYTES);
  f.f32(kRev, 36.0f).f32(216, type).i16(kSlices, static_cast<std::int16_t>(slices));
  f.i16(kEchoes, 1).i16(kFrames, 2).u16(kFrameSize, 400).i16(kImageSize, 32);
  f.i16(kFirstRcv, 0).i16(kLastRcv, 0).f32(kReps, 2.0f).f32(kFov, 24.0f).f32(kGamp, 2.2f);
  f.f32(kGslew, 15.0f).f32(kDts, 4.0f).f32(228, 32.0f).f32(232, 8.0f);
  f.f32(272, static_cast<float>(etl_or_bmap)).f32(1108, nprep_);
  return f;
}

TEST(SpiralGeometry, RefusedBeforeReading) {
  TempDir d;
  struct Case {
    const char* what;
    RawFile file;
    std::vector<std::string> opts;
    std::string err;
  };
  const std::string why = "Cannot reconstruct these spiral data: ";
  std::vector<Case> cases;
  cases.push_back({"3D without echo train", spiral_header(2.0f, 4, 0, 1.0f), {},
                   why + "echo train length 0 does not fit 4 slices\n"});
  cases.push_back({"3D train longer than the stack", spiral_header(2.0f, 4, 8, 1.0f), {},
                   why + "echo train length 8 does not fit 4 slices\n"});
  cases.push_back({"3D without repetitions per group", spiral_header(2.0f, 4, 4, 0.0f), {},
                   why + "0 repetitions per group\n"});
  RawFile loop1 = spiral_header(0.0f, 2, 0, 0.0f);
  loop1.f32(248, 1.0f);
  cases.push_back({"2D loop mode 1 without groups", loop1, {},
                   why + "loop mode 1 with 0 repetitions per group\n"});
  cases.push_back({"2D field map without echo time difference", spiral_header(0.0f, 2, 1, 1.0f), {},
                   why + "field map with an echo time difference of 0 us\n"});
  cases.push_back({"2D last slice beyond the file", spiral_header(0.0f, 2, 0, 1.0f), {"-sl2", "3"},
                   why + "last slice 3 is beyond the 2 slices of the file\n"});
  cases.push_back({"2D first slice below 1", spiral_header(0.0f, 2, 0, 1.0f), {"-sl1", "0"},
                   why + "first slice 0 is below 1\n"});
  for (auto& c : cases) {
    c.file.write(d / "raw");
    std::vector<std::string> args = c.opts;
    args.push_back("raw");
    args.push_back("out");
    const auto r = run_program(exe(), args, d.path());
    EXPECT_EQ(r.status, 1) << c.what << r.out;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.out.find("done with init"), std::string::npos) << c.what;
  }
}

// A file that ends inside a frame set stops with "Short of data!" before any
// image is written, saying which -reps the file holds.
TEST(SpiralGeometry, ShortFileStopsWithStatusOne) {
  TempDir d;
  RawFile f = spiral_header(0.0f, 1, 0, 1.0f);
  f.i16(kFrames, 2).f32(kReps, 2.0f);
  // One repetition and half of the next: 8 + 4 frames of 400 samples.
  f.sample(12 * 400 - 1, 0, 0);
  f.write(d / "raw");
  const auto r = run_program(exe(), {"-noimgfiles", "0", "raw", "out"}, d.path());
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(r.err,
            "Short of data!\nThe selected images need " + std::to_string(RDB_HEADER_SIZE_BYTES + 16 * 1600) +
                " bytes of raw data; the file holds " + std::to_string(RDB_HEADER_SIZE_BYTES + 12 * 1600) +
                " bytes.\n-reps 1 would reconstruct the repetitions that the file holds.\n");
  EXPECT_NE(r.out.find("done with init"), std::string::npos);
  EXPECT_EQ(r.out.find("Slice 1"), std::string::npos);
  EXPECT_FALSE(fs::exists(d / "out.01.0001"));
  EXPECT_FALSE(fs::exists(d / "out.01.0002"));
}

// The data that a run needs end with the last frame that the driver reads:
// the last receiver's last frame (2D) or last echo train (3D).  A file 4
// bytes short of that end is refused before anything is read, naming it.
TEST(SpiralGeometry, NeededDataEndWithTheLastRead) {
  TempDir d;
  spiral::Geom2d g2;
  g2.npix = 32;
  g2.nsamp = 400;
  g2.nl = 4;
  g2.nslc = 2;
  g2.reps = 2;
  g2.ncoil = 2;
  spiral::Geom2d groups2 = g2;
  groups2.loopmode = 1;
  groups2.nprep = 2;
  spiral::Geom3d g3;
  g3.nsamp = 400;
  g3.nl = 2;
  g3.nslc = 4;
  g3.etl = 2;  // two shots an interleave
  g3.reps = 2;
  g3.ncoil = 2;
  spiral::Geom3d groups3 = g3;
  groups3.nprep = 2;
  struct Case {
    const char* what;
    RawFile file;
    std::int64_t data;
  };
  const int h = RDB_HEADER_SIZE_BYTES;
  std::vector<Case> cases = {
      {"2D, two receivers", spiral::spiral2d_header(h, g2), g2.data_bytes()},
      {"2D loop mode 1, two receivers", spiral::spiral2d_header(h, groups2), groups2.data_bytes()},
      {"3D, two shots, two receivers", spiral::spiral3d_header(h, g3), g3.data_bytes()},
      {"3D in groups of 2, two receivers", spiral::spiral3d_header(h, groups3), groups3.data_bytes()},
  };
  for (Case& c : cases) {
    c.file.data().assign(static_cast<std::size_t>(c.data - 4), 0);
    c.file.write(d / "raw");
    const auto r = run_program(exe(), {"-print", "0", "raw", "out"}, d.path());
    EXPECT_EQ(r.status, 1) << c.what;
    const std::string want = "Short of data!\nThe selected images need " + std::to_string(h + c.data) +
                             " bytes of raw data; the file holds " +
                             std::to_string(h + c.data - 4) + " bytes.\n";
    EXPECT_EQ(r.err.substr(0, want.size()), want) << c.what;
  }
}

// Header counts whose frame positions leave the 64-bit range: the frames
// are in no file, so the run stops with "Short of data!" and status 1 (no
// position wraps around to some other frame).
TEST(SpiralGeometry, PositionsBeyondTheRangeAreShortOfData) {
  TempDir d;
  struct Case {
    const char* what;
    RawFile file;
    std::vector<std::string> opts;
  };
  std::vector<Case> cases;
  // 2D coil stride 400 * 4 * 32767 * 32767 * 32767 bytes, times coil 65535.
  RawFile coil2d = spiral_header(0.0f, 32767, 0, 1.0f);
  coil2d.i16(kEchoes, 32767).i16(kFrames, 32767).i16(kFirstRcv, -32768).i16(kLastRcv, 32767);
  cases.push_back({"2D coil stride", coil2d, {"-coil", "65536"}});
  // 2D loop mode 1 with groups of 2^31 - 1 repetitions: the next interleave
  // lies 32767 * (2^31 - 1) * 32767 frames on.
  RawFile loop1 = spiral_header(0.0f, 32767, 0, 1e30f);
  loop1.f32(248, 1.0f).i16(kEchoes, 32767).f32(kReps, 1e30f);
  loop1.sample(399, 0, 0);  // the first view is there
  cases.push_back({"2D interleave stride in loop mode 1", loop1, {}});
  // 3D coil stride 1000 * 4 * 4 * 8 * (2^31 - 1) bytes, times coil 65535.
  RawFile coil3d = spiral_header(2.0f, 4, 4, 1.0f);
  coil3d.u16(kFrameSize, 1000).f32(kReps, 1e30f).i16(kFirstRcv, -32768).i16(kLastRcv, 32767);
  cases.push_back({"3D coil stride", coil3d, {"-coil", "65536"}});
  for (auto& c : cases) {
    c.file.write(d / "raw");
    std::vector<std::string> args = c.opts;
    for (const char* w : {"-print", "0", "-reps", "1", "raw", "out"}) args.push_back(w);
    const auto r = run_program(exe(), args, d.path());
    EXPECT_EQ(r.status, 1) << c.what << r.out;
    EXPECT_EQ(r.err.rfind("Short of data!\n", 0), 0u) << c.what << r.err;
    EXPECT_NE(r.out.find("done with init"), std::string::npos) << c.what;
  }
}

}  // namespace
