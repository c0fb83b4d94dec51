// make_epi_raw: writes a synthetic EPI raw file (66072-byte header) for
// whole-run comparisons of tovan builds.
//
//   make_epi_raw RAWFILE SIZE SLICES REPS COILS
//
// Every frame holds the k-space of the phantom seen through a smooth coil
// sensitivity, with an odd/even phase error and skip samples, quantised to
// int16; one frame per coil is made and repeated for every slice and
// repetition.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "support/recon/kspace_synth.h"

namespace {

using namespace recontest;

int arg(const char* s, int lo, int hi, const char* what) {
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  if (end == s || *end != '\0' || v < lo || v > hi) {
    std::fprintf(stderr, "make_epi_raw: %s must be a whole number from %d to %d\n", what, lo, hi);
    std::exit(1);
  }
  return static_cast<int>(v);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s RAWFILE SIZE SLICES REPS COILS\n", argv[0]);
    return 1;
  }
  const std::string path = argv[1];
  const int size = arg(argv[2], 8, 256, "SIZE");
  if ((size & (size - 1)) != 0) {
    std::fprintf(stderr, "make_epi_raw: SIZE must be a power of 2\n");
    return 1;
  }
  synth::EpiGeom g;
  g.ndx = g.ndy = size;
  g.oscan = size / 2;
  g.skip = 4;
  g.nslc = arg(argv[3], 1, 1024, "SLICES");
  g.reps = arg(argv[4], 1, 4096, "REPS");
  g.ncoil = arg(argv[5], 1, 32, "COILS");

  const synth::Grid p = synth::phantom(size);
  std::vector<std::vector<std::int16_t>> frames;
  double scale = 0;
  for (int c = 0; c < g.ncoil; ++c) {
    synth::Grid im(size);
    for (int x = 0; x < size; ++x)
      for (int y = 0; y < size; ++y)
        im(x, y) = p(x, y) * std::polar(1.0 - 0.02 * c + 0.1 * std::cos((x + 5.0 * c) / 11.0), 0.7 * c);
    const synth::Grid k = synth::kspace_of(im, 1);
    if (c == 0) scale = synth::scale_for(k, 20000.0);
    frames.push_back(synth::epi_frame(k, g, scale, 0.05));
  }

  RawFile raw = synth::epi_header(66072, g);
  raw.data().assign(static_cast<std::size_t>(g.data_bytes()), 0);
  for (int c = 0; c < g.ncoil; ++c)
    for (int r = 0; r < g.reps; ++r)
      for (int s = 0; s < g.nslc; ++s) synth::put_samples(raw, g.frame_offset(s, 0, r, c, 0), frames[c]);
  try {
    raw.write(path);
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "make_epi_raw: %s\n", ex.what());
    return 1;
  }
  std::printf("%s: EPI raw data, %dx%d, %d slices, %d repetitions, %d receivers\n", path.c_str(),
              size, size, g.nslc, g.reps, g.ncoil);
  return 0;
}
