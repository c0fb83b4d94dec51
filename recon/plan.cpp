// The plan of one run's image files: their names as positions, made on
// demand.
#include "plan.h"

#include <algorithm>
#include <map>

#include "datatypes.h"
#include "epiparams.h"
#include "failure.h"
#include "fftc.h"
#include "frames.h"
#include "imagekinds.h"
#include "names.h"
#include "params.h"
#include "shell.h"
#include "swparams.h"
#include "volumes.h"

namespace {

// The plan of the run: written by make_plan alone, read through run_plan().
RunPlan plan;

// A planned file as indices: its group, step, echo index, repetition index,
// receiver slot and kind index.
struct Place {
  const FileGroup* group;
  std::int64_t step, echo, rep, slot, kind;
};

std::int64_t position(const Place& p) {
  const FileGroup& g = *p.group;
  const std::int64_t slots = static_cast<std::int64_t>(g.coils.size());
  return g.first + p.step * g.per_step + ((p.echo * g.reps + p.rep) * slots + p.slot) * g.kinds +
         p.kind;
}

Place place_of(std::int64_t pos) {
  const FileGroup* g = nullptr;
  for (const FileGroup& x : plan.groups)
    if (x.per_step > 0 && x.first <= pos) g = &x;
  const std::int64_t slots = static_cast<std::int64_t>(g->coils.size());
  Place p{g, 0, 0, 0, 0, 0};
  std::int64_t q = pos - g->first;
  p.step = q / g->per_step;
  q %= g->per_step;
  p.kind = q % g->kinds;
  q /= g->kinds;
  p.slot = q % slots;
  q /= slots;
  p.rep = q % g->reps;
  p.echo = q / g->reps;
  return p;
}

// The numbers of the planned file at place p, as write_image is given them.
ImageNumbers numbers_of(const Place& p) {
  const FileGroup& g = *p.group;
  const int step = plan.first_slice + static_cast<int>(p.step);
  ImageNumbers n;
  n.coil = g.coils[static_cast<std::size_t>(p.slot)];
  n.echo = static_cast<int>(p.echo) + 1;
  n.slice = g.fieldmap ? 1 : step;
  n.frame = g.fieldmap ? step : static_cast<int>(p.rep) + 1;
  return n;
}

std::string name_of(const Place& p) {
  const FileGroup& g = *p.group;
  return image_file_name(plan.naming, g.base, kind_tag(g.bits, static_cast<int>(p.kind)),
                         numbers_of(p));
}

// The place of group g that the numbers n name with kind k; false when they
// lie outside the group.
bool place_in_group(const FileGroup& g, int k, const ImageNumbers& n, Place& p) {
  if (n.coil < 0 || static_cast<std::size_t>(n.coil) >= g.slot_of.size()) return false;
  const int slot = g.slot_of[static_cast<std::size_t>(n.coil)];
  if (slot < 0) return false;
  p = Place{&g, 0, std::int64_t{n.echo} - 1, 0, slot, k};
  if (g.fieldmap) {
    if (n.slice != 1) return false;
    p.step = std::int64_t{n.frame} - plan.first_slice;
  } else {
    p.step = std::int64_t{n.slice} - plan.first_slice;
    p.rep = std::int64_t{n.frame} - 1;
  }
  return p.step >= 0 && p.step < plan.steps && p.echo >= 0 && p.echo < g.echoes && p.rep >= 0 &&
         p.rep < g.reps;
}

int digits(std::int64_t n) {
  int d = 1;
  for (; n >= 10; n /= 10) ++d;
  return d;
}

// Echoes shown in the image names and volumes: the phases of spin-warp data
// (whose layout has no echoes), the echoes otherwise.
int name_echoes() { return is_type(DataType::spin_warp) && sw != nullptr ? sw->phases : necho; }

// The naming of the run's image names.  The parts they show follow the data:
// a receiver part when the data have several receivers, an echo part when
// they have several echoes (phases).  The digits of each number come from
// the highest number of the field that a name of the plan holds: today's
// widths where they take every number, else as many as the highest needs,
// for every name of the run alike, so that the names of one volume sort in
// acquisition order.
void set_naming() {
  ImageNaming& naming = plan.naming;
  naming.coil_part = ncoil > 1;
  naming.echo_part = name_echoes() > 1;
  naming.many_receivers = ncoil >= 100;
  std::int64_t coil = 0, echo = 0, slice = 0, frame = 0;
  const std::int64_t last_step = std::int64_t{plan.first_slice} + plan.steps - 1;
  for (const FileGroup& g : plan.groups) {
    if (g.per_step == 0 || plan.steps < 1) continue;
    for (const int c : g.coils) coil = std::max<std::int64_t>(coil, c);
    echo = std::max<std::int64_t>(echo, g.echoes);
    // A field map names its step in the frame field, under slice 1.
    slice = std::max(slice, g.fieldmap ? 1 : last_step);
    frame = std::max(frame, g.fieldmap ? last_step : std::int64_t{g.reps});
  }
  NameDigits& d = naming.digits;
  d = NameDigits{};
  d.coil = std::max(d.coil, digits(coil));
  d.echo = std::max(d.echo, digits(echo));
  d.slice = std::max(d.slice, digits(slice));
  d.frame = std::max(d.frame, digits(frame));
}

[[noreturn]] void same_file_twice(const std::string& name) {
  fail(
      "Two images of this run would be written to the same file %s (check -imgtyp and "
      "-coil)\n",
      name.c_str());
}

// Refuses a plan in which two images share a file name, naming the first
// file, in writing order, whose name was planned before.  Within a group the
// names differ in slice and frame from step to step and from repetition to
// repetition; so a name repeats either within the first receivers-and-kinds
// block (two kinds of the same tag, two receivers of the same number), or at
// the second echo when the names show no echo, or between the field maps
// named B0 and the images of base B0 (slice 1, frame 1 onwards), which meet
// first at step 0 too.  Looking at those files finds the first repeat.
//
// An image at a field map's name (output base B0 in the current folder) is
// refused as the map that its volume's pattern takes in, the message of
// check_maps_outside_volumes: the name is what is wrong, not -imgtyp or
// -coil.  The maps come first in writing order, and the only name that two
// kinds share is the plain one (magnitude and real part under it): where an
// image lands on a map, that is the first repeat found.
void check_unique_names() {
  if (plan.steps < 1) return;
  std::map<std::string, std::int64_t> seen;  // name -> position planned first
  const auto see = [&](std::int64_t pos) {
    const auto [at, added] = seen.emplace(plan_file_name(pos), pos);
    if (added) return;
    if (place_of(at->second).group->fieldmap && !place_of(pos).group->fieldmap) {
      // The image holds the map's plain name, so it joins a volume, whose
      // pattern takes in the plain names of its images.
      const PlanVolume v = plan_volume(pos);
      refuse_map_in_volume(volume_stem(plan.naming, v.receiver, v.echo), at->first);
    }
    same_file_twice(at->first);
  };
  for (const FileGroup& g : plan.groups) {
    if (g.per_step == 0) continue;
    const std::int64_t block = static_cast<std::int64_t>(g.coils.size()) * g.kinds;
    for (std::int64_t q = 0; q < block; ++q) see(g.first + q);
    if (g.echoes > 1) see(g.first + g.reps * block);
  }
}

// The steps of the run: the slices selected, or every kz plane of spiral 3D
// data.
void set_steps() {
  if (is_3d()) {
    plan.steps = kz_planes3d();
    plan.first_slice = 1;
  } else {
    plan.steps = std::max(0, isl2 - isl1);
    plan.first_slice = isl1 + 1;
  }
}

// One field map per step under `base`, in the volume of receiver index
// `volume` (-1: none); `anonymous` when `base` is not the output base name.
void add_fieldmap_group(std::string base, int volume, bool anonymous = false) {
  FileGroup g;
  g.base = std::move(base);
  g.anonymous = anonymous;
  g.bits = kCombinedImage;
  g.coils = {0};
  g.volumes = {volume};
  g.echoes = g.reps = 1;
  g.fieldmap = true;
  plan.groups.push_back(std::move(g));
}

// The images of every step over the echoes (phases), the selected
// repetitions and receivers, as the drivers write them: the combination
// under coil number 0, or each receiver under its own number.  A volume's
// file pattern takes in the plain-named files alone: kinds that all carry a
// tag (-imgtyp 2 or 12, say) join no volume.
void add_image_group(int echoes) {
  FileGroup g;
  g.base = outfile;
  g.echoes = std::max(0, echoes);
  g.reps = std::max(0, nf2do);
  if (combine && usencoil != 1) {
    g.bits = kCombinedImage;
    g.coils = {0};
    g.volumes = {0};
  } else {
    g.bits = imgtyp;
    const bool plain = writes_plain_name(g.bits);
    for (int i = 0; i < usencoil; ++i) {
      g.coils.push_back(coilarray[static_cast<std::size_t>(i)] + 1);
      g.volumes.push_back(!plain ? -1 : combine ? 0 : i);
    }
  }
  plan.groups.push_back(std::move(g));
}

// The groups of files that the run's data type writes, in writing order.
void add_groups() {
  switch (data_type()) {
    case DataType::spiral_2d:
      // Mode 2's maps (Hz) and magnitude images are two kinds of data, not
      // the time points of one series: they join no volume and are kept.
      if (bmapflag == 2) {
        add_fieldmap_group(outfile + ".B0", -1);
        add_fieldmap_group(outfile, -1);
      } else if (bmapflag != 0) {
        add_fieldmap_group("B0", -1, true);
      }
      if (bmapflag < 2) add_image_group(necho);
      break;
    case DataType::spiral_3d: add_image_group(1); break;
    case DataType::epi_2d: add_image_group(epi->necho); break;
    case DataType::spin_warp: add_image_group(sw->phases); break;
    default: break;
  }
}

// The groups' positions: each group's files of one step, its first position
// and the slot of each coil number; a count beyond 64 bits refuses the run.
void lay_out_groups() {
  Checked64 c;
  std::int64_t next = 0;
  for (FileGroup& g : plan.groups) {
    g.kinds = kind_count(g.bits);
    int most = 0;
    for (const int coil : g.coils) most = std::max(most, coil);
    g.slot_of.assign(static_cast<std::size_t>(most) + 1, -1);
    for (std::size_t i = g.coils.size(); i-- > 0;)
      if (g.coils[i] >= 0) g.slot_of[static_cast<std::size_t>(g.coils[i])] = static_cast<int>(i);
    g.first = next;
    g.per_step = c.mul({g.echoes, g.reps, static_cast<std::int64_t>(g.coils.size()), g.kinds});
    next = c.add({next, c.mul({g.per_step, plan.steps})});
  }
  if (c.overflow())
    cannot_reconstruct(data_type_name(), "the selection names more image files than can be counted");
  plan.files = next;
}

// Empties the plan: at the start of make_plan and with the run parameters.
void reset_plan() { plan = RunPlan{}; }

}  // namespace

