// The failures of the reconstruction drivers (EPI, spin-warp, spiral 2D and
// 3D), run by the built executable: a file too short for the selected
// images, a slice selection outside the file, a geometry that does not fit,
// positions beyond the 64-bit range.  Every one ends the run with status 1
// and its message on standard error before any file is written.  The
// checks look at the header and the file size only, so the samples are
// zeros.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "epi_sw_util.h"
#include "params.h"
#include "support/recon/spiral_synth.h"

namespace recontest {
namespace {

using namespace rdb;
using synth::EpiGeom;
using synth::SwGeom;

EpiGeom epi_geom(int ndx, int ndy, int oscan) {
  EpiGeom g;
  g.ndx = ndx;
  g.ndy = ndy;
  g.oscan = oscan;
  return g;
}

RawFile epi_file(const EpiGeom& g) {
  RawFile f = synth::epi_header(kHeaderSize, g);
  f.data().assign(static_cast<std::size_t>(g.data_bytes()), 0);
  return f;
}

SwGeom sw_geom(int n, int shots) {
  SwGeom g;
  g.ndx = g.ndy = n;
  g.xoscan = g.oscan = n / 2;
  g.shots = shots;
  return g;
}

RawFile sw_file(const SwGeom& g) {
  RawFile f = synth::sw_header(kHeaderSize, g);
  f.data().assign(static_cast<std::size_t>(g.ndx) * g.ndy * g.nslc * g.reps * g.ncoil * 4, 0);
  return f;
}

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

// Frame size of the interleave the program designs for a 32 matrix.
int designed_samples(int interleaves) {
  begin_capture();
  const int n = spiral::designed_trajectory(spiral::Design{}, 32, interleaves).nsamp();
  end_capture();
  reset_run_parameters();
  return n;
}

// A spiral 2D file of two interleaves and two repetitions, frames of the
// designed size.
RawFile spiral2d_file() {
  spiral::Geom2d g;
  g.npix = 32;
  g.nl = 2;
  g.reps = 2;
  g.nsamp = designed_samples(g.nl);
  RawFile f = spiral::spiral2d_header(kHeaderSize, g);
  f.data().assign(static_cast<std::size_t>(g.data_bytes()), 0);
  return f;
}

// A stack of 4 spirals in one echo train, two repetitions.
RawFile spiral3d_file() {
  spiral::Geom3d g;
  g.npix = 32;
  g.nslc = g.etl = 4;
  g.kzpat = 1;
  g.nl = 1;
  g.reps = 2;
  g.nsamp = designed_samples(g.nl);
  RawFile f = spiral::spiral3d_header(kHeaderSize, g);
  f.data().assign(static_cast<std::size_t>(g.data_bytes()), 0);
  return f;
}

// What the run left in `dir` besides the raw file, the stand-ins and the
// runner's captures of its output.
std::set<std::string> left_behind(const ReconDir& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (name != "raw" && name != "bin" && name != ".stdout" && name != ".stderr")
      names.insert(name);
  }
  return names;
}

std::string short_of(std::int64_t need, std::int64_t holds, int reps) {
  return "Short of data!\nThe selected images need " + std::to_string(need) +
         " bytes of raw data; the file holds " + std::to_string(holds) + " bytes.\n-reps " +
         std::to_string(reps) + " would reconstruct the repetitions that the file holds.\n";
}

// Standard error as a run must print it: the whole text, or its start and
// pieces that follow.
struct Err {
  std::string text;
  bool whole = true;
  std::vector<std::string> then;
};
Err whole(const std::string& text) { return {text, true, {}}; }
Err starts(const std::string& text, std::vector<std::string> then = {}) {
  return {text, false, std::move(then)};
}

TEST(DriverFailures, StatusOneMessageAndNothingWritten) {
  struct Case {
    const char* what;
    RawFile file;
    std::int64_t cut;  // bytes taken off the end of the file
    std::vector<std::string> opts;
    Err err;
    std::vector<std::string> out_has, out_lacks;
  };
  std::vector<Case> cases;
  const std::string epi = "Cannot reconstruct these EPI data: ";
  const std::string sw = "Cannot reconstruct these spin-warp data: ";
  const std::string spiral = "Cannot reconstruct these spiral data: ";
  const std::string short_start = "Short of data!\n";
  const std::string init = "done with init";  // end of the spiral set-up

  // EPI.  The short file stops after the driver's set-up line; its first
  // repetition is whole, but no image is written.
  {
    EpiGeom g = epi_geom(32, 32, 16);
    g.reps = 2;
    const std::int64_t size = kHeaderSize + g.data_bytes();
    cases.push_back({"EPI, last 4 bytes missing", epi_file(g), 4, {"-float"},
                     whole(short_of(size, size - 4, 1)), {"INIT:"}, {}});
  }
  // Slice numbers start at 1: a first slice of 0 or below would read the
  // header (or the frames of another repetition) as the slice's data.
  {
    EpiGeom g = epi_geom(16, 16, 8);
    g.nslc = 2;
    cases.push_back({"EPI, first slice 0", epi_file(g), 0, {"-sl1", "0"},
                     whole(epi + "first slice 0 is below 1\n"), {}, {}});
  }
  {
    const EpiGeom g = epi_geom(32, 32, 16);
    RawFile f = epi_file(g);
    f.u16(kFrameSize, static_cast<std::uint16_t>(g.frsize() - 32));  // one line short
    cases.push_back({"EPI, frame one line short", f, 0, {},
                     starts(epi, {"beyond the frame of 1024 samples"}), {}, {"INIT:"}});
  }

  // Spin-warp.
  cases.push_back({"spin-warp, last byte missing", sw_file(sw_geom(16, 2)), 1, {},
                   starts(short_start), {}, {}});
  {
    SwGeom g = sw_geom(16, 1);
    g.nslc = 2;
    cases.push_back({"spin-warp, first slice -1", sw_file(g), 0, {"-sl1", "-1"},
                     whole(sw + "first slice -1 is below 1\n"), {}, {}});
  }
  {
    RawFile f = sw_file(sw_geom(16, 1));
    f.f32(232, 12.0f);  // xoscan 12 > npix/2 = 8
    cases.push_back({"spin-warp, xoscan beyond half the matrix", f, 0, {},
                     whole(sw + "xoscan = 12 exceeds half the matrix size 16\n"), {}, {}});
  }

  // Spiral geometries refused before the set-up.
  cases.push_back({"spiral 3D without echo train", spiral_header(2.0f, 4, 0, 1.0f), 0, {},
                   whole(spiral + "echo train length 0 does not fit 4 slices\n"), {}, {init}});
  cases.push_back({"spiral 3D train longer than the stack", spiral_header(2.0f, 4, 8, 1.0f), 0,
                   {}, whole(spiral + "echo train length 8 does not fit 4 slices\n"), {}, {init}});
  // The kz transform of 4096 planes is beyond the longest transform.
  cases.push_back({"spiral 3D of 4096 kz planes", spiral_header(2.0f, 4096, 4, 1.0f), 0, {},
                   whole(spiral + "4096 slices: the kz transform takes at most 2048\n"), {},
                   {init}});
  {
    // 2 x 2048 planes x 128 interleaves x 4096 samples: one value more than
    // the int-indexed kz buffer holds, refused before the set-up.
    spiral::Geom3d g;
    g.nsamp = 4096;
    g.nl = 128;
    g.nslc = g.etl = 2048;
    cases.push_back({"spiral 3D kz stack beyond the kz buffer",
                     spiral::spiral3d_header(kHeaderSize, g), 0, {},
                     whole(spiral + "2048 kz planes of 128 interleaves of 4096 samples do not fit "
                                    "the kz buffer\n"),
                     {}, {init}});
  }
  cases.push_back({"spiral 3D without repetitions per group", spiral_header(2.0f, 4, 4, 0.0f), 0,
                   {}, whole(spiral + "0 repetitions per group\n"), {}, {init}});
  {
    RawFile loop1 = spiral_header(0.0f, 2, 0, 0.0f);
    loop1.f32(248, 1.0f);
    cases.push_back({"spiral 2D loop mode 1 without groups", loop1, 0, {},
                     whole(spiral + "loop mode 1 with 0 repetitions per group\n"), {}, {init}});
  }
  cases.push_back({"spiral 2D field map without echo time difference",
                   spiral_header(0.0f, 2, 1, 1.0f), 0, {},
                   whole("mapdt (byte 276) is 0: not a field-map echo time difference in us, "
                         "expected 1 to 100000\n"), {}, {init}});
  cases.push_back({"spiral 2D last slice beyond the file", spiral_header(0.0f, 2, 0, 1.0f), 0,
                   {"-sl2", "3"}, whole(spiral + "last slice 3 is beyond the 2 slices of the file\n"),
                   {}, {init}});
  cases.push_back({"spiral 2D first slice below 1", spiral_header(0.0f, 2, 0, 1.0f), 0,
                   {"-sl1", "0"}, whole(spiral + "first slice 0 is below 1\n"), {}, {init}});

  // Spiral files that end inside a frame set stop after the set-up, before
  // the first slice, naming the -reps that the file holds.
  {
    RawFile f = spiral_header(0.0f, 1, 0, 1.0f);
    f.i16(kFrames, 2).f32(kReps, 2.0f);
    f.sample(12 * 400 - 1, 0, 0);  // one repetition and half of the next: 8 + 4 frames
    cases.push_back({"spiral 2D, half of the second repetition", f, 0, {},
                     whole(short_of(RDB_HEADER_SIZE_BYTES + 16 * 1600,
                                    RDB_HEADER_SIZE_BYTES + 12 * 1600, 1)),
                     {init}, {"Slice 1"}});
  }
  cases.push_back({"spiral 2D designed frames, last 4 bytes missing", spiral2d_file(), 4,
                   {"-float"}, starts(short_start, {"\n-reps 1 would reconstruct"}), {}, {}});
  cases.push_back({"spiral 3D designed frames, last 4 bytes missing", spiral3d_file(), 4, {},
                   starts(short_start, {"\n-reps 1 would reconstruct"}), {}, {}});

  // Header counts whose frame positions leave the 64-bit range: the frames
  // are in no file, so the run is short of data (no position wraps around to
  // some other frame).
  auto first_rep = [](std::vector<std::string> opts) {
    for (const char* w : {"-print", "0", "-reps", "1"}) opts.push_back(w);
    return opts;
  };
  {
    // 2D coil stride 400 * 4 * 32767 * 32767 * 32767 bytes, times coil 32767.
    RawFile f = spiral_header(0.0f, 32767, 0, 1.0f);
    f.i16(kEchoes, 32767).i16(kFrames, 32767).i16(kFirstRcv, 0).i16(kLastRcv, 32767);
    cases.push_back({"spiral 2D coil stride beyond the range", f, 0,
                     first_rep({"-coil", "32768"}), starts(short_start), {init}, {}});
  }
  {
    // 2D loop mode 1 with groups of 2e9 repetitions: the next interleave
    // lies 32767 * 2e9 * 32767 frames on.
    RawFile f = spiral_header(0.0f, 32767, 0, 2e9f);
    f.f32(248, 1.0f).i16(kEchoes, 32767).f32(kReps, 2e9f);
    f.sample(399, 0, 0);  // the first view is there
    cases.push_back({"spiral 2D interleave stride in loop mode 1 beyond the range", f, 0,
                     first_rep({}), starts(short_start), {init}, {}});
  }
  {
    // 3D coil stride 4000 * 4 * 4 * 8 * 2e9 bytes, times coil 32767.
    RawFile f = spiral_header(2.0f, 4, 4, 1.0f);
    f.u16(kFrameSize, 4000).f32(kReps, 2e9f).i16(kFirstRcv, 0).i16(kLastRcv, 32767);
    cases.push_back({"spiral 3D coil stride beyond the range", f, 0,
                     first_rep({"-coil", "32768"}), starts(short_start), {init}, {}});
  }

  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReconDir dir;
    c.file.write(dir / "raw");
    if (c.cut > 0)
      fs::resize_file(dir / "raw", fs::file_size(dir / "raw") - static_cast<std::uintmax_t>(c.cut));
    std::vector<std::string> args = c.opts;
    args.push_back("raw");
    args.push_back("out");
    const RunResult r = dir.run(kTovanExe, args);
    EXPECT_EQ(r.status, 1) << r.out;
    if (c.err.whole) {
      EXPECT_EQ(r.err, c.err.text);
    } else {
      EXPECT_EQ(r.err.rfind(c.err.text, 0), 0u) << r.err;
      for (const std::string& s : c.err.then)
        EXPECT_NE(r.err.find(s, c.err.text.size()), std::string::npos) << s << "\n" << r.err;
    }
    for (const std::string& s : c.out_has) EXPECT_NE(r.out.find(s), std::string::npos) << s;
    for (const std::string& s : c.out_lacks) EXPECT_EQ(r.out.find(s), std::string::npos) << s;
    EXPECT_EQ(left_behind(dir), std::set<std::string>{});
  }
}

}  // namespace
}  // namespace recontest
