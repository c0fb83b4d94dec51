// Volume building with stand-in to3d and 3dNotes commands on PATH, the notes,
// hostile names and the clean-up; last, whole runs whose volume commands get
// the names literally and whose notes carry the prescription read with the
// raw header.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <cerrno>

#include "outfolder.h"
#include "params.h"
#include "outputs.h"
#include "plan.h"
#include "readrx.h"
#include "recon_util.h"
#include "run_files_util.h"
#include "support/recon/rawfile.h"
#include "writebrik.h"

namespace {

using namespace recontest;
using Call = std::vector<std::string>;  // command name, then its arguments

// Stand-ins that append their name and arguments to $STANDIN_LOG (fields
// separated by \037, calls by \036); to3d first runs the shell commands
// $TO3D_FIRST (files that appear while a volume is built) and exits with
// $TO3D_STATUS; the first 3dNotes call runs $NOTES_FIRST (files that appear
// after the volume was built, before the clean-up).
void write_standins(const std::string& bin) {
  fs::create_directories(bin);
  for (const char* name : {"to3d", "3dNotes"}) {
    const bool to3d = std::string(name) == "to3d";
    const std::string status = to3d ? "${TO3D_STATUS:-0}" : "0";
    const std::string path = bin + "/" + name;
    spit(path, std::string("#!/bin/sh\n") + (to3d ? "eval \"${TO3D_FIRST:-}\"\n"
                         : "[ -e .notes_done ] || { eval \"${NOTES_FIRST:-}\"; touch .notes_done; }\n") +
                   "{ printf '%s' '" + name +
                   "'; for a in \"$@\"; do printf '\\037%s' \"$a\"; done; printf '\\036'; } "
                   ">> \"$STANDIN_LOG\"\nexit " +
                   status + "\n");
    fs::permissions(path, fs::perms::owner_all);
  }
}

// Records that the run wrote the planned file at `pos`: the file its name
// holds now, made empty when there is none (the volumes are built only from
// images that are there).
void record_written(std::int64_t pos) {
  const std::string name = plan_file_name(pos);
  FileId id;
  if (!output_id(name, &id)) {
    spit(name, "");
    output_id(name, &id);
  }
  record_image(pos, name, id);
}

// The same for the planned file `name`; a name that is not planned fails the
// test.
void mark_written(const std::string& name) {
  const std::int64_t pos = plan_position(name);
  ASSERT_GE(pos, 0) << name;
  record_written(pos);
}

std::vector<Call> read_log(const std::string& path) {
  std::vector<Call> calls;
  const std::string s = slurp(path);
  std::size_t start = 0;
  while (start < s.size()) {
    const std::size_t end = s.find('\036', start);
    const std::string rec = s.substr(start, end - start);
    Call c;
    std::size_t p = 0;
    for (;;) {
      const std::size_t q = rec.find('\037', p);
      c.push_back(rec.substr(p, q == std::string::npos ? std::string::npos : q - p));
      if (q == std::string::npos) break;
      p = q + 1;
    }
    calls.push_back(c);
    start = end + 1;
  }
  return calls;
}

// A raw header whose prescription is slice centres from S-30 to S30.
RawFile rx_header() {
  RawFile f(RDB_HEADER_SIZE_BYTES);
  const auto& o = f.offsets();
  f.series_u8(o.letter, 'S').series_f32(o.first_loc, -30.0f).series_f32(o.last_loc, 30.0f);
  f.image_f32(o.center + 8, -30.0f).image_f32(o.normal + 8, 1.0f);
  return f;
}

class WriteBrik : public testing::Test {
 protected:
  void SetUp() override {
    reset_run_parameters();
    old_cwd_ = fs::current_path();
    fs::current_path(dir.path());
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    write_standins(dir / "bin");
    setenv("PATH", (dir / "bin" + ":" + old_path_).c_str(), 1);
    setenv("STANDIN_LOG", (dir / "log").c_str(), 1);
    unsetenv("TO3D_STATUS");
    // One echo, combined coils, 64 x 64, 20 slices, 100 repetitions, no shift.
    outfile = "out";
    pfile = "raw";
    rx = prescription_from_header(rx_header().header());
    npix = rawimsize = 64;
    npixo2 = 32;
    ngrid = 128;  // the gridding grid of twice the header's image size
    nslc = 20;
    isl1 = 0;
    isl2 = 20;
    nf2do = reps = 100;
    necho = 1;
    ncoil = 8;
    usencoil = 8;
    coilarray = {0, 1, 2, 3, 4, 5, 6, 7};
    gfov = 24.0f;
    slcthk = 5.0f;
    slcgap = 0.5f;
    mirtrev = 36.0f;
    nl = 8;
    optr = 2000;
    opte = 30;
    opte2 = 45;
    tmin = 1500;
    spdir1 = 1;
    dif = -1;
    tag = 3;
    quipss = 2;
    prepti = 1500;
    prepti1 = 700;
    tagthick = 100;
    tagoffset = 12.75f;
    mpsr1 = 11;
    mpsfreq = 638000000;
    apsr1 = 21;
    apsfreq = 63800001;
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    setenv("PATH", old_path_.c_str(), 1);
    unsetenv("STANDIN_LOG");
    unsetenv("TO3D_STATUS");
    unsetenv("TO3D_FIRST");
    unsetenv("NOTES_FIRST");
    reset_run_parameters();
  }
  // Runs the volume step after a reconstruction that wrote every image of
  // the plan made from the parameters (`all_written`), or after the one
  // described by the plan as it stands.
  int run(std::string* out = nullptr, bool all_written = true) {
    if (all_written) {
      make_plan();
      begin_outputs();
      for (std::int64_t pos = 0; pos < run_plan().files; ++pos) record_written(pos);
    }
    begin_capture();
    const int rc = writebrik();
    const std::string o = end_capture();
    if (out) *out = o;
    return rc;
  }
  std::vector<Call> calls() { return read_log(dir / "log"); }
  static std::vector<Call> of(const std::vector<Call>& all, const std::string& name) {
    std::vector<Call> r;
    for (const auto& c : all)
      if (c[0] == name) r.push_back(c);
    return r;
  }

