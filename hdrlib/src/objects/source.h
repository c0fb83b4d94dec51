#pragma once
// Helpers shared by the header objects: telling a file name from header
// bytes, reading files, checking a file's revision, the byte-order flag, the
// exit of the constructors, and keeping 64-bit sums inside int.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <limits>
#include <string>

#include "hdrlib/ftype.h"
#include "hdrlib/registry.h"

namespace hdrobj {

// Why revision v is no revision of a file of kind `kind` (VerFile's value:
// 0 raw, 1 image); empty when it is one.
inline std::string revisionRefusal(int v, int kind) {
  if (VerFile.count(v) == 0) return "Version of " + std::to_string(v) + " does not exist in VerFile";
  if (lookup(VerFile, v) != kind)
    return "Version of " + std::to_string(v) + " is not associated with " +
           (kind == 1 ? "an image file" : "a raw file");
  return {};
}

// 1 when data in byte order `order` must be swapped on a host of byte order
// `host` (0 big-endian, 1 little-endian); any other code means no swap.
inline int swapFlag(int order, int host) {
  return ((order == 0 && host == 1) || (order == 1 && host == 0)) ? 1 : 0;
}

// A constructor that takes a file name ends the program when the file does
// not load (`result` not 0); `who` is the message's prefix.
inline void leaveUnlessLoaded(int result, const char* who) {
  if (result == 0) return;
  std::cerr << who << "Can't init, leaving..." << std::endl;
  std::exit(1);
}

// A path-or-bytes argument names a file when it holds no NUL byte and either
// names a regular file that opens for reading (opened into `in`) or names
// something that is not a regular file (left closed: its size and contents
// are not those of a file, and reading it fails); anything else is taken as
// the bytes themselves.
inline bool openAsFile(const std::string& source, std::ifstream& in) {
  switch (sourceKind(source)) {
    case SourceKind::kBytes:
      return false;
    case SourceKind::kOtherFile:
      return true;
    case SourceKind::kRegularFile:
      break;
  }
  in.open(source, std::ios::in | std::ios::binary);
  return in.is_open();
}

inline bool fitsInt(int64_t v) {
  return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
}

// The value as an int, or -1 when it does not fit.
inline int toIntOrUndefined(int64_t v) { return fitsInt(v) ? static_cast<int>(v) : -1; }

// Reads count bytes from the start of the file; false on a failed
// positioning (seekFailed set), a failed or short read, or a file that was
// not opened.
inline bool readPrefix(std::ifstream& in, int64_t count, std::string& out, bool& seekFailed) {
  seekFailed = false;
  if (!in.is_open()) return false;  // not a regular file: nothing to read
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
