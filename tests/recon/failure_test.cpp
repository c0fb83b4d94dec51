// A failed run's message follows the log printed before it: with standard
// output and standard error in one pipe, the log lines come first.  A
// failure during the reconstruction removes the images the run had written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "failure.h"
#include "rawio.h"
#include "run_files_util.h"
#include "write_image.h"

namespace recontest {
namespace {

// Everything that a shell command prints on its standard output, read
// through a pipe.
std::string read_pipe(const std::string& cmd) {
  std::FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return "";
  std::string s;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) s.append(buf, n);
  pclose(p);
  return s;
}

// An image write that fails beyond the file size limit (SIGXFSZ ignored)
// ends the run after the driver's log lines.  At -print 1 the last of them
// are still in standard output's buffer when the write fails.
TEST(Failure, MessageComesAfterTheLogInOnePipe) {
  StandinDir d;
  write_small_epi(d / "raw", 1, 1, 64);  // 8192-byte images, beyond 4 blocks
  const std::string limited = "trap '' XFSZ; ulimit -f 4 && exec \"$0\" \"$@\"";
  const RunResult apart = d.run({"-c", limited, kTovanExe, "-print", "1", "raw", "out"}, "/bin/sh");
  ASSERT_EQ(apart.status, 1);
  ASSERT_FALSE(apart.out.empty());
  ASSERT_EQ(apart.err.rfind("Can't write file!\n", 0), 0u) << apart.err;
  const std::string merged = read_pipe("cd " + sq(d.path()) + " && /bin/sh -c " + sq(limited) +
                                       " " + sq(kTovanExe) + " -print 1 raw out 2>&1");
  EXPECT_EQ(merged, apart.out + apart.err);
}

// A raw file that ends during the reconstruction (it shrank after the checks)
// ends the run with "Short of data!" and status 1, and the images this run
// had written are removed; files it had not written stay.
TEST(Failure, ShortDuringTheRunRemovesTheRunsImages) {
  TempDir d;
  spit(d / "o.01.0002", "earlier");
  const ChildResult r = in_child([&] {
    start_run_in_process(d / "o", 3);
    write_image(outfile, 1, 1, 1, 1, imgtyp);
    short_of_data();
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Short of data!\nThe 2 image files that this run had written were removed.\n");
  EXPECT_FALSE(fs::exists(d / "o.01.0001"));
  EXPECT_FALSE(fs::exists(d / "o_p.01.0001"));
  EXPECT_EQ(slurp(d / "o.01.0002"), "earlier");
}

// A write to standard output that failed earlier (a full disk at the time)
// is a failure even when the last flush and the close work: the log is not
// whole.  The child's standard output goes to a full device for one flush,
// then to one that takes everything.
TEST(Failure, EarlierFailedWriteOfStandardOutputIsReported) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "/dev/full is not there to stand for a full disk";
  const ChildResult r = in_child([] {
    const int full = open("/dev/full", O_WRONLY), null = open("/dev/null", O_WRONLY);
    if (full < 0 || null < 0 || dup2(full, STDOUT_FILENO) < 0) std::_Exit(9);
    std::printf("a line lost on a full disk\n");
    std::fflush(stdout);
    if (dup2(null, STDOUT_FILENO) < 0) std::_Exit(9);
    std::printf("the rest of the log\n");
    std::_Exit(close_stdout() ? 0 : 1);
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "standard output: write error\n");
}

}  // namespace
}  // namespace recontest
