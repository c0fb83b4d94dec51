// Header floats that are not a number, infinite or beyond what a scanner
// produces: whole runs that are refused before any file, and the same runs
// with sound values.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "headerfloats.h"
#include "run_files_util.h"
#include "shell.h"

namespace recontest {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The small raw files the rows run on.
enum class Fixture { epi, spiral, spiral_fieldmap, spiral_band, spiral_band_new_layout };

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
  RawFile f = spiral::spiral2d_header(kHeaderSize, g, d, 0, 0, 1000.0f);
  f.data().assign(static_cast<std::size_t>(g.data_bytes()), 0);
  return f;
}

// Byte of a field in this build's raw file.
using ByteOf = int (*)(const BuildOffsets&);

struct Row {
  const char* name;
  ByteOf byte;
  Fixture fixture;
  std::vector<std::string> opts;
  float below, inside, above;
  const char* tail;  // the message after the value
};

int image(const BuildOffsets& o, int field) { return o.image + field; }

const std::vector<Row>& rows() {
  static const std::vector<Row> r = {
      {"mirtrev", [](const BuildOffsets&) { return 224; }, Fixture::epi, {}, -1, 36, 1001,
       "not a sequence revision number, expected 0 to 1000"},
      {"xoff", [](const BuildOffsets&) { return 152; }, Fixture::epi, {}, -513, 3, 1e30f,
       "not an in-plane shift in pixels, expected -512 to 512"},
      {"yoff", [](const BuildOffsets&) { return 156; }, Fixture::spiral, {}, -kInf, -2.5f, kInf,
       "not an in-plane shift in pixels, expected -512 to 512"},
      {"gfov", [](const BuildOffsets&) { return 236; }, Fixture::spiral, {}, 0.4f, 20, 1e38f,
       "not a spiral field of view in cm, expected 0.5 to 100"},
      {"gamp", [](const BuildOffsets&) { return 240; }, Fixture::spiral, {}, -1, 3, 101,
       "not a gradient amplitude limit in G/cm, expected 0 to 100"},
      {"gslew", [](const BuildOffsets&) { return 244; }, Fixture::spiral, {}, -15, 120, 5001,
       "not a slew-rate limit in T/m/s, expected 0 to 5000"},
      {"spmaxband", [](const BuildOffsets&) { return 288; }, Fixture::spiral_band, {}, -1, 40000,
       2e6f, "not a spiral bandwidth limit in Hz, expected 0 to 1e+06"},
      {"spmaxband", [](const BuildOffsets&) { return 280; }, Fixture::spiral_band_new_layout, {},
       -1, 40000, 2e6f, "not a spiral bandwidth limit in Hz, expected 0 to 1e+06"},
      {"dts", [](const BuildOffsets&) { return 268; }, Fixture::spiral, {}, 1e-30f, 4, 1001,
       "not a sampling interval in us, expected 0.1 to 1000"},
      {"mapdt", [](const BuildOffsets&) { return 276; }, Fixture::spiral_fieldmap, {"-b0map", "1"},
       -1000, 2000, 1e6f, "not a field-map echo time difference in us, expected 1 to 100000"},
      {"rotmat[0]", [](const BuildOffsets&) { return 1148; }, Fixture::spiral, {"-maxwell", "1"},
       -1.5f, 1, 1.5f, "not a gradient rotation coefficient, expected -1.01 to 1.01"},
      {"rotmat[1]", [](const BuildOffsets&) { return 1152; }, Fixture::spiral, {"-maxwell", "1"},
       -1.5f, -1, 1.5f, "not a gradient rotation coefficient, expected -1.01 to 1.01"},
      {"rotmat[2]", [](const BuildOffsets&) { return 1164; }, Fixture::spiral, {"-maxwell", "1"},
       -1.5f, 0.5f, 1.5f, "not a gradient rotation coefficient, expected -1.01 to 1.01"},
      {"rotmat[3]", [](const BuildOffsets&) { return 1168; }, Fixture::spiral, {"-maxwell", "1"},
       -1.5f, 0.5f, 1.5f, "not a gradient rotation coefficient, expected -1.01 to 1.01"},
      {"rotmat[4]", [](const BuildOffsets&) { return 1180; }, Fixture::spiral, {"-maxwell", "1"},
       -1.5f, 0.5f, 1.5f, "not a gradient rotation coefficient, expected -1.01 to 1.01"},
      {"rotmat[5]", [](const BuildOffsets&) { return 1184; }, Fixture::spiral, {"-maxwell", "1"},
       -1.5f, 0.5f, 1.5f, "not a gradient rotation coefficient, expected -1.01 to 1.01"},
      {"slcgap", [](const BuildOffsets&) { return 256; }, Fixture::epi, {}, -501, 1.5f, 1e38f,
       "not a slice gap in mm, expected -500 to 500"},
      {"tagoffset", [](const BuildOffsets&) { return 1052; }, Fixture::epi, {}, -1001, 20, 1001,
       "not a tag offset in mm, expected -1000 to 1000"},
      {"slcthk", [](const BuildOffsets& o) { return image(o, o.slcthk); }, Fixture::epi, {}, -1, 5,
       501, "not a slice thickness in mm, expected 0 to 500"},
      {"center_r", [](const BuildOffsets& o) { return image(o, o.center); }, Fixture::spiral, {},
       -1e5f, -40, 1e5f, "not a slice centre in mm, expected -10000 to 10000"},
      {"center_a", [](const BuildOffsets& o) { return image(o, o.center + 4); }, Fixture::epi, {},
       -1e5f, 12, 1e5f, "not a slice centre in mm, expected -10000 to 10000"},
      {"center_s", [](const BuildOffsets& o) { return image(o, o.center + 8); }, Fixture::epi, {},
       -1e5f, 30, 1e5f, "not a slice centre in mm, expected -10000 to 10000"},
      {"normal_r", [](const BuildOffsets& o) { return image(o, o.normal); }, Fixture::epi, {},
       -2, 0.5f, 2, "not a slice normal component, expected -1.01 to 1.01"},
      {"normal_a", [](const BuildOffsets& o) { return image(o, o.normal + 4); }, Fixture::epi,
       {}, -2, -0.5f, 2, "not a slice normal component, expected -1.01 to 1.01"},
      {"normal_s", [](const BuildOffsets& o) { return image(o, o.normal + 8); }, Fixture::spiral,
       {}, -2, 1, 2, "not a slice normal component, expected -1.01 to 1.01"},
      {"first_loc", [](const BuildOffsets& o) { return o.series + o.first_loc; }, Fixture::epi, {},
       -2e4f, -20, 2e4f, "not a scan location in mm, expected -10000 to 10000"},
      {"last_loc", [](const BuildOffsets& o) { return o.series + o.last_loc; }, Fixture::epi, {},
       -2e4f, 20, 2e4f, "not a scan location in mm, expected -10000 to 10000"},
  };
  return r;
}

