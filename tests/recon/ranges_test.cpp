// Ranges by their source: every entry of the field tables says what it feeds
// and where its range comes from, a value only shown runs as stored, and
// values that give right results run with right images.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "params.h"
#include "rdbfields.h"
#include "run_files_util.h"
#include "shell.h"
#include "support/recon/spiral_synth.h"

namespace recontest {
namespace {

using ::rdb::Check;
using ::rdb::Feeds;
using ::rdb::Source;
using ::rdb::Store;

// ---------------------------------------------------------------------------
// The tables.

// What a value's storage holds, stated here from the storage alone: a float
// finite, a float truncated to an int within the int range.
struct Span {
  double lo, hi;
};
Span storage(Store s, int first, int last) {
  constexpr double kFlt = std::numeric_limits<float>::max();
  switch (s) {
    case Store::u8: return {0, 255};
    case Store::i16: return {-32768, 32767};
    case Store::u16: return {0, 65535};
    case Store::u32: return {0, 4294967295.0};
    case Store::bits: return {0, std::ldexp(1.0, last - first + 1) - 1};
    case Store::f32: return {-kFlt, kFlt};
    default: return {-2147483648.0, 2147483647.0};
  }
}

struct Entry {
  const Check* check;
  Store store;
  int first, last;
  std::string where;
};

std::vector<Entry> every_entry() {
  std::vector<Entry> out;
  const auto add = [&](const std::string& where) {
    return [&out, where](const auto& f) {
      if constexpr (requires { f.store; }) {
        if (f.store != Store::not_carried && f.store != Store::constant)
          out.push_back({&f.check, f.store, f.first, f.last, where});
      } else {
        out.push_back({&f.check, Store::f32, 0, 0, where});
      }
    };
  };
  static const ::rdb::FixedFields layouts[] = {::rdb::fixed_fields(kRawLayouts[0]),
                                               ::rdb::fixed_fields(kRawLayouts[1])};
  for (const auto& l : layouts) ::rdb::for_each_fixed(l, add("fixed"));
  int b = 0;
  for (const ::rdb::BandFields* band : ::rdb::kBands)
    ::rdb::for_each_band_field(*band, add("band " + std::to_string(b++)));
  return out;
}

// An entry with a range narrower than its storage names where the range
// comes from; an entry only shown has no range beyond its storage's (a
// finite float, a truncation that is defined and not saturated).
TEST(FieldTables, EveryRangeHasASourceAndShownValuesNone) {
  const std::vector<Entry> entries = every_entry();
  ASSERT_GT(entries.size(), 100u);
  for (const Entry& e : entries) {
    const Check& c = *e.check;
    SCOPED_TRACE(std::string(c.name) + " (" + e.where + ")");
    const Span s = storage(e.store, e.first, e.last);
    ASSERT_NE(c.what, nullptr);
    EXPECT_NE(c.source, Source::none);
    EXPECT_GE(c.min, s.lo);
    EXPECT_LE(c.max, s.hi);
    const bool own_range = c.min != s.lo || c.max != s.hi || c.rel != ::rdb::Rel::none;
    if (c.feeds == Feeds::shown) {
      EXPECT_FALSE(own_range) << c.min << " to " << c.max;
      EXPECT_EQ(c.source, Source::stored);
    } else if (own_range) {
      EXPECT_TRUE(c.source == Source::rule || c.source == Source::physics ||
                  c.source == Source::layout);
      EXPECT_NE(c.from, nullptr);
    } else {
      EXPECT_EQ(c.source, Source::stored);
    }
  }
}

// ---------------------------------------------------------------------------
// Runs with right images.

using spiral::Phantom;
using synth::cd;
using synth::Grid;

// The image error norm over the expected norm, and the gain: an image is
// right within 8% and a gain within 3% (the gridding's own error on these
// phantoms is 3% to 4.5%; a shift by one pixel gives 27%).
struct Fit {
  double error = 0, gain = 0;
  bool ok() const { return error < 0.08 && std::abs(gain - 1) < 0.03; }
};
std::ostream& operator<<(std::ostream& os, const Fit& f) {
  return os << "error " << f.error << ", gain " << f.gain;
}
Fit fit(const Grid& got, const Grid& expected) {
  double e2 = 0, d2 = 0;
  cd dot = 0;
  for (int x = 1; x < got.n; ++x)  // image row 0 is in no file
    for (int y = 0; y < got.n; ++y) {
      e2 += std::norm(expected(x, y));
      d2 += std::norm(got(x, y) - expected(x, y));
      dot += got(x, y) * std::conj(expected(x, y));
    }
  return {std::sqrt(d2 / e2), dot.real() / e2};
}

// The complex image of the real-part and imaginary-part files (-imgtyp 12).
Grid complex_image(const StandinDir& d, const std::string& suffix, int n) {
  const std::vector<double> re = read_float_image(d / ("out_i" + suffix), n);
  const std::vector<double> im = read_float_image(d / ("out_q" + suffix), n);
  Grid g(n);
  for (std::size_t i = 0; i < re.size(); ++i) g.v[i] = cd(re[i], im[i]);
  return g;
}

// The phantom of a matrix of n, on an image `times` as fine.
Phantom magnified(const Phantom& p, double times) {
  Phantom o = p;
  for (spiral::Blob& b : o.blobs) {
    b.x0 *= times, b.y0 *= times, b.sx *= times, b.sy *= times;
    b.ax /= times, b.ay /= times;
  }
  return o;
}

// A spiral 2D file of one slice and `reps` repetitions whose views hold the
// phantom p, designed for a matrix of n on an image of npix pixels.
struct SpiralFile {
  spiral::Geom2d g;
  spiral::Design d;
  spiral::Trajectory t;
  Phantom p;
  double scale = 0;
  RawFile raw{kHeaderSize};

