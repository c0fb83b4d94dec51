// Test helpers for header bytes: ordered integers, identifying headers and
// temporary files.
#pragma once

#include <cstdint>
#include <string>

namespace hdrtest {

// The 4 bytes of `value` in byte order `order` (0 most significant first).
std::string bytes4(uint32_t value, int order);
// The 4 bytes of the float `value` in byte order `order`.
std::string floatBytes(float value, int order);
// Overwrite 4 bytes of `s` at `pos` (s must be long enough).
void put4(std::string& s, std::size_t pos, uint32_t value, int order);

// A zero-filled header that identifies as revision `code` in byte order
// `order`: raw codes carry their first revision number at 0 and are
// RawHdrSz long; image codes carry their magic number and `totalLength` in
// the control header and are 8192 bytes long (long enough for every
// identifying position).
std::string identifyingHeader(int code, int order, int32_t totalLength = 0);

// A file with the given contents, removed when the object goes.
class TempFile {
public:
  explicit TempFile(const std::string& contents);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

private:
  std::string path_;
};

}  // namespace hdrtest
