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
#include "rdbfields.h"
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
  bool match(const std::string& entry) const { return find(entry, nullptr) != nullptr; }
  // The literal part (folder included) of the first volume pattern that
  // takes in the folder entry `entry`; empty when none does.
  std::string stem_taking_in(const std::string& entry) const {
    int e = 0;
    const Pat* p = find(entry, &e);
    return p == nullptr ? std::string() : volume_stem(plan_.naming, p->volume, e);
  }

 private:
  struct Pat {
    std::string head;
    int echoes, volume;
    auto operator<=>(const Pat&) const = default;
  };
  // The first pattern that takes in `entry`, and in *echo the echo index of
  // the volume it names (0 without echo parts); null when none does.
  const Pat* find(const std::string& entry, int* echo) const {
    for (const Pat& p : pats_) {
      if (entry.compare(0, p.head.size(), p.head) != 0) continue;
      if (!plan_.naming.echo_part) return &p;
      std::size_t at = p.head.size();
      std::int64_t e = 0;
      if (!read_text(entry, at, ".e") || !read_number(entry, at, e) || e < 1 || e > p.echoes)
        continue;
      const std::string stem =
          split_path(volume_stem(plan_.naming, p.volume, static_cast<int>(e) - 1)).second;
      if (entry.compare(0, stem.size(), stem) != 0) continue;
      if (echo != nullptr) *echo = static_cast<int>(e) - 1;
      return &p;
    }
    return nullptr;
  }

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

float slab_extent(int slices) {
  const float thick = slcthk * static_cast<float>(slices);
  return slcgap * static_cast<float>(slices - 1) + thick;
}

