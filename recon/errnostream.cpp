// A write stream that keeps the errno of its first failed write.
#include "errnostream.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// The streams: the file descriptor and the errno of the first write that
// failed.  Plain static slots, never freed or destroyed: a stream still open
// when the process exits is flushed after the static objects are gone.
struct ErrnoKeepingStream {
  bool used;
  int fd;
  int first_error;
  std::FILE* fp;
};
ErrnoKeepingStream keeping_streams[8];

ssize_t keep_write(void* cookie, const char* buf, size_t size) {
  auto* c = static_cast<ErrnoKeepingStream*>(cookie);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(c->fd, buf + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // What was written, 0 for nothing: the stream takes a short count
      // as its error.
      if (c->first_error == 0) c->first_error = n < 0 ? errno : EIO;
      return static_cast<ssize_t>(done);
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

int keep_close(void* cookie) {
  auto* c = static_cast<ErrnoKeepingStream*>(cookie);
  const int r = ::close(c->fd);
  *c = ErrnoKeepingStream{};
  return r;
}

}  // namespace

std::FILE* errno_keeping_stream(int fd) {
  for (ErrnoKeepingStream& c : keeping_streams) {
    if (c.used) continue;
    c = ErrnoKeepingStream{true, fd, 0, nullptr};
    c.fp = fopencookie(&c, "w", {nullptr, keep_write, nullptr, keep_close});
    if (c.fp == nullptr) c = ErrnoKeepingStream{};
    return c.fp;
  }
  return fdopen(fd, "w");
}

int stream_error(std::FILE* fp) {
  for (const ErrnoKeepingStream& c : keeping_streams)
    if (c.used && c.fp == fp) return c.first_error;
  return 0;
}
