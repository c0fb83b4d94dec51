// The plan of one run of tovan (plan.cpp): the image files it writes, as
// positions whose names are made on demand.  The plan is a fixed description
// of the run, built once by make_plan and read through a const view
// afterwards; what was written is recorded by the unit that writes it
// (outputs.h).
//
// The units around it, each named for what it holds:
//   names.h      the names of image files and volumes
//   bounds.h     the raw data that the selection reads
//   checks.h     the checks made before anything is read or written
//   headersize.h a raw file of the other build's header size
//   outputs.h    every file the run creates, the record of what it wrote,
//                and their removal
//   volumes.h    the output folder against the volumes' file patterns
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "names.h"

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
  bool anonymous = false;    // names without the output base name: what a name holds may be
                             // any run's file, so no entry there is ever replaced
  std::int64_t first = 0;    // position of the group's first file in the plan
  std::int64_t per_step = 0; // files of one step
};

// The image files of the run as positions 0 .. files - 1: the groups one
// after another, each step by step.  Names are made from positions on
// demand: a run of millions of images holds no list of names.
struct RunPlan {
  bool active = false;  // a plan was made for this run
  int steps = 0;        // slices (kz planes) of the run
  int first_slice = 1;  // slice number of step 0
  std::vector<FileGroup> groups;
  std::int64_t files = 0;  // planned image files
  ImageNaming naming;      // the parts and digits of every image name of the run

  // Bytes the plan holds, the strings and tables of its groups included.
  std::size_t storage_bytes() const;
};

// The plan of the run, fixed once make_plan has made it: every reader gets
// this view.  Empty (not active) before make_plan and after a reset of the
// run parameters.
const RunPlan& run_plan();

// The one place that makes the plan: builds the plan of the run's image
// files from the run parameters, the naming of their names included (called
// by check_run_plan before the run's outputs begin, as tests start a run
// too).  Two images that would share a file name end the run (status 1); an
// image at a field map's name ends it as an output name whose volume takes
// in the map (refuse_map_in_volume).
// Adds the plan's reset to the resets of the run parameters.
void make_plan();

// Position of the image that write_image is given: base name `base`, kind
// mask `bits` and numbers n (those the drivers pass), at its first kind; the
// kinds follow at the next positions.  -1 when the plan holds no such image.
std::int64_t plan_image_position(const std::string& base, int bits, const ImageNumbers& n);
// Name of the planned file at `pos` (0 <= pos < run_plan().files).
std::string plan_file_name(std::int64_t pos);
// Position of the planned file named `fname`, a name that comes from outside
// the run (a folder entry); -1 when no file of the plan has that name.
std::int64_t plan_position(const std::string& fname);

// Calls fn with every planned name in writing order until it returns false.
void walk_in_order(const std::function<bool(const std::string&)>& fn);

// Whether the planned file at pos (0 <= pos < run_plan().files) has a name
// without the output base name (the field maps named B0, in the current
// folder): an entry at that name may be another run's map or any other file,
// which the run cannot tell from its own earlier map, so it refuses every one.
bool anonymous_name(std::int64_t pos);

// Whether the planned file at pos (0 <= pos < run_plan().files) belongs to a
// volume: the field maps, the images of -b0map 2 and the images of a run
// whose image kinds all carry a tag (NAME_p.*, NAME_i.*, NAME_q.*) join none.
bool joins_volume(std::int64_t pos);

// The volume that the planned file at pos (0 <= pos < run_plan().files) joins:
// its receiver index (-1 for none, as joins_volume) and echo index.
struct PlanVolume {
  int receiver = -1;
  int echo = 0;
};
PlanVolume plan_volume(std::int64_t pos);
// The bounds of plan_volume over the plan: receiver indices 0 .. receivers - 1
// and echo indices 0 .. echoes - 1.
struct VolumeCounts {
  std::size_t receivers = 0;
  std::size_t echoes = 0;
};
VolumeCounts plan_volume_counts();

// The first of the planned files whose names differ from that of the file
// at pos (0 <= pos < run_plan().files) in the slice and frame numbers alone:
// the same group, image kind, receiver and echo, in the first step and
// repetition.  Whatever the volume patterns tell from a name's start, they
// tell the same of both.
std::int64_t plan_series_first(std::int64_t pos);
