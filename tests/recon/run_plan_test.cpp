// The checks that a run makes before it reads or writes anything (raw data
// size, selection, image names, output folder), the volumes and clean-up of
// the files it wrote, and the removal of its images when it fails midway.
// Runs the built executable as a user would, with stand-in volume commands.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#include <map>
#include <set>
#include <utility>

#include "checks.h"
#include "epi_sw_util.h"
#include "failure.h"
#include "outfile.h"
#include "params.h"
#include "plan.h"
#include "rawio.h"
#include "shell.h"
#include "spiral.h"
#include "support/recon/spiral_synth.h"
#include "tovan.h"
#include "write_image.h"
#include "writebrik.h"
#include "written.h"

namespace recontest {
namespace {

using synth::EpiGeom;
using synth::Grid;
using synth::SwGeom;

// A folder with stand-in `to3d` and `3dNotes` that append one line per call
// to `calls`: the command name and its arguments separated by '|'.
class RunDir {
 public:
  RunDir() {
    fs::create_directory(dir_ / "bin");
    for (const char* name : {"to3d", "3dNotes"}) standin(name);
  }
  // Makes the stand-in `name`, which first runs the shell commands `first`
  // in the run's folder.
  void standin(const std::string& name, const std::string& first = "") const {
    const std::string p = dir_ / ("bin/" + name);
    spit(p, "#!/bin/sh\n" + first + "\n{ printf '%s' " + name +
                "; for a in \"$@\"; do printf '|%s' \"$a\"; done; echo; } >> " +
                sq(dir_ / "calls") + "\n");
    chmod(p.c_str(), 0755);
  }
  std::string operator/(const std::string& name) const { return dir_ / name; }
  RunResult run(const std::vector<std::string>& args) const {
    return run_program(kTovanExe, args, dir_.path(), dir_ / "bin");
  }
  // Runs tovan with its file size limited to `blocks` (ulimit -f) and
  // SIGXFSZ ignored: a write beyond the limit fails with EFBIG instead of
  // ending the process.
  RunResult run_file_limited(int blocks, std::vector<std::string> args) const {
    args.insert(args.begin(), {"-c",
                               "trap '' XFSZ; ulimit -f " + std::to_string(blocks) +
                                   " && exec \"$0\" \"$@\"",
                               kTovanExe});
    return run_program("/bin/sh", args, dir_.path(), dir_ / "bin");
  }

  // As run, but ended after 20 seconds (status 124): a run that waits for
  // something fails instead of holding the suite.
  RunResult run_limited(const std::vector<std::string>& args) const {
    std::vector<std::string> words = {"20", kTovanExe};
    words.insert(words.end(), args.begin(), args.end());
    return run_program("timeout", words, dir_.path(), dir_ / "bin");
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
    std::istringstream in(slurp(dir_ / "calls"));
    for (std::string line; std::getline(in, line);)
      if (line.rfind("to3d|", 0) == 0) out.push_back(line);
    return out;
  }
  // Entries of the folder (and of folder `sub`), without the stand-ins.
  std::set<std::string> entries(const std::string& sub = "") const {
    std::set<std::string> s;
    for (const auto& e : fs::directory_iterator(sub.empty() ? dir_.path() : dir_ / sub)) {
      const std::string n = e.path().filename().string();
      if (n != "bin" && n != "calls") s.insert(n);
    }
    return s;
  }

