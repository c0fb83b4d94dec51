// The demo's sample maker (reconsample) as a user runs it: its image checks
// refuse what is not an image file of the size they expect, without waiting
// or reading without end.
#include <gtest/gtest.h>

#include <sys/stat.h>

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

}  // namespace
#endif
