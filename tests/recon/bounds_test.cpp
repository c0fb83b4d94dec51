// The raw data that a selection reads: a file that does not hold them is
// refused before anything is read, naming what the selection needs, what
// the file holds and the -reps or -sl2 that would fit.
#include <gtest/gtest.h>

#include "run_files_util.h"

namespace recontest {
namespace {

using synth::EpiGeom;

// The data that a run needs end with the last frame that the driver reads:
// the last receiver's last frame (2D) or last echo train (3D).  A file 4
// bytes short of that end is refused before anything is read, naming it.
TEST(Bounds, NeededDataEndWithTheLastRead) {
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
    const auto r = run_program(kTovanExe, {"-print", "0", "raw", "out"}, d.path());
    EXPECT_EQ(r.status, 1) << c.what;
    const std::string want = "Short of data!\nThe selected images need " + std::to_string(h + c.data) +
                             " bytes of raw data; the file holds " +
                             std::to_string(h + c.data - 4) + " bytes.\n";
    EXPECT_EQ(r.err.substr(0, want.size()), want) << c.what;
  }
}

// With several receivers, repetitions beyond a receiver's own data would be
// read from the next receiver's: refused, with the -reps that fit.
TEST(Bounds, RepetitionsBeyondAReceiversData) {
  StandinDir d;
  RawFile f = spiral2d(2);
  f.i16(rdb::kLastRcv, 1).i16(rdb::kFrames, 4);  // 4 frames per receiver: 1 repetition of 4 interleaves
  f.data().assign(2 * 8 * 400 * 4, 0);
  f.write(d / "raw");
  EXPECT_EQ(d.run_refused({}).err,
            "Short of data!\nThe selected images need 12800 bytes of each receiver's data; "
            "the header gives each receiver 6400 bytes.\n-reps 1 would reconstruct the "
            "repetitions that the file holds.\n");
}

// The navigator references and the field map read repetition 2 even when
// only repetition 1 is reconstructed: a file that holds repetition 1 alone
// is refused before anything is read.
TEST(Bounds, CorrectionsCountTheFramesTheyRead) {
  for (const char* opt : {"-navc", "-b0map"}) {
    SCOPED_TRACE(opt);
    StandinDir d;
    RawFile f = spiral2d(2);
    f.f32(rdb::kMapdt, 1000.0f);
    f.data().assign(4 * 400 * 4, 0);  // repetition 1: 4 interleaves of 400 samples
    f.write(d / "raw");
    EXPECT_EQ(d.run_refused({"-reps", "1", opt, "1"}).err,
              "Short of data!\nThe selected images need " + std::to_string(kHeaderSize + 2 * 6400) +
                  " bytes of raw data; the file holds " + std::to_string(kHeaderSize + 6400) +
                  " bytes.\n");
  }
}

// A file cut inside the last slice names the -sl2 that the file holds.
TEST(Bounds, ShortFileNamesTheSlicesThatFit) {
  StandinDir d;
  const EpiGeom g = small_epi(3);
  write_epi(d / "raw", g);
  const std::int64_t full = kHeaderSize + g.data_bytes();
  fs::resize_file(d / "raw", static_cast<std::uintmax_t>(full - 8));
  EXPECT_EQ(d.run_refused({}).err,
            "Short of data!\nThe selected images need " + std::to_string(full) +
                " bytes of raw data; the file holds " + std::to_string(full - 8) +
                " bytes.\n-sl2 2 would reconstruct the slices that the file holds.\n");
  EXPECT_EQ(d.run({"-sl2", "2", "raw", "out"}).status, 0);
}

}  // namespace
}  // namespace recontest
