// A write stream that keeps the errno of its first failed write.
#include "errnostream.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

namespace {

// A stream: the file descriptor, the errno of the first write that failed
// and the next stream open.  Each one lives from its opening to its close;
// a stream still open when the process exits is flushed after the static
// objects are gone, so the list is a plain pointer, never destroyed.
struct ErrnoKeepingStream {
  int fd;
  int first_error;
  std::FILE* fp;
  ErrnoKeepingStream* next;
};
ErrnoKeepingStream* open_streams = nullptr;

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

void forget(ErrnoKeepingStream* c) {
  for (ErrnoKeepingStream** p = &open_streams; *p != nullptr; p = &(*p)->next) {
    if (*p == c) {
      *p = c->next;
      break;
    }
  }
  delete c;
}

int keep_close(void* cookie) {
  auto* c = static_cast<ErrnoKeepingStream*>(cookie);
  const int r = ::close(c->fd);
  forget(c);
  return r;
}

}  // namespace

std::FILE* errno_keeping_stream(int fd) {
  auto* c = new (std::nothrow) ErrnoKeepingStream{fd, 0, nullptr, open_streams};
  if (c == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  c->fp = fopencookie(c, "w", {nullptr, keep_write, nullptr, keep_close});
  if (c->fp == nullptr) {
    delete c;
    return nullptr;
  }
  open_streams = c;
  return c->fp;
}

int stream_error(std::FILE* fp) {
  for (const ErrnoKeepingStream* c = open_streams; c != nullptr; c = c->next)
    if (c->fp == fp) return c->first_error;
  return 0;
}
