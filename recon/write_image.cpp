// Headerless image files of the current image img.
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "failure.h"
#include "imagekinds.h"
#include "names.h"
#include "numeric.h"
#include "outfile.h"
#include "params.h"
#include "vec.h"
#include "write_image.h"
#include "written.h"

namespace {

// Truncates toward zero into the int16 range; NaN gives 0.
std::int16_t to_int16(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 32767.0) return 32767;
  if (v <= -32768.0) return -32768;
  return static_cast<std::int16_t>(v);
}

double pixel_value(ImageKind kind, float re, float im) {
  switch (kind) {
    case ImageKind::magnitude:
      return static_cast<double>(outscale) *
             std::sqrt(static_cast<double>(re) * re + static_cast<double>(im) * im);
    case ImageKind::phase:
      if (re == 0.0f) return im >= 0.0f ? 3142.0 : -3142.0;
      return 1000.0 * std::atan2(static_cast<double>(im), static_cast<double>(re));
    case ImageKind::real:
      return static_cast<double>(outscale) * re;
    case ImageKind::imaginary:
      return static_cast<double>(outscale) * im;
  }
  return 0.0;
}

template <typename T>
void store_le(unsigned char* dst, T v) {
  unsigned char bytes[sizeof(T)];
  std::memcpy(bytes, &v, sizeof(T));
  if constexpr (std::endian::native == std::endian::big) {
    for (std::size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
  }
  std::memcpy(dst, bytes, sizeof(T));
}

// The specified message, then the file and the system's reason.
[[noreturn]] void cannot_open(const std::string& fname, int err) {
  fail("Can't open %s!\n%s: %s\n", fname.c_str(), fname.c_str(), std::strerror(err));
}
[[noreturn]] void cannot_write(const std::string& fname, int err) {
  fail("Can't write file!\n%s: %s\n", fname.c_str(), std::strerror(err));
}

}  // namespace

float sqdat(const float* z) {
  return static_cast<float>(static_cast<double>(z[0]) * z[0] + static_cast<double>(z[1]) * z[1]);
}

// Writes the files of every kind selected in bits (the kinds and bits of
// imagekinds.h), in the table's order.
// File row r holds image row npix - r (vertical flip), or with imrot 3 image
// column r (transpose).  Image rows outside 0 .. npix-1 count as zero pixels.
int write_image(const std::string& name, int coil, int echo, int slice, int frame, int bits) {
  const std::vector<std::string> names = image_file_names(name, coil, echo, slice, frame, bits);
  std::size_t next = 0;  // names[] follows the kinds selected in bits

  const int n = npix;
  if (n < 0 || n > kImgMax) fail("Image size %d is not allowed: at most %d\n", n, kImgMax);
  const std::size_t width = outfloat ? 4 : 2;
  std::vector<unsigned char> row(static_cast<std::size_t>(n) * width);
  float maxval = 0.0f;

  for (const ImageKindInfo& k : kImageKinds) {
    if ((bits & k.bit) == 0) continue;
    const std::string& fname = names[next++];
    const std::int64_t planned = plan_may_write(fname);
    // Written under a temporary name, renamed to fname once complete.
    std::FILE* fp = create_output(fname);
    if (fp == nullptr) cannot_open(fname, errno);
    if (k.reports && printflag > 1) {
      std::printf("Writing image %s .. ", fname.c_str());
      std::fflush(stdout);
    }
    for (int r = 0; r < n; ++r) {
      for (int c = 0; c < n; ++c) {
        const int ix = imrot == 3 ? c : n - r;
        const int iy = imrot == 3 ? r : c;
        float re = 0.0f, im = 0.0f;
        if (ix >= 0 && ix < n && iy >= 0 && iy < n) {
          re = img[ix][iy][0];
          im = img[ix][iy][1];
        }
        const double v = pixel_value(k.kind, re, im);
        unsigned char* dst = row.data() + static_cast<std::size_t>(c) * width;
        if (outfloat) {
          const float f = to_float(v);
          store_le(dst, f);
          if (k.kind == ImageKind::magnitude && f > maxval) maxval = f;
          if (k.kind == ImageKind::real && std::fabs(f) > maxval) maxval = std::fabs(f);
        } else {
          const std::int16_t s = to_int16(v);
          store_le(dst, s);
          if (k.kind == ImageKind::magnitude && to_float(v) > maxval) maxval = to_float(v);
          if (k.kind == ImageKind::real && std::abs(static_cast<int>(s)) > maxval)
            maxval = static_cast<float>(std::abs(static_cast<int>(s)));
        }
      }
      if (std::fwrite(row.data(), width, static_cast<std::size_t>(n), fp) !=
          static_cast<std::size_t>(n)) {
        const int err = errno;
        discard_output(fp);
        cannot_write(fname, err);
      }
    }
    if (!close_output(fp)) cannot_write(fname, errno);
    FileId id;
    if (!place_output(&id)) cannot_open(fname, errno);
    plan_wrote(planned, id);
    if (k.reports && printflag > 1) {
      if (outfloat)
        std::printf("max = %5.1f\n", static_cast<double>(maxval));
      else
        std::printf("max = %3d\n", maxval >= 2147483647.0f ? 2147483647 : static_cast<int>(maxval));
    }
  }
  return 1;
}

void write_coil(float* sum, int stride, int n) {
  if (!combine || usencoil == 1) {
    write_image(outfile, icoil + 1, iech + 1, isl + 1, ifr + 1, imgtyp);
    return;
  }
  for (int x = 0; x < n; ++x) {
    float* row = sum + static_cast<std::size_t>(x) * stride;  // sum[x][y] is row[y]
    for (int y = 0; y < n; ++y) {
      if (iusecoil == 0)
        row[y] = sqdat(img[x][y]);
      else if (iusecoil < usencoil - 1)
        row[y] += sqdat(img[x][y]);
      else
        img[x][y][0] = static_cast<float>(std::sqrt(double{sqdat(img[x][y])} + double{row[y]}));
    }
  }
  if (iusecoil == usencoil - 1) write_image(outfile, 0, iech + 1, isl + 1, ifr + 1, kCombinedImage);
}

void write_coil_image(const FtArray& image, int n) {
  const float* src = image.data();
  for (int x = 0; x < n; ++x) {
    std::memcpy(img[x], src + static_cast<std::size_t>(x) * n * 2, sizeof(float) * 2 * n);
  }
  write_coil(&imgcomb[0][0], kImgMax, n);
}
