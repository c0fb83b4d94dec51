// The prescription taken from the raw header bytes (prescription_from_header)
// and the report printed with the volumes (print_prescription).
#include <gtest/gtest.h>

#include <cstdio>

#include "decode.h"
#include "params.h"
#include "readrx.h"
#include "recon_util.h"
#include "support/recon/rawfile.h"

namespace {

using namespace recontest;

// The report print_prescription prints for p.
std::string report(const Prescription& p) {
  begin_capture();
  print_prescription(p);
  return end_capture();
}

TEST(Prescription, CornersFromCentreNormalAndScanLocations) {
  RawFile f(RDB_HEADER_SIZE_BYTES);
  const auto& o = f.offsets();
  f.series_u8(o.letter, 'S').series_f32(o.first_loc, -30.0f).series_f32(o.last_loc, 30.0f);
  f.image_f32(o.center, 12.5f).image_f32(o.center + 4, -4.0f).image_f32(o.center + 8, -30.0f);
  f.image_f32(o.normal, 0.0f).image_f32(o.normal + 4, 0.5f).image_f32(o.normal + 8, 0.866f);
  const Prescription p = prescription_from_header(f.header());
  EXPECT_EQ(p.letter, 'S');
  EXPECT_EQ(p.axis, 2);
  EXPECT_EQ(p.normal[0], 0.0);
  EXPECT_EQ(p.normal[1], 0.5);
  EXPECT_EQ(p.normal[2], static_cast<double>(0.866f));
  const float* v = p.values;
  EXPECT_FLOAT_EQ(v[0], -12.5f);
  EXPECT_FLOAT_EQ(v[1], -12.5f);
  EXPECT_FLOAT_EQ(v[2], 4.0f);
  EXPECT_FLOAT_EQ(v[3], static_cast<float>(-(-4.0 + 60.0 * 0.5 / static_cast<double>(0.866f))));
  EXPECT_FLOAT_EQ(v[4], -30.0f);
  EXPECT_FLOAT_EQ(v[5], 30.0f);
  EXPECT_EQ(report(p), "norm_R= 0.0000, norm_A=0.5000, norm_S=0.8660\n"
                       "---------------------------------\n \tR/L\tA/P\tS/I\n"
                       "Start:\tR12.5\tP4.0\tI30.0\nEnd:\tR12.5\tA30.6\tS30.0\n"
                       "---------------------------------\n");
  const Prescription again = prescription_from_header(f.header());
  for (int i = 0; i < 6; ++i) EXPECT_EQ(again.values[i], v[i]);
}

TEST(Prescription, AxisLetterChoosesTheDivisor) {
  for (char letter : {'R', 'L', 'A', 'P', 'I'}) {
    RawFile f(RDB_HEADER_SIZE_BYTES);
    const auto& o = f.offsets();
    f.series_u8(o.letter, static_cast<unsigned char>(letter)).series_f32(o.first_loc, 0.0f);
    f.series_f32(o.last_loc, 10.0f);
    f.image_f32(o.normal, 0.5f).image_f32(o.normal + 4, 0.25f).image_f32(o.normal + 8, 1.0f);
    const Prescription p = prescription_from_header(f.header());
    const int axis = letter == 'R' || letter == 'L' ? 0 : letter == 'A' || letter == 'P' ? 1 : 2;
    const double n = axis == 0 ? 0.5 : axis == 1 ? 0.25 : 1.0;
    EXPECT_EQ(p.axis, axis) << letter;
    EXPECT_FLOAT_EQ(p.values[1], static_cast<float>(-(10.0 * 0.5 / n))) << letter;
    EXPECT_FLOAT_EQ(p.values[3], static_cast<float>(-(10.0 * 0.25 / n))) << letter;
    EXPECT_FLOAT_EQ(p.values[5], static_cast<float>(10.0 * 1.0 / n)) << letter;
  }
}

TEST(Prescription, UnknownLetterKeepsEndsAtTheStart) {
  RawFile f(RDB_HEADER_SIZE_BYTES);
  const auto& o = f.offsets();
  f.series_u8(o.letter, 'Q').series_f32(o.last_loc, 10.0f).image_f32(o.center, 3.0f);
  const Prescription p = prescription_from_header(f.header());
  EXPECT_EQ(p.axis, -1);
  EXPECT_FLOAT_EQ(p.values[0], -3.0f);
  EXPECT_FLOAT_EQ(p.values[1], -3.0f);
  EXPECT_EQ(report(p).rfind("Axis letter code 81 of the series record is not R, L, A, P, S or I: "
                            "end values set to the start values\nnorm_R= ",
                            0),
            0u)
      << report(p);
}

// A normal without a usable component on the letter's axis gives no end:
// the end values stay at the start values (never inf, nan or an absurd
// distance in the notes) and the report says why.
TEST(Prescription, NormalOffTheAxisKeepsEndsAtTheStart) {
  struct Case {
    const char* what;
    float first, last, normal_r, normal_s;
    bool no_end;
    float end_r, end_s;
  };
  const Case cases[] = {
      {"no component on S, slices apart", 0, 60, 1, 0, true, -3, 5},
      {"no component on S, one location", 20, 20, 1, 0, true, -3, 5},
      {"a tiny component on S", 0, 60, 1, 1e-30f, true, -3, 5},
      {"end at 60 m still taken", 0, 60, 1, 0.001f, false, -60003, 65},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawFile f(RDB_HEADER_SIZE_BYTES);
    const auto& o = f.offsets();
    f.series_u8(o.letter, 'S').series_f32(o.first_loc, c.first).series_f32(o.last_loc, c.last);
    f.image_f32(o.center, 3.0f).image_f32(o.center + 8, 5.0f);
    f.image_f32(o.normal, c.normal_r).image_f32(o.normal + 8, c.normal_s);
    const Prescription p = prescription_from_header(f.header());
    EXPECT_EQ(p.dropped != Prescription::EndDropped::kept, c.no_end);
    EXPECT_FLOAT_EQ(p.values[0], -3.0f);
    EXPECT_FLOAT_EQ(p.values[1], c.end_r);
    EXPECT_FLOAT_EQ(p.values[4], 5.0f);
    EXPECT_FLOAT_EQ(p.values[5], c.end_s);
    const std::string out = report(p);
    const std::string why =
        "The slice normal has no usable component on the series' axis S: end values set to the "
        "start values\n";
    EXPECT_EQ(out.find(why) == 0, c.no_end) << out;
    EXPECT_EQ(out.find("inf"), std::string::npos) << out;
    EXPECT_EQ(out.find("nan"), std::string::npos) << out;
  }
}

// When the end is refused, the report names its cause as decided where the
// end was computed: a first slice centre beyond 100 m itself, scan locations
// that move the centre beyond 100 m (far apart, or from a centre near that
// distance, on the series' axis or along a tilted normal on another), or a
// normal without a usable component on the series' axis.
TEST(Prescription, RefusedEndNamesItsCause) {
  using Cause = Prescription::EndDropped;
  struct Case {
    const char* what;
    float first, last, centre[3], normal[3];
    Cause cause;
    std::string why;
  };
  const std::string ends = ": end values set to the start values\n";
  const Case cases[] = {
      {"the normal", 0, 60, {3, 4, 5}, {1, 0, 1e-30f}, Cause::normal,
       "The slice normal has no usable component on the series' axis S" + ends},
      {"the centre's R", 0, 60, {2e5f, 4, 5}, {1, 0, 1}, Cause::centre,
       "The first slice's centre lies more than 100 m from the isocentre (centre R 200000 mm)" +
           ends},
      {"the centre's S, with a usable normal", 0, 60, {3, 4, -1.5e5f}, {1, 0, 1}, Cause::centre,
       "The first slice's centre lies more than 100 m from the isocentre (centre S -150000 mm)" +
           ends},
      {"locations 200 m apart", 0, 2e5f, {0, 0, 0}, {0, 0, 1}, Cause::span,
       "The scan locations 0 to 200000 mm move the slice centre along the slice normal on axis "
       "S from 0 mm to 200000 mm, more than 100 m from the isocentre" + ends},
      // R and S both move beyond 100 m: the series' axis names the cause,
      // not the tilted normal's R.
      {"locations 200 m apart along a tilted normal", 0, 2e5f, {0, 0, 0}, {1, 0, 1},
       Cause::span,
       "The scan locations 0 to 200000 mm move the slice centre along the slice normal on axis "
       "S from 0 mm to 200000 mm, more than 100 m from the isocentre" + ends},
      {"a centre near 100 m", -20, 20, {0, 0, 99990}, {0, 0, 1}, Cause::span,
       "The scan locations -20 to 20 mm move the slice centre along the slice normal on axis S "
       "from 99990 mm to 100030 mm, more than 100 m from the isocentre" + ends},
      {"a tilted normal from a centre near 100 m", 0, 60, {99990, 0, 0}, {1, 0, 1}, Cause::span,
       "The scan locations 0 to 60 mm move the slice centre along the slice normal on axis R "
       "from 99990 mm to 100050 mm, more than 100 m from the isocentre" + ends},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawFile f(RDB_HEADER_SIZE_BYTES);
    const auto& o = f.offsets();
    f.series_u8(o.letter, 'S').series_f32(o.first_loc, c.first).series_f32(o.last_loc, c.last);
    for (int i = 0; i < 3; ++i) {
      f.image_f32(o.center + 4 * i, c.centre[i]);
      f.image_f32(o.normal + 4 * i, c.normal[i]);
    }
    const Prescription p = prescription_from_header(f.header());
    EXPECT_EQ(p.dropped, c.cause);
    EXPECT_EQ(p.values[1], p.values[0]);
    EXPECT_EQ(p.values[5], p.values[4]);
    EXPECT_EQ(report(p).rfind(c.why + "norm_R= ", 0), 0u) << report(p);
  }
}

// A raw file that ends inside the header: read_raw_header says so and reads
// the bytes beyond the end as zeros, so the prescription takes the fields
// the file holds and zero for the others.
TEST(Prescription, ShortHeaderGivesZeroForTheMissingFields) {
  RawFile f(RDB_HEADER_SIZE_BYTES);
  const auto& o = f.offsets();
  f.series_u8(o.letter, 'R').series_f32(o.first_loc, 0.0f).series_f32(o.last_loc, 10.0f);
  f.image_f32(o.center, 12.5f).image_f32(o.center + 4, -4.0f).image_f32(o.center + 8, -30.0f);
  f.image_f32(o.normal, 1.0f).image_f32(o.normal + 4, 0.5f).image_f32(o.normal + 8, 0.25f);
  struct Case {
    const char* what;
    std::size_t bytes;  // of the header in the file
    std::vector<float> values;
    std::string report;
  };
  const std::string rule = "---------------------------------\n";
  const std::vector<Case> cases = {
      // The normal's A and S are missing: the end moves along R alone.
      {"ends after the normal's R", static_cast<std::size_t>(o.image + o.normal + 4),
       {-12.5f, -22.5f, 4.0f, 4.0f, -30.0f, -30.0f},
       "norm_R= 1.0000, norm_A=0.0000, norm_S=0.0000\n" + rule + " \tR/L\tA/P\tS/I\n" +
           "Start:\tR12.5\tP4.0\tI30.0\nEnd:\tR22.5\tP4.0\tI30.0\n" + rule},
      // No field of the prescription is in the file.
      {"ends in the series record", static_cast<std::size_t>(o.series + 10),
       {0, 0, 0, 0, 0, 0},
       "Axis letter code 0 of the series record is not R, L, A, P, S or I: end values set to "
       "the start values\nnorm_R= 0.0000, norm_A=0.0000, norm_S=0.0000\n" +
           rule + " \tR/L\tA/P\tS/I\n" + "Start:\tL0.0\tP0.0\tS0.0\nEnd:\tL0.0\tP0.0\tS0.0\n" +
           rule},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    f.write(dir / "raw", c.bytes);
    std::FILE* fp = std::fopen((dir / "raw").c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    begin_capture();
    const std::vector<unsigned char> header = read_raw_header(fp);
    EXPECT_EQ(end_capture(), "header too short!\n");
    std::fclose(fp);
    ASSERT_EQ(header.size(), static_cast<std::size_t>(RDB_HEADER_SIZE_BYTES));
    const Prescription p = prescription_from_header(header);
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(p.values[i], c.values[i]) << i;
    EXPECT_EQ(report(p), c.report);
  }
}

}  // namespace
