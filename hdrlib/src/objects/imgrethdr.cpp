// GEImgHdr::retHdr: the whole image header as bytes, in its own or another
// image revision, with a freshly built control header.

#include <iostream>
#include <utility>

#include "hdrlib/imghdr.h"
#include "hdrlib/registry.h"
#include "source.h"

namespace {

using CtrlSetter = int (GEImgCtrl::*)(const int32_t*);

// One part of the header after the control header: its bytes and the
// control header fields that record where it lies and how long it is.
struct Placed {
  const std::string* bytes;
  CtrlSetter displacement;
  CtrlSetter length;
};

void setInt(GEImgCtrl& ctrl, CtrlSetter setter, int64_t value) {
  const int32_t v = hdrobj::toIntOrUndefined(value);
  (ctrl.*setter)(&v);
}

// Writes displacement and length of each part in turn, from `d` on; returns
// the displacement after the last part.
int64_t place(GEImgCtrl& ctrl, const std::vector<Placed>& parts, int64_t d) {
  for (const Placed& p : parts) {
    const int64_t len = static_cast<int64_t>(p.bytes->size());
    setInt(ctrl, p.displacement, d);
    setInt(ctrl, p.length, len);
    d += len;
  }
  return d;
}

// Revision 7 reads its histogram in the file's byte order, every other
// revision big-endian; the histogram is given back in that order.
constexpr int kRev7 = 7;
constexpr int kBigEndian = 0;

// The histogram's bytes with every field in byte order `order`.
std::string histogramInOrder(const GEHistData& h, int order) {
  const int swap = order == 0 ? 1 : 0;  // the host is little-endian
  if (h.bytes().empty() || h.swapBytes == swap) return h.bytes();
  const int rev = h.version;
  GEHistData out(std::string(h.bytes().size(), '\0'), &rev, &order);
  const int32_t histogramVersion = h.histogramVersion();
  out.setHistogramVersion(&histogramVersion);
  const float deviation = h.pixelValueStdDeviation();
  out.setPixelValueStdDeviation(&deviation);
  using Get = int16_t (GEHistData::*)() const;
  using Set = int (GEHistData::*)(const int16_t*);
  for (auto [get, set] : {std::pair<Get, Set>{&GEHistData::roundedMeanPixelValue,
                                              &GEHistData::setRoundedMeanPixelValue},
                          {&GEHistData::minimumPixelValue, &GEHistData::setMinimumPixelValue},
                          {&GEHistData::maximumPixelValue, &GEHistData::setMaximumPixelValue},
                          {&GEHistData::sdFirstEntry, &GEHistData::setSdFirstEntry},
                          {&GEHistData::sdRegionEntries, &GEHistData::setSdRegionEntries},
                          {&GEHistData::numBins, &GEHistData::setNumBins}}) {
    const int16_t value = (h.*get)();
    (out.*set)(&value);
  }
  out.setBins(h.bins());
  return out.bytes();
}

}  // namespace

