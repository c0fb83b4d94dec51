// make_raw: writes synthetic raw files (66072-byte header) for whole-run
// comparisons of tovan builds (bench/compare.sh).
//
//   make_raw epi RAWFILE SIZE SLICES REPS COILS
//   make_raw spiral RAWFILE SIZE INTERLEAVES SLICES REPS COILS
//   make_raw sw RAWFILE SIZE SLICES REPS COILS
//
// EPI: every frame holds the k-space of the phantom seen through a smooth coil
// sensitivity, with an odd/even phase error and skip samples, quantised to
// int16; one frame per coil is made and repeated for every slice and
// repetition.
//
// Spin-warp: SIZE views of SIZE samples, echo and k-space centre in the
// middle (npix = SIZE), views in sequential order, one shot, an in-plane
// shift of 3 pixels along the lines; the phantom through a smooth coil
// sensitivity as for EPI, one block per coil repeated for every slice and
// repetition.
//
// Spiral 2D: the trajectory is the analytic design tovan makes from the
// header's values (field of view 24 cm, 2.2 G/cm, 15 T/m/s, 4 us sampling), so
// the frame length follows from SIZE and INTERLEAVES: 1916 samples for 64 and
// 8, 2709 for 128 and 16, 3830 for 256 and 32.  Every view holds the samples
// of a smooth phantom seen through a different weight and phase per receiver,
// quantised to int16; one frame set per coil is made and repeated for every
// slice and repetition.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "params.h"
#include "spiral.h"
#include "support/recon/kspace_synth.h"
#include "support/recon/spiral_synth.h"

namespace {

using namespace recontest;

int arg(const char* s, int lo, int hi, const char* what) {
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  if (end == s || *end != '\0' || v < lo || v > hi) {
    std::fprintf(stderr, "make_raw: %s must be a whole number from %d to %d\n", what, lo, hi);
    std::exit(1);
  }
  return static_cast<int>(v);
}

// The image size: a power of 2 from 8 to 256 (the run ends otherwise).
int size_arg(const char* s) {
  const int size = arg(s, 8, 256, "SIZE");
  if ((size & (size - 1)) != 0) {
    std::fprintf(stderr, "make_raw: SIZE must be a power of 2\n");
    std::exit(1);
  }
  return size;
}

// The k-space of the phantom p seen by receiver c: a smooth sensitivity
// that differs from receiver to receiver (EPI and spin-warp).
synth::Grid coil_kspace(const synth::Grid& p, int c) {
  const int size = p.n;
  synth::Grid im(size);
  for (int x = 0; x < size; ++x)
    for (int y = 0; y < size; ++y)
      im(x, y) = p(x, y) * std::polar(1.0 - 0.02 * c + 0.1 * std::cos((x + 5.0 * c) / 11.0), 0.7 * c);
  return synth::kspace_of(im, 1);
}

// Writes raw to path; false (with a message) when it cannot.
bool write_raw(RawFile& raw, const std::string& path) {
  try {
    raw.write(path);
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "make_raw: %s\n", ex.what());
    return false;
  }
  return true;
}

// argv: SIZE SLICES REPS COILS.
int make_epi(const std::string& path, char** argv) {
  const int size = size_arg(argv[0]);
  synth::EpiGeom g;
  g.ndx = g.ndy = size;
  g.oscan = size / 2;
  g.skip = 4;
  g.nslc = arg(argv[1], 1, 1024, "SLICES");
  g.reps = arg(argv[2], 1, 4096, "REPS");
  g.ncoil = arg(argv[3], 1, 32, "COILS");

  const synth::Grid p = synth::phantom(size);
  std::vector<std::vector<std::int16_t>> frames;
  double scale = 0;
  for (int c = 0; c < g.ncoil; ++c) {
    const synth::Grid k = coil_kspace(p, c);
    if (c == 0) scale = synth::scale_for(k, 20000.0);
    frames.push_back(synth::epi_frame(k, g, scale, 0.05));
  }

  RawFile raw = synth::epi_header(66072, g);
  raw.data().assign(static_cast<std::size_t>(g.data_bytes()), 0);
  for (int c = 0; c < g.ncoil; ++c)
    for (int r = 0; r < g.reps; ++r)
      for (int s = 0; s < g.nslc; ++s) synth::put_samples(raw, g.frame_offset(s, 0, r, c, 0), frames[c]);
  if (!write_raw(raw, path)) return 1;
  std::printf("%s: EPI raw data, %dx%d, %d slices, %d repetitions, %d receivers\n", path.c_str(),
              size, size, g.nslc, g.reps, g.ncoil);
  return 0;
}

