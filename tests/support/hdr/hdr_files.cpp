/*
 * Builds complete header byte strings for tests. Each builder constructs the header library's
 * objects for a revision and byte order, runs the optional `tweak` callback so a test can set
 * fields, and then serialises the result. rawFileHeader stamps the revision number before `tweak`
 * runs, so a test can overwrite it. rev7ImageHeader lays out the trailing areas itself, placing
 * them one after another past the records.
 */
#include "hdr/hdr_files.h"

#include "hdrlib/registry.h"

namespace hdrtest {

std::string rawFileHeader(int rev, int order, const std::function<void(GERawHdr&)>& tweak) {
  GERawHdr h(&rev, &order);
  const float revNumber = RawRevNum.at(rev).front();
  h.rdbHdr.setRdbmRevisionNumber(&revNumber);
  if (tweak) tweak(h);
  std::string bytes = h.retHdr();
  // Truncates or zero-pads the serialised header to exactly RawHdrSz bytes for `rev`.
  bytes.resize(static_cast<std::size_t>(lookup(RawHdrSz, rev)), '\0');
  return bytes;
}

std::string imageFileHeader(int rev, int order, const std::function<void(GEImgHdr&)>& tweak) {
  GEImgHdr h(&rev, &order);
  if (tweak) tweak(h);
  const int own = -1;
  return h.retHdr(&own);
}

std::string rev7ImageHeader(int order, const Rev7Areas& areas, const std::function<void(GEImgHdr&)>& tweak) {
  int rev = 7;
  GEImgHdr h(&rev, &order);
  if (tweak) tweak(h);
  std::string hist(static_cast<std::size_t>(lookup(SubSecSz[7], rev)), '\0');
  GEHistData histogram(hist, &rev, &order);
  histogram.setHistogramVersion(&areas.histogramVersion);

  // The areas begin right after the MR image record; `d` is the running byte offset of the next
  // area.
  const int32_t recordsEnd = lookup(ImgOffImage, rev) + lookup(SubSecSz[12], rev);
  int32_t d = recordsEnd;
  // Records the current offset and the area's length, then advances `d`, so each area starts where
  // the previous one ended. Example: with a histogram of H bytes, the text plane starts at
  // recordsEnd + H.
  auto place = [&](int (GEImgCtrl::*disp)(const int32_t*), int (GEImgCtrl::*len)(const int32_t*),
                   std::size_t size) {
    const int32_t at = d;
    const int32_t n = static_cast<int32_t>(size);
    (h.imgCtrl.*disp)(&at);
    (h.imgCtrl.*len)(&n);
    d += n;
  };
  // These calls must follow the same order as the concatenation on the return line, or the
  // displacements will point at the wrong bytes.
  place(&GEImgCtrl::setHistogramDisplacement, &GEImgCtrl::setHistogramLength, histogram.bytes().size());
  place(&GEImgCtrl::setTextPlaneDisplacement, &GEImgCtrl::setTextPlaneLength, areas.textPlane.size());
  place(&GEImgCtrl::setUserDataDisplacement, &GEImgCtrl::setUserDataLength, areas.userData.size());
  place(&GEImgCtrl::setImageIdentDisplacement, &GEImgCtrl::setImageIdentLength, areas.imageIdent.size());
  // After the last area, `d` is the offset just past it, which is the whole header's length.
  h.imgCtrl.setTotalHeaderLength(&d);

  std::string bytes = h.imgCtrl.bytes() + h.suite.bytes() + h.exam.bytes() + h.series.bytes() + h.mrImg.bytes();
  return bytes + histogram.bytes() + areas.textPlane + areas.userData + areas.imageIdent;
}

std::string pixelBytes(std::size_t count) {
  std::string s(count, '\0');
  for (std::size_t i = 0; i < count; ++i) s[i] = static_cast<char>(1 + (i * 7) % 251);
  return s;
}

}  // namespace hdrtest
