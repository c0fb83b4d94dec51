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
#include <utility>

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

// Identity (and, when `stamp` is not null, stamp) of the entry `name` of
// dirfd (flags as statx takes them); false when it cannot be read or is not
// a regular file, the only kind the run writes.  One call gives both.
bool regular_id(int dirfd, const char* name, int flags, FileId* id, FileStamp* stamp = nullptr) {
  struct statx sx{};
  const unsigned int mask = STATX_TYPE | STATX_INO | STATX_BTIME |
                            (stamp != nullptr ? STATX_SIZE | STATX_MTIME | STATX_CTIME : 0U);
  if (identity_statx(dirfd, name, flags, mask, &sx) != 0) {
    // A system without statx: device and inode alone.
    struct stat st{};
    if ((errno != ENOSYS && errno != EPERM) || fstatat(dirfd, name, &st, flags) != 0 ||
        !S_ISREG(st.st_mode))
      return false;
    *id = FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), 0, 0};
    if (stamp != nullptr)
      *stamp = FileStamp{static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec,
                         st.st_ctim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec),
                         static_cast<std::uint32_t>(st.st_ctim.tv_nsec)};
    return true;
  }
  if ((sx.stx_mask & (STATX_TYPE | STATX_INO)) != (STATX_TYPE | STATX_INO) || !S_ISREG(sx.stx_mode))
    return false;
  const bool born = (sx.stx_mask & STATX_BTIME) != 0;
  *id = FileId{static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor)),
               sx.stx_ino, born ? sx.stx_btime.tv_sec : 0, born ? sx.stx_btime.tv_nsec : 0u};
  if (stamp != nullptr) {
    // A field the file system does not give stays 0, the same each time.
    *stamp = FileStamp{};
    if ((sx.stx_mask & STATX_SIZE) != 0) stamp->size = sx.stx_size;
    if ((sx.stx_mask & STATX_MTIME) != 0) {
      stamp->mtime_s = sx.stx_mtime.tv_sec;
      stamp->mtime_ns = sx.stx_mtime.tv_nsec;
    }
    if ((sx.stx_mask & STATX_CTIME) != 0) {
      stamp->ctime_s = sx.stx_ctime.tv_sec;
      stamp->ctime_ns = sx.stx_ctime.tv_nsec;
    }
  }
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
// plain file of its own that is not the raw file.  True when it holds such a
// file, false when it holds nothing; otherwise `refuse` runs first (the
// removal of what the run has pending) and the run ends.
bool check_replaceable(const At& at, const std::string& path, void (*refuse)() = nullptr) {
  struct stat st{};
  if (fstatat(at.dirfd, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  const bool raw = is_raw_file(st);
  if (!raw && S_ISREG(st.st_mode) && st.st_nlink == 1) return true;
  if (refuse != nullptr) refuse();
  if (raw) would_overwrite_raw(path);
  not_own_file(path);
}

[[noreturn]] void temporary_replaced(const std::string& temp, const std::string& path) {
  fail("%s no longer holds this run's %s: nothing was put in its place\n", temp.c_str(),
       path.c_str());
}

// renameat, without replacing anything at `to` when `no_replace` (where the
// file system can do that).
int rename_at(const At& from, const At& to, bool no_replace) {
  if (no_replace) {
    const int r = renameat2(from.dirfd, from.name.c_str(), to.dirfd, to.name.c_str(),
                            RENAME_NOREPLACE);
    if (r == 0 || (errno != EINVAL && errno != ENOSYS)) return r;
  }
  return renameat(from.dirfd, from.name.c_str(), to.dirfd, to.name.c_str());
}

// The name of the run's temporary files in a folder (the n-th try).  It
// begins with a dot, or, where the output base name itself begins with one
// and would take it in, with '_': no name of the run's volume patterns and
// clean-up (the base name followed by a dot) begins it.
std::string temporary_name(int n) {
  std::string t = ".tovan." + std::to_string(static_cast<long long>(getpid())) +
                  (n == 0 ? std::string() : "." + std::to_string(n)) + ".tmp";
  const std::string head = split_path(outfile).second + ".";
  if (t.compare(0, head.size(), head) == 0) t.insert(0, "_");
  return t;
}

// Removes the entry `at` that the run created and still has open as fd:
// only while it is that file.
void remove_created(const At& at, int fd) {
  struct stat mine{}, now{};
  if (fstat(fd, &mine) == 0 && fstatat(at.dirfd, at.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
      mine.st_dev == now.st_dev && mine.st_ino == now.st_ino)
    unlinkat(at.dirfd, at.name.c_str(), 0);
}

// The file of create_output while it is written: its temporary name and the
// name it is to be renamed to.
struct PendingOutput {
  bool open = false;
  std::string path, temp;
  FileId id;
};
PendingOutput pending;

int (*setup_fault)() = nullptr;
int (*rename_hook)(const std::string&) = nullptr;

// The test seam's result for the rename onto `path`: 0 to go on, else the
// errno of a failed rename.
int rename_fault(const std::string& path) { return rename_hook != nullptr ? rename_hook(path) : 0; }

// Streams of create_temporary: the file descriptor and the errno of the
// first write that failed.  Plain static slots, never freed or destroyed: a
// stream still open when the process exits is flushed after the static
// objects are gone.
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

// A stream on fd that keeps the errno of its first failed write; a plain
// one when every slot is taken.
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

bool for_each_output_folder_entry(const std::function<bool(const std::string&)>& fn) {
  // The folder handle is O_PATH (a write-only folder can be written in); its
  // entries are read through a handle of their own, which needs read
  // permission.
  const int fd = openat(folder.open ? folder.fd : AT_FDCWD, ".",
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
  if (d == nullptr) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    errno = err;
    return false;
  }
  for (;;) {
    errno = 0;
    const dirent* ent = readdir(d);
    if (ent == nullptr) break;
    const std::string entry = ent->d_name;
    if (entry == "." || entry == "..") continue;
    if (!fn(entry)) break;
  }
  const int err = errno;
  closedir(d);
  errno = err;
  return err == 0;
}

std::FILE* create_output(const std::string& path) {
  discard_output();
  const std::string dir = split_path(path).first;
  for (int n = 0; n < 1000; ++n) {
    const std::string temp = dir + temporary_name(n);
    const At at = output_at(temp);
    // A new entry: nothing that exists is opened, no link followed.
    const int fd = openat(at.dirfd, at.name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    // From here on, a set-up step that fails removes the file just made.
    FileId id;
    int err = setup_fault != nullptr ? setup_fault() : 0;
    if (err == 0 && !fd_id(fd, &id)) err = errno != 0 ? errno : EIO;
    std::FILE* fp = err == 0 ? fdopen(fd, "wb") : nullptr;
    if (fp == nullptr) {
      if (err == 0) err = errno;
      remove_created(at, fd);
      ::close(fd);
      errno = err;
      return nullptr;
    }
    pending = PendingOutput{true, path, temp, id};
    return fp;
  }
  errno = EEXIST;
  return nullptr;
}

bool close_output(std::FILE*& fp) {
  const bool closed = std::fclose(fp) == 0;
  fp = nullptr;
  if (closed) return true;
  discard_output();
  return false;
}

bool place_output(FileId* id) {
  const PendingOutput p = pending;
  const At from = output_at(p.temp), to = output_at(p.path);
  // Right before the rename: what the name holds may be replaced, and the
  // temporary is still the run's file.
  for (int tries = 0;; ++tries) {
    const bool replacing = check_replaceable(to, p.path, [] { discard_output(); });
    if (!holds_file(p.temp, p.id)) {
      pending = PendingOutput{};
      temporary_replaced(p.temp, p.path);
    }
    // An empty name is taken only while it stays empty: an entry that
    // appears meanwhile is checked again.
    const int fault = rename_fault(p.path);
    if (fault == 0 && rename_at(from, to, !replacing) == 0) break;
    if (fault != 0) errno = fault;
    if (errno == EEXIST && tries < 3) continue;
    discard_output();
    return false;
  }
  pending = PendingOutput{};
  *id = p.id;
  return true;
}

void discard_output(std::FILE*& fp) {
  const int err = errno;
  if (fp != nullptr) std::fclose(fp);
  fp = nullptr;
  discard_output();
  errno = err;
}

void discard_output() {
  if (!pending.open) return;
  const int err = errno;
  const PendingOutput p = pending;
  pending = PendingOutput{};
  remove_output(p.temp, p.id);
  errno = err;
}

void set_output_setup_fault(int (*fault)()) { setup_fault = fault; }

void set_output_rename_hook(int (*hook)(const std::string& path)) { rename_hook = hook; }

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
    std::FILE* fp = fd_id(fd, id) ? errno_keeping_stream(fd) : nullptr;
    if (fp == nullptr) {
      const int err = errno;
      remove_created(at, fd);
      ::close(fd);
      errno = err;
      return nullptr;
    }
    return fp;
  }
  errno = EEXIST;
  return nullptr;
}

int stream_error(std::FILE* fp) {
  for (const ErrnoKeepingStream& c : keeping_streams)
    if (c.used && c.fp == fp) return c.first_error;
  return 0;
}

void check_rename(const std::string& temp, const std::string& path, const FileId& id) {
  check_replaceable(output_at(path), path);
  if (!holds_file(temp, id)) temporary_replaced(temp, path);
}

bool rename_undoably(const std::string& temp, const std::string& path, const FileId& id,
                     Renamed* r) {
  const At from = output_at(temp), to = output_at(path);
  *r = Renamed{temp, path, id, false, FileId{}};
  if (const int fault = rename_fault(path); fault != 0) {
    errno = fault;
    return false;
  }
  if (output_id(path, &r->earlier)) {
    // The earlier file and the run's file change places in one step.
    if (renameat2(from.dirfd, from.name.c_str(), to.dirfd, to.name.c_str(), RENAME_EXCHANGE) ==
        0) {
      r->exchanged = true;
      return true;
    }
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without exchange: the earlier file is replaced at once.
    return renameat(from.dirfd, from.name.c_str(), to.dirfd, to.name.c_str()) == 0;
  }
  return rename_at(from, to, true) == 0;
}

void undo_rename(const Renamed& r) {
  const At from = output_at(r.temp), to = output_at(r.path);
  if (!holds_file(r.path, r.id)) return;
  if (r.exchanged) {
    if (holds_file(r.temp, r.earlier))
      renameat2(to.dirfd, to.name.c_str(), from.dirfd, from.name.c_str(), RENAME_EXCHANGE);
    return;
  }
  rename_at(to, from, true);
}

void keep_rename(const Renamed& r) {
  if (r.exchanged) remove_output(r.temp, r.earlier);
}

bool output_folder_is_current() {
  struct stat here{};
  if (stat(".", &here) != 0) return false;
  if (!folder.open) return true;
  return folder_id(here) == folder.id;
}

bool stat_output(const std::string& path, struct stat* st, bool follow) {
  const At at = output_at(path);
  return fstatat(at.dirfd, at.name.c_str(), st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}

bool output_id(const std::string& path, FileId* id) {
  const At at = output_at(path);
  return regular_id(at.dirfd, at.name.c_str(), AT_SYMLINK_NOFOLLOW, id);
}

bool output_stamp(const std::string& path, FileId* id, FileStamp* stamp) {
  const At at = output_at(path);
  return regular_id(at.dirfd, at.name.c_str(), AT_SYMLINK_NOFOLLOW, id, stamp);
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
