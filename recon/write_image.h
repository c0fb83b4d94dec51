// Image output (write_image.cpp).
#pragma once

#include <string>

#include "vec.h"

int write_image(const std::string& name, int coil, int echo, int slice, int frame, int bits);
float sqdat(const float* z);  // re*re + im*im of one complex float

// Writes the n x n image in img with write_image: one image per coil, or,
// when combining several coils, adds its squared magnitude to the coil sum
// (sum[x][y] at float x*stride + y) and at the last coil in use writes the
// root sum of squares, which it leaves in the real part of img.  Reads the
// loop state (isl, iech, ifr, iusecoil, icoil).
void write_coil(float* sum, int stride, int n);

// Copies the n x n work matrix into img and writes it with write_coil, the
// coil sum kept in imgcomb.  Used by the EPI and spin-warp drivers.
void write_coil_image(const FtArray& image, int n);
