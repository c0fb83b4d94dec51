// The checks of a run before it reads or writes anything.
#include "checks.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>
#include <set>
#include <string>

#include "bounds.h"
#include "datatypes.h"
#include "epiparams.h"
#include "failure.h"
#include "fftc.h"
#include "frames.h"
#include "outputs.h"
#include "params.h"
#include "plan.h"
#include "shell.h"
#include "spiral.h"
#include "swparams.h"
#include "volumes.h"

namespace {

// Refuses the run's data: the message, then the failure exit.
[[noreturn]] void refuse_and_stop(const std::string& why) {
  cannot_reconstruct(data_type_name(), why);
}

// Prints the refusal of a header value and returns false, for the caller to
// end the run.
bool print_refusal(const std::string& msg) {
  report("%s", msg.c_str());
  return false;
}

bool is_pow2(int v) { return v > 0 && (v & (v - 1)) == 0; }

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

// The field maps named without the output base name go to the current
// folder under the same names for every run: an entry found at one may be
// another run's map or any other file, which this run cannot tell from its
// own earlier map.  Every such entry refuses the run (the raw file as the
// raw file), before anything is written.
void check_map_names() {
  const RunPlan& plan = run_plan();
  std::set<std::string> first;
  std::size_t count = 0;
  for (const FileGroup& g : plan.groups) {
    if (!g.anonymous) continue;
    const std::int64_t end = g.first + g.per_step * plan.steps;
    for (std::int64_t pos = g.first; pos < end; ++pos) {
      const std::string f = plan_file_name(pos);
      const NameHolds holds = what_name_holds(f, true);
      if (holds == NameHolds::raw_file) refuse_output_name(f, holds);
      if (holds == NameHolds::nothing) continue;
      ++count;
      first.insert(f);
      if (first.size() > 10) first.erase(std::prev(first.end()));
    }
  }
  if (count > 0) refuse_taken_map_names(first, count);
}

}  // namespace

bool check_limits() {
  // The receivers are the difference of two receiver numbers that the read
  // checks one by one.
  if (ncoil < 1)
    return print_refusal(
        strprintf("Receivers %d in the header are not allowed: at least 1 is needed\n", ncoil));
  // The frame length and the header's image size are checked at their read.
  if (is_spiral()) {
    // The files hold image rows npix down to 1 (write_image): a single
    // pixel would be in none of them.
    if (!is_pow2(npix) || npix < 2 || npix > kImgMax)
      return print_refusal(strprintf(
          "Image size (-npix) %d is not allowed: a power of 2 from 2 to %d\n", npix, kImgMax));
  }
  return true;
}

bool check_spiral_grid() {
  if (!is_spiral()) return true;
  const double x = 1.0 / double{zoomf};  // the -zoomf value, as the run keeps it
  if (zoomf > static_cast<float>(1.0 / kSmallestZoom))
    return print_refusal(strprintf(
        "-zoomf %g is not allowed: the smallest magnification factor for spiral data is %g; below "
        "it the spiral's arms lie more than 4 cells apart on the gridding grid, farther than the "
        "gridding kernel reaches (%g cells either side), and the cells between them stay empty\n",
        x, kSmallestZoom, double{dwin}));
  const int grid = spiral_grid_size();
  if (grid > kGridMax)
    return print_refusal(strprintf(
        "-npix %d -zoomf %g is not allowed for a %d-pixel header: the window's gridding grid "
        "would be %d cells wide, beyond the largest of %d; with -npix this header allows a "
        "magnification of at most -zoomf %d\n",
        npix, x, rawimsize, grid, kGridMax, kGridMax / (2 * rawimsize)));
  return true;
}

