// The plan of one run: the checks made before anything is read or written,
// the list of image files, and the removal of the files of a failed run.
#include "plan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "episw.h"
#include "spiral.h"
#include "tovan.h"

RunPlan run_plan;

namespace {

const char* type_name() {
  switch (recotype) {
    case 1: return "EPI";
    case 8: return "spin-warp";
    default: return "spiral";
  }
}

[[noreturn]] void refuse(const std::string& why) {
  std::fflush(stdout);
  std::fprintf(stderr, "Cannot reconstruct these %s data: %s\n", type_name(), why.c_str());
  fail_exit();
}

// The output base name split into its folder ("" for the current one, else
// with its trailing slash) and its file-name part.
std::pair<std::string, std::string> split_path(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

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
      const std::int64_t stride = c.mul({frame, rhnframes, nslc, rhnecho});
      if (bmapflag < 2) {
        const std::int64_t f = frame_offset2d(s2 - 1, necho - 1, nl - 1, r2 - 1);
        if (f < 0) return -1;
        end = c.add({c.mul({coil, stride}), f, frame});
      }
      // The navigator references and the field map read repetition 1 of
      // every interleave, echo 0, of the slice in receiver 0.
      if (navc || bmapflag != 0) {
        const std::int64_t f = frame_offset2d(s2 - 1, 0, nl - 1, 1);
        if (f < 0) return -1;
        end = std::max(end, c.add({f, frame}));
      }
      break;
    }
    case 2: {
      const std::int64_t frame = c.mul({rhfrsize, 4});
      const std::int64_t zs = nslc / etl;
      const std::int64_t r = r2 - 1;
      const std::int64_t froffset3d =
          c.mul({c.add({c.mul({r / nprep, nl, zs, nprep}), r % nprep}), etl, frame});
      const std::int64_t last_train =
          c.mul({c.add({c.mul({zs, nl}), -1}), nprep, etl, frame});
      end = c.add({RDB_HEADER_SIZE_BYTES, c.mul({coil, frame, nslc, nl, reps}), froffset3d,
                   last_train, c.mul({etl, frame})});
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

// Bytes of one receiver's data (the distance from one receiver to the next).
std::int64_t coil_bytes() {
  Checked64 c;
  std::int64_t b = 0;
  switch (recotype) {
    case 0: b = c.mul({rhfrsize, rhnframes, nslc, rhnecho, 4}); break;
    case 2: b = c.mul({rhfrsize, nslc, nl, reps, 4}); break;
    case 1: b = c.mul({epi->reps, epi->frsize, epi->nslc, epi->necho, 4}); break;
    case 8: b = c.mul({sw->ndx, sw->ndy, sw->reps, sw->nslc, sw->phases, 4}); break;
    default: break;
  }
  return c.overflow() ? -1 : b;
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

// Size of the raw file; -1 when it is not a regular file.
std::int64_t raw_file_size() {
  struct stat st{};
  if (fin == nullptr || fstat(fileno(fin), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

void check_data() {
  const std::int64_t size = raw_file_size();
  if (size < 0) {
    std::fflush(stdout);
    std::fprintf(stderr, "The raw file %s is not a regular file\n", pfile.c_str());
    fail_exit();
  }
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

void add_files(const std::string& base, int coil, int echo, int slice, int frame, int bits,
               int coilvol, int echovol) {
  for (std::string& n : image_file_names(base, coil, echo, slice, frame, bits)) {
    if (!run_plan.index.emplace(n, run_plan.files.size()).second) {
      std::fflush(stdout);
      std::fprintf(stderr,
                   "Two images of this run would be written to the same file %s (check -imgtyp "
                   "and -coil)\n",
                   n.c_str());
      fail_exit();
    }
    run_plan.files.push_back({std::move(n), coilvol, echovol, false});
  }
}

// The images of one slice and echo over the selected repetitions and coils,
// as the drivers write them: the combination under coil number 0, or each
// coil under its own number.
void add_images(int slice_number, int e) {
  for (int r = 0; r < nf2do; ++r) {
    if (combine && usencoil != 1) {
      add_files(outfile, 0, e + 1, slice_number, r + 1, 0x14, 0, e);
    } else {
      for (int i = 0; i < usencoil; ++i)
        add_files(outfile, coilarray[static_cast<std::size_t>(i)] + 1, e + 1, slice_number, r + 1,
                  imgtyp, combine ? 0 : i, e);
    }
  }
}

// The folder entries that the volume patterns or the clean-up take in and
// that this run does not write itself.
std::vector<std::string> foreign_files() {
  const auto [dir, name] = split_path(outfile);
  std::vector<std::string> stems;
  if (noimgfiles) {
    stems.push_back(name + ".");
  } else {
    std::vector<std::pair<int, int>> vols;
    for (const PlannedFile& f : run_plan.files)
      if (f.coilvol >= 0) vols.emplace_back(f.coilvol, f.echovol);
    std::sort(vols.begin(), vols.end());
    vols.erase(std::unique(vols.begin(), vols.end()), vols.end());
    for (const auto& [i, e] : vols) stems.push_back(split_path(volume_stem(i, e)).second);
  }
  std::vector<std::string> found;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return found;  // no folder: nothing in it to take in
  while (const dirent* ent = readdir(d)) {
    const std::string entry = ent->d_name;
    if (entry == "." || entry == "..") continue;
    bool taken = false;
    for (const std::string& s : stems) taken = taken || entry.compare(0, s.size(), s) == 0;
    if (taken && run_plan.index.count(dir + entry) == 0) found.push_back(entry);
  }
  closedir(d);
  std::sort(found.begin(), found.end());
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
  if (bits & 1) out.push_back(name + sfx);
  if (bits & 2) out.push_back(name + "_p" + sfx);
  if (bits & 4) out.push_back(name + ((bits & 16) ? "" : "_i") + sfx);
  if (bits & 8) out.push_back(name + "_q" + sfx);
  return out;
}

std::string volume_stem(int i, int e) {
  const int k = combine ? 0 : coilarray[static_cast<std::size_t>(i)] + 1;
  std::string stem = outfile;
  // The pattern follows the image names: a receiver part only when the
  // receivers are not combined and the data have more than one.
  const bool coil_part = !combine && ncoil > 1;
  if (coil_part) stem += strprintf(".c%02d", k);
  if (name_echoes() > 1)
    stem += strprintf(".e%02d.", e + 1);
  else if (!coil_part)
    stem += ".";
  return stem;
}

std::string volume_prefix(int i, int e) {
  std::string prefix = outfile + "brik";
  if (!combine) prefix += strprintf("_c%02d", coilarray[static_cast<std::size_t>(i)] + 1);
  if (name_echoes() > 1) prefix += strprintf("_e%02d", e + 1);
  return prefix;
}

void check_selection() {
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

void make_plan() {
  reset_plan();
  run_plan.active = true;
  switch (recotype) {
    case 0:
      for (int s = isl1; s < isl2; ++s) {
        if (bmapflag == 2) {
          add_files(outfile + ".B0", 0, 1, 1, s + 1, 0x14, combine ? 0 : -1, 0);
          add_files(outfile, 0, 1, 1, s + 1, 0x14, combine ? 0 : -1, 0);
        } else if (bmapflag != 0) {
          add_files("B0", 0, 1, 1, s + 1, 0x14, -1, -1);
        }
        if (bmapflag < 2)
          for (int e = 0; e < necho; ++e) add_images(s + 1, e);
      }
      break;
    case 2:
      for (int z = 0; z < planes3d(); ++z) add_images(z + 1, 0);
      break;
    case 1:
      for (int s = isl1; s < isl2; ++s)
        for (int e = 0; e < epi->necho; ++e) add_images(s + 1, e);
      break;
    case 8:
      for (int s = isl1; s < isl2; ++s)
        for (int p = 0; p < sw->phases; ++p) add_images(s + 1, p);
      break;
    default: break;
  }
}

void check_run_plan() {
  check_data();
  const auto [dir, name] = split_path(outfile);
  if (name.empty()) {
    std::fflush(stdout);
    std::fprintf(stderr,
                 "The output base name '%s' has no file-name part: the image files would be "
                 "hidden files of the folder\n",
                 outfile.c_str());
    fail_exit();
  }
  make_plan();
  if (run_plan.files.empty()) refuse("the selection writes no image");

  // The raw file must not be one of the outputs.
  struct stat raw{};
  if (stat(pfile.c_str(), &raw) == 0) {
    for (const PlannedFile& f : run_plan.files) {
      struct stat st{};
      if (stat(f.name.c_str(), &st) == 0 && st.st_dev == raw.st_dev && st.st_ino == raw.st_ino) {
        std::fflush(stdout);
        std::fprintf(stderr, "The image file %s would overwrite the raw file %s\n", f.name.c_str(),
                     pfile.c_str());
        fail_exit();
      }
    }
  }

  const std::vector<std::string> foreign = foreign_files();
  if (!foreign.empty()) {
    std::fflush(stdout);
    std::fprintf(stderr,
                 "The output folder %s holds files that the volume commands or the clean-up of "
                 "output base %s would take in, and that this run does not write:\n",
                 dir.empty() ? "." : dir.c_str(), outfile.c_str());
    const std::size_t shown = std::min<std::size_t>(foreign.size(), 10);
    for (std::size_t i = 0; i < shown; ++i) std::fprintf(stderr, "  %s\n", foreign[i].c_str());
    if (foreign.size() > shown) std::fprintf(stderr, "  and %zu more\n", foreign.size() - shown);
    std::fputs("Another output base name or folder avoids them.\n", stderr);
    fail_exit();
  }
  run_plan.reconstructing = true;
}

void plan_may_write(const std::string& fname) {
  if (!run_plan.active) return;
  const auto it = run_plan.index.find(fname);
  if (it == run_plan.index.end() || run_plan.files[it->second].written) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", fname.c_str(),
                 it == run_plan.index.end() ? "not one of this run's image files"
                                            : "this run already wrote this image file");
    fail_exit();
  }
}

void plan_wrote(const std::string& fname) {
  if (!run_plan.active) return;
  const auto it = run_plan.index.find(fname);
  if (it != run_plan.index.end()) run_plan.files[it->second].written = true;
}

void finish_reconstruction() { run_plan.reconstructing = false; }

void discard_written() {
  if (!run_plan.reconstructing) return;
  run_plan.reconstructing = false;
  std::size_t removed = 0;
  for (PlannedFile& f : run_plan.files) {
    if (!f.written) continue;
    if (std::remove(f.name.c_str()) == 0) ++removed;
    f.written = false;
  }
  if (removed > 0) {
    std::fflush(stdout);
    std::fprintf(stderr, "The %zu image files that this run had written were removed.\n", removed);
  }
}

void reset_plan() { run_plan = RunPlan{}; }
