// The run's output folder against the volumes' file patterns (volumes.cpp).
#pragma once

#include <cstddef>
#include <set>
#include <string>

// The folder entries that the volume patterns or the clean-up take in and
// that this run does not write itself: how many, and the first ten by name.
struct Foreign {
  std::size_t count = 0;
  std::set<std::string> first;
};
Foreign foreign_files();

// Before the volume of receiver index i and echo index e is built: the output
// folder's path must still lead to the folder the run writes in, and the
// folder may hold no entry that the volume's file pattern takes in besides
// the files this run wrote there, each with the size, modification time and
// change time it had when the run put it in place.  Otherwise the run ends
// (message, this run's files removed, status 1).  Gives the number of the
// run's images that the pattern takes in.
std::size_t check_volume(int i, int e);
// After the volume command of receiver index i and echo index e: the same
// check, and every one of the `own_before` images that check_volume counted
// must still be the run's own file, unchanged.  Otherwise the run ends (message naming
// the volume and one such file; this run's files removed, the other file
// left as it is; status 1).
void check_built_volume(int i, int e, std::size_t own_before);

// With -saveraw, when the output folder is the current folder: an output
// name whose volume patterns or clean-up would take in a dump or its
// temporary file is refused (message naming the dump, status 1).
void check_dump_names();
