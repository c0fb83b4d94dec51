// All process-wide tables of the library, in one translation unit so that
// they are built in the order of their definitions here (and destroyed in the
// reverse order): byte orders, default location, "Not Defined", revisions,
// section sizes, section offsets computed from the sizes, identification
// positions, identification values, then the class names and field lists.
#include <cstdint>
#include <cstring>
#include <iostream>  // the standard streams are set up before the tables

#include "hdrlib/layouts.h"
#include "hdrlib/registry.h"
#include "hdrlib/sections.h"

namespace {
constexpr int kRawCodeList[] = {0, 2, 4, 5, 8, 10, 12, 14};
constexpr int kImgCodeList[] = {1, 3, 6, 7, 9, 11, 13, 15};
constexpr int kNumKeys = 13;
constexpr int N = -1;  // no section of this key in this revision

// Section sizes in bytes, one row per section key, one column per code 0..15.
constexpr int kSizes[kNumKeys][16] = {
    /* 0 RDB header   */ {2048, N, 2048, N, 2048, 2048, N, N, 2048, N, 2048, N, 2048, N, 4096, N},
    /* 1 per pass     */ {4096, N, 4096, N, 4096, 4096, N, N, 4096, N, 16384, N, 16384, N, 16384, N},
    /* 2 acq table    */ {20480, N, 20480, N, 40960, 40960, N, N, 45056, N, 98304, N, 98304, N, 98304, N},
    /* 3 nex table    */ {2052, N, 2052, N, 2052, 2052, N, N, 2052, N, 2052, N, 2052, N, 2052, N},
    /* 4 tool block   */ {2048, N, 2048, N, 2048, 2048, N, N, 2048, N, 2048, N, 2048, N, 2048, N},
    /* 5 control hdr  */ {N, 156, N, 124, N, N, 124, 124, N, 124, N, 124, N, 124, N, 124},
    /* 6 pixel ident  */ {N, 80, N, 80, N, N, 80, 80, N, 80, N, 80, N, 80, N, 80},
    /* 7 histogram    */ {N, 2068, N, 2068, N, N, 2068, 2068, N, 2068, N, 2068, N, 2068, N, 2068},
    /* 8 suite        */ {N, 114, N, 116, N, N, 116, 116, N, 116, N, 116, N, 116, N, 116},
    /* 9 prescan      */ {0, N, 0, N, 0, 0, N, N, 0, N, 1500, N, 1500, N, 1500, N},
    /* 10 exam        */ {N, 1024, N, 1040, N, N, 1040, 1040, N, 1040, N, 1040, N, 1040, N, 1960},
    /* 11 series      */ {N, 1020, N, 1028, N, N, 1536, 1536, N, 2048, N, 2048, N, 2048, N, 2560},
    /* 12 MR image    */ {N, 1022, N, 1044, N, N, 1536, 1536, N, 1536, N, 2048, N, 2048, N, 2448},
};

int sz(int key, int code) { return lookup(SubSecSz[key], code); }

// The eleven raw header sections in file order: (section key, sized by the
// associated image revision).
struct RawPiece {
  int key;
  bool imageSized;
};
constexpr RawPiece kRawPieces[] = {{0, false}, {1, false}, {1, false}, {2, false}, {3, false}, {3, false},
                                   {4, false}, {9, false}, {10, true},  {11, true}, {12, true}};

// Offset of raw piece `index` (0..11; 11 is the end of the last piece).
int rawOffset(int code, int index) {
  const int img = lookup(RawImgVer, code);
  int off = 0;
  for (int i = 0; i < index; ++i) off += sz(kRawPieces[i].key, kRawPieces[i].imageSized ? img : code);
  return off;
}

std::map<int, int> rawTable(int index) {
  std::map<int, int> t;
  for (int c : kRawCodeList) t.emplace(c, rawOffset(c, index));
  return t;
}

// Image file layouts: control header position and the four records.
// Code 1 has only the control header at 0; code 7 puts the control header
// first; the others put it after the MR image record.
enum ImgPiece { kCtrl, kSuite, kExam, kSeries, kImage };
int imageOffset(int code, ImgPiece piece) {
  if (code == 1) return piece == kCtrl ? 0 : kNotDefined;
  int off = 0;
  if (code == 7) {
    if (piece == kCtrl) return 0;
    off = sz(5, code);
  }
  const int order[] = {8, 10, 11, 12};
  for (int i = 0; i < 4; ++i) {
    if (piece == kSuite + i) return off;
    off += sz(order[i], code);
  }
  return off;  // kCtrl after the MR image record
}

std::map<int, int> imageTable(ImgPiece piece) {
  std::map<int, int> t;
  for (int c : kImgCodeList) {
    const int off = imageOffset(c, piece);
    if (off != kNotDefined) t.emplace(c, off);
  }
  return t;
}

float floatOfBits(uint32_t bits) {
  float f;
  static_assert(sizeof f == sizeof bits);
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
}  // namespace

const std::set<int> ByteOrders = {0, 1};
const std::vector<int> kDefaultLocation = {kNotDefined, kNotDefined};
const std::string kNotDefinedStr = "Not Defined";

const std::set<int> VerSet = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
const std::map<int, int> VerFile = {{0, 0}, {1, 1}, {2, 0},  {3, 1},  {4, 0},  {5, 0},  {6, 1},  {7, 1},
                                    {8, 0}, {9, 1}, {10, 0}, {11, 1}, {12, 0}, {13, 1}, {14, 0}, {15, 1}};
const std::map<int, int> RawImgVer = {{0, 1}, {2, 3}, {4, 3}, {5, 6}, {8, 9}, {10, 11}, {12, 13}, {14, 15}};
const std::set<int> SubSecKeys = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

const std::vector<std::map<int, int>> SubSecSz = [] {
  std::vector<std::map<int, int>> t(SubSecKeys.size());
  for (int k = 0; k < kNumKeys; ++k)
    for (int c = 0; c < 16; ++c)
      if (kSizes[k][c] != N) t[k].emplace(c, kSizes[k][c]);
  return t;
}();

const std::map<int, int> RawHdrSz = [] {
  std::map<int, int> t;
  for (int c : kRawCodeList) t.emplace(c, rawOffset(c, 11) + (c == 0 ? 2 : 0));  // code 0 ends with 2 spare bytes
  return t;
}();
const std::map<int, int> ImgCtrlOff = imageTable(kCtrl);
const std::map<int, int> ImgOffSuite = imageTable(kSuite);
const std::map<int, int> ImgOffExam = imageTable(kExam);
const std::map<int, int> ImgOffSeries = imageTable(kSeries);
const std::map<int, int> ImgOffImage = imageTable(kImage);
const std::map<int, int> RawOffRdb = rawTable(0);
const std::map<int, int> RawOffPass = rawTable(1);
const std::map<int, int> RawOffUnlock = rawTable(2);
const std::map<int, int> RawOffAcq = rawTable(3);
const std::map<int, int> RawOffNex = rawTable(4);
const std::map<int, int> RawOffNexAbort = rawTable(5);
const std::map<int, int> RawOffTool = rawTable(6);
const std::map<int, int> RawOffPsc = rawTable(7);
const std::map<int, int> RawOffExam = rawTable(8);
const std::map<int, int> RawOffSeries = rawTable(9);
const std::map<int, int> RawOffImage = rawTable(10);

const std::map<int, int> VerOff = [] {
  std::map<int, int> t;
  for (int c : kRawCodeList) t.emplace(c, revNumberPosition(&c));
  for (int c : kImgCodeList) t.emplace(c, magicPosition(&c));
  return t;
}();
const std::map<int, int> HdrOff = [] {
  std::map<int, int> t;
  for (int c : kImgCodeList) t.emplace(c, headerLengthPosition(&c));
  return t;
}();

const std::map<int, std::vector<float>> RawRevNum = {
    {0, {floatOfBits(0x40A66666)}},                           // 5.2
    {2, {floatOfBits(0x40E00000)}},                           // 7.0
    {4, {floatOfBits(0x41000000)}},                           // 8.0
    {5, {floatOfBits(0x41100000)}},                           // 9.0
    {8, {floatOfBits(0x41300000)}},                           // 11.0
    {10, {floatOfBits(0x4164CCCD), floatOfBits(0x41666666)}}, // 14.3, 14.4
    {12, {floatOfBits(0x41700419)}},                          // 15.001
    {14, {floatOfBits(0x41A00A3D), floatOfBits(0x41A00C4A)}}, // 20.005, 20.006
};
const std::map<int, int> ImgMagic = {{1, 0x494D4746}, {3, 0x494D4746},  {6, 0x494D4746},  {7, 0x08080AC4},
                                     {9, 0x494D4747}, {11, 0x494D4748}, {13, 0x494D4749}, {15, 0x494D474A}};
const std::map<int, int> ImgCtrlVer = {{1, 0}, {3, 2}, {6, 2}, {9, 2}, {11, 2}, {13, 2}, {15, 2}};

// Class names and field lists (rows of each table in row order).
const std::string GEImgCtrl::sectionName = "GEImgCtrl";
const std::vector<FieldLocator> GEImgCtrl::fieldList = {
#define ROW(kind, n, ...) &ImgCtrlLayout::n,
#include "records/imgctrl.def"
#undef ROW
};
const std::string GEHistData::sectionName = "GEHistData";
const std::string GERdbHdr::sectionName = "GERdbHdr";
const std::string GEPrescanHdr::sectionName = "GEPrescanHdr";
const std::string GEDataAcqTab::sectionName = "GEDataAcqTab";
const std::string GESuiteData::sectionName = "GESuiteData";
const std::vector<FieldLocator> GESuiteData::fieldList = {
#define ROW(kind, n, ...) &SuiteLayout::n,
#include "records/suite.def"
#undef ROW
};
const std::string GEExamData::sectionName = "GEExamData";
const std::vector<FieldLocator> GEExamData::fieldList = {
#define ROW(kind, n, ...) &ExamLayout::n,
#include "records/exam.def"
#undef ROW
};
const std::string GESeriesData::sectionName = "GESeriesData";
const std::vector<FieldLocator> GESeriesData::fieldList = {
#define ROW(kind, n, ...) &SeriesLayout::n,
#include "records/series.def"
#undef ROW
};
const std::string GEMRImgData::sectionName = "GEMRImgData";
const std::vector<FieldLocator> GEMRImgData::fieldList = {
#define ROW(kind, n, ...) &MRImgLayout::n,
#include "records/mrimg.def"
#undef ROW
};

int lookup(const std::map<int, int>& table, int code) {
  const auto it = table.find(code);
  return it == table.end() ? kNotDefined : it->second;
}

int acqEntrySize(const int* code) {
  if (!code || *code == kNotDefined) return kNotDefined;
  switch (*code) {
    case 0: case 2: case 4: case 5: return 40;
    case 8: return 44;
    default: return 48;
  }
}

namespace {
// Table entry of *code plus the offset the locator gives for it; -1 when
// either is missing.
int positionOf(const std::map<int, int>& table, const int* code, FieldLocator loc) {
  if (!code) return kNotDefined;
  const int base = lookup(table, *code);
  if (base == kNotDefined) return kNotDefined;
  const std::vector<int> r = loc(code);
  if (r.empty() || r[0] == kNotDefined) return kNotDefined;
  return base + r[0];
}
}  // namespace

int revNumberPosition(const int* code) { return positionOf(RawOffRdb, code, &RdbHdrLayout::rdbmRevisionNumber); }
int magicPosition(const int* code) { return positionOf(ImgCtrlOff, code, &ImgCtrlLayout::magicNumber); }
int headerLengthPosition(const int* code) { return positionOf(ImgCtrlOff, code, &ImgCtrlLayout::totalHeaderLength); }
int imgVersionOf(const int* code) { return code ? lookup(RawImgVer, *code) : kNotDefined; }
