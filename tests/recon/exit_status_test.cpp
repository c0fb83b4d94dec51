// The built executables run as a user would: exit statuses and messages.
#include <gtest/gtest.h>

#include "recon_util.h"
#include "support/recon/rawfile.h"

namespace {

using namespace recontest;
using namespace recontest::rdb;

struct Build {
  const char* exe;
  int header_size;
};
const Build kBuilds[] = {{TOVAN_EXE, 66072}, {TOVAN61464_EXE, 61464}};

// An old-layout header of the given reconstruction type (value at 216).
RawFile header(int size, float type) {
  RawFile f(size);
  f.f32(kRev, 36.0f).f32(216, type).i16(kSlices, 2).i16(kEchoes, 1).i16(kFrames, 1);
  f.u16(kFrameSize, 64).i16(kImageSize, 64).i16(kFirstRcv, 0).i16(kLastRcv, 1);
  f.f32(kReps, 1.0f).f32(kFov, 24.0f).f32(232, 1.0f).f32(228, 64.0f);
  return f;
}

TEST(ExitStatus, FailuresEndWithStatusOne) {
  for (const Build& b : kBuilds) {
    TempDir d;
    header(b.header_size, 0.0f).write(d / "spiral");
    header(b.header_size, 5.0f).write(d / "unknown");
    struct Case {
      std::vector<std::string> args;
      std::string out_has, err;
    };
    const std::vector<Case> cases = {
        {{}, "Usage: " + std::string(b.exe) + " [options] raw_file out_file\n", ""},
        {{"raw"}, "Usage: ", ""},
        {{"-reps", "-float", "spiral", "out"}, "Usage: ", ""},
        {{"nope", "out"}, "", "Can't open rawfile nope!\n"},
        // Until the spiral drivers are linked in:
        {{"spiral", "out"}, "\nRDB_HEADER_SIZE_BYTES = ",
         "Reconstruction of spiral 2D data (type 0) is not available in this build of tovan\n"},
        {{"unknown", "out"}, "\nSorry, I don't recognize this data file \n", ""},
        {{"-coil", "3", "spiral", "out"}, "coil numbers must be <= 2 \n", ""},
        {{"-zoomf", "0", "spiral", "out"}, "", "-zoomf 0 is not allowed: the magnification factor must not be 0\n"},
        {{"-npix", "48", "spiral", "out"}, "",
         "Image size (-npix) 48 is not allowed: a power of 2 up to 256 and at most the gridding size 128\n"},
    };
    for (const auto& c : cases) {
      const auto r = run_program(b.exe, c.args, d.path());
      const std::string what = std::string(b.exe) + " " + (c.args.empty() ? "" : c.args[0]);
      EXPECT_EQ(r.status, 1) << what;
      EXPECT_NE(r.out.find(c.out_has), std::string::npos) << what << "\n" << r.out;
      EXPECT_EQ(r.err, c.err) << what;
      EXPECT_EQ(r.out.find("Done!!"), std::string::npos) << what;
    }
  }
}

TEST(ExitStatus, EachBuildReadsItsOwnHeaderSize) {
  for (const Build& b : kBuilds) {
    TempDir d;
    header(b.header_size, 0.0f).write(d / "spiral");
    const auto r = run_program(b.exe, {"-print", "1", "spiral", "out"}, d.path());
    EXPECT_NE(r.out.find("\nRDB_HEADER_SIZE_BYTES = " + std::to_string(b.header_size) + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\n nsamp = 64    nl = 1  ncoil = 2\n"), std::string::npos) << r.out;
  }
}

}  // namespace
