// Registry tables: every value, the derived positions and the lookups.
#include <gtest/gtest.h>

#include <cstring>

#include "hdrlib/hdrlib.h"

namespace {
const int kRaw[] = {0, 2, 4, 5, 8, 10, 12, 14};
const int kImg[] = {1, 3, 6, 7, 9, 11, 13, 15};
// Marks codes without an entry. A lookup miss returns the same -1 as kNotDefined.
constexpr int X = -1;  // no entry

TEST(Registry, CodeSetsAndConstants) {
  EXPECT_EQ(VerSet, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(SubSecKeys, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(ByteOrders, (std::set<int>{0, 1}));
  EXPECT_EQ(VerFile.size(), 16u);
  for (int c : kRaw) EXPECT_EQ(VerFile.at(c), 0) << c;
  for (int c : kImg) EXPECT_EQ(VerFile.at(c), 1) << c;
  // Each raw code maps to its image revision. Revisions 2 and 4 share image revision 3.
  EXPECT_EQ(RawImgVer, (std::map<int, int>{{0, 1}, {2, 3}, {4, 3}, {5, 6}, {8, 9}, {10, 11}, {12, 13}, {14, 15}}));
  EXPECT_EQ(kNotDefined, -1);
  EXPECT_EQ(kNotDefinedStr, "Not Defined");
  EXPECT_EQ(kDefaultLocation, (std::vector<int>{-1, -1}));
}

TEST(Registry, SectionSizes) {
  // Rows are subsection keys and columns are codes 0 to 15. For example, row 0 is the RDB header,
  // row 2 the acquisition table and row 9 the prescan header, which is 0 bytes before revision 10.
  const int want[13][16] = {
      {2048, X, 2048, X, 2048, 2048, X, X, 2048, X, 2048, X, 2048, X, 4096, X},
      {4096, X, 4096, X, 4096, 4096, X, X, 4096, X, 16384, X, 16384, X, 16384, X},
      {20480, X, 20480, X, 40960, 40960, X, X, 45056, X, 98304, X, 98304, X, 98304, X},
      {2052, X, 2052, X, 2052, 2052, X, X, 2052, X, 2052, X, 2052, X, 2052, X},
      {2048, X, 2048, X, 2048, 2048, X, X, 2048, X, 2048, X, 2048, X, 2048, X},
      {X, 156, X, 124, X, X, 124, 124, X, 124, X, 124, X, 124, X, 124},
      {X, 80, X, 80, X, X, 80, 80, X, 80, X, 80, X, 80, X, 80},
      {X, 2068, X, 2068, X, X, 2068, 2068, X, 2068, X, 2068, X, 2068, X, 2068},
      {X, 114, X, 116, X, X, 116, 116, X, 116, X, 116, X, 116, X, 116},
      {0, X, 0, X, 0, 0, X, X, 0, X, 1500, X, 1500, X, 1500, X},
      {X, 1024, X, 1040, X, X, 1040, 1040, X, 1040, X, 1040, X, 1040, X, 1960},
      {X, 1020, X, 1028, X, X, 1536, 1536, X, 2048, X, 2048, X, 2048, X, 2560},
      {X, 1022, X, 1044, X, X, 1536, 1536, X, 1536, X, 2048, X, 2048, X, 2448},
  };
  ASSERT_EQ(SubSecSz.size(), 13u);
  for (int k = 0; k < 13; ++k) {
    int entries = 0;
    for (int c = 0; c < 16; ++c) {
      EXPECT_EQ(lookup(SubSecSz[k], c), want[k][c]) << "key " << k << " code " << c;
      entries += want[k][c] != X;
    }
    // Comparing map sizes with the non-X count ensures a key has no entries beyond those listed.
    EXPECT_EQ(SubSecSz[k].size(), static_cast<std::size_t>(entries)) << "key " << k;
  }
}

TEST(Registry, RawHeaderLayout) {
  struct Row {
    int code, img, hdrSz, rdb, pass, unlock, acq, nex, nexAbort, tool, psc, exam, series, image;
  };
  // Every offset is the previous one plus that piece's size. In revision 14, nex 135168 + 2052 =
  // 137220 for nexAbort, and psc 141320 + 1500 = 142820 for the exam record. Revisions 10 and 12
  // share the same layout.
  const Row rows[] = {
      {0, 1, 39940, 0, 2048, 6144, 10240, 30720, 32772, 34824, 36872, 36872, 37896, 38916},
      {2, 3, 39984, 0, 2048, 6144, 10240, 30720, 32772, 34824, 36872, 36872, 37912, 38940},
      {4, 3, 60464, 0, 2048, 6144, 10240, 51200, 53252, 55304, 57352, 57352, 58392, 59420},
      {5, 6, 61464, 0, 2048, 6144, 10240, 51200, 53252, 55304, 57352, 57352, 58392, 59928},
      {8, 9, 66072, 0, 2048, 6144, 10240, 55296, 57348, 59400, 61448, 61448, 62488, 64536},
      {10, 11, 145908, 0, 2048, 18432, 34816, 133120, 135172, 137224, 139272, 140772, 141812, 143860},
      {12, 13, 145908, 0, 2048, 18432, 34816, 133120, 135172, 137224, 139272, 140772, 141812, 143860},
      {14, 15, 149788, 0, 4096, 20480, 36864, 135168, 137220, 139272, 141320, 142820, 144780, 147340},
  };
  const std::map<int, int>* tables[] = {&RawHdrSz,  &RawOffRdb, &RawOffPass,     &RawOffUnlock,
                                        &RawOffAcq, &RawOffNex, &RawOffNexAbort, &RawOffTool,
                                        &RawOffPsc, &RawOffExam, &RawOffSeries,  &RawOffImage};
  // Each table holds only the 8 raw codes.
  for (const auto* t : tables) EXPECT_EQ(t->size(), 8u);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    EXPECT_EQ(imgVersionOf(&r.code), r.img);
    const int want[] = {r.hdrSz, r.rdb, r.pass, r.unlock, r.acq, r.nex, r.nexAbort, r.tool, r.psc, r.exam, r.series, r.image};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(lookup(*tables[i], r.code), want[i]) << "table " << i;
  }
}

TEST(Registry, ImageFileLayout) {
  struct Row {
    int code, magic, ctrl, hdrOff, suite, exam, series, image, ctrlVer;
  };
  // Where a control block exists, hdrOff is the control offset plus 4, for example 3228 and 3232.
  // Code 1 has no suite, exam, series or image offsets. Code 7 has a control offset of 0 and no
  // control version.
  const Row rows[] = {
      {1, 0x494D4746, 0, 4, X, X, X, X, 0},          {3, 0x494D4746, 3228, 3232, 0, 116, 1156, 2184, 2},
      {6, 0x494D4746, 4228, 4232, 0, 116, 1156, 2692, 2}, {7, 0x08080AC4, 0, 4, 124, 240, 1280, 2816, X},
      {9, 0x494D4747, 4740, 4744, 0, 116, 1156, 3204, 2}, {11, 0x494D4748, 5252, 5256, 0, 116, 1156, 3204, 2},
      {13, 0x494D4749, 5252, 5256, 0, 116, 1156, 3204, 2}, {15, 0x494D474A, 7084, 7088, 0, 116, 2076, 4636, 2},
  };
  EXPECT_EQ(ImgMagic.size(), 8u);
  EXPECT_EQ(ImgCtrlOff.size(), 8u);
  // Suite offsets and control versions have 7 entries because code 1 has neither.
  EXPECT_EQ(ImgOffSuite.size(), 7u);
  EXPECT_EQ(ImgCtrlVer.size(), 7u);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    EXPECT_EQ(lookup(ImgMagic, r.code), r.magic);
    EXPECT_EQ(lookup(ImgCtrlOff, r.code), r.ctrl);
    EXPECT_EQ(lookup(HdrOff, r.code), r.hdrOff);
    EXPECT_EQ(lookup(ImgOffSuite, r.code), r.suite);
    EXPECT_EQ(lookup(ImgOffExam, r.code), r.exam);
    EXPECT_EQ(lookup(ImgOffSeries, r.code), r.series);
    EXPECT_EQ(lookup(ImgOffImage, r.code), r.image);
    EXPECT_EQ(lookup(ImgCtrlVer, r.code), r.ctrlVer);
    EXPECT_EQ(imgVersionOf(&r.code), -1);
  }
}

// memcpy copies the float's bit pattern into an integer without breaking aliasing rules, so the
// comparison is exact rather than a float comparison.
uint32_t bitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

TEST(Registry, IdentificationValuesAndPositions) {
  const std::map<int, std::vector<uint32_t>> revBits = {
      {0, {0x40A66666}}, {2, {0x40E00000}}, {4, {0x41000000}}, {5, {0x41100000}}, {8, {0x41300000}},
      {10, {0x4164CCCD, 0x41666666}}, {12, {0x41700419}}, {14, {0x41A00A3D, 0x41A00C4A}}};
  // Some raw codes carry two accepted revision numbers, so each entry is a list of floats.
  ASSERT_EQ(RawRevNum.size(), revBits.size());
  for (const auto& [code, bits] : revBits) {
    const std::vector<float>& got = RawRevNum.at(code);
    ASSERT_EQ(got.size(), bits.size()) << code;
    for (std::size_t i = 0; i < bits.size(); ++i) EXPECT_EQ(bitsOf(got[i]), bits[i]) << code;
  }
  // The floats are the nearest to their decimal values.
  EXPECT_EQ(RawRevNum.at(10)[1], 14.4f);
  EXPECT_EQ(RawRevNum.at(14)[0], 20.005f);

  // Image codes with a control block sit at that block's offset; raw codes and codes 1 and 7 are
  // at 0.
  const int verOff[16] = {0, 0, 0, 3228, 0, 0, 4228, 0, 0, 4740, 0, 5252, 0, 5252, 0, 7084};
  EXPECT_EQ(VerOff.size(), 16u);
  for (int c = 0; c < 16; ++c) EXPECT_EQ(lookup(VerOff, c), verOff[c]) << c;
  // Raw files are identified by a revision number at byte 0 and have no magic number or header
  // length field.
  for (int c : kRaw) {
    EXPECT_EQ(revNumberPosition(&c), 0) << c;
    EXPECT_EQ(magicPosition(&c), -1) << c;
    EXPECT_EQ(headerLengthPosition(&c), -1) << c;
  }
  for (int c : kImg) {
    EXPECT_EQ(revNumberPosition(&c), -1) << c;
    // Image files have their magic number at the control offset and the header length 4 bytes
    // further on.
    EXPECT_EQ(magicPosition(&c), lookup(ImgCtrlOff, c)) << c;
    EXPECT_EQ(headerLengthPosition(&c), lookup(ImgCtrlOff, c) + 4) << c;
  }
  for (int c : {-1, 16}) {
    EXPECT_EQ(revNumberPosition(&c), -1);
    EXPECT_EQ(magicPosition(&c), -1);
    EXPECT_EQ(imgVersionOf(&c), -1);
  }
}

TEST(Registry, AcqEntrySize) {
  // Entries grow from 40 bytes through revision 5 to 44 in revision 8 and 48 from revision 10.
  // Codes 1 and 16 also give 48. Code -1 and a null pointer give -1.
  const std::pair<int, int> cases[] = {{0, 40}, {2, 40}, {4, 40}, {5, 40}, {8, 44}, {10, 48},
                                       {12, 48}, {14, 48}, {1, 48}, {16, 48}, {-1, -1}};
  for (const auto& [code, size] : cases) EXPECT_EQ(acqEntrySize(&code), size) << code;
  EXPECT_EQ(acqEntrySize(nullptr), -1);
}

TEST(Registry, IdentifyingLocators) {
  const int none = -1;
  for (FieldLocator loc : {&RdbHdrLayout::rdbmRevisionNumber, &ImgCtrlLayout::magicNumber,
                           &ImgCtrlLayout::totalHeaderLength})
    EXPECT_EQ(loc(&none), (std::vector<int>{-1, -1}));
  // For every code from 0 to 17 the identifying locators return the same place, relative to their
  // own section.
  for (int c = 0; c < 18; ++c) {
    EXPECT_EQ(RdbHdrLayout::rdbmRevisionNumber(&c), (std::vector<int>{0, 4})) << c;
    EXPECT_EQ(ImgCtrlLayout::magicNumber(&c), (std::vector<int>{0, 4})) << c;
    EXPECT_EQ(ImgCtrlLayout::totalHeaderLength(&c), (std::vector<int>{4, 4})) << c;
  }
}

TEST(Registry, LookupNeverInserts) {
  const std::size_t before = RawHdrSz.size();
  // lookup reports a missing code as -1 and, unlike map operator[], does not insert it, so the
  // table sizes stay the same.
  EXPECT_EQ(lookup(RawHdrSz, 1), -1);
  EXPECT_EQ(lookup(SubSecSz[9], 1), -1);
  EXPECT_EQ(lookup(RawHdrSz, 8), 66072);
  EXPECT_EQ(RawHdrSz.size(), before);
  EXPECT_EQ(SubSecSz[9].size(), 8u);
}
}  // namespace
