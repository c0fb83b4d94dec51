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
// the files this run wrote there.  Otherwise the run ends (message, this
// run's files removed, status 1).
void check_volume(int i, int e);
