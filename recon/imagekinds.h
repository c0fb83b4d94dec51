// The image kinds that write_image writes: the bits of its mask, the tags of
// their file names and the order in which their files are written.  The
// image names of the run plan and the files of write_image both come from
// this one table.
#pragma once

#include <bit>

enum class ImageKind { magnitude, phase, real, imaginary };

struct ImageKindInfo {
  int bit;          // selects the kind in write_image's mask
  ImageKind kind;
  const char* tag;  // follows the base name in the file name
  bool reports;     // "Writing image" and the maximum are printed for it
};

// In writing order.
inline constexpr ImageKindInfo kImageKinds[] = {
    {1, ImageKind::magnitude, "", true},
    {2, ImageKind::phase, "_p", false},
    {4, ImageKind::real, "_i", true},
    {8, ImageKind::imaginary, "_q", false},
};

// The kind bits of a mask.
inline constexpr int kKindBits = 1 | 2 | 4 | 8;
// Modifier: the real part takes the plain name, without its tag.
inline constexpr int kRealAsPlain = 16;
// Magnitude and combined: the drivers store the root sum of squares of
// several receivers (and the field-map step its maps) in the real parts of
// img and write them as the real part under the plain name.
inline constexpr int kCombinedImage = 4 | kRealAsPlain;

// Kinds selected in bits.
inline int kind_count(int bits) { return std::popcount(static_cast<unsigned>(bits & kKindBits)); }

// Tag of the k-th kind selected in bits: what follows the base name in the
// file name.
inline const char* kind_tag(int bits, int k) {
  for (const ImageKindInfo& info : kImageKinds) {
    if ((bits & info.bit) == 0 || k-- > 0) continue;
    return info.kind == ImageKind::real && (bits & kRealAsPlain) != 0 ? "" : info.tag;
  }
  return "";
}

// Whether one of the kinds selected in bits is written under the plain name
// (magnitude, or the real part of kRealAsPlain).
inline bool writes_plain_name(int bits) {
  for (int k = 0; k < kind_count(bits); ++k)
    if (*kind_tag(bits, k) == '\0') return true;
  return false;
}