namespace {

// The counts of each data type that every read and loop depends on, beyond
// those the header read has checked (slices, echoes, interleaves, phases,
// the samples of a spiral frame).
void check_spiral_counts() {
  if (is_type(DataType::spiral_2d)) {
    if (loopmode == 1 && nprep < 1)
      refuse_and_stop(strprintf("loop mode 1 with %d repetitions per group", nprep));
    return;
  }
  if (nprep < 1) refuse_and_stop(strprintf("%d repetitions per group", nprep));
  if (etl < 1 || etl > nslc)
    refuse_and_stop(strprintf("echo train length %d does not fit %s", etl,
                              counted(nslc, "slice", "slices").c_str()));
  if (nslc > kMaxFft)
    refuse_and_stop(strprintf("%d slices: the kz transform takes at most %d", nslc, kMaxFft));
  // The kz buffer holds every zero-filled plane of every interleave,
  // indexed by int.
  const int planes = kz_planes3d();
  if (std::int64_t{2} * planes * nl * rhfrsize > std::numeric_limits<int>::max())
    refuse_and_stop(strprintf("%s of %s of %s do not fit the kz buffer",
                              counted(planes, "kz plane", "kz planes").c_str(),
                              counted(nl, "interleave", "interleaves").c_str(),
                              counted(rhfrsize, "sample", "samples").c_str()));
}

void check_epi_counts() {
  if (const std::string why = epi_geometry_error(*epi); !why.empty()) refuse_and_stop(why);
}

void check_spin_warp_counts() {
  if (const std::string why = sw_geometry_error(*sw); !why.empty()) refuse_and_stop(why);
}

// The slices and repetitions selected lie in the file.  A stored repetition
// count of 0 states none: the selection (-reps) is then checked against the
// data the file holds (check_data), as the run reads it.
void check_slices_and_repetitions() {
  // Spiral 3D data reconstruct every kz plane.
  if (!is_3d()) {
    if (isl1 < 0 && isl1 < isl2) refuse_and_stop(strprintf("first slice %d is below 1", isl1 + 1));
    if (isl2 > nslc && isl1 < isl2)
      refuse_and_stop(strprintf("last slice %d is beyond the %s of the file", isl2,
                                counted(nslc, "slice", "slices").c_str()));
    if (isl1 >= isl2)
      refuse_and_stop(
          strprintf("no slice selected: first slice %d, last slice %d", isl1 + 1, isl2));
  }
  const int file_reps = file_repetitions();
  if (nf2do < 1)
    refuse_and_stop(strprintf("no repetition selected: %d repetitions to reconstruct", nf2do));
  if (file_reps == 0) return;
  if (nf2do > file_reps)
    refuse_and_stop(strprintf("%d repetitions selected, beyond the %s of the file", nf2do,
                              counted(file_reps, "repetition", "repetitions").c_str()));
  if (is_type(DataType::spiral_2d) && file_reps < 2) {
    if (navc)
      refuse_and_stop(
          strprintf("the navigator correction reads repetition 2, beyond the %d "
                    "repetition of the file",
                    file_reps));
    if (bmapflag != 0)
      refuse_and_stop(strprintf(
          "the field map reads repetition 2, beyond the %d repetition of the file", file_reps));
  }
}

}  // namespace

void check_selection() {
  check_output_name();
  switch (data_type()) {
    case DataType::spiral_2d:
    case DataType::spiral_3d: check_spiral_counts(); break;
    case DataType::epi_2d: check_epi_counts(); break;
    case DataType::spin_warp: check_spin_warp_counts(); break;
  }
  if (usencoil < 1) refuse_and_stop("no receiver selected");
  check_slices_and_repetitions();
}

void check_run_plan() {
  check_data();
  const std::string name = split_path(outfile).second;
  if (name.empty() || name == "." || name == "..") {
    // "." and ".." name folders: the images would be hidden files, and the
    // volume pattern "..*" would take in the parent folder's entry too.
    fail(
        "The output base name '%s' has no file-name part%s: the image files would be "
        "hidden files of the folder\n",
        outfile.c_str(), name.empty() ? "" : " (its last part names a folder)");
  }
  make_plan();
  begin_outputs();
  if (run_plan().files == 0) refuse_and_stop("the selection writes no image");
  check_dump_names();
  check_slab();

  // An output name whose volume would take in the maps is wrong whatever the
  // folder holds: said first, before entries at the maps' names, which the
  // user might otherwise remove only to be refused for the name.
  check_maps_outside_volumes();
  check_map_names();

  // The raw file must not be one of the outputs, and an existing entry at
  // an output name must be a plain file of its own: writing through a link,
  // or into a file that has other names, would change another file.
  // The raw file is the one the run has open, whatever its name holds now.
  walk_in_order([&](const std::string& f) {
    const NameHolds holds = what_name_holds(f, true);
    if (holds == NameHolds::raw_file || holds == NameHolds::not_own_file)
      refuse_output_name(f, holds);
    return true;
  });

  const Foreign foreign = foreign_files();
  if (foreign.count > 0) {
    std::fflush(stdout);
    std::fprintf(stderr,
                 "The output folder %s holds files that the volume commands or the clean-up of "
                 "output base %s would take in, and that this run does not write:\n",
                 output_folder_shown().c_str(), outfile.c_str());
    for (const std::string& f : foreign.first) std::fprintf(stderr, "  %s\n", f.c_str());
    if (foreign.count > foreign.first.size())
      std::fprintf(stderr, "  and %zu more\n", foreign.count - foreign.first.size());
    std::fputs("Another output base name or folder avoids them.\n", stderr);
    fail_exit();
  }
  begin_reconstruction();
}