  TempDir dir;
  fs::path old_cwd_;
  std::string old_path_;
};

TEST_F(WriteBrik, OneVolumeWithItsExactCommandsAndNotes) {
  std::string out;
  ASSERT_EQ(run(&out), 1);
  const std::string to3d =
      "to3d -prefix outbrik -epan -time:tz 100 20 1000 seq+z -xSLAB 118.125R-118.125L -ySLAB "
      "118.125A-118.125P -zFOV 54.750I-S 3D:0:0:64:64:1:out.\\*";
  const std::string cleanup = "remove 2000 file(s) named out.* in . that this run wrote";
  EXPECT_EQ(out, "\nto3d_str = " + to3d + "\n\n" +
                     "Retrieving Rx info from pfile raw!\n"
                     "norm_R= 0.0000, norm_A=0.0000, norm_S=1.0000\n"
                     "---------------------------------\n"
                     " \tR/L\tA/P\tS/I\n"
                     "Start:\tL0.0\tP0.0\tI30.0\n"
                     "End:\tL0.0\tP0.0\tS30.0\n"
                     "---------------------------------\n"
                     "\nOutput BRIK written to disk\n"
                     "\ncleanup_str = " + cleanup + "\n\n");
  const auto all = calls();
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[0], (Call{"to3d", "-prefix", "outbrik", "-epan", "-time:tz", "100", "20", "1000",
                          "seq+z", "-xSLAB", "118.125R-118.125L", "-ySLAB", "118.125A-118.125P",
                          "-zFOV", "54.750I-S", "3D:0:0:64:64:1:out.*"}));
  const std::vector<std::string> notes = {
      "Sequence parameters for outbrik:\nmirt 36.0, reps 100, nEcho 1, TR 2000, TE 30, TE2 45, "
      "nIntlv 8, nCoil 8, nPix 64, FOV 240.0, nSlice 20, slThick 5.0, slGap 0.5, slDelay 1500, "
      "spdir1 1, spdir2 0",
      "ASL parameters for outbrik:\ntag 3, q 2, TI2 1500, TI1 700, tagThick 100, tagOffset 12.8, "
      "dif -1",
      "outbrik reconstructed with:\ntovan 17.3, raw",
      "Prescan values for outbrik:\nmpsR1 11, mpsR2 0, mpsTG 0, mpsFREQ 638000000\napsR1 21, "
      "apsR2 0, apsTG 0, apsFREQ 63800001",
      "Rx info:\nStart:\tL0.0\tP0.0\tI30.0\nEnd:\tL0.0\tP0.0\tS30.0\n",
  };
  for (std::size_t i = 0; i < notes.size(); ++i)
    EXPECT_EQ(all[i + 1], (Call{"3dNotes", "-a", notes[i], "outbrik+orig"})) << i;
}

