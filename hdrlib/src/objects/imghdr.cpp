// GEImgHdr: loading, blank creation and geometry of an image file header.

#include "hdrlib/imghdr.h"

#include <algorithm>
#include <fstream>
#include <iostream>

#include "hdrlib/ftype.h"
#include "hdrlib/registry.h"
#include "source.h"

namespace {

// Passed by address as both revision and byte order to mean "none", which puts a section or the
// whole header into its unset state.
const int kUnset = -1;
// The byte-order code handed to the histogram outside revision 7, so that its fields are read and
// written big-endian whatever the file's order.
const int kBigEndian = 0;

// Section keys of the typed parts, and the mark of an untyped area.
constexpr int kArea = -1, kCtrlKey = 5, kHistKey = 7, kSuiteKey = 8, kExamKey = 10, kSeriesKey = 11,
              kImageKey = 12;

// Text that a loaded revision-7 header gets as its image identifier.
const char kRev7Ident[] = "MR Recon <LX 11 ximg>";

// True only for a revision that is in VerSet and that VerFile maps to 1, the same code load
// demands in info[0] for an image file.
bool isImageRevision(int v) { return VerSet.count(v) != 0 && lookup(VerFile, v) == 1; }

// Both assign and load report through this, so their messages carry the assign prefix.
void report(const std::string& text) { std::cerr << "GEImgHdr::assign: " << text << std::endl; }

using CtrlSetter = int (GEImgCtrl::*)(const int32_t*);

}  // namespace

// Each section starts in its unset state, given kUnset as revision and byte order.
GEImgHdr::GEImgHdr()
    : imgCtrl(&kUnset, &kUnset),
      hist(&kUnset, &kUnset),
      suite(&kUnset, &kUnset),
      exam(&kUnset, &kUnset),
      series(&kUnset, &kUnset),
      mrImg(&kUnset, &kUnset) {}

// The result of init is dropped; with an unknown revision the header is left unset and version
// stays -1.
GEImgHdr::GEImgHdr(const int* v, const int* order) : GEImgHdr() { (void)init(v, order); }

GEImgHdr::GEImgHdr(const std::string& source) : GEImgHdr() {
  // The status of assign is passed with the constructor's own prefix to hdrobj::leaveUnlessLoaded.
  hdrobj::leaveUnlessLoaded(assign(source), "GEImgHdr::GEImgHdr: ");
}

// Keeps byteOrder and swapBytes in step; swapBytes comes from comparing the order with
// hostByteOrder in hdrobj::swapFlag.
void GEImgHdr::setByteOrder(int order) {
  byteOrder = order;
  swapBytes = hdrobj::swapFlag(order, hostByteOrder);
}

// Clears everything first, so a refused revision leaves no sections from an earlier one. Returns
// -1 when VerSet or VerFile lacks the revision, 0 with empty sections when VerFile marks it as not
// an image revision, and otherwise the result of initSections.
int GEImgHdr::init(const int* v, const int* order) {
  version = -1;
  // The byte order must be set before initSections, which hands &byteOrder to most sections.
  setByteOrder(*order);
  buffer.clear();
  headerSize = -1;
  (void)initSections(&kUnset);
  if (VerSet.count(*v) == 0 || VerFile.count(*v) == 0) return -1;
  if (lookup(VerFile, *v) != 1) return 0;
  version = *v;
  return initSections(&version);
}

