// The plan of one run: the checks made before anything is read or written,
// the image files of the run, and the removal of the files of a failed run.
#include "plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <set>

#include "epi.h"
#include "failure.h"
#include "fftc.h"
#include "frames.h"
#include "imagekinds.h"
#include "outfile.h"
#include "params.h"
#include "rawlayout.h"
#include "shell.h"
#include "sw.h"

RunPlan run_plan;

namespace {

const char* type_name() {
  switch (recotype) {
    case 1: return "EPI";
    case 8: return "spin-warp";
    default: return "spiral";
  }
}

[[noreturn]] void refuse(const std::string& why) { cannot_reconstruct(type_name(), why); }

int max_coil() {
  int m = 0;
  for (int i = 0; i < usencoil; ++i) m = std::max(m, coilarray[static_cast<std::size_t>(i)]);
  return m;
}

// kz planes of spiral 3D data after zero filling.
int planes3d() {
  int n = 1;
  if (nslc > 1)
    while (n < nslc && n <= kMaxFft) n *= 2;
  return n;
}

// End (exclusive) of the raw data that the images of slices isl1 .. s2 - 1,
// repetitions 0 .. r2 - 1 of receiver `coil` read, with the reads of the
// corrections; -1 when it lies beyond the 64-bit range.
std::int64_t data_end(int s2, int r2, int coil) {
  Checked64 c;
  std::int64_t end = 0;
  switch (recotype) {
    case 0: {
      const std::int64_t frame = c.mul({rhfrsize, 4});
      if (bmapflag < 2) {
        const std::int64_t f = frame_offset2d(s2 - 1, necho - 1, nl - 1, r2 - 1, coil);
        if (f < 0) return -1;
        end = c.add({f, frame});
      }
      // The navigator references and the field map read repetition 1 of
      // every interleave, echo 0, of the slice in receiver 0.
      if (navc || bmapflag != 0) {
        const std::int64_t f = frame_offset2d(s2 - 1, 0, nl - 1, 1, 0);
        if (f < 0) return -1;
        end = std::max(end, c.add({f, frame}));
      }
      break;
    }
    case 2: {
      // The last echo train of the repetition: last interleave, last shot.
      const std::int64_t f = shot_offset3d(r2 - 1, nl - 1, nslc / etl - 1, coil);
      if (f < 0) return -1;
      end = c.add({f, c.mul({etl, rhfrsize, 4})});
      break;
    }
    case 1: {
      const std::int64_t f = epi_frame_offset(*epi, s2 - 1, epi->necho - 1, r2 - 1, coil, epi->nl - 1);
      if (f < 0) return -1;
      end = c.add({f, c.mul({epi->frsize, 4})});
      break;
    }
    case 8: {
      const std::int64_t f =
          sw_block_offset(*sw, s2 - 1, r2 - 1, coil, sw->shots - 1, sw->phases - 1);
      if (f < 0) return -1;
      end = c.add({f, c.mul({sw->vpshot, sw->ndx, 4})});
      break;
    }
    default: return -1;
  }
  return c.overflow() ? -1 : end;
}

// The header counts whose product, times 4 bytes, is one receiver's data.
std::array<std::int64_t, 5> coil_counts() {
  switch (recotype) {
    case 0: return {rhfrsize, rhnframes, nslc, rhnecho, 1};
    case 2: return {rhfrsize, nslc, nl, reps, 1};
    case 1: return {epi->reps, epi->frsize, epi->nslc, epi->necho, 1};
    case 8: return {sw->ndx, sw->ndy, sw->reps, sw->nslc, sw->phases};
    default: return {0, 0, 0, 0, 0};
  }
}

// Bytes of one receiver's data (the distance from one receiver to the next).
std::int64_t coil_bytes() {
  const std::array<std::int64_t, 5> n = coil_counts();
  Checked64 c;
  const std::int64_t b = c.mul({n[0], n[1], n[2], n[3], n[4], 4});
  return c.overflow() ? -1 : b;
}

// Bytes of the whole sample data that the header describes (every
// receiver's); -1 when a count is below 1 or the size leaves the 64-bit range.
std::int64_t described_data_bytes() {
  const std::array<std::int64_t, 5> n = coil_counts();
  if (ncoil < 1 || std::any_of(n.begin(), n.end(), [](std::int64_t v) { return v < 1; })) return -1;
  Checked64 c;
  const std::int64_t b = c.mul({coil_bytes(), ncoil});
  return c.overflow() || b < 0 ? -1 : b;
}

// The reads of slices up to s2 and repetitions up to r2 stay inside the
// file and, with several receivers, inside each receiver's own data.
bool fits(int s2, int r2, std::int64_t size) {
  const std::int64_t end = data_end(s2, r2, max_coil());
  if (end < 0 || end > size) return false;
  if (ncoil > 1) {
    const std::int64_t first = data_end(s2, r2, 0), per = coil_bytes();
    if (first < 0 || per < 0 || first - RDB_HEADER_SIZE_BYTES > per) return false;
  }
  return true;
}

// Largest n in [lo, hi] with ok(n), given that ok is monotonic (true up to
// some n); lo - 1 when none.
int largest(int lo, int hi, const std::function<bool(int)>& ok) {
  int good = lo - 1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    if (ok(mid)) {
      good = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return good;
}

int file_repetitions() {
  switch (recotype) {
    case 1: return epi->reps;
    case 8: return sw->reps;
    default: return reps;
  }
}

// Size of the raw file (opened as a regular file); 0 when it cannot be
// told, so that every selection is short of data.
std::int64_t raw_file_size() {
  struct stat st{};
  if (fin == nullptr || fstat(fileno(fin), &st) != 0) return 0;
  return static_cast<std::int64_t>(st.st_size);
}

void check_data() {
  const std::int64_t size = raw_file_size();
  if (fits(isl2, nf2do, size)) return;

  const std::int64_t need = data_end(isl2, nf2do, max_coil());
  const std::int64_t first = data_end(isl2, nf2do, 0), per = coil_bytes();
  std::fflush(stdout);
  std::fputs("Short of data!\n", stderr);
  if (need < 0) {
    std::fprintf(stderr, "The selected images would need raw data beyond any file size; "
                         "the file holds %lld bytes.\n",
                 static_cast<long long>(size));
  } else if (need > size) {
    std::fprintf(stderr, "The selected images need %lld bytes of raw data; the file holds %lld bytes.\n",
                 static_cast<long long>(need), static_cast<long long>(size));
  } else {
    std::fprintf(stderr,
                 "The selected images need %lld bytes of each receiver's data; the header gives "
                 "each receiver %lld bytes.\n",
                 static_cast<long long>(first - RDB_HEADER_SIZE_BYTES), static_cast<long long>(per));
  }
  const int r = largest(1, nf2do - 1, [&](int n) { return fits(isl2, n, size); });
  if (r >= 1) std::fprintf(stderr, "-reps %d would reconstruct the repetitions that the file holds.\n", r);
  if (recotype != 2) {
    const int s = largest(isl1 + 1, isl2 - 1, [&](int n) { return fits(n, nf2do, size); });
    if (s > isl1) std::fprintf(stderr, "-sl2 %d would reconstruct the slices that the file holds.\n", s);
  }
  fail_exit();
}

// A planned file as indices: group, step, echo, repetition, receiver slot
// and kind.
struct Place {
  const FileGroup* g;
  std::int64_t t, e, r, i, k;
};

std::int64_t position(const Place& p) {
  const FileGroup& g = *p.g;
  const std::int64_t C = static_cast<std::int64_t>(g.coils.size());
  return g.first + p.t * g.per_step + ((p.e * g.reps + p.r) * C + p.i) * g.kinds + p.k;
}

Place place_of(std::int64_t pos) {
  const FileGroup* g = nullptr;
  for (const FileGroup& x : run_plan.groups)
    if (x.per_step > 0 && x.first <= pos) g = &x;
  const std::int64_t C = static_cast<std::int64_t>(g->coils.size());
  Place p{g, 0, 0, 0, 0, 0};
  std::int64_t q = pos - g->first;
  p.t = q / g->per_step;
  q %= g->per_step;
  p.k = q % g->kinds;
  q /= g->kinds;
  p.i = q % C;
  q /= C;
  p.r = q % g->reps;
  p.e = q / g->reps;
  return p;
}

std::string name_of(const Place& p) {
  const FileGroup& g = *p.g;
  const int step = run_plan.first_slice + static_cast<int>(p.t);
  return g.base + kind_tag(g.bits, static_cast<int>(p.k)) +
         image_suffix(g.coils[static_cast<std::size_t>(p.i)], static_cast<int>(p.e) + 1,
                      g.fieldmap ? 1 : step, g.fieldmap ? step : static_cast<int>(p.r) + 1);
}

// Reads the decimal number at `at` of s and moves past it.
bool read_number(const std::string& s, std::size_t& at, std::int64_t& v) {
  const char* b = s.data() + at;
  const auto [end, ec] = std::from_chars(b, s.data() + s.size(), v);
  if (ec != std::errc() || end == b) return false;
  at = static_cast<std::size_t>(end - s.data());
  return true;
}

// Whether s continues with `text` at `at`; moves past it.
bool read_text(const std::string& s, std::size_t& at, const char* text) {
  const std::size_t n = std::strlen(text);
  if (s.compare(at, n, text) != 0) return false;
  at += n;
  return true;
}

// The place of group g whose name `fname` would be with kind k, read from
// the name's numbers; false when the numbers lie outside the group.  The
// caller compares the place's name with fname.
bool read_place(const std::string& fname, const FileGroup& g, int k, Place& p) {
  std::size_t at = g.base.size();
  if (!read_text(fname, at, kind_tag(g.bits, k))) return false;
  std::int64_t coil = 0, echo = 1, slice = 0, frame = 0;
  std::int64_t slot = 0;
  if (read_text(fname, at, ".c")) {
    if (!read_number(fname, at, coil) || coil < 0 ||
        coil >= static_cast<std::int64_t>(g.slot_of.size()))
      return false;
    slot = g.slot_of[static_cast<std::size_t>(coil)];
    if (slot < 0) return false;
  }
  if (read_text(fname, at, ".e") && !read_number(fname, at, echo)) return false;
  if (!read_text(fname, at, ".") || !read_number(fname, at, slice) || !read_text(fname, at, ".") ||
      !read_number(fname, at, frame) || at != fname.size())
    return false;
  p = Place{&g, 0, echo - 1, 0, slot, k};
  if (g.fieldmap) {
    if (slice != 1) return false;
    p.t = frame - run_plan.first_slice;
  } else {
    p.t = slice - run_plan.first_slice;
    p.r = frame - 1;
  }
  return p.t >= 0 && p.t < run_plan.steps && p.e >= 0 && p.e < g.echoes && p.r >= 0 &&
         p.r < g.reps;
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
void check_unique_names() {
  if (run_plan.steps < 1) return;
  std::set<std::string> seen;
  const auto see = [&](std::int64_t pos) {
    std::string n = plan_file_name(pos);
    if (!seen.insert(n).second) same_file_twice(n);
  };
  for (const FileGroup& g : run_plan.groups) {
    if (g.per_step == 0) continue;
    const std::int64_t block = static_cast<std::int64_t>(g.coils.size()) * g.kinds;
    for (std::int64_t q = 0; q < block; ++q) see(g.first + q);
    if (g.echoes > 1) see(g.first + g.reps * block);
  }
}

// Calls fn with every planned name in writing order until it returns false.
void walk_in_order(const std::function<bool(const std::string&)>& fn) {
  for (std::int64_t t = 0; t < run_plan.steps; ++t)
    for (const FileGroup& g : run_plan.groups)
      for (std::int64_t q = 0; q < g.per_step; ++q)
        if (!fn(plan_file_name(g.first + t * g.per_step + q))) return;
}

// Volume of receiver index i up to its echo part.
std::string volume_head(int i) {
  std::string stem = outfile;
  if (!combine && ncoil > 1)
    stem += strprintf(".c%02d", coilarray[static_cast<std::size_t>(i)] + 1);
  return stem;
}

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

// The folder entries that the volume patterns or the clean-up take in and
// that this run does not write itself: how many, and the first ten by name.
struct Foreign {
  std::size_t count = 0;
  std::set<std::string> first;
};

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

}  // namespace

int name_echoes() { return recotype == 8 && sw != nullptr ? sw->phases : necho; }

std::string image_suffix(int coil, int echo, int slice, int frame) {
  std::string s;
  if (coil != 0 && ncoil > 1) s += strprintf(".c%02d", coil);
  if (name_echoes() > 1) s += strprintf(".e%02d", echo);
  s += sl3dig ? strprintf(".%03d.%04d", slice, frame) : strprintf(".%02d.%04d", slice, frame);
  return s;
}

std::vector<std::string> image_file_names(const std::string& name, int coil, int echo, int slice,
                                          int frame, int bits) {
  const std::string sfx = image_suffix(coil, echo, slice, frame);
  std::vector<std::string> out;
  for (int k = 0; k < kind_count(bits); ++k) out.push_back(name + kind_tag(bits, k) + sfx);
  return out;
}

std::string volume_stem(int i, int e) {
  std::string stem = volume_head(i);
  // The pattern follows the image names: a receiver part only when the
  // receivers are not combined and the data have more than one.  Without an
  // echo part, a dot ends the receiver number when some receiver numbers
  // have three digits, so that receiver 10 does not take in 100 to 109.
  const bool coil_part = !combine && ncoil > 1;
  if (name_echoes() > 1)
    stem += strprintf(".e%02d.", e + 1);
  else if (!coil_part || ncoil >= 100)
    stem += ".";
  return stem;
}

std::string volume_prefix(int i, int e) {
  std::string prefix = outfile + "brik";
  if (!combine) prefix += strprintf("_c%02d", coilarray[static_cast<std::size_t>(i)] + 1);
  if (name_echoes() > 1) prefix += strprintf("_e%02d", e + 1);
  return prefix;
}

namespace {

void check_output_name() {
  // to3d expands the file patterns made from the output name itself, as
  // wildcards: a wildcard character in the name (in its folder part too)
  // would make a pattern take in other files and miss the run's own, and a
  // backslash would escape the character after it.
  const std::size_t at = outfile.find_first_of("*?[]\\");
  if (at == std::string::npos) return;
  const bool in_folder = at < split_path(outfile).first.size();
  fail(
      "The output base name '%s' holds the character '%c'%s, which to3d reads as a "
      "pattern character: the volumes' file patterns would take in other files instead "
      "of this run's images. Choose an output name without * ? [ ] \\.\n",
      outfile.c_str(), outfile[at], in_folder ? " in its folder part" : "");
}

}  // namespace

void check_selection() {
  check_output_name();
  // Counts of the data type that every read and loop below depends on.
  switch (recotype) {
    case 0:
    case 2:
      if (rhfrsize < 1) refuse(strprintf("frame size %d: no samples in a frame", rhfrsize));
      if (nl < 1) refuse(strprintf("%d interleaves", nl));
      if (nslc < 1) refuse(strprintf("%d slices in the file", nslc));
      if (recotype == 0) {
        if (rhnecho < 1) refuse(strprintf("%d echoes in the file", int{rhnecho}));
        if (loopmode == 1 && nprep < 1)
          refuse(strprintf("loop mode 1 with %d repetitions per group", nprep));
        // The field map divides by the echo time difference: without one
        // every trajectory and factor of the slice would turn into NaN.
        if (bmapflag != 0 && (mapdt == 0.0f || !std::isfinite(mapdt)))
          refuse(strprintf("field map with an echo time difference of %g us",
                           static_cast<double>(mapdt)));
      } else {
        if (nprep < 1) refuse(strprintf("%d repetitions per group", nprep));
        if (etl < 1 || etl > nslc)
          refuse(strprintf("echo train length %d does not fit %d slices", etl, nslc));
        if (nslc > kMaxFft)
          refuse(strprintf("%d slices: the kz transform takes at most %d", nslc, kMaxFft));
      }
      break;
    case 1:
      if (const std::string why = epi_geometry_error(*epi); !why.empty()) refuse(why);
      if (epi->nslc < 1) refuse(strprintf("%d slices in the file", epi->nslc));
      if (epi->necho < 1) refuse(strprintf("%d echoes in the file", epi->necho));
      break;
    case 8:
      if (const std::string why = sw_geometry_error(*sw); !why.empty()) refuse(why);
      if (sw->nslc < 1) refuse(strprintf("%d slices in the file", sw->nslc));
      if (sw->phases < 1) refuse(strprintf("%d phases in the file", sw->phases));
      break;
    default: break;
  }
  if (usencoil < 1) refuse("no receiver selected");

  // The selection.  Spiral 3D data reconstruct every kz plane.
  if (recotype != 2) {
    if (isl1 < 0 && isl1 < isl2) refuse(strprintf("first slice %d is below 1", isl1 + 1));
    if (isl2 > nslc && isl1 < isl2)
      refuse(strprintf("last slice %d is beyond the %d slices of the file", isl2, nslc));
    if (isl1 >= isl2)
      refuse(strprintf("no slice selected: first slice %d, last slice %d", isl1 + 1, isl2));
  }
  const int file_reps = file_repetitions();
  if (nf2do < 1) refuse(strprintf("no repetition selected: %d repetitions to reconstruct", nf2do));
  if (nf2do > file_reps)
    refuse(strprintf("%d repetitions selected, beyond the %d repetitions of the file", nf2do,
                     file_reps));
  if (recotype == 0 && file_reps < 2) {
    if (navc) refuse(strprintf("the navigator correction reads repetition 2, beyond the %d "
                               "repetition of the file", file_reps));
    if (bmapflag != 0)
      refuse(strprintf("the field map reads repetition 2, beyond the %d repetition of the file",
                       file_reps));
  }
}

bool check_header_size(int revision_size) {
  const int ours = RDB_HEADER_SIZE_BYTES;
  const int other = kRawLayouts[0].header_size == ours ? kRawLayouts[1].header_size
                                                       : kRawLayouts[0].header_size;
  if (revision_size == ours) return true;
  std::string why;
  if (revision_size == other) {
    for (const RawRevision& r : kRawRevisions)
      if (r.header_size == other)
        why = strprintf("its revision number %.1f is that of a raw revision with headers of that size",
                        static_cast<double>(r.number));
  } else {
    // Header plus the data it describes make the whole file with the other
    // size's header, and not with ours.
    const std::int64_t data = described_data_bytes();
    const std::int64_t size = raw_file_size();
    if (data < 0 || size - other != data || size - ours == data) return true;
    why = strprintf("its %lld bytes are such a header and the %lld bytes of sample data that the "
                    "header describes",
                    static_cast<long long>(size), static_cast<long long>(data));
  }
  std::fflush(stdout);
  std::fprintf(stderr,
               "The raw file %s has %d-byte raw headers (%s): %s reads it; %s reads %d-byte "
               "headers only.\n",
               pfile.c_str(), other, why.c_str(), program_for(other), program_for(ours), ours);
  return false;
}

void make_plan() {
  reset_plan();
  // From here the plan is cleared with the run parameters, and a failure
  // removes the files written under it.
  set_reset_hook(reset_plan);
  set_failure_cleanup(discard_written);
  RunPlan& plan = run_plan;
  plan.active = true;
  if (recotype == 2) {
    plan.steps = planes3d();
    plan.first_slice = 1;
  } else {
    plan.steps = std::max(0, isl2 - isl1);
    plan.first_slice = isl1 + 1;
  }
  const auto fieldmap = [&](std::string base, int volume) {
    FileGroup g;
    g.base = std::move(base);
    g.bits = kCombinedImage;
    g.coils = {0};
    g.volumes = {volume};
    g.echoes = g.reps = 1;
    g.fieldmap = true;
    plan.groups.push_back(std::move(g));
  };
  // The images of every step over the echoes (phases), the selected
  // repetitions and receivers, as the drivers write them: the combination
  // under coil number 0, or each receiver under its own number.
  const auto images = [&](int echoes) {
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
      for (int i = 0; i < usencoil; ++i) {
        g.coils.push_back(coilarray[static_cast<std::size_t>(i)] + 1);
        g.volumes.push_back(combine ? 0 : i);
      }
    }
    plan.groups.push_back(std::move(g));
  };
  switch (recotype) {
    case 0:
      if (bmapflag == 2) {
        fieldmap(outfile + ".B0", combine ? 0 : -1);
        fieldmap(outfile, combine ? 0 : -1);
      } else if (bmapflag != 0) {
        fieldmap("B0", -1);
      }
      if (bmapflag < 2) images(necho);
      break;
    case 2: images(1); break;
    case 1: images(epi->necho); break;
    case 8: images(sw->phases); break;
    default: break;
  }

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
  if (c.overflow()) refuse("the selection names more image files than can be counted");
  plan.files = next;
  check_unique_names();
  plan.written.assign(static_cast<std::size_t>((plan.files + 63) / 64), 0);
  // From here on the run's outputs are made in this folder, whatever its
  // path leads to later.
  open_output_folder(split_path(outfile).first);
}

std::size_t RunPlan::storage_bytes() const {
  std::size_t n = sizeof(RunPlan) + written.capacity() * sizeof(std::uint64_t) +
                  groups.capacity() * sizeof(FileGroup);
  n += outputs.capacity() * sizeof(Output) + dumps.capacity() * sizeof(Dump);
  for (const Dump& d : dumps) n += d.name.capacity() + d.temp.capacity();
  for (const FileGroup& g : groups)
    n += g.base.capacity() +
         (g.coils.capacity() + g.volumes.capacity() + g.slot_of.capacity()) * sizeof(int);
  return n;
}

std::string plan_file_name(std::int64_t pos) { return name_of(place_of(pos)); }

std::int64_t plan_position(const std::string& fname) {
  for (const FileGroup& g : run_plan.groups) {
    if (g.per_step == 0 || fname.compare(0, g.base.size(), g.base) != 0) continue;
    for (int k = 0; k < g.kinds; ++k) {
      Place p{};
      if (read_place(fname, g, k, p) && name_of(p) == fname) return position(p);
    }
  }
  return -1;
}

void for_each_output(const std::function<void(const std::string&, const FileId&)>& fn) {
  for (const Output& o : run_plan.outputs) fn(plan_file_name(o.pos), o.id);
}

void for_each_written_volume(const std::function<void(int, int)>& fn) {
  std::size_t coils = 0, echoes = 0;
  for (const FileGroup& g : run_plan.groups) {
    for (const int v : g.volumes) coils = std::max(coils, static_cast<std::size_t>(v + 1));
    echoes = std::max(echoes, static_cast<std::size_t>(g.echoes));
  }
  std::vector<bool> seen(coils * echoes);  // receiver index major
  for (std::size_t w = 0; w < run_plan.written.size(); ++w)
    for (std::uint64_t bits = run_plan.written[w]; bits != 0; bits &= bits - 1) {
      const Place p = place_of(static_cast<std::int64_t>(w * 64) + std::countr_zero(bits));
      const int v = p.g->volumes[static_cast<std::size_t>(p.i)];
      if (v >= 0) seen[static_cast<std::size_t>(v) * echoes + static_cast<std::size_t>(p.e)] = true;
    }
  for (std::size_t v = 0; v < coils; ++v)
    for (std::size_t e = 0; e < echoes; ++e)
      if (seen[v * echoes + e]) fn(static_cast<int>(v), static_cast<int>(e));
}

void check_run_plan() {
  check_data();
  const auto [dir, name] = split_path(outfile);
  if (name.empty() || name == "." || name == "..") {
    // "." and ".." name folders: the images would be hidden files, and the
    // volume pattern "..*" would take in the parent folder's entry too.
    fail(
        "The output base name '%s' has no file-name part%s: the image files would be "
        "hidden files of the folder\n",
        outfile.c_str(), name.empty() ? "" : " (its last part names a folder)");
  }
  make_plan();
  if (run_plan.files == 0) refuse("the selection writes no image");

  // The raw file must not be one of the outputs, and an existing entry at
  // an output name must be a plain file of its own: writing through a link,
  // or into a file that has other names, would change another file.
  // The raw file is the one the run has open, whatever its name holds now.
  struct stat raw{};
  const bool have_raw = fin != nullptr ? fstat(fileno(fin), &raw) == 0
                                       : stat(pfile.c_str(), &raw) == 0;
  walk_in_order([&](const std::string& f) {
    struct stat st{};
    if (!stat_output(f, &st, false)) return true;
    struct stat target = st;
    if (S_ISLNK(st.st_mode) && !stat_output(f, &target, true)) target = st;
    if (have_raw && target.st_dev == raw.st_dev && target.st_ino == raw.st_ino) {
      fail("The image file %s would overwrite the raw file %s\n", f.c_str(), pfile.c_str());
    }
    if (!S_ISREG(st.st_mode) || st.st_nlink > 1) {
      fail(
          "%s already exists and is not a plain file of its own (a link, a folder or a "
          "file with other names): writing this run's image there would change another "
          "file. Another output base name or folder avoids it.\n",
          f.c_str());
    }
    return true;
  });

  const Foreign foreign = foreign_files();
  if (foreign.count > 0) {
    std::fflush(stdout);
    std::fprintf(stderr,
                 "The output folder %s holds files that the volume commands or the clean-up of "
                 "output base %s would take in, and that this run does not write:\n",
                 dir.empty() ? "." : dir.c_str(), outfile.c_str());
    for (const std::string& f : foreign.first) std::fprintf(stderr, "  %s\n", f.c_str());
    if (foreign.count > foreign.first.size())
      std::fprintf(stderr, "  and %zu more\n", foreign.count - foreign.first.size());
    std::fputs("Another output base name or folder avoids them.\n", stderr);
    fail_exit();
  }
  run_plan.reconstructing = true;
}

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
  run_plan.outputs.push_back({pos, id});
}

