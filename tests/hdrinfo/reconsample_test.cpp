// The demo's sample maker (reconsample) as a user runs it: its image checks
// refuse what is not an image file of the size they expect, without waiting
// or reading without end, and the raw files it writes are complete, with the
// usual mode, or not there at all.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "recon/recon_util.h"

#ifdef RECONSAMPLE_EXE
namespace {

using recontest::RunResult;
using recontest::sq;
using recontest::TempDir;

// Runs `script` with /bin/sh in `dir`, ended after 20 seconds (status 124):
// a command that waits fails instead of holding the suite.
RunResult shell(const TempDir& dir, const std::string& script) {
  return recontest::run_program("timeout", {"20", "sh", "-c", script}, dir.path());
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
    EXPECT_EQ(r.err, "cannot write P1.7\n");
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

}  // namespace
#endif