const RunPlan& run_plan() { return plan; }

void walk_in_order(const std::function<bool(const std::string&)>& fn) {
  for (std::int64_t t = 0; t < plan.steps; ++t)
    for (const FileGroup& g : plan.groups)
      for (std::int64_t q = 0; q < g.per_step; ++q)
        if (!fn(plan_file_name(g.first + t * g.per_step + q))) return;
}

void make_plan() {
  reset_plan();
  // From here the plan is cleared with the run parameters.
  add_reset_hook(reset_plan);
  plan.active = true;
  set_steps();
  add_groups();
  lay_out_groups();
  set_naming();
  check_unique_names();
}

std::size_t RunPlan::storage_bytes() const {
  std::size_t n = sizeof(RunPlan) + groups.capacity() * sizeof(FileGroup);
  for (const FileGroup& g : groups)
    n += g.base.capacity() +
         (g.coils.capacity() + g.volumes.capacity() + g.slot_of.capacity()) * sizeof(int);
  return n;
}

std::string plan_file_name(std::int64_t pos) { return name_of(place_of(pos)); }

std::int64_t plan_image_position(const std::string& base, int bits, const ImageNumbers& n) {
  for (const FileGroup& g : plan.groups) {
    if (g.per_step == 0 || g.bits != bits || g.base != base) continue;
    Place p{};
    if (place_in_group(g, 0, n, p)) return position(p);
  }
  return -1;
}

