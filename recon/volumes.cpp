// The run's output folder against the volumes' file patterns.
#include "volumes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <vector>

#include "datatypes.h"
#include "failure.h"
#include "names.h"
#include "outputs.h"
#include "params.h"
#include "plan.h"
#include "shell.h"

namespace {

// The file patterns of the volumes that the planned files form, matched
// against the names in the output folder.
class VolumePatterns {
 public:
  VolumePatterns() {
    for (const FileGroup& g : plan_.groups) {
      if (g.per_step == 0) continue;
      for (const int v : g.volumes) {
        if (v < 0) continue;
        // Without echo parts a receiver's pattern is one stem; with them the
        // stem continues with the echo number, read from the folder entry.
        const std::string stem = plan_.naming.echo_part ? volume_head(plan_.naming, v)
                                                        : volume_stem(plan_.naming, v, 0);
        pats_.push_back({split_path(stem).second, g.echoes, v});
      }
    }
    std::sort(pats_.begin(), pats_.end());
    pats_.erase(std::unique(pats_.begin(), pats_.end()), pats_.end());
  }
  bool match(const std::string& entry) const {
    for (const Pat& p : pats_) {
      if (entry.compare(0, p.head.size(), p.head) != 0) continue;
      if (!plan_.naming.echo_part) return true;
      std::size_t at = p.head.size();
      std::int64_t e = 0;
      if (!read_text(entry, at, ".e") || !read_number(entry, at, e) || e < 1 || e > p.echoes)
        continue;
      const std::string stem =
          split_path(volume_stem(plan_.naming, p.volume, static_cast<int>(e) - 1)).second;
      if (entry.compare(0, stem.size(), stem) == 0) return true;
    }
    return false;
  }

 private:
  struct Pat {
    std::string head;
    int echoes, volume;
    auto operator<=>(const Pat&) const = default;
  };
  const RunPlan& plan_ = run_plan();
  std::vector<Pat> pats_;
};

// Whether the volume patterns or, with -noimgfiles, the clean-up take in the
// folder entry.
bool volumes_or_cleanup_match(const VolumePatterns& volumes, const std::string& entry) {
  if (noimgfiles) return named_after_base(entry);
  return volumes.match(entry);
}

std::string unlisted_folder(int err) {
  return "Can't list the output folder " + output_folder_shown() + ": " + std::strerror(err);
}

// Ends a run whose volumes cannot be built safely: its files are removed.
[[noreturn]] void volume_failure(const std::string& why) {
  report("%s\n", why.c_str());
  remove_run_files();
  fail_exit();
}

}  // namespace

Foreign foreign_files() {
  const std::string dir = split_path(outfile).first;
  const VolumePatterns volumes;
  Foreign found;
  const bool listed = for_each_output_folder_entry([&](const std::string& entry) {
    if (!volumes_or_cleanup_match(volumes, entry) || plan_position(dir + entry) >= 0)
      return true;
    ++found.count;
    found.first.insert(entry);
    if (found.first.size() > 10) found.first.erase(std::prev(found.first.end()));
    return true;
  });
  // Every check of the folder's entries needs them.
  if (!listed) fail("%s\n", unlisted_folder(errno).c_str());
  return found;
}

void check_dump_names() {
  if (saveraw != 1 || !is_spiral() || !output_folder_is_current()) return;
  const VolumePatterns volumes;
  for (const char* dump : {kTrajectoryDump, kRawDump}) {
    const auto refuse_matched = [&](const std::string& n) {
      if (!volumes_or_cleanup_match(volumes, n)) return true;
      fail(
          "The output base name '%s' would have the volume commands or the clean-up take in "
          "%s, the -saveraw dump%s %s that this run writes in the same folder. Another output "
          "base name or folder avoids it.\n",
          outfile.c_str(), n.c_str(), n == dump ? "" : "'s temporary file for", dump);
    };
    // The dump, then every name its temporary may be given.
    refuse_matched(dump);
    for_each_dump_temporary(dump, refuse_matched);
  }
}

