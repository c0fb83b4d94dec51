// Whole runs of every data type against the 16-bit range: the -scale that
// the clamping line suggests fills the range for the images (field maps
// counted apart), and images that the conversion leaves all 0 fail the run
// with a -scale that would show them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "run_files_util.h"

namespace recontest {
namespace {

// Samples near a constant: a strong centre of k-space and some detail.
void fill_samples(RawFile& f, std::size_t bytes, bool zero = false) {
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> u(-3000, 3000);
  std::vector<unsigned char>& d = f.data();
  d.assign(bytes, 0);
  if (zero) return;
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    const int v = (i / 2) % 2 == 0 ? 20000 + u(gen) : u(gen);
    const auto s = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
    d[i] = static_cast<unsigned char>(s & 0xff);
    d[i + 1] = static_cast<unsigned char>(s >> 8);
  }
}

enum class Kind { epi, spin_warp, spiral_3d, spiral_2d, spiral_field_map };

RawFile raw_file(Kind k, bool zero = false) {
  switch (k) {
    case Kind::epi: {
      RawFile f = synth::epi_header(kHeaderSize, small_epi(1, 2));
      fill_samples(f, static_cast<std::size_t>(small_epi(1, 2).data_bytes()), zero);
      return f;
    }
    case Kind::spin_warp: {
      const synth::SwGeom g = small_sw();
      RawFile f = synth::sw_header(kHeaderSize, g);
      fill_samples(f, static_cast<std::size_t>(g.ndx) * g.ndy * 4, zero);
      return f;
    }
    case Kind::spiral_3d: {
      RawFile f = spiral3d(1);
      fill_samples(f, 400 * 4 * 4 * 2, zero);  // 4 planes of 2 interleaves
      return f;
    }
    case Kind::spiral_2d:
    case Kind::spiral_field_map: {
      RawFile f = spiral2d(2);
      if (k == Kind::spiral_field_map) f.f32(rdb::kMapdt, 1000.0f);
      fill_samples(f, 400 * 4 * 4 * 2, zero);  // 4 interleaves, 2 repetitions
      return f;
    }
  }
  return RawFile(kHeaderSize);
}

// The image files (base "o" or "f") and field maps ("B0") of a run, with the
// largest magnitude of each: of the float values, or of the int16 values.
struct Files {
  std::vector<double> images, maps;
};

Files files_of(const StandinDir& d, const std::string& base, bool floats) {
  Files out;
  for (const std::string& name : d.entries()) {
    const bool map = name.rfind("B0.", 0) == 0;
    if (!map && name.rfind(base + ".", 0) != 0) continue;
    const std::string bytes = slurp(d / name);
    double largest = 0;
    for (std::size_t i = 0; i < bytes.size(); i += floats ? 4 : 2) {
      double v;
      if (floats) {
        float f;
        std::memcpy(&f, bytes.data() + i, 4);
        v = f;
      } else {
        std::int16_t s;
        std::memcpy(&s, bytes.data() + i, 2);
        v = s;
      }
      largest = std::max(largest, std::fabs(v));
    }
    (map ? out.maps : out.images).push_back(largest);
  }
  return out;
}

std::vector<std::string> with(std::vector<std::string> opts, std::vector<std::string> more) {
  opts.insert(opts.end(), more.begin(), more.end());
  return opts;
}

// The number after "-scale " in a report line.
std::string scale_in(const std::string& err) {
  const std::size_t at = err.find("-scale ");
  if (at == std::string::npos) return "";
  const std::string rest = err.substr(at + 7);
  return rest.substr(0, rest.find(' '));
}

struct Case {
  const char* what;
  Kind kind;
  std::vector<std::string> opts;  // -scale as given, or none (the type's default)
  double scale;                   // the run's -scale
};

// A run whose values go beyond 16 bits names the images that hold clamped
// values and the field maps apart, and a -scale, relative to the run's
// -scale (or the type's default), with which its images just fit.
TEST(SixteenBitRuns, TheSuggestedScaleFillsTheRangeForEveryDataType) {
  const Case cases[] = {
      {"EPI without -scale", Kind::epi, {}, 0.1},
      {"spin-warp", Kind::spin_warp, {"-scale", "10"}, 10},
      {"spiral 3D", Kind::spiral_3d, {"-scale", "10"}, 10},
      {"spiral 2D with a field map", Kind::spiral_field_map, {"-b0map", "1", "-scale", "1000"},
       1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandinDir d;
    raw_file(c.kind).write(d / "raw");
    const RunResult f = d.run(with(c.opts, {"-noimgfiles", "0", "-float", "raw", "f"}));
    ASSERT_EQ(f.status, 0) << f.err;
    const Files floats = files_of(d, "f", true);
    double largest = 0;
    int clamped_images = 0, clamped_maps = 0;
    for (double v : floats.images) {
      largest = std::max(largest, v);
      clamped_images += v >= 32768.0 ? 1 : 0;
    }
    for (double v : floats.maps) clamped_maps += v >= 32768.0 ? 1 : 0;
    ASSERT_GT(clamped_images, 0);
    if (c.kind == Kind::spiral_field_map) {
      ASSERT_GT(clamped_maps, 0);
    }
    for (const std::string& e : d.entries())
      if (e != "raw") fs::remove(d / e);

    const RunResult r = d.run(with(c.opts, {"-noimgfiles", "0", "raw", "o"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(" in " + std::to_string(clamped_images) +
                         (clamped_images == 1 ? " image " : " images ") + "clamped"),
              std::string::npos)
        << r.err;
    if (clamped_maps > 0) {
      EXPECT_NE(r.err.find(" in " + std::to_string(clamped_maps) +
                           (clamped_maps == 1 ? " field map " : " field maps ") + "clamped"),
                std::string::npos)
          << r.err;
    }
    const std::string s = scale_in(r.err);
    const double fit = std::strtod(s.c_str(), nullptr) / c.scale;
    EXPECT_LE(largest * fit, 32767.0) << r.err;
    EXPECT_GT(largest * fit, 0.9 * 32767.0) << r.err;

    // The maps named B0 stand in the way of the next run until they go.
    for (const std::string& e : d.entries())
      if (e.rfind("B0.", 0) == 0) fs::remove(d / e);
    const RunResult again = d.run(with(c.opts, {"-noimgfiles", "0", "-scale", s, "raw", "o"}));
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err.find("image"), std::string::npos) << again.err;
  }
}

// 16-bit images that hold nothing but zeros while the run's values do not
// fail the run (status 1, its files removed, no volume) with one line that
// counts the images, field maps aside, and a -scale with which they fill the
// range.  Phase images are not scaled and do not count; zero data stay a
// sound run.
TEST(SixteenBitRuns, ImagesOfNothingButZerosFailTheRun) {
  const std::string blank = " 0 everywhere after the 16-bit conversion (largest magnitude ";
  const Case failing[] = {
      {"EPI, 2 repetitions", Kind::epi, {"-scale", "1e-9"}, 1e-9},
      {"spin-warp", Kind::spin_warp, {"-scale", "1e-9"}, 1e-9},
      {"spiral 3D, 4 planes", Kind::spiral_3d, {"-scale", "1e-9"}, 1e-9},
      {"spiral 2D with a field map", Kind::spiral_field_map, {"-b0map", "1", "-scale", "1e-9"},
       1e-9},
  };
  const char* const counts[] = {"All 2 images are", "The image is", "All 4 images are",
                                "All 2 images are"};
  for (std::size_t i = 0; i < std::size(failing); ++i) {
    const Case& c = failing[i];
    SCOPED_TRACE(c.what);
    StandinDir d;
    raw_file(c.kind).write(d / "raw");
    const RunResult r = d.run_refused(with(c.opts, {"-noimgfiles", "0"}));
    EXPECT_EQ(r.err.rfind(counts[i] + blank, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("that this run had written w"), std::string::npos) << r.err;
    const std::string s = scale_in(r.err);
    ASSERT_FALSE(s.empty()) << r.err;
    std::vector<std::string> opts = c.opts;
    opts.back() = s;
    const RunResult again = d.run(with(opts, {"-noimgfiles", "0", "raw", "o"}));
    ASSERT_EQ(again.status, 0) << again.err;
    double largest = 0;
    for (double v : files_of(d, "o", false).images) largest = std::max(largest, v);
    EXPECT_GT(largest, 0.9 * 32767.0);
  }

  struct Sound {
    const char* what;
    Kind kind;
    bool zero;
    std::vector<std::string> opts;
    std::size_t volumes = 1;
  };
  // Phase images alone join no volume.
  const Sound sound[] = {
      {"zero data", Kind::spiral_2d, true, {"-scale", "1e-9"}},
      {"zero data, EPI", Kind::epi, true, {}},
      {"phase only", Kind::spiral_2d, false, {"-imgtyp", "2", "-scale", "1e-9"}, 0},
      {"float output", Kind::spin_warp, false, {"-float", "-scale", "1e-9"}},
  };
  for (const Sound& c : sound) {
    SCOPED_TRACE(c.what);
    StandinDir d;
    raw_file(c.kind, c.zero).write(d / "raw");
    const RunResult r = d.run(with(c.opts, {"raw", "o"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(d.to3d().size(), c.volumes);
  }
}

}  // namespace
}  // namespace recontest
