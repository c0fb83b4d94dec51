// Reading sample frames from the raw file.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>

#include "failure.h"
#include "params.h"
#include "rawio.h"

namespace {

// The samples are little-endian on disk.
void to_host_order(std::int16_t* buf, std::size_t pairs) {
  if constexpr (std::endian::native == std::endian::big) {
    for (std::size_t i = 0; i < 2 * pairs; ++i) {
      const auto u = static_cast<std::uint16_t>(buf[i]);
      buf[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>((u >> 8) | (u << 8)));
    }
  }
}

// Whether a sample read since the run began was not 0.
bool nonzero_seen = false;
void forget_samples() { nonzero_seen = false; }

// Notes whether the samples read hold a value that is not 0; once one was
// seen, the rest of the run's reads need no look.
void note_samples(const std::int16_t* buf, std::size_t pairs) {
  static const bool hooked = (add_reset_hook(forget_samples), true);
  (void)hooked;
  for (std::size_t i = 0; i < 2 * pairs && !nonzero_seen; ++i) nonzero_seen = buf[i] != 0;
}

}  // namespace

bool nonzero_sample_read() { return nonzero_seen; }

std::size_t read_samples(std::FILE* fp, std::int64_t byte_offset, std::int16_t* buf,
                         std::size_t pairs) {
  if (fp == nullptr || byte_offset < 0) return 0;
  if (fseeko(fp, static_cast<off_t>(byte_offset), SEEK_SET) != 0) return 0;
  const std::size_t got = std::fread(buf, 4, pairs, fp);
  to_host_order(buf, got);
  note_samples(buf, got);
  return got;
}

std::size_t read_frame(std::FILE* fp, std::int64_t byte_offset, std::int16_t* buf,
                       std::size_t pairs) {
  if (fp == nullptr || byte_offset < 0) return 0;
  const int fd = fileno(fp);
  const std::size_t want = 4 * pairs;
  auto* dst = reinterpret_cast<char*>(buf);
  std::size_t got = 0;
  while (got < want) {
    const ssize_t n = ::pread(fd, dst + got, want - got, static_cast<off_t>(byte_offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of file or a read error
    got += static_cast<std::size_t>(n);
  }
  to_host_order(buf, got / 4);
  note_samples(buf, got / 4);
  return got / 4;
}

void short_of_data() { fail("Short of data!\n"); }

std::FILE* open_raw_file(const std::string& path, bool* not_regular) {
  *not_regular = false;
  // Opened without waiting, so a FIFO with no writer cannot hold the run.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *not_regular = true;
    ::close(fd);
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  std::FILE* fp = flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != -1 ? fdopen(fd, "rb")
                                                                               : nullptr;
  if (fp == nullptr) {
    const int err = errno;  // the reason, for the caller's message
    ::close(fd);
    errno = err;
  }
  return fp;
}
