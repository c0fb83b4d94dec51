// Runs whose images would be all 0 from raw samples that are not: each cause
// is refused before the reconstruction, and any other such run fails at its
// end with its files removed.  Zero data stay a sound run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>

#include "run_files_util.h"

namespace recontest {
namespace {

constexpr int kSamples = 400;  // per frame of the spiral fixtures

// Samples that are not 0, but for those that `zero(sample index in its
// frame)` marks.
template <class F>
RawFile with_samples(RawFile f, std::size_t frames, F zero) {
  std::vector<unsigned char>& d = f.data();
  d.assign(frames * kSamples * 4, 0);
  for (std::size_t i = 0; i < d.size() / 2; ++i) {
    if (zero(static_cast<int>((i / 2) % kSamples))) continue;
    const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(1000 + (i * 37) % 3001));
    d[2 * i] = static_cast<unsigned char>(v & 0xff);
    d[2 * i + 1] = static_cast<unsigned char>(v >> 8);
  }
  return f;
}
const auto kNone = [](int) { return false; };

// spiral2d(1): 32 x 32, 4 interleaves of one frame each; spiral3d(1): 2
// interleaves x 4 planes.
RawFile spiral2d_data() { return with_samples(spiral2d(1), 4, kNone); }

// Echo 0 read spiral-in, its k-space centre (the last sample of each frame)
// 0 in every view.
RawFile spiral_in_centre_zero() {
  spiral::Geom2d g;
  g.npix = 32;
  g.nsamp = kSamples;
  g.nl = 4;
  return with_samples(spiral::spiral2d_header(kHeaderSize, g, {}, 10), 4,
                      [](int j) { return j == kSamples - 1; });
}

// Interleave 3's view holds samples only in its later half: its k-space
// centre (its first sample) is 0 while the view is not.
RawFile later_half_only() {
  RawFile f = spiral2d_data();
  const std::size_t frame = 2 * kSamples * 4;
  std::fill_n(f.data().begin() + static_cast<std::ptrdiff_t>(frame), kSamples / 2 * 4, 0);
  return f;
}

// An EPI file of `slices` slices and `reps` repetitions whose samples are
// not 0: every one (`scale` times a varied value), or, with `outside_only`,
// only the extra sample on either side of each line, which the
// reconstruction does not keep.
RawFile epi_samples(int slices, int reps, bool outside_only, int scale = 1) {
  synth::EpiGeom g = small_epi(slices, reps);
  g.skip = 2;
  RawFile f = synth::epi_header(kHeaderSize, g);
  f.data().assign(static_cast<std::size_t>(g.data_bytes()), 0);
  const int len = g.linelen();
  for (std::size_t i = 0; i < f.data().size() / 4; ++i) {
    const auto at = static_cast<int>(i % static_cast<std::size_t>(g.frsize())) % len;
    if (!outside_only || at == 0 || at == len - 1)
      f.sample(i, scale * static_cast<int>(100 + i % 700), scale * -300);
  }
  return f;
}

// A spin-warp file of one sample at the centre of k-space with a real
// value: its image is real, the imaginary part 0 everywhere.
RawFile sw_real_image() {
  const synth::SwGeom g = small_sw();
  RawFile f = synth::sw_header(kHeaderSize, g);
  f.data().assign(static_cast<std::size_t>(g.ndx) * g.ndy * 4, 0);
  f.sample(static_cast<std::size_t>(g.npix() / 2 - g.ypad1()) * g.ndx + g.xoscan, 1000, 0);
  return f;
}

TEST(BlankRuns, EachCauseIsRefusedAnyOtherFailsTheRunAndTheEdgesStaySound) {
  struct Case {
    const char* what;
    RawFile file;
    std::vector<std::string> opts;
    std::string err_start;
  };
  const std::string one_sample =
      "nsamp (byte 80) is 1: not a count of samples per spiral view, expected 2 to 16390\n";
  const std::string nothing_reached =
      " 0 everywhere, while the raw samples the run read are not: nothing of the data reached "
      "the images\n";
  Case cases[] = {
      // A view of one sample: its only sample has no density weight.
      {"spiral 2D, frame size 1", spiral2d_data(), {}, one_sample},
      {"spiral 3D, frame size 1", with_samples(spiral3d(1), 8, kNone), {}, one_sample},
      // A spiral-in view whose centre sample is 0 has no phase to reference.
      {"-nav0, spiral-in centre 0", spiral_in_centre_zero(), {"-nav0"},
       "-nav0: the k-space centre sample of interleave 1 (slice 1, echo 1, repetition 1, "
       "receiver 1) is 0 while the view is not: it gives the view no phase to reference, and "
       "the view would be lost\n"},
      {"-nav0, centre 0, samples in the later half only", later_half_only(), {"-nav0"},
       "-nav0: the k-space centre sample of interleave 3 (slice 1, echo 1, repetition 1, "
       "receiver 1) is 0 while the view is not"},
      // Data only in the first sample of each view, which carries no weight:
      // all images 0, in 16-bit and in float files.
      {"only unweighted samples", with_samples(spiral2d(1), 4, [](int j) { return j != 0; }), {},
       "The image is" + nothing_reached},
      {"only unweighted samples, -float", with_samples(spiral2d(1), 4, [](int j) { return j != 0; }),
       {"-float"}, "The image is" + nothing_reached},
      // EPI samples outside the kept ones; the imaginary part of a real
      // spin-warp image.
      {"EPI, samples outside the kept ones", epi_samples(1, 1, true), {},
       "The image is" + nothing_reached},
      {"spin-warp, imaginary part of a real image", sw_real_image(), {"-imgtyp", "8"},
       "The image is" + nothing_reached},
  };
  cases[0].file.u16(rdb::kFrameSize, 1);
  cases[1].file.u16(rdb::kFrameSize, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandinDir d;
    c.file.write(d / "raw");
    const RunResult r = d.run_refused(c.opts);
    EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
  }

  // What stays a sound run: -nav0 on views
  // whose centre is not 0, and zero data with -nav0 or in float files.
  struct Sound {
    const char* what;
    RawFile file;
    std::vector<std::string> opts;
  };
  const Sound sound[] = {
      {"-nav0, spiral-in centre not 0",
       with_samples(spiral_in_centre_zero(), 4, kNone), {"-nav0"}},
      {"zero data, -nav0", with_samples(spiral2d(1), 4, [](int) { return true; }), {"-nav0"}},
      {"zero data, -float", with_samples(spiral2d(1), 4, [](int) { return true; }), {"-float"}},
  };
  for (const Sound& c : sound) {
    SCOPED_TRACE(c.what);
    StandinDir d;
    c.file.write(d / "raw");
    std::vector<std::string> args = c.opts;
    args.insert(args.end(), {"-scale", "0.01", "-print", "0", "raw", "out"});
    const RunResult r = d.run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(d.to3d().size(), 1u);
  }
}

// The run's images in folder d (names beginning with "out"): data and inode.
std::map<std::string, std::pair<std::string, ino_t>> images_in(const StandinDir& d) {
  std::map<std::string, std::pair<std::string, ino_t>> out;
  for (const std::string& n : d.entries())
    if (n.rfind("out", 0) == 0) {
      struct stat st{};
      EXPECT_EQ(stat((d / n).c_str(), &st), 0) << n;
      out[n] = {slurp(d / n), st.st_ino};
    }
  return out;
}

// A rerun into the name of an earlier run that fails at its end, once all
// its images are in place (they are all 0 while the samples are not): every
// earlier image is back at its name, the same file byte for byte, and
// nothing of the rerun is left.  A rerun of sound data there replaces every
// image as a run into an empty folder writes it, and no earlier image waits
// in the folder when its volume is built.
TEST(BlankRuns, RerunThatFailsAtItsEndPutsTheEarlierImagesBack) {
  const auto unweighted_only = [](int j) { return j != 0; };
  struct Case {
    const char* what;
    RawFile earlier, failing;
    std::vector<std::string> opts, other_opts;  // of every run; of the sound rerun
    std::size_t images;
  };
  const Case cases[] = {
      {"EPI", epi_samples(2, 2, false), epi_samples(2, 2, true), {"-noimgfiles", "0"},
       {"-scale", "0.3"}, 4},
      {"spiral 2D", with_samples(spiral2d(2), 8, kNone),
       with_samples(spiral2d(2), 8, unweighted_only), {"-noimgfiles", "0", "-imgtyp", "5"},
       {"-scale", "0.02"}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandinDir d;
    c.earlier.write(d / "raw");
    std::vector<std::string> args = c.opts;
    args.insert(args.end(), {"raw", "out"});
    ASSERT_EQ(d.run(args).status, 0);
    const auto earlier = images_in(d);
    ASSERT_EQ(earlier.size(), c.images);

    c.failing.write(d / "raw");
    const RunResult failed = d.run(args);
    EXPECT_EQ(failed.status, 1);
    const std::string n = std::to_string(c.images);
    const std::string tail = "The " + n + " image files that this run had written were removed.\n"
                             "The " + n + " earlier files that this run had replaced are back at "
                             "their names.\n";
    ASSERT_GE(failed.err.size(), tail.size()) << failed.err;
    EXPECT_EQ(failed.err.substr(failed.err.size() - tail.size()), tail);
    EXPECT_TRUE(images_in(d) == earlier);
    for (const std::string& e : d.entries()) EXPECT_NE(e.rfind(".tovan", 0), 0u) << e;

    // With room, and sound data: what the volume command sees in the folder
    // is kept.
    c.earlier.write(d / "raw");
    d.standin("to3d", "ls -a > at_to3d");
    std::vector<std::string> other = c.other_opts;
    other.insert(other.end(), args.begin(), args.end());
    const RunResult sound = d.run(other);
    EXPECT_EQ(sound.status, 0) << sound.err;
    StandinDir fresh;
    c.earlier.write(fresh / "raw");
    ASSERT_EQ(fresh.run(other).status, 0);
    const auto written = images_in(d), alone = images_in(fresh);
    ASSERT_EQ(written.size(), c.images);
    ASSERT_EQ(alone.size(), c.images);
    for (const auto& [name, file] : written) {
      EXPECT_TRUE(file.first != earlier.at(name).first) << name;
      EXPECT_TRUE(file.first == alone.at(name).first) << name;
    }
    const std::string listed = slurp(d / "at_to3d");
    EXPECT_NE(listed.find("out.01.0001\n"), std::string::npos) << listed;
    EXPECT_EQ(listed.find(".tovan"), std::string::npos) << listed;
    for (const std::string& e : d.entries()) EXPECT_NE(e.rfind(".tovan", 0), 0u) << e;
  }
}

}  // namespace
}  // namespace recontest
