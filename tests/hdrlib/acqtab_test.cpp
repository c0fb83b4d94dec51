// Data acquisition table entries and slice geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "hdrlib/rawhdr.h"
#include "hdrlib/registry.h"

namespace {

using Mat3i = GEDataAcqTab::Mat3i;
using Mat3d = GEDataAcqTab::Mat3d;

// A loaded, zero-filled table of a raw revision.
GEDataAcqTab table(int rev, int order) {
  return GEDataAcqTab(std::string(static_cast<size_t>(lookup(SubSecSz[2], rev)), '\0'), &rev, &order);
}

void setPoints(GEDataAcqTab& t, int s, const std::array<std::vector<float>, 3>& p) {
  for (int k = 0; k < 3; ++k) ASSERT_EQ(t.gwpt(&k, &s, p[k]), 0);
}

float floatAt(const std::string& bytes, size_t at) {
  float f;
  std::memcpy(&f, bytes.data() + at, 4);
  return f;
}

TEST(AcqTab, Revision0LacksTransposeRotationAndCoilConfig) {
  GEDataAcqTab t = table(0, 1);
  const int s = 1;
  const int16_t v = 7;
  const uint32_t uid = 9;
  EXPECT_EQ(t.transpose(&s), -1);
  EXPECT_EQ(t.rotation(&s), -1);
  EXPECT_EQ(t.coilConfigUID(&s), 0xFFFFFFFFu);
  const std::string before = t.bytes();
  EXPECT_EQ(t.setTranspose(&s, &v), 0);
  EXPECT_EQ(t.setRotation(&s, &v), 0);
  EXPECT_EQ(t.setCoilConfigUID(&s, &uid), 0);
  EXPECT_EQ(t.bytes(), before);
}

// Where each field of an entry lands, per entry size (little-endian data).
TEST(AcqTab, EntryFieldsLieAtSliceTimesEntrySize) {
  {
    GEDataAcqTab t = table(8, 1);  // 44-byte entries
    const int s = 2;
    const int16_t pass = 0x0102;
    ASSERT_EQ(t.setPass(&s, &pass), 0);
    EXPECT_EQ(t.bytes().substr(88, 2), std::string("\x02\x01", 2));
    const int k = 2;
    ASSERT_EQ(t.gwpt(&k, &s, {1.5f, 2.5f, 3.5f}), 0);
    EXPECT_EQ(floatAt(t.bytes(), 116), 1.5f);
    EXPECT_EQ(floatAt(t.bytes(), 124), 3.5f);
    const int16_t rot = 0x0304;
    ASSERT_EQ(t.setRotation(&s, &rot), 0);
    EXPECT_EQ(t.bytes().substr(88 + 42, 2), std::string("\x04\x03", 2));
    EXPECT_EQ(t.coilConfigUID(&s), 0xFFFFFFFFu);
  }
  {
    GEDataAcqTab t = table(10, 1);  // 48-byte entries
    const int s = 1;
    const uint32_t uid = 0x0A0B0C0Du;
    ASSERT_EQ(t.setCoilConfigUID(&s, &uid), 0);
    EXPECT_EQ(t.bytes().substr(92, 4), std::string("\x0D\x0C\x0B\x0A", 4));
    EXPECT_EQ(t.coilConfigUID(&s), uid);
    const int16_t tr = -2;
    ASSERT_EQ(t.setTranspose(&s, &tr), 0);
    EXPECT_EQ(t.transpose(&s), -2);
  }
}

TEST(AcqTab, BigEndianEntriesAreSwapped) {
  GEDataAcqTab t = table(14, 0);
  const int s = 3;
  const int16_t inPass = 1;
  ASSERT_EQ(t.setSliceInPass(&s, &inPass), 0);
  EXPECT_EQ(t.bytes().substr(3 * 48 + 2, 2), std::string("\x00\x01", 2));
  EXPECT_EQ(t.sliceInPass(&s), 1);
  const int k = 0;
  ASSERT_EQ(t.gwpt(&k, &s, {-7.25f, 0.0f, 1e6f}), 0);
  EXPECT_EQ(t.point1(&s), (std::vector<float>{-7.25f, 0.0f, 1e6f}));
}

TEST(AcqTab, PointNumberOutsideZeroToTwo) {
  GEDataAcqTab t = table(10, 1);
  const int s = 0;
  for (int k : {3, -1}) {
    EXPECT_EQ(t.point(&k, &s), (std::vector<float>{-1.0f, -1.0f, -1.0f}));
    EXPECT_EQ(t.gwpt(&k, &s, {1.0f}), -1);
  }
}

TEST(AcqTab, GwptWritesAtMostThreeValues) {
  GEDataAcqTab t = table(10, 1);
  const int s = 0, k = 1;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(t.gwpt(&k, &s, {1.0f, 2.0f, 3.0f, 4.0f}), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "GEDataAcqTab::gwpt: Will only write 3 of 4 elements!\n");
  EXPECT_EQ(t.point2(&s), (std::vector<float>{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(floatAt(t.bytes(), 28), 0.0f);  // point 3 untouched
  EXPECT_EQ(t.gwpt(&k, &s, {8.0f, 9.0f}), 0);
  EXPECT_EQ(t.point2(&s), (std::vector<float>{8.0f, 9.0f, 3.0f}));
}

// A slice at or beyond the table's room is refused by every writer and read
// as a failure; the table never grows.
TEST(AcqTab, SliceOutsideTheTableIsRefused) {
  for (int rev : {0, 8, 14}) {
    GEDataAcqTab t = table(rev, 1);
    const int room = lookup(SubSecSz[2], rev) / acqEntrySize(&rev);
    const int16_t v = 5;
    const uint32_t uid = 5;
    const int k = 0;
    for (int s : {room, room + 1, -1}) {
      EXPECT_EQ(t.setPass(&s, &v), -1) << rev << " " << s;
      EXPECT_EQ(t.setSliceInPass(&s, &v), -1);
      EXPECT_EQ(t.setTranspose(&s, &v), -1);
      EXPECT_EQ(t.setRotation(&s, &v), -1);
      EXPECT_EQ(t.setCoilConfigUID(&s, &uid), -1);
      EXPECT_EQ(t.gwpt(&k, &s, {1.0f, 2.0f, 3.0f}), -1);
      EXPECT_EQ(t.pass(&s), -1);
      EXPECT_EQ(t.point1(&s), std::vector<float>{-1.0f});
    }
    EXPECT_EQ(t.byteLength(), lookup(SubSecSz[2], rev));
    const int last = room - 1;
    EXPECT_EQ(t.gwpt(&k, &last, {1.0f, 2.0f, 3.0f}), 0);
    EXPECT_EQ(t.point1(&last), (std::vector<float>{1.0f, 2.0f, 3.0f}));
  }
}

TEST(AcqTab, UnsetTableReadsFailureValues) {
  const int unset = -1;
  GEDataAcqTab t(&unset, &unset);
  const int s = 0;
  const int16_t v = 1;
  EXPECT_EQ(t.pass(&s), -1);
  EXPECT_EQ(t.sliceInPass(&s), -1);
  EXPECT_EQ(t.point3(&s), std::vector<float>{-1.0f});
  EXPECT_EQ(t.setPass(&s, &v), -1);
}

TEST(AcqTab, AxialSliceGeometry) {
  GEDataAcqTab t = table(10, 0);
  const int s = 0;
  setPoints(t, s, {{{0, 0, 0}, {1, 0, 0}, {0, -1, 0}}});
  EXPECT_EQ(t.sliceOrientation(&s), (Mat3d{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}));
  EXPECT_EQ(t.axisPermutation(&s), (std::array<int, 3>{1, 2, 3}));
}

TEST(AcqTab, AxisCodes) {
  const GEDataAcqTab t = table(10, 1);
  const Mat3i f{{{0, -2, 2}, {0, 0, 0}, {3, 0, 0}}};
  EXPECT_EQ(t.axisCodes(&f), (std::array<int, 3>{-2, 0, 1}));
  // The most negative int is the largest magnitude of its row.
  const int lowest = std::numeric_limits<int>::min(), highest = std::numeric_limits<int>::max();
  const Mat3i extremes{{{highest, lowest, 0}, {lowest, highest, 0}, {0, 1, lowest}}};
  EXPECT_EQ(t.axisCodes(&extremes), (std::array<int, 3>{-2, -1, -3}));
}

// A sagittal slice: rows (0,1,0), (0,0,1), (1,0,0); the axes take rows 3, 1, 2.
TEST(AcqTab, SagittalSlicePermutationAndProducts) {
  GEDataAcqTab t = table(8, 1);
  const int s = 4;
  setPoints(t, s, {{{5, 0, 0}, {5, 1, 0}, {5, 0, -1}}});
  EXPECT_EQ(t.sliceOrientation(&s), (Mat3d{{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}}));
  EXPECT_EQ(t.axisPermutation(&s), (std::array<int, 3>{3, 1, 2}));

  const Mat3i flipX{{{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  EXPECT_EQ(t.permutationMatrix(&flipX, &s), (Mat3i{{{0, 1, 0}, {0, 0, 1}, {-1, 0, 0}}}));
  EXPECT_EQ(t.permutedOrientation(&flipX, &s), (Mat3d{{{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}));
  EXPECT_EQ(t.projectedFrame(&flipX, &s), (Mat3d{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}));
}

TEST(AcqTab, ObliqueSliceRowsAreNormalisedAndRowTwoIsTheCrossProduct) {
  GEDataAcqTab t = table(10, 1);
  const int s = 0;
  setPoints(t, s, {{{0, 0, 0}, {3, 4, 0}, {0, 0, -2}}});
  const Mat3d o = t.sliceOrientation(&s);
  EXPECT_DOUBLE_EQ(o[0][0], 0.6);
  EXPECT_DOUBLE_EQ(o[0][1], 0.8);
  EXPECT_EQ(o[1], (std::array<double, 3>{0, 0, 1}));
  EXPECT_DOUBLE_EQ(o[2][0], 0.8);
  EXPECT_DOUBLE_EQ(o[2][1], -0.6);
  // x takes row 2, z row 1, and y the remaining row 0 with the sign of
  // the sign vectors' cross product.
  EXPECT_EQ(t.axisPermutation(&s), (std::array<int, 3>{3, 1, 2}));
}

// A zero frame row or a degenerate orientation names no axis: the
// permutation is all zero and nothing is indexed outside the matrices.
TEST(AcqTab, DegenerateInputGivesAllZeroPermutation) {
  GEDataAcqTab t = table(10, 1);
  const int axial = 0, degenerate = 1;
  setPoints(t, axial, {{{0, 0, 0}, {1, 0, 0}, {0, -1, 0}}});
  setPoints(t, degenerate, {{{2, 2, 2}, {2, 2, 2}, {2, 2, 2}}});
  const Mat3i identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  const Mat3i zeroRow{{{1, 0, 0}, {0, 0, 0}, {0, 0, 1}}};
  EXPECT_EQ(t.permutationMatrix(&identity, &axial), identity);
  EXPECT_EQ(t.permutationMatrix(&zeroRow, &axial), Mat3i{});
  EXPECT_EQ(t.axisPermutation(&degenerate), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(t.permutationMatrix(&identity, &degenerate), Mat3i{});
  // The products stay computable: the zero rotation of a frame row.
  EXPECT_EQ(t.projectedFrame(&zeroRow, &axial), Mat3d{});
}

// Points of a slice outside the table come back as the one-element failure
// vector; the geometry treats the missing coordinates as -1 (equal points,
// so not-a-number rows) instead of reading past the vector.
TEST(AcqTab, GeometryOfAnUnreadableSliceIsNotANumber) {
  GEDataAcqTab t = table(0, 1);
  const int s = 512;
  const Mat3d o = t.sliceOrientation(&s);
  for (const auto& row : o)
    for (double v : row) EXPECT_TRUE(std::isnan(v));
  EXPECT_EQ(t.axisPermutation(&s), (std::array<int, 3>{0, 0, 0}));
}

}  // namespace
