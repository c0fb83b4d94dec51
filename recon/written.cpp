// The record of the files the run wrote and their removal.
#include "written.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "failure.h"
#include "outfile.h"
#include "plan.h"

std::int64_t plan_may_write(const std::string& fname) {
  if (!run_plan.active) return -1;
  const std::int64_t pos = plan_position(fname);
  if (pos < 0 || run_plan.was_written(pos)) {
    fail("%s: %s\n", fname.c_str(),
         pos < 0 ? "not one of this run's image files" : "this run already wrote this image file");
  }
  return pos;
}

void plan_wrote(std::int64_t pos, const FileId& id) {
  if (!run_plan.active || pos < 0 || pos >= run_plan.files) return;
  run_plan.mark_written(pos);
  if (!run_plan.outputs.empty() && run_plan.outputs.back().pos > pos)
    run_plan.outputs_sorted = false;
  // A name that no longer holds the file keeps an empty stamp: the checks
  // before and after the volumes find the file gone from its name anyway.
  FileId now;
  FileStamp stamp;
  if (!output_stamp(plan_file_name(pos), &now, &stamp) || now != id) stamp = FileStamp{};
  run_plan.outputs.push_back({pos, id, stamp});
}

std::FILE* create_dump(const std::string& name) {
  Dump d;
  d.name = name;
  std::FILE* fp = create_temporary(name, &d.temp, &d.id);
  if (fp == nullptr) {
    const int err = errno;
    fail("Can't open %s!\n%s: %s\n", name.c_str(), name.c_str(), std::strerror(err));
  }
  run_plan.dumps.push_back(std::move(d));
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
    std::fflush(stdout);
    std::fprintf(stderr, "Can't write %s!\n", name.c_str());
    if (err != 0) std::fprintf(stderr, "%s: %s\n", name.c_str(), std::strerror(err));
    fail_exit();
  }
}

void place_dumps() {
  // Both names and both temporaries are checked before either is renamed.
  for (const Dump& d : run_plan.dumps)
    if (!d.placed) check_rename(d.temp, d.name, d.id);
  // Each rename can be undone until all are done: when one fails, the dumps
  // renamed before it go back, and every name holds what it held.
  std::vector<Renamed> done;
  for (const Dump& d : run_plan.dumps) {
    if (d.placed) continue;
    Renamed r;
    if (!rename_undoably(d.temp, d.name, d.id, &r)) {
      const int err = errno;
      for (auto it = done.rbegin(); it != done.rend(); ++it) undo_rename(*it);
      fail("Can't rename %s to %s: %s\n", d.temp.c_str(), d.name.c_str(), std::strerror(err));
    }
    done.push_back(r);
  }
  for (Dump& d : run_plan.dumps) d.placed = true;
  for (const Renamed& r : done) keep_rename(r);
}

void for_each_output(
    const std::function<void(const std::string&, const FileId&, std::int64_t)>& fn) {
  for (const Output& o : run_plan.outputs) fn(plan_file_name(o.pos), o.id, o.pos);
}

const Output* written_output(std::int64_t pos) {
  std::vector<Output>& out = run_plan.outputs;
  if (!run_plan.outputs_sorted) {
    std::sort(out.begin(), out.end(), [](const Output& a, const Output& b) { return a.pos < b.pos; });
    run_plan.outputs_sorted = true;
  }
  const auto it = std::lower_bound(out.begin(), out.end(), pos,
                                   [](const Output& o, std::int64_t p) { return o.pos < p; });
  return it != out.end() && it->pos == pos ? &*it : nullptr;
}


void finish_reconstruction() { run_plan.reconstructing = false; }

void discard_written() {
  if (!run_plan.reconstructing) return;
  run_plan.reconstructing = false;
  remove_run_files();
}

void remove_run_files() {
  discard_output();  // an image or field map not yet renamed to its name
  std::size_t removed = 0, left = 0;
  const auto remove = [&](const std::string& f, const FileId& id) {
    const Removal r = remove_output(f, id);
    if (r == Removal::removed) return true;
    if (r == Removal::replaced) ++left;
    return false;
  };
  for_each_output([&](const std::string& f, const FileId& id, std::int64_t) {
    removed += remove(f, id) ? 1 : 0;
  });
  run_plan.outputs.clear();
  std::fill(run_plan.written.begin(), run_plan.written.end(), 0);
  std::fflush(stdout);
  if (removed > 0)
    std::fprintf(stderr, "The %zu image files that this run had written were removed.\n", removed);
  // The unfinished dumps go silently: their names still hold what they
  // held.  Placed dumps are the run's result and stay.
  for (const Dump& d : run_plan.dumps)
    if (!d.placed) remove(d.temp, d.id);
  run_plan.dumps.clear();
  if (left > 0)
    std::fprintf(stderr,
                 "%zu of this run's file names now hold other files, which were left alone.\n",
                 left);
}
