// The run's output folder against the volumes' file patterns.
#include "volumes.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <vector>

#include "failure.h"
#include "names.h"
#include "outfile.h"
#include "params.h"
#include "plan.h"
#include "shell.h"
#include "written.h"

namespace {

// The file patterns of the volumes that the planned files form, matched
// against the names in the output folder.
class VolumePatterns {
 public:
  VolumePatterns() {
    for (const FileGroup& g : run_plan.groups) {
      if (g.per_step == 0) continue;
      for (const int v : g.volumes) {
        if (v < 0) continue;
        // Without echo parts a receiver's pattern is one stem; with them the
        // stem continues with the echo number, read from the folder entry.
        const std::string stem = name_echoes() > 1 ? volume_head(v) : volume_stem(v, 0);
        pats_.push_back({split_path(stem).second, g.echoes, v});
      }
    }
    std::sort(pats_.begin(), pats_.end());
    pats_.erase(std::unique(pats_.begin(), pats_.end()), pats_.end());
  }
  bool take_in(const std::string& entry) const {
    for (const Pat& p : pats_) {
      if (entry.compare(0, p.head.size(), p.head) != 0) continue;
      if (name_echoes() <= 1) return true;
      std::size_t at = p.head.size();
      std::int64_t e = 0;
      if (!read_text(entry, at, ".e") || !read_number(entry, at, e) || e < 1 || e > p.echoes)
        continue;
      const std::string stem = split_path(volume_stem(p.volume, static_cast<int>(e) - 1)).second;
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
  std::vector<Pat> pats_;
};

// Ends a run whose volumes cannot be built safely: its files are removed.
[[noreturn]] void volume_failure(const std::string& why) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", why.c_str());
  remove_run_files();
  fail_exit();
}

}  // namespace

Foreign foreign_files() {
  const auto [dir, name] = split_path(outfile);
  const VolumePatterns volumes;
  const std::string cleanup_stem = name + ".";
  Foreign found;
  for_each_output_folder_entry([&](const std::string& entry) {
    const bool taken = noimgfiles ? entry.compare(0, cleanup_stem.size(), cleanup_stem) == 0
                                  : volumes.take_in(entry);
    if (!taken || plan_position(dir + entry) >= 0) return true;
    ++found.count;
    found.first.insert(entry);
    if (found.first.size() > 10) found.first.erase(std::prev(found.first.end()));
    return true;
  });
  return found;
}


void check_volume(int i, int e) {
  const std::string dir = split_path(outfile).first;
  const std::string shown = dir.empty() ? "." : dir;
  if (output_folder_moved())
    volume_failure("The output folder " + shown +
                   " no longer leads to the folder this run wrote its images in (it was moved or "
                   "replaced during the run): no volume is built from it.");
  // Another run may have written files that this volume's pattern takes in
  // since the run's checks (an output name followed by a dot begins other
  // names: run and run.2).
  const std::string stem = volume_stem(i, e);
  const std::string head = split_path(stem).second;
  std::string foreign;
  for_each_output_folder_entry([&](const std::string& entry) {
    if (entry.compare(0, head.size(), head) != 0) return true;
    const std::int64_t pos = plan_position(dir + entry);
    const FileId* id = pos >= 0 ? written_id(pos) : nullptr;
    if (id != nullptr && holds_file(dir + entry, *id)) return true;
    foreign = dir + entry;
    return false;
  });
  if (!foreign.empty())
    volume_failure("The output folder " + shown + " now holds " + foreign +
                   ", which the volume's file pattern " + stem +
                   "* takes in and which this run did not write (another run's output name may "
                   "begin with " + outfile + "): no volume is built from it.");
}
