// A folder held by a handle, and the file operations made through it.
#include "outfolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "shell.h"

RenameCall output_renameat2 = ::renameat2;
UnlinkCall output_unlinkat = ::unlinkat;
LinkCall output_linkat = ::linkat;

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

// The identity of the entry at `path`, whatever its kind, no link followed.
// 0 or the errno of the read.
int entry_id_at(const OutFolder& f, const std::string& path, FileId* id) {
  const HandleAndName at = at_of(f, path);
  mode_t mode = 0;
  return entry_id(at.dirfd, at.name.c_str(), AT_SYMLINK_NOFOLLOW, id, &mode);
}

// What `path` holds, against the file `id`: 0 when it is that file, EEXIST
// when it is another entry, ENOENT when there is none, else the errno of an
// identity that could not be read.
int holding(const OutFolder& f, const std::string& path, const FileId& id) {
  FileId now;
  if (const int err = entry_id_at(f, path, &now); err != 0) return err;
  return now == id ? 0 : EEXIST;
}

// Removes the name `path` while it holds the file `id`, checked right
// before: only where no rename can move it aside first (see
// move_no_replace).  0, or what holding says, or the errno of the unlink.
int unlink_holding(const OutFolder& f, const std::string& path, const FileId& id) {
  if (const int err = holding(f, path, id); err != 0) return err;
  const HandleAndName at = at_of(f, path);
  return output_unlinkat(at.dirfd, at.name.c_str(), 0) == 0 ? 0 : errno;
}

// The file system cannot rename that way (an exchange, a rename that refuses
// to replace).
bool unsupported(int err) { return err == EINVAL || err == ENOSYS; }

// Gives the entry at `from` the name `to`, never replacing what `to` holds
// (EEXIST then): a rename that refuses to replace, or, where the file system
// has none, a second name made with link (which never replaces either) and
// the first name removed while it still holds that entry.  Where the file
// system has no hard links either, the link's errno stops it.  0 or errno.
// A link whose move can be neither finished nor undone leaves the entry
// with both names, which the folder's not_put_back is told (*told then).
int move_no_replace(const OutFolder& f, const std::string& from_path, const std::string& to_path,
                    bool* told = nullptr) {
  const HandleAndName from = at_of(f, from_path), to = at_of(f, to_path);
  if (output_renameat2(from.dirfd, from.name.c_str(), to.dirfd, to.name.c_str(),
                       RENAME_NOREPLACE) == 0)
    return 0;
  if (!unsupported(errno)) return errno;
  if (output_linkat(from.dirfd, from.name.c_str(), to.dirfd, to.name.c_str(), 0) != 0)
    return errno;
  // The entry now has both names: the one just made tells which it is, and
  // the first name goes while it holds that entry.
  FileId id;
  int err = entry_id_at(f, to_path, &id);
  if (err == 0) {
    err = unlink_holding(f, from_path, id);
    // A first name that holds another entry by now, or none, no longer names
    // the entry moved: that is at `to` alone.
    if (err == 0 || err == EEXIST || err == ENOENT) return 0;
  }
  // The move is undone, as the second name's identity could not be read or
  // the first name could not be removed (err is not 0 here).  The first name
  // tells which entry was moved, whichever step failed, and the second name
  // goes again while it holds that entry (one that holds another entry by
  // now, or none, is no longer the run's).
  int undo = entry_id_at(f, from_path, &id);
  if (undo == 0) undo = unlink_holding(f, to_path, id);
  if (undo != 0 && undo != EEXIST && undo != ENOENT) {
    if (f.not_put_back != nullptr) f.not_put_back(from_path, to_path, undo, true);
    if (told != nullptr) *told = true;
  }
  return err;
}

// Moves the entry at `path` to a free name of the folder's own (*aside),
// never replacing anything there.  0 or errno (ENOENT: the name holds
// nothing).
int move_aside(const OutFolder& f, const std::string& path, std::string* aside) {
  const std::string dir = split_path(path).first;
  for (int n = 0; n < kTemporaryTries; ++n) {
    *aside = folder_temporary_name(f, dir, n);
    const int err = move_no_replace(f, path, *aside);
    if (err != EEXIST) return err;
  }
  return EEXIST;
}

