// Spiral gridding of one image on a realistic run: 64 x 64 image (128 x 128
// grid), 8 interleaves from the analytic design at 4 us sampling.
//
//   SpiralGridImage   gridding of one frame set held in memory and its
//                     transform (load_ft + ft2d), the per-image work.
//   SpiralGridImage2d the same with the views read from a raw file, as the
//                     2D driver does (one read per view).
//   SpiralSetTraj     the rebuild of the gridding lists (once per run, or
//                     twice per slice with the field map).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "params.h"
#include "spiral.h"
#include "support/recon/spiral_synth.h"

namespace {

namespace fs = std::filesystem;

void setup_run(DataType type) {
  recontest::spiral::start_memory_run(64, type);
  nslc = 1;
  rhnecho = 1;
  necho = 1;
  nprep = 1;
  printflag = 0;
  recontest::spiral::design_memory_run();
}

// A smooth blob's samples.
std::complex<double> sample(int v, int j) {
  const double r2 = double{kx0[v][j]} * kx0[v][j] + double{ky0[v][j]} * ky0[v][j];
  const double m = 20000.0 * std::exp(-r2 / 200.0);
  return {m * std::cos(0.01 * j), m * std::sin(0.01 * j)};
}

void SpiralGridImage(benchmark::State& state) {
  setup_run(DataType::spiral_3d);
  recontest::spiral::hold_views(sample);
  for (auto _ : state) {
    load_ft(0, 0);
    ft2d();
    benchmark::DoNotOptimize(img[32][32][0]);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["entries"] = static_cast<double>(gridcount[0] * nl);
}
BENCHMARK(SpiralGridImage)->Unit(benchmark::kMicrosecond);

void SpiralGridImage2d(benchmark::State& state) {
  setup_run(DataType::spiral_2d);
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/spiral_bench_XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  const std::string dir = buf.data(), path = dir + "/raw";
  {
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    std::vector<unsigned char> hdr(RDB_HEADER_SIZE_BYTES, 0);
    std::fwrite(hdr.data(), 1, hdr.size(), fp);
    for (int v = 0; v < nl; ++v)
      for (int j = 0; j < nsamp; ++j)
        for (int p = 0; p < 2; ++p) {
          const std::complex<double> d = sample(v, j);
          const auto value = static_cast<float>(p ? d.imag() : d.real());
          const auto s = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
          const unsigned char b[2] = {static_cast<unsigned char>(s & 0xff), static_cast<unsigned char>(s >> 8)};
          std::fwrite(b, 1, 2, fp);
        }
    std::fclose(fp);
  }
  fin = std::fopen(path.c_str(), "rb");
  for (auto _ : state) {
    fseeko(fin, RDB_HEADER_SIZE_BYTES, SEEK_SET);
    load_ft(0, 0);
    ft2d();
    benchmark::DoNotOptimize(img[32][32][0]);
  }
  state.SetItemsProcessed(state.iterations());
  std::fclose(fin);
  fin = nullptr;
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(SpiralGridImage2d)->Unit(benchmark::kMicrosecond);

void SpiralSetTraj(benchmark::State& state) {
  setup_run(DataType::spiral_2d);
  for (auto _ : state) {
    set_traj(0);
    benchmark::DoNotOptimize(gridwt[0].data());
  }
}
BENCHMARK(SpiralSetTraj)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