TEST_F(WriteBrik, OneVolumePerReceiverAndEchoWithoutCombination) {
  combine = 0;
  nf2do = 1;
  necho = 2;
  usencoil = 2;
  coilarray = {0, 2};
  ASSERT_EQ(run(), 1);
  const auto t = of(calls(), "to3d");
  ASSERT_EQ(t.size(), 4u);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"outbrik_c01_e01", "3D:0:0:64:64:1:out.c01.e01.*"},
      {"outbrik_c01_e02", "3D:0:0:64:64:1:out.c01.e02.*"},
      {"outbrik_c03_e01", "3D:0:0:64:64:1:out.c03.e01.*"},
      {"outbrik_c03_e02", "3D:0:0:64:64:1:out.c03.e02.*"},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(t[i][2], want[i].first);
    EXPECT_EQ(t[i].back(), want[i].second);
  }
}

TEST_F(WriteBrik, PatternsAndPrefixesOfTheOtherForms) {
  struct Case {
    int combine, necho, ncoil, outfloat;
    std::string prefix, pattern;
  };
  // With 100 receivers or more, a dot ends the receiver number so that
  // receiver 1 does not take in 100 to 199 (nor 10 take in 100 to 109).
  // Float images are read as such ("3Df:").
  for (const auto& c : std::vector<Case>{
           {1, 2, 8, 0, "outbrik_e01", "3D:0:0:64:64:1:out.e01.\\*"},
           {0, 1, 8, 0, "outbrik_c01", "3D:0:0:64:64:1:out.c01\\*"},
           {0, 1, 99, 0, "outbrik_c01", "3D:0:0:64:64:1:out.c01\\*"},
           {0, 1, 100, 0, "outbrik_c01", "3D:0:0:64:64:1:out.c01.\\*"},
           {0, 2, 100, 0, "outbrik_c01_e01", "3D:0:0:64:64:1:out.c01.e01.\\*"},
           {1, 1, 8, 1, "outbrik", "3Df:0:0:64:64:1:out.\\*"}}) {
    combine = c.combine;
    nf2do = 1;  // one image per receiver and echo is enough
    necho = c.necho;
    ncoil = c.ncoil;
    outfloat = c.outfloat;
    std::string out;
    ASSERT_EQ(run(&out), 1);
    EXPECT_NE(out.find("to3d -prefix " + c.prefix + " -epan"), std::string::npos) << out;
    EXPECT_NE(out.find("-zFOV 54.750I-S " + c.pattern + "\n"), std::string::npos) << out;
  }
}