 private:
  TempDir dir_;
};

EpiGeom small_epi(int nslc = 1, int reps = 1) {
  EpiGeom g;
  g.ndx = g.ndy = 8;
  g.oscan = 4;
  g.nslc = nslc;
  g.reps = reps;
  return g;
}

// An EPI file of geometry g with zero samples (or only its header).
void write_epi(const std::string& path, const EpiGeom& g, bool with_data = true) {
  RawFile f = synth::epi_header(kHeaderSize, g);
  if (with_data) f.data().assign(static_cast<std::size_t>(g.data_bytes()), 0);
  f.write(path);
}

SwGeom small_sw(int n = 8) {
  SwGeom g;
  g.ndx = g.ndy = n;
  g.xoscan = g.oscan = n / 2;
  return g;
}

RawFile spiral2d(int reps) {
  spiral::Geom2d g;
  g.npix = 32;
  g.nsamp = 400;
  g.nl = 4;
  g.reps = reps;
  return spiral::spiral2d_header(kHeaderSize, g);
}

RawFile spiral3d(int reps) {
  spiral::Geom3d g;
  g.nsamp = 400;
  g.nl = 2;
  g.nslc = g.etl = 4;
  g.reps = reps;
  return spiral::spiral3d_header(kHeaderSize, g);
}

// ---------------------------------------------------------------------------
// Output folder: nothing that the run does not write is taken in.

// Files that the volume patterns or the clean-up of the output base would
// take in, but that the run would not write, stop it before anything is
// written; the files stay as they were.
TEST(RunPlanFolder, ForeignFilesOfThePatternsAreRefused) {
  struct Case {
    const char* what;
    std::string raw, base;
    std::vector<std::string> present;  // besides the raw file ("name/" a folder)
    std::vector<std::string> opts;
    std::vector<std::string> named;  // files the message lists
  };
  const Case cases[] = {
      {"raw file named after the base", "P00001.7", "P00001", {}, {}, {"P00001.7"}},
      {"another program's file and folder", "raw", "out", {"out.notes", "out.d/"}, {},
       {"out.d", "out.notes"}},
      {"an earlier run's image of another slice", "raw", "out", {"out.02.0001", "out_p.01.0001"},
       {}, {"out.02.0001"}},
      {"kept images: the volume pattern alone", "raw", "out", {"out.7"}, {"-noimgfiles", "0"},
       {"out.7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunDir d;
    write_epi(d / c.raw, small_epi());
    const std::string raw_bytes = slurp(d / c.raw);
    for (const auto& p : c.present) {
      if (p.back() == '/')
        fs::create_directory(d / p);
      else
        spit(d / p, "keep");
    }
    const auto before = d.entries();
    std::vector<std::string> args = c.opts;
    args.push_back(c.raw);
    args.push_back(c.base);
    const RunResult r = d.run(args);
    EXPECT_EQ(r.status, 1);
    std::string want = "The output folder . holds files that the volume commands or the clean-up "
                       "of output base " + c.base + " would take in, and that this run does not write:\n";
    for (const auto& n : c.named) want += "  " + n + "\n";
    EXPECT_EQ(r.err, want + "Another output base name or folder avoids them.\n");
    EXPECT_EQ(r.out.find("Slice 1"), std::string::npos);
    EXPECT_EQ(d.entries(), before);
    EXPECT_EQ(slurp(d / c.raw), raw_bytes);
    for (const auto& p : c.present) {
      if (p.back() == '/') continue;
      EXPECT_EQ(slurp(d / p), "keep") << p;
    }
    EXPECT_TRUE(d.to3d().empty());
  }
}

// With -nocomb the kept images of several receivers go to patterns with the
// receiver number: a file that none of them matches is no obstacle.
TEST(RunPlanFolder, OnlyThePatternsInUseCount) {
  RunDir d;
  EpiGeom g = small_epi();
  g.ncoil = 2;
  write_epi(d / "raw", g);
  spit(d / "out.notes", "keep");
  const RunResult r = d.run({"-noimgfiles", "0", "-nocomb", "raw", "out"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(d.to3d().size(), 2u);
  EXPECT_EQ(slurp(d / "out.notes"), "keep");
}

// With 100 receivers or more, the pattern of receiver 10 ends with a dot:
// an earlier run's image of receiver 100 is neither taken in nor an
// obstacle, while another file of receiver 10's pattern still is.
TEST(RunPlanFolder, ReceiverPatternsOfAHundredReceivers) {
  RunDir d;
  EpiGeom g = small_epi();
  g.ncoil = 100;
  write_epi(d / "raw", g);
  spit(d / "out.c100.01.0001", "keep");
  spit(d / "out.c10.notes", "keep");
  const std::vector<std::string> args = {"-noimgfiles", "0", "-nocomb", "-coil", "10",
                                         "raw", "out"};
  const RunResult refused = d.run(args);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find(":\n  out.c10.notes\nAnother output base"), std::string::npos)
      << refused.err;
  fs::remove(d / "out.c10.notes");
  const RunResult r = d.run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto calls = d.to3d();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].rfind("to3d|-prefix|outbrik_c10|", 0), 0u) << calls[0];
  EXPECT_EQ(calls[0].substr(calls[0].rfind('|') + 1), "3D:0:0:8:8:1:out.c10.*");
  EXPECT_TRUE(fs::exists(d / "out.c10.01.0001"));
  EXPECT_EQ(slurp(d / "out.c100.01.0001"), "keep");
}

// The same selection runs again into the same folder (it rewrites its own
// names); another selection meets the earlier images and is refused; a raw
// file that is one of the run's image names is never overwritten.
TEST(RunPlanFolder, RerunsAndTheRawFileAmongTheOutputs) {
  RunDir d;
  write_epi(d / "raw", small_epi(2));
  for (int i = 0; i < 2; ++i) {
    const RunResult r = d.run({"-noimgfiles", "0", "-sl2", "1", "raw", "out"});
    EXPECT_EQ(r.status, 0) << i << r.err;
  }
  EXPECT_TRUE(fs::exists(d / "out.01.0001"));
  const RunResult other = d.run({"-noimgfiles", "0", "-sl1", "2", "raw", "out"});
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find("\n  out.01.0001\n"), std::string::npos) << other.err;
  EXPECT_FALSE(fs::exists(d / "out.02.0001"));

  write_epi(d / "o.01.0001", small_epi());
  const std::string raw_bytes = slurp(d / "o.01.0001");
  const RunResult self = d.run({"o.01.0001", "o"});
  EXPECT_EQ(self.status, 1);
  EXPECT_EQ(self.err, "The image file o.01.0001 would overwrite the raw file o.01.0001\n");
  EXPECT_EQ(slurp(d / "o.01.0001"), raw_bytes);
}

// The raw file is recognised among the outputs as the file the run has open,
// not by its name: moved to an image name after it was opened, it is still
// refused there and never overwritten.
TEST(RunPlanFolder, RawFileMovedToAnImageNameAfterItWasOpened) {
  TempDir d;
  write_epi(d / "raw", small_epi());
  const std::string raw_bytes = slurp(d / "raw");
  const ChildResult r = in_child([&] {
    Argv a{"tovan", d / "raw", d / "o"};
    reset_run_parameters();
    if (!open_files(a.argv(), a.argc())) return;
    fs::rename(d / "raw", d / "o.01.0001");
    check_selection();
    check_run_plan();
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "The image file " + (d / "o.01.0001") + " would overwrite the raw file " +
                       (d / "raw") + "\n");
  EXPECT_EQ(slurp(d / "o.01.0001"), raw_bytes);
}

// A raw file that is a folder or a FIFO is refused when it is opened: a FIFO
// without a writer must not hold the run, and a folder must not be decoded
// as an empty header.
TEST(RunPlanFolder, RawFileThatIsNoRegularFile) {
  RunDir d;
  fs::create_directory(d / "folder");
  ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0644), 0);
  for (const char* raw : {"folder", "fifo"}) {
    const RunResult r = d.run({raw, "out"});
    EXPECT_EQ(r.status, 1) << raw;
    EXPECT_EQ(r.err, std::string("The raw file ") + raw + " is not a regular file\n");
  }
  EXPECT_EQ(d.entries(), (std::set<std::string>{"folder", "fifo"}));
}

// An entry at one of the run's image names that is not a plain file of its
// own (a link to another file, a second name of one, a folder) would make the
// run write into another file or fail midway: refused before anything is
// written, the other file unchanged.
TEST(RunPlanFolder, LinksAndFoldersAtTheRunsNamesAreRefused) {
  struct Case {
    const char* what;
    void (*make)(const std::string& target, const std::string& at);
  };
  const Case cases[] = {
      {"symbolic link", [](const std::string& t, const std::string& at) {
         fs::create_symlink(fs::path(t).filename(), at);
       }},
      {"hard link", [](const std::string& t, const std::string& at) { fs::create_hard_link(t, at); }},
      {"folder", [](const std::string&, const std::string& at) { fs::create_directory(at); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunDir d;
    write_epi(d / "raw", small_epi());
    spit(d / "notes", "keep");
    c.make(d / "notes", d / "out.01.0001");
    const auto before = d.entries();
    const RunResult r = d.run({"raw", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "out.01.0001 already exists and is not a plain file of its own (a link, a "
                     "folder or a file with other names): writing this run's image there would "
                     "change another file. Another output base name or folder avoids it.\n");
    EXPECT_EQ(r.out.find("Slice 1"), std::string::npos);
    EXPECT_EQ(d.entries(), before);
    EXPECT_EQ(slurp(d / "notes"), "keep");
    EXPECT_TRUE(d.to3d().empty());
  }
}

// Names with the shell's blank, quote, variable, separator and home
// characters, in a folder whose name starts with '-' or is '~': the volume
// commands get them literally, not split, expanded or run into the decoys
// that the same text read by the shell would name, and the clean-up removes
// the run's own plain files only.
TEST(RunPlanFolder, SpecialCharactersAndAFolderStartingWithADash) {
  struct Case {
    std::string folder, name;
    std::vector<std::string> decoys;
  };
  const Case cases[] = {
      {"-d", "o x", {"o", "x.01.0001", "obrik+orig"}},
      {"-d", "o'$x;y", {"o.01.0001", "o'brik+orig", "y.01.0001"}},
      {"~", "o", {"obrik+orig"}},
  };
  for (const Case& c : cases) {
    const std::string base = c.folder + "/" + c.name;
    SCOPED_TRACE(base);
    RunDir d;
    fs::create_directory(d / c.folder);
    write_epi(d / "raw", small_epi());
    std::vector<std::string> decoys = {c.name + ".01.0001"};  // in the run's own folder
    for (const auto& f : c.decoys) decoys.push_back(c.folder + "/" + f);
    for (const auto& f : decoys) spit(d / f, "keep");
    const RunResult r = d.run({"-imgtyp", "3", "raw", base});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto calls = d.to3d();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rfind("to3d|-prefix|" + base + "brik|-epan|", 0), 0u) << calls[0];
    EXPECT_EQ(calls[0].substr(calls[0].rfind('|') + 1), "3D:0:0:8:8:1:" + base + ".*");
    // Every note goes to the run's volume (a note text spans lines; its
    // volume ends the call), named so that 3dNotes cannot take it for an
    // option.
    const std::string log = slurp(d / "calls"),
                      volume = "|" + std::string(base[0] == '-' ? "./" : "") + base + "brik+orig\n";
    int notes = 0;
    for (std::size_t at = log.find(volume); at != std::string::npos; at = log.find(volume, at + 1))
      ++notes;
    EXPECT_EQ(notes, 5) << log;
    EXPECT_NE(r.out.find("\ncleanup_str = remove 1 file(s) named " + c.name + ".* in " + c.folder +
                         "/ that this run wrote\n"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(fs::exists(d / (base + ".01.0001")));
    EXPECT_TRUE(fs::exists(d / (c.folder + "/" + c.name + "_p.01.0001")));
    for (const auto& f : decoys) EXPECT_EQ(slurp(d / f), "keep") << f;
  }
}

// to3d expands its file patterns itself: an output name with a character
// that a pattern reads (in the file-name part or the folder part) would make
// the volumes take in the decoys below and miss the run's own images.  It is
// refused before anything is written, the decoys untouched.
TEST(RunPlanFolder, PatternCharactersInTheOutputNameAreRefused) {
  struct Case {
    std::string name;
    char ch;
    std::vector<std::string> decoys;  // files that the pattern name.* would match
  };
  const Case cases[] = {
      {"a*", '*', {"apple.txt", "a1.01.0001"}},
      {"x?", '?', {"xy.01.0001"}},
      {"img[12]", '[', {"img1.01.0001"}},
      {"img]", ']', {}},
      {"a\\b", '\\', {"ab.01.0001"}},
      {"out*/img", '*', {"outA/img.01.0001"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunDir d;
    write_epi(d / "raw", small_epi());
    const auto folder = split_path(c.name).first;
    if (!folder.empty()) fs::create_directory(d / folder);
    for (const auto& f : c.decoys) {
      fs::create_directories(fs::path(d / f).parent_path());
      spit(d / f, "keep");
    }
    const auto before = d.entries();
    const RunResult r = d.run({"raw", c.name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("The output base name '" + c.name + "' holds the character '" +
                              std::string(1, c.ch) + "'" +
                              (folder.empty() ? "" : " in its folder part") + ", which ",
                          0),
              0u)
        << r.err;
    EXPECT_NE(r.err.find("Choose an output name without * ? [ ] \\."), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Slice 1"), std::string::npos);
    EXPECT_EQ(d.entries(), before);
    if (!folder.empty()) {
      EXPECT_TRUE(d.entries(folder).empty());
    }
    for (const auto& f : c.decoys) EXPECT_EQ(slurp(d / f), "keep") << f;
    EXPECT_TRUE(d.to3d().empty());
  }
}

// Every volume's notes carry the prescription of the raw file that was
// reconstructed, read with its header: the raw file removed, replaced by a
// FIFO or by another raw file while the volumes are built changes nothing in
// them, and nothing waits on it.
TEST(RunPlanVolumes, PrescriptionOfTheReconstructedFile) {
  struct Case {
    const char* what;
    std::string to3d_first;  // what the stand-in to3d does to the raw file
    fs::file_type after;     // what the raw file's name is then
  };
  const Case cases[] = {
      {"removed", "rm -f raw", fs::file_type::not_found},
      {"a FIFO", "rm -f raw && mkfifo raw", fs::file_type::fifo},
      {"another raw file", "rm -f raw && cp other/raw raw", fs::file_type::regular},
  };
  EpiGeom g = small_epi();
  g.ncoil = 2;
  RawFile raw = synth::epi_header(kHeaderSize, g);
  raw.data().assign(static_cast<std::size_t>(g.data_bytes()), 0);
  const auto& o = raw.offsets();
  raw.series_u8(o.letter, 'S').series_f32(o.first_loc, -30.0f).series_f32(o.last_loc, 30.0f);
  raw.image_f32(o.center + 8, -30.0f).image_f32(o.normal + 8, 1.0f);
  RawFile other = raw;
  other.image_f32(o.center, 12.5f).image_f32(o.center + 4, -4.0f);
  const std::string table = "Start:\tL0.0\tP0.0\tI30.0\nEnd:\tL0.0\tP0.0\tS30.0\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunDir d;
    raw.write(d / "raw");
    fs::create_directory(d / "other");
    other.write(d / "other/raw");
    d.standin("to3d", c.to3d_first);
    const RunResult r = d.run_limited({"-nocomb", "raw", "out"});
    EXPECT_EQ(r.status, 0) << r.err;
    if (r.status != 0) continue;
    EXPECT_EQ(d.to3d().size(), 2u);
    EXPECT_EQ(fs::symlink_status(d / "raw").type(), c.after);
    if (c.after == fs::file_type::regular) {
      EXPECT_EQ(slurp(d / "raw"), slurp(d / "other/raw"));
    }
    const std::string log = slurp(d / "calls");
    for (const char* volume : {"outbrik_c01", "outbrik_c02"})
      EXPECT_NE(log.find("3dNotes|-a|Rx info:\n" + table + "|" + volume + "+orig\n"),
                std::string::npos)
          << volume << "\n" << log;
    EXPECT_EQ(log.find("R12.5"), std::string::npos) << log;
    const std::string report = "Retrieving Rx info from pfile raw!\n"
                               "norm_R= 0.0000, norm_A=0.0000, norm_S=1.0000\n"
                               "---------------------------------\n \tR/L\tA/P\tS/I\n" +
                               table + "---------------------------------\n";
    const std::size_t first = r.out.find(report);
    EXPECT_NE(first, std::string::npos) << r.out;
    EXPECT_NE(r.out.find(report, first + 1), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Can't open pfile"), std::string::npos) << r.out;
  }
}

// ---------------------------------------------------------------------------
// Header counts and selections.

// Counts that the file cannot hold or that make no sense for the type end the
// run at once with status 1, before any image or volume.  The lines of the
// decoding and of the drivers' set-up come first when the counts are sound.
TEST(RunPlanCounts, HostileHeadersStopBeforeAnything) {
  struct Case {
    const char* what;
    RawFile file;
    std::vector<std::string> opts;
    std::string err_start;
    std::string out_has;  // a set-up line printed before the refusal
  };
  std::vector<Case> cases;
  {
    EpiGeom g = small_epi();
    RawFile f = synth::epi_header(kHeaderSize, g);
    f.i16(rdb::kSlices, 32767).i16(rdb::kEchoes, 32767).i16(rdb::kFrames, 0).f32(rdb::kReps, 0);
    cases.push_back({"EPI 32767 x 32767, no repetitions", f, {},
                     "Cannot reconstruct these EPI data: no repetition selected: 0 repetitions to "
                     "reconstruct\n",
                     "oscan=4 ndx=8 ndy=8 skip=0\n"});
    f.i16(rdb::kFrames, 1).f32(rdb::kReps, 1);
    cases.push_back({"EPI 32767 x 32767, header only", f, {}, "Short of data!\nThe selected images need ",
                     "INIT: headoffset="});
  }
  {
    RawFile f = synth::sw_header(kHeaderSize, small_sw());
    f.i16(rdb::kEchoes, 16390);
    cases.push_back({"spin-warp, 16390 echoes, header only", f, {}, "Short of data!\n",
                     "ndx=8 ndy=8 xoscan=4 oscan=4 npix=8\n"});
    f.f32(280, 0.0f);
    cases.push_back({"spin-warp without phases", f, {},
                     "Cannot reconstruct these spin-warp data: 0 phases in the file\n", ""});
  }
  {
    RawFile f = spiral2d(1);
    f.u16(rdb::kFrameSize, 0).f32(rdb::kReps, 1e9f);
    cases.push_back({"spiral 2D, frame size 0, 1e9 repetitions", f, {},
                     "Cannot reconstruct these spiral data: frame size 0: no samples in a frame\n",
                     ""});
    RawFile g = spiral3d(1);
    g.u16(rdb::kFrameSize, 0);
    cases.push_back({"spiral 3D, frame size 0", g, {},
                     "Cannot reconstruct these spiral data: frame size 0: no samples in a frame\n",
                     ""});
    RawFile e = spiral2d(1);
    e.i16(rdb::kEchoes, 0);
    cases.push_back({"spiral 2D without echoes", e, {},
                     "Cannot reconstruct these spiral data: 0 echoes in the file\n", ""});
  }
  {
    // kz buffer of 2048 planes x 16 interleaves x 4096 samples (1 GiB),
    // refused before it is allocated.
    spiral::Geom3d g;
    g.nsamp = 4096;
    g.nl = 16;
    g.nslc = g.etl = 2048;
    cases.push_back({"spiral 3D, large kz stack, header only", spiral::spiral3d_header(kHeaderSize, g),
                     {}, "Short of data!\nThe selected images need ", "done with init\n"});
  }
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunDir d;
    c.file.write(d / "raw");
    const RunResult r = d.run_refused(c.opts);
    EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
    EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Slice 1"), std::string::npos);
  }
}

// Selections beyond the file or of nothing are refused for every type before
// anything is read or written.
TEST(RunPlanCounts, SelectionsBeyondTheFileOrOfNothing) {
  struct Case {
    const char* what;
    RawFile file;
    std::vector<std::string> opts;
    std::string err;
  };
  const std::string epi = "Cannot reconstruct these EPI data: ";
  const std::string swp = "Cannot reconstruct these spin-warp data: ";
  const std::string spi = "Cannot reconstruct these spiral data: ";
  RawFile epi2 = synth::epi_header(kHeaderSize, small_epi(2, 2));
  SwGeom sg = small_sw();
  sg.nslc = 2;
  sg.reps = 2;
  RawFile sw2 = synth::sw_header(kHeaderSize, sg);
  RawFile fieldmap = spiral2d(1);
  fieldmap.f32(rdb::kMapdt, 1000.0f);
  RawFile epi_full = synth::epi_header(kHeaderSize, small_epi());
  epi_full.data().assign(static_cast<std::size_t>(small_epi().data_bytes()), 0);
  const std::vector<Case> cases = {
      {"EPI -sl2 beyond", epi2, {"-sl2", "3"}, epi + "last slice 3 is beyond the 2 slices of the file\n"},
      {"spin-warp -sl2 beyond", sw2, {"-sl2", "3"},
       swp + "last slice 3 is beyond the 2 slices of the file\n"},
      {"EPI -reps beyond", epi2, {"-reps", "3"},
       epi + "3 repetitions selected, beyond the 2 repetitions of the file\n"},
      {"spin-warp -reps beyond", sw2, {"-reps", "3"},
       swp + "3 repetitions selected, beyond the 2 repetitions of the file\n"},
      {"spiral 2D -reps beyond", spiral2d(2), {"-reps", "3"},
       spi + "3 repetitions selected, beyond the 2 repetitions of the file\n"},
      {"spiral 3D -reps beyond", spiral3d(2), {"-reps", "3"},
       spi + "3 repetitions selected, beyond the 2 repetitions of the file\n"},
      {"EPI -sl1 beyond the file", epi2, {"-sl1", "3"},
       epi + "no slice selected: first slice 3, last slice 2\n"},
      {"spin-warp -sl1 above -sl2", sw2, {"-sl1", "2", "-sl2", "1"},
       swp + "no slice selected: first slice 2, last slice 1\n"},
      {"spiral 2D -sl1 beyond the file", spiral2d(1), {"-sl1", "2"},
       spi + "no slice selected: first slice 2, last slice 1\n"},
      {"EPI -reps 0", epi2, {"-reps", "0"}, epi + "no repetition selected: 0 repetitions to reconstruct\n"},
      {"spiral 3D -reps -1", spiral3d(2), {"-reps", "-1"},
       spi + "no repetition selected: -1 repetitions to reconstruct\n"},
      {"spiral 2D -navc, one repetition", spiral2d(1), {"-navc", "1"},
       spi + "the navigator correction reads repetition 2, beyond the 1 repetition of the file\n"},
      {"spiral 2D field map, one repetition", fieldmap, {"-b0map", "1"},
       spi + "the field map reads repetition 2, beyond the 1 repetition of the file\n"},
      {"EPI, no image kind selected", epi_full, {"-imgtyp", "16"},
       epi + "the selection writes no image\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunDir d;
    c.file.write(d / "raw");
    EXPECT_EQ(d.run_refused(c.opts).err, c.err);
  }
}

// With several receivers, repetitions beyond a receiver's own data would be
// read from the next receiver's: refused, with the -reps that fit.
TEST(RunPlanCounts, RepetitionsBeyondAReceiversData) {
  RunDir d;
  RawFile f = spiral2d(2);
  f.i16(rdb::kLastRcv, 1).i16(rdb::kFrames, 4);  // 4 frames per receiver: 1 repetition of 4 interleaves
  f.data().assign(2 * 8 * 400 * 4, 0);
  f.write(d / "raw");
  EXPECT_EQ(d.run_refused({}).err,
            "Short of data!\nThe selected images need 12800 bytes of each receiver's data; "
            "the header gives each receiver 6400 bytes.\n-reps 1 would reconstruct the "
            "repetitions that the file holds.\n");
}

// The navigator references and the field map read repetition 2 even when
// only repetition 1 is reconstructed: a file that holds repetition 1 alone
// is refused before anything is read.
TEST(RunPlanCounts, CorrectionsCountTheFramesTheyRead) {
  for (const char* opt : {"-navc", "-b0map"}) {
    SCOPED_TRACE(opt);
    RunDir d;
    RawFile f = spiral2d(2);
    f.f32(rdb::kMapdt, 1000.0f);
    f.data().assign(4 * 400 * 4, 0);  // repetition 1: 4 interleaves of 400 samples
    f.write(d / "raw");
    EXPECT_EQ(d.run_refused({"-reps", "1", opt, "1"}).err,
              "Short of data!\nThe selected images need " + std::to_string(kHeaderSize + 2 * 6400) +
                  " bytes of raw data; the file holds " + std::to_string(kHeaderSize + 6400) +
                  " bytes.\n");
  }
}

// A file cut inside the last slice names the -sl2 that the file holds.
TEST(RunPlanCounts, ShortFileNamesTheSlicesThatFit) {
  RunDir d;
  const EpiGeom g = small_epi(3);
  write_epi(d / "raw", g);
  const std::int64_t full = kHeaderSize + g.data_bytes();
  fs::resize_file(d / "raw", static_cast<std::uintmax_t>(full - 8));
  EXPECT_EQ(d.run_refused({}).err,
            "Short of data!\nThe selected images need " + std::to_string(full) +
                " bytes of raw data; the file holds " + std::to_string(full - 8) +
                " bytes.\n-sl2 2 would reconstruct the slices that the file holds.\n");
  EXPECT_EQ(d.run({"-sl2", "2", "raw", "out"}).status, 0);
}

// ---------------------------------------------------------------------------
// Image names.

// Spin-warp phases read their own blocks (phase p at p*nslc blocks into the
// shot), are named in the echo position and form one volume each; the echo
// count of the header neither names nor multiplies anything.
TEST(RunPlanNames, SpinWarpPhasesTheirOwnDataNamesAndVolumes) {
  const int n = 16;
  SwGeom g = small_sw(n);
  g.nslc = 2;
  g.phases = 2;
  const Grid p = synth::phantom(n);
  auto image = [&](int s, int ph) { return synth::shifted(p, 3 * ph + s, 2 * ph); };
  const double scale = synth::scale_for(synth::kspace_of(p, -1), 15000);
  RunDir d;
  RawFile raw = synth::sw_header(kHeaderSize, g);
  raw.i16(rdb::kEchoes, 16390);
  for (int s = 0; s < g.nslc; ++s)
    for (int ph = 0; ph < g.phases; ++ph)
      synth::put_samples(raw, g.block_offset(s, 0, 0, 0, ph),
                         synth::sw_block(synth::kspace_of(image(s, ph), -1), g, scale, 0));
  raw.write(d / "raw");
  const RunResult r = d.run({"-noimgfiles", "0", "-float", "raw", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (int s = 0; s < 2; ++s)
    for (int ph = 0; ph < 2; ++ph) {
      const std::string name = d / strprintf("out.e%02d.%02d.0001", ph + 1, s + 1);
      EXPECT_LT(rel_rms_error(read_float_image(name, n), image(s, ph), 0.02 * scale), 1e-3) << name;
    }
  const auto calls = d.to3d();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].rfind("to3d|-prefix|outbrik_e01|", 0), 0u) << calls[0];
  EXPECT_EQ(calls[1].rfind("to3d|-prefix|outbrik_e02|", 0), 0u) << calls[1];
  EXPECT_EQ(calls[1].substr(calls[1].rfind('|') + 1), "3Df:0:0:16:16:1:out.e02.*");

  // One phase: no echo part in the names or the volume, whatever the echoes.
  RunDir one;
  g.phases = 1;
  RawFile raw1 = synth::sw_header(kHeaderSize, g);
  raw1.i16(rdb::kEchoes, 16390);
  raw1.data().assign(static_cast<std::size_t>(g.block_offset(0, 1, 0, 0)), 0);
  raw1.write(one / "raw");
  const RunResult r1 = one.run({"-noimgfiles", "0", "raw", "out"});
  ASSERT_EQ(r1.status, 0) << r1.err;
  EXPECT_EQ(one.entries(), (std::set<std::string>{"raw", "out.01.0001", "out.02.0001"}));
  const auto calls1 = one.to3d();
  ASSERT_EQ(calls1.size(), 1u);
  EXPECT_EQ(calls1[0].rfind("to3d|-prefix|outbrik|", 0), 0u) << calls1[0];
}

// Two images of one run never share a file name: selections that would
// write one file twice are refused before anything is written.
TEST(RunPlanNames, NoFileWrittenTwice) {
  struct Case {
    int ncoil;
    std::vector<std::string> opts;
    std::string file;
  };
  const Case cases[] = {
      {1, {"-imgtyp", "21"}, "out.01.0001"},  // magnitude and real part under the plain name
      {2, {"-nocomb", "-coil", "2,2"}, "out.c02.01.0001"},
  };
  for (const Case& c : cases) {
    RunDir d;
    EpiGeom g = small_epi();
    g.ncoil = c.ncoil;
    write_epi(d / "raw", g);
    EXPECT_EQ(d.run_refused(c.opts).err, "Two images of this run would be written to the same file " +
                                             c.file + " (check -imgtyp and -coil)\n");
  }
}

// to3d takes a volume's files in name order: whatever the counts, the names
// that share a volume's stem sort in the order they are written (slices, then
// repetitions; echoes and receivers one after another).  Counts that fit
// keep the two-digit (four for repetitions) fields; past them the field is
// widened for every name of the run.  Every name maps back to its position.
TEST(RunPlanNames, NamesSortInAcquisitionOrder) {
  struct Case {
    const char* what;
    int recotype, sl1, sl2, reps, echoes, coils, bmapflag;  // sl1, sl2: -sl1 - 1, -sl2
    std::string stem, first, last;
  };
  const Case cases[] = {
      {"99 slices", 0, 0, 99, 1, 1, 1, 0, "out.", "out.01.0001", "out.99.0001"},
      {"100 slices", 0, 0, 100, 1, 1, 1, 0, "out.", "out.001.0001", "out.100.0001"},
      {"slices 100 and 101", 0, 99, 101, 1, 1, 1, 0, "out.", "out.100.0001", "out.101.0001"},
      {"3D, 512 planes", 2, 0, 512, 1, 1, 1, 0, "out.", "out.001.0001", "out.512.0001"},
      {"3D, 1000 slices in 1024 planes", 2, 0, 1000, 1, 1, 1, 0, "out.", "out.0001.0001",
       "out.1024.0001"},
      {"9999 repetitions", 0, 0, 1, 9999, 1, 1, 0, "out.", "out.01.0001", "out.01.9999"},
      {"10000 repetitions", 0, 0, 1, 10000, 1, 1, 0, "out.", "out.01.00001", "out.01.10000"},
      {"99 echoes", 0, 0, 1, 1, 99, 1, 0, "out.", "out.e01.01.0001", "out.e99.01.0001"},
      {"100 echoes", 0, 0, 1, 1, 100, 1, 0, "out.", "out.e001.01.0001", "out.e100.01.0001"},
      {"99 receivers", 0, 0, 1, 1, 1, 99, 0, "out.", "out.c01.01.0001", "out.c99.01.0001"},
      {"100 receivers", 0, 0, 1, 1, 1, 100, 0, "out.", "out.c001.01.0001", "out.c100.01.0001"},
      {"field maps of 10000 slices", 0, 0, 10000, 1, 1, 1, 2, "out.01.", "out.01.00001",
       "out.01.10000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_run_parameters();
    outfile = "out";
    recotype = c.recotype;
    nslc = c.sl2;
    isl1 = c.sl1;
    isl2 = c.sl2;
    nf2do = c.reps;
    necho = c.echoes;
    ncoil = usencoil = c.coils;
    for (int i = 0; i < c.coils; ++i) coilarray.push_back(i);
    combine = c.coils == 1 ? 1 : 0;
    bmapflag = c.bmapflag;
    imgtyp = 1;
    make_plan();
    std::vector<std::string> names;
    walk_in_order([&](const std::string& n) {
      if (n.compare(0, c.stem.size(), c.stem) == 0) names.push_back(n);
      return true;
    });
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), c.first);
    EXPECT_EQ(names.back(), c.last);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    for (const std::string& n : names) {
      const std::int64_t pos = plan_position(n);
      ASSERT_GE(pos, 0) << n;
      ASSERT_EQ(plan_file_name(pos), n);
    }
  }
  reset_run_parameters();
}

// A whole run of 120 slices: the files that to3d's pattern takes in, listed
// in name order as to3d takes them, are the slices in order; the clean-up
// removes them all.
TEST(RunPlanNames, VolumeOf120SlicesTakesThemInOrder) {
  RunDir d;
  write_epi(d / "raw", small_epi(120));
  d.standin("to3d", "export LC_ALL=C; for a in \"$@\"; do last=$a; done; "
                    "for f in ${last##*:}; do echo \"$f\"; done > taken");
  const RunResult r = d.run({"raw", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string want;
  for (int s = 1; s <= 120; ++s) want += strprintf("out.%03d.0001\n", s);
  EXPECT_EQ(slurp(d / "taken"), want);
  EXPECT_EQ(d.entries(), (std::set<std::string>{"raw", "taken"}));
}

// ---------------------------------------------------------------------------
// EPI with fewer lines than samples: the shift along the lines is scaled by
// the samples per line (the matrix size here), so yoff = 3 moves the image
// by 3 pixels, not 6.
TEST(RunPlanEpi, ShiftAlongTheLinesWithFewerLinesThanSamples) {
  const int n = 32;
  EpiGeom g;
  g.ndx = n;
  g.ndy = 16;
  g.oscan = 8;
  RunDir d;
  RawFile raw = synth::epi_header(kHeaderSize, g, 0.0f, 3.0f);
  const Grid k = synth::kspace_of(synth::phantom(n), 1);
  synth::put_samples(raw, 0, synth::epi_frame(k, g, synth::scale_for(k, 20000.0), 0.0));
  raw.write(d / "raw");
  ASSERT_EQ(d.run({"-noimgfiles", "0", "-float", "raw", "moved"}).status, 0);
  ASSERT_EQ(d.run({"-noimgfiles", "0", "-float", "-noshift", "raw", "still"}).status, 0);
  const auto moved = read_float_image(d / "moved.01.0001", n);
  const auto still = read_float_image(d / "still.01.0001", n);
  double peak = 0, worst = 0;
  for (int x = 1; x < n; ++x)
    for (int y = 0; y < n; ++y) {
      const double want = still[static_cast<std::size_t>(x) * n + (y + n - 3) % n];
      peak = std::max(peak, want);
      worst = std::max(worst, std::abs(moved[static_cast<std::size_t>(x) * n + y] - want));
    }
  EXPECT_GT(peak, 0.0);
  EXPECT_LT(worst, 1e-4 * peak);
}

// ---------------------------------------------------------------------------
// A selection of 64 million image files (1000 slices x 2 echoes x 1000
// repetitions x 8 receivers x 4 kinds) is planned in one bit per file, and
// names and positions map onto each other exactly.
TEST(RunPlanStorage, ManyFilesOneBitEach) {
  reset_run_parameters();
  outfile = "out";
  ncoil = usencoil = 8;
  coilarray = {0, 1, 2, 3, 4, 5, 6, 7};
  combine = 0;
  necho = 2;
  isl1 = 0;
  isl2 = 1000;
  nf2do = 1000;
  imgtyp = 15;
  make_plan();
  const std::int64_t files = 64'000'000;
  EXPECT_EQ(run_plan.files, files);
  EXPECT_LE(run_plan.storage_bytes(), static_cast<std::size_t>(files / 8 + 4096));
  EXPECT_EQ(plan_file_name(0), "out.c01.e01.0001.0001");
  EXPECT_EQ(plan_file_name(files - 1), "out_q.c08.e02.1000.1000");
  for (const std::int64_t pos : {std::int64_t{0}, std::int64_t{12'345'678}, files - 1})
    EXPECT_EQ(plan_position(plan_file_name(pos)), pos) << pos;
  for (const char* other : {"out.c09.e01.0001.0001", "out.c01.e03.0001.0001",
                            "out.c01.e01.0001.1001", "out.c01.e01.1001.0001",
                            "out.c01.e01.0001.001", "out.c1.e01.0001.0001", "out.c01.e01.01.0001",
                            "out.c01.e01.0001.0001.", "out_x.c01.e01.0001.0001"})
    EXPECT_EQ(plan_position(other), -1) << other;
  reset_run_parameters();
}

// ---------------------------------------------------------------------------
// Failures during the reconstruction.

// Starts the reconstruction of a small plan in the current process: base
// name `base`, one slice, two repetitions, 4 x 4 images of the kinds in bits.
void start_small_run(const std::string& base, int bits) {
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

// A raw file that ends during the reconstruction (it shrank after the checks)
// ends the run with "Short of data!" and status 1, and the images this run
// had written are removed; files it had not written stay.
TEST(RunPlanFailure, ShortDuringTheRunRemovesTheRunsImages) {
  TempDir d;
  spit(d / "o.01.0002", "earlier");
  const ChildResult r = in_child([&] {
    start_small_run(d / "o", 3);
    write_image(outfile, 1, 1, 1, 1, imgtyp);
    short_of_data();
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Short of data!\nThe 2 image files that this run had written were removed.\n");
  EXPECT_FALSE(fs::exists(d / "o.01.0001"));
  EXPECT_FALSE(fs::exists(d / "o_p.01.0001"));
  EXPECT_EQ(slurp(d / "o.01.0002"), "earlier");
}

// An entry planted at the next image name after the checks, while the run
// writes its images, is never written into: the run ends with status 1
// naming it, the entry and the file it reaches stay as they were, and the
// images the run had written are removed.
TEST(RunPlanFailure, EntryPlantedDuringTheRunIsNotWrittenInto) {
  struct Case {
    const char* what;
    void (*plant)(const std::string& target, const std::string& at);
    fs::file_type kind;  // of the entry afterwards
  };
  const Case cases[] = {
      {"symbolic link",
       [](const std::string& t, const std::string& at) { fs::create_symlink(t, at); },
       fs::file_type::symlink},
      {"hard link",
       [](const std::string& t, const std::string& at) { fs::create_hard_link(t, at); },
       fs::file_type::regular},
      {"FIFO", [](const std::string&, const std::string& at) { mkfifo(at.c_str(), 0644); },
       fs::file_type::fifo},
      {"folder", [](const std::string&, const std::string& at) { fs::create_directory(at); },
       fs::file_type::directory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    spit(d / "precious", "precious data");
    const std::string at = d / "o.01.0002";
    const ChildResult r = in_child([&] {
      start_small_run(d / "o", 1);
      write_image(outfile, 1, 1, 1, 1, imgtyp);
      c.plant(d / "precious", at);
      write_image(outfile, 1, 1, 1, 2, imgtyp);
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, at + " is not a plain file of its own (a link, a folder, a FIFO or a file "
                          "with other names): writing there would change another file\n"
                          "The 1 image files that this run had written were removed.\n");
    EXPECT_FALSE(fs::exists(d / "o.01.0001"));
    EXPECT_EQ(fs::symlink_status(at).type(), c.kind);
    EXPECT_EQ(slurp(d / "precious"), "precious data");
  }
}

// The text dumps of -saveraw are checked the same way: a link at a dump's
// name ends the run before any image, the linked file unchanged, and the
// unfinished dump written before it removed.
TEST(RunPlanFailure, LinkAtADumpNameIsNotWrittenThrough) {
  for (const char* dump : {"kxkyfiledata.txt", "reorderrawdata.txt"}) {
    SCOPED_TRACE(dump);
    RunDir d;
    RawFile f = spiral2d(1);
    f.data().assign(4 * 400 * 4, 0);
    f.write(d / "raw");
    spit(d / "precious", "precious data");
    fs::create_symlink("precious", d / dump);
    const RunResult r = d.run({"-saveraw", "raw", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string(dump) + " is not a plain file of its own (a link, a folder, a "
                                         "FIFO or a file with other names): writing there would "
                                         "change another file\n");
    EXPECT_EQ(d.entries(), (std::set<std::string>{"raw", "precious", dump}));
    EXPECT_TRUE(fs::is_symlink(d / dump));
    EXPECT_EQ(slurp(d / "precious"), "precious data");
    EXPECT_EQ(r.out.find("Slice 1"), std::string::npos);
    EXPECT_TRUE(d.to3d().empty());
  }
}

// The -saveraw text dumps are created after the run's checks and are the
// run's own files: a refused run creates none and leaves an earlier dump as
// it was; a dump that cannot be written whole ends the run with status 1,
// and the failed run's dumps and images are removed.
TEST(RunPlanFailure, TextDumpsOfARefusedOrFailedRunAreNotLeft) {
  // Spiral 2D and 3D files of 400-sample frames, zero samples.
  struct Data {
    const char* what;
    RawFile file;
    std::size_t bytes;
  };
  const Data data[] = {{"2D", spiral2d(1), 4 * 400 * 4}, {"3D", spiral3d(1), 4 * 2 * 400 * 4}};
  for (const Data& raw : data) {
    SCOPED_TRACE(raw.what);
    const auto spiral_raw = [&](const RunDir& d) {
      RawFile f = raw.file;
      f.data().assign(raw.bytes, 0);
      f.write(d / "raw");
    };
    {
      SCOPED_TRACE("refused");
      RunDir d;
      spiral_raw(d);
      spit(d / "out.77.0001", "foreign");
      spit(d / "kxkyfiledata.txt", "earlier");
      spit(d / "reorderrawdata.txt", "earlier");
      const RunResult r = d.run({"-saveraw", "raw", "out"});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(d.entries(), (std::set<std::string>{"raw", "out.77.0001", "kxkyfiledata.txt",
                                                     "reorderrawdata.txt"}));
      EXPECT_EQ(slurp(d / "kxkyfiledata.txt"), "earlier");
      EXPECT_EQ(slurp(d / "reorderrawdata.txt"), "earlier");
    }
    // The images (2048 bytes at most) fit both limits; the trajectory dump
    // (about 8 kB) fits the second only, the raw-data dump (29 kB and more)
    // neither.
    struct Case {
      int blocks;
      const char* failing;
    };
    for (const Case& c : {Case{4, "kxkyfiledata.txt"}, Case{32, "reorderrawdata.txt"}}) {
      SCOPED_TRACE(c.failing);
      RunDir d;
      spiral_raw(d);
      const RunResult r =
          d.run_file_limited(c.blocks, {"-print", "0", "-saveraw", "raw", "out"});
      EXPECT_EQ(r.status, 1);
      // The first write that failed tells why.
      EXPECT_EQ(r.err.rfind("Can't write " + std::string(c.failing) + "!\n" + c.failing +
                                ": File too large\n",
                            0),
                0u)
          << r.err;
      EXPECT_EQ(d.entries(), std::set<std::string>{"raw"});
      EXPECT_TRUE(d.to3d().empty());
    }
  }
}

// The raw file that the run reads is never written into, whatever name it
// has when an output is opened: moved to the next image name during the run,
// or named as a -saveraw dump.  The run ends with status 1 naming both, the
// raw data intact.
TEST(RunPlanFailure, RawFileIsNeverOpenedAsAnOutput) {
  {
    SCOPED_TRACE("moved to an image name during the run");
    TempDir d;
    spit(d / "raw", "raw data");
    const std::string at = d / "o.01.0002";
    const ChildResult r = in_child([&] {
      start_small_run(d / "o", 1);
      bool not_regular = false;
      pfile = d / "raw";
      fin = open_raw_file(pfile, &not_regular);
      write_image(outfile, 1, 1, 1, 1, imgtyp);
      fs::rename(d / "raw", at);
      write_image(outfile, 1, 1, 1, 2, imgtyp);
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "The output file " + at + " would overwrite the raw file " + (d / "raw") +
                         "\nThe 1 image files that this run had written were removed.\n");
    EXPECT_EQ(slurp(at), "raw data");
    EXPECT_FALSE(fs::exists(d / "o.01.0001"));
  }
  for (const char* dump : {"kxkyfiledata.txt", "reorderrawdata.txt"}) {
    SCOPED_TRACE(dump);
    RunDir d;
    RawFile f = spiral2d(1);
    f.data().assign(4 * 400 * 4, 0);
    f.write(d / dump);
    const std::string raw_bytes = slurp(d / dump);
    const RunResult r = d.run({"-saveraw", dump, "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(std::string("The output file ") + dump +
                              " would overwrite the raw file " + dump + "\n",
                          0),
              0u)
        << r.err;
    EXPECT_EQ(slurp(d / dump), raw_bytes);
    EXPECT_EQ(d.entries(), std::set<std::string>{dump});
    EXPECT_TRUE(d.to3d().empty());
  }
}

// An image write that fails once the file exists (here beyond the file size
// limit) ends the run with status 1, saying which file and why, and leaves
// no image file behind, not even under its temporary name.
TEST(RunPlanFailure, ImageWriteFailingAfterCreationLeavesNoImage) {
  RunDir d;
  EpiGeom g = small_epi();
  g.ndx = g.ndy = 64;  // 8192-byte images, beyond a limit of 4 blocks
  g.oscan = 32;
  write_epi(d / "raw", g);
  const RunResult r = d.run_file_limited(4, {"-print", "0", "raw", "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Can't write file!\nout.01.0001: File too large\n");
  EXPECT_EQ(d.entries(), std::set<std::string>{"raw"});
  EXPECT_TRUE(d.to3d().empty());
}

// The data that a run needs end with the last frame that the driver reads:
// the last receiver's last frame (2D) or last echo train (3D).  A file 4
// bytes short of that end is refused before anything is read, naming it.
TEST(RunPlanCounts, NeededDataEndWithTheLastRead) {
  TempDir d;
  spiral::Geom2d g2;
  g2.npix = 32;
  g2.nsamp = 400;
  g2.nl = 4;
  g2.nslc = 2;
  g2.reps = 2;
  g2.ncoil = 2;
  spiral::Geom2d groups2 = g2;
  groups2.loopmode = 1;
  groups2.nprep = 2;
  spiral::Geom3d g3;
  g3.nsamp = 400;
  g3.nl = 2;
  g3.nslc = 4;
  g3.etl = 2;  // two shots an interleave
  g3.reps = 2;
  g3.ncoil = 2;
  spiral::Geom3d groups3 = g3;
  groups3.nprep = 2;
  struct Case {
    const char* what;
    RawFile file;
    std::int64_t data;
  };
  const int h = RDB_HEADER_SIZE_BYTES;
  std::vector<Case> cases = {
      {"2D, two receivers", spiral::spiral2d_header(h, g2), g2.data_bytes()},
      {"2D loop mode 1, two receivers", spiral::spiral2d_header(h, groups2), groups2.data_bytes()},
      {"3D, two shots, two receivers", spiral::spiral3d_header(h, g3), g3.data_bytes()},
      {"3D in groups of 2, two receivers", spiral::spiral3d_header(h, groups3), groups3.data_bytes()},
  };
  for (Case& c : cases) {
    c.file.data().assign(static_cast<std::size_t>(c.data - 4), 0);
    c.file.write(d / "raw");
    const auto r = run_program(kTovanExe, {"-print", "0", "raw", "out"}, d.path());
    EXPECT_EQ(r.status, 1) << c.what;
    const std::string want = "Short of data!\nThe selected images need " + std::to_string(h + c.data) +
                             " bytes of raw data; the file holds " +
                             std::to_string(h + c.data - 4) + " bytes.\n";
    EXPECT_EQ(r.err.substr(0, want.size()), want) << c.what;
  }
}

// ---------------------------------------------------------------------------
// Names that change while the run goes on: the run knows its files by the
// files themselves (the output folder's handle, device and inode).

// The names in folder `dir`.
std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// An output name that is only a folder ("." or "..", alone or at the end of
// a path) is refused before anything is written, as an empty file-name part
// is: the images would be hidden files, and the pattern "..*" takes in "..".
TEST(RunPlanDuringTheRun, FolderNamesAsTheOutputNameAreRefused) {
  for (const std::string name : {"", "d/", ".", "..", "d/.", "d/.."}) {
    SCOPED_TRACE(name);
    RunDir d;
    fs::create_directory(d / "d");
    write_epi(d / "raw", small_epi());
    const auto before = d.entries();
    const RunResult r = d.run({"raw", name});
    EXPECT_EQ(r.status, 1);
    const bool folder = !name.empty() && name.back() == '.';
    EXPECT_EQ(r.err, "The output base name '" + name + "' has no file-name part" +
                         (folder ? " (its last part names a folder)" : "") +
                         ": the image files would be hidden files of the folder\n");
    EXPECT_EQ(d.entries(), before);
    EXPECT_TRUE(fs::is_empty(d / "d"));
    EXPECT_TRUE(d.to3d().empty());
  }
}

// The raw file moved onto the run's first image name after the volume was
// built: the clean-up leaves it (the name no longer holds the image written
// there), removes the run's other images, and the run fails saying so.
TEST(RunPlanDuringTheRun, CleanupLeavesTheRawFileMovedOntoAnImageName) {
  RunDir d;
  write_epi(d / "raw", small_epi(1, 3));
  const std::string raw = slurp(d / "raw");
  d.standin("3dNotes", "[ ! -e raw ] || mv raw out.01.0001");
  const RunResult r = d.run({"raw", "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "The clean-up left alone 1 of this run's file names, which no longer hold the image "
            "files it wrote\n");
  EXPECT_EQ(slurp(d / "out.01.0001"), raw);
  EXPECT_EQ(d.entries(), std::set<std::string>{"out.01.0001"});
}

// A failure during the reconstruction removes what the run wrote and nothing
// else: the raw file moved to the name of the -saveraw dump that the run is
// writing, and then a link planted at the next image name.  The dump is
// written under a temporary name of its own, so the raw file survives.
TEST(RunPlanDuringTheRun, FailedRunLeavesTheRawFileMovedToADumpName) {
  TempDir d;
  spit(d / "raw", "raw data");
  spit(d / "precious", "precious data");
  const ChildResult r = in_child([&] {
    if (chdir(d.path().c_str()) != 0) std::_Exit(9);
    start_small_run("o", 1);
    bool not_regular = false;
    pfile = "raw";
    fin = open_raw_file(pfile, &not_regular);
    std::FILE* dump = create_dump("reorderrawdata.txt");
    std::fputs("1.0 2.0\n", dump);
    write_image(outfile, 1, 1, 1, 1, imgtyp);
    fs::rename("raw", "reorderrawdata.txt");
    fs::create_symlink("precious", "o.01.0002");
    write_image(outfile, 1, 1, 1, 2, imgtyp);
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "o.01.0002 is not a plain file of its own (a link, a folder, a FIFO or a file "
                   "with other names): writing there would change another file\n"
                   "The 1 image files that this run had written were removed.\n");
  EXPECT_EQ(slurp(d / "reorderrawdata.txt"), "raw data");
  EXPECT_EQ(slurp(d / "precious"), "precious data");
  EXPECT_EQ(names_in(d.path()),
            (std::set<std::string>{"reorderrawdata.txt", "precious", "o.01.0002"}));
}

// The output folder is opened once: a link in the output path repointed
// between two volumes (here by the first volume's notes) redirects nothing.  The next volume is not
// built, the run's own images are removed from the folder it wrote in, and
// the other folder's files stay.
TEST(RunPlanDuringTheRun, OutputFolderRepointedDuringTheVolumes) {
  RunDir d;
  EpiGeom g = small_epi();
  g.ncoil = 2;
  write_epi(d / "raw", g);
  fs::create_directory(d / "real");
  fs::create_directory(d / "other");
  fs::create_directory_symlink("real", d / "sub");
  spit(d / "other/img.c01.01.0001", "other data");
  d.standin("3dNotes", "[ -e repointed ] || { rm sub && ln -s other sub && touch repointed; }");
  const RunResult r = d.run({"-nocomb", "raw", "sub/img"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "The output folder sub/ no longer leads to the folder this run wrote its images in "
            "(it was moved or replaced during the run): no volume is built from it.\n"
            "The 2 image files that this run had written were removed.\n");
  EXPECT_EQ(d.to3d().size(), 1u);
  EXPECT_TRUE(fs::is_empty(d / "real"));
  EXPECT_EQ(d.entries("other"), std::set<std::string>{"img.c01.01.0001"});
  EXPECT_EQ(slurp(d / "other/img.c01.01.0001"), "other data");
}

// Files that a volume's pattern takes in and that appeared after the run's
// checks (another run named run.2 in the same folder, or another file at one
// of the run's own names) stop the run before that volume: the run's own
// files are removed, the other file stays.
TEST(RunPlanDuringTheRun, FilesAppearingInAVolumesPatternStopTheVolumes) {
  struct Case {
    const char* what;
    const char* file;     // planted after the images were written
    const char* removal;  // what the run says of its own files
  };
  const Case cases[] = {
      {"another run's image", "run.2.01.0001",
       "The 2 image files that this run had written were removed.\n"},
      {"another file at the run's own name", "run.01.0002",
       "The 1 image files that this run had written were removed.\n"
       "1 of this run's file names now hold other files, which were left alone.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    const ChildResult r = in_child([&] {
      start_small_run(d / "run", 1);
      write_image(outfile, 1, 1, 1, 1, imgtyp);
      write_image(outfile, 1, 1, 1, 2, imgtyp);
      finish_reconstruction();
      spit(d / "planted", "other run");
      fs::rename(d / "planted", d / c.file);
      writebrik();
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "The output folder " + d.path() + "/ now holds " + (d / c.file) +
                         ", which the volume's file pattern " + (d / "run.") +
                         "* takes in and which this run did not write (another run's output name "
                         "may begin with " + (d / "run") + "): no volume is built from it.\n" +
                         c.removal);
    EXPECT_EQ(r.out.find("to3d_str"), std::string::npos);
    EXPECT_EQ(names_in(d.path()), std::set<std::string>{c.file});
    EXPECT_EQ(slurp(d / c.file), "other run");
  }
}

// A -saveraw dump is written under a temporary name and renamed to its name
// only when complete: until then the name keeps what it held (another run's
// complete dump), so two runs never mix their dumps.  A write that failed
// earlier fails the dump even when the last flush succeeds.
TEST(RunPlanDuringTheRun, DumpsArePutInPlaceWhole) {
  TempDir d;
  spit(d / "reorderrawdata.txt", "another run's dump\n");
  const ChildResult r = in_child([&] {
    if (chdir(d.path().c_str()) != 0) std::_Exit(9);
    start_small_run("o", 1);
    std::FILE* dump = create_dump("reorderrawdata.txt");
    std::fputs("1.0 2.0\n", dump);
    std::fflush(dump);
    if (slurp("reorderrawdata.txt") != "another run's dump\n") std::_Exit(3);
    finish_dump(dump, "reorderrawdata.txt");
    place_dumps();
    if (slurp("reorderrawdata.txt") != "1.0 2.0\n") std::_Exit(4);
    std::_Exit(fs::exists("reorderrawdata.txt." + std::to_string(getpid()) + ".tmp") ? 5 : 0);
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(names_in(d.path()), std::set<std::string>{"reorderrawdata.txt"});

  // The read on the write-only stream fails and sets its error flag; the
  // bytes written before it still reach the file when it is closed.
  const ChildResult failed = in_child([&] {
    if (chdir(d.path().c_str()) != 0) std::_Exit(9);
    start_small_run("o", 1);
    std::FILE* dump = create_dump("reorderrawdata.txt");
    std::fputs("3.0 4.0\n", dump);
    std::fgetc(dump);
    finish_dump(dump, "reorderrawdata.txt");
    place_dumps();
  });
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "Can't write reorderrawdata.txt!\n");
  EXPECT_EQ(slurp(d / "reorderrawdata.txt"), "1.0 2.0\n");
  EXPECT_EQ(names_in(d.path()), std::set<std::string>{"reorderrawdata.txt"});
}


// ---------------------------------------------------------------------------
// Each image is a new file, renamed into place once complete; each volume is
// checked again after its command; the -saveraw dumps are placed together.

// A spiral 2D raw file of one repetition with zero samples, at d/raw.
void write_spiral_raw(const RunDir& d) {
  RawFile f = spiral2d(1);
  f.data().assign(4 * 400 * 4, 0);
  f.write(d / "raw");
}

// Device and inode of the file at path.
std::pair<dev_t, ino_t> inode_of(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return {st.st_dev, st.st_ino};
}

// A second run of the same name writes new files: none of its images is the
// file that the first run left at that name, and no temporary stays.
TEST(RunPlanNewFiles, ASecondRunOfTheSameNameWritesOtherFiles) {
  RunDir d;
  write_epi(d / "raw", small_epi(2, 2));
  const std::vector<std::string> images = {"out.01.0001", "out.01.0002", "out.02.0001",
                                           "out.02.0002"};
  ASSERT_EQ(d.run({"-noimgfiles", "0", "raw", "out"}).status, 0);
  std::vector<std::pair<dev_t, ino_t>> first;
  for (const std::string& f : images) first.push_back(inode_of(d / f));
  const RunResult second = d.run({"-noimgfiles", "0", "raw", "out"});
  EXPECT_EQ(second.status, 0) << second.err;
  for (std::size_t i = 0; i < images.size(); ++i)
    EXPECT_NE(inode_of(d / images[i]), first[i]) << images[i];
  std::set<std::string> want(images.begin(), images.end());
  want.insert("raw");
  EXPECT_EQ(d.entries(), want);
}

// While an image is written, its name keeps what it held: the file is
// written under a temporary name that begins with neither the output base
// name followed by a dot (the clean-up's and the volumes' patterns) nor any
// other planned name, and renamed to its name once complete.
TEST(RunPlanNewFiles, AnImageReachesItsNameOnlyWhenComplete) {
  for (const std::string base : {"o", ".tovan", ".tovan.1", "sub/.tovan"}) {
    SCOPED_TRACE(base);
    TempDir d;
    fs::create_directory(d / "sub");
    const ChildResult r = in_child([&] {
      if (chdir(d.path().c_str()) != 0) std::_Exit(9);
      start_small_run(base, 1);
      const std::string image = base + ".01.0001";
      const std::string folder = split_path(image).first.empty() ? "." : "sub";
      spit(image, "earlier");
      std::FILE* fp = create_output(image);
      if (fp == nullptr) std::_Exit(2);
      std::fputs("new image", fp);
      if (!close_output(fp)) std::_Exit(3);
      if (slurp(image) != "earlier") std::_Exit(4);
      const std::string head = split_path(base).second + ".";
      for (const auto& e : fs::directory_iterator(folder)) {
        const std::string n = e.path().filename().string();
        if (n != split_path(image).second && n.compare(0, head.size(), head) == 0) std::_Exit(5);
      }
      FileId id;
      if (!place_output(&id)) std::_Exit(6);
      if (slurp(image) != "new image" || !holds_file(image, id)) std::_Exit(7);
      // Nothing but the image is left of it.
      std::set<std::string> left;
      for (const auto& e : fs::directory_iterator(folder)) left.insert(e.path().filename());
      left.erase("sub");
      std::_Exit(left == std::set<std::string>{split_path(image).second} ? 0 : 8);
    });
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

// A file the run created is removed when a later step of its set-up fails:
// the run ends saying which file and why, and leaves nothing.
TEST(RunPlanNewFiles, FailedSetUpRemovesTheFileJustCreated) {
  TempDir d;
  const ChildResult r = in_child([&] {
    if (chdir(d.path().c_str()) != 0) std::_Exit(9);
    start_small_run("o", 1);
    set_output_setup_fault([] { return EACCES; });
    write_image(outfile, 1, 1, 1, 1, imgtyp);
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Can't open o.01.0001!\no.01.0001: Permission denied\n");
  EXPECT_TRUE(fs::is_empty(d.path()));
}

// The files that a volume's command took must still be the run's own once
// the command has run: an image replaced or removed during it, or a file of
// the pattern that appeared then, ends the run with status 1 naming the
// volume and the file.  The other file stays; the run's images go.
TEST(RunPlanNewFiles, VolumeCheckedAgainAfterItsCommand) {
  const std::string changed = "The volume outbrik was built while the output folder . changed: ";
  const std::string taken_in =
      ", which the volume's file pattern out.* takes in and which this run did not write "
      "(another run's output name may begin with out): the volume may hold other data.\n";
  struct Case {
    const char* what;
    const char* during;  // the stand-in to3d's first commands
    std::string err;
    std::set<std::string> left;
  };
  const Case cases[] = {
      {"image replaced", "cp out.01.0002 x && mv x out.01.0002",
       changed + "it now holds out.01.0002" + taken_in +
           "The 2 image files that this run had written were removed.\n"
           "1 of this run's file names now hold other files, which were left alone.\n",
       {"raw", "out.01.0002"}},
      {"image removed", "rm out.01.0001",
       changed + "this run's image out.01.0001 was removed or moved, and the volume may lack "
                 "it.\nThe 2 image files that this run had written were removed.\n",
       {"raw"}},
      {"another run's image", "echo x > out.2.01.0001",
       changed + "it now holds out.2.01.0001" + taken_in +
           "The 3 image files that this run had written were removed.\n",
       {"raw", "out.2.01.0001"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunDir d;
    write_epi(d / "raw", small_epi(1, 3));
    d.standin("to3d", c.during);
    const RunResult r = d.run({"-noimgfiles", "0", "raw", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(d.entries(), c.left);
    EXPECT_EQ(r.out.find("3dNotes"), std::string::npos);
  }
}

// Two runs of one name: a second run started while the first one's volume
// is built writes its own images under the same names.  The second run ends
// well; the first fails naming its volume, and leaves the second's images.
TEST(RunPlanNewFiles, TwoRunsOfOneNameNeverEndWithAMixedVolume) {
  RunDir d;
  write_epi(d / "raw", small_epi(2, 2));
  d.standin("to3d", "[ -e second.log ] || " + sq(kTovanExe) +
                        " -noimgfiles 0 raw out >second.log 2>&1; echo $? >second.status");
  const RunResult first = d.run({"-noimgfiles", "0", "raw", "out"});
  EXPECT_EQ(slurp(d / "second.status"), "0\n") << slurp(d / "second.log");
  EXPECT_EQ(first.status, 1);
  EXPECT_EQ(first.err.rfind("The volume outbrik was built while the output folder . changed: it "
                            "now holds out.0",
                            0),
            0u)
      << first.err;
  EXPECT_NE(first.err.find(", which the volume's file pattern out.* takes in and which this run "
                           "did not write"),
            std::string::npos)
      << first.err;
  EXPECT_NE(first.err.find("4 of this run's file names now hold other files, which were left "
                           "alone.\n"),
            std::string::npos)
      << first.err;
  EXPECT_EQ(d.entries(), (std::set<std::string>{"raw", "out.01.0001", "out.01.0002", "out.02.0001",
                                                 "out.02.0002", "second.log", "second.status"}));
}

// The -saveraw dumps are the run's result once both are in place: a volume
// that fails afterwards keeps them, whole.  They go to the current folder
// also when the output name has a folder part.
TEST(RunPlanDumps, PlacedDumpsStayWhenAVolumeFails) {
  for (const std::string out : {"out", "sub/out"}) {
    SCOPED_TRACE(out);
    RunDir alone, d;
    for (const RunDir* r : {&alone, &d}) {
      write_spiral_raw(*r);
      fs::create_directory(*r / "sub");
    }
    ASSERT_EQ(alone.run({"-print", "0", "-saveraw", "raw", out}).status, 0);
    d.standin("to3d", "echo x > " + sq(out + ".2.01.0001"));
    const RunResult r = d.run({"-print", "0", "-saveraw", "raw", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("The volume " + out + "brik was built while", 0), 0u) << r.err;
    // The other file stays where it appeared; the run's images are gone.
    std::set<std::string> here = {"raw", "sub", "kxkyfiledata.txt", "reorderrawdata.txt"};
    std::set<std::string> in_sub;
    (out == "out" ? here : in_sub).insert("out.2.01.0001");
    EXPECT_EQ(d.entries(), here);
    EXPECT_EQ(d.entries("sub"), in_sub);
    for (const char* dump : {"kxkyfiledata.txt", "reorderrawdata.txt"}) {
      EXPECT_FALSE(slurp(alone / dump).empty()) << dump;
      EXPECT_EQ(slurp(d / dump), slurp(alone / dump)) << dump;
    }
  }
}

// An output name whose clean-up or volume patterns take in a dump or a
// dump's temporary file in the current folder is refused before anything is
// read or written, naming the dump.
TEST(RunPlanDumps, OutputNameThatTakesInADumpIsRefused) {
  struct Case {
    const char* out;
    const char* dump;
    bool temporary;  // it is the dump's temporary file that is taken in
  };
  for (const Case& c : {Case{"kxkyfiledata", "kxkyfiledata.txt", false},
                        Case{"reorderrawdata", "reorderrawdata.txt", false},
                        Case{"./kxkyfiledata", "kxkyfiledata.txt", false},
                        Case{"kxkyfiledata.txt", "kxkyfiledata.txt", true},
                        Case{"./reorderrawdata.txt", "reorderrawdata.txt", true}}) {
    SCOPED_TRACE(c.out);
    RunDir d;
    write_spiral_raw(d);
    const RunResult r = d.run({"-saveraw", "raw", c.out});
    EXPECT_EQ(r.status, 1);
    const std::string head = std::string("The output base name '") + c.out +
                             "' would have the volume commands or the clean-up take in " + c.dump;
    EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.temporary ? std::string("the -saveraw dump's temporary file for ") + c.dump
                                     : std::string(", the -saveraw dump ") + c.dump),
              std::string::npos)
        << r.err;
    EXPECT_EQ(d.entries(), std::set<std::string>{"raw"});
    EXPECT_EQ(r.out.find("Slice 1"), std::string::npos);
    EXPECT_TRUE(d.to3d().empty());
  }
  // The same name in another folder takes in no dump.
  RunDir d;
  write_spiral_raw(d);
  fs::create_directory(d / "sub");
  EXPECT_EQ(d.run({"-print", "0", "-saveraw", "raw", "sub/kxkyfiledata"}).status, 0);
}

// Placing the dumps: both names and both temporaries are checked before
// either is renamed, so a refusal leaves every earlier dump as it was, and
// the dump's own temporary goes.  A temporary name that already exists is
// never opened.
TEST(RunPlanDumps, PlacementChecksBothNamesFirstAndLeavesEarlierDumps) {
  struct Case {
    const char* what;
    // Runs once both dumps are complete, before they are placed; the raw
    // file is "raw", the temporaries' names are given.
    void (*change)(const std::string& traj_temp, const std::string& raw_temp);
    std::string err;
    std::map<std::string, std::string> after;  // every entry and its content ("" for a folder)
  };
  const std::string other = " is not a plain file of its own (a link, a folder, a FIFO or a file "
                            "with other names): writing there would change another file\n";
  const Case cases[] = {
      {"the second name became a folder",
       [](const std::string&, const std::string&) { fs::remove("reorderrawdata.txt"); fs::create_directory("reorderrawdata.txt"); },
       "reorderrawdata.txt" + other,
       {{"raw", "raw data"}, {"kxkyfiledata.txt", "earlier"}, {"reorderrawdata.txt", ""}}},
      {"the raw file moved onto the second name",
       [](const std::string&, const std::string&) { fs::rename("raw", "reorderrawdata.txt"); },
       "The output file reorderrawdata.txt would overwrite the raw file raw\n",
       {{"kxkyfiledata.txt", "earlier"}, {"reorderrawdata.txt", "raw data"}}},
      {"another file renamed onto the first temporary",
       [](const std::string& traj, const std::string&) {
         spit("other", "other data");
         fs::rename("other", traj);
       },
       "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    std::string traj_temp;
    const ChildResult r = in_child([&] {
      if (chdir(d.path().c_str()) != 0) std::_Exit(9);
      start_small_run("o", 1);
      spit("raw", "raw data");
      spit("kxkyfiledata.txt", "earlier");
      spit("reorderrawdata.txt", "earlier");
      // An entry at the first temporary name stays as it was.
      const std::string pid = std::to_string(getpid());
      spit("kxkyfiledata.txt." + pid + ".tmp", "planted");
      bool not_regular = false;
      pfile = "raw";
      fin = open_raw_file(pfile, &not_regular);
      std::FILE* traj = create_dump("kxkyfiledata.txt");
      std::fputs("1.0 2.0\n", traj);
      finish_dump(traj, "kxkyfiledata.txt");
      std::FILE* raw = create_dump("reorderrawdata.txt");
      std::fputs("3.0 4.0\n", raw);
      finish_dump(raw, "reorderrawdata.txt");
      c.change("kxkyfiledata.txt." + pid + ".1.tmp", "reorderrawdata.txt." + pid + ".tmp");
      place_dumps();
      std::_Exit(slurp("kxkyfiledata.txt." + pid + ".tmp") == "planted" ? 0 : 7);
    });
    EXPECT_EQ(r.status, 1);
    std::map<std::string, std::string> after;
    for (const auto& e : fs::directory_iterator(d.path())) {
      const std::string n = e.path().filename().string();
      after[n] = e.is_directory() ? "" : slurp(e.path());
    }
    // Only the planted entry carries the process id.
    std::string planted;
    for (auto it = after.begin(); it != after.end();)
      if (it->first.find(".tmp") != std::string::npos && it->second == "planted") {
        planted = it->first;
        it = after.erase(it);
      } else {
        ++it;
      }
    EXPECT_FALSE(planted.empty());
    if (c.err.empty()) {
      // The temporary that no longer holds the run's dump: named, left.
      const std::string pid = planted.substr(17, planted.size() - 21);
      const std::string temp = "kxkyfiledata.txt." + pid + ".1.tmp";
      EXPECT_EQ(r.err, temp + " no longer holds this run's kxkyfiledata.txt: nothing was put in "
                              "its place\n1 of this run's file names now hold other files, which "
                              "were left alone.\n");
      EXPECT_EQ(after, (std::map<std::string, std::string>{{"raw", "raw data"},
                                                          {"kxkyfiledata.txt", "earlier"},
                                                          {"reorderrawdata.txt", "earlier"},
                                                          {temp, "other data"}}));
    } else {
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(after, c.after);
    }
  }
}


// ---------------------------------------------------------------------------
// Output folders and files that cannot be used: the run says which and why.

// The prefix that runs a command as an ordinary user: the tests run as
// root in CI, and root passes every permission check.  Empty when the tests
// run as an ordinary user already; *skip says why it cannot be done.
std::vector<std::string> ordinary_user(const std::string& dir, std::string* skip) {
  if (geteuid() != 0) return {};
  const std::vector<std::string> prefix = {"setpriv", "--reuid=65534", "--regid=65534",
                                           "--clear-groups"};
  if (std::system("command -v setpriv >/dev/null 2>&1") != 0) {
    *skip = "setpriv (util-linux) is not installed: no ordinary user to run tovan as";
    return prefix;
  }
  std::string probe = "cd " + sq(dir) + " &&";
  for (const std::string& w : prefix) probe += " " + w;
  probe += " test -x " + sq(kTovanExe);
  if (std::system(probe.c_str()) != 0)
    *skip = std::string("user 65534 cannot reach ") + kTovanExe + " or the test folder";
  return prefix;
}

// As an ordinary user: an output folder that can be written in but not
// listed (mode 0300) is refused before the first image, naming it and the
// reason (it is opened for writing all the same: the refusal is the
// listing's); a folder that cannot be written in (0500) ends the run at the
// first image with the file and the reason.  Nothing is left in either.
TEST(RunPlanFolder, UnusableOutputFoldersAreNamedWithTheReason) {
  TempDir d;
  write_epi(d / "raw", small_epi());
  struct Case {
    const char* folder;
    fs::perms mode;
    std::string err;
  };
  const Case cases[] = {
      {"wo", fs::perms::owner_write | fs::perms::owner_exec,
       "Can't list the output folder wo/: Permission denied\n"},
      {"ro", fs::perms::owner_read | fs::perms::owner_exec,
       "Can't open ro/out.01.0001!\nro/out.01.0001: Permission denied\n"},
  };
  for (const Case& c : cases) fs::create_directory(d / c.folder);
  if (geteuid() == 0) {
    // The folders belong to the user that the run is made as.
    for (const std::string f : {"", "raw", "wo", "ro"})
      ASSERT_EQ(chown((f.empty() ? d.path() : d / f).c_str(), 65534, 65534), 0);
  }
  fs::permissions(d.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  std::string skip;
  const std::vector<std::string> as_user = ordinary_user(d.path(), &skip);
  if (!skip.empty()) GTEST_SKIP() << skip;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    fs::permissions(d / c.folder, c.mode);
    std::vector<std::string> args = as_user;
    args.insert(args.end(), {kTovanExe, "-print", "0", "raw", std::string(c.folder) + "/out"});
    const RunResult r = run_program(args[0], {args.begin() + 1, args.end()}, d.path());
    fs::permissions(d / c.folder, fs::perms::owner_all);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(fs::is_empty(d / c.folder));
  }
}

// A name too long for the file system: the specified message, then the
// file and the reason; nothing is left.
TEST(RunPlanFolder, ImageNameTooLongIsNamedWithTheReason) {
  RunDir d;
  write_epi(d / "raw", small_epi());
  const std::string out(250, 'n');
  const RunResult r = d.run({"-print", "0", "raw", out});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Can't open " + out + ".01.0001!\n" + out + ".01.0001: File name too long\n");
  EXPECT_EQ(d.entries(), std::set<std::string>{"raw"});
}

}  // namespace
}  // namespace recontest
