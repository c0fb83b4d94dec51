// Opening the files the run writes (outfile.cpp).
#pragma once

#include <cstdio>
#include <string>

// Opens a file that the run writes: an image, a field map or a text dump,
// creating it or emptying the run's own earlier file of that name.  A link,
// folder, FIFO or device at the name, or a file with other names, is never
// written into, nor is the raw file that the run reads (fin), under whatever
// name: the run ends (message naming the file, fail_exit) and the entry stays
// as it was.  Null, with errno set, when the file cannot be
// opened otherwise.
std::FILE* create_output(const std::string& path);
