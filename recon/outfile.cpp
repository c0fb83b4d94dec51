// Opening the files the run writes (images, field maps, text dumps).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "failure.h"
#include "outfile.h"
#include "params.h"

namespace {

[[noreturn]] void not_own_file(const std::string& path) {
  std::fflush(stdout);
  std::fprintf(stderr,
               "%s is not a plain file of its own (a link, a folder, a FIFO or a file with other "
               "names): writing there would change another file\n",
               path.c_str());
  fail_exit();
}

// The entry opened as fd is the raw file that the run reads (fin), whatever
// name it has now.
bool is_raw_file(const struct stat& st) {
  struct stat raw{};
  return fin != nullptr && fstat(fileno(fin), &raw) == 0 && raw.st_dev == st.st_dev &&
         raw.st_ino == st.st_ino;
}

}  // namespace

std::FILE* create_output(const std::string& path) {
  // No link is followed, and the open does not wait for a FIFO's reader.
  // Nothing is truncated before the entry is known to be the run's own: a
  // second name of another file would lose that file's data.
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    // A link, a folder or a FIFO without a reader fails here; tell them
    // from a name that cannot be created at all.
    struct stat st{};
    if (lstat(path.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || st.st_nlink != 1))
      not_own_file(path);
    return nullptr;
  }
  struct stat st{};
  const bool stat_ok = fstat(fd, &st) == 0;
  if (stat_ok && is_raw_file(st)) {
    ::close(fd);
    std::fflush(stdout);
    std::fprintf(stderr, "The output file %s would overwrite the raw file %s\n", path.c_str(),
                 pfile.c_str());
    fail_exit();
  }
  if (!stat_ok || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    ::close(fd);
    not_own_file(path);
  }
  const int flags = fcntl(fd, F_GETFL);
  std::FILE* fp = nullptr;
  if (flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != -1 && ftruncate(fd, 0) == 0)
    fp = fdopen(fd, "wb");
  if (fp == nullptr) ::close(fd);
  return fp;
}
