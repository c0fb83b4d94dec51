// The names of the run's output files and volumes (names.cpp), made from the
// output base name and the run parameters, and the reading of numbers back
// out of such names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Echoes shown in the image names and volumes: the phases of spin-warp data
// (whose layout has no echoes), the echoes otherwise.
int name_echoes();

// Suffix of the image file names: ".cNN" for a receiver of several, ".eNN"
// for an echo (phase) of several, then slice and repetition, each number
// with the digits of name_digits.
std::string image_suffix(int coil, int echo, int slice, int frame);

// The files write_image creates for one call, in writing order.
std::vector<std::string> image_file_names(const std::string& name, int coil, int echo, int slice,
                                          int frame, int bits);

// Volume of receiver index i up to its echo part.
std::string volume_head(int i);
// Volume of receiver index i (0 when combined) and echo index e: the literal
// part of its to3d file pattern (the star follows) and its prefix.
std::string volume_stem(int i, int e);
std::string volume_prefix(int i, int e);

// Reads the decimal number at `at` of s and moves past it.
bool read_number(const std::string& s, std::size_t& at, std::int64_t& v);
// Whether s continues with `text` at `at`; moves past it.
bool read_text(const std::string& s, std::size_t& at, const char* text);