// Names widened past 99 echoes or receivers: the pattern of a volume takes
// in its own names only (echo 10 not 100 to 109, receiver 10 not 100 to
// 109), its prefix keeps the number as it is.
TEST_F(WriteBrik, PatternsOfWidenedNames) {
  struct Case {
    int combine, necho, ncoil;
    std::string written, prefix, pattern;
  };
  for (const auto& c : std::vector<Case>{
           {1, 100, 8, "out.e010.01.0001", "outbrik_e10", "3D:0:0:64:64:1:out.e010.*"},
           {0, 1, 150, "out.c010.01.0001", "outbrik_c10", "3D:0:0:64:64:1:out.c010.*"},
           {0, 2, 150, "out.c100.e02.01.0001", "outbrik_c100_e02",
            "3D:0:0:64:64:1:out.c100.e02.*"}}) {
    SCOPED_TRACE(c.written);
    combine = c.combine;
    necho = c.necho;
    ncoil = usencoil = c.ncoil;
    coilarray.clear();
    for (int i = 0; i < c.ncoil; ++i) coilarray.push_back(i);
    isl2 = 1;
    nf2do = 1;
    make_plan();
    begin_outputs();
    mark_written(c.written);
    std::remove((dir / "log").c_str());
    ASSERT_EQ(run(nullptr, false), 1);
    const auto t = of(calls(), "to3d");
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0][2], c.prefix);
    EXPECT_EQ(t[0].back(), c.pattern);
  }
}

TEST_F(WriteBrik, SingleReceiverWithoutCombinationMatchesItsImageNames) {
  combine = 0;
  ncoil = usencoil = 1;
  coilarray = {0};
  std::string out;
  ASSERT_EQ(run(&out), 1);
  EXPECT_NE(out.find("to3d -prefix outbrik_c01 -epan"), std::string::npos) << out;
  EXPECT_NE(out.find("-zFOV 54.750I-S 3D:0:0:64:64:1:out.\\*\n"), std::string::npos) << out;
}

TEST_F(WriteBrik, ShiftSlabsAndSpiral3DSliceCount) {
  yoff = 2.0f;
  xoff = 1.0f;
  recotype = 2;
  nzout = 32;
  ASSERT_EQ(run(), 1);
  const auto t = of(calls(), "to3d");
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0][5], "100");
  EXPECT_EQ(t[0][6], "32");
  EXPECT_EQ(t[0][9], "-xSLAB");
  EXPECT_EQ(t[0][10], "125.625R-110.625L");
  EXPECT_EQ(t[0][12], "114.375A-121.875P");
}

TEST_F(WriteBrik, AdditionalNotesByRevision) {
  dda = 7;
  fsat = 1;
  bgsn = 4;
  oppseq = 3;
  pwpcasl = 1;
  sechNSte = 9;
  struct Case {
    float rev;
    std::vector<std::string> extra;
  };
  const std::string first =
      "Additional scan parameters for outbrik:\ndda 7, fsat 1, bgs_on 0, bgs_spatial 0, bgsn 4, "
      "bgsthick 0, nsfairtagthick 0, fair_slabsel 0, psat_on 0, postsat_on 0";
  const std::string second = "Additional scan parameters for outbrik:\noppseq 3, pwpcasl 1, sechNSte 9";
  // A stored 37.95 lies above 37.95, a stored 38.35 below 38.35.
  for (const auto& c : std::vector<Case>{{36.0f, {}}, {37.9f, {}}, {37.95f, {first}}, {38.0f, {first}},
                                         {38.35f, {first}}, {39.0f, {first, second}}}) {
    std::remove((dir / "log").c_str());
    mirtrev = c.rev;
    nf2do = 1;
    ASSERT_EQ(run(), 1);
    std::vector<std::string> got;
    for (const auto& n : of(calls(), "3dNotes"))
      if (n[2].rfind("Additional", 0) == 0) got.push_back(n[2]);
    EXPECT_EQ(got, c.extra) << c.rev;
  }
}