std::FILE* create_dump(const std::string& name) {
  Dump d;
  d.name = name;
  std::FILE* fp = create_temporary(name, &d.temp, &d.id);
  if (fp == nullptr) {
    fail("Can't open %s!\n", name.c_str());
  }
  run_plan.dumps.push_back(std::move(d));
  return fp;
}

void finish_dump(std::FILE*& fp, const std::string& name) {
  const bool bad = std::ferror(fp) != 0;
  const bool closed = std::fclose(fp) == 0;
  fp = nullptr;
  if (bad || !closed) {
    fail("Can't write %s!\n", name.c_str());
  }
}

void place_dumps() {
  for (Dump& d : run_plan.dumps) {
    if (d.placed) continue;
    rename_into_place(d.temp, d.name, d.id);
    d.placed = true;
  }
}

namespace {

// Identity of the file the run wrote at plan position pos; null when it
// wrote none there.
const FileId* written_id(std::int64_t pos) {
  std::vector<Output>& out = run_plan.outputs;
  if (!run_plan.outputs_sorted) {
    std::sort(out.begin(), out.end(), [](const Output& a, const Output& b) { return a.pos < b.pos; });
    run_plan.outputs_sorted = true;
  }
  const auto it = std::lower_bound(out.begin(), out.end(), pos,
                                   [](const Output& o, std::int64_t p) { return o.pos < p; });
  return it != out.end() && it->pos == pos ? &it->id : nullptr;
}

// Ends a run whose volumes cannot be built safely: its files are removed.
[[noreturn]] void volume_failure(const std::string& why) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", why.c_str());
  remove_run_files();
  fail_exit();
}

}  // namespace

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

