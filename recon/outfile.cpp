// The files the run writes (images, field maps, text dumps) and the folder it
// writes them in.
#include "outfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "failure.h"
#include "params.h"
#include "shell.h"

StatxCall identity_statx = ::statx;

namespace {

// The run's output folder, opened once.  O_PATH: creating, checking and
// removing names through it needs only the folder's search permission.
struct OutputFolder {
  bool open = false;
  std::string path;  // as the output base name gives it: "" or ending in '/'
  int fd = -1;
  FileId id;
};
OutputFolder folder;

// Device and inode of a folder.
FileId folder_id(const struct stat& st) {
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), 0, 0};
}

// Identity of the entry `name` of dirfd (flags as statx takes them); false
// when it cannot be read or is not a regular file, the only kind the run
// writes.
bool regular_id(int dirfd, const char* name, int flags, FileId* id) {
  struct statx sx{};
  if (identity_statx(dirfd, name, flags, STATX_TYPE | STATX_INO | STATX_BTIME, &sx) != 0) {
    // A system without statx: device and inode alone.
    struct stat st{};
    if ((errno != ENOSYS && errno != EPERM) || fstatat(dirfd, name, &st, flags) != 0 ||
        !S_ISREG(st.st_mode))
      return false;
    *id = FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), 0, 0};
    return true;
  }
  if ((sx.stx_mask & (STATX_TYPE | STATX_INO)) != (STATX_TYPE | STATX_INO) || !S_ISREG(sx.stx_mode))
    return false;
  const bool born = (sx.stx_mask & STATX_BTIME) != 0;
  *id = FileId{static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor)),
               sx.stx_ino, born ? sx.stx_btime.tv_sec : 0, born ? sx.stx_btime.tv_nsec : 0u};
  return true;
}

bool fd_id(int fd, FileId* id) { return regular_id(fd, "", AT_EMPTY_PATH, id); }

// The handle and the name relative to it of an output path: paths in the
// output folder go through its handle, others (the field maps named B0 and
// the text dumps, in the current folder) through the current folder.
struct At {
  int dirfd;
  std::string name;
};
At output_at(const std::string& path) {
  if (folder.open) {
    auto [dir, name] = split_path(path);
    if (dir == folder.path) return {folder.fd, std::move(name)};
  }
  return {AT_FDCWD, path};
}

[[noreturn]] void not_own_file(const std::string& path) {
  fail(
      "%s is not a plain file of its own (a link, a folder, a FIFO or a file with other "
      "names): writing there would change another file\n",
      path.c_str());
}

// The entry described by st is the raw file that the run reads (fin),
// whatever name it has now.
bool is_raw_file(const struct stat& st) {
  struct stat raw{};
  return fin != nullptr && fstat(fileno(fin), &raw) == 0 && raw.st_dev == st.st_dev &&
         raw.st_ino == st.st_ino;
}

[[noreturn]] void would_overwrite_raw(const std::string& path) {
  fail("The output file %s would overwrite the raw file %s\n", path.c_str(), pfile.c_str());
}

// What an output name holds may be replaced only when it is nothing, or a
// plain file of its own that is not the raw file.
void check_replaceable(const At& at, const std::string& path) {
  struct stat st{};
  if (fstatat(at.dirfd, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (is_raw_file(st)) would_overwrite_raw(path);
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1) not_own_file(path);
}

}  // namespace

void open_output_folder(const std::string& path) {
  close_output_folder();
  const std::string shown = path.empty() ? "." : path;
  const int fd = ::open(shown.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat st{};
  if (fd < 0 || fstat(fd, &st) != 0) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    fail("Can't open the output folder %s: %s\n", shown.c_str(), std::strerror(err));
  }
  folder = OutputFolder{true, path, fd, folder_id(st)};
}

void close_output_folder() {
  if (folder.open) ::close(folder.fd);
  folder = OutputFolder{};
}

bool output_folder_moved() {
  if (!folder.open) return false;
  struct stat st{};
  return stat(folder.path.empty() ? "." : folder.path.c_str(), &st) != 0 ||
         folder_id(st) != folder.id;
}

