#pragma once
// GEImg: a whole GE image file, its header and the pixel bytes after it.

#include <cstdint>
#include <string>

#include "hdrlib/imghdr.h"

class GEImg {
 public:
  // A blank (or unset) header for a revision, no pixels.
  GEImg(const int* version, const int* byteOrder);
  // Loads a file name or file bytes; ends the process when that fails.
  explicit GEImg(const std::string& source);

  int init(const int* version, const int* byteOrder);
  // Loads an image file, or replaces the pixels of an image whose header is
  // already loaded.
  int assign(const std::string& source);
  std::string retHdr(const int* target) const;
  // Header in revision *target followed by the pixels.
  std::string retImg(const int* target) const;
  // Writes the image in its own revision to a file.
  int writeOut(const std::string& fileName) const;

  std::string getPixels() const;
  int pixelSz() const;
  int getByteOrder() const;
  GEImgHdr header;
  std::string pixels;
  int32_t pixelByteOrder = -1;

 private:
  GEImg();
  // Pixel bytes the control header's width, height and depth call for; -1
  // when the count does not fit an int.
  int64_t expectedPixelBytes() const;
};