std::int64_t plan_position(const std::string& fname) {
  for (const FileGroup& g : plan.groups) {
    if (g.per_step == 0 || fname.compare(0, g.base.size(), g.base) != 0) continue;
    for (int k = 0; k < g.kinds; ++k) {
      std::size_t at = g.base.size();
      ImageNumbers n;
      if (!read_text(fname, at, kind_tag(g.bits, k)) || !read_image_suffix(fname, at, &n)) continue;
      // A name without a receiver part is the group's first receiver.
      if (n.coil == 0) n.coil = g.coils[0];
      // The reader takes any digits: only the name the plan writes is its.
      Place p{};
      if (place_in_group(g, k, n, p) && name_of(p) == fname) return position(p);
    }
  }
  return -1;
}

bool anonymous_name(std::int64_t pos) { return place_of(pos).group->anonymous; }

bool joins_volume(std::int64_t pos) { return plan_volume(pos).receiver >= 0; }

PlanVolume plan_volume(std::int64_t pos) {
  const Place p = place_of(pos);
  return {p.group->volumes[static_cast<std::size_t>(p.slot)], static_cast<int>(p.echo)};
}

VolumeCounts plan_volume_counts() {
  VolumeCounts n;
  for (const FileGroup& g : plan.groups) {
    for (const int v : g.volumes) n.receivers = std::max(n.receivers, static_cast<std::size_t>(v + 1));
    n.echoes = std::max(n.echoes, static_cast<std::size_t>(g.echoes));
  }
  return n;
}

std::int64_t plan_series_first(std::int64_t pos) {
  Place p = place_of(pos);
  p.step = p.rep = 0;
  return position(p);
}