void for_each_output_folder_entry(const std::function<bool(const std::string&)>& fn) {
  const int fd = openat(folder.open ? folder.fd : AT_FDCWD, ".",
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // an unreadable folder shows no entries
  DIR* d = fdopendir(fd);
  if (d == nullptr) {
    ::close(fd);
    return;
  }
  while (const dirent* ent = readdir(d)) {
    const std::string entry = ent->d_name;
    if (entry == "." || entry == "..") continue;
    if (!fn(entry)) break;
  }
  closedir(d);
}

std::FILE* create_output(const std::string& path, FileId* id) {
  const At at = output_at(path);
  // No link is followed, and the open does not wait for a FIFO's reader.
  // Nothing is truncated before the entry is known to be the run's own: a
  // second name of another file would lose that file's data.
  const int fd = openat(at.dirfd, at.name.c_str(),
                        O_WRONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    // A link, a folder or a FIFO without a reader fails here; tell them
    // from a name that cannot be created at all.
    struct stat st{};
    if (fstatat(at.dirfd, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        (!S_ISREG(st.st_mode) || st.st_nlink != 1))
      not_own_file(path);
    return nullptr;
  }
  struct stat st{};
  const bool stat_ok = fstat(fd, &st) == 0;
  if (stat_ok && is_raw_file(st)) {
    ::close(fd);
    would_overwrite_raw(path);
  }
  if (!stat_ok || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    ::close(fd);
    not_own_file(path);
  }
  const int flags = fcntl(fd, F_GETFL);
  std::FILE* fp = nullptr;
  if (flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != -1 && ftruncate(fd, 0) == 0)
    fp = fdopen(fd, "wb");
  if (fp == nullptr) {
    ::close(fd);
    return nullptr;
  }
  if (!fd_id(fileno(fp), id)) {
    std::fclose(fp);
    return nullptr;
  }
  return fp;
}

std::FILE* create_temporary(const std::string& path, std::string* temp, FileId* id) {
  check_replaceable(output_at(path), path);
  // A name of this process's own beside the final one, so that the rename
  // stays within the folder; never an existing entry.
  const std::string stem = path + "." + std::to_string(static_cast<long long>(getpid()));
  for (int n = 0; n < 1000; ++n) {
    *temp = stem + (n == 0 ? std::string() : "." + std::to_string(n)) + ".tmp";
    const At at = output_at(*temp);
    const int fd = openat(at.dirfd, at.name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    std::FILE* fp = fd_id(fd, id) ? fdopen(fd, "w") : nullptr;
    if (fp == nullptr) {
      const int err = errno;
      ::close(fd);
      unlinkat(at.dirfd, at.name.c_str(), 0);
      errno = err;
      return nullptr;
    }
    return fp;
  }
  errno = EEXIST;
  return nullptr;
}

void rename_into_place(const std::string& temp, const std::string& path, const FileId& id) {
  const At to = output_at(path), from = output_at(temp);
  check_replaceable(to, path);
  if (!holds_file(temp, id)) {
    fail("%s no longer holds this run's %s: nothing was put in its place\n", temp.c_str(),
         path.c_str());
  }
  if (renameat(from.dirfd, from.name.c_str(), to.dirfd, to.name.c_str()) != 0) {
    const int err = errno;
    fail("Can't rename %s to %s: %s\n", temp.c_str(), path.c_str(), std::strerror(err));
  }
}

bool stat_output(const std::string& path, struct stat* st, bool follow) {
  const At at = output_at(path);
  return fstatat(at.dirfd, at.name.c_str(), st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}

bool output_id(const std::string& path, FileId* id) {
  const At at = output_at(path);
  return regular_id(at.dirfd, at.name.c_str(), AT_SYMLINK_NOFOLLOW, id);
}

bool holds_file(const std::string& path, const FileId& id) {
  FileId now;
  return output_id(path, &now) && now == id;
}

Removal remove_output(const std::string& path, const FileId& id) {
  const At at = output_at(path);
  struct stat st{};
  if (fstatat(at.dirfd, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? Removal::gone : Removal::failed;
  if (!holds_file(path, id) || is_raw_file(st)) return Removal::replaced;
  if (unlinkat(at.dirfd, at.name.c_str(), 0) == 0) return Removal::removed;
  return errno == ENOENT ? Removal::gone : Removal::failed;
}
