// Helpers of the EPI and spin-warp tests: stand-in volume commands, runs of
// the built executables, and reading the image files back into [x][y] order.
#pragma once

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "recon_util.h"
#include "support/recon/kspace_synth.h"

namespace recontest {

// The build under test: its raw header size and its executable.
inline constexpr int kHeaderSize = RDB_HEADER_SIZE_BYTES;
inline const char* const kTovanExe = RDB_HEADER_SIZE_BYTES == 66072 ? TOVAN_EXE : TOVAN61464_EXE;

// A working directory with stand-in `to3d` and `3dNotes` commands in bin/
// that accept anything and succeed, so that runs need no outside tool.
class ReconDir {
 public:
  ReconDir() {
    fs::create_directory(dir_ / "bin");
    for (const char* name : {"to3d", "3dNotes"}) {
      const std::string p = dir_ / (std::string("bin/") + name);
      spit(p, "#!/bin/sh\nexit 0\n");
      chmod(p.c_str(), 0755);
    }
  }
  std::string path() const { return dir_.path(); }
  std::string operator/(const std::string& name) const { return dir_ / name; }

  // Runs an executable here with the stand-ins first on PATH; the image
  // files stay (-noimgfiles 0).
  RunResult run(const std::string& exe, std::vector<std::string> args) const {
    args.insert(args.begin(), {"-noimgfiles", "0"});
    return run_program(exe, args, dir_.path(), dir_ / "bin");
  }

 private:
  TempDir dir_;
};

// Reads an npix x npix image file of floats (-float) back into image order:
// file row r holds image row npix - r, so image row 0 is not in the file and
// reads as 0.
inline std::vector<double> read_float_image(const std::string& path, int n) {
  const std::string bytes = slurp(path);
  if (bytes.size() != static_cast<std::size_t>(n) * n * 4)
    throw std::runtime_error("image file " + path + " has " + std::to_string(bytes.size()) +
                             " bytes");
  std::vector<double> img(static_cast<std::size_t>(n) * n, 0.0);
  for (int r = 1; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      float v;
      std::memcpy(&v, bytes.data() + (static_cast<std::size_t>(r) * n + c) * 4, 4);
      img[static_cast<std::size_t>(n - r) * n + c] = v;
    }
  }
  return img;
}

// RMS difference between an image read back and the magnitude of an
// expected image times `scale`, relative to the expected peak; image row 0
// (not in the files) is left out.
inline double rel_rms_error(const std::vector<double>& got, const synth::Grid& expected,
                            double scale) {
  const int n = expected.n;
  double sum = 0, peak = 0;
  for (int x = 1; x < n; ++x) {
    for (int y = 0; y < n; ++y) {
      const double e = scale * std::abs(expected(x, y));
      const double d = got[static_cast<std::size_t>(x) * n + y] - e;
      sum += d * d;
      peak = std::max(peak, e);
    }
  }
  return std::sqrt(sum / ((n - 1.0) * n)) / peak;
}

}  // namespace recontest
