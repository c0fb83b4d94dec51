// Opening the raw file: only a regular file is read.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "run_files_util.h"

namespace recontest {
namespace {

// A raw file that is a folder or a FIFO is refused when it is opened: a FIFO
// without a writer must not hold the run, and a folder must not be decoded
// as an empty header.
TEST(RawOpen, RawFileThatIsNoRegularFile) {
  StandinDir d;
  fs::create_directory(d / "folder");
  ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0644), 0);
  for (const char* raw : {"folder", "fifo"}) {
    const RunResult r = d.run({raw, "out"});
    EXPECT_EQ(r.status, 1) << raw;
    EXPECT_EQ(r.err, std::string("The raw file ") + raw + " is not a regular file\n");
  }
  EXPECT_EQ(d.entries(), (std::set<std::string>{"folder", "fifo"}));
}

}  // namespace
}  // namespace recontest
