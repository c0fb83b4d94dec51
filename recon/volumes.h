// The run's output folder against the volumes' file patterns (volumes.cpp).
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <unordered_map>

// The folder entries that the volume patterns or the clean-up take in and
// that this run does not write itself: how many, and the first ten by name.
struct Foreign {
  std::size_t count = 0;
  std::set<std::string> first;
};
Foreign foreign_files();

// The images that the run placed for each volume (receiver index i, echo
// index e) and that the volume's file pattern takes in, counted once from the
// record of what the run wrote: one name is made per series of names that
// differ in the slice and frame numbers alone (plan_series_first).
class PlacedImages {
 public:
  PlacedImages();
  std::size_t of(int i, int e) const;

 private:
  std::size_t echoes_ = 0;
  std::unordered_map<std::size_t, std::size_t> count_;  // by i * echoes + e
};

// Before the volume of receiver index i and echo index e is built: the output
// folder's path must still lead to the folder the run writes in, the folder
// may hold no entry that the volume's file pattern takes in besides the
// files this run wrote there, and each of the `placed` images of the volume
// (PlacedImages) must be at its name, the file the run put there, with the
// size, modification time and change time it had once in place.  Otherwise
// the run ends before the volume's command (message naming the file; this
// run's files removed, another file left as it is; status 1).
void check_volume(int i, int e, std::size_t placed);
// After the volume command of receiver index i and echo index e (with
// -noimgfiles 0, after its last notes command: the images kept are the run's
// result): the same check, naming the volume as built while the folder or
// the image changed.
void check_built_volume(int i, int e, std::size_t placed);

// The extent of a stack of `slices` adjacent slices of the header's thickness
// and gap, in mm, in single precision: thickness x slices + gap x (slices -
// 1), the product of thickness and slices rounded first.
float slab_extent(int slices);

// When the run builds a volume: its slices must have a positive thickness
// and a positive spacing (thickness plus gap), and the stack of the file's
// slices must span at most rdb::kMaxSlabMm.  Otherwise the run is refused, naming
// the values (status 1).  Called once the run plan is made, before anything
// is written.
void check_slab();

// With -saveraw, when the output folder is the current folder: an output
// name whose volume patterns or clean-up would take in a dump or its
// temporary file is refused (message naming the dump, status 1).
void check_dump_names();

// With field maps in the output folder (those named B0 when the output folder
// is the current folder, those named after the output base name): an output
// name whose volume patterns would take in a map is refused before anything
// is written (message naming the map and the pattern, status 1).
void check_maps_outside_volumes();
// The refusal of an output name whose volume's file pattern (`stem`, its
// literal part) takes in the field map `map`: message naming both, status 1.
// Also for an image planned at a map's very name (run plan).
[[noreturn]] void refuse_map_in_volume(const std::string& stem, const std::string& map);