  SpiralFile(int npix, int n, int nl, int reps, float fov_cm = 24.0f) {
    d.fov = fov_cm;
    g.npix = npix;
    g.nl = nl;
    g.reps = reps;
    begin_capture();
    t = spiral::designed_trajectory(d, n, nl);
    end_capture();
    g.nsamp = t.nsamp();
    p = magnified(spiral::standard_phantom(n), static_cast<double>(npix) / n);
    double peak = 0;
    for (int j = 0; j < t.nsamp(); ++j) {
      double x, y;
      t.point(0, j, x, y);
      const cd z = p.kspace(x, y, npix);
      peak = std::max({peak, std::abs(z.real()), std::abs(z.imag())});
    }
    scale = 24000.0 / peak;
    raw = spiral::spiral2d_header(kHeaderSize, g, d);
    raw.f32(228, static_cast<float>(n));  // the design matrix (old layout)
    raw.data().assign(static_cast<std::size_t>(g.data_bytes()), 0);
    for (int r = 0; r < reps; ++r)
      for (int v = 0; v < nl; ++v)
        synth::put_samples(raw, g.view_offset(0, 0, v, r, 0),
                           spiral::view_samples(p, t, v, npix, scale));
  }
  Grid expected() const {
    return spiral::expected_image(p, g.npix, t.max_radius(), spiral::Filter::out, scale, true);
  }
};

// A file, the image its first slice should give at repetition `rep`, and
// how it is compared: spiral images as complex images (-imgtyp 12) with the
// gridding's tolerance, EPI and spin-warp magnitudes within 0.1%.
struct Made {
  RawFile raw{kHeaderSize};
  Grid expected{2};
  double gain = 1;  // EPI and spin-warp: the data scale times the output scale
  bool spiral = false;
};

Made spiral_made(int npix, int n, const std::function<void(RawFile&)>& edit = nullptr) {
  SpiralFile f(npix, n, 2, 2);
  if (edit) edit(f.raw);
  Made m;
  m.raw = f.raw;
  m.expected = f.expected();
  m.spiral = true;
  return m;
}

// An EPI file of two repetitions holding the phantom, shifted by (dx, 0).
Made epi_made(int ndx, int ndy, float dx, const std::function<void(RawFile&)>& edit = nullptr) {
  synth::EpiGeom g;
  g.ndx = ndx;
  g.ndy = ndy;
  g.oscan = ndy / 2;
  g.reps = 2;
  const int n = g.npix();
  const Grid k = synth::kspace_of(synth::phantom(n), 1);
  const double scale = synth::scale_for(k, 20000.0);
  Made m;
  m.raw = synth::epi_header(kHeaderSize, g, dx, 0);
  m.raw.data().assign(static_cast<std::size_t>(g.data_bytes()), 0);
  for (int r = 0; r < g.reps; ++r)
    synth::put_samples(m.raw, g.frame_offset(0, 0, r, 0, 0), synth::epi_frame(k, g, scale, 0.0));
  if (edit) edit(m.raw);
  // The image of the k-space the frame holds, moved by the shift.
  Grid held(n);
  for (int x = g.xpad1(); x < g.xpad1() + g.ndx; ++x)
    for (int y = g.ypad1(); y < g.ypad1() + g.ndy; ++y) held(x, y) = k(x, y);
  m.expected = synth::shifted(synth::image_of(held, 1), static_cast<int>(dx), 0);
  m.gain = 0.1 * scale;  // EPI output scale 0.1
  return m;
}

// A spin-warp file of 256 samples, 128 before the echo centre, 192 views,
// 64 before it: a 256 matrix without padding in x.
Made sw_made() {
  synth::SwGeom g;
  g.ndx = 256;
  g.xoscan = 128;
  g.ndy = 192;
  g.oscan = 64;
  const int n = g.npix();
  const Grid full = synth::kspace_of(synth::phantom(n), -1);
  const double scale = synth::scale_for(full);
  Made m;
  m.raw = synth::sw_header(kHeaderSize, g);
  m.raw.data().assign(static_cast<std::size_t>(g.ndx) * g.ndy * 4, 0);
  synth::put_samples(m.raw, g.block_offset(0, 0, 0, 0), synth::sw_block(full, g, scale, 0));
  Grid reached(n);
  for (int u = 0; u < g.ndy; ++u)
    for (int l = 0; l < g.ndx; ++l)
      reached(g.xpad1() + l, g.line(u)) = full(g.xpad1() + l, g.line(u));
  m.expected = synth::image_of(reached, -1);
  m.gain = 0.02 * scale;  // spin-warp output scale 0.02
  return m;
}

std::function<void(RawFile&)> f32_at(int byte, float v) {
  return [=](RawFile& f) { f.f32(static_cast<std::size_t>(byte), v); };
}
std::function<void(RawFile&)> i32_at(int byte, std::int32_t v) {
  return [=](RawFile& f) { f.i32(static_cast<std::size_t>(byte), v); };
}

struct RunCase {
  const char* name;
  std::function<Made()> make;
  std::vector<std::string> opts;
  int rep = 1;                // the repetition whose image is compared
  std::string shown;          // a text the notes or the log hold, as stored
};

std::function<void(RawFile&)> u32_at(int byte, std::uint32_t v) {
  return [=](RawFile& f) { f.i32(static_cast<std::size_t>(byte), static_cast<std::int32_t>(v)); };
}

const std::vector<RunCase>& run_cases() {
  static const std::vector<RunCase> cases = {
      // Values only shown: the notes or the log show them as stored.
      {"receiver_gain_minus_3", [] { return spiral_made(32, 32, i32_at(428, -3)); }, {}, 1,
       "apsR1 -3,"},
      {"second_echo_time_minus_1", [] { return spiral_made(32, 32, i32_at(1216, -1)); }, {}, 1,
       "TE2 -1,"},
      {"inversion_time_minus_1", [] { return spiral_made(32, 32, f32_at(1076, -1)); }, {}, 1,
       "TI2 -1,"},
      {"tag_16_old_layout", [] { return spiral_made(32, 32, f32_at(1104, 16)); }, {}, 1,
       "tag 16,"},
      {"dif_minus_1", [] { return spiral_made(32, 32, f32_at(1040, -1)); }, {}, 1, "dif -1"},
      {"centre_frequency_at_7T", [] { return spiral_made(32, 32, u32_at(424, 2980000000u)); }, {},
       1, "mpsFREQ 2980000000"},
      {"tag_offset_past_1000", [] { return spiral_made(32, 32, f32_at(1052, 1000.5f)); }, {}, 1,
       "tagOffset 1000.5"},
      {"slice_centre_past_10000",
       [] {
         return spiral_made(32, 32, [](RawFile& f) { f.image_f32(f.offsets().center, 10000.5f); });
       },
       {}, 1, "R10000.5"},
      {"normal_without_axis",
       [] {
         return spiral_made(32, 32, [](RawFile& f) {
           f.series_u8(f.offsets().letter, 0).image_f32(f.offsets().normal + 4, 1.5f);
         });
       },
       {}, 1, "norm_A=1.5000"},
      {"sense_160", [] { return spiral_made(32, 32, f32_at(1012, 160)); }, {}, 1,
       " sense = 16    sptraj = 0"},
      // Ranges from their source.
      {"spiral_matrix_64_on_256_pixels", [] { return spiral_made(256, 64); }, {}, 1, ""},
      {"spin_warp_xoscan_128_of_256", [] { return sw_made(); }, {}, 1, ""},
      {"header_field_map_mode_8", [] { return spiral_made(32, 32, f32_at(272, 8)); }, {}, 1, ""},
      {"loop_mode_4", [] { return spiral_made(32, 32, f32_at(248, 4)); }, {}, 2, ""},
      {"shift_65_pixels_of_3_75_mm", [] { return epi_made(64, 64, 65); }, {}, 1, ""},
      // 200 pixels of 240/64 mm: beyond the line count (16) either way.
      {"non_square_epi_shift_200", [] { return epi_made(64, 16, 200); }, {}, 1, ""},
      {"stored_reps_0_with_reps_2",
       [] {
         return epi_made(32, 32, 0, [](RawFile& f) { f.i16(rdb::kFrames, 0).f32(rdb::kReps, 0); });
       },
       {"-reps", "2"}, 2, ""},
      // Switches: 0 off, any other whole number on; the print level > 0, > 1.
      {"navc_2", [] { return spiral_made(32, 32); }, {"-navc", "2"}, 2, ""},
      {"maxwell_2", [] { return spiral_made(32, 32); }, {"-maxwell", "2"}, 1, ""},
      {"print_3", [] { return spiral_made(32, 32); }, {"-print", "3"}, 1, "Slice 1    echo 1"},
  };
  return cases;
}

class RightImages : public testing::TestWithParam<std::size_t> {};

TEST_P(RightImages, RunAndMatchThePhantom) {
  const RunCase& c = run_cases()[GetParam()];
  const Made m = c.make();
  StandinDir d;
  m.raw.write(d / "raw");
  std::vector<std::string> args = {"-float", "-noimgfiles", "0"};
  // Spiral images are compared as real and imaginary parts; the magnitude
  // beside them makes the volume whose notes show the values.
  if (m.spiral) args.insert(args.end(), {"-imgtyp", "13"});
  args.insert(args.end(), c.opts.begin(), c.opts.end());
  args.insert(args.end(), {"raw", "out"});
  const RunResult r = d.run(args);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  const std::string suffix = strprintf(".01.%04d", c.rep);
  const int n = m.expected.n;
  if (m.spiral) {
    const Fit got = fit(complex_image(d, suffix, n), m.expected);
    EXPECT_TRUE(got.ok()) << got;
  } else {
    EXPECT_LT(rel_rms_error(read_float_image(d / ("out" + suffix), n), m.expected, m.gain), 1e-3);
  }
  if (!c.shown.empty()) {
    const std::string all = r.out + slurp(d / "bin/calls");
    EXPECT_NE(all.find(c.shown), std::string::npos) << all;
  }
}

INSTANTIATE_TEST_SUITE_P(SoundHeaderValues, RightImages,
                         testing::Range<std::size_t>(0, run_cases().size()),
                         [](const testing::TestParamInfo<std::size_t>& i) {
                           return std::string(run_cases()[i.param].name);
                         });

// The centre frequencies are unsigned 32-bit values in 0.1 Hz: those of
// 7 T and 9.4 T systems lie above 2^31 and are shown as stored, in the log
// and in the notes, as are those below it.
TEST(CentreFrequencies, ShownAsStoredInTheLogAndTheNotes) {
  struct Case {
    const char* what;
    int byte;
    std::uint32_t value;
    const char* log;
    const char* note;
  };
  const Case cases[] = {
      {"7 T prescan", 424, 2980000000u, "mpsFREQ=2980000000\n", "mpsFREQ 2980000000\n"},
      {"9.4 T", 440, 4000000000u, "apsFREQ=4000000000\n", "apsFREQ 4000000000"},
      {"3 T", 424, 1277000000u, "mpsFREQ=1277000000\n", "mpsFREQ 1277000000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandinDir d;
    spiral_made(32, 32, u32_at(c.byte, c.value)).raw.write(d / "raw");
    const RunResult r = d.run({"raw", "out"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.log), std::string::npos) << r.out;
    const std::string calls = slurp(d / "bin/calls");
    EXPECT_NE(calls.find(c.note), std::string::npos) << calls;
  }
}

// -maxwell uses the gradient rotation only with a slice position, which
// the acquisition table would give and no run loads: a damaged rotation
// refuses nothing, and the images are those of the run without -maxwell.
TEST(MaxwellSwitch, DamagedRotationChangesNothing) {
  StandinDir d;
  Made m = spiral_made(32, 32, [](RawFile& f) {
    f.f32(1148, std::numeric_limits<float>::quiet_NaN()).f32(1164, 1e30f).f32(1184, -2.0f);
  });
  m.raw.write(d / "raw");
  const RunResult with = d.run({"-float", "-noimgfiles", "0", "-maxwell", "1", "raw", "with"});
  ASSERT_EQ(with.status, 0) << with.err;
  EXPECT_EQ(with.err, "");
  const RunResult without = d.run({"-float", "-noimgfiles", "0", "raw", "without"});
  ASSERT_EQ(without.status, 0) << without.err;
  for (const char* image : {".01.0001", ".01.0002"}) {
    const std::string a = slurp(d / (std::string("with") + image));
    EXPECT_FALSE(a.empty()) << image;
    EXPECT_EQ(a, slurp(d / (std::string("without") + image))) << image;
  }
}

// The field map divides by its echo time difference: it is checked in
// every mode that makes or uses the map, the header's or the option's.
TEST(FieldMapTime, CheckedInEveryFieldMapMode) {
  struct Case {
    const char* what;
    float header_mode;
    std::vector<std::string> opts;
  };
  const Case cases[] = {
      {"header mode 1", 1, {}},        {"header mode 2", 2, {}},
      {"-b0map 1", 0, {"-b0map", "1"}}, {"-b0map 2", 0, {"-b0map", "2"}},
      {"-b0map 3", 0, {"-b0map", "3"}}, {"-b0map -1", 0, {"-b0map", "-1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandinDir d;
    Made m = spiral_made(32, 32, f32_at(rdb::kMapdt, 0));
    m.raw.f32(272, c.header_mode).write(d / "raw");
    const RunResult r = d.run_refused(c.opts);
    EXPECT_EQ(r.err,
              "mapdt (byte 276) is 0: not a field-map echo time difference in us, expected 1 to "
              "100000\n");
  }
}

// Below -zoomf 0.5 the spiral's arms would lie farther apart on the grid
// than the gridding kernel reaches, with or without -npix; a -npix window
// grids on the header's grid grown with the magnification, up to 1024
// cells: a 256-pixel header takes -zoomf 2 at most.  The refusals name the
// options and the limit; the values at the limits run.
TEST(SpiralMagnification, RefusedWhereTheGridCannotHoldIt) {
  const std::string thin =
      "-zoomf 0.25 is not allowed: the smallest magnification factor for spiral data is 0.5; "
      "below it the spiral's arms lie more than 4 cells apart on the gridding grid, farther than "
      "the gridding kernel reaches (2 cells either side), and the cells between them stay "
      "empty\n";
  const struct {
    int npix;  // the header's image size
    std::vector<std::string> opts;
    std::string err;  // empty: the run writes its image
  } cases[] = {
      {64, {"-zoomf", "0.25"}, thin},
      {64, {"-zoomf", "0.25", "-npix", "64"}, thin},
      {64, {"-zoomf", "0.5"}, ""},
      {64, {"-zoomf", "0.5", "-npix", "128"}, ""},
      {256, {"-npix", "256", "-zoomf", "2.5"},
       "-npix 256 -zoomf 2.5 is not allowed for a 256-pixel header: the window's gridding grid "
       "would be 2048 cells wide, beyond the largest of 1024; with -npix this header allows a "
       "magnification of at most -zoomf 2\n"},
      {256, {"-npix", "256", "-zoomf", "2"}, ""},
  };
  for (const auto& c : cases) {
    std::string what = std::to_string(c.npix) + " pixels";
    for (const std::string& o : c.opts) what += " " + o;
    SCOPED_TRACE(what);
    StandinDir d;
    spiral_made(c.npix, 64).raw.write(d / "raw");
    if (!c.err.empty()) {
      EXPECT_EQ(d.run_refused(c.opts).err, c.err);
      continue;
    }
    std::vector<std::string> args = {"-noimgfiles", "0"};
    args.insert(args.end(), c.opts.begin(), c.opts.end());
    args.insert(args.end(), {"raw", "out"});
    const RunResult r = d.run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(d / "out.01.0001"));
  }
}

// A spin-warp file holding the phantom, with the header edited.
Made sw_shifted(int ndx, int xoscan, int ndy, int oscan, const std::function<void(RawFile&)>& edit) {
  synth::SwGeom g;
  g.ndx = ndx;
  g.xoscan = xoscan;
  g.ndy = ndy;
  g.oscan = oscan;
  const Grid k = synth::kspace_of(synth::phantom(g.npix()), -1);
  Made m;
  m.raw = synth::sw_header(kHeaderSize, g);
  m.raw.data().assign(static_cast<std::size_t>(g.ndx) * g.ndy * 4, 0);
  synth::put_samples(m.raw, g.block_offset(0, 0, 0, 0), synth::sw_block(k, g, synth::scale_for(k), 0));
  edit(m.raw);
  return m;
}

// The in-plane shift is refused where the object's place in the volume
// would lie more than a metre from the centre, in the millimetres that the
// image moves per pixel of the shift: 24 cm over the samples per line for
// both EPI shifts and the spin-warp line shift (their ramps count in
// readout samples), 24 cm over the image size for the spin-warp readout
// offset, the header's field of view times -zoomf's scale over its image
// size for spiral data; and, whichever is the tighter, where the spiral
// grid, whose image repeats every ngrid pixels, would wrap the image into
// a pixel that the image keeps.  The sound value next to each bound runs.
TEST(InPlaneShift, RefusedBeyondAMetreInItsOwnPixelOrWhereTheGridWraps) {
  struct Case {
    const char* what;
    std::function<Made(float)> make;
    float sound, refused;
    std::string err;
    std::vector<std::string> opts;  // besides -float
  };
  const auto epi_x = [](int ndx, int ndy) {
    return [=](float v) { return epi_made(ndx, ndy, 0, f32_at(rdb::kXoff, v)); };
  };
  const std::vector<Case> cases = {
      {"EPI of 64 samples, 16 lines", epi_x(64, 16), 266, 267,
       "xoff (byte 152) is 267: not an in-plane shift in pixels, expected -266.66667 to "
       "266.66667 (1000 mm from the centre in pixels of 3.75 mm)\n", {}},
      {"EPI of 16 samples, 64 lines", epi_x(16, 64), 66, 67,
       "xoff (byte 152) is 67: not an in-plane shift in pixels, expected -66.666667 to "
       "66.666667 (1000 mm from the centre in pixels of 15 mm)\n", {}},
      {"EPI of 24 samples, 32 lines", epi_x(24, 32), -100, 130,
       "xoff (byte 152) is 130: not an in-plane shift in pixels, expected -100 to 100 (1000 mm "
       "from the centre in pixels of 10 mm)\n", {}},
      {"EPI line shift, 24 samples, 32 lines",
       [](float v) { return epi_made(24, 32, 0, f32_at(rdb::kYoff, v)); }, 100, -101,
       "yoff (byte 156) is -101: not an in-plane shift in pixels, expected -100 to 100 (1000 mm "
       "from the centre in pixels of 10 mm)\n", {}},
      {"spin-warp readout, 32 samples in a 64-pixel image",
       [](float v) { return sw_shifted(32, 8, 32, 16, f32_at(rdb::kXoff, v)); }, -266, -267,
       "xoff (byte 152) is -267: not an in-plane shift in pixels, expected -266.66667 to "
       "266.66667 (1000 mm from the centre in pixels of 3.75 mm)\n", {}},
      // The data carry the readout offset, and the volume places it, with
      // -noshift too.
      {"spin-warp readout under -noshift",
       [](float v) { return sw_shifted(32, 8, 32, 16, f32_at(rdb::kXoff, v)); }, 266, 267,
       "xoff (byte 152) is 267: not an in-plane shift in pixels, expected -266.66667 to "
       "266.66667 (1000 mm from the centre in pixels of 3.75 mm)\n",
       {"-noshift"}},
      {"spin-warp lines, 24 samples in a 32-pixel image",
       [](float v) { return sw_shifted(24, 8, 32, 16, f32_at(rdb::kYoff, v)); }, 100, 101,
       "yoff (byte 156) is 101: not an in-plane shift in pixels, expected -100 to 100 (1000 mm "
       "from the centre in pixels of 10 mm)\n", {}},
      // A kept pixel (within 32 pixels of the centre) wraps once the shift
      // passes 64 - 32 pixels.
      {"spiral of 64 pixels", [](float v) { return spiral_made(64, 64, f32_at(rdb::kXoff, v)); },
       32, 32.5f,
       "xoff (byte 152) is 32.5: not an in-plane shift in pixels, expected -32 to 32 (half the "
       "128-pixel gridding grid less the 32 pixels from the centre that the image keeps: a "
       "larger shift wraps the image into kept pixels)\n", {}},
      {"spiral of 64 pixels, line axis", [](float v) { return spiral_made(64, 64, f32_at(rdb::kYoff, v)); },
       -32, -32.5f,
       "yoff (byte 156) is -32.5: not an in-plane shift in pixels, expected -32 to 32 (half the "
       "128-pixel gridding grid less the 32 pixels from the centre that the image keeps: a "
       "larger shift wraps the image into kept pixels)\n", {}},
      // A window of a magnified field grids on a grown grid, whose image
      // repeats farther out: 2 and 4 times the header's grid.
      {"spiral of 64 pixels, -npix 128 -zoomf 2",
       [](float v) { return spiral_made(64, 64, f32_at(rdb::kXoff, v)); }, -64, 64.5f,
       "xoff (byte 152) is 64.5: not an in-plane shift in pixels, expected -64 to 64 (half "
       "the 256-pixel gridding grid less the 64 pixels from the centre that the image keeps: a "
       "larger shift wraps the image into kept pixels)\n",
       {"-npix", "128", "-zoomf", "2"}},
      {"spiral of 64 pixels, line axis, -npix 64 -zoomf 4",
       [](float v) { return spiral_made(64, 64, f32_at(rdb::kYoff, v)); }, 224, 224.5f,
       "yoff (byte 156) is 224.5: not an in-plane shift in pixels, expected -224 to 224 (half "
       "the 512-pixel gridding grid less the 32 pixels from the centre that the image keeps: a "
       "larger shift wraps the image into kept pixels)\n",
       {"-npix", "64", "-zoomf", "4"}},
      // A field of a metre shown at -zoomf 0.5 in a -npix window: pixels of
      // 31.25 mm, so a metre is 32 pixels, while the grid of 128 cells
      // keeps the field's circle of 16 pixels clear of the wrap up to 48.
      {"spiral of 64 pixels over 100 cm, -npix 64 -zoomf 0.5",
       [](float v) {
         SpiralFile f(64, 64, 2, 2, 100.0f);
         f32_at(rdb::kXoff, v)(f.raw);
         Made m;
         m.raw = f.raw;
         return m;
       },
       -32, 32.5f,
       "xoff (byte 152) is 32.5: not an in-plane shift in pixels, expected -32 to 32 (1000 mm "
       "from the centre in pixels of 31.25 mm)\n",
       {"-npix", "64", "-zoomf", "0.5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      StandinDir d;
      c.make(c.sound).raw.write(d / "raw");
      std::vector<std::string> args = {"-float"};
      args.insert(args.end(), c.opts.begin(), c.opts.end());
      args.insert(args.end(), {"raw", "out"});
      const RunResult r = d.run(args);
      EXPECT_EQ(r.status, 0) << r.err;
    }
    StandinDir d;
    c.make(c.refused).raw.write(d / "raw");
    std::vector<std::string> options = {"-float"};
    options.insert(options.end(), c.opts.begin(), c.opts.end());
    EXPECT_EQ(d.run_refused(options).err, c.err);
  }
}

}  // namespace
}  // namespace recontest
