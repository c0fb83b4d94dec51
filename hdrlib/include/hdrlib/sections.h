// The nine section classes. Each fixes its section key and class name; the
// eight record classes carry one getter and one setter per row of their
// field table (records/<record>.def).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "hdrlib/fieldtable.h"
#include "hdrlib/subsec.h"

// Common part of every section class: constructors with the fatal
// "Can't init, leaving..." paths, init, assign (0, or -1 after reporting
// bytes it refuses) and byteLength.
#define HDRLIB_SECTION_COMMON(Cls, Key)                                              \
public:                                                                              \
  static constexpr int kKey = Key;                                                   \
  static const std::string sectionName;                                              \
  Cls(const int* version, const int* byteOrder);                                     \
  Cls(const std::string& data, const int* version, const int* byteOrder);            \
  int init(const int* version, const int* byteOrder);                                \
  int assign(const std::string& data, const int* version, const int* byteOrder);     \
  int byteLength() const override;

class GERdbHdr : public GESubSec {
  // The macro opens with public:, so kKey, sectionName, the constructors, init, assign and
  // byteLength are public in every class; kKey is 0 here, and the nine keys are 0, 2, 5, 7, 8, 9,
  // 10, 11 and 12.
  HDRLIB_SECTION_COMMON(GERdbHdr, 0)
#define ROW HDRLIB_DECL_ROW
#include "records/rdbhdr.def"
#undef ROW
};

// The only section class without a .def field table: each slice field is reached at an offset
// computed from the slice index.
class GEDataAcqTab : public GESubSec {
  HDRLIB_SECTION_COMMON(GEDataAcqTab, 2)
public:
  // Per-slice entries and slice geometry (src/objects/acqtab.cpp).
  using Mat3d = std::array<std::array<double, 3>, 3>;
  using Mat3i = std::array<std::array<int, 3>, 3>;
  int16_t pass(const int* slice) const;
  int16_t sliceInPass(const int* slice) const;
  // k selects point 1 to 3 as 0 to 2; any other k gives {-1, -1, -1}, while a slice outside the
  // table gives the single element {-1}.
  std::vector<float> point(const int* k, const int* slice) const;
  std::vector<float> point1(const int* slice) const;
  std::vector<float> point2(const int* slice) const;
  std::vector<float> point3(const int* slice) const;
  int16_t transpose(const int* slice) const;
  int16_t rotation(const int* slice) const;
  uint32_t coilConfigUID(const int* slice) const;
  // Setters return 0 or -1; the transpose, rotation and coilConfigUID setters return 0 and write
  // nothing when the revision's entries lack that field.
  int setPass(const int* slice, const int16_t* value);
  int setSliceInPass(const int* slice, const int16_t* value);
  int setTranspose(const int* slice, const int16_t* value);
  int setRotation(const int* slice, const int16_t* value);
  int setCoilConfigUID(const int* slice, const uint32_t* value);
  // Writes up to three coordinates of point k; more values are cut to three with a warning on
  // stderr, fewer leave the remaining coordinates as they were.
  int gwpt(const int* k, const int* slice, const std::vector<float>& values);
  // Rows: unit vector from point 1 to point 2, unit vector from point 3 to point 1, and their
  // cross product.
  Mat3d sliceOrientation(const int* slice) const;
  // For each axis, the 1-based orientation row assigned to it, negative when that row points the
  // other way; 0 where no sign was found.
  std::array<int, 3> axisPermutation(const int* slice) const;
  // For each frame row, the 1-based column of its largest-magnitude entry, negated when that entry
  // is negative; 0 for an all-zero row.
  std::array<int, 3> axisCodes(const Mat3i* frame) const;
  // Signed 0/±1 matrix taking orientation rows to frame rows; all zero as soon as any axis code is
  // 0.
  Mat3i permutationMatrix(const Mat3i* frame, const int* slice) const;
  Mat3d projectedFrame(const Mat3i* frame, const int* slice) const;
  Mat3d permutedOrientation(const Mat3i* frame, const int* slice) const;
};

class GEImgCtrl : public GESubSec {
  HDRLIB_SECTION_COMMON(GEImgCtrl, 5)
public:
  static const std::vector<FieldLocator> fieldList;
  // Record length readers of revision 1 with their size check, and the
  // control header listing (src/records/imgctrl_extra.cpp).
  int32_t l_image() const;
  int32_t l_series() const;
  int32_t l_exam() const;
  int32_t l_suite() const;
  void dumpInfo() const;
// ROW is bound to HDRLIB_DECL_ROW only around the include, so each .def row becomes a member
// declaration of this class and the next class starts with ROW unbound.
#define ROW HDRLIB_DECL_ROW
#include "records/imgctrl.def"
#undef ROW
};

class GEHistData : public GESubSec {
  HDRLIB_SECTION_COMMON(GEHistData, 7)
public:
#define ROW HDRLIB_DECL_ROW
#include "records/hist.def"
#undef ROW
};

class GESuiteData : public GESubSec {
  HDRLIB_SECTION_COMMON(GESuiteData, 8)
public:
  static const std::vector<FieldLocator> fieldList;
#define ROW HDRLIB_DECL_ROW
#include "records/suite.def"
#undef ROW
};

class GEPrescanHdr : public GESubSec {
  HDRLIB_SECTION_COMMON(GEPrescanHdr, 9)
public:
#define ROW HDRLIB_DECL_ROW
#include "records/prescan.def"
#undef ROW
};

class GEExamData : public GESubSec {
  HDRLIB_SECTION_COMMON(GEExamData, 10)
public:
  static const std::vector<FieldLocator> fieldList;
#define ROW HDRLIB_DECL_ROW
#include "records/exam.def"
#undef ROW
};

class GESeriesData : public GESubSec {
  HDRLIB_SECTION_COMMON(GESeriesData, 11)
public:
  static const std::vector<FieldLocator> fieldList;
#define ROW HDRLIB_DECL_ROW
#include "records/series.def"
#undef ROW
};

class GEMRImgData : public GESubSec {
  HDRLIB_SECTION_COMMON(GEMRImgData, 12)
public:
  static const std::vector<FieldLocator> fieldList;
#define ROW HDRLIB_DECL_ROW
#include "records/mrimg.def"
#undef ROW
};
