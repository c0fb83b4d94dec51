// Headerless image files of the current image img.
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "failure.h"
#include "imagekinds.h"
#include "names.h"
#include "numeric.h"
#include "outputs.h"
#include "params.h"
#include "plan.h"
#include "vec.h"
#include "write_image.h"

namespace {

// One file row of a kind as doubles, the value before the conversion.
// z holds n complex pixels (re, im interleaved); the loops are branch-free so
// that the compiler can vectorise them, except the phase (atan2).
void kind_values(ImageKind kind, const float* z, int n, double* v) {
  const double s = static_cast<double>(outscale);
  switch (kind) {
    case ImageKind::magnitude:
      for (int c = 0; c < n; ++c) {
        const double re = z[2 * c], im = z[2 * c + 1];
        v[c] = s * std::sqrt(re * re + im * im);
      }
      break;
    case ImageKind::phase:
      for (int c = 0; c < n; ++c) {
        const float re = z[2 * c], im = z[2 * c + 1];
        v[c] = re == 0.0f ? (im >= 0.0f ? 3142.0 : -3142.0)
                          : 1000.0 * std::atan2(static_cast<double>(im), static_cast<double>(re));
      }
      break;
    case ImageKind::real:
      for (int c = 0; c < n; ++c) v[c] = s * z[2 * c];
      break;
    case ImageKind::imaginary:
      for (int c = 0; c < n; ++c) v[c] = s * z[2 * c + 1];
      break;
  }
}

// Counts of one row, summed without branches: values beyond `limit` or NaN
// (not finite in the file), and values whose magnitude reaches 32768
// (candidates for clamping).
struct RowScan {
  int bad = 0;
  int big = 0;
};

RowScan scan_values(const double* v, int n, double limit) {
  int bad = 0, big = 0;
  for (int c = 0; c < n; ++c) {
    const double a = std::fabs(v[c]);
    bad += !(a <= limit);
    big += a >= 32768.0;
  }
  return {bad, big};
}

// A complex input that is not finite: the phase of an infinite pixel is a
// finite angle, so the phase file is checked on its input as well.
int scan_inputs(const float* z, int n) {
  constexpr float kMax = std::numeric_limits<float>::max();
  int bad = 0;
  for (int c = 0; c < 2 * n; ++c) bad += !(std::fabs(z[c]) <= kMax);
  return bad;
}

// Truncates toward zero into the int16 range (the values are finite here).
inline std::int16_t to_int16(double v) {
  double c = v >= -32768.0 ? v : -32768.0;
  c = c <= 32767.0 ? c : 32767.0;
  return static_cast<std::int16_t>(static_cast<int>(c));
}

// A value that truncates outside the int16 range is clamped.
inline bool clamped(double v) { return v >= 32768.0 || v <= -32769.0; }

template <typename T>
void store_le(unsigned char* dst, T v) {
  unsigned char bytes[sizeof(T)];
  std::memcpy(bytes, &v, sizeof(T));
  if constexpr (std::endian::native == std::endian::big) {
    for (std::size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
  }
  std::memcpy(dst, bytes, sizeof(T));
}

using v4d = double __attribute__((vector_size(32)));
using v4f = float __attribute__((vector_size(16)));
using v4l = long long __attribute__((vector_size(32)));
using v4i = int __attribute__((vector_size(16)));
using v4s = short __attribute__((vector_size(8)));
using v8d = double __attribute__((vector_size(64)));
using v8f = float __attribute__((vector_size(32)));

// The smallest and the largest value of an image file, from 0: the one
// record of the values that the log's maximum, the 16-bit tally and the test
// for a file of zeros read.
struct Extent {
  double lo = 0.0, hi = 0.0;
};

// Widens e by n values (branch-free, so that it vectorises).
void widen(Extent& e, const double* v, int n) {
  double lo = e.lo, hi = e.hi;
  for (int c = 0; c < n; ++c) {
    lo = v[c] < lo ? v[c] : lo;
    hi = v[c] > hi ? v[c] : hi;
  }
  e = {lo, hi};
}

// One file row of a 16-bit magnitude, real or imaginary file in one pass,
// four pixels per step: the value (as kind_values), its int16 (as
// to_int16, stored little-endian), the counts of scan_values, and the
// extent of the values (as widen).  The same operations on every value as
// the scalar functions, so the same results.  Pixels past the last multiple
// of four are left to the caller.  Returns how many pixels it did.  Made for
// AVX2 as well, chosen at run time.
[[gnu::target_clones("avx2", "default")]] int sixteen_bit_row(ImageKind kind, const float* z,
                                                              int n, double scale,
                                                              unsigned char* dst, RowScan* scan,
                                                              Extent* extent) {
  const v4d s{scale, scale, scale, scale};
  const v4l abs_mask{0x7fffffffffffffffLL, 0x7fffffffffffffffLL, 0x7fffffffffffffffLL,
                     0x7fffffffffffffffLL};
  const v4d top{32767.0, 32767.0, 32767.0, 32767.0};
  const v4d bottom{-32768.0, -32768.0, -32768.0, -32768.0};
  const v4d big_at{32768.0, 32768.0, 32768.0, 32768.0};
  const double dmax = std::numeric_limits<double>::max();
  const v4d finite_max{dmax, dmax, dmax, dmax};
  v4l bad{0, 0, 0, 0}, big{0, 0, 0, 0};
  v4d lo{extent->lo, extent->lo, extent->lo, extent->lo};
  v4d hi{extent->hi, extent->hi, extent->hi, extent->hi};
  int c = 0;
  for (; c + 4 <= n; c += 4) {
    v4f lo4, hi4;
    std::memcpy(&lo4, z + 2 * c, sizeof lo4);
    std::memcpy(&hi4, z + 2 * c + 4, sizeof hi4);
    const v4d a = __builtin_convertvector(lo4, v4d), b = __builtin_convertvector(hi4, v4d);
    const v4d re = __builtin_shufflevector(a, b, 0, 2, 4, 6);
    const v4d im = __builtin_shufflevector(a, b, 1, 3, 5, 7);
    v4d v;
    if (kind == ImageKind::magnitude) {
      const v4d q = re * re + im * im;
      v4d r;
      for (int i = 0; i < 4; ++i) r[i] = __builtin_sqrt(q[i]);
      v = s * r;
    } else if (kind == ImageKind::real) {
      v = s * re;
    } else {
      v = s * im;
    }
    const v4d mag = reinterpret_cast<v4d>(reinterpret_cast<v4l>(v) & abs_mask);
    bad |= ~(mag <= finite_max);
    big |= mag >= big_at;
    v4d cl = v >= bottom ? v : bottom;
    cl = cl <= top ? cl : top;
    const v4i iv = __builtin_convertvector(cl, v4i);
    const v4s sv = __builtin_convertvector(iv, v4s);
    std::memcpy(dst + 2 * c, &sv, sizeof sv);
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
  }
  for (int i = 0; i < 4; ++i) {
    scan->bad += bad[i] != 0;
    scan->big += big[i] != 0;
    extent->lo = lo[i] < extent->lo ? lo[i] : extent->lo;
    extent->hi = hi[i] > extent->hi ? hi[i] : extent->hi;
  }
  return c;
}

// One run of the coil sum of len pixels z (complex): mode 0 sets acc to
// sqdat, mode 1 adds sqdat to acc (in float), mode 2 puts the root sum of
// squares sqrt(sqdat + acc) (in double, rounded to float) into the real
// parts of out (which may be z: each step reads its pixels before it
// writes).  Eight pixels per step in double vectors, the same operations as
// sqdat on each pixel.  Made for AVX-512 and AVX2 as well.
[[gnu::target_clones("avx512f", "avx2", "default")]] void coil_sum_run(float* acc,
                                                                      const float* z,
                                                                      float* out, int len,
                                                                      int mode) {
  int y = 0;
  for (; y + 8 <= len; y += 8) {
    v8f lo, hi;
    std::memcpy(&lo, z + 2 * y, sizeof lo);
    std::memcpy(&hi, z + 2 * y + 8, sizeof hi);
    const v8d a = __builtin_convertvector(lo, v8d), b = __builtin_convertvector(hi, v8d);
    const v8d aa = a * a, bb = b * b;
    const v8d sq = __builtin_shufflevector(aa, bb, 0, 2, 4, 6, 8, 10, 12, 14) +
                   __builtin_shufflevector(aa, bb, 1, 3, 5, 7, 9, 11, 13, 15);
    const v8f q = __builtin_convertvector(sq, v8f);
    v8f sum;
    std::memcpy(&sum, acc + y, sizeof sum);
    if (mode == 0) {
      std::memcpy(acc + y, &q, sizeof q);
    } else if (mode == 1) {
      sum += q;
      std::memcpy(acc + y, &sum, sizeof sum);
    } else {
      const v8d t = __builtin_convertvector(q, v8d) + __builtin_convertvector(sum, v8d);
      v8d r;
      for (int i = 0; i < 8; ++i) r[i] = __builtin_sqrt(t[i]);
      const v8f rf = __builtin_convertvector(r, v8f);
      for (int i = 0; i < 8; ++i) out[2 * (y + i)] = rf[i];
    }
  }
  for (; y < len; ++y) {
    const float q = sqdat(z + 2 * y);
    if (mode == 0)
      acc[y] = q;
    else if (mode == 1)
      acc[y] += q;
    else
      out[2 * y] = static_cast<float>(std::sqrt(double{q} + double{acc[y]}));
  }
}

// The 16-bit tally of the run.
SixteenBitTally tally;
void clear_tally() { tally = SixteenBitTally{}; }

// The largest magnitude of the values of an extent.
double largest_of(const Extent& e) { return std::max(e.hi, -e.lo); }

// The maximum that the log shows for a file of kind `kind`: the largest
// value of a magnitude file, or the largest magnitude of the stored values
// of a real-part file (in a 16-bit file, of the int16 values).
float logged_max(ImageKind kind, const Extent& e) {
  if (kind == ImageKind::magnitude) return to_float(e.hi);
  if (outfloat) return to_float(largest_of(e));
  const int top = std::abs(static_cast<int>(to_int16(e.hi)));
  const int bottom = std::abs(static_cast<int>(to_int16(e.lo)));
  return static_cast<float>(std::max(top, bottom));
}

// Adds one 16-bit file of a scaled kind to the tally.
void tally_file(ImageRole role, const Extent& e, std::uint64_t clamped_values) {
  const double largest = largest_of(e);
  ClampCount& c = role == ImageRole::field_map ? tally.maps : tally.images;
  if (clamped_values > 0) {
    c.values += clamped_values;
    ++c.images;
    c.largest = std::max(c.largest, largest);
  }
  if (role == ImageRole::field_map) return;
  ++tally.files;
  // 16-bit values truncate toward zero: nothing but zeros when all lie
  // within (-1, 1).  Float files hold the values themselves.
  if (outfloat ? e.hi == 0.0 && e.lo == 0.0 : to_int16(e.hi) == 0 && to_int16(e.lo) == 0)
    ++tally.blank;
  tally.largest = std::max(tally.largest, largest);
}

// Stops the run at the first pixel of file row r that is not finite: its
// value beyond `limit` or NaN, or with check_inputs its complex input.
[[noreturn]] void not_finite(const std::string& fname, int r, const float* z, const double* v,
                             int n, double limit, bool check_inputs) {
  int c = 0;
  double bad = 0.0;
  for (; c < n; ++c) {
    if (!(std::fabs(v[c]) <= limit)) {
      bad = outfloat ? static_cast<double>(to_float(v[c])) : v[c];
      break;
    }
    if (check_inputs && !(std::isfinite(z[2 * c]) && std::isfinite(z[2 * c + 1]))) {
      bad = std::isfinite(z[2 * c]) ? z[2 * c + 1] : z[2 * c];
      break;
    }
  }
  fail("The image %s holds a value that is not finite: %g at row %d, column %d of the file "
       "(counted from 0)\n",
       fname.c_str(), bad, r, c);
}

// What converting one file met: the extent of its values and, in a 16-bit
// file of a scaled kind, how many of them were clamped.
struct Converted {
  Extent extent;
  std::uint64_t clamped = 0;
};

// Converts img into the n rows of one file of kind `kind` in bytes (n x n
// values of the file's width).  File row r holds image row n - r (vertical
// flip), or with imrot 3 image column r (transpose); image rows outside
// 0 .. n-1 count as zero pixels.  A value that is not finite stops the run,
// naming fname.
Converted convert_rows(ImageKind kind, int n, const std::string& fname, unsigned char* bytes) {
  const std::size_t width = outfloat ? 4 : 2;
  const std::size_t un = static_cast<std::size_t>(n);
  // Reused from image to image: one row of values, one gathered row of the
  // transposed image and a row of zero pixels.
  static double values[kImgMax];
  static float gathered[2 * kImgMax];
  static const float zeros[2 * kImgMax] = {};
  // Values beyond the range of the file's numbers are not finite there (a
  // float file holds infinities for them); a 16-bit file clamps them.
  const double limit = outfloat ? static_cast<double>(std::numeric_limits<float>::max())
                                : std::numeric_limits<double>::max();
  const bool scaled = kind != ImageKind::phase;
  const bool check_inputs = kind == ImageKind::phase;
  // 16-bit magnitude, real and imaginary files take the one-pass rows.
  const bool fast = !outfloat && scaled && std::endian::native == std::endian::little;
  Converted out;
  for (int r = 0; r < n; ++r) {
    const float* z = zeros;
    if (imrot == 3) {
      for (int c = 0; c < n; ++c) {
        gathered[2 * c] = img[c][r][0];
        gathered[2 * c + 1] = img[c][r][1];
      }
      z = gathered;
    } else if (r > 0) {
      z = &img[n - r][0][0];
    }
    unsigned char* dst = bytes + static_cast<std::size_t>(r) * un * width;
    RowScan scan;
    if (fast) {
      // The row in one pass, the pixels past the last multiple of four one
      // by one; the values are formed again only for a row that holds a
      // value to report.
      const int done =
          sixteen_bit_row(kind, z, n, static_cast<double>(outscale), dst, &scan, &out.extent);
      for (int c = done; c < n; ++c) {
        kind_values(kind, z + 2 * c, 1, values);
        const RowScan one = scan_values(values, 1, limit);
        scan.bad += one.bad;
        scan.big += one.big;
        store_le(dst + 2 * c, to_int16(values[0]));
        widen(out.extent, values, 1);
      }
      if (scan.bad != 0 || scan.big != 0) kind_values(kind, z, n, values);
      if (scan.bad != 0) not_finite(fname, r, z, values, n, limit, check_inputs);
    } else {
      kind_values(kind, z, n, values);
      scan = scan_values(values, n, limit);
      if (scan.bad != 0 || (check_inputs && scan_inputs(z, n) != 0))
        not_finite(fname, r, z, values, n, limit, check_inputs);
      if (outfloat) {
        for (int c = 0; c < n; ++c) store_le(dst + 4 * c, static_cast<float>(values[c]));
      } else {
        for (int c = 0; c < n; ++c) store_le(dst + 2 * c, to_int16(values[c]));
      }
      if (scaled) widen(out.extent, values, n);
    }
    if (scan.big != 0 && scaled && !outfloat)
      for (int c = 0; c < n; ++c) out.clamped += clamped(values[c]) ? 1 : 0;
  }
  return out;
}

// The log line of a file of a reported kind, in two parts: its name once the
// file is created (flushed, so that a failed write follows it), and once the
// file is placed the largest value of the image's reported files so far.
void log_writing(const std::string& fname) {
  std::printf("Writing image %s .. ", fname.c_str());
  std::fflush(stdout);
}
void log_max(float maxval) {
  if (outfloat)
    std::printf("max = %5.1f\n", static_cast<double>(maxval));
  else
    std::printf("max = %3d\n", maxval >= 2147483647.0f ? 2147483647 : static_cast<int>(maxval));
}

// Creates the planned file at pos, writes `rows` rows of row_bytes each from
// bytes into it and places it under its name fname.  With `logged` the log
// line begins once the file is there.
void write_file(std::int64_t pos, const std::string& fname, const unsigned char* bytes,
                std::size_t row_bytes, std::size_t rows, bool logged) {
  std::FILE* fp = create_image_file(pos, fname);
  if (logged) log_writing(fname);
  if (rows > 0 && std::fwrite(bytes, row_bytes, rows, fp) != rows) image_write_failed(fp, errno);
  close_image_file(fp);
  place_image_file();
}

}  // namespace

// Writes the files of every kind selected in bits (the kinds and bits of
// imagekinds.h), in the table's order, each laid out as convert_rows says.
// Each file is converted whole before it is created: an image that holds a
// value that is not finite stops the run with no file of it made.
// The image's place in the run's plan comes from its numbers; each file's
// name is made once, from its position, and handed to the outputs with it.
int write_image(const std::string& name, int coil, int echo, int slice, int frame, int bits,
                ImageRole role) {
  // Every run starts from an empty tally.
  static const bool hooked = (add_reset_hook(clear_tally), true);
  (void)hooked;
  const ImageNumbers numbers{coil, echo, slice, frame};
  const std::int64_t first = plan_image_position(name, bits, numbers);
  if (first < 0 && kind_count(bits) > 0)
    fail("%s: not one of this run's image files\n",
         image_file_name(run_plan().naming, name, kind_tag(bits, 0), numbers).c_str());
  int kind = 0;  // the kinds selected in bits lie at first, first + 1, ...

  const int n = npix;
  if (n < 0 || n > kImgMax) fail("Image size %d is not allowed: at most %d\n", n, kImgMax);
  const std::size_t width = outfloat ? 4 : 2;
  const std::size_t un = static_cast<std::size_t>(n);
  // The file's bytes, reused from image to image.
  static std::vector<unsigned char> bytes;
  bytes.resize(un * un * width);
  float maxval = 0.0f;

  for (const ImageKindInfo& k : kImageKinds) {
    if ((bits & k.bit) == 0) continue;
    const std::int64_t pos = first + kind++;
    const std::string fname = plan_file_name(pos);
    const bool scaled = k.kind != ImageKind::phase;
    const Converted file = convert_rows(k.kind, n, fname, bytes.data());
    if (scaled) tally_file(role, file.extent, file.clamped);
    if (k.reports) maxval = std::max(maxval, logged_max(k.kind, file.extent));
    const bool logged = k.reports && printflag > 1;
    write_file(pos, fname, bytes.data(), width * un, un, logged);
    if (logged) log_max(maxval);
  }
  return 1;
}

const SixteenBitTally& sixteen_bit_tally() { return tally; }

namespace {

// A whole number with a comma between groups of three digits.
std::string grouped(std::uint64_t v) {
  std::string digits = std::to_string(v), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Largest magnitudes beyond the 64-bit integers print with %g.
std::string grouped_magnitude(double v) {
  if (v < 1e18) return grouped(static_cast<std::uint64_t>(v));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

}  // namespace

std::string fitting_scale(double largest, float scale) {
  const double exact = static_cast<double>(scale) * 32767.0 / largest;
  const double mag = std::fabs(exact);
  // Two significant digits: mag = digits * unit with digits in 10 .. 99.
  double unit = std::pow(10.0, std::floor(std::log10(mag)) - 1.0);
  double digits = std::floor(mag / unit);
  if (digits >= 100.0) {  // log10 rounded up at a power of ten
    unit *= 10.0;
    digits = std::floor(mag / unit);
  }
  char buf[32] = "0";
  for (; digits >= 1.0; digits -= 1.0) {
    const double cut = std::copysign(digits * unit, exact);
    std::snprintf(buf, sizeof buf, "%.2g", cut);
    // The run's -scale reads the number with strtod and keeps a float.
    const double read = static_cast<double>(to_float(std::strtod(buf, nullptr)));
    if (std::fabs(read / static_cast<double>(scale)) * largest <= 32767.0) break;
  }
  return buf;
}

namespace {

// "1,234 values in 12 images clamped to 16 bits (largest 91,822)".
std::string clamped_part(const ClampCount& c, const char* one, const char* many) {
  return grouped(c.values) + (c.values == 1 ? " value in " : " values in ") + grouped(c.images) +
         " " + (c.images == 1 ? one : many) + " clamped to 16 bits (largest " +
         grouped_magnitude(c.largest) + ")";
}

}  // namespace

std::string clamp_report(const SixteenBitTally& t, float scale) {
  std::string out;
  if (t.images.values > 0)
    out = clamped_part(t.images, "image", "images") + "; -scale " +
          fitting_scale(t.images.largest, scale) + " would fit";
  if (t.maps.values > 0)
    out += (out.empty() ? "" : "; ") + clamped_part(t.maps, "field map", "field maps");
  return out;
}

std::string blank_images_report(const SixteenBitTally& t, float scale) {
  if (t.files == 0 || t.blank < t.files || !(t.largest > 0.0)) return "";
  char largest[32];
  std::snprintf(largest, sizeof largest, "%.3g", t.largest);
  return (t.files == 1 ? std::string("The image is") : "All " + grouped(t.files) + " images are") +
         " 0 everywhere after the 16-bit conversion (largest magnitude " + largest +
         " before it); -scale " + fitting_scale(t.largest, scale) + " would use the 16-bit range";
}

std::string blank_run_report(const SixteenBitTally& t, float scale, bool samples_nonzero) {
  if (t.files == 0 || t.blank < t.files) return "";
  if (t.largest > 0.0) return blank_images_report(t, scale);
  if (!samples_nonzero) return "";
  return (t.files == 1 ? std::string("The image is") : "All " + grouped(t.files) + " images are") +
         " 0 everywhere, while the raw samples the run read are not: nothing of the data reached "
         "the images";
}

void write_coil(float* sum, int stride, int n) {
  if (!combine || usencoil == 1) {
    write_image(outfile, icoil + 1, iech + 1, isl + 1, ifr + 1, imgtyp);
    return;
  }
  const int mode = iusecoil == 0 ? 0 : iusecoil < usencoil - 1 ? 1 : 2;
  for (int x = 0; x < n; ++x) {
    // sum[x][y] is row[y]; the root sum of squares replaces img's real parts.
    coil_sum_run(sum + static_cast<std::size_t>(x) * stride, img[x][0], img[x][0], n, mode);
  }
  if (mode == 2) write_image(outfile, 0, iech + 1, isl + 1, ifr + 1, kCombinedImage);
}

void for_each_coil_image(int echoes, const std::function<void()>& image) {
  for (isl = isl1; isl < isl2; ++isl) {
    for (iech = 0; iech < echoes; ++iech) {
      if (printflag > 0) std::printf("Slice %d    echo %d\n", isl + 1, iech + 1);
      for (ifr = 0; ifr < nf2do; ++ifr) {
        for (iusecoil = 0; iusecoil < usencoil; ++iusecoil) {
          icoil = coilarray[iusecoil];
          image();
        }
      }
    }
  }
}

void write_coil_image(const FtArray& image, int n, int yrot) {
  const float* src = image.data();
  const std::size_t row = 2 * static_cast<std::size_t>(n);
  const int tail = n - yrot;  // pixels [0, tail) come from [yrot, n), the rest from [0, yrot)
  if (!combine || usencoil == 1) {
    for (int x = 0; x < n; ++x) {
      const float* s = src + row * x;
      std::memcpy(img[x][0], s + 2 * yrot, sizeof(float) * 2 * tail);
      std::memcpy(img[x][tail], s, sizeof(float) * 2 * yrot);
    }
    write_coil(&imgcomb[0][0], kImgMax, n);
    return;
  }
  // The coil sum straight from the matrix, as write_coil forms it from img,
  // kept in a contiguous n x n block (imgcomb's rows lie kImgMax apart, and
  // for small images they crowd the same cache sets).
  static std::vector<float> coil_sum;
  coil_sum.resize(static_cast<std::size_t>(n) * n);
  const int mode = iusecoil == 0 ? 0 : iusecoil < usencoil - 1 ? 1 : 2;
  for (int x = 0; x < n; ++x) {
    const float* s = src + row * x;
    float* acc = coil_sum.data() + static_cast<std::size_t>(x) * n;
    coil_sum_run(acc, s + 2 * yrot, img[x][0], tail, mode);
    coil_sum_run(acc + tail, s, img[x][tail], yrot, mode);
  }
  const bool last = mode == 2;
  if (last) write_image(outfile, 0, iech + 1, isl + 1, ifr + 1, kCombinedImage);
}
