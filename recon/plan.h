// The plan of one run of tovan: what the selection reads from the raw file,
// which image files it writes and which volumes those files form.
//
// The checks that use it run before anything is read or written:
//   check_selection()   after the header decoding and the options (main, before
//                       the driver): counts that make no sense for the data
//                       type and selections that leave the file or select
//                       nothing are refused;
//   check_run_plan()    in each driver after its set-up, before its first read
//                       and before any buffer that grows with header counts:
//                       the raw file must hold every byte the selection reads,
//                       no two images may share a file name, the raw file must
//                       not be one of the outputs, and the output folder must
//                       hold no file that the volume commands or the clean-up
//                       would take in besides the run's own names.
// During the reconstruction write_image reports every file it creates
// (plan_wrote); a failure before the reconstruction has finished removes the
// files written so far (discard_written, from fail_exit).  The volume step and
// the clean-up walk the files that were written.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct PlannedFile {
  std::string name;     // path as written (base name, kind, suffixes)
  int coilvol = -1;     // volume of the file: receiver index (0 when combined),
  int echovol = -1;     // and echo (phase) index; -1 when in no volume
  bool written = false;
};

struct RunPlan {
  bool active = false;          // a plan was made for this run
  bool reconstructing = false;  // images are being written
  std::vector<PlannedFile> files;
  std::unordered_map<std::string, std::size_t> index;  // name -> files entry
};

extern RunPlan run_plan;

// Echoes shown in the image names and volumes: the phases of spin-warp data
// (whose layout has no echoes), the echoes otherwise.
int name_echoes();

// Suffix of the image file names: ".cNN" for a receiver of several, ".eNN"
// for an echo (phase) of several, then slice and repetition.
std::string image_suffix(int coil, int echo, int slice, int frame);

// The files write_image creates for one call, in writing order.
std::vector<std::string> image_file_names(const std::string& name, int coil, int echo, int slice,
                                          int frame, int bits);

// Volume of receiver index i (0 when combined) and echo index e: the literal
// part of its to3d file pattern (the star follows) and its prefix.
std::string volume_stem(int i, int e);
std::string volume_prefix(int i, int e);

// Refuses header counts that make no sense for the data type and selections
// that lie beyond the file or select nothing (message, exit status 1).
void check_selection();

// Size, name and output-folder checks of the run (message, exit status 1);
// afterwards the run may write its images.
void check_run_plan();

// Builds the list of image files of the run from the run parameters
// (used by check_run_plan; callable alone for the volume step).
void make_plan();

// Before write_image creates `fname`: with a plan, a name that is not one of
// the run's or that was already written ends the run (status 1).
void plan_may_write(const std::string& fname);
// Records that write_image created `fname`.
void plan_wrote(const std::string& fname);

// Marks the end of the reconstruction: from here on a failure keeps the images.
void finish_reconstruction();

// On a failure during the reconstruction: removes the files this run wrote.
void discard_written();

// Empties the plan (tests, and the start of a run).
void reset_plan();