// Gives the entry moved aside to `aside` its name `path` back, unless that
// name holds something again: then it stays where it is, and the folder's
// user is told where.  0 or the errno of the failed move back.
int put_back(const OutFolder& f, const std::string& aside, const std::string& path) {
  bool told = false;
  const int err = move_no_replace(f, aside, path, &told);
  if (err != 0 && !told && f.not_put_back != nullptr) f.not_put_back(path, aside, err, false);
  return err;
}

// Exchanges the entries at `a` and `b` in one step.  0 or errno.
int exchange(const OutFolder& f, const std::string& a, const std::string& b) {
  const HandleAndName from = at_of(f, a), to = at_of(f, b);
  return output_renameat2(from.dirfd, from.name.c_str(), to.dirfd, to.name.c_str(),
                          RENAME_EXCHANGE) == 0
             ? 0
             : errno;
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
  f->id = stat_id(st);
  return 0;
}

void close_folder(OutFolder* f) {
  if (f->fd >= 0) ::close(f->fd);
  *f = OutFolder{};
}

bool folder_moved(const OutFolder& f) {
  struct stat st{};
  return stat(folder_shown(f.path).c_str(), &st) != 0 || stat_id(st) != f.id;
}

bool folder_is_current(const OutFolder& f) {
  struct stat here{};
  if (stat(".", &here) != 0) return false;
  return stat_id(here) == f.id;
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
  // Only readdir's errno tells a listing that failed: fn may leave one of
  // its own (a look at an entry that fell back to another call, say).
  int err = 0;
  for (;;) {
    errno = 0;
    const dirent* ent = readdir(d);
    if (ent == nullptr) {
      err = errno;
      break;
    }
    const std::string entry = ent->d_name;
    if (entry == "." || entry == "..") continue;
    if (!fn(entry)) break;
  }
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
  return holding(f, path, id) == 0;
}

// ---------------------------------------------------------------------------
// Temporary names and new files.

std::string temporary_name(const std::string& stem, int n) {
  return stem + "." + std::to_string(static_cast<long long>(getpid())) +
         (n == 0 ? std::string() : "." + std::to_string(n)) + ".tmp";
}

std::string folder_temporary_name(const OutFolder& f, const std::string& dir, int n) {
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
    if (err == 0) err = open_file_id(fd, &out->id);
    if (err == 0) {
      out->fp = open_stream(fd);
      if (out->fp != nullptr) return 0;
      err = errno;  // open_stream sets it
    }
    // The file is told by its descriptor, still open; one whose identity
    // cannot be read at all, or that cannot be removed, stays.
    FileId mine;
    out->left = open_file_id(fd, &mine) != 0 || remove_checked(f, out->temp, mine) == Removal::failed;
    ::close(fd);
    return err;
  }
  return EEXIST;
}

// ---------------------------------------------------------------------------
// Renames that replace only the file checked.

