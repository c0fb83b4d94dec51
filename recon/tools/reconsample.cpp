// reconsample: synthetic EPI and spiral raw data for the demo, and checks of
// the images tovan makes from them.
//
//   reconsample epi RAWFILE
//       writes a 66072-byte-header EPI raw file: a 64 x 64 phantom seen by 4
//       receivers, 4 slices, 3 repetitions, with an odd/even phase error and
//       skip samples, quantised to int16.
//   reconsample check IMAGEFILE
//       compares a 16-bit magnitude image that tovan wrote from that file
//       (coils combined, default scale) with the phantom and prints the RMS
//       difference relative to the peak; exit status 1 when above 1%.
//   reconsample spiral RAWFILE
//       writes a 66072-byte-header spiral 2D raw file: a 64 x 64 phantom of
//       smooth blobs seen by 2 receivers, 2 slices, 4 interleaves of the
//       analytic design, quantised to int16.
//   reconsample spiral-check IMAGEFILE
//       compares a 16-bit magnitude image that tovan wrote from that file
//       (coils combined, default scale) with the expected image of the
//       phantom and prints the difference relative to its norm and the
//       gain; exit status 1 when the difference is 8% or more or the gain
//       is off by 3% or more (the gridding alone leaves 3% to 4.5%).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "params.h"
#include "spiral.h"
#include "support/recon/kspace_synth.h"
#include "support/recon/spiral_synth.h"

namespace {

using namespace recontest;

constexpr int kSize = 64, kSlices = 4, kReps = 3, kCoils = 4;
constexpr double kSlope = 0.05;      // odd/even phase slope, radians per sample
constexpr double kOutScale = 0.1;    // tovan's default output scale for EPI

synth::EpiGeom geometry() {
  synth::EpiGeom g;
  g.ndx = g.ndy = kSize;
  g.oscan = kSize / 2;
  g.skip = 6;
  g.nslc = kSlices;
  g.reps = kReps;
  g.ncoil = kCoils;
  return g;
}

synth::Grid coil_image(const synth::Grid& p, int c) {
  synth::Grid im(kSize);
  for (int x = 0; x < kSize; ++x)
    for (int y = 0; y < kSize; ++y)
      im(x, y) = p(x, y) * std::polar(1.0 - 0.15 * c + 0.1 * std::cos((x + 9.0 * c) / 10.0), 0.9 * c);
  return im;
}

// One k-space scale for all coils (coil 0 is the strongest).
double kspace_scale(const synth::Grid& p) {
  return synth::scale_for(synth::kspace_of(coil_image(p, 0), 1), 20000.0);
}

int write_epi(const std::string& path) {
  const synth::EpiGeom g = geometry();
  const synth::Grid p = synth::phantom(kSize);
  const double scale = kspace_scale(p);
  RawFile raw = synth::epi_header(66072, g);
  raw.data().assign(static_cast<std::size_t>(g.data_bytes()), 0);
  for (int c = 0; c < kCoils; ++c) {
    const auto frame = synth::epi_frame(synth::kspace_of(coil_image(p, c), 1), g, scale, kSlope);
    for (int s = 0; s < kSlices; ++s)
      for (int r = 0; r < kReps; ++r) synth::put_samples(raw, g.frame_offset(s, 0, r, c, 0), frame);
  }
  raw.write(path);
  std::printf("%s: EPI raw data, %dx%d, %d slices, %d repetitions, %d receivers, "
              "odd/even phase slope %.3f rad/sample\n",
              path.c_str(), kSize, kSize, kSlices, kReps, kCoils, kSlope);
  return 0;
}

std::string slurp(const std::string& path) {
  std::string b;
  std::FILE* fp = std::fopen(path.c_str(), "rb");
  if (fp == nullptr) return b;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) b.append(buf, n);
  std::fclose(fp);
  return b;
}

// The bytes of a kSize x kSize 16-bit image file, or an empty string after
// saying why not.
std::string read_image16(const std::string& path) {
  std::string bytes = slurp(path);
  if (bytes.size() != 2u * kSize * kSize) {
    std::fprintf(stderr, "%s: not a %dx%d 16-bit image\n", path.c_str(), kSize, kSize);
    bytes.clear();
  }
  return bytes;
}

// Element (r, y) of such a file; file row r holds image row kSize - r, and
// image row 0 is not in the file.
double pixel16(const std::string& bytes, int r, int y) {
  std::int16_t v;
  std::memcpy(&v, bytes.data() + 2 * (static_cast<std::size_t>(r) * kSize + y), 2);
  return v;
}

