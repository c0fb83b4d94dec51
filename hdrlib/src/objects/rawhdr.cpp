// GERawHdr: loading, blank creation and output of a raw file header.

#include "hdrlib/rawhdr.h"

#include <algorithm>
#include <fstream>
#include <iostream>

#include "hdrlib/ftype.h"
#include "hdrlib/registry.h"
#include "source.h"

namespace {

// Passed by address as revision and byte order to request the unset state.
const int kUnset = -1;

// True only when VerFile maps the revision to 0, the code assign demands in info[0] for a raw
// file.
bool isRawRevision(int v) {
  return VerSet.count(v) != 0 && lookup(VerFile, v) == 0;
}

void report(const std::string& text) { std::cerr << "GERawHdr::assign: " << text << std::endl; }

}  // namespace

// Each section starts unset.
GERawHdr::GERawHdr()
    : rdbHdr(&kUnset, &kUnset),
      acqTab(&kUnset, &kUnset),
      prescan(&kUnset, &kUnset),
      exam(&kUnset, &kUnset),
      series(&kUnset, &kUnset),
      mrImg(&kUnset, &kUnset) {}

// The result of init is dropped; an unknown revision leaves both revisions at -1.
GERawHdr::GERawHdr(const int* version, const int* order) : GERawHdr() {
  (void)init(version, order);
}

GERawHdr::GERawHdr(const std::string& source) : GERawHdr() {
  // The status of assign is passed with the constructor's prefix to hdrobj::leaveUnlessLoaded.
  hdrobj::leaveUnlessLoaded(assign(source), "GERawHdr::GERawHdr: ");
}

void GERawHdr::setByteOrder(int order) {
  byteOrder = order;
  swapBytes = hdrobj::swapFlag(order, hostByteOrder);
}

// Resets first, then needs the revision in VerSet, VerFile and RawImgVer, or returns -1.
// imgVersion is the image revision paired with the raw one, used for the exam, series and image
// sections.
int GERawHdr::init(const int* version, const int* order) {
  rawVersion = -1;
  imgVersion = -1;
  // Must precede initSections, which hands &byteOrder to every section.
  setByteOrder(*order);
  buffer.clear();
  (void)initSections(&kUnset);
  const int v = *version;
  if (VerSet.count(v) == 0 || VerFile.count(v) == 0 || RawImgVer.count(v) == 0) return -1;
  rawVersion = v;
  imgVersion = lookup(RawImgVer, v);
  return initSections(&rawVersion);
}

int GERawHdr::initSections(const int* version) {
  const int v = *version;
  // Without a raw revision that has an image pairing, every section is unset and every area
  // emptied.
  if (!isRawRevision(v) || RawImgVer.count(v) == 0) {
    rdbHdr.init(&kUnset, &kUnset);
    acqTab.init(&kUnset, &kUnset);
    prescan.init(&kUnset, &kUnset);
    exam.init(&kUnset, &kUnset);
    series.init(&kUnset, &kUnset);
    mrImg.init(&kUnset, &kUnset);
    perPass.clear();
    unlockRaw.clear();
    nexTab.clear();
    nexAbortTab.clear();
    tool.clear();
    return 0;
  }
  const int iv = lookup(RawImgVer, v);
  auto zeros = [](const std::map<int, int>& sizes, int code) {
    return std::string(static_cast<size_t>(std::max(lookup(sizes, code), 0)), '\0');
  };
  // Raw-side sections are sized and versioned by the raw revision.
  rdbHdr.assign(zeros(SubSecSz[0], v), &v, &byteOrder);
  perPass = zeros(SubSecSz[1], v);
  // The unlock area has the per-pass area's size, and the NEX abort table the NEX table's,
  // matching how create cuts them.
  unlockRaw = perPass;
  acqTab.assign(zeros(SubSecSz[2], v), &v, &byteOrder);
  nexTab = zeros(SubSecSz[3], v);
  nexAbortTab = nexTab;
  tool = zeros(SubSecSz[4], v);
  prescan.assign(zeros(SubSecSz[9], v), &v, &byteOrder);
  // The exam, series and image sections take the paired image revision's sizes and layout.
  exam.assign(zeros(SubSecSz[10], iv), &iv, &byteOrder);
  series.assign(zeros(SubSecSz[11], iv), &iv, &byteOrder);
  mrImg.assign(zeros(SubSecSz[12], iv), &iv, &byteOrder);
  return 0;
}

int GERawHdr::assign(const std::string& source) {
  (void)init(&kUnset, &kUnset);
  std::ifstream file;
  const bool isFile = hdrobj::openAsFile(source, file);
  const std::vector<int> info = GEftype(source);
  // info[0] must be 0, the raw file type.
  if (info[0] != 0) {
    report("string " + source + " is not recognized as a raw file!");
    return -1;
  }
  const int v = info[1];
  if (const std::string why = hdrobj::revisionRefusal(v, 0); !why.empty()) {
    report(why);
    return -1;
  }
  if (RawImgVer.count(v) == 0) {
    report("No image version is associated with the " + std::string("raw file version of ") +
           std::to_string(v));
    return -1;
  }
  rawVersion = v;
  imgVersion = lookup(RawImgVer, v);
  if (RawHdrSz.count(v) == 0) {
    report("Version " + std::to_string(v) + " does not have an associated " + "RawHdrSz");
    return -1;
  }
  const int expected = lookup(RawHdrSz, v);
  // Unlike the image header, the size GEftype reports must equal the registry size exactly.
  if (info[2] != expected) {
    report("Passed string has length " + std::to_string(info[2]) + " expected " +
           std::to_string(expected));
    return -1;
  }
  std::string headerBytes;
  if (isFile) {
    bool seekFailed = false;
    if (!hdrobj::readPrefix(file, info[2], headerBytes, seekFailed)) {
      report(seekFailed ? std::string("Can't seek on file") : "Can't read from " + source);
      return -1;
    }
  } else {
    // A source that is not a file is itself taken as the header bytes.
    headerBytes = source;
  }
  // Set before create, which assigns the sections in this byte order.
  setByteOrder(info[3]);
  buffer = headerBytes;
  // Any non-zero result of create becomes -1.
  return create(buffer) != 0 ? -1 : 0;
}

