// Builders of whole raw and image file headers through the header library,
// for tests that need loadable files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "hdrlib/imghdr.h"
#include "hdrlib/rawhdr.h"

namespace hdrtest {

// A blank raw header of revision `rev` in byte order `order` that identifies
// as that revision, RawHdrSz bytes long (revision 0 gets its 2 trailing bytes
// back). `tweak` may set fields before the header is given back.
std::string rawFileHeader(int rev, int order, const std::function<void(GERawHdr&)>& tweak = {});

// A blank image header of revision `rev` in byte order `order`, given back in
// its own revision (a loadable header). `tweak` may set fields and areas
// first.
std::string imageFileHeader(int rev, int order, const std::function<void(GEImgHdr&)>& tweak = {});

// The areas of a hand-assembled revision-7 image header.
struct Rev7Areas {
  std::string textPlane = "text plane of a revision-7 file";
  std::string userData = "user data";
  std::string imageIdent = "identifier the loader replaces";
  int32_t histogramVersion = 0x01020304;  // a value whose bytes differ reversed
};

// A revision-7 image header as such files are laid out: control header at 0,
// suite, exam, series and MR image records right after it, then the
// histogram (in the file's byte order), text plane, user data and image
// identifier, with the control header's displacements and lengths set.
// `tweak` may set record and control header fields first.
std::string rev7ImageHeader(int order, const Rev7Areas& areas = {},
                            const std::function<void(GEImgHdr&)>& tweak = {});

// Little pixel patterns: `count` bytes that identify as no header.
std::string pixelBytes(std::size_t count);

}  // namespace hdrtest