// Builds zero-filled sections of the sizes the registry gives for the revision and fills in the
// defaults of a new image; any other revision empties every section and area. Both paths return 0.
int GEImgHdr::initSections(const int* v) {
  if (!isImageRevision(*v)) {
    imgCtrl.init(&kUnset, &kUnset);
    hist.init(&kUnset, &kUnset);
    suite.init(&kUnset, &kUnset);
    exam.init(&kUnset, &kUnset);
    series.init(&kUnset, &kUnset);
    mrImg.init(&kUnset, &kUnset);
    imageIdent.clear();
    unpackControl.clear();
    compressionControl.clear();
    textPlane.clear();
    graphicsPlane.clear();
    userData.clear();
    return 0;
  }
  // A negative size from the registry is clamped to 0, which gives an empty section.
  auto zeros = [v](int key) {
    return std::string(static_cast<size_t>(std::max(lookup(SubSecSz[key], *v), 0)), '\0');
  };
  // Key 5 is the control header and key 6 the image identifier; of the areas, only the identifier
  // gets bytes here.
  imgCtrl.assign(zeros(5), v, &byteOrder);
  imageIdent = zeros(6);
  unpackControl.clear();
  compressionControl.clear();
  // The histogram is big-endian here, as create also reads it outside revision 7.
  hist.assign(zeros(7), v, &kBigEndian);
  textPlane.clear();
  graphicsPlane.clear();
  userData.clear();
  suite.assign(zeros(8), v, &byteOrder);
  exam.assign(zeros(10), v, &byteOrder);
  series.assign(zeros(11), v, &byteOrder);
  mrImg.assign(zeros(12), v, &byteOrder);

  // Defaults of a new image.
  const int32_t magic = std::max(lookup(ImgMagic, *v), 0);
  // A revision without a registered magic number gets 0.
  imgCtrl.setMagicNumber(&magic);
  const std::pair<CtrlSetter, int32_t> ctrlDefaults[] = {
      {&GEImgCtrl::setCompressionType, 1}, {&GEImgCtrl::setDefaultWindow, 100},
      {&GEImgCtrl::setDefaultLevel, 50},   {&GEImgCtrl::setBackgroundShade, 0},
      {&GEImgCtrl::setOverflowValue, 16384}, {&GEImgCtrl::setUnderflowValue, 0},
      {&GEImgCtrl::setBlankLinesTop, 0},   {&GEImgCtrl::setBlankLinesBottom, 0},
  };
  // Each setter is called through its member pointer with the paired value.
  for (const auto& [setter, value] : ctrlDefaults) (imgCtrl.*setter)(&value);
  const uint16_t checksum = 0;
  imgCtrl.setPixelChecksum(&checksum);
  const int32_t levelOffset = 0;
  imgCtrl.setLevelOffset(&levelOffset);

  const int32_t histVersion = 1;
  // Histogram version 1; the deviation and every 16-bit statistic are set to zero.
  hist.setHistogramVersion(&histVersion);
  const float deviation = 0.0f;
  hist.setPixelValueStdDeviation(&deviation);
  const int16_t zero16 = 0;
  for (auto setter : {&GEHistData::setRoundedMeanPixelValue, &GEHistData::setMinimumPixelValue,
                      &GEHistData::setMaximumPixelValue, &GEHistData::setSdFirstEntry,
                      &GEHistData::setSdRegionEntries, &GEHistData::setNumBins})
    (hist.*setter)(&zero16);
  return 0;
}

// Resets to the unset state first, so a failed load leaves version at -1. GEftype's result gives
// the file type, revision, header size and byte order in info[0] to info[3]. When source cannot be
// opened as a file, a null stream is passed on and source itself is taken as the header bytes.
int GEImgHdr::assign(const std::string& source) {
  (void)init(&kUnset, &kUnset);
  std::ifstream file;
  const bool isFile = hdrobj::openAsFile(source, file);
  const std::vector<int> info = GEftype(source);
  return load(source, isFile ? &file : nullptr, info);
}

int GEImgHdr::load(const std::string& source, std::ifstream* file, const std::vector<int>& info) {
  if (info[0] != 1) {
    report(std::string("string initializer is not recognized as an ") + "image file!");
    return -1;
  }
  const int v = info[1];
  // A non-empty reason means hdrobj::revisionRefusal rejects the revision for an image file.
  if (const std::string why = hdrobj::revisionRefusal(v, 1); !why.empty()) {
    report(why);
    return -1;
  }
  version = v;
  // Set before create, which refuses bytes of any other length.
  headerSize = info[2];
  std::string headerBytes;
  if (file != nullptr) {
    bool seekFailed = false;
    // Reads the first headerSize bytes; seekFailed tells which message applies.
    if (!hdrobj::readPrefix(*file, headerSize, headerBytes, seekFailed)) {
      report(seekFailed ? std::string("Can't seek on file") : "Can't read from " + source);
      return -1;
    }
  } else {
    headerBytes = source;
  }
  // Must come before create, which assigns the sections in this byte order.
  setByteOrder(info[3]);
  buffer = headerBytes;
  std::string missing;
  // missing is filled only by a failed cut; a section that refuses its bytes prints its own
  // message, so nothing more is reported then.
  if (create(buffer, missing) == 0) return 0;
  if (!missing.empty()) report(missing);
  return -1;
}

// Public entry point that prints a failed cut with the create prefix instead of the assign prefix.
int GEImgHdr::create(const std::string& bytes) {
  std::string missing;
  if (create(bytes, missing) == 0) return 0;
  if (!missing.empty()) std::cerr << "GEImgHdr::create: " << missing << std::endl;
  return -1;
}

