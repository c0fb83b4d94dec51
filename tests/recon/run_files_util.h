// Helpers of the tests of the files a run writes and removes and of the
// checks before it: a run folder whose stand-in volume commands can change it
// while they run, small raw files of each data type, and a small
// reconstruction started in the test process.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "epi_sw_util.h"
#include "failure.h"
#include "params.h"
#include "outfolder.h"
#include "outputs.h"
#include "plan.h"
#include "rawio.h"
#include "support/recon/spiral_synth.h"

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
  // Runs tovan with its file size limited to `blocks` (ulimit -f) and
  // SIGXFSZ ignored: a write beyond the limit fails with EFBIG instead of
  // ending the process.
  RunResult run_file_limited(int blocks, std::vector<std::string> args) const {
    args.insert(args.begin(), {"-c",
                               "trap '' XFSZ; ulimit -f " + std::to_string(blocks) +
                                   " && exec \"$0\" \"$@\"",
                               kTovanExe});
    return run(args, "/bin/sh");
  }
  // As run, but ended at kWaitingLimit (status 124): a run that waits for
  // something fails instead of holding the suite.
  RunResult run_limited(const std::vector<std::string>& args) const {
    std::vector<std::string> words = {kWaitingLimit, kTovanExe};
    words.insert(words.end(), args.begin(), args.end());
    return run(words, "timeout");
  }
  // Runs tovan with `opts` on "raw" and output base "out" as a run that must
  // be refused: status 1, no file beside "raw", no volume command.
  RunResult run_refused(std::vector<std::string> opts) const {
    opts.push_back("raw");
    opts.push_back("out");
    RunResult r = run(opts);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(entries(), std::set<std::string>{"raw"});
    EXPECT_TRUE(to3d().empty());
    return r;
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

// An EPI geometry of one receiver, 8 x 8 pixels, `nslc` slices and `reps`
// repetitions.
inline synth::EpiGeom small_epi(int nslc = 1, int reps = 1) {
  synth::EpiGeom g;
  g.ndx = g.ndy = 8;
  g.oscan = 4;
  g.nslc = nslc;
  g.reps = reps;
  return g;
}

// An EPI file of geometry g with zero samples (or only its header).
inline void write_epi(const std::string& path, const synth::EpiGeom& g, bool with_data = true) {
  RawFile f = synth::epi_header(kHeaderSize, g);
  if (with_data) f.data().assign(static_cast<std::size_t>(g.data_bytes()), 0);
  f.write(path);
}

// A small EPI raw file of `receivers` receivers and `reps` repetitions, one
// slice of n x n pixels, zero samples.
inline void write_small_epi(const std::string& path, int receivers, int reps, int n = 8) {
  synth::EpiGeom g = small_epi(1, reps);
  g.ndx = g.ndy = n;
  g.oscan = n / 2;
  g.ncoil = receivers;
  write_epi(path, g);
}

// A spin-warp geometry of n x n pixels, one slice.
inline synth::SwGeom small_sw(int n = 8) {
  synth::SwGeom g;
  g.ndx = g.ndy = n;
  g.xoscan = g.oscan = n / 2;
  return g;
}

// Headers of spiral 2D (32 x 32, 4 interleaves) and 3D (2 interleaves, 4
// planes in one echo train) files of 400-sample frames and `reps`
// repetitions, without data.
inline RawFile spiral2d(int reps) {
  spiral::Geom2d g;
  g.npix = 32;
  g.nsamp = 400;
  g.nl = 4;
  g.reps = reps;
  return spiral::spiral2d_header(kHeaderSize, g);
}

inline RawFile spiral3d(int reps) {
  spiral::Geom3d g;
  g.nsamp = 400;
  g.nl = 2;
  g.nslc = g.etl = 4;
  g.reps = reps;
  return spiral::spiral3d_header(kHeaderSize, g);
}

// A spiral 2D raw file of one repetition with zero samples, at d/raw.
inline void write_spiral_raw(const StandinDir& d) {
  RawFile f = spiral2d(1);
  f.data().assign(4 * 400 * 4, 0);
  f.write(d / "raw");
}

// The names in folder `dir`.
inline std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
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
  begin_outputs();
  begin_reconstruction();
}

// start_run_in_process in the folder `dir`, made the current folder first.
inline void start_run_in(const std::string& dir, const std::string& base, int bits) {
  if (chdir(dir.c_str()) != 0) std::_Exit(9);
  start_run_in_process(base, bits);
}

// Opens `path` as the run's raw file, as a run does (the outputs tell the raw
// file by the file it has open).
inline void open_raw_in_process(const std::string& path) {
  bool not_regular = false;
  pfile = path;
  fin = open_raw_file(pfile, &not_regular);
}

// A file system that can neither exchange two names nor rename without
// replacing: every renameat2 with a flag fails with EINVAL.
inline int rename_without_flags(int from_dir, const char* from, int to_dir, const char* to,
                                unsigned int flags) {
  if (flags != 0) {
    errno = EINVAL;
    return -1;
  }
  return renameat(from_dir, from, to_dir, to);
}
// The two kinds of file system that the run's placement and removal meet.
struct FileSystem {
  const char* what;
  RenameCall rename;  // for output_renameat2
};
inline constexpr FileSystem kFileSystems[] = {
    {"renames that exchange or refuse to replace", ::renameat2},
    {"plain renames only", rename_without_flags}};

// A folder of a test of the outputs' seams: the raw file "raw" ("raw data"),
// the witness "precious" ("keep") and, unless `earlier` is empty, an earlier
// file ("earlier") at that name.
inline void seam_folder(const std::string& dir, const std::string& earlier) {
  spit(dir + "/raw", "raw data");
  spit(dir + "/precious", "keep");
  if (!earlier.empty()) spit(dir + "/" + earlier, "earlier");
}
// The entries of folder `dir` and their data; a link as "-> its target".
inline std::map<std::string, std::string> contents_of(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    out[e.path().filename().string()] =
        e.is_symlink() ? "-> " + fs::read_symlink(e.path()).string() : slurp(e.path());
  return out;
}

// Shell commands that a test seam of the outputs runs once, in the current
// folder, with the name the seam gives as $1 (set in a child, in_child):
// set_output_rename_hook(rename_seam) or set_output_removal_hook(run_seam_shell).
inline std::string seam_shell;
inline void run_seam_shell(const std::string& name) {
  if (seam_shell.empty()) return;
  const std::string cmd = "sh -c " + sq("set -e\n" + seam_shell) + " sh " + sq(name);
  seam_shell.clear();
  if (std::system(cmd.c_str()) != 0) std::_Exit(10);
}
inline int rename_seam(const std::string& name) {
  run_seam_shell(name);
  return 0;
}

// The identity_statx of a system without statx.
inline int no_statx(int, const char*, int, unsigned int, struct statx*) {
  errno = ENOSYS;
  return -1;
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
