// Conversion of image-side sections between image revisions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "hdrlib/hdrlib.h"
#include "img_values.h"

namespace {

using imgtest::stored;

template <class Sec>
Sec loadedSection(int key, int rev, int order, char fill = '\0') {
  const int size = lookup(SubSecSz[static_cast<size_t>(key)], rev);
  return Sec(std::string(static_cast<size_t>(size), fill), &rev, &order);
}

// Every byte of a section set to a value that differs from its neighbours.
template <class Sec>
Sec filledSection(int key, int rev, int order) {
  const int size = lookup(SubSecSz[static_cast<size_t>(key)], rev);
  std::string b(static_cast<size_t>(size), '\0');
  for (int i = 0; i < size; ++i) b[static_cast<size_t>(i)] = static_cast<char>(1 + i % 251);
  return Sec(b, &rev, &order);
}

std::string convert(const GESubSec& s, int target) { return s.retHdr(&target); }

TEST(RevisionConversion, SameRevisionNoTargetOrNoFieldListGiveTheBytes) {
  GEMRImgData mr = filledSection<GEMRImgData>(12, 11, 0);
  EXPECT_EQ(convert(mr, -1), mr.bytes());
  EXPECT_EQ(convert(mr, 11), mr.bytes());
  GEHistData hist = filledSection<GEHistData>(7, 3, 0);
  for (int target : {-1, 1, 3, 15, 4}) EXPECT_EQ(convert(hist, target), hist.bytes());

  // A section without bytes gives them, even for a target the record lacks.
  int rev = 11, order = 1;
  GEMRImgData empty(std::string(), &rev, &order);
  testing::internal::CaptureStderr();
  EXPECT_EQ(convert(empty, 4), "");
  EXPECT_EQ(convert(empty, 13), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(RevisionConversion, TargetWithoutSizeIsReported) {
  GEMRImgData mr = loadedSection<GEMRImgData>(12, 11, 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(convert(mr, 4), "Not Defined");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "GEMRImgData::retHdr: No conversion info exists for version 4\n");
  GESuiteData suite = loadedSection<GESuiteData>(8, 3, 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(convert(suite, 16), "Not Defined");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "GESuiteData::retHdr: No conversion info exists for version 16\n");
}

// Converts a section whose every byte is non-zero and checks the result field
// by field: a field of both revisions carries its leading bytes (the shorter
// of the two widths) and zeros after them; every other byte is zero.
template <class Sec>
void checkConversion(int key, int from, int to, int order) {
  SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to) + ", byte order " + std::to_string(order));
  const Sec s = filledSection<Sec>(key, from, order);
  testing::internal::CaptureStderr();
  const std::string out = convert(s, to);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(static_cast<int>(out.size()), lookup(SubSecSz[static_cast<size_t>(key)], to));
  std::string expected(out.size(), '\0');
  for (FieldLocator loc : Sec::fieldList) {
    const std::vector<int> a = loc(&from), b = loc(&to);
    if (a[0] < 0 || b[0] < 0) continue;
    if (loc == &MRImgLayout::imageNumber || loc == &MRImgLayout::imageFromWhichPrescribed) continue;
    const size_t n = static_cast<size_t>(std::min(imgtest::coveredLength(a), imgtest::coveredLength(b)));
    expected.replace(static_cast<size_t>(b[0]), n, s.bytes().substr(static_cast<size_t>(a[0]), n));
  }
  if (key == 12) {
    // The two numbers of changing width keep their value (checked in the
    // tests below); compare their bytes through the reader of the target.
    for (FieldLocator loc : {&MRImgLayout::imageNumber, &MRImgLayout::imageFromWhichPrescribed}) {
      const std::vector<int> b = loc(&to);
      expected.replace(static_cast<size_t>(b[0]), static_cast<size_t>(b[1]),
                       out.substr(static_cast<size_t>(b[0]), static_cast<size_t>(b[1])));
    }
  }
  EXPECT_EQ(out, expected);
}

TEST(RevisionConversion, CopiesCommonFieldsAndZeroesTheRest) {
  for (int order : {0, 1}) {
    checkConversion<GEImgCtrl>(5, 1, 3, order);
    checkConversion<GEImgCtrl>(5, 3, 1, order);
    checkConversion<GESuiteData>(8, 1, 9, order);
    checkConversion<GESuiteData>(8, 15, 3, order);
    checkConversion<GEExamData>(10, 3, 9, order);
    checkConversion<GEExamData>(10, 15, 1, order);
    checkConversion<GEExamData>(10, 13, 15, order);
    checkConversion<GESeriesData>(11, 3, 6, order);
    checkConversion<GESeriesData>(11, 15, 13, order);
    checkConversion<GESeriesData>(11, 9, 1, order);
    checkConversion<GEMRImgData>(12, 11, 13, order);
    checkConversion<GEMRImgData>(12, 15, 1, order);
    checkConversion<GEMRImgData>(12, 1, 15, order);
    checkConversion<GEMRImgData>(12, 7, 9, order);
  }
}

TEST(RevisionConversion, ExamplesOfTheRecords) {
  // MR image 11 -> 13 (little-endian): imageNumber 5 from 1038 lands at 892
  // as 05 00 00 00; fields revision 11 lacks stay zero.
  GEMRImgData mr = loadedSection<GEMRImgData>(12, 11, 1, '\x7F');
  const int16_t five = 5;
  mr.setImageNumber(&five);
  const std::string out = convert(mr, 13);
  EXPECT_EQ(out.substr(892, 4), std::string("\x05\x00\x00\x00", 4));
  int r13 = 13, order = 1;
  GEMRImgData back(out, &r13, &order);
  EXPECT_EQ(back.imageNumber(), 5);
  EXPECT_EQ(back.sliceNumberInGroup(), 0);
  EXPECT_EQ(back.moreThan20kImages(), 0);
  EXPECT_EQ(out.substr(900, 120), std::string(120, '\0'));

  // Control header 1 -> 3 drops the eight revision-1 fields; 3 -> 1 leaves
  // them zero.
  GEImgCtrl c1 = loadedSection<GEImgCtrl>(5, 1, 0, '\x11');
  EXPECT_EQ(convert(c1, 3), std::string(124, '\x11'));
  GEImgCtrl c3 = loadedSection<GEImgCtrl>(5, 3, 0, '\x11');
  EXPECT_EQ(convert(c3, 1), std::string(124, '\x11') + std::string(32, '\0'));

  // Series 3 -> 6: the one reference image fills the first of four places.
  GESeriesData se = loadedSection<GESeriesData>(11, 3, 0);
  const std::string id(32, 'R');
  se.setDicomReferenceImages({id});
  const std::string se6 = convert(se, 6);
  EXPECT_EQ(se6.substr(840, 128), id + std::string(96, '\0'));

  // MR image 15 -> 1: autoSubParam has no place, the empty tail sits at the end.
  GEMRImgData mr15 = loadedSection<GEMRImgData>(12, 15, 0, '\x22');
  testing::internal::CaptureStderr();
  EXPECT_EQ(convert(mr15, 1).size(), 1022u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The numbers whose width changes keep their value in both byte orders, the
// sign included; a value that the narrower width cannot hold becomes -1.
TEST(RevisionConversion, WidthChangingNumbersKeepTheirValue) {
  struct Case {
    int from, to;
    int32_t value, expected;
  };
  const Case cases[] = {
      {11, 13, 5, 5},          {11, 13, -2, -2},        {15, 13, 32767, 32767}, {9, 13, -32768, -32768},
      {13, 15, 5, 5},          {13, 11, -300, -300},    {13, 1, 70000, -1},     {13, 15, -32769, -1},
      {13, 15, 32768, -1},     {1, 15, -7, -7},         {15, 3, 1234, 1234},
  };
  for (int order : {0, 1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to) + " value " + std::to_string(c.value) +
                   ", byte order " + std::to_string(order));
      GEMRImgData mr = loadedSection<GEMRImgData>(12, c.from, order);
      if (c.from == 13) {
        ASSERT_EQ(mr.setImageNumber(&c.value), 0);
        // The other field holds the negated value, as stored at the source width.
      const int32_t other = c.from == 13 ? -c.value : static_cast<int16_t>(-c.value);
        ASSERT_EQ(mr.setImageFromWhichPrescribed(&other), 0);
      } else {
        const int16_t v = static_cast<int16_t>(c.value), other = static_cast<int16_t>(-c.value);
        ASSERT_EQ(mr.setImageNumber(&v), 0);
        ASSERT_EQ(mr.setImageFromWhichPrescribed(&other), 0);
      }
      const std::string out = convert(mr, c.to);
      int to = c.to;
      GEMRImgData back(out, &to, &order);
      EXPECT_EQ(back.imageNumber(), c.expected);
      const std::vector<int> place = MRImgLayout::imageNumber(&to);
      // The other field holds the negated value, as stored at the source width.
      const int32_t other = c.from == 13 ? -c.value : static_cast<int16_t>(-c.value);
      const bool otherFits = place[1] == 4 || (other >= INT16_MIN && other <= INT16_MAX);
      EXPECT_EQ(back.imageFromWhichPrescribed(), otherFits ? other : -1);
      const std::string bytes = out.substr(static_cast<size_t>(place[0]), static_cast<size_t>(place[1]));
      EXPECT_EQ(bytes, place[1] == 4 ? stored(c.expected, order) : stored(static_cast<int16_t>(c.expected), order));
    }
  }
}

}  // namespace

