// Image output (write_image.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "vec.h"

// What write_image writes: an image of the run, or a field map (whose values
// are frequencies, not signal, and are tallied apart).
enum class ImageRole { image, field_map };

// Writes the image files of img; an image that holds a value that is not
// finite (or, in a float file, beyond the float range) stops the run with
// the file and the pixel named.
int write_image(const std::string& name, int coil, int echo, int slice, int frame, int bits,
                ImageRole role = ImageRole::image);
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

// Calls `image` once for every coil image of the selection, setting the loop
// state that write_coil and write_coil_image read: each selected slice
// (isl), each of `echoes` echoes (iech; with the log line "Slice S    echo
// E" at print levels above 0), each selected repetition (ifr) and each
// receiver in use (iusecoil, icoil), in that order.  The EPI and spin-warp
// drivers walk their images with it.
void for_each_coil_image(int echoes, const std::function<void()>& image);

// Values clamped to the 16-bit range: how many, in how many files, and the
// largest magnitude before the conversion in those files.
struct ClampCount {
  std::uint64_t values = 0;
  std::uint64_t images = 0;
  double largest = 0.0;
};

// What the 16-bit conversion of the scaled kinds (magnitude, real and
// imaginary part) met in the files write_image wrote since the run began
// (reset_run_parameters clears it): the clamped values of the images and of
// the field maps apart, and how many image files there were, how many of
// them hold nothing but zeros and the largest magnitude of their values
// before the conversion.  Phase files take no part; float files count
// among the image files (blank: nothing but zeros), not among the clamped.
struct SixteenBitTally {
  ClampCount images, maps;
  std::uint64_t files = 0;  // image files (not field maps)
  std::uint64_t blank = 0;  // of them, nothing but zeros
  double largest = 0.0;     // in the image files
};
const SixteenBitTally& sixteen_bit_tally();

// The -scale that maps `largest` (a magnitude made with the run's -scale
// `scale`) onto the 16-bit range: scale * 32767 / largest, cut to two
// significant digits toward zero and lowered by a unit of its last digit
// while the number as printed (and read back) would still clamp.  Printed
// with %g.
std::string fitting_scale(double largest, float scale);
// "1,234 values in 12 images clamped to 16 bits (largest 91,822); -scale
// 0.35 would fit", then, joined by "; ", the field maps' clamped values
// ("3 values in 1 field map clamped to 16 bits (largest 40,000)"), without
// a scale: a scale for them would dim the images.  "" when nothing was
// clamped.  `scale` is the run's -scale (its default for the data type).
std::string clamp_report(const SixteenBitTally& tally, float scale);
// For a run whose image files all hold nothing but zeros although their
// values before the conversion do not (some magnitude is above 0): "All 12
// images are 0 everywhere after the 16-bit conversion (largest magnitude
// 0.0371 before it); -scale 8.8e+05 would use the 16-bit range".  Else "".
std::string blank_images_report(const SixteenBitTally& tally, float scale);
// For a run whose image files all hold nothing but zeros: the report of
// blank_images_report when their values before the conversion do not; else,
// when the raw samples the run read are not all 0 (samples_nonzero), "All
// 12 images are 0 everywhere, while the raw samples the run read are not:
// nothing of the data reached the images".  "" otherwise (no image of a
// scaled kind, an image that holds a value, or zero data).
std::string blank_run_report(const SixteenBitTally& tally, float scale, bool samples_nonzero);
