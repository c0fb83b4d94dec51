// A folder held by a handle, and the file operations made through it.
#include "outfolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "shell.h"

RenameCall output_renameat2 = ::renameat2;

namespace {

int (*setup_fault)() = nullptr;
int (*rename_hook)(const std::string&) = nullptr;
void (*removal_hook)(const std::string&) = nullptr;

// A path as the folder handle that reaches it and the name relative to that
// handle.
struct HandleAndName {
  int dirfd;
  std::string name;
};
HandleAndName at_of(const OutFolder& f, const std::string& path) {
  auto [dir, name] = split_path(path);
  if (dir == f.path) return {f.fd, std::move(name)};
  return {AT_FDCWD, path};
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file system cannot rename that way (an exchange, a rename that refuses
// to replace).
bool unsupported(int err) { return err == EINVAL || err == ENOSYS; }

// Gives the file at `from` the name `to`, never replacing what `to` holds
// (EEXIST then): a rename that refuses to replace, or, where the file system
// has none, a second name made with link (which never replaces either) and
// the first name removed.  0 or errno.
int move_no_replace(const OutFolder& f, const std::string& from_path, const std::string& to_path) {
  const HandleAndName from = at_of(f, from_path), to = at_of(f, to_path);
  if (output_renameat2(from.dirfd, from.name.c_str(), to.dirfd, to.name.c_str(),
                       RENAME_NOREPLACE) == 0)
    return 0;
  if (!unsupported(errno)) return errno;
  if (linkat(from.dirfd, from.name.c_str(), to.dirfd, to.name.c_str(), 0) != 0) return errno;
  if (unlinkat(from.dirfd, from.name.c_str(), 0) == 0) return 0;
  // The second name goes again, while it is the file still at `from`.
  const int err = errno;
  if (FileId id; file_id_at(f, from_path, &id)) remove_checked(f, to_path, id);
  return err;
}

// Moves the entry at `path` to a free name of the folder's own (*aside),
// never replacing anything there: a rename that refuses to replace, or,
// where the file system has none, a rename onto a name found free right
// before.  0 or errno (ENOENT: the name holds nothing).
int move_aside(const OutFolder& f, const std::string& path, std::string* aside) {
  const HandleAndName from = at_of(f, path);
  const std::string dir = split_path(path).first;
  for (int n = 0; n < kTemporaryTries; ++n) {
    *aside = aside_name(f, dir, n);
    const HandleAndName to = at_of(f, *aside);
    if (output_renameat2(from.dirfd, from.name.c_str(), to.dirfd, to.name.c_str(),
                         RENAME_NOREPLACE) == 0)
      return 0;
    if (errno == EEXIST) continue;
    if (!unsupported(errno)) return errno;
    struct stat st{};
    if (fstatat(to.dirfd, to.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
    if (errno != ENOENT) return errno;
    return renameat(from.dirfd, from.name.c_str(), to.dirfd, to.name.c_str()) == 0 ? 0 : errno;
  }
  return EEXIST;
}

// Gives the entry moved aside to `aside` its name `path` back, unless that
// name holds something again: then it stays where it is, and the folder's
// user is told where.
void put_back(const OutFolder& f, const std::string& aside, const std::string& path) {
  if (const int err = move_no_replace(f, aside, path); err != 0 && f.not_put_back != nullptr)
    f.not_put_back(path, aside, err);
}

}  // namespace

// ---------------------------------------------------------------------------
// The folder.

std::string folder_shown(const std::string& path) { return path.empty() ? "." : path; }

int open_folder(const std::string& path, OutFolder* f) {
  const int fd = ::open(folder_shown(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat st{};
  if (fd < 0 || fstat(fd, &st) != 0) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    return err;
  }
  f->path = path;
  f->fd = fd;
  f->id = folder_id(st);
  return 0;
}

void close_folder(OutFolder* f) {
  if (f->fd >= 0) ::close(f->fd);
  *f = OutFolder{};
}

bool folder_moved(const OutFolder& f) {
  struct stat st{};
  return stat(folder_shown(f.path).c_str(), &st) != 0 || folder_id(st) != f.id;
}

bool folder_is_current(const OutFolder& f) {
  struct stat here{};
  if (stat(".", &here) != 0) return false;
  return folder_id(here) == f.id;
}

int list_folder(const OutFolder& f, const std::function<bool(const std::string&)>& fn) {
  // The folder handle is O_PATH (a write-only folder can be written in); its
  // entries are read through a handle of their own, which needs read
  // permission.
  const int fd = openat(f.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
  if (d == nullptr) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    return err;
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
  return err;
}

// ---------------------------------------------------------------------------
// Entries and identities.

int stat_entry(const OutFolder& f, const std::string& path, struct stat* st, bool follow) {
  const HandleAndName at = at_of(f, path);
  return fstatat(at.dirfd, at.name.c_str(), st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

bool file_id_at(const OutFolder& f, const std::string& path, FileId* id, FileStamp* stamp) {
  const HandleAndName at = at_of(f, path);
  return regular_file_id(at.dirfd, at.name.c_str(), AT_SYMLINK_NOFOLLOW, id, stamp);
}

bool holds_file_at(const OutFolder& f, const std::string& path, const FileId& id) {
  FileId now;
  return file_id_at(f, path, &now) && now == id;
}

// ---------------------------------------------------------------------------
// Temporary names and new files.

std::string temporary_name(const std::string& stem, int n) {
  return stem + "." + std::to_string(static_cast<long long>(getpid())) +
         (n == 0 ? std::string() : "." + std::to_string(n)) + ".tmp";
}

std::string aside_name(const OutFolder& f, const std::string& dir, int n) {
  std::string t = temporary_name(".tovan", n);
  if (f.reserved != nullptr && f.reserved(t)) t.insert(0, "_");
  return dir + t;
}

int create_new_file(const OutFolder& f, const std::function<std::string(int n)>& temp_of,
                    std::FILE* (*open_stream)(int fd), NewFile* out) {
  for (int n = 0; n < kTemporaryTries; ++n) {
    out->temp = temp_of(n);
    const HandleAndName at = at_of(f, out->temp);
    const int fd = openat(at.dirfd, at.name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    // From here on, a set-up step that fails removes the file just made,
    // and only that file: whatever else stands at its name by then stays.
    int err = setup_fault != nullptr ? setup_fault() : 0;
    if (err == 0 && !open_file_id(fd, &out->id)) err = errno != 0 ? errno : EIO;
    out->fp = err == 0 ? open_stream(fd) : nullptr;
    if (out->fp != nullptr) return 0;
    if (err == 0) err = errno != 0 ? errno : EIO;
    if (FileId mine; open_file_id(fd, &mine)) remove_checked(f, out->temp, mine);
    ::close(fd);
    return err;
  }
  return EEXIST;
}

// ---------------------------------------------------------------------------
// Renames that replace only the file checked.

int rename_undoably(const OutFolder& f, const std::string& temp, const std::string& path,
                    const FileId& id, const struct stat* checked, Renamed* r) {
  *r = Renamed{temp, path, id, "", false};
  if (rename_hook != nullptr)
    if (const int fault = rename_hook(path); fault != 0) return fault;
  if (checked == nullptr) return move_no_replace(f, temp, path);
  const HandleAndName from = at_of(f, temp), to = at_of(f, path);
  if (output_renameat2(from.dirfd, from.name.c_str(), to.dirfd, to.name.c_str(),
                       RENAME_EXCHANGE) == 0) {
    r->exchanged = true;
    r->aside = temp;
  } else {
    const int err = unsupported(errno) ? move_aside(f, path, &r->aside) : errno;
    if (err != 0) return err == ENOENT ? EEXIST : err;  // the name emptied meanwhile: check it again
  }
  // The checked file, and still a plain file of its own: what the caller's
  // check found of that inode (not the raw file of a run, say) still holds.
  struct stat back{};
  const bool same = stat_entry(f, r->aside, &back) == 0 && S_ISREG(back.st_mode) &&
                    back.st_nlink == 1 && same_file(back, *checked);
  int err = EEXIST;
  if (same) {
    err = r->exchanged ? 0 : move_no_replace(f, temp, path);
    if (err == 0) return 0;
  }
  if (r->exchanged)
    undo_rename(f, *r);
  else
    put_back(f, r->aside, path);
  return err;
}

void undo_rename(const OutFolder& f, const Renamed& r) {
  if (!holds_file_at(f, r.path, r.id)) return;
  if (r.exchanged) {
    const HandleAndName from = at_of(f, r.temp), to = at_of(f, r.path);
    output_renameat2(to.dirfd, to.name.c_str(), from.dirfd, from.name.c_str(), RENAME_EXCHANGE);
    return;
  }
  if (move_no_replace(f, r.path, r.temp) == 0 && !r.aside.empty()) put_back(f, r.aside, r.path);
}

void keep_rename(const OutFolder& f, const Renamed& r) {
  if (r.aside.empty()) return;
  const HandleAndName at = at_of(f, r.aside);
  unlinkat(at.dirfd, at.name.c_str(), 0);
}

// ---------------------------------------------------------------------------
// Removal of a checked file.

Removal remove_checked(const OutFolder& f, const std::string& path, const FileId& id) {
  if (!holds_file_at(f, path, id)) {
    struct stat st{};
    const int err = stat_entry(f, path, &st);
    if (err == 0) return Removal::replaced;
    return err == ENOENT ? Removal::gone : Removal::failed;
  }
  if (removal_hook != nullptr) removal_hook(path);
  std::string aside;
  if (const int err = move_aside(f, path, &aside); err != 0)
    return err == ENOENT ? Removal::gone : Removal::failed;
  if (!holds_file_at(f, aside, id)) {
    put_back(f, aside, path);
    return Removal::replaced;
  }
  const HandleAndName at = at_of(f, aside);
  if (unlinkat(at.dirfd, at.name.c_str(), 0) == 0) return Removal::removed;
  put_back(f, aside, path);
  return Removal::failed;
}

// ---------------------------------------------------------------------------
// Test seams.

void set_output_setup_fault(int (*fault)()) { setup_fault = fault; }

void set_output_rename_hook(int (*hook)(const std::string& path)) { rename_hook = hook; }

void set_output_removal_hook(void (*hook)(const std::string& path)) { removal_hook = hook; }
