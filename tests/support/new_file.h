// A sample file written as a whole and never over an existing one: the sample
// makers (reconsample, hdrsample) write under a temporary name beside the file
// and give it its name only once it is complete, and only while that name is
// free.  A failed write leaves nothing, and whatever already has the name (a
// user's file, a folder, a symbolic link) stays as it was.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace samplefile {

// Gives the file `temp` the name `path` unless `path` is taken by anything at
// all (a dangling symbolic link included).  Returns 0, or -1 with errno set,
// EEXIST when `path` is taken.  Where the file system cannot rename without
// replacing (or `try_rename` is false), the file is linked under `path`,
// which never replaces either, and its temporary name removed.
inline int move_into_place(const char* temp, const char* path, bool try_rename = true) {
  if (try_rename) {
    if (::renameat2(AT_FDCWD, temp, AT_FDCWD, path, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
  }
  if (::link(temp, path) != 0) return -1;
  if (::unlink(temp) != 0) {
    const int err = errno;
    ::unlink(path);  // the link just made: the same file as `temp`
    errno = err;
    return -1;
  }
  return 0;
}

// Writes `parts` one after the other to the new file `path`, with the mode a
// newly created file gets under the umask.  Throws std::runtime_error with
// the message for the user, the system's reason included, when `path` is
// empty or exists or the file cannot be written; nothing of the attempt is
// left then.
inline void write_new(const std::string& path, std::initializer_list<std::string_view> parts) {
  if (path.empty()) throw std::runtime_error("the file name is empty");
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
  std::FILE* fp = ::fdopen(fd, "wb");
  if (fp == nullptr) {
    const int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    throw std::runtime_error("cannot write " + path + ": " + std::strerror(err));
  }
  int err = 0;  // the first failure's errno
  const auto failed = [&err] {
    if (err == 0) err = errno != 0 ? errno : EIO;
  };
  for (std::string_view p : parts) {
    errno = 0;
    if (err == 0 && std::fwrite(p.data(), 1, p.size(), fp) != p.size()) failed();
  }
  const mode_t mask = ::umask(0);  // the mode a newly created file gets
  ::umask(mask);
  if (err == 0 && ::fchmod(fd, 0666 & ~mask) != 0) failed();
  errno = 0;
  if (std::fclose(fp) != 0) failed();  // writes the buffered tail: it can fail too
  const bool written = err == 0;
  if (written) {
    if (move_into_place(temp.c_str(), path.c_str()) == 0) return;
    err = errno;
  }
  ::unlink(temp.c_str());
  if (written && err == EEXIST) throw std::runtime_error(path + " already exists; remove it first");
  throw std::runtime_error("cannot write " + path + ": " + std::strerror(err));
}

}  // namespace samplefile