int check(const std::string& path) {
  const std::string bytes = read_image16(path);
  if (bytes.empty()) return 1;
  const synth::Grid p = synth::phantom(kSize);
  const double scale = kOutScale * kspace_scale(p);
  double sum = 0, peak = 0;
  for (int r = 1; r < kSize; ++r) {
    for (int y = 0; y < kSize; ++y) {
      const double v = pixel16(bytes, r, y);
      double rss = 0;
      for (int c = 0; c < kCoils; ++c) rss += std::norm(coil_image(p, c)(kSize - r, y));
      const double want = scale * std::sqrt(rss);
      sum += (v - want) * (v - want);
      peak = std::max(peak, want);
    }
  }
  const double rel = std::sqrt(sum / (kSize * (kSize - 1.0))) / peak;
  std::printf("%s: RMS difference from the phantom %.2e of the peak %.0f\n", path.c_str(), rel, peak);
  return rel < 0.01 ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Spiral 2D.

constexpr int kSpiralSlices = 2, kSpiralCoils = 2, kInterleaves = 4;

// The base interleave tovan designs from the header's design values (those
// of spiral::Design) for a kSize matrix: positions up to the last designed
// one (the arrays are cleared first, so later positions are 0).
spiral::Trajectory spiral_trajectory() {
  return spiral::designed_trajectory(spiral::Design{}, kSize, kInterleaves);
}

// The object as receiver c sees it: every blob with its own weight and phase.
spiral::Phantom spiral_coil(int c) {
  spiral::Phantom p = spiral::standard_phantom(kSize);
  for (std::size_t b = 0; b < p.blobs.size(); ++b) {
    p.blobs[b].amp *= 1.0 - 0.3 * c + 0.2 * c * static_cast<double>(b);
    p.blobs[b].phase += 1.3 * c - 0.5 * c * static_cast<double>(b);
  }
  return p;
}

// One data scale for all receivers: the largest k-space component 16000,
// which keeps the combined image (default output scale 1) below 32767.
double spiral_scale() {
  double peak = 0;
  for (int c = 0; c < kSpiralCoils; ++c) {
    const synth::cd z = spiral_coil(c).kspace(0, 0, kSize);
    peak = std::max({peak, std::abs(z.real()), std::abs(z.imag())});
  }
  return 16000.0 / peak;
}

int write_spiral(const std::string& path) {
  spiral::Geom2d g;
  g.npix = kSize;
  g.nl = kInterleaves;
  g.nslc = kSpiralSlices;
  g.ncoil = kSpiralCoils;
  const spiral::Trajectory t = spiral_trajectory();
  g.nsamp = t.nsamp();
  const double scale = spiral_scale();
  RawFile raw = spiral::spiral2d_header(66072, g);
  raw.data().assign(static_cast<std::size_t>(g.data_bytes()), 0);
  for (int c = 0; c < kSpiralCoils; ++c) {
    const spiral::Phantom p = spiral_coil(c);
    for (int v = 0; v < kInterleaves; ++v) {
      const auto view = spiral::view_samples(p, t, v, kSize, scale);
      for (int s = 0; s < kSpiralSlices; ++s) synth::put_samples(raw, g.view_offset(s, 0, v, 0, c), view);
    }
  }
  raw.write(path);
  std::printf("%s: spiral 2D raw data, %dx%d, %d slices, %d interleaves of %d samples, "
              "%d receivers\n",
              path.c_str(), kSize, kSize, kSpiralSlices, kInterleaves, g.nsamp, kSpiralCoils);
  return 0;
}

int spiral_check(const std::string& path) {
  const std::string bytes = read_image16(path);
  if (bytes.empty()) return 1;
  const double rmax = spiral_trajectory().max_radius();
  const double scale = spiral_scale();  // output scale 1
  std::vector<synth::Grid> coils;
  for (int c = 0; c < kSpiralCoils; ++c)
    coils.push_back(spiral::expected_image(spiral_coil(c), kSize, rmax, spiral::Filter::out, scale));
  double e2 = 0, d2 = 0, dot = 0;
  for (int r = 1; r < kSize; ++r) {
    for (int y = 0; y < kSize; ++y) {
      double rss = 0;
      for (const synth::Grid& im : coils) rss += std::norm(im(kSize - r, y));
      const double want = std::sqrt(rss), got = pixel16(bytes, r, y);
      e2 += want * want;
      d2 += (got - want) * (got - want);
      dot += got * want;
    }
  }
  const double error = std::sqrt(d2 / e2), gain = dot / e2;
  std::printf("%s: difference from the phantom's image %.2e of its norm, gain %.4f\n",
              path.c_str(), error, gain);
  return error < 0.08 && std::abs(gain - 1) < 0.03 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc == 3 && std::strcmp(argv[1], "epi") == 0) return write_epi(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "check") == 0) return check(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "spiral") == 0) return write_spiral(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "spiral-check") == 0) return spiral_check(argv[2]);
  std::fprintf(stderr,
               "usage: %s epi RAWFILE | check IMAGEFILE | spiral RAWFILE | spiral-check IMAGEFILE\n",
               argc > 0 ? argv[0] : "reconsample");
  return 1;
} catch (const std::exception& e) {
  std::fprintf(stderr, "%s\n", e.what());
  return 1;
}
