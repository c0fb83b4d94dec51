// Image output (write_image.cpp).
#pragma once

#include <string>

#include "vec.h"

int write_image(const std::string& name, int coil, int echo, int slice, int frame, int bits);
float sqdat(const float* z);  // re*re + im*im of one complex float

// Copies the n x n work matrix into img and writes it with write_image: one
// image per coil, or, when combining several coils, the root sum of squares
// of all coils in use, kept in imgcomb and written at the last coil.  Reads
// the loop state (isl, iech, ifr, iusecoil, icoil).  Used by the EPI and
// spin-warp drivers.
void write_coil_image(const FtArray& image, int n);
