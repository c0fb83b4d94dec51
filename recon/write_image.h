// Image output (write_image.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "vec.h"

// Writes the image files of img; an image that holds a value that is not
// finite (or, in a float file, beyond the float range) stops the run with
// the file and the pixel named.
int write_image(const std::string& name, int coil, int echo, int slice, int frame, int bits);
// re*re + im*im of one complex float, in double and rounded to float.
inline float sqdat(const float* z) {
  return static_cast<float>(static_cast<double>(z[0]) * z[0] + static_cast<double>(z[1]) * z[1]);
}

// Writes the n x n image in img with write_image: one image per coil, or,
// when combining several coils, adds its squared magnitude to the coil sum
// (sum[x][y] at float x*stride + y) and at the last coil in use writes the
// root sum of squares, which it leaves in the real part of img.  Reads the
// loop state (isl, iech, ifr, iusecoil, icoil).
void write_coil(float* sum, int stride, int n);

// Writes the n x n work matrix as write_coil writes img, the coil sum kept in
// a block of its own:
// image[x][(y + yrot) % n] is pixel [x][y] (yrot n/2 takes a matrix whose
// halves along y are exchanged).  Used by the EPI and spin-warp drivers.
// When combining, only the last coil's root sum of squares goes into img.
void write_coil_image(const FtArray& image, int n, int yrot);

// Values clamped to the 16-bit range by write_image since the last
// clear_clamp_count: how many, in how many image files, and the largest
// magnitude of the scaled kinds (magnitude, real, imaginary) met in a row
// that held a value of magnitude 32768 or more.
struct ClampCount {
  std::uint64_t values = 0;
  std::uint64_t images = 0;
  double largest = 0.0;
};
const ClampCount& clamp_count();
void clear_clamp_count();

// The -scale that makes every value of `count` fit in 16 bits, given the
// -scale of the run: scale * 32767 / largest, cut to two significant digits
// toward zero and lowered by a unit of its last digit while the number as
// printed (and read back) would still clamp.  Printed with %g.
std::string fitting_scale(double largest, float scale);
// "1,234 values in 12 images clamped to 16 bits (largest 91,822); -scale
// 0.35 would fit", or "" when nothing was clamped.
std::string clamp_report(const ClampCount& count, float scale);