int rename_undoably(const OutFolder& f, const std::string& temp, const std::string& path,
                    const FileId& id, const FileId* checked, Renamed* r) {
  *r = Renamed{temp, path, id, "", false, FileId{}};
  if (rename_hook != nullptr)
    if (const int fault = rename_hook(path); fault != 0) return fault;
  if (checked == nullptr) return move_no_replace(f, temp, path);
  if (exchange(f, temp, path) == 0) {
    r->exchanged = true;
    r->aside = temp;
  } else {
    const int err = unsupported(errno) ? move_aside(f, path, &r->aside) : errno;
    if (err == ENOENT) {
      // The name emptied since the caller's check: the file takes it as an
      // empty name is taken, never replacing what appears there meanwhile.
      // A temporary gone too is the caller's to find when it checks again.
      r->aside.clear();
      const int moved = move_no_replace(f, temp, path);
      return moved == ENOENT ? EEXIST : moved;
    }
    if (err != 0) return err;
  }
  // The checked file (its birth time too, where the system gives one), and
  // still a plain file of its own: what the caller's check found of that
  // inode (not the raw file of a run, say) still holds.
  FileId now;
  struct stat back{};
  const bool same = entry_id_at(f, r->aside, &now) == 0 && now == *checked &&
                    stat_entry(f, r->aside, &back) == 0 && S_ISREG(back.st_mode) &&
                    back.st_nlink == 1 && stat_id(back) == now;
  int err = EEXIST;
  if (same) {
    r->earlier = now;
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
  // What left the name was never the renamed file: the earlier file goes
  // back to the name where the name is free again.
  const auto earlier_back = [&](int err) {
    if (r.aside.empty()) return;
    if (err == ENOENT) err = put_back(f, r.aside, r.path);
    else if (f.not_put_back != nullptr) f.not_put_back(r.path, r.aside, err, false);
  };
  if (const int err = holding(f, r.path, r.id); err != 0) return earlier_back(err);
  if (r.exchanged) {
    if (const int err = exchange(f, r.path, r.temp); err != 0) return earlier_back(err);
    // An entry put at the name between the look and the exchange went to
    // the temporary: the two change places again.
    if (const int err = holding(f, r.temp, r.id); err != 0 && err != ENOENT) {
      if (const int back = exchange(f, r.path, r.temp); back != 0) {
        // The earlier file is at its name; the entry stays at the temporary.
        if (f.not_put_back != nullptr) f.not_put_back(r.path, r.temp, back, false);
        return;
      }
      earlier_back(EEXIST);
    }
    return;
  }
  if (const int err = move_no_replace(f, r.path, r.temp); err != 0) return earlier_back(err);
  // As with the exchange: anything but the renamed file goes back.
  if (const int err = holding(f, r.temp, r.id); err != 0 && err != ENOENT) {
    put_back(f, r.temp, r.path);
    return earlier_back(EEXIST);
  }
  earlier_back(ENOENT);
}

Removal keep_rename(const OutFolder& f, const Renamed& r, int* why) {
  if (r.aside.empty()) return Removal::gone;
  return remove_checked(f, r.aside, r.earlier, why);
}

std::string folder_waiting_name(const OutFolder& f, const std::string& dir, std::int64_t key,
                                int n) {
  std::string t = ".tovan." + std::to_string(static_cast<long long>(getpid())) + "." +
                  std::to_string(static_cast<long long>(key)) +
                  (n == 0 ? std::string() : "." + std::to_string(n)) + ".earlier";
  if (f.reserved != nullptr && f.reserved(t)) t.insert(0, "_");
  return dir + t;
}

int wait_aside(const OutFolder& f, Renamed* r, const std::function<std::string(int n)>& wait_of) {
  for (int n = 0; n < kTemporaryTries; ++n) {
    const std::string to = wait_of(n);
    const int err = move_no_replace(f, r->aside, to);
    if (err == EEXIST) continue;
    if (err == 0) {
      r->aside = to;
      r->exchanged = false;
    }
    return err;
  }
  return EEXIST;
}

int put_earlier_back(const OutFolder& f, const std::string& aside, const std::string& path,
                     const FileId& earlier) {
  // What waits there is looked at first: anything but the earlier file
  // stays where it is.
  if (const int err = holding(f, aside, earlier); err != 0) {
    if (f.not_put_back != nullptr) f.not_put_back(path, aside, err, false);
    return err;
  }
  return put_back(f, aside, path);
}

// ---------------------------------------------------------------------------
// Removal of a checked file.

Removal remove_checked(const OutFolder& f, const std::string& path, const FileId& id, int* why) {
  const auto failed = [why](int err) {
    if (why != nullptr) *why = err;
    return Removal::failed;
  };
  const auto removal_of = [&](int err) {
    return err == ENOENT ? Removal::gone : err == EEXIST ? Removal::other_entry : failed(err);
  };
  if (const int err = holding(f, path, id); err != 0) return removal_of(err);
  if (removal_hook != nullptr) removal_hook(path);
  std::string aside;
  if (const int err = move_aside(f, path, &aside); err != 0)
    return err == ENOENT ? Removal::gone : failed(err);  // EEXIST: no free name of its own
  if (const int err = holding(f, aside, id); err != 0) {
    if (err == ENOENT) return Removal::gone;  // taken from the name of the folder's own
    put_back(f, aside, path);
    return removal_of(err);
  }
  const HandleAndName at = at_of(f, aside);
  if (output_unlinkat(at.dirfd, at.name.c_str(), 0) == 0) return Removal::removed;
  const int err = errno;  // the put back sets errno of its own
  put_back(f, aside, path);
  return failed(err);
}

// ---------------------------------------------------------------------------
// Test seams.

void set_output_setup_fault(int (*fault)()) { setup_fault = fault; }

void set_output_rename_hook(int (*hook)(const std::string& path)) { rename_hook = hook; }

void set_output_removal_hook(void (*hook)(const std::string& path)) { removal_hook = hook; }