// The clean-up removes the plain-named files that this run wrote and nothing
// else: not another file of the pattern that appeared after the volume was
// built (a raw file, another program's file, an image of another run), not
// the other image kinds, not the volumes, not what lies in subfolders, not a
// written name that holds a folder now.  A name it leaves is reported, and
// the run fails.
TEST_F(WriteBrik, CleanupRemovesOnlyThePlainFilesThisRunWrote) {
  imgtyp = 3;  // magnitude and phase of one receiver
  ncoil = usencoil = 1;
  coilarray = {0};
  make_plan();
  begin_outputs();
  const std::vector<std::string> removed = {"out.01.0001", "out.20.0100"};
  const std::vector<std::string> kept = {"out_p.01.0001", "out.7", "out.x y", "out.q'uote",
                                         "out.B0", "out.01.0002", "outbrik+orig.HEAD", "out",
                                         "outX.01", "sub/out.01.0001", "out.d/f"};
  for (const auto& f : removed) spit(dir / f, "x");
  spit(dir / "out_p.01.0001", "x");
  spit(dir / "out.02.0001", "x");
  for (const auto& f : {"out.01.0001", "out.20.0100", "out_p.01.0001", "out.02.0001"})
    mark_written(f);
  std::string plant = "rm out.02.0001 && mkdir sub out.d out.02.0001";
  for (const auto& f : kept)
    if (!fs::exists(dir / f)) plant += " && echo x >" + sq(f);
  setenv("NOTES_FIRST", plant.c_str(), 1);
  std::string out;
  testing::internal::CaptureStderr();
  EXPECT_EQ(run(&out, false), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "The clean-up left alone 1 of this run's file names, which no longer holds the image "
            "file it wrote\n");
  EXPECT_NE(out.find("\ncleanup_str = remove 3 file(s) named out.* in . that this run wrote\n\n"),
            std::string::npos)
      << out;
  for (const auto& f : removed) EXPECT_FALSE(fs::exists(dir / f)) << f;
  for (const auto& f : kept) EXPECT_TRUE(fs::exists(dir / f)) << f;
  EXPECT_TRUE(fs::is_directory(dir / "out.d"));
  EXPECT_TRUE(fs::is_directory(dir / "out.02.0001"));
}

// An unlinkat that fails (EIO) for the folder's own names, where the
// clean-up moves a file before removing it.
int unlink_failing_aside(int dirfd, const char* name, int flags) {
  if (std::strncmp(name, ".tovan", 6) == 0) {
    errno = EIO;
    return -1;
  }
  return unlinkat(dirfd, name, flags);
}

// Image files the clean-up cannot remove stay at their names, and the
// clean-up says why, naming the first of them; the run fails.
TEST_F(WriteBrik, CleanUpThatCannotRemoveSaysWhy) {
  nslc = isl2 = 2;
  nf2do = 1;
  ncoil = usencoil = 1;
  coilarray = {0};
  make_plan();
  begin_outputs();
  for (const char* f : {"out.01.0001", "out.02.0001"}) {
    spit(dir / f, "image");
    mark_written(f);
  }
  output_unlinkat = unlink_failing_aside;
  testing::internal::CaptureStderr();
  const int rc = run(nullptr, false);
  output_unlinkat = ::unlinkat;
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "The clean-up could not remove 2 image files\n"
            "out.01.0001: Input/output error (the first of the 2 image files)\n");
  for (const char* f : {"out.01.0001", "out.02.0001"}) EXPECT_EQ(slurp(dir / f), "image") << f;
}

// Volumes are built for the receivers and echoes of which images were
// written, whatever the header counts say; no image, no volume.
TEST_F(WriteBrik, VolumesOnlyForWrittenImages) {
  necho = 16390;
  isl2 = 1;
  nf2do = 1;
  make_plan();
  begin_outputs();
  mark_written("out.e00002.01.0001");
  ASSERT_EQ(run(nullptr, false), 1);
  const auto t = of(calls(), "to3d");
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0][2], "outbrik_e02");
  EXPECT_EQ(t[0].back(), "3D:0:0:64:64:1:out.e00002.*");

  std::remove((dir / "log").c_str());
  make_plan();
  begin_outputs();
  ASSERT_EQ(run(nullptr, false), 1);
  EXPECT_TRUE(calls().empty());
}

