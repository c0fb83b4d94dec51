// The demo's sample makers (reconsample, hdrsample) as a user runs them:
// reconsample's image checks refuse what is not an image file of the size
// they expect, without waiting or reading without end; the files both write
// are complete, with the usual mode, or not there at all, and never take the
// place of something that already has their name.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fixture.h"
#include "recon/recon_util.h"
#include "support/new_file.h"

namespace {

using recontest::RunResult;
using recontest::sq;
using recontest::TempDir;

// What a folder holds, without the files that capture the output: each name
// with its kind and content ("file:TEXT", "link:TARGET", "folder:{...}"); a
// file of more than 100 bytes by its size alone, to keep failures readable.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> s;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(".std", 0) == 0) continue;
    if (e.is_symlink()) {
      s[name] = "link:" + std::filesystem::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      std::string inner;
      for (const auto& [n, what] : snapshot(e.path().string())) inner += n + "=" + what + ";";
      s[name] = "folder:{" + inner + "}";
    } else {
      const std::string text = recontest::slurp(e.path().string());
      s[name] = text.size() > 100 ? "file of " + std::to_string(text.size()) + " bytes" : "file:" + text;
    }
  }
  return s;
}

// What may already have the name NAME in a folder before a file is written
// there; an empty `setup` leaves the name free.
struct Taken {
  const char* what;
  void (*setup)(const TempDir& d, const std::string& name);
};
const Taken kTaken[] = {
    {"nothing", nullptr},
    {"a file",
     [](const TempDir& d, const std::string& name) { recontest::spit(d / name, "precious scanner data\n"); }},
    {"a link to a file",
     [](const TempDir& d, const std::string& name) {
       recontest::spit(d / "precious", "precious scanner data\n");
       std::filesystem::create_symlink("precious", d / name);
     }},
    {"a dangling link",
     [](const TempDir& d, const std::string& name) { std::filesystem::create_symlink("missing", d / name); }},
    {"a folder",
     [](const TempDir& d, const std::string& name) {
       std::filesystem::create_directory(d / name);
       recontest::spit(d / name + "/inside", "kept\n");
     }},
};

// The complete file is given its name, by a rename or by a link where the
// file system cannot rename without replacing, only while nothing has that
// name; else the temporary stays for its writer to remove.
TEST(SampleFile, MovedIntoPlaceOnlyWhileTheNameIsFree) {
  for (const bool rename : {true, false}) {
    for (const Taken& t : kTaken) {
      SCOPED_TRACE(std::string(rename ? "rename, " : "link, ") + t.what);
      TempDir d;
      if (t.setup != nullptr) t.setup(d, "P.7");
      recontest::spit(d / "P.7.tmp", "new\n");
      auto want = snapshot(d.path());
      errno = 0;
      const int rc = samplefile::move_into_place((d / "P.7.tmp").c_str(), (d / "P.7").c_str(), rename);
      if (t.setup == nullptr) {
        EXPECT_EQ(rc, 0);
        want.erase("P.7.tmp");
        want["P.7"] = "file:new\n";
      } else {
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(errno, EEXIST);
      }
      EXPECT_EQ(snapshot(d.path()), want);
    }
  }
}

}  // namespace

#ifdef RECONSAMPLE_EXE
namespace {

// Runs `script` with /bin/sh in `dir`, ended at the limit of a command that
// waits (status 124): such a command fails instead of holding the suite.
RunResult shell(const TempDir& dir, const std::string& script) {
  return recontest::run_program("timeout", {recontest::kWaitingLimit, "sh", "-c", script},
                                dir.path());
}

// The entries of the folder, without the files that capture the output.
std::set<std::string> entries(const TempDir& dir) {
  std::set<std::string> s;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.path().filename().string().rfind(".std", 0) != 0) s.insert(e.path().filename().string());
  return s;
}

TEST(ReconsampleCheck, RefusesWhatIsNotAnImageFileOfItsSize) {
  TempDir d;
  ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);  // no writer: opening it for reading waits
  recontest::spit(d / "long", std::string(2 * 64 * 64 + 2, '\0'));
  recontest::spit(d / "short", std::string(100, '\0'));
  // 64 GiB that take no room on disk: reading it all would take minutes and
  // more memory than there is.
  recontest::spit(d / "huge", "");
  std::filesystem::resize_file(d / "huge", std::uintmax_t{1} << 36);
  const struct {
    std::string file, message;
  } cases[] = {
      {d / "fifo", d / "fifo" + ": not a regular file\n"},
      {"/dev/zero", "/dev/zero: not a regular file\n"},  // never ends
      {d.path(), d.path() + ": not a regular file\n"},
      {d / "long", d / "long" + ": not a 64x64 16-bit image (8194 bytes, not 8192)\n"},
      {d / "short", d / "short" + ": not a 64x64 16-bit image (100 bytes, not 8192)\n"},
      {d / "huge", d / "huge" + ": not a 64x64 16-bit image (68719476736 bytes, not 8192)\n"},
      {d / "missing", d / "missing" + ": cannot open: No such file or directory\n"},
  };
  for (const char* command : {"check", "spiral-check"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(command) + " " + c.file);
      const RunResult r = shell(d, "exec " + sq(RECONSAMPLE_EXE) + " " + command + " " + sq(c.file));
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, c.message);
    }
  }
}