// Runs the row's fixture with `value` at the field's byte.
RunResult run_with(const StandinDir& d, const Row& row, float value, bool refused) {
  RawFile f = fixture(row.fixture);
  f.f32(static_cast<std::size_t>(row.byte(f.offsets())), value);
  f.write(d / "raw");
  if (refused) return d.run_refused(row.opts);
  std::vector<std::string> args = row.opts;
  args.insert(args.end(), {"raw", "out"});
  return d.run(args);
}

// Every checked field: a value inside its range runs as before, values below
// and above it and NaN are refused before any file with the field, its byte,
// the value and the range named.
TEST(HeaderFloats, EachFieldIsRefusedOutsideItsRange) {
  for (const Row& row : rows()) {
    {
      StandinDir d;
      const RunResult r = run_with(d, row, row.inside, false);
      EXPECT_EQ(r.status, 0) << row.name << "\n" << r.err;
      EXPECT_EQ(r.err, "") << row.name;
      EXPECT_EQ(d.to3d().size(), 1u) << row.name;
    }
    const int byte = row.byte(offsets_for(kHeaderSize));
    for (const float bad : {row.below, row.above, kNaN}) {
      StandinDir d;
      const RunResult r = run_with(d, row, bad, true);
      EXPECT_EQ(r.err, strprintf("%s (byte %d) is %g: %s\n", row.name, byte,
                                 static_cast<double>(bad), row.tail))
          << row.name;
    }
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

// The README's table of ranges is the one the check uses.
TEST(HeaderFloats, ReadmeStatesTheRanges) {
  const std::string readme = slurp(fs::path(__FILE__).parent_path().parent_path().parent_path() / "README.md");
  EXPECT_NE(readme.find(hfloat::ranges_table()), std::string::npos) << hfloat::ranges_table();
}

}  // namespace
}  // namespace recontest
