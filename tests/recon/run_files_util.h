// Helpers of the tests of the files a run writes and removes: a run folder
// whose stand-in volume commands can change it while they run, and a small
// reconstruction started in the test process.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "epi_sw_util.h"
#include "failure.h"
#include "params.h"
#include "plan.h"
#include "written.h"

namespace recontest {

// A folder with stand-in `to3d` and `3dNotes` in bin/ that append one line
// per call to bin/calls: the command name and its arguments separated by '|'.
class StandinDir {
 public:
  StandinDir() {
    fs::create_directory(dir_ / "bin");
    for (const char* name : {"to3d", "3dNotes"}) standin(name);
  }
  // Makes the stand-in `name`, which first runs the shell commands `first`
  // in the run's folder.
  void standin(const std::string& name, const std::string& first = "") const {
    const std::string p = dir_ / ("bin/" + name);
    spit(p, "#!/bin/sh\n" + first + "\n{ printf '%s' " + name +
                "; for a in \"$@\"; do printf '|%s' \"$a\"; done; echo; } >> " +
                sq(dir_ / "bin/calls") + "\n");
    chmod(p.c_str(), 0755);
  }
  // As standin, with `first` run at the command's first call only.
  void standin_once(const std::string& name, const std::string& first) const {
    const std::string done = sq(dir_ / ("bin/" + name + ".done"));
    standin(name, "[ -e " + done + " ] || { touch " + done + "; " + first + "; }");
  }
  std::string path() const { return dir_.path(); }
  std::string operator/(const std::string& name) const { return dir_ / name; }
  // Runs `exe` (tovan when empty) with `args` here, the stand-ins first on
  // PATH.
  RunResult run(const std::vector<std::string>& args, const std::string& exe = kTovanExe) const {
    return run_program(exe, args, dir_.path(), dir_ / "bin");
  }
  // The to3d calls, one line each.
  std::vector<std::string> to3d() const {
    std::vector<std::string> out;
    std::istringstream in(slurp(dir_ / "bin/calls"));
    for (std::string line; std::getline(in, line);)
      if (line.rfind("to3d|", 0) == 0) out.push_back(line);
    return out;
  }
  // Entries of the folder (or of its subfolder `sub`), without bin/.
  std::set<std::string> entries(const std::string& sub = "") const {
    std::set<std::string> s;
    for (const auto& e : fs::directory_iterator(sub.empty() ? dir_.path() : dir_ / sub))
      if (e.path().filename() != "bin") s.insert(e.path().filename().string());
    return s;
  }

 private:
  TempDir dir_;
};

// A small EPI raw file of `receivers` receivers and `reps` repetitions, one
// slice of n x n pixels, zero samples.
inline void write_small_epi(const std::string& path, int receivers, int reps, int n = 8) {
  synth::EpiGeom g;
  g.ndx = g.ndy = n;
  g.oscan = n / 2;
  g.ncoil = receivers;
  g.reps = reps;
  RawFile f = synth::epi_header(kHeaderSize, g);
  f.data().assign(static_cast<std::size_t>(g.data_bytes()), 0);
  f.write(path);
}

// Starts the reconstruction of a small plan in the test process (to be run
// in a child, in_child): base name `base`, one receiver, one slice, two
// repetitions, 4 x 4 images of the kinds in `bits`.  A failure from here on
// removes the files written, as in a whole run.
inline void start_run_in_process(const std::string& base, int bits) {
  reset_run_parameters();
  outfile = base;
  ncoil = usencoil = 1;
  coilarray = {0};
  necho = 1;
  isl1 = 0;
  isl2 = 1;
  nf2do = 2;
  npix = 4;
  imgtyp = bits;
  make_plan();
  set_failure_cleanup(discard_written);
  run_plan.reconstructing = true;
}

// The file system of folder `dir` keeps the birth time of its files.
inline bool keeps_birth_time(const std::string& dir) {
  const std::string probe = dir + "/.birth_probe";
  spit(probe, "");
  struct statx sx{};
  const bool kept = statx(AT_FDCWD, probe.c_str(), 0, STATX_BTIME, &sx) == 0 &&
                    (sx.stx_mask & STATX_BTIME) != 0;
  std::remove(probe.c_str());
  return kept;
}

}  // namespace recontest
