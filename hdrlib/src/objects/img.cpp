// GEImg: loading, pixel checks, output and writing of a whole image file.

#include "hdrlib/img.h"

#include <fstream>
#include <iostream>

#include "hdrlib/ftype.h"
#include "hdrlib/registry.h"
#include "source.h"

namespace {

const int kUnset = -1;

void report(const std::string& text) { std::cerr << "GEImg::assign: " << text << std::endl; }

// The whole file; `failure` names what went wrong. Only a regular file is
// open here: its end position is its size. Anything else (a directory, a
// device, a pipe) has no size to take and cannot be read.
bool readWhole(std::ifstream& in, const std::string& source, std::string& out, std::string& failure) {
  if (!in.is_open()) {
    failure = "Can't read from " + source;
    return false;
  }
  in.clear();
  in.seekg(0, std::ios::end);
  if (!in) {
    failure = "Can't seek to end of file";
    return false;
  }
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (!in || size < 0) {
    failure = "Can't seek on file";
    return false;
  }
  out.assign(static_cast<size_t>(size), '\0');
  if (size > 0) in.read(out.data(), static_cast<std::streamsize>(size));
  if (in.gcount() != static_cast<std::streamsize>(size)) {
    failure = "Can't read from " + source;
    return false;
  }
  return true;
}

}  // namespace

GEImg::GEImg() : header(&kUnset, &kUnset) {}

GEImg::GEImg(const int* version, const int* order) : GEImg() { (void)init(version, order); }

GEImg::GEImg(const std::string& source) : GEImg() { hdrobj::leaveUnlessLoaded(assign(source), "GEImg::GEImg: "); }

int GEImg::init(const int* version, const int* order) {
  const int result = header.init(version, order);
  pixelByteOrder = -1;
  pixels.clear();
  return result;
}

int64_t GEImg::expectedPixelBytes() const {
  int64_t area = 0;
  int64_t bits = 0;
  if (__builtin_mul_overflow(static_cast<int64_t>(header.imgCtrl.imageWidth()),
                             static_cast<int64_t>(header.imgCtrl.imageHeight()), &area) ||
      __builtin_mul_overflow(area, static_cast<int64_t>(header.imgCtrl.pixelDepth()), &bits))
    return -1;
  const int64_t count = bits / 8;
  return hdrobj::fitsInt(count) ? count : -1;
}

int GEImg::assign(const std::string& source) {
  const std::vector<int> info = GEftype(source);
  std::string data;
  std::ifstream file;
  if (hdrobj::openAsFile(source, file)) {
    std::string failure;
    if (!readWhole(file, source, data, failure)) {
      report(failure);
      return -1;
    }
  } else {
    data = source;
  }

  auto sizeMismatch = [this]() {
    const int64_t expected = expectedPixelBytes();
    if (static_cast<int64_t>(pixels.size()) == expected) return false;
    // Both counts are written unsigned; the expected count is a 32-bit
    // value, -1 when it does not fit.
    report("Image size of " + std::to_string(pixels.size()) + " does not match expected size of " +
           std::to_string(static_cast<uint32_t>(static_cast<int32_t>(expected))));
    return true;
  };

  if (info[0] == 1) {
    if (const std::string why = hdrobj::revisionRefusal(info[1], 1); !why.empty()) {
      report(why);
      return -1;
    }
    (void)init(&kUnset, &kUnset);
    // The header goes to the header object as bytes, never as a file name.
    const size_t headerEnd = info[2] < 0 ? data.size() : std::min(data.size(), static_cast<size_t>(info[2]));
    if (header.load(data.substr(0, headerEnd), nullptr, info) != 0) {
      report("Can't initialize the header");
      return -1;
    }
    pixels = data.substr(headerEnd);
    if (!pixels.empty() && sizeMismatch()) return -1;
    pixelByteOrder = header.getByteOrder();
    return 0;
  }

  if (header.hdrSz() == -1) {
    report("Passed data are unrecognized!");
    return -1;
  }
  pixels = std::move(data);
  if (sizeMismatch()) return -1;
  return 0;
}

std::string GEImg::retHdr(const int* target) const { return header.retHdr(target); }

std::string GEImg::retImg(const int* target) const {
  const int t = *target == -1 ? header.version : *target;
  // Without an image header to give back there is no image file either.
  if (VerFile.count(t) == 0 || lookup(VerFile, t) != 1) return kNotDefinedStr;
  return header.retHdr(target) + pixels;
}

int GEImg::writeOut(const std::string& fileName) const {
  const int own = -1;
  const int t = header.version;
  if (VerFile.count(t) == 0 || lookup(VerFile, t) != 1) {
    std::cerr << "GEImg::writeOut: " << "No image header to write to " << fileName << std::endl;
    return -1;
  }
  std::ofstream out(fileName, std::ios::out | std::ios::binary | std::ios::trunc);
  if (!out.is_open()) {
    std::cerr << "GEImg::writeOut: " << "Can't open " << fileName << std::endl;
    return -1;
  }
  const std::string bytes = retImg(&own);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (out.fail()) {
    std::cerr << "GEImg::writeOut: " << "Can't write to " << fileName << std::endl;
    return -1;
  }
  return 0;
}

std::string GEImg::getPixels() const { return pixels; }
int GEImg::pixelSz() const { return hdrobj::toIntOrUndefined(static_cast<int64_t>(pixels.size())); }
int GEImg::getByteOrder() const { return header.getByteOrder(); }
