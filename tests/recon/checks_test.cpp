// The checks that a run makes before it reads or writes anything: header
// counts, selections and output names that are refused, and existing
// entries at the run's image names that would be written into.
#include <gtest/gtest.h>

#include <set>

#include "checks.h"
#include "params.h"
#include "run_files_util.h"
#include "shell.h"
#include "tovan.h"

namespace recontest {
namespace {

using synth::EpiGeom;
using synth::SwGeom;

// ---------------------------------------------------------------------------
// Header counts, selections and output names.

// Counts that the file cannot hold or that make no sense for the type end the
// run at once with status 1, before any image or volume.  The lines of the
// decoding and of the drivers' set-up come first when the counts are sound.
TEST(Checks, HostileHeadersStopBeforeAnything) {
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
    // A stored count of 0 leaves the selection to -reps; without it none
    // is selected.
    cases.push_back({"EPI 32767 x 32767, no repetitions", f, {},
                     "Cannot reconstruct these EPI data: no repetition selected: 0 repetitions to "
                     "reconstruct\n",
                     ""});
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
                     "phases (byte 280) is 0: not a phase count, expected 1 to 2147483647\n", ""});
  }
  {
    RawFile f = spiral2d(1);
    f.u16(rdb::kFrameSize, 0).f32(rdb::kReps, 1e9f);
    const std::string no_view =
        "nsamp (byte 80) is 0: not a count of samples per spiral view, expected 2 to 16390\n";
    cases.push_back({"spiral 2D, frame size 0, 1e9 repetitions", f, {}, no_view, ""});
    RawFile g = spiral3d(1);
    g.u16(rdb::kFrameSize, 0);
    cases.push_back({"spiral 3D, frame size 0", g, {}, no_view, ""});
    RawFile e = spiral2d(1);
    e.i16(rdb::kEchoes, 0);
    cases.push_back({"spiral 2D without echoes", e, {},
                     "echoes (byte 70) is 0: not an echo count, expected 1 to 32767\n", ""});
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
    StandinDir d;
    c.file.write(d / "raw");
    const RunResult r = d.run_refused(c.opts);
    EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
    EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Slice 1"), std::string::npos);
  }
}

// Selections beyond the file or of nothing are refused for every type before
// anything is read or written.
TEST(Checks, SelectionsBeyondTheFileOrOfNothing) {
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
  RawFile epi_one = synth::epi_header(kHeaderSize, small_epi());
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
      // A count of one agrees with its noun.
      {"EPI -sl2 beyond one slice", epi_one, {"-sl2", "2"},
       epi + "last slice 2 is beyond the 1 slice of the file\n"},
      {"EPI -reps beyond one repetition", epi_one, {"-reps", "2"},
       epi + "2 repetitions selected, beyond the 1 repetition of the file\n"},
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
    StandinDir d;
    c.file.write(d / "raw");
    EXPECT_EQ(d.run_refused(c.opts).err, c.err);
  }
}

// to3d expands its file patterns itself: an output name with a character
// that a pattern reads (in the file-name part or the folder part) would make
// the volumes take in the decoys below and miss the run's own images.  It is
// refused before anything is written, the decoys untouched.
TEST(Checks, PatternCharactersInTheOutputNameAreRefused) {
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
    StandinDir d;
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

// An output name that is only a folder ("." or "..", alone or at the end of
// a path) is refused before anything is written, as an empty file-name part
// is: the images would be hidden files, and the pattern "..*" takes in "..".
TEST(Checks, FolderNamesAsTheOutputNameAreRefused) {
  for (const std::string name : {"", "d/", ".", "..", "d/.", "d/.."}) {
    SCOPED_TRACE(name);
    StandinDir d;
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

// ---------------------------------------------------------------------------
// Existing entries at the run's image names: no link, folder or second name
// of another file, and never the raw file.

// An entry at one of the run's image names that is not a plain file of its
// own (a link to another file, a second name of one, a folder) would make the
// run write into another file or fail midway: refused before anything is
// written, the other file unchanged.
TEST(Checks, LinksAndFoldersAtTheRunsNamesAreRefused) {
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
    StandinDir d;
    write_epi(d / "raw", small_epi());
    spit(d / "notes", "keep");
    c.make(d / "notes", d / "out.01.0001");
    const auto before = d.entries();
    const RunResult r = d.run({"raw", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "out.01.0001 is not a plain file of its own (a link, a folder, a FIFO or a "
                     "file with other names): writing there would change another file\n");
    EXPECT_EQ(r.out.find("Slice 1"), std::string::npos);
    EXPECT_EQ(d.entries(), before);
    EXPECT_EQ(slurp(d / "notes"), "keep");
    EXPECT_TRUE(d.to3d().empty());
  }
}

// The same selection runs again into the same folder (it rewrites its own
// names); another selection meets the earlier images and is refused; a raw
// file that is one of the run's image names is never overwritten.
TEST(Checks, RerunsAndTheRawFileAmongTheOutputs) {
  StandinDir d;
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
  EXPECT_EQ(self.err, "The output file o.01.0001 would overwrite the raw file o.01.0001\n");
  EXPECT_EQ(slurp(d / "o.01.0001"), raw_bytes);
}

// The raw file is recognised among the outputs as the file the run has open,
// not by its name: moved to an image name after it was opened, it is still
// refused there and never overwritten.
TEST(Checks, RawFileMovedToAnImageNameAfterItWasOpened) {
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
  EXPECT_EQ(r.err, "The output file " + (d / "o.01.0001") + " would overwrite the raw file " +
                       (d / "raw") + "\n");
  EXPECT_EQ(slurp(d / "o.01.0001"), raw_bytes);
}

}  // namespace
}  // namespace recontest
