// Header floats that are not a number, infinite or beyond what a scanner
// produces: whole runs that are refused before any file, and the same runs
// with sound values.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "rdbfields.h"
#include "run_files_util.h"
#include "shell.h"

namespace recontest {
namespace {

// The small raw files the rows run on.
enum class Fixture { epi, spin_warp, spiral, spiral_fieldmap, spiral_band, spiral_band_new_layout };

RawFile fixture(Fixture k) {
  spiral::Geom2d g;
  g.npix = 32;
  g.nsamp = 400;
  g.nl = 4;
  g.reps = k == Fixture::spiral_fieldmap ? 2 : 1;
  spiral::Design d;
  if (k == Fixture::spiral_band || k == Fixture::spiral_band_new_layout) d.sptype = 1;
  d.new_layout = k == Fixture::spiral_band_new_layout;
  if (k == Fixture::epi) {
    const synth::EpiGeom e = small_epi();
    RawFile f = synth::epi_header(kHeaderSize, e);
    f.data().assign(static_cast<std::size_t>(e.data_bytes()), 0);
    return f;
  }
  if (k == Fixture::spin_warp) {
    const synth::SwGeom w = small_sw();
    RawFile f = synth::sw_header(kHeaderSize, w);
    // Every receiver's views of every slice, phase and repetition.
    f.data().assign(static_cast<std::size_t>(w.ndx * w.ndy * w.reps * w.nslc * w.phases * 4 * w.ncoil), 0);
    return f;
  }
  RawFile f = spiral::spiral2d_header(kHeaderSize, g, d, 0, 0, 1000.0f);
  f.data().assign(static_cast<std::size_t>(g.data_bytes()), 0);
  return f;
}

// Byte of a field in this build's raw file.
using ByteOf = int (*)(const BuildOffsets&);

struct Row {
  const char* what;
  ByteOf byte;
  Fixture fixture;
  std::vector<std::string> opts;
  float inside, bad;
  std::string err;
  void (*also)(RawFile&) = nullptr;  // another value the row needs
  std::size_t volumes = 1;           // of the run with the sound value
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

int rdb_byte(int b) { return b; }
#define AT(b) [](const BuildOffsets&) { return rdb_byte(b); }

// Whole runs of values that used to give a wrong result with status 0 (a
// NaN count read as 0, a saturated or NaN-born note, a blank image), and of
// the messages: a refused value never reads as the bound, the type names
// itself, a range relative to another value says so.
const std::vector<Row>& rows() {
  static const std::vector<Row> r = {
      {"EPI skip", AT(240), Fixture::epi, {}, 0, kNaN,
       "skip (byte 240) is nan: not a count of samples skipped per EPI line, expected -2147483648 to 2147483647\n"},
      {"EPI over-scan", AT(244), Fixture::epi, {}, 4, kNaN,
       "oscan (byte 244) is nan: not an EPI over-scan line count, expected -2147483648 to "
       "2147483647\n"},
      {"spin-warp views", AT(236), Fixture::spin_warp, {}, 8, kNaN,
       "ndy (byte 236) is nan: not a spin-warp view count, expected 1 to 512\n"},
      {"spin-warp over-scan", AT(240), Fixture::spin_warp, {}, 4, kNaN,
       "oscan (byte 240) is nan: not a spin-warp over-scan line count, expected -2147483648 to "
       "2147483647\n"},
      {"spiral matrix size 1", AT(228), Fixture::spiral, {}, 16, 1,
       "N (byte 228) is 1: not a spiral matrix size, expected 2 to 512\n"},
      {"slice delay 3e9", AT(292), Fixture::epi, {}, 1500, 3e9f,
       "tmin (byte 292) is 3e+09: not a slice delay in us, expected -2147483648 to 2147483647\n"},
      {"slice delay NaN", AT(292), Fixture::spiral, {}, 0, kNaN,
       "tmin (byte 292) is nan: not a slice delay in us, expected -2147483648 to 2147483647\n"},
      {"slice delay -inf", AT(292), Fixture::spin_warp, {}, 1e7f, -kInf,
       "tmin (byte 292) is -inf: not a slice delay in us, expected -2147483648 to 2147483647\n"},
      {"spiral sample time 0.1 us", AT(268), Fixture::spiral, {}, 1, 0.1f,
       "dts (byte 268) is 0.1: not a sampling interval in us, expected 1 to 1000\n"},
      {"shift just beyond a metre", AT(152), Fixture::spin_warp, {}, -33, 33.34f,
       "xoff (byte 152) is 33.34: not an in-plane shift in pixels, expected -33.333333 to "
       "33.333333 (1000 mm from the centre in pixels of 30 mm)\n"},
      // The spiral grid of twice the image size wraps a kept pixel (within
      // 16 pixels of the centre) once the shift passes half its width less
      // 16, long before a metre (133.33 pixels of 7.5 mm).
      {"spiral shift beyond the grid's wrap", AT(152), Fixture::spiral, {}, -16, 16.01f,
       "xoff (byte 152) is 16.01: not an in-plane shift in pixels, expected -16 to 16 (half the "
       "64-pixel gridding grid less the 16 pixels from the centre that the image keeps: a "
       "larger shift wraps the image into kept pixels)\n"},
      {"shift of 1e30", AT(156), Fixture::epi, {}, 3, 1e30f,
       "yoff (byte 156) is 1e+30: not an in-plane shift in pixels, expected -33.333333 to "
       "33.333333 (1000 mm from the centre in pixels of 30 mm)\n"},
      {"reconstruction type NaN", AT(216), Fixture::epi, {}, 1, kNaN,
       "recotype (byte 216) is nan: not a reconstruction type, expected 0 to 8.9\n"},
      // The thickness is printed as the float it is (0.3, not 0.30000001).
      {"slices overlapping", AT(256), Fixture::epi, {}, -0.2f, -2,
       "slcgap (byte 256) is -2: not a slice gap in mm, expected -0.3 to 500 (minus the slice "
       "thickness 0.3 mm)\n",
       [](RawFile& f) { f.image_f32(f.offsets().slcthk, 0.3f); }},
      // With no thickness the lower end is 0, not "-0".  Slices of no
      // thickness make no volume: the sound run is one that builds none.
      {"gap below a thickness of 0", AT(256), Fixture::spiral_fieldmap, {"-b0map", "2"}, 0, -0.5f,
       "slcgap (byte 256) is -0.5: not a slice gap in mm, expected 0 to 500 (minus the slice "
       "thickness 0 mm)\n",
       [](RawFile& f) { f.image_f32(f.offsets().slcthk, 0); }, 0},
      {"sequence revision", AT(224), Fixture::epi, {}, 36, kInf,
       "mirtrev (byte 224) is inf: not a sequence revision number, expected -3.4028235e+38 to "
       "3.4028235e+38\n"},
      {"band limit", AT(288), Fixture::spiral_band, {}, 40000, 2e6f,
       "spmaxband (byte 288) is 2e+06: not a spiral bandwidth limit in Hz, expected 0 to 1e+06\n"},
      {"band limit, new layout", AT(280), Fixture::spiral_band_new_layout, {}, 40000, -1,
       "spmaxband (byte 280) is -1: not a spiral bandwidth limit in Hz, expected 0 to 1e+06\n"},
      {"field-map time", AT(276), Fixture::spiral_fieldmap, {"-b0map", "1"}, 2000, -1000,
       "mapdt (byte 276) is -1000: not a field-map echo time difference in us, expected 1 to "
       "100000\n"},
      {"slice normal", [](const BuildOffsets& o) { return o.image + o.normal + 4; }, Fixture::epi,
       {}, -0.5f, kNaN,
       "normal_a (byte %d) is nan: not a slice normal component, expected -3.4028235e+38 to "
       "3.4028235e+38\n"},
      {"scan location", [](const BuildOffsets& o) { return o.series + o.last_loc; },
       Fixture::spin_warp, {}, -2e4f, -kInf,
       "last_loc (byte %d) is -inf: not a scan location in mm, expected -3.4028235e+38 to "
       "3.4028235e+38\n"},
  };
  return r;
}

// Runs the row's fixture with `value` at the field's byte.
RunResult run_with(const StandinDir& d, const Row& row, float value, bool refused) {
  RawFile f = fixture(row.fixture);
  if (row.also != nullptr) row.also(f);
  f.f32(static_cast<std::size_t>(row.byte(f.offsets())), value);
  f.write(d / "raw");
  if (refused) return d.run_refused(row.opts);
  std::vector<std::string> args = row.opts;
  args.insert(args.end(), {"raw", "out"});
  return d.run(args);
}

// Each row: a sound value runs to its volumes; the bad one is refused before
// any file, with the field, its byte, the value and the range named.
TEST(HeaderFloats, ValuesThatGaveWrongResultsAreRefused) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.what);
    {
      StandinDir d;
      const RunResult r = run_with(d, row, row.inside, false);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(d.to3d().size(), row.volumes);
    }
    StandinDir d;
    const RunResult r = run_with(d, row, row.bad, true);
    std::string want = row.err;  // %d: the byte in this build
    if (const std::size_t at = want.find("%d"); at != std::string::npos)
      want.replace(at, 2, std::to_string(row.byte(offsets_for(kHeaderSize))));
    EXPECT_EQ(r.err, want);
  }
}