void finish_reconstruction() { run_plan.reconstructing = false; }

void discard_written() {
  if (!run_plan.reconstructing) return;
  run_plan.reconstructing = false;
  remove_run_files();
}

void remove_run_files() {
  std::size_t removed = 0, left = 0;
  const auto remove = [&](const std::string& f, const FileId& id) {
    const Removal r = remove_output(f, id);
    if (r == Removal::removed) return true;
    if (r == Removal::replaced) ++left;
    return false;
  };
  for_each_output([&](const std::string& f, const FileId& id) { removed += remove(f, id) ? 1 : 0; });
  run_plan.outputs.clear();
  std::fill(run_plan.written.begin(), run_plan.written.end(), 0);
  std::fflush(stdout);
  if (removed > 0)
    std::fprintf(stderr, "The %zu image files that this run had written were removed.\n", removed);
  for (const Dump& d : run_plan.dumps) {
    // An unfinished dump goes silently: its name still holds what it held.
    if (remove(d.placed ? d.name : d.temp, d.id) && d.placed)
      std::fprintf(stderr, "The text dump %s that this run had written was removed.\n",
                   d.name.c_str());
  }
  run_plan.dumps.clear();
  if (left > 0)
    std::fprintf(stderr,
                 "%zu of this run's file names now hold other files, which were left alone.\n",
                 left);
}

void reset_plan() {
  run_plan = RunPlan{};
  close_output_folder();
}
