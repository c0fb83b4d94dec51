/*
 * Provides byte-level helpers for header tests. bytes4 orders a 32-bit value, and floatBytes and
 * put4 build on it. identifyingHeader writes one revision's identifying values into a zero-filled
 * buffer, and TempFile puts given contents in a fresh file that is deleted when the object is
 * destroyed.
 */
#include "hdr/hdr_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "hdrlib/registry.h"

namespace hdrtest {

std::string bytes4(uint32_t value, int order) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) {
    // Order 0 writes the most significant byte first, so 0x01020304 becomes 01 02 03 04. Any other
    // order gives 04 03 02 01.
    const int shift = order == 0 ? 24 - 8 * i : 8 * i;
    s[static_cast<std::size_t>(i)] = static_cast<char>((value >> shift) & 0xFF);
  }
  return s;
}

std::string floatBytes(float value, int order) {
  uint32_t bits;
  // memcpy copies the float's bit pattern into an integer without breaking aliasing rules.
  std::memcpy(&bits, &value, sizeof bits);
  return bytes4(bits, order);
}

void put4(std::string& s, std::size_t pos, uint32_t value, int order) { s.replace(pos, 4, bytes4(value, order)); }

std::string identifyingHeader(int code, int order, int32_t totalLength) {
  // A VerFile value of 0 selects the raw-header layout; every other code is built as an image
  // header.
  if (lookup(VerFile, code) == 0) {
    std::string s(static_cast<std::size_t>(lookup(RawHdrSz, code)), '\0');
    put4(s, static_cast<std::size_t>(lookup(VerOff, code)), 0, order);
    s.replace(static_cast<std::size_t>(lookup(VerOff, code)), 4, floatBytes(RawRevNum.at(code).front(), order));
    return s;
  }
  const int ctrl = lookup(ImgCtrlOff, code);
  // At least 8192 bytes: identification stops at the first revision whose
  // position lies beyond the data, and the last one is at 7084.
  const std::size_t size = std::max<std::size_t>(8192, static_cast<std::size_t>(ctrl + lookup(SubSecSz[5], code)));
  std::string s(size, '\0');
  // The magic number and the total length go into the control header in the requested byte order.
  put4(s, static_cast<std::size_t>(lookup(VerOff, code)), static_cast<uint32_t>(lookup(ImgMagic, code)), order);
  put4(s, static_cast<std::size_t>(lookup(HdrOff, code)), static_cast<uint32_t>(totalLength), order);
  return s;
}

TempFile::TempFile(const std::string& contents) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/hdrtestXXXXXX";
  // mkstemp replaces the XXXXXX in place and creates the file. The descriptor is closed and the
  // file is reopened through ofstream.
  const int fd = mkstemp(pattern.data());
  // The throw happens before `path_` is set, and no destructor runs for a constructor that throws.
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  close(fd);
  path_ = pattern;
  std::ofstream out(path_, std::ios::binary);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

TempFile::~TempFile() { std::remove(path_.c_str()); }

}  // namespace hdrtest