namespace {

// Hand-made places for a suite converted from revision 3 (116 bytes) to
// revision 1 (114 bytes): a good field, one whose source or target cannot be
// reached in one of four ways, and a field after it.
std::vector<int> place(const int* code, std::vector<int> in3, std::vector<int> in1) {
  if (*code == 3) return in3;
  if (*code == 1) return in1;
  return {-1, -1};
}
std::vector<int> goodField(const int* code) { return place(code, {0, 4}, {10, 4}); }
std::vector<int> laterField(const int* code) { return place(code, {20, 4}, {30, 4}); }
std::vector<int> sourceBeyondEnd(const int* code) { return place(code, {117, 4}, {40, 4}); }
std::vector<int> sourceCutShort(const int* code) { return place(code, {114, 4}, {40, 4}); }
std::vector<int> targetBeyondEnd(const int* code) { return place(code, {40, 4}, {115, 4}); }
std::vector<int> targetCutShort(const int* code) { return place(code, {40, 4}, {112, 4}); }

TEST(RevisionConversion, StopsAtAFieldThatCannotBeMoved) {
  struct Case {
    FieldLocator bad;
    const char* message;
  };
  const Case cases[] = {
      {&sourceBeyondEnd, "GESuiteData::retHdr: Bad seekg at offset 117\n"},
      {&sourceCutShort, "GESuiteData::retHdr: Bad read of length 4 at offset 114\n"},
      {&targetBeyondEnd, "GESuiteData::retHdr: Bad seekp at offset 115\n"},
      {&targetCutShort, "GESuiteData::retHdr: Bad write of length 4 at offset 112\n"},
  };
  for (const Case& c : cases) {
    GESuiteData suite = loadedSection<GESuiteData>(8, 3, 0, '\x33');
    const std::vector<FieldLocator> list = {&goodField, c.bad, &laterField};
    suite.fields = &list;
    testing::internal::CaptureStderr();
    const std::string out = convert(suite, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    std::string expected(114, '\0');
    expected.replace(10, 4, std::string(4, '\x33'));
    EXPECT_EQ(out, expected) << c.message;
  }
}

}  // namespace