// A field the run does not use is not checked: the data type reads another
// value there, or an option turns its use off.
TEST(HeaderFloats, FieldsTheRunDoesNotUseAreLeftAlone) {
  struct Case {
    const char* what;
    Fixture fixture;
    int byte;
    std::vector<std::string> opts;
  };
  const std::vector<Case> cases = {
      {"EPI sampling interval", Fixture::epi, 268, {}},
      {"EPI band limit", Fixture::epi, 288, {}},
      {"shift with -noshift", Fixture::epi, 152, {"-noshift"}},
      {"field-map time without a field map", Fixture::spiral, 276, {}},
      {"rotation without -maxwell", Fixture::spiral, 1148, {}},
      {"rotation with -maxwell and no slice position", Fixture::spiral, 1164, {"-maxwell", "1"}},
      {"band limit of the analytic design", Fixture::spiral, 288, {}},
  };
  for (const Case& c : cases) {
    StandinDir d;
    RawFile f = fixture(c.fixture);
    f.f32(static_cast<std::size_t>(c.byte), kNaN).write(d / "raw");
    std::vector<std::string> args = c.opts;
    args.insert(args.end(), {"raw", "out"});
    const RunResult r = d.run(args);
    EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
    EXPECT_EQ(d.to3d().size(), 1u) << c.what;
  }
}

// The documented table of ranges (docs/header-ranges.md) is the one the
// check uses.
TEST(HeaderFloats, DocsStateTheRanges) {
  const fs::path root = fs::path(__FILE__).parent_path().parent_path().parent_path();
  const std::string doc = slurp(root / "docs" / "header-ranges.md");
  ASSERT_FALSE(doc.empty()) << "docs/header-ranges.md not found under " << root;
  EXPECT_NE(doc.find(::rdb::ranges_table()), std::string::npos) << ::rdb::ranges_table();
}

}  // namespace
}  // namespace recontest