// argv: SIZE SLICES REPS COILS.
int make_sw(const std::string& path, char** argv) {
  const int size = size_arg(argv[0]);
  synth::SwGeom g;
  g.ndx = g.ndy = size;
  g.xoscan = g.oscan = size / 2;
  g.nslc = arg(argv[1], 1, 1024, "SLICES");
  g.reps = arg(argv[2], 1, 4096, "REPS");
  g.ncoil = arg(argv[3], 1, 32, "COILS");

  RawFile raw = synth::sw_header(66072, g, 3.0f);
  raw.data().assign(static_cast<std::size_t>(g.ndx) * g.ndy * g.nslc * g.reps * g.ncoil * 4, 0);
  const synth::Grid p = synth::phantom(size);
  double scale = 0;
  for (int c = 0; c < g.ncoil; ++c) {
    const synth::Grid k = coil_kspace(p, c);
    if (c == 0) scale = synth::scale_for(k, 20000.0);
    const std::vector<std::int16_t> block = synth::sw_block(k, g, scale, 0);
    for (int r = 0; r < g.reps; ++r)
      for (int s = 0; s < g.nslc; ++s) synth::put_samples(raw, g.block_offset(s, r, c, 0), block);
  }
  if (!write_raw(raw, path)) return 1;
  std::printf("%s: spin-warp raw data, %dx%d, %d slices, %d repetitions, %d receivers\n",
              path.c_str(), size, size, g.nslc, g.reps, g.ncoil);
  return 0;
}

const spiral::Design kDesign = [] {
  spiral::Design d;
  d.gamp = 2.2f;
  d.gslew = 15.0f;
  return d;
}();

spiral::Phantom coil_phantom(int size, int c) {
  spiral::Phantom p = spiral::standard_phantom(size);
  for (std::size_t b = 0; b < p.blobs.size(); ++b) {
    p.blobs[b].amp *= 1.0 - 0.1 * c + 0.05 * c * static_cast<double>(b);
    p.blobs[b].phase += 0.9 * c - 0.3 * c * static_cast<double>(b);
  }
  return p;
}

// argv: SIZE INTERLEAVES SLICES REPS COILS.
int make_spiral(const std::string& path, char** argv) {
  const int size = size_arg(argv[0]);
  spiral::Geom2d g;
  g.npix = size;
  g.nl = arg(argv[1], 1, 64, "INTERLEAVES");
  g.nslc = arg(argv[2], 1, 256, "SLICES");
  g.reps = arg(argv[3], 1, 1024, "REPS");
  g.ncoil = arg(argv[4], 1, 16, "COILS");
  if (g.nl * g.reps > 32767) {
    std::fprintf(stderr, "make_raw: INTERLEAVES x REPS must be at most 32767\n");
    return 1;
  }
  spiral::Trajectory t;
  try {
    t = spiral::designed_trajectory(kDesign, size, g.nl);
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "make_raw: %s\n", ex.what());
    return 1;
  }
  if (t.nsamp() < 2 || t.nsamp() > kMaxFrame) {
    std::fprintf(stderr, "make_raw: no spiral of at most %d samples for this size\n", kMaxFrame);
    return 1;
  }
  g.nsamp = t.nsamp();

  // One data scale for all receivers: the largest k-space component 12000,
  // which keeps the combined 16-bit images below 32767.
  double peak = 0;
  for (int c = 0; c < g.ncoil; ++c) {
    const synth::cd z = coil_phantom(size, c).kspace(0, 0, size);
    peak = std::max({peak, std::abs(z.real()), std::abs(z.imag())});
  }
  const double scale = 12000.0 / peak;

  RawFile raw = spiral::spiral2d_header(66072, g, kDesign);
  raw.data().assign(static_cast<std::size_t>(g.data_bytes()), 0);
  for (int c = 0; c < g.ncoil; ++c) {
    const spiral::Phantom p = coil_phantom(size, c);
    for (int v = 0; v < g.nl; ++v) {
      const auto view = spiral::view_samples(p, t, v, size, scale);
      for (int r = 0; r < g.reps; ++r)
        for (int s = 0; s < g.nslc; ++s) synth::put_samples(raw, g.view_offset(s, 0, v, r, c), view);
    }
  }
  if (!write_raw(raw, path)) return 1;
  std::printf("%s: spiral 2D raw data, %dx%d, %d interleaves of %d samples, %d slices, "
              "%d repetitions, %d receivers\n",
              path.c_str(), size, size, g.nl, g.nsamp, g.nslc, g.reps, g.ncoil);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::strcmp(argv[1], "epi") == 0) return make_epi(argv[2], argv + 3);
  if (argc == 8 && std::strcmp(argv[1], "spiral") == 0) return make_spiral(argv[2], argv + 3);
  if (argc == 7 && std::strcmp(argv[1], "sw") == 0) return make_sw(argv[2], argv + 3);
  std::fprintf(stderr,
               "usage: %s epi RAWFILE SIZE SLICES REPS COILS\n"
               "       %s spiral RAWFILE SIZE INTERLEAVES SLICES REPS COILS\n"
               "       %s sw RAWFILE SIZE SLICES REPS COILS\n",
               argv[0], argv[0], argv[0]);
  return 1;
}