TEST_F(WriteBrik, CleanupOfABaseNameInAnotherDirectory) {
  fs::create_directories(dir / "d");
  outfile = dir / "d/out";
  make_plan();
  begin_outputs();
  spit(dir / "d/out.01.0001", "x");
  spit(dir / "out.01.0001", "x");
  mark_written(dir / "d/out.01.0001");
  std::string out;
  ASSERT_EQ(run(&out, false), 1);
  EXPECT_NE(out.find("\ncleanup_str = remove 1 file(s) named out.* in " + (dir / "d/") +
                     " that this run wrote\n\n"),
            std::string::npos)
      << out;
  EXPECT_FALSE(fs::exists(dir / "d/out.01.0001"));
  EXPECT_TRUE(fs::exists(dir / "out.01.0001"));
}

TEST_F(WriteBrik, FailedTo3dKeepsTheFiles) {
  setenv("TO3D_STATUS", "3", 1);
  spit(dir / "out.01.0001", "x");
  std::string out;
  testing::internal::CaptureStderr();
  EXPECT_EQ(run(&out), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "to3d failed for 1 of 1 volume: no clean-up, the image files are kept\n");
  EXPECT_TRUE(fs::exists(dir / "out.01.0001"));
  EXPECT_EQ(out.find("cleanup_str"), std::string::npos);
  EXPECT_EQ(out.find("Output BRIK written to disk"), std::string::npos) << out;
  EXPECT_TRUE(of(calls(), "3dNotes").empty());  // no volume to annotate
}

TEST_F(WriteBrik, NoCleanupWhenImageFilesAreWanted) {
  noimgfiles = 0;
  spit(dir / "out.01.0001", "x");
  std::string out;
  ASSERT_EQ(run(&out), 1);
  EXPECT_TRUE(fs::exists(dir / "out.01.0001"));
  EXPECT_EQ(out.find("cleanup_str"), std::string::npos);
}

TEST_F(WriteBrik, HostileNamesReachTheCommandsIntactAndRunNothing) {
  const std::string base = "o'u t;touch PWNED;$(touch PWNED2)`touch PWNED3`*";
  outfile = base;
  pfile = "r'aw;touch PWNED4";
  spit(dir / (base + ".01.0001"), "x");
  spit(dir / "o'u t;touch PWNED;$(touch PWNED2)`touch PWNED3`X.01", "x");  // glob must not match
  std::string out;
  ASSERT_EQ(run(&out), 1);
  for (const char* f : {"PWNED", "PWNED2", "PWNED3", "PWNED4"}) EXPECT_FALSE(fs::exists(dir / f)) << f;
  const auto all = calls();
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[0][2], base + "brik");
  EXPECT_EQ(all[0].back(), "3D:0:0:64:64:1:" + base + ".*");
  EXPECT_EQ(all[1][2].rfind("Sequence parameters for " + base + "brik:\nmirt 36.0", 0), 0u);
  EXPECT_EQ(all[1][3], base + "brik+orig");
  EXPECT_EQ(all[3][2], base + "brik reconstructed with:\ntovan 17.3, " + pfile);
  EXPECT_FALSE(fs::exists(dir / (base + ".01.0001")));
  EXPECT_TRUE(fs::exists(dir / "o'u t;touch PWNED;$(touch PWNED2)`touch PWNED3`X.01"));
}

}  // namespace

