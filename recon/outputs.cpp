// Every file the run creates: the output folder, temporary names, creation,
// placement, the record of what was written and every removal.
#include "outputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "errnostream.h"
#include "failure.h"
#include "names.h"
#include "params.h"
#include "plan.h"
#include "shell.h"

RenameCall output_renameat2 = ::renameat2;

namespace {

// ---------------------------------------------------------------------------
// The output folder and the names in it.

// The run's output folder, opened once.  O_PATH: creating, checking and
// removing names through it needs only the folder's search permission.
struct OutputFolder {
  bool open = false;
  std::string path;  // as the output base name gives it: "" or ending in '/'
  int fd = -1;
  FileId id;
};
OutputFolder folder;

// The folder part `path` of the output base name as it is shown, and opened
// by path: "." for the current folder.
std::string shown_folder(const std::string& path) { return path.empty() ? "." : path; }

// Opens the folder part `path` of the output base name ("" for the current
// folder, else ending in '/'); a folder that cannot be opened ends the run.
void open_output_folder(const std::string& path) {
  const std::string shown = shown_folder(path);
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

// An output path as the folder handle that reaches it and the name relative
// to that handle: paths in the output folder go through its handle, others
// (the field maps named B0 and the text dumps, in the current folder)
// through the current folder.
struct HandleAndName {
  int dirfd;
  std::string name;
};
HandleAndName output_at(const std::string& path) {
  auto [dir, name] = split_path(path);
  if (dir == folder.path) return {folder.fd, std::move(name)};
  return {AT_FDCWD, path};
}

// ---------------------------------------------------------------------------
// Whether a name may be replaced.

// The device and inode of the raw file that the run reads: the file it has
// open (fin), whatever name it has now, else the file at its name.
bool raw_file_stat(struct stat* raw) {
  if (fin != nullptr) return fstat(fileno(fin), raw) == 0;
  return !pfile.empty() && stat(pfile.c_str(), raw) == 0;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The entry described by st is the raw file.
bool is_raw_file(const struct stat& st) {
  struct stat raw{};
  return raw_file_stat(&raw) && same_file(raw, st);
}

// What the output name `path` holds (what_name_holds), and in *st the entry
// itself, no link followed.
NameHolds name_holds(const std::string& path, bool through_link, struct stat* st) {
  const HandleAndName at = output_at(path);
  if (fstatat(at.dirfd, at.name.c_str(), st, AT_SYMLINK_NOFOLLOW) != 0) return NameHolds::nothing;
  struct stat target = *st;
  if (through_link && S_ISLNK(st->st_mode) && fstatat(at.dirfd, at.name.c_str(), &target, 0) != 0)
    target = *st;
  if (is_raw_file(target)) return NameHolds::raw_file;
  if (!S_ISREG(st->st_mode) || st->st_nlink > 1) return NameHolds::not_own_file;
  return NameHolds::own_file;
}

// Right before a complete file is put at `path`: true when the name holds a
// file that may be replaced (the entry in *checked), false when it holds
// nothing; otherwise `refuse` runs first (the removal of what the run has
// pending) and the run ends.
bool check_replaceable(const std::string& path, void (*refuse)() = nullptr,
                       struct stat* checked = nullptr) {
  struct stat st{};
  const NameHolds holds = name_holds(path, false, checked != nullptr ? checked : &st);
  if (holds == NameHolds::nothing || holds == NameHolds::own_file)
    return holds == NameHolds::own_file;
  if (refuse != nullptr) refuse();
  refuse_output_name(path, holds);
}

[[noreturn]] void temporary_replaced(const std::string& temp, const std::string& path) {
  fail("%s no longer holds this run's %s: nothing was put in its place\n", temp.c_str(),
       path.c_str());
}

// Checks, right before the complete temporary `temp` (identity id) is
// renamed to `path`, what `path` holds and that `temp` still holds the run's
// file.  Otherwise the run ends (message, fail_exit).  True when `path`
// holds a file that may be replaced (the entry in *checked).
bool check_rename(const std::string& temp, const std::string& path, const FileId& id,
                  struct stat* checked) {
  const bool replacing = check_replaceable(path, nullptr, checked);
  if (!holds_file(temp, id)) temporary_replaced(temp, path);
  return replacing;
}

// ---------------------------------------------------------------------------
// Temporary names, creation and renames.

// Names tried for a temporary before the run gives up (EEXIST).
constexpr int kTemporaryTries = 1000;

// The n-th try of the temporary name that begins with `stem`: the stem, this
// process's id, the try's number after the first, then the suffix "tmp".
std::string temporary_name(const std::string& stem, int n) {
  return stem + "." + std::to_string(static_cast<long long>(getpid())) +
         (n == 0 ? std::string() : "." + std::to_string(n)) + ".tmp";
}

// The n-th temporary name of an image in the folder `dir`.  It begins with a
// dot, or, where the output base name itself begins with one and would take
// it in, with '_': no name of the run's volume patterns and clean-up (the
// base name followed by a dot) begins it.
std::string image_temporary(const std::string& dir, int n) {
  std::string t = temporary_name(".tovan", n);
  if (named_after_base(t)) t.insert(0, "_");
  return dir + t;
}

// The n-th temporary name of a text dump: beside it, so that the rename
// stays within the folder.
std::string dump_temporary(const std::string& name, int n) { return temporary_name(name, n); }

int (*setup_fault)() = nullptr;
int (*rename_hook)(const std::string&) = nullptr;
void (*removal_hook)(const std::string&) = nullptr;

// The test seam's result for the rename onto `path`: 0 to go on, else the
// errno of a failed rename.
int rename_fault(const std::string& path) { return rename_hook != nullptr ? rename_hook(path) : 0; }

// The file system cannot rename that way (an exchange, a rename that refuses
// to replace).
bool unsupported(int err) { return err == EINVAL || err == ENOSYS; }

enum class Removal {
  removed,   // the name held the file and was removed
  gone,      // nothing is at the name any more
  replaced,  // the name holds another file now: left alone
  failed,    // it could not be removed
};
Removal remove_output(const std::string& path, const FileId& id);

// Gives the file at `from` the name `to`, never replacing what `to` holds
// (EEXIST then): a rename that refuses to replace, or, where the file system
// has none, a second name made with link (which never replaces either) and
// the first name removed.  -1, with errno set, when it cannot be done.
int move_no_replace(const std::string& from_path, const std::string& to_path) {
  const HandleAndName from = output_at(from_path), to = output_at(to_path);
  if (output_renameat2(from.dirfd, from.name.c_str(), to.dirfd, to.name.c_str(),
                       RENAME_NOREPLACE) == 0)
    return 0;
  if (!unsupported(errno)) return -1;
  if (linkat(from.dirfd, from.name.c_str(), to.dirfd, to.name.c_str(), 0) != 0) return -1;
  if (unlinkat(from.dirfd, from.name.c_str(), 0) == 0) return 0;
  // The second name goes again, while it is the file still at `from`.
  const int err = errno;
  if (FileId id; output_id(from_path, &id)) remove_output(to_path, id);
  errno = err;
  return -1;
}

// Moves the entry at `path` to a free name of the run's own in its folder
// (*aside), never replacing anything there: a rename that refuses to
// replace, or, where the file system has none, a rename onto a name found
// free right before.  -1, with errno set, when it cannot be done (ENOENT:
// the name holds nothing).
int move_aside(const std::string& path, std::string* aside) {
  const HandleAndName from = output_at(path);
  const std::string dir = split_path(path).first;
  for (int n = 0; n < kTemporaryTries; ++n) {
    *aside = image_temporary(dir, n);
    const HandleAndName to = output_at(*aside);
    if (output_renameat2(from.dirfd, from.name.c_str(), to.dirfd, to.name.c_str(),
                         RENAME_NOREPLACE) == 0)
      return 0;
    if (errno == EEXIST) continue;
    if (!unsupported(errno)) return -1;
    struct stat st{};
    if (fstatat(to.dirfd, to.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
    if (errno != ENOENT) return -1;
    return renameat(from.dirfd, from.name.c_str(), to.dirfd, to.name.c_str());
  }
  errno = EEXIST;
  return -1;
}

// Gives the entry moved aside to `aside` its name `path` back, unless that
// name holds something again: then it stays where it is, and the user is
// told where.
void put_back(const std::string& aside, const std::string& path) {
  if (move_no_replace(aside, path) != 0)
    report("What this run had moved away from %s could not be put back there (%s); it is at %s\n",
           path.c_str(), std::strerror(errno), aside.c_str());
}

// Removes `path` only while it holds the file `id`, a file the run created
// new (never the raw file, which is older and open all along).  A name that
// does not hold it is left untouched; one that does is first
// moved to a name of the run's own, where it is checked again and removed,
// so that a file put at `path` between the look and the removal is never
// the one removed: found at the run's name instead, it is put back.
Removal remove_output(const std::string& path, const FileId& id) {
  if (!holds_file(path, id)) {
    struct stat st{};
    const HandleAndName at = output_at(path);
    if (fstatat(at.dirfd, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return Removal::replaced;
    return errno == ENOENT ? Removal::gone : Removal::failed;
  }
  if (removal_hook != nullptr) removal_hook(path);
  std::string aside;
  if (move_aside(path, &aside) != 0) return errno == ENOENT ? Removal::gone : Removal::failed;
  if (!holds_file(aside, id)) {
    put_back(aside, path);
    return Removal::replaced;
  }
  const HandleAndName at = output_at(aside);
  if (unlinkat(at.dirfd, at.name.c_str(), 0) == 0) return Removal::removed;
  put_back(aside, path);
  return Removal::failed;
}

// A new file under the first free temporary name that `temp_of` gives
// (n = 0, 1, ...): never an existing entry, no link followed.  Gives the
// stream that `open_stream` makes on it, its name and the file's identity;
// null, with errno set, when none can be created or a step of its set-up
// fails (nothing is left then).
std::FILE* create_new_file(std::string (*temp_of)(const std::string&, int),
                           const std::string& base, std::FILE* (*open_stream)(int fd),
                           std::string* temp, FileId* id) {
  for (int n = 0; n < kTemporaryTries; ++n) {
    *temp = temp_of(base, n);
    const HandleAndName at = output_at(*temp);
    const int fd = openat(at.dirfd, at.name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    // From here on, a set-up step that fails removes the file just made,
    // and only that file: whatever else stands at its name by then stays.
    int err = setup_fault != nullptr ? setup_fault() : 0;
    if (err == 0 && !open_file_id(fd, id)) err = errno != 0 ? errno : EIO;
    std::FILE* fp = err == 0 ? open_stream(fd) : nullptr;
    if (fp != nullptr) return fp;
    if (err == 0) err = errno;
    if (FileId mine; open_file_id(fd, &mine)) remove_output(*temp, mine);
    ::close(fd);
    errno = err;
    return nullptr;
  }
  errno = EEXIST;
  return nullptr;
}

// A rename of a temporary onto its name that can be undone until it is kept.
// An earlier file at the name stays whole until keep_rename removes it: it
// is exchanged with the temporary in one step, or, where the file system
// cannot exchange, moved aside to a name of the run's own before the
// temporary takes the free name.
struct Renamed {
  std::string temp, path;
  FileId id;               // the run's file
  std::string aside;       // where the earlier file is now; "" when there was none
  bool exchanged = false;  // aside is temp: the two changed places in one step
};

// Puts the earlier file back at its name and the run's file at the
// temporary: only while the name holds the run's file.
void undo_rename(const Renamed& r) {
  if (!holds_file(r.path, r.id)) return;
  if (r.exchanged) {
    const HandleAndName from = output_at(r.temp), to = output_at(r.path);
    output_renameat2(to.dirfd, to.name.c_str(), from.dirfd, from.name.c_str(), RENAME_EXCHANGE);
    return;
  }
  if (move_no_replace(r.path, r.temp) == 0 && !r.aside.empty()) put_back(r.aside, r.path);
}

// Renames temp to path; false, with errno set, when it cannot be done.
// `checked` is the entry that the last check found at path and may be
// replaced, null when it found nothing.  Nothing else is ever replaced:
// an entry that appears at an empty name makes the rename fail; where a
// file was checked, what leaves the name is looked at, and anything but the
// checked file (a link, the raw file, another file put there meanwhile) goes
// back.  errno is EEXIST then, so that the caller checks the name again.
bool rename_undoably(const std::string& temp, const std::string& path, const FileId& id,
                     const struct stat* checked, Renamed* r) {
  *r = Renamed{temp, path, id, "", false};
  if (const int fault = rename_fault(path); fault != 0) {
    errno = fault;
    return false;
  }
  if (checked == nullptr) return move_no_replace(temp, path) == 0;
  const HandleAndName from = output_at(temp), to = output_at(path);
  if (output_renameat2(from.dirfd, from.name.c_str(), to.dirfd, to.name.c_str(),
                       RENAME_EXCHANGE) == 0) {
    r->exchanged = true;
    r->aside = temp;
  } else if (!unsupported(errno) || move_aside(path, &r->aside) != 0) {
    if (errno == ENOENT) errno = EEXIST;  // the name emptied meanwhile: check it again
    return false;
  }
  // The checked file, and still a plain file of its own: the same inode
  // cannot have become the raw file or anything but a regular file.
  const HandleAndName at = output_at(r->aside);
  struct stat back{};
  const bool same = fstatat(at.dirfd, at.name.c_str(), &back, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISREG(back.st_mode) && back.st_nlink == 1 && same_file(back, *checked);
  if (same && (r->exchanged || move_no_replace(temp, path) == 0)) return true;
  const int err = same ? errno : EEXIST;
  if (r->exchanged)
    undo_rename(*r);
  else
    put_back(r->aside, path);
  errno = err;
  return false;
}

// Removes the earlier file that the rename replaced, from the name of the
// run's own where it was checked.
void keep_rename(const Renamed& r) {
  if (r.aside.empty()) return;
  const HandleAndName at = output_at(r.aside);
  unlinkat(at.dirfd, at.name.c_str(), 0);
}

// ---------------------------------------------------------------------------
// The record of what the run wrote.

// A text dump of -saveraw: written under a temporary name of its own and
// renamed to its name once complete.
struct Dump {
  std::string name, temp;
  FileId id;
  bool placed = false;  // renamed to its name
};

// The image file being written: its name, temporary name and plan position.
struct PendingImage {
  bool open = false;
  std::string path, temp;
  FileId id;
  std::int64_t pos = -1;
};

// What the run has written.  An image written is one bit of its plan
// position: a run of millions of images keeps one bit per image file,
// whatever the names; the identities of the files written grow with the
// files on disk.
struct OutputRecord {
  bool reconstructing = false;  // images are being written: a failure removes them
  std::int64_t files = 0;       // planned image files
  std::vector<std::uint64_t> written;  // one bit per planned file
  std::vector<Output> outputs;         // the files written, as created
  bool outputs_sorted = true;          // outputs in order of position
  std::vector<Dump> dumps;             // text dumps the run created (-saveraw)
  PendingImage pending;                // the image file being written

  bool was_written(std::int64_t pos) const {
    return (written[static_cast<std::size_t>(pos) / 64] >> (pos % 64)) & 1U;
  }
  void mark_written(std::int64_t pos) {
    written[static_cast<std::size_t>(pos) / 64] |= std::uint64_t{1} << (pos % 64);
  }
};
OutputRecord record;

// Removes the image file being written, keeping errno; nothing when there
// is none.
void remove_pending_image() {
  if (!record.pending.open) return;
  const int err = errno;
  const PendingImage p = record.pending;
  record.pending = PendingImage{};
  remove_output(p.temp, p.id);
  errno = err;
}

// The failure clean-up: while the images are being written, a failure
// removes the files this run wrote.
void remove_files_of_failed_run() {
  if (!record.reconstructing) return;
  record.reconstructing = false;
  remove_run_files();
}

// The reset of the run parameters: the record is forgotten and the folder
// closed.
void reset_outputs() {
  record = OutputRecord{};
  close_output_folder();
}

// The specified message, then the file and the system's reason.
[[noreturn]] void cannot_open(const std::string& fname, int err) {
  fail("Can't open %s!\n%s: %s\n", fname.c_str(), fname.c_str(), std::strerror(err));
}
[[noreturn]] void cannot_write(const std::string& fname, int err) {
  fail("Can't write file!\n%s: %s\n", fname.c_str(), std::strerror(err));
}


}  // namespace

// ---------------------------------------------------------------------------
// The run's outputs as a whole.

void begin_outputs() {
  const RunPlan& plan = run_plan();
  if (!plan.active) fail("The run's outputs were begun before its plan was made\n");
  close_output_folder();
  record = OutputRecord{};
  record.files = plan.files;
  record.written.assign(static_cast<std::size_t>((plan.files + 63) / 64), 0);
  // From here on the run's outputs are made in this folder, whatever its
  // path leads to later.
  open_output_folder(split_path(outfile).first);
  add_reset_hook(reset_outputs);
  set_failure_cleanup(remove_files_of_failed_run);
}

void begin_reconstruction() { record.reconstructing = true; }

void finish_reconstruction() { record.reconstructing = false; }

void remove_run_files() {
  remove_pending_image();  // an image or field map not yet renamed to its name
  const RemovalCount images = remove_written([](const std::string&, std::int64_t) { return true; });
  record.outputs.clear();
  std::fill(record.written.begin(), record.written.end(), 0);
  if (images.removed > 0)
    report(images.removed == 1 ? "The %zu image file that this run had written was removed.\n"
                               : "The %zu image files that this run had written were removed.\n",
           images.removed);
  // The unfinished dumps go silently: their names still hold what they
  // held.  Placed dumps are the run's result and stay.
  std::size_t left = images.left;
  for (const Dump& d : record.dumps)
    if (!d.placed && remove_output(d.temp, d.id) == Removal::replaced) ++left;
  record.dumps.clear();
  if (left > 0)
    report(left == 1 ? "%zu of this run's file names now holds another file, which was left alone.\n"
                     : "%zu of this run's file names now hold other files, which were left alone.\n",
           left);
}

// ---------------------------------------------------------------------------
// The output folder.

std::string output_folder_shown() { return shown_folder(folder.path); }

bool output_folder_moved() {
  struct stat st{};
  return stat(shown_folder(folder.path).c_str(), &st) != 0 || folder_id(st) != folder.id;
}

bool for_each_output_folder_entry(const std::function<bool(const std::string&)>& fn) {
  // The folder handle is O_PATH (a write-only folder can be written in); its
  // entries are read through a handle of their own, which needs read
  // permission.
  const int fd = openat(folder.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

bool output_folder_is_current() {
  struct stat here{};
  if (stat(".", &here) != 0) return false;
  return folder_id(here) == folder.id;
}

// ---------------------------------------------------------------------------
// Whether a name may be replaced.

NameHolds what_name_holds(const std::string& path, bool through_link) {
  struct stat st{};
  return name_holds(path, through_link, &st);
}

void refuse_output_name(const std::string& path, NameHolds holds) {
  if (holds == NameHolds::raw_file)
    fail("The output file %s would overwrite the raw file %s\n", path.c_str(), pfile.c_str());
  fail(
      "%s is not a plain file of its own (a link, a folder, a FIFO or a file with other "
      "names): writing there would change another file\n",
      path.c_str());
}

// ---------------------------------------------------------------------------
// Image files.

std::FILE* create_image_file(std::int64_t pos, const std::string& fname) {
  // Only the run's own files, each once.
  if (pos < 0 || pos >= record.files)
    fail("%s: not one of this run's image files\n", fname.c_str());
  if (record.was_written(pos)) fail("%s: this run already wrote this image file\n", fname.c_str());
  remove_pending_image();
  PendingImage p{true, fname, "", FileId{}, pos};
  std::FILE* fp = create_new_file(
      image_temporary, split_path(fname).first, [](int fd) { return fdopen(fd, "wb"); }, &p.temp,
      &p.id);
  if (fp == nullptr) cannot_open(fname, errno);
  record.pending = std::move(p);
  return fp;
}

void image_write_failed(std::FILE*& fp, int err) {
  if (fp != nullptr) std::fclose(fp);
  fp = nullptr;
  const std::string fname = record.pending.path;
  remove_pending_image();
  cannot_write(fname, err);
}

void close_image_file(std::FILE*& fp) {
  const bool closed = std::fclose(fp) == 0;
  fp = nullptr;
  if (closed) return;
  const int err = errno;
  const std::string fname = record.pending.path;
  remove_pending_image();
  cannot_write(fname, err);
}

void place_image_file() {
  const PendingImage p = record.pending;
  // Right before the rename: what the name holds may be replaced, and the
  // temporary is still the run's file.  What the name holds goes only when
  // it is the file just checked; an entry that appears meanwhile, or that
  // is found in place of the checked one, is checked again.
  Renamed r;
  for (int tries = 0;; ++tries) {
    struct stat checked{};
    const bool replacing = check_replaceable(p.path, [] { remove_pending_image(); }, &checked);
    if (!holds_file(p.temp, p.id)) {
      record.pending = PendingImage{};
      temporary_replaced(p.temp, p.path);
    }
    if (rename_undoably(p.temp, p.path, p.id, replacing ? &checked : nullptr, &r)) break;
    if (errno == EEXIST && tries < 3) continue;
    const int err = errno;
    remove_pending_image();
    cannot_open(p.path, err);
  }
  record.pending = PendingImage{};
  keep_rename(r);
  record_image(p.pos, p.path, p.id);
}

void record_image(std::int64_t pos, const std::string& path, const FileId& id) {
  if (pos < 0 || pos >= record.files) return;
  record.mark_written(pos);
  if (!record.outputs.empty() && record.outputs.back().pos > pos) record.outputs_sorted = false;
  // A name that no longer holds the file keeps an empty stamp: the checks
  // before and after the volumes find the file gone from its name anyway.
  FileId now;
  FileStamp stamp;
  if (!output_stamp(path, &now, &stamp) || now != id) stamp = FileStamp{};
  record.outputs.push_back({pos, id, stamp});
}

void set_output_setup_fault(int (*fault)()) { setup_fault = fault; }

void set_output_rename_hook(int (*hook)(const std::string& path)) { rename_hook = hook; }

void set_output_removal_hook(void (*hook)(const std::string& path)) { removal_hook = hook; }

// ---------------------------------------------------------------------------
// The text dumps.

std::FILE* create_dump(const std::string& name) {
  check_replaceable(name);
  Dump d;
  d.name = name;
  std::FILE* fp = create_new_file(dump_temporary, name, errno_keeping_stream, &d.temp, &d.id);
  if (fp == nullptr) cannot_open(name, errno);
  record.dumps.push_back(std::move(d));
  return fp;
}

void finish_dump(std::FILE*& fp, const std::string& name) {
  // The first write that failed tells why, also when a later flush worked.
  int err = stream_error(fp);
  const bool bad = std::ferror(fp) != 0;
  const bool closed = std::fclose(fp) == 0;
  if (!closed && err == 0) err = errno;
  fp = nullptr;
  if (bad || !closed) {
    if (err != 0)
      fail("Can't write %s!\n%s: %s\n", name.c_str(), name.c_str(), std::strerror(err));
    fail("Can't write %s!\n", name.c_str());
  }
}

void place_dumps() {
  // Both names and both temporaries are checked before either is renamed.
  std::vector<struct stat> checked(record.dumps.size());
  std::vector<bool> replacing(record.dumps.size());
  for (std::size_t i = 0; i < record.dumps.size(); ++i) {
    const Dump& d = record.dumps[i];
    if (!d.placed) replacing[i] = check_rename(d.temp, d.name, d.id, &checked[i]);
  }
  // Each rename can be undone until all are done: when one fails, the dumps
  // renamed before it go back, and every name holds what it held.
  std::vector<Renamed> done;
  for (std::size_t i = 0; i < record.dumps.size(); ++i) {
    const Dump& d = record.dumps[i];
    if (d.placed) continue;
    Renamed r;
    if (!rename_undoably(d.temp, d.name, d.id, replacing[i] ? &checked[i] : nullptr, &r)) {
      const int err = errno;
      for (auto it = done.rbegin(); it != done.rend(); ++it) undo_rename(*it);
      // A name that came to hold what may not be replaced is named as such.
      if (err == EEXIST) check_replaceable(d.name);
      fail("Can't rename %s to %s: %s\n", d.temp.c_str(), d.name.c_str(), std::strerror(err));
    }
    done.push_back(r);
  }
  for (Dump& d : record.dumps) d.placed = true;
  for (const Renamed& r : done) keep_rename(r);
}

void for_each_dump_temporary(const std::string& name,
                             const std::function<bool(const std::string&)>& fn) {
  for (int n = 0; n < kTemporaryTries; ++n)
    if (!fn(dump_temporary(name, n))) return;
}

// ---------------------------------------------------------------------------
// The record of the images written.

void for_each_output(
    const std::function<void(const std::string&, const FileId&, std::int64_t)>& fn) {
  // The record keeps positions, not names: a run may write millions of files.
  for (const Output& o : record.outputs) fn(plan_file_name(o.pos), o.id, o.pos);
}

void for_each_written_record(const std::function<void(const Output&)>& fn) {
  for (const Output& o : record.outputs) fn(o);
}

const Output* written_output(std::int64_t pos) {
  std::vector<Output>& out = record.outputs;
  if (!record.outputs_sorted) {
    std::sort(out.begin(), out.end(), [](const Output& lhs, const Output& rhs) { return lhs.pos < rhs.pos; });
    record.outputs_sorted = true;
  }
  const auto it = std::lower_bound(out.begin(), out.end(), pos,
                                   [](const Output& o, std::int64_t p) { return o.pos < p; });
  return it != out.end() && it->pos == pos ? &*it : nullptr;
}

void for_each_written_volume(const std::function<void(int, int)>& fn) {
  const VolumeCounts counts = plan_volume_counts();
  const std::size_t coils = counts.receivers, echoes = counts.echoes;
  std::vector<bool> seen(coils * echoes);  // receiver index major
  for (std::size_t w = 0; w < record.written.size(); ++w)
    for (std::uint64_t bits = record.written[w]; bits != 0; bits &= bits - 1) {
      const PlanVolume v = plan_volume(static_cast<std::int64_t>(w * 64) + std::countr_zero(bits));
      if (v.receiver >= 0)
        seen[static_cast<std::size_t>(v.receiver) * echoes + static_cast<std::size_t>(v.echo)] =
            true;
    }
  for (std::size_t v = 0; v < coils; ++v)
    for (std::size_t e = 0; e < echoes; ++e)
      if (seen[v * echoes + e]) fn(static_cast<int>(v), static_cast<int>(e));
}

std::size_t output_record_bytes() {
  std::size_t n = sizeof(OutputRecord) + record.written.capacity() * sizeof(std::uint64_t) +
                  record.outputs.capacity() * sizeof(Output) +
                  record.dumps.capacity() * sizeof(Dump);
  for (const Dump& d : record.dumps) n += d.name.capacity() + d.temp.capacity();
  return n;
}

RemovalCount remove_written(const std::function<bool(const std::string&, std::int64_t)>& chosen) {
  RemovalCount count;
  for_each_output([&](const std::string& f, const FileId& id, std::int64_t pos) {
    if (!chosen(f, pos)) return;
    switch (remove_output(f, id)) {
      case Removal::removed: ++count.removed; break;
      case Removal::failed: ++count.failed; break;
      case Removal::replaced: ++count.left; break;
      case Removal::gone: break;
    }
  });
  return count;
}

// ---------------------------------------------------------------------------
// Identities at output names.

bool output_id(const std::string& path, FileId* id) {
  const HandleAndName at = output_at(path);
  return regular_file_id(at.dirfd, at.name.c_str(), AT_SYMLINK_NOFOLLOW, id);
}

bool output_stamp(const std::string& path, FileId* id, FileStamp* stamp) {
  const HandleAndName at = output_at(path);
  return regular_file_id(at.dirfd, at.name.c_str(), AT_SYMLINK_NOFOLLOW, id, stamp);
}

bool holds_file(const std::string& path, const FileId& id) {
  FileId now;
  return output_id(path, &now) && now == id;
}