// Needs headerSize from a load: while it is -1, bytes of any length mismatch and are refused.
int GEImgHdr::create(const std::string& bytes, std::string& missing) {
  const int64_t total = static_cast<int64_t>(bytes.size());
  if (total != headerSize) {
    std::cerr << "GEImgHdr::create: " << "Passed string size is incorrect! (expected " << headerSize
              << ", got " << total << ")" << std::endl;
    return -1;
  }
  // Cuts one part (`name` in the failure); false when its offset lies
  // outside the bytes, or when a typed section (of section key `key`; kArea
  // for an area), which expects bytes of its revision's size whatever the
  // length field says, would start exactly at their end. A length of -1, or
  // one running past the end, takes the bytes to the end.
  auto cut = [&](const char* name, int off, int len, int key, std::string& out) {
    // For example, with 100 bytes a control header at offset 100 of non-zero revision size is
    // refused, while an area at offset 100 becomes empty.
    const bool typedAtEnd =
        key >= 0 && off == total && lookup(SubSecSz[static_cast<size_t>(key)], version) > 0;
    if (off < 0 || off > total || typedAtEnd) {
      // A negative offset is -1 as well when the true one does not fit an int.
      const std::string header = "header of " + std::to_string(total) + " bytes";
      // A negative offset means the part lies outside; otherwise the header ended before it.
      missing = off < 0 ? "the " + std::string(name) + " lies outside the " + header
                        : header + " ends before its " + name + " (offset " + std::to_string(off) + ")";
      return false;
    }
    const int64_t rest = total - off;
    // With 100 bytes, offset 90 and length 20 leave 10 bytes; a length of -1 also takes those 10.
    const int64_t n = (len < 0 || len > rest) ? rest : len;
    out = bytes.substr(static_cast<size_t>(off), static_cast<size_t>(n));
    return true;
  };
  // A typed section given bytes of another length than its revision's size
  // (cut short by the end, or a revision-1 length field that disagrees)
  // refuses them with its own message, and the load fails.
  std::string piece;
  // The control header is cut first because every area offset, and for revision 1 every record's
  // place, is read from its fields.
  if (!cut("control header", ctrlOff(), ctrlSz(), kCtrlKey, piece) ||
      imgCtrl.assign(piece, &version, &byteOrder) != 0)
    return -1;
  if (!cut("user data", userOff(), userSz(), kArea, userData)) return -1;
  if (!cut("suite record", suiteOff(), suiteSz(), kSuiteKey, piece) ||
      suite.assign(piece, &version, &byteOrder) != 0)
    return -1;
  if (!cut("exam record", examOff(), examSz(), kExamKey, piece) || exam.assign(piece, &version, &byteOrder) != 0)
    return -1;
  if (!cut("series record", seriesOff(), seriesSz(), kSeriesKey, piece) ||
      series.assign(piece, &version, &byteOrder) != 0)
    return -1;
  if (!cut("image record", imageOff(), imageSz(), kImageKey, piece) ||
      mrImg.assign(piece, &version, &byteOrder) != 0)
    return -1;

  // Outside revision 7 the histogram is big-endian and every area is kept as read.
  if (version != 7) {
    if (!cut("histogram", histOff(), histSz(), kHistKey, piece) || hist.assign(piece, &version, &kBigEndian) != 0)
      return -1;
    if (!cut("unpack control", unpackOff(), unpackSz(), kArea, unpackControl)) return -1;
    if (!cut("compression control", compressionOff(), compressionSz(), kArea, compressionControl)) return -1;
    if (!cut("text plane", textOff(), textSz(), kArea, textPlane)) return -1;
    if (!cut("graphics plane", graphicsOff(), graphicsSz(), kArea, graphicsPlane)) return -1;
    if (!cut("image identifier", idOff(), idSz(), kArea, imageIdent)) return -1;
    return 0;
  }

  // Revision 7: the histogram is in the file's byte order, the identifier is
  // replaced, the other areas are dropped and the control header is
  // rewritten to describe what is kept.
  if (!cut("histogram", histOff(), histSz(), kHistKey, piece) || hist.assign(piece, &version, &byteOrder) != 0)
    return -1;
  unpackControl.clear();
  compressionControl.clear();
  textPlane.clear();
  graphicsPlane.clear();
  // Zero bytes of revision 7's identifier size, with the fixed identifier text written over their
  // start.
  imageIdent.assign(static_cast<size_t>(std::max(lookup(SubSecSz[6], 7), 0)), '\0');
  imageIdent.replace(0, sizeof(kRev7Ident) - 1, kRev7Ident);
  // Takes the magic number registered for revision 6; retHdr puts revision 7's own magic number
  // back on output.
  const int32_t magic = lookup(ImgMagic, 6);
  imgCtrl.setMagicNumber(&magic);
  const int32_t one = 1;
  imgCtrl.setCompressionType(&one);
  const int32_t zero = 0;
  // The identifier's and every dropped area's displacement and length, plus the database header
  // fields, are set to zero.
  for (CtrlSetter setter :
       {&GEImgCtrl::setBackgroundShade, &GEImgCtrl::setBlankLinesTop,
        &GEImgCtrl::setBlankLinesBottom, &GEImgCtrl::setLevelOffset,
        &GEImgCtrl::setImageIdentDisplacement, &GEImgCtrl::setImageIdentLength,
        &GEImgCtrl::setUnpackControlDisplacement, &GEImgCtrl::setUnpackControlLength,
        &GEImgCtrl::setCompressionControlDisplacement, &GEImgCtrl::setCompressionControlLength,
        &GEImgCtrl::setTextPlaneDisplacement, &GEImgCtrl::setTextPlaneLength,
        &GEImgCtrl::setGraphicsPlaneDisplacement, &GEImgCtrl::setGraphicsPlaneLength,
        &GEImgCtrl::setDataBaseHeaderDisplacement, &GEImgCtrl::setDataBaseHeaderLength})
    (imgCtrl.*setter)(&zero);
  return 0;
}

