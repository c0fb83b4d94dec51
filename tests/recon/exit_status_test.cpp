// The built executables run as a user would: exit statuses and messages.
#include <gtest/gtest.h>

#include "hdr/hdr_files.h"
#include "hdrlib/registry.h"
#include "recon_util.h"
#include "support/recon/rawfile.h"

#include <sys/stat.h>

#include <string>
#include <utility>

namespace {

using namespace recontest;
using namespace recontest::rdb;

struct Build {
  const char* exe;
  int header_size;
};
// The executable of the build these tests are compiled for (the 66072 and
// the 61464 test programs each run their own).
const Build kBuilds[] = {
    {RDB_HEADER_SIZE_BYTES == 66072 ? TOVAN_EXE : TOVAN61464_EXE, RDB_HEADER_SIZE_BYTES}};

// An old-layout header of the given reconstruction type (value at 216).
RawFile header(int size, float type) {
  RawFile f(size);
  f.realistic_slices();
  f.f32(kRev, 36.0f).f32(216, type).i16(kSlices, 2).i16(kEchoes, 1).i16(kFrames, 1);
  f.u16(kFrameSize, 64).i16(kImageSize, 64).i16(kFirstRcv, 0).i16(kLastRcv, 1);
  f.f32(kReps, 1.0f).f32(kFov, 24.0f).f32(232, 1.0f).f32(228, 64.0f).f32(kDts, 4.0f);
  f.f32(kGamp, 4.0f).f32(kGslew, 150.0f);
  return f;
}

// Every failure ends with status 1 and says so on standard error, also those
// whose text goes to standard output (the usage text, an unknown reconstruction type, a failed spiral design): the log is sent to a
// file, as a user's would be, and standard error is all the terminal shows.
TEST(ExitStatus, FailuresEndWithStatusOne) {
  for (const Build& b : kBuilds) {
    TempDir d;
    header(b.header_size, 0.0f).write(d / "spiral");
    header(b.header_size, 5.0f).write(d / "unknown");
    header(b.header_size, 0.0f).f32(kDts, 0.0f).write(d / "nodts");
    // The iterative design (type 0.1) with a gradient limit of 0.001 G/cm
    // never converges.
    header(b.header_size, 0.1f).f32(kGamp, 0.001f).f32(kGslew, 15.0f).write(d / "iterative");
    const std::string usage_err =
        "The command line needs a raw file and an output base name after the options: the run "
        "stopped\n";
    struct Case {
      std::vector<std::string> args;
      std::string out_has, err;
    };
    const std::vector<Case> cases = {
        {{}, "Usage: " + std::string(b.exe) + " [options] raw_file out_file\n", usage_err},
        {{"raw"}, "Usage: ", usage_err},
        {{"-reps", "-float", "spiral", "out"}, "Usage: ", usage_err},
        {{"spiral", "out", "-reps"}, "Usage: ", "The option -reps has no value: the run stopped\n"},
        {{"nope", "out"}, "", "Can't open rawfile nope!\nnope: No such file or directory\n"},
        // No sampling interval in the header: refused before the design.
        {{"nodts", "out"}, "",
         "dts (byte 268) is 0: not a sampling interval in us, expected 1 to 1000\n"},
        {{"iterative", "out"}, "Failed to converge in 100 iterations on count 3\ngensp failed!\n",
         "The spiral trajectory design failed: the run stopped\n"},
        {{"unknown", "out"}, "\nSorry, I don't recognize this data file \n",
         "Reconstruction type 5 in the raw header is not one of 0, 1, 2 and 8: the run stopped\n"},
        {{"-coil", "3", "spiral", "out"}, "coil numbers must be <= 2 \n",
         "The -coil list '3' was refused: '3' names receiver 3, which the raw file does not have: "
         "it has receivers 1 to 2; the run stopped\n"},
        {{"-coil", "x", "spiral", "out"}, "Required syntax is of the form 1,2,3,4\n",
         "The -coil list 'x' was refused: 'x' is not a receiver number: a number is decimal "
         "digits only; the run stopped\n"},
        {{"-zoomf", "0", "spiral", "out"}, "", "-zoomf 0 is not allowed: not a magnification factor, expected 0.0625 to 16\n"},
        {{"-npix", "96", "spiral", "out"}, "",
         "Image size (-npix) 96 is not allowed: a power of 2 from 2 to 256\n"},
    };
    for (const auto& c : cases) {
      const auto r = run_program(b.exe, c.args, d.path());
      const std::string what = std::string(b.exe) + " " + (c.args.empty() ? "" : c.args[0]);
      EXPECT_EQ(r.status, 1) << what;
      EXPECT_NE(r.out.find(c.out_has), std::string::npos) << what << "\n" << r.out;
      EXPECT_EQ(r.err, c.err) << what;
      EXPECT_EQ(r.out.find("Done!!"), std::string::npos) << what;
    }
  }
}

TEST(ExitStatus, EachBuildReadsItsOwnHeaderSize) {
  for (const Build& b : kBuilds) {
    TempDir d;
    header(b.header_size, 0.0f).write(d / "spiral");
    const auto r = run_program(b.exe, {"-print", "1", "spiral", "out"}, d.path());
    EXPECT_NE(r.out.find("\nRDB_HEADER_SIZE_BYTES = " + std::to_string(b.header_size) + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\n nsamp = 64    nl = 1  ncoil = 2\n"), std::string::npos) << r.out;
  }
}

// Standard output and error of a run through one pipe, in the order they
// were written, and the exit status.
std::pair<int, std::string> run_one_pipe(const std::string& exe, const std::vector<std::string>& args,
                                         const std::string& cwd) {
  std::string cmd = "cd " + sq(cwd) + " && { " + sq(exe);
  for (const auto& a : args) cmd += " " + sq(a);
  cmd += " 2>&1; echo $? >.status; } | cat >.both";
  const int st = std::system(cmd.c_str());
  EXPECT_TRUE(st != -1 && WIFEXITED(st) && WEXITSTATUS(st) == 0) << cmd;
  return {std::stoi(slurp(cwd + "/.status")), slurp(cwd + "/.both")};
}

// A spiral the slew limit cannot make in the readout: the message is a whole
// line that follows the log printed before it.
TEST(ExitStatus, SlewLimitMessageIsAWholeLineAfterTheLog) {
  for (const Build& b : kBuilds) {
    TempDir d;
    header(b.header_size, 0.0f).f32(kDts, 4.0f).f32(kGamp, 4.0f).f32(kGslew, 0.01f).write(d / "spiral");
    const auto [status, both] = run_one_pipe(b.exe, {"spiral", "out"}, d.path());
    EXPECT_EQ(status, 1);
    const std::size_t log = both.find("\nRDB_HEADER_SIZE_BYTES = "), msg = both.find("slew limited readout too long\n");
    ASSERT_NE(log, std::string::npos) << both;
    ASSERT_NE(msg, std::string::npos) << both;
    EXPECT_LT(log, msg) << both;
    EXPECT_EQ(both[msg - 1], '\n') << both;
  }
}

// A small single-shot EPI file: 8 samples per line, 8 data lines, one slice,
// one repetition; 288 bytes of data for each receiver.
RawFile small_epi(int size, int receivers = 1) {
  RawFile f(size);
  f.realistic_slices();
  f.f32(kRev, 36.0f).f32(216, 1.0f).i16(kSlices, 1).i16(kEchoes, 1).i16(kFrames, 1);
  f.u16(kFrameSize, 72).i16(kFirstRcv, 0).i16(kLastRcv, static_cast<std::int16_t>(receivers - 1));
  f.f32(kReps, 1.0f).f32(228, 8.0f).f32(232, 1.0f).f32(kFov, 9.0f).f32(kGamp, 0.0f).f32(kGslew, 4.0f);
  for (int i = 0; i < 72 * receivers; ++i)
    f.sample(static_cast<std::size_t>(i), static_cast<std::int16_t>(i % 7 + i / 72), 1);
  return f;
}

// Stand-in volume commands in dir/bin; to3d ends with `to3d_status`. Each
// appends its name and first argument to dir/calls, so a test can tell that
// the run reached them rather than passing without them.
void standins(const TempDir& d, int to3d_status) {
  fs::create_directories(d / "bin");
  const std::string log = sq(d / "calls");
  spit(d / "bin/to3d", "#!/bin/sh\necho \"to3d $1 $2\" >> " + log + "\nexit " +
                           std::to_string(to3d_status) + "\n");
  spit(d / "bin/3dNotes", "#!/bin/sh\necho \"3dNotes $1\" >> " + log + "\nexit 0\n");
  chmod((d / "bin/to3d").c_str(), 0755);
  chmod((d / "bin/3dNotes").c_str(), 0755);
}

// The stand-in calls of a run, one line each.
std::string calls(const TempDir& d) { return slurp(d / "calls"); }

TEST(ExitStatus, CompleteRunEndsWithDoneAndStatusZero) {
  for (const Build& b : kBuilds) {
    TempDir d;
    standins(d, 0);
    small_epi(b.header_size).write(d / "epi");
    const auto r = run_program(b.exe, {"-imgtyp", "3", "epi", "out"}, d.path(), d / "bin");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("\ncleanup_str = remove 1 file(s) named out.* in . that this run "
                         "wrote\n\n\nDone!!\n"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(fs::exists(d / "out.01.0001"));  // removed by the clean-up
    EXPECT_TRUE(fs::exists(d / "out_p.01.0001"));
    // One volume was built from the images and annotated.
    const std::string c = calls(d);
    EXPECT_EQ(c.rfind("to3d -prefix outbrik\n", 0), 0u) << c;
    EXPECT_NE(c.find("3dNotes -a\n"), std::string::npos) << c;
  }
}

TEST(ExitStatus, FailedVolumeKeepsTheImagesAndEndsWithStatusOne) {
  for (const Build& b : kBuilds) {
    TempDir d;
    standins(d, 2);
    small_epi(b.header_size).write(d / "epi");
    const auto r = run_program(b.exe, {"epi", "out"}, d.path(), d / "bin");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.err, "to3d failed for 1 of 1 volume: no clean-up, the image files are kept\n");
    EXPECT_EQ(r.out.find("Done!!"), std::string::npos);
    EXPECT_EQ(r.out.find("cleanup_str"), std::string::npos);
    EXPECT_TRUE(fs::exists(d / "out.01.0001"));
    EXPECT_EQ(calls(d).rfind("to3d -prefix outbrik\n", 0), 0u) << calls(d);
  }
}

// small_epi with 300 repetitions: a log of 300 images.
RawFile long_epi(int size) {
  RawFile f = small_epi(size);
  f.i16(kFrames, 300).f32(kReps, 300.0f).data().resize(288 * 300);
  return f;
}

// Runs tovan as run_program does, with its standard output sent to
// `out_to`; gives the status and standard error.
RunResult run_with_stdout(const std::string& exe, const std::vector<std::string>& args,
                          const TempDir& d, const std::string& out_to) {
  std::string cmd = "cd " + sq(d.path()) + " && PATH=" + sq(d / "bin") + ":\"$PATH\" " + sq(exe);
  for (const auto& a : args) cmd += " " + sq(a);
  cmd += " >" + sq(out_to) + " 2>" + sq(d / ".stderr");
  const int st = std::system(cmd.c_str());
  RunResult r;
  r.status = (st != -1 && WIFEXITED(st)) ? WEXITSTATUS(st) : -1;
  r.err = slurp(d / ".stderr");
  std::remove((d / ".stderr").c_str());
  return r;
}

// A log that cannot be written (a full disk) makes a run that was otherwise
// complete end with status 1 and the reason; its images and volumes are
// complete and stay.  A failure ends with status 1 and its own message
// whether or not its log could be written.
TEST(ExitStatus, UnwritableLogIsReported) {
  const std::string full = "/dev/full";
  if (!fs::exists(full)) GTEST_SKIP() << full << " is not there to stand for a full disk";
  const std::string no_space = "standard output: No space left on device\n";
  for (const Build& b : kBuilds) {
    struct Case {
      const char* what;
      std::vector<std::string> args;
      int to3d_status;
      std::string err;
      bool volume;  // the run reached the volume commands
    };
    const Case cases[] = {
        // The whole log fits the output buffer: only the last flush fails.
        {"short log", {"-print", "0", "-imgtyp", "3", "-noimgfiles", "0", "epi", "out"}, 0, no_space, true},
        // A log of many images: writes fail during the run already.
        {"long log", {"-imgtyp", "3", "-noimgfiles", "0", "long", "out"}, 0, no_space, true},
        {"failed volume", {"-imgtyp", "3", "-noimgfiles", "0", "epi", "out"}, 2,
         "to3d failed for 1 of 1 volume\n", true},
        {"wrong coil list", {"-coil", "2", "epi", "out"}, 0,
         "The -coil list '2' was refused: '2' names receiver 2, which the raw file does not have: "
         "it has receivers 1 to 1; the run stopped\n",
         false},
    };
    for (const Case& c : cases) {
      TempDir d;
      standins(d, c.to3d_status);
      small_epi(b.header_size).write(d / "epi");
      long_epi(b.header_size).write(d / "long");
      const auto r = run_with_stdout(b.exe, c.args, d, full);
      EXPECT_EQ(r.status, 1) << c.what;
      EXPECT_EQ(r.err, c.err) << c.what;
      EXPECT_EQ(fs::exists(d / "calls"), c.volume) << c.what;
      for (const char* image : {"out.01.0001", "out_p.01.0001"})
        EXPECT_EQ(fs::exists(d / image), c.volume) << c.what << " " << image;
    }
    // The same run with a log that can be written is complete.
    TempDir d;
    standins(d, 0);
    long_epi(b.header_size).write(d / "long");
    const auto r = run_with_stdout(b.exe, {"-imgtyp", "3", "-noimgfiles", "0", "long", "out"}, d, d / "log");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string log = slurp(d / "log");
    EXPECT_NE(log.find("\nDone!!\n"), std::string::npos);
    EXPECT_GT(log.size(), 8192u);  // more than an output buffer holds
  }
}

// A second run over the images of an earlier run of the same name: each
// image is written anew, with the second run's size, where the first run's
// larger float images lay.
TEST(ExitStatus, SecondRunOverItsOwnLargerImagesLeavesNoStaleBytes) {
  for (const Build& b : kBuilds) {
    TempDir d, fresh;
    standins(d, 0);
    standins(fresh, 0);
    small_epi(b.header_size).write(d / "epi");
    small_epi(b.header_size).write(fresh / "epi");
    const std::vector<std::string> names = {"out.01.0001", "out_p.01.0001"};  // 8 x 8 pixels each
    const auto first = run_program(b.exe, {"-float", "-imgtyp", "3", "-noimgfiles", "0", "epi", "out"}, d.path(),
                                   d / "bin");
    ASSERT_EQ(first.status, 0) << first.err;
    for (const std::string& n : names) ASSERT_EQ(fs::file_size(d / n), 4u * 64) << n;
    const std::vector<std::string> second_args = {"-imgtyp", "3", "-noimgfiles", "0", "epi", "out"};
    const auto second = run_program(b.exe, second_args, d.path(), d / "bin");
    const auto alone = run_program(b.exe, second_args, fresh.path(), fresh / "bin");
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(alone.status, 0) << alone.err;
    for (const std::string& n : names) {
      EXPECT_EQ(fs::file_size(d / n), 2u * 64) << n;
      EXPECT_EQ(slurp(d / n), slurp(fresh / n)) << n;
    }
  }
}

// A link to a raw file is read as the file itself.
TEST(ExitStatus, RawFileThroughASymbolicLinkRunsAsTheFileItself) {
  for (const Build& b : kBuilds) {
    TempDir file_dir, link_dir;
    standins(file_dir, 0);
    standins(link_dir, 0);
    small_epi(b.header_size).write(file_dir / "epi");
    fs::create_symlink(file_dir / "epi", link_dir / "epi");
    const auto direct = run_program(b.exe, {"-imgtyp", "3", "epi", "out"}, file_dir.path(), file_dir / "bin");
    const auto linked = run_program(b.exe, {"-imgtyp", "3", "epi", "out"}, link_dir.path(), link_dir / "bin");
    EXPECT_EQ(direct.status, 0) << direct.err;
    EXPECT_EQ(linked.status, 0) << linked.err;
    EXPECT_EQ(linked.out, direct.out);
    EXPECT_EQ(linked.err, direct.err);
    ASSERT_TRUE(fs::exists(file_dir / "out_p.01.0001"));
    EXPECT_EQ(slurp(link_dir / "out_p.01.0001"), slurp(file_dir / "out_p.01.0001"));
    EXPECT_EQ(calls(link_dir), calls(file_dir));
  }
}

// The program that reads raw headers of a size, and the other size.
std::string program(int header_size) { return header_size == 66072 ? "tovan" : "tovan61464"; }
int other_size(int header_size) { return header_size == 66072 ? 61464 : 66072; }

// A file with this build's header whose size is nevertheless the other
// header plus the data its header describes (the 288 bytes of small_epi are
// one repetition): trailing bytes where the other header is larger, more
// repetitions described than the file holds where it is smaller.
RawFile sized_as_other(int ours) {
  const int other = other_size(ours);
  RawFile f = small_epi(ours);
  if (other > ours)
    f.data().resize(f.data().size() + static_cast<std::size_t>(other - ours));
  else
    f.i16(kFrames, static_cast<std::int16_t>(1 + (ours - other) / 288));
  return f;
}

// The other build's EPI file, with repetitions enough that it is longer
// than either header.
RawFile other_epi(int other, int receivers = 1) {
  RawFile f = small_epi(other, receivers);
  const int reps = 17;  // 17 x 288 bytes exceed the 4608 bytes between the header sizes
  f.i16(kFrames, reps).data().resize(f.data().size() * reps);
  return f;
}

TEST(ExitStatus, FileOfTheOtherHeaderSizeIsRefusedNamingItsProgram) {
  for (const Build& b : kBuilds) {
    const int ours = b.header_size, other = other_size(ours);
    const float other_rev = other == 66072 ? 11.0f : 9.0f, our_rev = other == 66072 ? 9.0f : 11.0f;
    const std::string refused = "The raw file raw has " + std::to_string(other) +
                                "-byte raw headers (%): " + program(other) + " reads it; " +
                                program(ours) + " reads " + std::to_string(ours) +
                                "-byte headers only.\n";
    // The file's size is the other header and the data its header describes.
    const auto by_size = [&](RawFile f) {
      const std::size_t size = f.header().size() + f.data().size();
      return "its " + std::to_string(size) + " bytes are such a header and the " +
             std::to_string(size - static_cast<std::size_t>(other)) +
             " bytes of sample data that the header describes";
    };
    const std::string by_rev = std::string("its revision number ") +
                               (other == 66072 ? "11.0" : "9.0") +
                               " is that of a raw revision with headers of that size";
    struct Case {
      const char* what;
      RawFile file;
      std::string why;  // empty: the run goes on to its end
    };
    RawFile other_rev_only = small_epi(other);
    other_rev_only.f32(kRdbRevision, other_rev).data().clear();
    RawFile other_rev_our_size = small_epi(ours);
    other_rev_our_size.f32(kRdbRevision, other_rev);
    RawFile our_rev_other_size = sized_as_other(ours);
    our_rev_other_size.f32(kRdbRevision, our_rev);
    RawFile unknown_rev = small_epi(ours);
    unknown_rev.f32(kRdbRevision, 14.35f).data().resize(288 + 100);
    const Case cases[] = {
        {"other header, revision 0, size of header and data", other_epi(other), by_size(other_epi(other))},
        // The data described is that of every receiver.
        {"other header, revision 0, 3 receivers, size of header and data", other_epi(other, 3),
         by_size(other_epi(other, 3))},
        {"our size, revision 0, size of the other header and data", sized_as_other(ours),
         by_size(sized_as_other(ours))},
        {"other revision, header alone", other_rev_only, by_rev},
        {"other revision, size of our header and data", other_rev_our_size, by_rev},
        {"our revision, size of the other header and data", our_rev_other_size, ""},
        {"revision of neither size, size of neither", unknown_rev, ""},
    };
    for (const Case& c : cases) {
      TempDir d;
      standins(d, 0);
      c.file.write(d / "raw");
      const auto r = run_program(b.exe, {"raw", "out"}, d.path(), d / "bin");
      std::string want = refused;
      want.replace(want.find('%'), 1, c.why);
      if (c.why.empty()) {
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
        EXPECT_NE(r.out.find("Done!!"), std::string::npos) << c.what;
        EXPECT_EQ(r.err, "") << c.what;
      } else {
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, want) << c.what;
        EXPECT_FALSE(fs::exists(d / "calls")) << c.what;
        for (const auto& e : fs::directory_iterator(d.path()))
          EXPECT_NE(e.path().filename().string().rfind("out", 0), 0u) << c.what << " wrote " << e.path();
      }
    }
  }
}

// Every entry of the run's folder other than the raw file: a refused run
// writes nothing.
std::vector<std::string> written(const TempDir& d) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(d.path()))
    if (e.path().filename() != "raw") names.push_back(e.path().filename().string());
  return names;
}

