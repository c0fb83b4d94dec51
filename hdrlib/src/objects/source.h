#pragma once
// Helpers shared by the header objects: telling a file name from header
// bytes, reading files, and keeping 64-bit sums inside int.

#include <cstdint>
#include <fstream>
#include <map>
#include <limits>
#include <string>

#include "hdrlib/ftype.h"

namespace hdrobj {

// A path-or-bytes argument names a file only when it holds no NUL byte and
// the file opens for reading; anything else is taken as the bytes themselves.
inline bool openAsFile(const std::string& source, std::ifstream& in) {
  if (!mayBePath(source)) return false;
  in.open(source, std::ios::in | std::ios::binary);
  return in.is_open();
}

inline bool fitsInt(int64_t v) {
  return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
}

// The value as an int, or -1 when it does not fit.
inline int toIntOrUndefined(int64_t v) { return fitsInt(v) ? static_cast<int>(v) : -1; }

// Reads count bytes from the start of the file; false on a failed
// positioning (seekFailed set) or a failed or short read.
inline bool readPrefix(std::ifstream& in, int64_t count, std::string& out, bool& seekFailed) {
  seekFailed = false;
  in.clear();
  in.seekg(0, std::ios::beg);
  if (!in) {
    seekFailed = true;
    return false;
  }
  if (count < 0) return false;
  // Never reserve room for more bytes than the file holds.
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (!in || size < 0 || count > static_cast<int64_t>(size)) return false;
  out.assign(static_cast<size_t>(count), '\0');
  if (count == 0) return true;
  in.read(out.data(), static_cast<std::streamsize>(count));
  return in.gcount() == static_cast<std::streamsize>(count);
}

}  // namespace hdrobj
