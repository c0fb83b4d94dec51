// Every file the run creates: the run's output folder and its names, the
// checks of what a name holds, the record of what was written, the phases of
// the run, the clean-up and the messages.  The mechanism of creating, placing
// and removing a file is outfolder.cpp's.
#include "outputs.h"

#include <sys/stat.h>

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
#include "outfolder.h"
#include "params.h"
#include "plan.h"
#include "shell.h"

namespace {

// ---------------------------------------------------------------------------
// The output folder.

// The run's output folder, opened once.
OutFolder folder;

// Something that the folder layer moved away could not be put back: the
// run fails (placement ends at once; a removal's count fails it).
bool put_back_failed = false;

// What this run had moved away from `path` could not be put back; with
// `both`, what it was moving from `path` to `aside` has both names.
void not_put_back(const std::string& path, const std::string& aside, int err, bool both) {
  put_back_failed = true;
  if (both)
    report("What this run was moving from %s to %s has both names: the second could not be "
           "removed (%s)\n",
           path.c_str(), aside.c_str(), std::strerror(err));
  else
    report("What this run had moved away from %s could not be put back there (%s); it is at %s\n",
           path.c_str(), std::strerror(err), aside.c_str());
}

// Opens the folder part `path` of the output base name ("" for the current
// folder, else ending in '/'); a folder that cannot be opened ends the run.
// Its temporaries keep clear of the names that begin with the output base
// name followed by a dot (the volumes' patterns and the clean-up's).
void open_output_folder(const std::string& path) {
  OutFolder f;
  f.reserved = named_after_base;
  f.not_put_back = not_put_back;
  if (const int err = open_folder(path, &f); err != 0)
    fail("Can't open the output folder %s: %s\n", folder_shown(path).c_str(), std::strerror(err));
  folder = std::move(f);
}

// ---------------------------------------------------------------------------
// Whether a name may be replaced.

// The device and inode of the raw file that the run reads: the file it has
// open (fin), whatever name it has now, else the file at its name.
bool raw_file_stat(struct stat* raw) {
  if (fin != nullptr) return fstat(fileno(fin), raw) == 0;
  return !pfile.empty() && stat(pfile.c_str(), raw) == 0;
}

// The entry described by st is the raw file.
bool is_raw_file(const struct stat& st) {
  struct stat raw{};
  return raw_file_stat(&raw) && raw.st_dev == st.st_dev && raw.st_ino == st.st_ino;
}

// What the output name `path` holds (what_name_holds), and in *st the entry
// itself, no link followed.
NameHolds name_holds(const std::string& path, bool through_link, struct stat* st) {
  if (stat_entry(folder, path, st) != 0) return NameHolds::nothing;
  struct stat target = *st;
  if (through_link && S_ISLNK(st->st_mode) && stat_entry(folder, path, &target, true) != 0)
    target = *st;
  if (is_raw_file(target)) return NameHolds::raw_file;
  if (!S_ISREG(st->st_mode) || st->st_nlink > 1) return NameHolds::not_own_file;
  return NameHolds::own_file;
}

// Right before a complete file is put at `path`: true when the name holds a
// file that may be replaced (its identity in *checked), false when it holds
// nothing; otherwise `refuse` runs first (the removal of what the run has
// pending) and the run ends.
bool check_replaceable(const std::string& path, void (*refuse)() = nullptr,
                       FileId* checked = nullptr) {
  struct stat st{};
  const NameHolds holds = name_holds(path, false, &st);
  if (holds == NameHolds::nothing || holds == NameHolds::own_file) {
    // The identity with its birth time, where a second look finds the same
    // inode; else the device and inode checked.
    if (holds == NameHolds::own_file && checked != nullptr) {
      const FileId seen = stat_id(st);
      if (!output_id(path, checked) || *checked != seen) *checked = seen;
    }
    return holds == NameHolds::own_file;
  }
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
                  FileId* checked) {
  const bool replacing = check_replaceable(path, nullptr, checked);
  if (!holds_file(temp, id)) temporary_replaced(temp, path);
  return replacing;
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

// An earlier file that an image or field map of the run replaced: it waits
// under a name of the run's own (waiting_name) until every image and field
// map is in place, so that a run that fails before can put it back.
struct Waiting {
  std::int64_t pos = 0;  // the plan position of the file that replaced it
  FileId earlier;        // the earlier file, as checked when it was replaced
  int n = 0;             // the try of its waiting name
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
  std::vector<Waiting> waiting;        // earlier files that the run's images replaced
  PendingImage pending;                // the image file being written

  bool was_written(std::int64_t pos) const {
    return (written[static_cast<std::size_t>(pos) / 64] >> (pos % 64)) & 1U;
  }
  void mark_written(std::int64_t pos) {
    written[static_cast<std::size_t>(pos) / 64] |= std::uint64_t{1} << (pos % 64);
  }
};
OutputRecord record;

// The name of the run's own in the folder of the planned file `path` (at
// plan position pos) under which the earlier file it replaced waits.
std::string waiting_name(const std::string& path, std::int64_t pos, int n) {
  return folder_waiting_name(folder, split_path(path).first, pos, n);
}

// Removes the image file being written; nothing when there is none.
void remove_pending_image() {
  if (!record.pending.open) return;
  const PendingImage p = record.pending;
  record.pending = PendingImage{};
  int why = 0;
  if (remove_checked(folder, p.temp, p.id, &why) == Removal::failed)
    report("The unfinished file %s of this run could not be removed (%s)\n", p.temp.c_str(),
           std::strerror(why));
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
  put_back_failed = false;
  close_folder(&folder);
}

// The specified message, then the file and the system's reason; and the
// file just made, when it could not be removed (`left`: its name).
[[noreturn]] void cannot_open(const std::string& fname, int err, const std::string& left = "") {
  if (!left.empty())
    fail("Can't open %s!\n%s: %s\nThe file made for it could not be removed: it is at %s\n",
         fname.c_str(), fname.c_str(), std::strerror(err), left.c_str());
  fail("Can't open %s!\n%s: %s\n", fname.c_str(), fname.c_str(), std::strerror(err));
}

// Removes the earlier file that a placement replaced; one that cannot be
// removed stays where it was moved aside, and the run says where (unless it
// could not be put back there either, which not_put_back has said).
void keep(const Renamed& r) {
  const bool told = put_back_failed;
  int why = 0;
  if (keep_rename(folder, r, &why) == Removal::failed && put_back_failed == told)
    report("The earlier file that %s held could not be removed (%s): it is at %s\n",
           r.path.c_str(), std::strerror(why), r.aside.c_str());
}

// Every image and field map is in place: the earlier files they replaced,
// waiting under names of the run's own, are removed as keep removes.
void remove_waiting() {
  for (const Waiting& w : record.waiting) {
    const std::string path = plan_file_name(w.pos);
    Renamed r;
    r.path = path;
    r.aside = waiting_name(path, w.pos, w.n);
    r.earlier = w.earlier;
    keep(r);
  }
  record.waiting.clear();
  record.waiting.shrink_to_fit();
}

// A failed run puts back every earlier file that waits, each at its name
// once the run's own file has left it; how many went back.
std::size_t put_waiting_back() {
  std::size_t back = 0;
  for (const Waiting& w : record.waiting) {
    const std::string path = plan_file_name(w.pos);
    if (put_earlier_back(folder, waiting_name(path, w.pos, w.n), path, w.earlier) == 0) ++back;
  }
  record.waiting.clear();
  return back;
}

// A placement after which something could not be put back (told already)
// ends the run.
void end_if_not_put_back() {
  if (put_back_failed) fail_exit();
}
[[noreturn]] void cannot_write(const std::string& fname, int err) {
  fail("Can't write file!\n%s: %s\n", fname.c_str(), std::strerror(err));
}

// Right before a field map whose name carries no output base name is put at
// `path`: the name must hold nothing, since whatever it holds may be another
// run's file.  False when it does (nothing to replace); otherwise the map
// being written is removed and the run ends.
bool check_name_free(const std::string& path) {
  struct stat st{};
  const NameHolds holds = name_holds(path, false, &st);
  if (holds == NameHolds::nothing) return false;
  remove_pending_image();
  if (holds == NameHolds::raw_file) refuse_output_name(path, holds);
  refuse_taken_map_names({path}, 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// The run's outputs as a whole.

void begin_outputs() {
  const RunPlan& plan = run_plan();
  if (!plan.active) fail("The run's outputs were begun before its plan was made\n");
  close_folder(&folder);
  record = OutputRecord{};
  put_back_failed = false;
  record.files = plan.files;
  record.written.assign(static_cast<std::size_t>((plan.files + 63) / 64), 0);
  // From here on the run's outputs are made in this folder, whatever its
  // path leads to later.
  open_output_folder(split_path(outfile).first);
  add_reset_hook(reset_outputs);
  set_failure_cleanup(remove_files_of_failed_run);
}
void begin_reconstruction() { record.reconstructing = true; }

void finish_reconstruction() {
  // The images are written: the earlier files they replaced go now, before
  // the volume commands, which never read them (their waiting names are
  // none of the volumes' patterns).  The images are the run's result now:
  // an earlier file that stays (a line says where) fails nothing.
  remove_waiting();
  record.reconstructing = false;
}

void remove_run_files() {
  remove_pending_image();  // an image or field map not yet renamed to its name
  const RemovalCount images = remove_written([](const std::string&, std::int64_t) { return true; });
  record.outputs.clear();
  std::fill(record.written.begin(), record.written.end(), 0);
  if (images.removed > 0)
    report(images.removed == 1 ? "The %zu image file that this run had written was removed.\n"
                               : "The %zu image files that this run had written were removed.\n",
           images.removed);
  // The earlier files that the run's images replaced go back to the names
  // that the removal freed; one that cannot is named where it waits.
  if (const std::size_t back = put_waiting_back(); back > 0)
    report(back == 1 ? "The %zu earlier file that this run had replaced is back at its name.\n"
                     : "The %zu earlier files that this run had replaced are back at their "
                       "names.\n",
           back);
  // The unfinished dumps go silently: their names still hold what they
  // held.  Placed dumps are the run's result and stay.  Every file that
  // could not be removed is counted; the first image and each dump's
  // temporary (at most two) are named with the reason.
  std::size_t left = images.left, failed = images.failed;
  std::string why_not;
  if (images.failed > 0) {
    why_not = images.first_failed + ": " + std::strerror(images.first_err);
    if (images.failed > 1)
      why_not += " (the first of the " + std::to_string(images.failed) + " image files)";
    why_not += "\n";
  }
  for (const Dump& d : record.dumps) {
    if (d.placed) continue;
    int why = 0;
    const Removal how = remove_checked(folder, d.temp, d.id, &why);
    if (how == Removal::other_entry) ++left;
    if (how == Removal::failed) {
      ++failed;
      why_not += d.temp + ": " + std::strerror(why) + "\n";
    }
  }
  record.dumps.clear();
  if (failed > 0)
    report("%zu of this run's files could not be removed.\n%s", failed, why_not.c_str());
  if (left > 0)
    report(left == 1 ? "%zu of this run's file names now holds another file, which was left alone.\n"
                     : "%zu of this run's file names now hold other files, which were left alone.\n",
           left);
}

// ---------------------------------------------------------------------------
// The output folder.

std::string output_folder_shown() { return folder_shown(folder.path); }

bool output_folder_moved() { return folder_moved(folder); }

bool for_each_output_folder_entry(const std::function<bool(const std::string&)>& fn) {
  errno = list_folder(folder, fn);
  return errno == 0;
}

bool output_folder_is_current() { return folder_is_current(folder); }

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

void refuse_taken_map_names(const std::set<std::string>& first, std::size_t count) {
  std::fflush(stdout);
  std::fputs(
      "The current folder holds entries at the names of this run's field maps, names without "
      "the output base name, so that this run cannot tell them from another run's maps or "
      "other files:\n",
      stderr);
  for (const std::string& f : first) std::fprintf(stderr, "  %s\n", f.c_str());
  if (count > first.size()) std::fprintf(stderr, "  and %zu more\n", count - first.size());
  std::fputs("Remove the earlier maps to run again.\n", stderr);
  fail_exit();
}

// ---------------------------------------------------------------------------
// Image files.

std::FILE* create_image_file(std::int64_t pos, const std::string& fname) {
  // Only the run's own files, each once.
  if (pos < 0 || pos >= record.files)
    fail("%s: not one of this run's image files\n", fname.c_str());
  if (record.was_written(pos)) fail("%s: this run already wrote this image file\n", fname.c_str());
  remove_pending_image();
  // The temporary is made where the image goes, under a name of the folder's
  // own: no name of the run's volume patterns and clean-up begins it.
  const std::string dir = split_path(fname).first;
  NewFile made;
  const int err = create_new_file(
      folder, [&](int n) { return folder_temporary_name(folder, dir, n); },
      [](int fd) { return fdopen(fd, "wb"); }, &made);
  if (err != 0) cannot_open(fname, err, made.left ? made.temp : "");
  record.pending = PendingImage{true, fname, made.temp, made.id, pos};
  return made.fp;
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
    FileId checked;
    const auto refuse = [] { remove_pending_image(); };
    const bool replacing = anonymous_name(p.pos) ? check_name_free(p.path)
                                                 : check_replaceable(p.path, refuse, &checked);
    if (!holds_file(p.temp, p.id)) {
      record.pending = PendingImage{};
      temporary_replaced(p.temp, p.path);
    }
    const int err =
        rename_undoably(folder, p.temp, p.path, p.id, replacing ? &checked : nullptr, &r);
    if (err == 0) break;
    if (err == EEXIST && !put_back_failed && tries < 3) continue;
    // The image goes from wherever a failed undo left it: its temporary, or
    // its name while the name holds it.
    remove_checked(folder, p.path, p.id);
    remove_pending_image();
    cannot_open(p.path, err);
  }
  // The earlier file waits under a name of the run's own until every image
  // is in place (finish_reconstruction); one that cannot be moved there
  // ends the run, with the rename undone.
  if (!r.aside.empty()) {
    int n = 0;
    const int err = wait_aside(folder, &r, [&](int i) {
      n = i;
      return waiting_name(p.path, p.pos, i);
    });
    if (err != 0) {
      undo_rename(folder, r);
      remove_checked(folder, p.path, p.id);
      remove_pending_image();
      cannot_open(p.path, err);
    }
    record.waiting.push_back({p.pos, r.earlier, n});
  }
  record.pending = PendingImage{};
  record_image(p.pos, p.path, p.id);
  end_if_not_put_back();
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

// ---------------------------------------------------------------------------
// The text dumps.

std::FILE* create_dump(const std::string& name) {
  check_replaceable(name);
  // The temporary is made beside the dump, so that the rename stays within
  // the folder.
  NewFile made;
  const int err = create_new_file(
      folder, [&](int n) { return temporary_name(name, n); }, errno_keeping_stream, &made);
  if (err != 0) cannot_open(name, err, made.left ? made.temp : "");
  record.dumps.push_back(Dump{name, made.temp, made.id, false});
  return made.fp;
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
  std::vector<FileId> checked(record.dumps.size());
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
    if (const int err = rename_undoably(folder, d.temp, d.name, d.id,
                                        replacing[i] ? &checked[i] : nullptr, &r);
        err != 0) {
      for (auto it = done.rbegin(); it != done.rend(); ++it) undo_rename(folder, *it);
      // A name that came to hold what may not be replaced is named as such.
      if (err == EEXIST) check_replaceable(d.name);
      fail("Can't rename %s to %s: %s\n", d.temp.c_str(), d.name.c_str(), std::strerror(err));
    }
    done.push_back(r);
  }
  for (Dump& d : record.dumps) d.placed = true;
  for (const Renamed& r : done) keep(r);
  end_if_not_put_back();
}

void for_each_dump_temporary(const std::string& name,
                             const std::function<bool(const std::string&)>& fn) {
  for (int n = 0; n < kTemporaryTries; ++n)
    if (!fn(temporary_name(name, n))) return;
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
                  record.dumps.capacity() * sizeof(Dump) +
                  record.waiting.capacity() * sizeof(Waiting);
  for (const Dump& d : record.dumps) n += d.name.capacity() + d.temp.capacity();
  return n;
}

RemovalCount remove_written(const std::function<bool(const std::string&, std::int64_t)>& chosen) {
  RemovalCount count;
  for_each_output([&](const std::string& f, const FileId& id, std::int64_t pos) {
    if (!chosen(f, pos)) return;
    int why = 0;
    switch (remove_checked(folder, f, id, &why)) {
      case Removal::removed: ++count.removed; break;
      case Removal::failed:
        if (count.failed++ == 0) {
          count.first_failed = f;
          count.first_err = why;
        }
        break;
      case Removal::other_entry: ++count.left; break;
      case Removal::gone: break;
    }
  });
  return count;
}

// ---------------------------------------------------------------------------
// Identities at output names.

bool output_id(const std::string& path, FileId* id) { return file_id_at(folder, path, id); }

bool output_stamp(const std::string& path, FileId* id, FileStamp* stamp) {
  return file_id_at(folder, path, id, stamp);
}

bool holds_file(const std::string& path, const FileId& id) {
  return holds_file_at(folder, path, id);
}
