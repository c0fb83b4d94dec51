// EPI reconstruction throughput on a realistic run: 64 x 64 images, 30
// slices, 100 repetitions, 8 receivers (24000 coil images, 3000 combined
// image files) from a synthetic raw file made once in a temporary directory.
//
//   EpiRun    the whole driver: read, phase-correct, transform, combine the
//             coils and write the image files.
//   EpiImage  the per-image work alone (reference lines, correction factors,
//             data, transform), cycling through the frames of the file.
//   SwRun     the spin-warp driver on a run of the same size (64 x 64, 30
//             slices, 100 repetitions, 8 receivers, an in-plane shift).
//   SwImage   the spin-warp per-image work alone (data with the shift ramp,
//             transform).
// The Image cases time the step functions, which keep the matrix in its
// natural order; the drivers (the Run cases) fold the exchanges of halves
// into the load and the write.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "epi.h"
#include "sw.h"
#include "params.h"
#include "support/recon/kspace_synth.h"
#include "tovan.h"

namespace {

namespace fs = std::filesystem;
using namespace recontest;

constexpr int kSlices = 30, kReps = 100, kCoils = 8, kSize = 64;

// The synthetic run, written on first use and removed at exit.

// The k-space of the phantom p seen by receiver c through a smooth
// sensitivity that differs from receiver to receiver.
synth::Grid coil_kspace(const synth::Grid& p, int c) {
  synth::Grid im(p.n);
  for (int x = 0; x < p.n; ++x)
    for (int y = 0; y < p.n; ++y)
      im(x, y) = p(x, y) * std::polar(1.0 - 0.08 * c + 0.1 * std::cos((x + 5.0 * c) / 11.0),
                                      0.7 * c);
  return synth::kspace_of(im, 1);
}

class RunFiles {
 public:
  static const RunFiles& get() {
    static RunFiles files(false);
    return files;
  }
  static const RunFiles& spin_warp() {
    static RunFiles files(true);
    return files;
  }
  std::string raw() const { return dir_ + "/epi.raw"; }
  std::string out() const { return dir_ + "/img/out"; }
  ~RunFiles() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

 private:
  explicit RunFiles(bool spin_warp) {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/epi_bench_XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = buf.data();
    fs::create_directory(dir_ + "/img");
    if (spin_warp)
      make_sw();
    else
      make_epi();
  }

  // One block per coil (the phantom through a smooth sensitivity), repeated
  // for every slice and repetition; an in-plane shift of 3 pixels.
  void make_sw() {
    synth::SwGeom g;
    g.ndx = g.ndy = kSize;
    g.xoscan = g.oscan = kSize / 2;
    g.nslc = kSlices;
    g.reps = kReps;
    g.ncoil = kCoils;
    synth::sw_header(RDB_HEADER_SIZE_BYTES, g, 3.0f).write(raw());
    const synth::Grid p = synth::phantom(kSize);
    std::FILE* fp = std::fopen(raw().c_str(), "r+b");
    double scale = 0;
    for (int c = 0; c < kCoils; ++c) {
      const synth::Grid k = coil_kspace(p, c);
      if (c == 0) scale = synth::scale_for(k, 20000.0);
      const std::vector<std::int16_t> block = synth::sw_block(k, g, scale, 0);
      for (int r = 0; r < kReps; ++r)
        for (int s = 0; s < kSlices; ++s) {
          fseeko(fp, RDB_HEADER_SIZE_BYTES + g.block_offset(s, r, c, 0), SEEK_SET);
          std::fwrite(block.data(), sizeof(std::int16_t), block.size(), fp);
        }
    }
    std::fclose(fp);
  }