// A file-size limit (its signal ignored, so the write fails instead of ending
// the program): status 1, and neither the file nor its temporary is left.
TEST(ReconsampleWrite, FailedWriteLeavesNoFile) {
  for (const char* kind : {"epi", "spiral"}) {
    SCOPED_TRACE(kind);
    TempDir d;
    const RunResult r =
        shell(d, "trap '' XFSZ; ulimit -f 10 && exec " + sq(RECONSAMPLE_EXE) + " " + kind + " P1.7");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "cannot write P1.7: File too large\n");
    EXPECT_EQ(entries(d), std::set<std::string>{});
  }
}

// A file-size limit one byte below the file's size (its signal ignored): the
// file goes out in whole buffers, and as its size is no multiple of the
// buffer's, every write succeeds but the last one, which flushes the buffered
// tail when the file is closed.  Status 1, and neither the file nor its
// temporary is left.
TEST(ReconsampleWrite, FailedLastFlushLeavesNoFile) {
  for (const char* kind : {"epi", "spiral"}) {
    SCOPED_TRACE(kind);
    TempDir d;
    const RunResult whole = shell(d, "exec " + sq(RECONSAMPLE_EXE) + " " + kind + " whole.7");
    ASSERT_EQ(whole.status, 0) << whole.err;
    struct stat st{};
    ASSERT_EQ(::stat((d / "whole.7").c_str(), &st), 0);
    ASSERT_NE(st.st_size % st.st_blksize, 0) << "the whole file would be written before the close";
    std::filesystem::remove(d / "whole.7");
    const auto r = recontest::in_child([&] {
      struct rlimit lim{};
      ::getrlimit(RLIMIT_FSIZE, &lim);
      lim.rlim_cur = static_cast<rlim_t>(st.st_size - 1);
      if (::chdir(d.path().c_str()) != 0 || ::setrlimit(RLIMIT_FSIZE, &lim) != 0) std::_Exit(126);
      ::signal(SIGXFSZ, SIG_IGN);
      ::execl(RECONSAMPLE_EXE, RECONSAMPLE_EXE, kind, "P1.7", static_cast<char*>(nullptr));
      std::_Exit(127);
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "cannot write P1.7: File too large\n");
    EXPECT_EQ(entries(d), std::set<std::string>{});
  }
}

// A written file gets the mode a newly created file gets under the umask,
// not that of its temporary.
TEST(ReconsampleWrite, WrittenFileGetsTheUsualMode) {
  const struct {
    const char* umask;
    mode_t mode;
  } cases[] = {{"022", 0644}, {"027", 0640}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.umask);
    TempDir d;
    const RunResult r = shell(d, std::string("umask ") + c.umask + " && exec " + sq(RECONSAMPLE_EXE) + " epi P1.7");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(entries(d), std::set<std::string>{"P1.7"});
    struct stat st{};
    ASSERT_EQ(::stat((d / "P1.7").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
  }
}

// What a command prints lost on a full disk is a failure: status 1 and the
// reason on standard error.  The raw file written before it is complete and
// stays, the same bytes as with standard output sound.
TEST(ReconsampleOutput, FullStandardOutputIsAFailure) {
  TempDir d;
  recontest::spit(d / "image", std::string(2 * 64 * 64, '\0'));  // its check prints a line
  const struct {
    const char* command;
    const char* file;
    bool writes;
  } cases[] = {{"epi", "P1.7", true},
               {"spiral", "P1.7", true},
               {"check", "image", false},
               {"spiral-check", "image", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string cmd = "exec " + sq(RECONSAMPLE_EXE) + " " + c.command + " " + c.file;
    const RunResult r = shell(d, cmd + " >/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "standard output: No space left on device\n");
    if (!c.writes) continue;
    EXPECT_EQ(entries(d), (std::set<std::string>{"P1.7", "image"}));
    const std::string kept = recontest::slurp(d / "P1.7");
    std::filesystem::rename(d / "P1.7", d / "kept.7");
    ASSERT_EQ(shell(d, cmd).status, 0);
    EXPECT_TRUE(recontest::slurp(d / "P1.7") == kept) << "the file written is not complete";
    std::filesystem::remove(d / "P1.7");
    std::filesystem::remove(d / "kept.7");
  }
}

}  // namespace
#endif

#if defined(RECONSAMPLE_EXE) && defined(HDRSAMPLE_EXE)
namespace {

// Neither sample maker takes the place of what already has its file's name
// (the names are those of real scanner files): it says so, ends with status
// 1, and leaves the folder as it was, without a temporary.  With the name
// free it writes the file.
TEST(SampleMakers, KeepWhatAlreadyHasTheName) {
  const struct {
    std::string before, after;  // the command's words around the file name
    std::string prefix;         // of its messages
  } makers[] = {
      {recontest::sq(RECONSAMPLE_EXE) + " epi", "", ""},
      {recontest::sq(RECONSAMPLE_EXE) + " spiral", "", ""},
      {recontest::sq(HDRSAMPLE_EXE) + " raw 14 1", "4", "hdrsample: "},
      {recontest::sq(HDRSAMPLE_EXE) + " image 11 0", "", "hdrsample: "},
  };
  for (const auto& m : makers) {
    for (const Taken& t : kTaken) {
      SCOPED_TRACE(m.before + ", " + t.what);
      TempDir d;
      if (t.setup != nullptr) t.setup(d, "P00001.7");
      const auto before = snapshot(d.path());
      const RunResult r = recontest::run_program("sh", {"-c", "exec " + m.before + " P00001.7 " + m.after}, d.path());
      if (t.setup == nullptr) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const auto after = snapshot(d.path());
        ASSERT_EQ(after.size(), 1u);
        EXPECT_TRUE(std::filesystem::is_regular_file(d / "P00001.7"));
        EXPECT_GT(std::filesystem::file_size(d / "P00001.7"), 10000u);
        continue;
      }
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, m.prefix + "P00001.7 already exists; remove it first\n");
      EXPECT_EQ(snapshot(d.path()), before);
    }
  }
}

// Every argument the sample makers refuse is named with its value and what
// it may be, on standard error, with a failing status and no file made.
TEST(SampleMakers, RefuseBadArgumentsSayingWhy) {
  const std::string rs = RECONSAMPLE_EXE, hs = HDRSAMPLE_EXE;
  const std::string rawCodes = "raw takes 0, 2, 4, 5, 8, 10, 12, 14\n";
  const std::string slices = " slices, one entry each in its acquisition table\n";
  const struct {
    std::string exe;
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {rs, {"epi", ""}, 1, "reconsample: the file name is empty\n"},
      {rs, {"spiral", ""}, 1, "reconsample: the file name is empty\n"},
      {rs, {"check", ""}, 1, "reconsample: the file name is empty\n"},
      {rs, {"spiral-check", ""}, 1, "reconsample: the file name is empty\n"},
      {rs, {"epl", "F"}, 1, "reconsample: command 'epl' is unknown: epi, check, spiral or spiral-check\n"
                            "usage: " + rs + " epi RAWFILE | check IMAGEFILE | spiral RAWFILE | spiral-check IMAGEFILE\n"},
      {hs, {"raw", "14", "1", "F", "2049"}, 2,
       "hdrsample: slice count 2049 is out of range: revision code 14 holds 1 to 2048" + slices},
      {hs, {"raw", "8", "1", "F", "1025"}, 2,
       "hdrsample: slice count 1025 is out of range: revision code 8 holds 1 to 1024" + slices},
      {hs, {"raw", "0", "0", "F", "513"}, 2,
       "hdrsample: slice count 513 is out of range: revision code 0 holds 1 to 512" + slices},
      {hs, {"raw", "14", "1", "F", "0"}, 2,
       "hdrsample: slice count 0 is out of range: revision code 14 holds 1 to 2048" + slices},
      {hs, {"raw", "14", "1", "F", "-3"}, 2,
       "hdrsample: slice count -3 is out of range: revision code 14 holds 1 to 2048" + slices},
      {hs, {"raw", "14", "1", "F", "99999999999999999999"}, 2,
       "hdrsample: slice count 99999999999999999999 is out of range: revision code 14 holds 1 to 2048" + slices},
      {hs, {"raw", "14", "1", "F", "abc"}, 2, "hdrsample: slice count 'abc' is not a whole number\n"},
      {hs, {"raw", "14", "1", "F", "12x"}, 2, "hdrsample: slice count '12x' is not a whole number\n"},
      {hs, {"raw", "14", "1", "F", ""}, 2, "hdrsample: slice count '' is not a whole number\n"},
      {hs, {"raw", "14x", "1", "F"}, 2, "hdrsample: revision code '14x' is not a whole number\n"},
      {hs, {"raw", "3", "1", "F"}, 2, "hdrsample: revision code 3 is not a raw revision: " + rawCodes},
      {hs, {"raw", "16", "1", "F"}, 2, "hdrsample: revision code 16 is not a raw revision: " + rawCodes},
      {hs, {"raw", "4294967296", "1", "F"}, 2,
       "hdrsample: revision code 4294967296 is not a raw revision: " + rawCodes},
      {hs, {"image", "14", "1", "F"}, 2,
       "hdrsample: revision code 14 is not an image revision: image takes 1, 3, 6, 7, 9, 11, 13, 15\n"},
      {hs, {"raw", "14", "2", "F"}, 2, "hdrsample: byte order '2' is neither 0 (big-endian) nor 1 (little-endian)\n"},
      {hs, {"image", "11", "big", "F"}, 2,
       "hdrsample: byte order 'big' is neither 0 (big-endian) nor 1 (little-endian)\n"},
      {hs, {"raw", "14", "1", ""}, 2, "hdrsample: the file name is empty\n"},
      {hs, {"image", "11", "0", ""}, 2, "hdrsample: the file name is empty\n"},
      {hs, {"image", "11", "0", "F", "4"}, 2, "hdrsample: image takes no slice count ('4')\n"},
      {hs, {"video", "11", "0", "F"}, 2,
       "hdrsample: sample kind 'video' is unknown: raw or image\n"
       "usage: " + hs + " raw REV ORDER FILE [SLICES]\n       " + hs + " image REV ORDER FILE\n"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += " '" + a + "'";
    SCOPED_TRACE(shown);
    TempDir d;
    const RunResult r = recontest::run_program(c.exe, c.args, d.path());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(snapshot(d.path()), (std::map<std::string, std::string>{}));
  }
}

// hdrsample writes an image header of every image revision, in both byte
// orders, that hdrinfo reads back as that revision with the values written;
// and a raw header of as many slices as its acquisition table holds.
TEST(Hdrsample, WritesWhatHdrinfoReadsBack) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> lines;  // of hdrinfo's report
  } cases[] = {
      {{"image", "1", "0"}, {"This looks like a BigEndian/5x/image file..."}},
      {{"image", "3", "1"}, {"This looks like a LittleEndian/Lx (pre 11.0)/image file..."}},
      {{"image", "6", "0"}, {"This looks like a BigEndian/11x/image file..."}},
      {{"image", "7", "0"}, {"This looks like a BigEndian/Lx 11 ximg/image file..."}},
      {{"image", "7", "1"}, {"This looks like a LittleEndian/Lx 11 ximg/image file..."}},
      {{"image", "9", "1"}, {"This looks like a LittleEndian/12x/image file..."}},
      {{"image", "11", "0"}, {"This looks like a BigEndian/14x/image file..."}},
      {{"image", "13", "1"}, {"This looks like a LittleEndian/15x/image file..."}},
      {{"image", "15", "0"}, {"This looks like a BigEndian/20x/image file..."}},
      {{"raw", "2", "0", "512"},
       {"This looks like a BigEndian/8x/raw file...", "...rhnslices slices in a pass: 512"}},
      {{"raw", "8", "1", "1024"},
       {"This looks like a LittleEndian/12x/raw file...", "...rhnslices slices in a pass: 1024"}},
      {{"raw", "14", "1", "2048"},
       {"This looks like a LittleEndian/20x/raw file...", "...rhnslices slices in a pass: 2048"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin() + 3, "F");
    SCOPED_TRACE(args[0] + " " + args[1] + " " + args[2]);
    TempDir d;
    const RunResult r = recontest::run_program(HDRSAMPLE_EXE, args, d.path());
    ASSERT_EQ(r.status, 0) << r.err;
    std::string out, err;
    ASSERT_EQ(fixture::run(d / "F", &out, &err), 0) << err;
    const std::vector<std::string> report = fixture::lines(out);
    ASSERT_GE(report.size(), 2u);
    EXPECT_EQ(report[0], c.lines[0]);
    for (const std::string& line : c.lines)
      EXPECT_NE(std::find(report.begin(), report.end(), line), report.end()) << line;
    EXPECT_NE(std::find(report.begin(), report.end(), "...Exam description: Sample exam"), report.end());
    if (args[0] == "image") {
      EXPECT_NE(std::find(report.begin(), report.end(), "...Width (pixels) of image: 64"), report.end());
      EXPECT_NE(std::find(report.begin(), report.end(), "Total header size: " +
                                                             std::to_string(std::filesystem::file_size(d / "F") - 8192)),
                report.end());
    } else {
      EXPECT_EQ(report[1], "Total file size should be: " + std::to_string(std::filesystem::file_size(d / "F")));
    }
  }
}

}  // namespace
#endif