// -1 while no revision is set, even if a header size was read.
int GEImgHdr::hdrSz() const { return version == -1 ? -1 : headerSize; }
int GEImgHdr::getByteOrder() const { return byteOrder; }

// Offset and size of the control header come from the registry, so cutting it needs no field of
// the header.
int GEImgHdr::ctrlOff() const { return lookup(ImgCtrlOff, version); }
int GEImgHdr::ctrlSz() const { return lookup(SubSecSz[5], version); }

// Records: revision 1 keeps their places in its control header, every other
// revision at fixed places of the registry.
int GEImgHdr::imageOff() const { return version == 1 ? imgCtrl.imageDisplacement() : lookup(ImgOffImage, version); }
// For revision 1 the size is the control header's length field; for every other revision it is the
// registry size.
int GEImgHdr::imageSz() const { return version == 1 ? imgCtrl.l_image() : lookup(SubSecSz[12], version); }
int GEImgHdr::seriesOff() const { return version == 1 ? imgCtrl.seriesDisplacement() : lookup(ImgOffSeries, version); }
int GEImgHdr::seriesSz() const { return version == 1 ? imgCtrl.l_series() : lookup(SubSecSz[11], version); }
int GEImgHdr::examOff() const { return version == 1 ? imgCtrl.examDisplacement() : lookup(ImgOffExam, version); }
int GEImgHdr::examSz() const { return version == 1 ? imgCtrl.l_exam() : lookup(SubSecSz[10], version); }
int GEImgHdr::suiteOff() const { return version == 1 ? imgCtrl.suiteDisplacement() : lookup(ImgOffSuite, version); }
int GEImgHdr::suiteSz() const { return version == 1 ? imgCtrl.l_suite() : lookup(SubSecSz[8], version); }

// Areas lie at the control header's position plus their displacement field.
int GEImgHdr::areaOff(int32_t displacement) const {
  // -1 when the registry has no control offset for the revision.
  const int ctrl = lookup(ImgCtrlOff, version);
  if (ctrl == -1) return -1;
  // Summed in 64 bits; hdrobj::toIntOrUndefined turns a sum that does not fit an int into the
  // undefined value. With the control header at 0, a displacement of 2048 gives 2048.
  return hdrobj::toIntOrUndefined(static_cast<int64_t>(ctrl) + displacement);
}
// Gives the length field unchanged, a negative one included, which cut treats as running to the
// end.
int GEImgHdr::areaSz(int32_t length) const { return version == -1 ? -1 : length; }

// Each area's place and length are read from the control header, so these give useful values only
// after it has been assigned.
int GEImgHdr::userOff() const { return areaOff(imgCtrl.userDataDisplacement()); }
int GEImgHdr::userSz() const { return areaSz(imgCtrl.userDataLength()); }
int GEImgHdr::graphicsOff() const { return areaOff(imgCtrl.graphicsPlaneDisplacement()); }
int GEImgHdr::graphicsSz() const { return areaSz(imgCtrl.graphicsPlaneLength()); }
int GEImgHdr::textOff() const { return areaOff(imgCtrl.textPlaneDisplacement()); }
int GEImgHdr::textSz() const { return areaSz(imgCtrl.textPlaneLength()); }
int GEImgHdr::histOff() const { return areaOff(imgCtrl.histogramDisplacement()); }
int GEImgHdr::histSz() const { return areaSz(imgCtrl.histogramLength()); }
int GEImgHdr::compressionOff() const { return areaOff(imgCtrl.compressionControlDisplacement()); }
int GEImgHdr::compressionSz() const { return areaSz(imgCtrl.compressionControlLength()); }
int GEImgHdr::unpackOff() const { return areaOff(imgCtrl.unpackControlDisplacement()); }
int GEImgHdr::unpackSz() const { return areaSz(imgCtrl.unpackControlLength()); }
int GEImgHdr::idOff() const { return areaOff(imgCtrl.imageIdentDisplacement()); }
int GEImgHdr::idSz() const { return areaSz(imgCtrl.imageIdentLength()); }