namespace recontest {
namespace {

using synth::EpiGeom;

// Names with the shell's blank, quote, variable, separator and home
// characters, in a folder whose name starts with '-' or is '~': the volume
// commands get them literally, not split, expanded or run into the decoys
// that the same text read by the shell would name, and the clean-up removes
// the run's own plain files only.
TEST(VolumeCommands, SpecialCharactersAndAFolderStartingWithADash) {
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
    StandinDir d;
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
    const std::string log = slurp(d / "bin/calls"),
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

// A notes command that fails ends the run with status 1, naming the command
// and the volume: the volume (made by the stand-in to3d) and every image
// stay, as after a failed to3d, and the other volumes are still built.
TEST(VolumeCommands, FailedNotesFailTheRunAndKeepTheVolumeAndImages) {
  const std::string kept = ": no clean-up, the image files are kept\n";
  const std::string every_note = "3dNotes failed for 5 of the 5 notes of the volume outbrik\n";
  struct Case {
    const char* what;
    int receivers;
    std::vector<std::string> opts;
    std::string to3d, notes;  // the stand-ins' first commands
    std::string err;
    std::set<std::string> left;
  };
  const std::string make_volume = "touch \"$2+orig.HEAD\"";
  const Case cases[] = {
      {"every note", 1, {}, make_volume, "exit 1",
       every_note + "3dNotes failed for 1 of 1 volume" + kept,
       {"raw", "out.01.0001", "out_p.01.0001", "outbrik+orig.HEAD"}},
      {"one note of the second volume", 2, {"-nocomb"}, make_volume,
       "case \"$*\" in *'ASL parameters for outbrik_c02'*) exit 1;; esac",
       "3dNotes failed for 1 of the 5 notes of the volume outbrik_c02\n"
       "3dNotes failed for 1 of 2 volumes" + kept,
       {"raw", "out.c01.01.0001", "out_p.c01.01.0001", "out.c02.01.0001", "out_p.c02.01.0001",
        "outbrik_c01+orig.HEAD", "outbrik_c02+orig.HEAD"}},
      {"images kept in any case", 1, {"-noimgfiles", "0"}, make_volume, "exit 1",
       every_note + "3dNotes failed for 1 of 1 volume\n",
       {"raw", "out.01.0001", "out_p.01.0001", "outbrik+orig.HEAD"}},
      {"to3d failed first: no notes are tried", 1, {}, "trap 'exit 2' EXIT", "exit 1",
       "to3d failed for 1 of 1 volume" + kept,
       {"raw", "out.01.0001", "out_p.01.0001"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandinDir d;
    write_small_epi(d / "raw", c.receivers, 1);
    d.standin("to3d", c.to3d);
    d.standin("3dNotes", c.notes);
    std::vector<std::string> args = c.opts;
    args.insert(args.end(), {"-imgtyp", "3", "raw", "out"});
    const RunResult r = d.run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(d.entries(), c.left);
    EXPECT_EQ(d.to3d().size(), static_cast<std::size_t>(c.receivers));
    EXPECT_EQ(r.out.find("Done!!"), std::string::npos);
  }
}

// A volume that to3d did not make gets no notes: a volume of that name left
// in the folder by an earlier run keeps its own, while the other volumes are
// built and annotated, and the run ends with status 1.
TEST(VolumeCommands, NoNotesOnAVolumeThatTo3dDidNotMake) {
  struct Case {
    const char* failed;  // the volume whose to3d fails
    std::vector<std::string> opts;
  };
  const Case cases[] = {
      {"outbrik_c01", {}},
      {"outbrik_c02", {"-noimgfiles", "0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failed);
    const std::string other = c.failed == std::string("outbrik_c01") ? "outbrik_c02"
                                                                       : "outbrik_c01";
    StandinDir d;
    write_small_epi(d / "raw", 2, 1);
    const std::string earlier = std::string(c.failed) + "+orig.HEAD";
    spit(d / earlier, "an earlier run's volume");
    d.standin("to3d", std::string("case \"$*\" in *'-prefix ") + c.failed +
                          " '*) trap 'exit 2' EXIT;; esac");
    std::vector<std::string> args = c.opts;
    args.insert(args.end(), {"-nocomb", "raw", "out"});
    const RunResult r = d.run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "to3d failed for 1 of 2 volumes" +
                         std::string(c.opts.empty() ? ": no clean-up, the image files are kept\n"
                                                    : "\n"));
    EXPECT_EQ(d.to3d().size(), 2u);
    // Every 3dNotes call ends with its volume (the notes span several lines).
    const std::string log = slurp(d / "bin/calls");
    EXPECT_EQ(log.find(std::string("|") + c.failed + "+orig"), std::string::npos) << log;
    int notes_of_other = 0;
    for (std::size_t at = log.find("|" + other + "+orig\n"); at != std::string::npos;
         at = log.find("|" + other + "+orig\n", at + 1))
      ++notes_of_other;
    EXPECT_EQ(notes_of_other, 5) << log;
    EXPECT_EQ(slurp(d / earlier), "an earlier run's volume");
    EXPECT_NE(r.out.find("Output BRIK written to disk"), std::string::npos);
  }
}

// A volume's file pattern takes in the plain-named images alone (magnitude,
// or the real part written under the plain name): a run whose image kinds all
// carry a tag (phase, real or imaginary part) builds no volume and claims
// none, ends with status 0 and keeps its files, also with the clean-up;
// kinds with a plain-named one build their volumes as before.
TEST(VolumeCommands, VolumesOfThePlainNamedImagesAlone) {
  struct Case {
    int receivers;
    std::vector<std::string> opts;
    std::vector<std::string> volumes;  // prefixes, in order
    std::set<std::string> left;
  };
  const Case cases[] = {
      {2, {"-coil", "1", "-imgtyp", "2"}, {}, {"raw", "out_p.c01.01.0001"}},
      {1, {"-imgtyp", "2"}, {}, {"raw", "out_p.01.0001"}},
      {2,
       {"-nocomb", "-imgtyp", "12"},
       {},
       {"raw", "out_i.c01.01.0001", "out_q.c01.01.0001", "out_i.c02.01.0001",
        "out_q.c02.01.0001"}},
      {2,
       {"-nocomb", "-imgtyp", "3"},
       {"outbrik_c01", "outbrik_c02"},
       {"raw", "out_p.c01.01.0001", "out_p.c02.01.0001"}},
      {1, {"-imgtyp", "20"}, {"outbrik"}, {"raw"}},
  };
  for (const Case& c : cases) {
    std::string what = std::to_string(c.receivers) + " receivers:";
    for (const std::string& o : c.opts) what += " " + o;
    SCOPED_TRACE(what);
    StandinDir d;
    write_small_epi(d / "raw", c.receivers, 1);
    std::vector<std::string> args = c.opts;
    args.insert(args.end(), {"raw", "out"});
    const RunResult r = d.run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> built;
    for (const std::string& call : d.to3d()) {
      const std::size_t at = call.find("|-prefix|") + 9;
      built.push_back(call.substr(at, call.find('|', at) - at));
    }
    EXPECT_EQ(built, c.volumes);
    std::size_t claims = 0;
    for (std::size_t at = r.out.find("Output BRIK written to disk"); at != std::string::npos;
         at = r.out.find("Output BRIK written to disk", at + 1))
      ++claims;
    EXPECT_EQ(claims, c.volumes.size()) << r.out;
    EXPECT_EQ(d.entries(), c.left);
    EXPECT_NE(r.out.find("Done!!"), std::string::npos);
  }
}

// Every volume's notes carry the prescription of the raw file that was
// reconstructed, read with its header: the raw file removed, replaced by a
// FIFO or by another raw file while the volumes are built changes nothing in
// them, and nothing waits on it.
TEST(VolumeCommands, PrescriptionOfTheReconstructedFile) {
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
    StandinDir d;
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
    const std::string log = slurp(d / "bin/calls");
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

}  // namespace
}  // namespace recontest
