// reconsample: synthetic EPI raw data for the demo, and a check of the image
// tovan makes from it.
//
//   reconsample epi RAWFILE
//       writes a 66072-byte-header EPI raw file: a 64 x 64 phantom seen by 4
//       receivers, 4 slices, 3 repetitions, with an odd/even phase error and
//       skip samples, quantised to int16.
//   reconsample check IMAGEFILE
//       compares a 16-bit magnitude image that tovan wrote from that file
//       (coils combined, default scale) with the phantom and prints the RMS
//       difference relative to the peak; exit status 1 when above 1%.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/recon/kspace_synth.h"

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

int check(const std::string& path) {
  const std::string bytes = [&] {
    std::string b;
    std::FILE* fp = std::fopen(path.c_str(), "rb");
    if (fp == nullptr) return b;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) b.append(buf, n);
    std::fclose(fp);
    return b;
  }();
  if (bytes.size() != 2u * kSize * kSize) {
    std::fprintf(stderr, "%s: not a %dx%d 16-bit image\n", path.c_str(), kSize, kSize);
    return 1;
  }
  const synth::Grid p = synth::phantom(kSize);
  const double scale = kOutScale * kspace_scale(p);
  double sum = 0, peak = 0;
  // File row r holds image row 64 - r; image row 0 is not in the file.
  for (int r = 1; r < kSize; ++r) {
    for (int y = 0; y < kSize; ++y) {
      std::int16_t v;
      std::memcpy(&v, bytes.data() + 2 * (static_cast<std::size_t>(r) * kSize + y), 2);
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

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "epi") == 0) return write_epi(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "check") == 0) return check(argv[2]);
  std::fprintf(stderr, "usage: %s epi RAWFILE | check IMAGEFILE\n", argc > 0 ? argv[0] : "reconsample");
  return 1;
}
