// The dumps' error-keeping streams: every one keeps the reason of its first
// failed write, however many are open at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "errnostream.h"

namespace recontest {
namespace {

// Twelve streams open together on /dev/full: a write to each fails with
// ENOSPC, and each says so, also the ninth and later ones.
TEST(ErrnoStream, EveryOpenStreamKeepsItsFirstError) {
  std::vector<std::FILE*> streams;
  for (int i = 0; i < 12; ++i) {
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::FILE* fp = errno_keeping_stream(fd);
    ASSERT_NE(fp, nullptr);
    streams.push_back(fp);
  }
  for (std::size_t i = 0; i < streams.size(); ++i) {
    SCOPED_TRACE(i);
    std::fputs("x", streams[i]);
    std::fflush(streams[i]);
    EXPECT_EQ(stream_error(streams[i]), ENOSPC);
  }
  for (std::FILE* fp : streams) std::fclose(fp);
}

}  // namespace
}  // namespace recontest
