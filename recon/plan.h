// The plan of one run of tovan: what the selection reads from the raw file,
// which image files it writes and which volumes those files form.
//
// The checks that use it run before anything is read or written:
//   check_selection()   after the header decoding and the options (main, before
//                       the driver): an output name that the volume
//                       commands would expand as a pattern, counts that
//                       make no sense for the data type and selections that
//                       leave the file or select nothing are refused;
//   check_run_plan()    in each driver after its set-up, before its first read
//                       and before any buffer that grows with header counts:
//                       the raw file must hold every byte the selection reads,
//                       no two images may share a file name, the raw file must
//                       not be one of the outputs, an existing entry at an
//                       output name must be a plain file of its own (no link,
//                       folder or file with other names), and the output
//                       folder must hold no file that the volume commands or
//                       the clean-up would take in besides the run's own names.
// make_plan also opens the output folder, through which every output is
// created, checked and removed (outfile.h).  During the reconstruction
// write_image reports every file it creates with its identity (plan_wrote); a
// failure before the reconstruction has finished removes the files written
// so far (discard_written, which make_plan sets as the failure clean-up of
// fail_exit).  The volume step checks the folder again before each volume
// (check_volume), and it and the clean-up walk the files that were written,
// removing a name only while it still holds the file written there.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "outfile.h"

// A family of image files that share a base name and whose names are the
// product of index ranges.  Within one step of the run (a slice, or a kz
// plane of spiral 3D data) the files follow one another in writing order:
// echoes (phases), repetitions, receivers, image kinds.
struct FileGroup {
  std::string base;          // base name that write_image is given
  int bits = 0;              // image kinds (write_image's bit mask)
  int kinds = 0;             // kinds selected in bits
  std::vector<int> coils;    // coil number of each receiver slot (0: combined)
  std::vector<int> volumes;  // volume receiver index of each slot; -1: in no volume
  std::vector<int> slot_of;  // receiver slot of each coil number, -1 for none
  int echoes = 0;            // echo (phase) numbers 1 .. echoes
  int reps = 0;              // frame numbers 1 .. reps
  bool fieldmap = false;     // one map per step, named slice 1, frame first_slice + step
  std::int64_t first = 0;    // position of the group's first file in the plan
  std::int64_t per_step = 0; // files of one step
};

// A file the run created: its plan position and identity.
struct Output {
  std::int64_t pos = 0;
  FileId id;
};

// A text dump of -saveraw: written under a temporary name of its own and
// renamed to its name once complete.
struct Dump {
  std::string name, temp;
  FileId id;
  bool placed = false;  // renamed to its name
};

// The image files of the run as positions 0 .. files - 1: the groups one
// after another, each step by step.  Names are made from positions on demand
// and a written file is one bit: a run of millions of images keeps one bit
// per image file, whatever the names; the identities of the files written
// grow with the files on disk.
struct RunPlan {
  bool active = false;          // a plan was made for this run
  bool reconstructing = false;  // images are being written
  int steps = 0;                // slices (kz planes) of the run
  int first_slice = 1;          // slice number of step 0
  std::vector<FileGroup> groups;
  std::int64_t files = 0;                // planned image files
  std::vector<std::uint64_t> written;   // one bit per planned file
  std::vector<Output> outputs;          // the files written, as created
  bool outputs_sorted = true;           // outputs in order of position
  std::vector<Dump> dumps;              // text dumps the run created (-saveraw)

  bool was_written(std::int64_t pos) const {
    return (written[static_cast<std::size_t>(pos) / 64] >> (pos % 64)) & 1U;
  }
  void mark_written(std::int64_t pos) {
    written[static_cast<std::size_t>(pos) / 64] |= std::uint64_t{1} << (pos % 64);
  }
  // Bytes the plan holds, the strings and tables of its groups included.
  std::size_t storage_bytes() const;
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

// Refuses an output name with a character that to3d reads in its file
// patterns (* ? [ ] and the backslash, in the folder part too), header
// counts that make no sense for the data type and selections that lie beyond
// the file or select nothing (message, exit status 1).
void check_selection();

// After the header decoding: false (after a message naming the program that
// reads it) when the raw file was written with the other build's header
// size.  `revision_size` is the header size that the header's revision
// number names (0 for none): a size settles it; without one, a file whose
// size is the other header plus the whole data the header describes, and not
// ours plus that data, is the other build's.
bool check_header_size(int revision_size);

// Size, name and output-folder checks of the run (message, exit status 1);
// afterwards the run may write its images.
void check_run_plan();

// Builds the plan of the run's image files from the run parameters (used by
// check_run_plan; callable alone for the volume step).  Two images that would
// share a file name end the run (status 1).  Opens the output folder (a
// folder that cannot be opened ends the run).  Sets reset_plan as the reset
// hook of the run parameters and discard_written as the failure clean-up.
void make_plan();

// Name of the planned file at `pos` (0 <= pos < run_plan.files).
std::string plan_file_name(std::int64_t pos);
// Position of the planned file named `fname`, -1 when no file of the plan
// has that name.
std::int64_t plan_position(const std::string& fname);

// Calls fn with the name and identity of every file that this run wrote.
void for_each_output(const std::function<void(const std::string&, const FileId&)>& fn);

// Calls fn(i, e) for every volume (receiver index i, echo index e) of which
// this run wrote a file, in the order of i, then e.
void for_each_written_volume(const std::function<void(int, int)>& fn);

// Before write_image creates `fname`: with a plan, a name that is not one of
// the run's or that was already written ends the run (status 1).  Gives the
// file's position for plan_wrote (-1 without a plan).
std::int64_t plan_may_write(const std::string& fname);
// Records that write_image created the file at `pos`, with identity id
// (nothing for -1).
void plan_wrote(std::int64_t pos, const FileId& id);

// Creates the text dump `name` (-saveraw) under a temporary name of its own;
// a dump that cannot be created ends the run ("Can't open NAME!").  A
// failure during the reconstruction removes it with the images.
std::FILE* create_dump(const std::string& name);
// Closes the text dump `name` that fp writes; a write that failed, even one
// whose error a later flush did not repeat, ends the run ("Can't write
// NAME!").
void finish_dump(std::FILE*& fp, const std::string& name);
// Renames the complete, closed text dumps to their names.
void place_dumps();

// Before the volume of receiver index i and echo index e is built: the output
// folder's path must still lead to the folder the run writes in, and the
// folder may hold no entry that the volume's file pattern takes in besides
// the files this run wrote there.  Otherwise the run ends (message, this
// run's files removed, status 1).
void check_volume(int i, int e);

// Marks the end of the reconstruction: from here on a failure keeps the images.
void finish_reconstruction();

// On a failure during the reconstruction: removes the files this run wrote
// (remove_run_files).
void discard_written();
// Removes the files this run wrote (images, field maps, text dumps, under
// their final or temporary names), each only while its name still holds it,
// and says on standard error how many it removed and how many it left.
void remove_run_files();

// Empties the plan (tests, and the start of a run).
void reset_plan();
