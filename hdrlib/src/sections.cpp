// Construction, loading and byte length of the nine section classes.
#include "hdrlib/sections.h"

#include <cstdlib>
#include <iostream>

namespace {
// Writes the prefix and a fixed message to standard error, then ends the process with status 1, so
// a constructor whose init or assign fails never returns a half-built section.
[[noreturn]] void cantInit(const std::string& prefix) {
  std::cerr << prefix << "Can't init, leaving..." << std::endl;
  std::exit(1);
}
}  // namespace

// `list`: the class's field list, or nullptr. Loading bytes the section
// refuses reports why and returns -1; only the constructors end the process.
#define HDRLIB_SECTION_IMPL(Cls, list)                                                   \
  Cls::Cls(const int* ver, const int* byteOrder) {                                       \
    className = sectionName;                                                             \
    if (init(ver, byteOrder) != 0) cantInit(className + "::" #Cls ": ");                 \
  }                                                                                      \
  int Cls::init(const int* ver, const int* byteOrder) { return GESubSec::init(&kKey, ver, byteOrder); } \
  int Cls::assign(const std::string& data, const int* ver, const int* byteOrder) {       \
    if (GESubSec::assign(&kKey, data, ver, byteOrder) != 0) return -1;                   \
    fields = list;                                                                       \
    return 0;                                                                            \
  }                                                                                      \
  int Cls::byteLength() const { return static_cast<int>(buffer.size()); }

// Kept apart from HDRLIB_SECTION_IMPL because GEHistData defines its own data constructor below; a
// failing assign ends the process with a prefix naming assign.
#define HDRLIB_SECTION_DATA_CTOR(Cls)                                                    \
  Cls::Cls(const std::string& data, const int* ver, const int* byteOrder) {              \
    className = sectionName;                                                             \
    if (assign(data, ver, byteOrder) != 0) cantInit(className + "::assign: ");           \
  }

// Classes given nullptr keep fields null after assign; the others point fields at their own
// fieldList once the bytes are accepted.
HDRLIB_SECTION_IMPL(GERdbHdr, nullptr)
HDRLIB_SECTION_DATA_CTOR(GERdbHdr)
HDRLIB_SECTION_IMPL(GEDataAcqTab, nullptr)
HDRLIB_SECTION_DATA_CTOR(GEDataAcqTab)
HDRLIB_SECTION_IMPL(GEImgCtrl, &fieldList)
HDRLIB_SECTION_DATA_CTOR(GEImgCtrl)
HDRLIB_SECTION_IMPL(GEHistData, nullptr)
HDRLIB_SECTION_IMPL(GESuiteData, &fieldList)
HDRLIB_SECTION_DATA_CTOR(GESuiteData)
HDRLIB_SECTION_IMPL(GEPrescanHdr, nullptr)
HDRLIB_SECTION_DATA_CTOR(GEPrescanHdr)
HDRLIB_SECTION_IMPL(GEExamData, &fieldList)
HDRLIB_SECTION_DATA_CTOR(GEExamData)
HDRLIB_SECTION_IMPL(GESeriesData, &fieldList)
HDRLIB_SECTION_DATA_CTOR(GESeriesData)
HDRLIB_SECTION_IMPL(GEMRImgData, &fieldList)
HDRLIB_SECTION_DATA_CTOR(GEMRImgData)

// A histogram built from no bytes is a blank histogram of the revision.
GEHistData::GEHistData(const std::string& data, const int* ver, const int* byteOrder) {
  className = sectionName;
  // Empty data chooses init over assign, and the two differ: init accepts an unknown revision and
  // leaves version at kNotDefined, while assign reports it and fails, which would end the process.
  // In both cases the buffer stays empty.
  const bool blank = data.empty();
  if ((blank ? init(ver, byteOrder) : assign(data, ver, byteOrder)) != 0)
    cantInit(className + (blank ? "::GEHistData: " : "::assign: "));
}
