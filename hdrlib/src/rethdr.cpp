// Conversion of a section with a field list to another image revision, field
// by field, through the field list of the section's class.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "hdrlib/layouts.h"
#include "hdrlib/registry.h"
#include "hdrlib/subsec.h"

namespace {

// The two MR image numbers that are 2 bytes wide in most revisions and 4 in
// one. Their bytes cannot simply be copied between widths: a copy would turn
// big-endian 00 05 into 00 05 00 00 and drop the sign of negative values.
bool isWidthChangingNumber(FieldLocator loc) {
  return loc == &MRImgLayout::imageNumber || loc == &MRImgLayout::imageFromWhichPrescribed;
}

void reverse(char* p, int n) {
  for (int i = 0, j = n - 1; i < j; ++i, --j) std::swap(p[i], p[j]);
}

// Signed integer of width 2 or 4 stored in the section's byte order.
int32_t readSigned(const char* src, int width, bool swap) {
  char b[4];
  std::memcpy(b, src, static_cast<size_t>(width));
  if (swap) reverse(b, width);
  if (width == 2) {
    int16_t v;
    std::memcpy(&v, b, 2);
    return v;
  }
  int32_t v;
  std::memcpy(&v, b, 4);
  return v;
}

// The value at width 2 or 4 in the section's byte order; a value that the
// width cannot hold becomes the not-defined value -1.
std::string encodeSigned(int32_t value, int width, bool swap) {
  char b[4];
  if (width == 2) {
    int16_t v = (value < INT16_MIN || value > INT16_MAX) ? int16_t(-1) : static_cast<int16_t>(value);
    std::memcpy(b, &v, 2);
  } else {
    std::memcpy(b, &value, 4);
  }
  if (swap) reverse(b, width);
  return std::string(b, static_cast<size_t>(width));
}

}  // namespace

std::string GESubSec::retHdr(const int* target) const {
  const std::string& src = bytes();
  if (src.empty()) return src;
  const int to = target ? *target : kNotDefined;
  if (to == kNotDefined || to == version || fields == nullptr) return src;

  const std::string prefix = className + "::retHdr: ";
  const int targetSize = lookup(sizes, to);
  if (targetSize < 0) {
    std::cerr << prefix << "No conversion info exists for version " << to << '\n';
    return kNotDefinedStr;
  }

  std::string out(static_cast<size_t>(targetSize), '\0');
  const int64_t srcLen = static_cast<int64_t>(src.size());
  const int64_t outLen = static_cast<int64_t>(out.size());
  for (FieldLocator loc : *fields) {
    const std::vector<int> from = loc(&version);
    const std::vector<int> into = loc(&to);
    if (from[0] == kNotDefined || into[0] == kNotDefined) continue;

    // A three-item place is {offset, element length, element count}.
    int64_t fromLen = from[1];
    int64_t toLen = into[1];
    if (from.size() == 3 && from[2] > 0) fromLen *= from[2];
    if (into.size() == 3 && into[2] > 0) toLen *= into[2];

    const int64_t fromOff = from[0];
    if (fromOff < 0 || fromOff > srcLen) {
      std::cerr << prefix << "Bad seekg at offset " << fromOff << '\n';
      break;
    }
    if (fromLen < 0 || fromOff + fromLen > srcLen) {
      std::cerr << prefix << "Bad read of length " << fromLen << " at offset " << fromOff << '\n';
      break;
    }

    std::string moved;
    if (isWidthChangingNumber(loc) && (fromLen == 2 || fromLen == 4) && (toLen == 2 || toLen == 4)) {
      const int32_t value = readSigned(src.data() + fromOff, static_cast<int>(fromLen), swapBytes == 1);
      moved = encodeSigned(value, static_cast<int>(toLen), swapBytes == 1);
    } else {
      moved = src.substr(static_cast<size_t>(fromOff),
                         static_cast<size_t>(std::min(fromLen, std::max<int64_t>(toLen, 0))));
    }

    const int64_t toOff = into[0];
    if (toOff < 0 || toOff > outLen) {
      std::cerr << prefix << "Bad seekp at offset " << toOff << '\n';
      break;
    }
    const int64_t n = static_cast<int64_t>(moved.size());
    if (toOff + n > outLen) {
      std::cerr << prefix << "Bad write of length " << n << " at offset " << toOff << '\n';
      break;
    }
    out.replace(static_cast<size_t>(toOff), static_cast<size_t>(n), moved);
  }
  return out;
}