// The total length is not checked here; each piece is bounded by its own offset and size.
int GERawHdr::create(const std::string& bytes) {
  const int64_t total = static_cast<int64_t>(bytes.size());
  // Cuts one piece; false when its offset lies outside the bytes, or when a
  // typed section of non-zero size would start exactly at their end.
  auto cut = [&](int off, int n, bool typed, std::string& out) {
    if (off < 0 || off > total) return false;
    if (typed && off == total && n > 0) return false;
    // With 100 bytes, offset 90 and size 20 give 10 bytes; a negative size gives an empty piece.
    const int64_t len = n < 0 ? 0 : std::min<int64_t>(n, total - off);
    out = bytes.substr(static_cast<size_t>(off), static_cast<size_t>(len));
    return true;
  };
  // A typed section cut short by the end of the bytes refuses them with its
  // own message, and the load fails.
  std::string piece;
  // Offsets come from the registry, not from fields, so the cutting order carries no dependency.
  if (!cut(rdbOff(), rdbSz(), true, piece) || rdbHdr.assign(piece, &rawVersion, &byteOrder) != 0) return -1;
  if (!cut(acqOff(), acqSz(), true, piece) || acqTab.assign(piece, &rawVersion, &byteOrder) != 0) return -1;
  if (!cut(pscOff(), pscSz(), true, piece) || prescan.assign(piece, &rawVersion, &byteOrder) != 0) return -1;
  if (!cut(examOff(), examSz(), true, piece) || exam.assign(piece, &imgVersion, &byteOrder) != 0) return -1;
  if (!cut(seriesOff(), seriesSz(), true, piece) || series.assign(piece, &imgVersion, &byteOrder) != 0)
    return -1;
  if (!cut(imageOff(), imageSz(), true, piece) || mrImg.assign(piece, &imgVersion, &byteOrder) != 0) return -1;
  if (!cut(passOff(), passSz(), false, perPass)) return -1;
  // The unlock area reuses the per-pass size, and the NEX abort table below reuses the NEX size.
  if (!cut(unlockOff(), passSz(), false, unlockRaw)) return -1;
  if (!cut(nexOff(), nexSz(), false, nexTab)) return -1;
  if (!cut(nexAbortOff(), nexSz(), false, nexAbortTab)) return -1;
  if (!cut(toolOff(), toolSz(), false, tool)) return -1;
  return 0;
}

// Concatenates the sections in a fixed order without consulting the registry offsets; the reserve
// is only a capacity hint, 0 for an unknown revision.
std::string GERawHdr::retHdr() const {
  std::string out;
  out.reserve(static_cast<size_t>(std::max(lookup(RawHdrSz, rawVersion), 0)));
  out += rdbHdr.bytes();
  out += perPass;
  out += unlockRaw;
  out += acqTab.bytes();
  out += nexTab;
  out += nexAbortTab;
  out += tool;
  out += prescan.bytes();
  out += exam.bytes();
  out += series.bytes();
  out += mrImg.bytes();
  return out;
}

// The length of the loaded bytes, not of the current sections; a length beyond an int becomes the
// undefined value.
int GERawHdr::byteLength() const { return hdrobj::toIntOrUndefined(static_cast<int64_t>(buffer.size())); }

int GERawHdr::rdbOff() const { return lookup(RawOffRdb, rawVersion); }
int GERawHdr::rdbSz() const { return lookup(SubSecSz[0], rawVersion); }
int GERawHdr::passOff() const { return lookup(RawOffPass, rawVersion); }
int GERawHdr::unlockOff() const { return lookup(RawOffUnlock, rawVersion); }
int GERawHdr::passSz() const { return lookup(SubSecSz[1], rawVersion); }
int GERawHdr::acqOff() const { return lookup(RawOffAcq, rawVersion); }
int GERawHdr::acqSz() const { return lookup(SubSecSz[2], rawVersion); }
int GERawHdr::nexOff() const { return lookup(RawOffNex, rawVersion); }
int GERawHdr::nexAbortOff() const { return lookup(RawOffNexAbort, rawVersion); }
int GERawHdr::nexSz() const { return lookup(SubSecSz[3], rawVersion); }
int GERawHdr::toolOff() const { return lookup(RawOffTool, rawVersion); }
int GERawHdr::toolSz() const { return lookup(SubSecSz[4], rawVersion); }
int GERawHdr::pscOff() const { return lookup(RawOffPsc, rawVersion); }
int GERawHdr::pscSz() const { return lookup(SubSecSz[9], rawVersion); }
int GERawHdr::examOff() const { return lookup(RawOffExam, rawVersion); }
// The exam, series and image sizes are looked up by the image revision, while their offsets are
// looked up by the raw revision.
int GERawHdr::examSz() const { return lookup(SubSecSz[10], imgVersion); }
int GERawHdr::seriesOff() const { return lookup(RawOffSeries, rawVersion); }
int GERawHdr::seriesSz() const { return lookup(SubSecSz[11], imgVersion); }
int GERawHdr::imageOff() const { return lookup(RawOffImage, rawVersion); }
int GERawHdr::imageSz() const { return lookup(SubSecSz[12], imgVersion); }