namespace {

// The entries of the output folder that the volume's file pattern (its
// literal part `head`) takes in: how many are the images this run wrote
// there, unchanged since it put them in place; the first that is not the
// run's file (*foreign), else the first of the run's files that was changed
// (*changed).  One statx per entry gives both.
std::size_t own_entries(const std::string& dir, const std::string& head, std::string* foreign,
                        std::string* changed) {
  std::size_t own = 0;
  const bool listed = for_each_output_folder_entry([&](const std::string& entry) {
    if (entry.compare(0, head.size(), head) != 0) return true;
    const std::int64_t pos = plan_position(dir + entry);
    const Output* o = pos >= 0 ? written_output(pos) : nullptr;
    FileId id;
    FileStamp stamp;
    if (o != nullptr && output_stamp(dir + entry, &id, &stamp) && id == o->id) {
      if (stamp == o->stamp) {
        ++own;
      } else if (changed->empty()) {
        *changed = dir + entry;
      }
      return true;
    }
    *foreign = dir + entry;
    return false;
  });
  if (!listed) volume_failure(unlisted_folder(errno) + ": no volume is built from it.");
  return own;
}

}  // namespace

std::size_t check_volume(int i, int e) {
  const std::string dir = split_path(outfile).first;
  if (output_folder_moved())
    volume_failure("The output folder " + output_folder_shown() +
                   " no longer leads to the folder this run wrote its images in (it was moved or "
                   "replaced during the run): no volume is built from it.");
  // Another run may have written files that this volume's pattern takes in
  // since the run's checks (an output name followed by a dot begins other
  // names: run and run.2).
  const std::string stem = volume_stem(run_plan().naming, i, e);
  std::string foreign, changed;
  const std::size_t own = own_entries(dir, split_path(stem).second, &foreign, &changed);
  if (!foreign.empty())
    volume_failure("The output folder " + output_folder_shown() + " now holds " + foreign +
                   ", which the volume's file pattern " + stem +
                   "* takes in and which this run did not write (another run's output name may "
                   "begin with " + outfile + "): no volume is built from it.");
  if (!changed.empty())
    volume_failure("This run's image " + changed +
                   " was changed after the run wrote it (its size, modification time or change "
                   "time differs): no volume is built from it.");
  return own;
}

void check_built_volume(int i, int e, std::size_t own_before) {
  const std::string dir = split_path(outfile).first;
  const std::string stem = volume_stem(run_plan().naming, i, e);
  const std::string volume = volume_prefix(run_plan().naming, i, e);
  if (output_folder_moved())
    volume_failure("The output folder " + output_folder_shown() +
                   " was moved or replaced while the volume " + volume +
                   " was built: the volume may hold other files than this run's images.");
  std::string foreign, changed;
  const std::size_t own = own_entries(dir, split_path(stem).second, &foreign, &changed);
  if (!foreign.empty())
    volume_failure("The volume " + volume + " was built while the output folder " +
                   output_folder_shown() + " changed: it now holds " + foreign +
                   ", which the volume's file pattern " + stem +
                   "* takes in and which this run did not write (another run's output name may "
                   "begin with " + outfile + "): the volume may hold other data.");
  if (!changed.empty())
    volume_failure("The volume " + volume + " was built while this run's image " + changed +
                   " was changed in place (its size, modification time or change time "
                   "differs): the volume may hold other data.");
  if (own < own_before) {
    // One of the run's images went from its name during the command.
    std::string missing;
    for_each_output([&](const std::string& f, const FileId& id, std::int64_t) {
      if (missing.empty() && f.compare(0, stem.size(), stem) == 0 && !holds_file(f, id))
        missing = f;
    });
    volume_failure("The volume " + volume + " was built while the output folder " +
                   output_folder_shown() + " changed: this run's image " + missing +
                   " was removed or moved, and the volume may lack it.");
  }
}