// Raw files of each revision whose headers are not this build's size, made
// by the header library in either byte order with sample data after the
// header, are refused before the header is decoded or anything is written:
// the revision number, its header size and the program that reads it, if
// any.
TEST(ExitStatus, FileOfAnotherRevisionIsRefusedNamingWhoReadsIt) {
  struct Revision {
    int code;
    float number;
    const char* text;
  };
  const Revision revisions[] = {
      {0, 5.2f, "5.2"},         {2, 7.0f, "7.0"},         {4, 8.0f, "8.0"},
      {5, 9.0f, "9.0"},         {8, 11.0f, "11.0"},       {10, 14.3f, "14.3"},
      {10, 14.4f, "14.4"},      {12, 15.001f, "15.001"},  {14, 20.005f, "20.005"},
      {14, 20.006f, "20.006"},
  };
  for (const Build& b : kBuilds) {
    const int ours = b.header_size;
    for (const Revision& rev : revisions) {
      const int size = RawHdrSz.at(rev.code);
      for (int order : {0, 1}) {
        const bool big = order == 0;
        if (size == ours && !big) continue;  // this build's own revision, as it reads it
        SCOPED_TRACE(std::string(rev.text) + (big ? " big-endian" : " little-endian"));
        TempDir d;
        std::string bytes = hdrtest::rawFileHeader(rev.code, order, [&](GERawHdr& h) {
          h.rdbHdr.setRdbmRevisionNumber(&rev.number);
        });
        bytes.append(65536, '\x01');
        spit(d / "raw", bytes);
        if (size == ours) {
          // Its own revision stored big-endian: every field would read reversed.
          const auto r = run_program(b.exe, {"raw", "out"}, d.path());
          EXPECT_EQ(r.status, 1);
          EXPECT_EQ(r.out, "");
          EXPECT_EQ(r.err, "The raw file raw stores its header big-endian (its revision number " +
                               std::string(rev.text) +
                               " reads so): tovan and tovan61464 read little-endian headers only.\n");
          EXPECT_EQ(written(d), std::vector<std::string>{});
          continue;
        }
        const std::string reader = big ? "no program here reads it (both builds read little-endian headers)"
                                   : size == other_size(ours) ? program(size) + " reads it"
                                                              : "no program here reads it";
        const auto r = run_program(b.exe, {"raw", "out"}, d.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "The raw file raw has " + std::to_string(size) + "-byte raw headers (its revision number " +
                             rev.text + (big ? ", stored big-endian," : "") +
                             " is that of a raw revision with headers of that size): " + reader + "; " +
                             program(ours) + " reads " + std::to_string(ours) + "-byte headers only.\n");
        EXPECT_EQ(written(d), std::vector<std::string>{});
      }
    }
  }
}

// A file too short to hold this build's header is refused before its header
// is read, also when its first bytes name this build's own revision.
TEST(ExitStatus, FileShorterThanTheHeaderIsRefused) {
  for (const Build& b : kBuilds) {
    const int ours = b.header_size;
    RawFile own = small_epi(ours);
    own.f32(kRdbRevision, ours == 66072 ? 11.0f : 9.0f);
    struct Case {
      const char* what;
      RawFile file;
      std::size_t bytes;
    };
    const Case cases[] = {
        {"empty", small_epi(ours), 0},
        {"one byte short", small_epi(ours), static_cast<std::size_t>(ours - 1)},
        {"one byte short, own revision number", own, static_cast<std::size_t>(ours - 1)},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      TempDir d;
      c.file.write(d / "raw", c.bytes);
      const auto r = run_program(b.exe, {"raw", "out"}, d.path());
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "raw: " + std::to_string(c.bytes) + " bytes, shorter than the " + std::to_string(ours) +
                           "-byte raw header\n");
      EXPECT_EQ(written(d), std::vector<std::string>{});
    }
  }
}

}  // namespace