std::string GEImgHdr::retHdr(const int* target) const {
  const int t = *target == -1 ? version : *target;
  if (VerFile.count(t) == 0 || lookup(VerFile, t) != 1) return kNotDefinedStr;

  const std::string s = suite.retHdr(&t);
  const std::string e = exam.retHdr(&t);
  const std::string se = series.retHdr(&t);
  const std::string i = mrImg.retHdr(&t);
  const std::string h = histogramInOrder(hist, t == kRev7 ? byteOrder : kBigEndian);
  const std::string k = imgCtrl.retHdr(&t);

  GEImgCtrl n(k, &t, &byteOrder);
  const int64_t ctrlLen = n.byteLength();
  int64_t base = ctrlLen;
  for (const std::string* area : {&h, &imageIdent, &unpackControl, &compressionControl, &textPlane,
                                  &graphicsPlane, &userData})
    base += static_cast<int64_t>(area->size());

  const int ctrlVer = lookup(ImgCtrlVer, t);
  const int16_t structureVersion = static_cast<int16_t>(ctrlVer == -1 ? 0 : ctrlVer);
  n.setHeaderStructureVersion(&structureVersion);
  // A header given another revision carries that revision's magic number, so
  // that it is identified as what it now is. Loading a revision-7 header
  // replaces its magic number, so revision 7 always gets its own back.
  if (t != version || t == kRev7) {
    const int32_t magic = lookup(ImgMagic, t);
    n.setMagicNumber(&magic);
  }

  std::string out;
  if (t == 1) {
    // Control header first; every displacement counts from the file start.
    const std::vector<Placed> areas{
        {&imageIdent, &GEImgCtrl::setImageIdentDisplacement, &GEImgCtrl::setImageIdentLength},
        {&unpackControl, &GEImgCtrl::setUnpackControlDisplacement, &GEImgCtrl::setUnpackControlLength},
        {&compressionControl, &GEImgCtrl::setCompressionControlDisplacement,
         &GEImgCtrl::setCompressionControlLength},
        {&h, &GEImgCtrl::setHistogramDisplacement, &GEImgCtrl::setHistogramLength},
        {&textPlane, &GEImgCtrl::setTextPlaneDisplacement, &GEImgCtrl::setTextPlaneLength},
        {&graphicsPlane, &GEImgCtrl::setGraphicsPlaneDisplacement, &GEImgCtrl::setGraphicsPlaneLength},
    };
    const std::vector<Placed> records{
        {&s, &GEImgCtrl::setSuiteDisplacement, &GEImgCtrl::setSuiteLength},
        {&e, &GEImgCtrl::setExamDisplacement, &GEImgCtrl::setExamLength},
        {&se, &GEImgCtrl::setSeriesDisplacement, &GEImgCtrl::setSeriesLength},
        {&i, &GEImgCtrl::setImageDisplacement, &GEImgCtrl::setImageLength},
    };
    const std::vector<Placed> user{
        {&userData, &GEImgCtrl::setUserDataDisplacement, &GEImgCtrl::setUserDataLength}};
    int64_t d = place(n, areas, ctrlLen);
    const int64_t suiteAt = d;
    d = place(n, records, d);
    const int64_t recordBytes = d - suiteAt;
    place(n, user, d);
    setInt(n, &GEImgCtrl::setTotalHeaderLength, base + recordBytes);
    setInt(n, &GEImgCtrl::setDataBaseHeaderDisplacement, suiteAt);
    setInt(n, &GEImgCtrl::setDataBaseHeaderLength, recordBytes);
    out.reserve(static_cast<size_t>(base + recordBytes));
    out += n.bytes();
    for (const auto* list : {&areas, &records, &user})
      for (const Placed& p : *list) out += *p.bytes;
    return out;
  }

  // Every other revision: the records and the control header at their
  // registry places (revision 7: control header first, records after it;
  // the others: records first, then the control header), then the areas.
  // Displacements count from the start of the control header.
  const std::vector<Placed> areas{
      {&unpackControl, &GEImgCtrl::setUnpackControlDisplacement, &GEImgCtrl::setUnpackControlLength},
      {&textPlane, &GEImgCtrl::setTextPlaneDisplacement, &GEImgCtrl::setTextPlaneLength},
      {&graphicsPlane, &GEImgCtrl::setGraphicsPlaneDisplacement, &GEImgCtrl::setGraphicsPlaneLength},
      {&h, &GEImgCtrl::setHistogramDisplacement, &GEImgCtrl::setHistogramLength},
      {&userData, &GEImgCtrl::setUserDataDisplacement, &GEImgCtrl::setUserDataLength},
      {&compressionControl, &GEImgCtrl::setCompressionControlDisplacement,
       &GEImgCtrl::setCompressionControlLength},
      {&imageIdent, &GEImgCtrl::setImageIdentDisplacement, &GEImgCtrl::setImageIdentLength},
  };
  const int64_t recordBytes = static_cast<int64_t>(s.size() + e.size() + se.size() + i.size());
  const bool ctrlFirst = t == kRev7;
  // With the control header first the areas follow the records, and the
  // pixels begin after them; identification reads the length there.
  place(n, areas, ctrlLen + (ctrlFirst ? recordBytes : 0));
  setInt(n, &GEImgCtrl::setTotalHeaderLength, base + (ctrlFirst ? recordBytes : 0));
  setInt(n, &GEImgCtrl::setDataBaseHeaderDisplacement, 0);
  setInt(n, &GEImgCtrl::setDataBaseHeaderLength, 0);
  out.reserve(static_cast<size_t>(recordBytes + base));
  if (ctrlFirst) out += n.bytes();
  out += s;
  out += e;
  out += se;
  out += i;
  if (!ctrlFirst) out += n.bytes();
  for (const Placed& p : areas) out += *p.bytes;
  return out;
}