  void make_epi() {
    synth::EpiGeom g;
    g.ndx = g.ndy = kSize;
    g.oscan = kSize / 2;
    g.skip = 4;
    g.nslc = kSlices;
    g.reps = kReps;
    g.ncoil = kCoils;
    synth::epi_header(RDB_HEADER_SIZE_BYTES, g).write(raw());

    // One frame per coil (the phantom seen through a smooth sensitivity),
    // repeated for every slice and repetition.
    const synth::Grid p = synth::phantom(kSize);
    std::vector<std::vector<std::int16_t>> frames;
    double scale = 0;
    for (int c = 0; c < kCoils; ++c) {
      const synth::Grid k = coil_kspace(p, c);
      if (c == 0) scale = synth::scale_for(k, 20000.0);
      frames.push_back(synth::epi_frame(k, g, scale, 0.05));
    }
    std::FILE* fp = std::fopen(raw().c_str(), "r+b");
    for (int c = 0; c < kCoils; ++c)
      for (int r = 0; r < kReps; ++r)
        for (int s = 0; s < kSlices; ++s) {
          fseeko(fp, RDB_HEADER_SIZE_BYTES + g.frame_offset(s, 0, r, c, 0), SEEK_SET);
          std::fwrite(frames[c].data(), sizeof(std::int16_t), frames[c].size(), fp);
        }
    std::fclose(fp);
  }
  std::string dir_;
};

// Sends standard output to /dev/null while it lives.
class Quiet {
 public:
  Quiet() {
    std::fflush(stdout);
    saved_ = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~Quiet() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;

 private:
  int saved_;
};

// Decodes the header as a run would (quietly), leaving epi and the run
// parameters ready for the driver.
void open_run(const RunFiles& files, float scale) {
  std::vector<std::string> words = {"tovan", "-print", "0", files.raw(), files.out()};
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  reset_run_parameters();
  int ok;
  {
    Quiet quiet;
    ok = open_files(argv.data(), static_cast<int>(words.size()));
  }
  if (!ok) throw std::runtime_error("cannot open the synthetic run");
  outscale = scale;  // the default output scale of the data type
}

// Whole runs of one driver on the files, the header decoded outside the
// timing; counts coil images per second.
void time_runs(benchmark::State& state, const RunFiles& files, float scale, void (*driver)()) {
  for (auto _ : state) {
    state.PauseTiming();
    open_run(files, scale);
    state.ResumeTiming();
    Quiet quiet;
    driver();
  }
  state.SetItemsProcessed(state.iterations() * kSlices * kReps * kCoils);
  state.counters["images/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kSlices * kReps * kCoils, benchmark::Counter::kIsRate);
}

void EpiRun(benchmark::State& state) { time_runs(state, RunFiles::get(), 0.1f, epi2d); }
BENCHMARK(EpiRun)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

// The slice, repetition and receiver of the i-th image of a per-image
// benchmark: a prime stride through the file, so that successive images
// come from places far apart.
struct ImageAt {
  int slice, rep, coil;
};
ImageAt image_at(int i) {
  const long k = 7919L * i;
  return {static_cast<int>(k % kSlices), static_cast<int>((k / kSlices) % kReps),
          static_cast<int>((k / (kSlices * kReps)) % kCoils)};
}

// The images per second of a per-image benchmark.
void count_images(benchmark::State& state) {
  state.counters["images/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void EpiImage(benchmark::State& state) {
  const RunFiles& files = RunFiles::get();
  open_run(files, 0.1f);
  {
    Quiet quiet;
    init_epi(epi);
  }
  float slope = 0, linephase = 0;
  int i = 0;
  for (auto _ : state) {
    const ImageAt at = image_at(i++);
    load_epi_ref(epi, at.slice, 0, at.rep, at.coil);
    get_phase_correction(epi, &slope, &linephase, 0);
    make_rot(epi, slope, linephase, 0);
    load_epi(epi, at.slice, 0, at.rep, at.coil);
    epift(epi, 1, 0);
    benchmark::DoNotOptimize(epi->image.data());
  }
  count_images(state);
}
BENCHMARK(EpiImage)->Unit(benchmark::kMicrosecond);

void SwRun(benchmark::State& state) { time_runs(state, RunFiles::spin_warp(), 1.0f, spinwarp2d); }
BENCHMARK(SwRun)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

void SwImage(benchmark::State& state) {
  const RunFiles& files = RunFiles::spin_warp();
  open_run(files, 1.0f);
  {
    Quiet quiet;
    init_sw(sw);
  }
  int i = 0;
  for (auto _ : state) {
    const ImageAt at = image_at(i++);
    load_sw(sw, at.slice, 0, at.rep, at.coil);
    swft(sw, 0, 0);
    benchmark::DoNotOptimize(sw->image.data());
  }
  count_images(state);
}
BENCHMARK(SwImage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