void check_slab() {
  bool volumes = false;
  for (const FileGroup& g : run_plan().groups)
    for (const int v : g.volumes) volumes = volumes || (g.per_step > 0 && v >= 0);
  if (!volumes) return;
  const auto mm = [](float v) { return strprintf("%g mm", static_cast<double>(v)); };
  const std::string values =
      "slice thickness " + mm(slcthk) + " and gap " + mm(slcgap) + " of the header";
  // Written so that a value that is not a number fails them too.
  const float spacing = slcthk + slcgap;
  if (!(slcthk > 0.0f) || !(spacing > 0.0f)) {
    const std::string what = !(slcthk > 0.0f) ? "slices of no thickness"
                                               : "a slice spacing (thickness plus gap) of " +
                                                     mm(spacing);
    fail("The %s give %s: a volume needs a positive thickness and spacing, so no volume is "
         "built from them.\n",
         values.c_str(), what.c_str());
  }
  const float extent = slab_extent(nslc);
  if (!(extent <= rdb::kMaxSlabMm))
    fail("The %s give %d slices a stack %s across, more than the %s that a scanner's imaging "
         "volume holds: no volume is built from them.\n",
         values.c_str(), nslc, mm(extent).c_str(), mm(rdb::kMaxSlabMm).c_str());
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

void check_maps_outside_volumes() {
  const RunPlan& plan = run_plan();
  bool maps = false;
  for (const FileGroup& g : plan.groups) maps = maps || g.fieldmap;
  if (!maps) return;
  const VolumePatterns volumes;
  for (const FileGroup& g : plan.groups) {
    if (!g.fieldmap || g.per_step == 0) continue;
    // The maps named B0 go to the current folder, the others to the output
    // folder: only a map in the output folder can be taken in.
    if (g.anonymous && !output_folder_is_current()) continue;
    const std::int64_t end = g.first + g.per_step * plan.steps;
    for (std::int64_t pos = g.first; pos < end; ++pos) {
      const std::string map = plan_file_name(pos);
      const std::string stem = volumes.stem_taking_in(split_path(map).second);
      if (!stem.empty()) refuse_map_in_volume(stem, map);
    }
  }
}

void refuse_map_in_volume(const std::string& stem, const std::string& map) {
  fail(
      "The output base name '%s' would have the volume's file pattern %s* take in %s, a "
      "field map that this run writes in the same folder: the volume would hold the maps "
      "as images. Another output base name or folder avoids it.\n",
      outfile.c_str(), stem.c_str(), map.c_str());
}

namespace {

// What the checks of one volume's images found in the output folder.
struct VolumeEntries {
  std::size_t own = 0;  // the volume's images, each the run's file, unchanged
  std::string foreign;  // the first entry that is not the run's file
  std::string changed;  // else the first of the run's files that was changed
};

// The entries of the output folder that the volume (i, e)'s file pattern
// (its literal part `head`) takes in: every one must be a file this run wrote
// there, unchanged since it put it in place; those of the volume's images
// are counted.  One statx per entry.
VolumeEntries own_entries(const std::string& dir, const std::string& head, int i, int e) {
  VolumeEntries found;
  const bool listed = for_each_output_folder_entry([&](const std::string& entry) {
    if (entry.compare(0, head.size(), head) != 0) return true;
    const std::int64_t pos = plan_position(dir + entry);
    const Output* o = pos >= 0 ? written_output(pos) : nullptr;
    FileId id;
    FileStamp stamp;
    if (o != nullptr && output_stamp(dir + entry, &id, &stamp) && id == o->id) {
      if (stamp != o->stamp) {
        if (found.changed.empty()) found.changed = dir + entry;
      } else if (const PlanVolume v = plan_volume(pos); v.receiver == i && v.echo == e) {
        ++found.own;
      }
      return true;
    }
    found.foreign = dir + entry;
    return false;
  });
  if (!listed) volume_failure(unlisted_folder(errno) + ": no volume is built from it.");
  return found;
}

// The first of the volume (i, e)'s images, those whose names begin with
// `stem`, that is no longer at its name as the run placed it; the pattern
// when all are again (the folder changed between the listing and this look).
std::string first_missing(int i, int e, const std::string& stem) {
  std::string missing;
  for_each_written_record([&](const Output& o) {
    const PlanVolume v = plan_volume(o.pos);
    if (!missing.empty() || v.receiver != i || v.echo != e) return;
    const std::string f = plan_file_name(o.pos);
    FileId id;
    FileStamp stamp;
    if (f.compare(0, stem.size(), stem) == 0 &&
        (!output_stamp(f, &id, &stamp) || id != o.id || stamp != o.stamp))
      missing = f;
  });
  return missing.empty() ? stem + "*" : missing;
}

}  // namespace

PlacedImages::PlacedImages() : echoes_(plan_volume_counts().echoes) {
  // Whether the volume's pattern takes in a file is the same for every file
  // of its series (plan_series_first): one name is made for each series.
  std::unordered_map<std::int64_t, bool> taken_in;
  for_each_written_record([&](const Output& o) {
    const std::int64_t pos = o.pos;
    const PlanVolume v = plan_volume(pos);
    if (v.receiver < 0) return;
    const auto [at, first] = taken_in.try_emplace(plan_series_first(pos));
    if (first) {
      const std::string stem = volume_stem(run_plan().naming, v.receiver, v.echo);
      at->second = plan_file_name(at->first).compare(0, stem.size(), stem) == 0;
    }
    if (at->second)
      ++count_[static_cast<std::size_t>(v.receiver) * echoes_ + static_cast<std::size_t>(v.echo)];
  });
}

std::size_t PlacedImages::of(int i, int e) const {
  const auto at = count_.find(static_cast<std::size_t>(i) * echoes_ + static_cast<std::size_t>(e));
  return at == count_.end() ? 0 : at->second;
}

void check_volume(int i, int e, std::size_t placed) {
  const std::string dir = split_path(outfile).first;
  if (output_folder_moved())
    volume_failure("The output folder " + output_folder_shown() +
                   " no longer leads to the folder this run wrote its images in (it was moved or "
                   "replaced during the run): no volume is built from it.");
  // Another run may have written files that this volume's pattern takes in
  // since the run's checks (an output name followed by a dot begins other
  // names: run and run.2).
  const std::string stem = volume_stem(run_plan().naming, i, e);
  const VolumeEntries found = own_entries(dir, split_path(stem).second, i, e);
  if (!found.foreign.empty())
    volume_failure("The output folder " + output_folder_shown() + " now holds " + found.foreign +
                   ", which the volume's file pattern " + stem +
                   "* takes in and which this run did not write (another run's output name may "
                   "begin with " + outfile + "): no volume is built from it.");
  if (!found.changed.empty())
    volume_failure("This run's image " + found.changed +
                   " was changed after the run wrote it (its size, modification time or change "
                   "time differs): no volume is built from it.");
  if (found.own < placed)
    volume_failure("This run's image " + first_missing(i, e, stem) +
                   " was removed or moved after the run wrote it: the volume " +
                   volume_prefix(run_plan().naming, i, e) + " is not built without it.");
}

void check_built_volume(int i, int e, std::size_t placed) {
  const std::string dir = split_path(outfile).first;
  const std::string stem = volume_stem(run_plan().naming, i, e);
  // With -noimgfiles 0 the check follows the volume's notes as well.
  const std::string done =
      volume_prefix(run_plan().naming, i, e) +
      (noimgfiles ? " was built" : " was built and annotated");
  if (output_folder_moved())
    volume_failure("The output folder " + output_folder_shown() +
                   " was moved or replaced while the volume " + done +
                   ": the volume may hold other files than this run's images.");
  const VolumeEntries found = own_entries(dir, split_path(stem).second, i, e);
  if (!found.foreign.empty())
    volume_failure("The volume " + done + " while the output folder " + output_folder_shown() +
                   " changed: it now holds " + found.foreign +
                   ", which the volume's file pattern " + stem +
                   "* takes in and which this run did not write (another run's output name may "
                   "begin with " + outfile + "): the volume may hold other data.");
  if (!found.changed.empty())
    volume_failure("The volume " + done + " while this run's image " + found.changed +
                   " was changed in place (its size, modification time or change time "
                   "differs): the volume may hold other data.");
  // One of the volume's images went from its name during the commands.
  if (found.own < placed)
    volume_failure("The volume " + done + " while the output folder " + output_folder_shown() +
                   " changed: this run's image " + first_missing(i, e, stem) +
                   " was removed or moved, and the volume may lack it.");
}
