// Rewriting the acquisition table of a single-pass 3D scan.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hdrlib/rawhdr.h"
#include "hdrlib/registry.h"

namespace {

// Every table built by Scan holds this many slices. The expected pitches below scale the 2 mm
// pitch by this count over the new one, for example 2 * 8 / 5 = 3.2.
constexpr int kOldSlices = 8;

// A 3D single-pass scan of axial slices 2 mm thick, no spacing; slice s lies
// at z = z0 + step * s and has sliceInPass s + 1.
struct Scan {
  int rev = 10;
  int order = 1;
  // The fourth decimal makes truncation visible: 10.1237 becomes 10.123 after the reset, where
  // rounding would give 10.124.
  float z0 = 10.1237f;
  float step = 2.0f;
  float thickness = 2.0f;
  float spacing = 0.0f;
  // resetAcqtab accepts this type, while RefusalsChangeNothing shows that 0x01 is refused as not
  // 3D.
  int16_t rhtype = 0x41;
  int16_t passes = 1;
  bool increasingInPass = true;

  GERawHdr build() const {
    GERawHdr h(&rev, &order);
    h.rdbHdr.setRhtype(&rhtype);
    h.rdbHdr.setRhnpasses(&passes);
    const uint16_t n = kOldSlices;
    h.rdbHdr.setRhnslices(&n);
    h.mrImg.setSliceThickness(&thickness);
    h.mrImg.setSpacingBetweenScans(&spacing);
    for (int s = 0; s < kOldSlices; ++s) {
      const float z = z0 + step * static_cast<float>(s);
      // The pass is written as 3 here, so expectSlice's check for 0 shows that the reset rewrites
      // it.
      const int16_t pass = 3;
      // In descending mode slice 0 gets 8 and slice 7 gets 1.
      const int16_t inPass = static_cast<int16_t>(increasingInPass ? s + 1 : kOldSlices - s);
      const int16_t tr = 6, rot = 2;
      h.acqTab.setPass(&s, &pass);
      h.acqTab.setSliceInPass(&s, &inPass);
      h.acqTab.setTranspose(&s, &tr);
      h.acqTab.setRotation(&s, &rot);
      // Only z differs between slices; expectSlice checks that x and y come back unchanged.
      const std::vector<std::vector<float>> points{{-120.5f, 120.25f, z}, {119.5f, 120.25f, z}, {-120.5f, -119.75f, z}};
      for (int k = 0; k < 3; ++k) h.acqTab.gwpt(&k, &s, points[k]);
    }
    return h;
  }
};

std::string capture(const std::function<void()>& f) {
  ::testing::internal::CaptureStderr();
  f();
  return ::testing::internal::GetCapturedStderr();
}

// Mirrors the reset's truncation: multiply by 1000 in float, cut toward zero by the int cast, then
// divide by 1000. For example, 10.1237 gives 10123.7, then 10123, then 10.123.
float thousandths(double v) { return static_cast<float>(static_cast<int>(static_cast<float>(1000.0f * static_cast<float>(v))) / 1000.0); }

// Transpose and rotation must survive the rewrite as built (6 and 2), while the pass must read 0.
void expectSlice(GERawHdr& h, int s, int16_t inPass, float z) {
  SCOPED_TRACE("slice " + std::to_string(s));
  EXPECT_EQ(h.acqTab.pass(&s), 0);
  EXPECT_EQ(h.acqTab.sliceInPass(&s), inPass);
  EXPECT_EQ(h.acqTab.transpose(&s), 6);
  EXPECT_EQ(h.acqTab.rotation(&s), 2);
  EXPECT_EQ(h.acqTab.point1(&s), (std::vector<float>{-120.5f, 120.25f, z}));
  EXPECT_EQ(h.acqTab.point2(&s), (std::vector<float>{119.5f, 120.25f, z}));
  EXPECT_EQ(h.acqTab.point3(&s), (std::vector<float>{-120.5f, -119.75f, z}));
}

TEST(ResetAcqtab, SameCountWithoutZipKeepsThePitchAndTruncatesToThousandths) {
  // Both byte orders must give identical values through the accessors.
  for (int order : {0, 1}) {
    Scan scan;
    scan.order = order;
    GERawHdr h = scan.build();
    const int n = kOldSlices, zip = 0;
    // A zip of 0 is stored as a zip factor of 1.
    ASSERT_EQ(h.resetAcqtab(&n, &zip), 0);
    EXPECT_EQ(h.rdbHdr.rhnslices(), kOldSlices);
    EXPECT_EQ(h.rdbHdr.sliceZipFactor(), 1);
    EXPECT_EQ(h.mrImg.sliceThickness(), 2.0f);
    EXPECT_EQ(h.mrImg.spacingBetweenScans(), 0.0f);
    EXPECT_EQ(h.mrImg.numSlicesInGroup(), kOldSlices);
    EXPECT_EQ(h.mrImg.sliceLocationsPer3dSlab(), kOldSlices);
    for (int s = 0; s < kOldSlices; ++s)
      expectSlice(h, s, static_cast<int16_t>(s + 1), thousandths(2.0 * s + static_cast<double>(scan.z0)));
    const int s = 0;
    EXPECT_EQ(h.acqTab.point1(&s)[2], 10.123f);  // truncated, not rounded
  }
}

TEST(ResetAcqtab, HalfTheSlicesWithZipTwoDoublesThePitchAndClearsTheRest) {
  Scan scan;
  scan.spacing = -0.5f;  // negative spacing is accepted
  GERawHdr h = scan.build();
  const int n = kOldSlices / 2, zip = 2;
  ASSERT_EQ(h.resetAcqtab(&n, &zip), 0);
  // Twice the thickness plus the negative spacing: 2 * 1.5 = 3, so the stored spacing becomes 3 -
  // 2 = 1.
  const float pitch = 2.0f * (-0.5f + 2.0f);
  EXPECT_EQ(h.rdbHdr.rhnslices(), n);
  EXPECT_EQ(h.rdbHdr.sliceZipFactor(), 2);
  EXPECT_EQ(h.mrImg.spacingBetweenScans(), pitch - 2.0f);
  EXPECT_EQ(h.mrImg.sliceThickness(), 2.0f);
  // With zip 2 the group holds half the slices: 4 / 2 = 2.
  EXPECT_EQ(h.mrImg.numSlicesInGroup(), n / 2);
  for (int s = 0; s < n; ++s)
    expectSlice(h, s, static_cast<int16_t>(s + 1),
                thousandths(static_cast<double>(pitch * static_cast<float>(s)) + static_cast<double>(scan.z0)));
  // Each entry is 48 bytes; the entries past the new count must be zeroed. Its last 4 bytes are
  // not compared.
  for (int s = n; s < kOldSlices; ++s) {
    const std::string entry = h.acqTab.bytes().substr(static_cast<size_t>(s) * 48, 48);
    EXPECT_EQ(entry.substr(0, 44), std::string(44, '\0')) << s;  // all but coilConfigUID
  }
}

TEST(ResetAcqtab, DescendingSlicesAndSliceInPass) {
  Scan scan;
  scan.step = -2.0f;
  scan.increasingInPass = false;
  GERawHdr h = scan.build();
  const int n = 5, zip = 0;
  ASSERT_EQ(h.resetAcqtab(&n, &zip), 0);
  // 2 * 8 / 5 = 3.2.
  const float pitch = 2.0f * (8.0f / 5.0f);
  // The first slice moves by half the pitch growth, away from slice 1.
  const double base = static_cast<double>(scan.z0) + 0.5 * -1 * static_cast<double>(pitch - 2.0f);
  for (int s = 0; s < n; ++s)
    expectSlice(h, s, static_cast<int16_t>(n - s),
                thousandths(static_cast<double>(pitch * static_cast<float>(-s)) + base));
}

// A slice count beyond the table's room is not refused: the entries that
// fit are rewritten, the rest are not written and the table never grows.
TEST(ResetAcqtab, SlicesBeyondTheTableAreNotWritten) {
  // 98304 bytes at 48 bytes per entry gives 2048 entries.
  const int room = 98304 / 48;
  for (const int n : {room + 2, std::numeric_limits<int>::max()}) {
    SCOPED_TRACE(n);
    Scan scan;
    GERawHdr h = scan.build();
    const int zip = 1;
    ASSERT_EQ(h.resetAcqtab(&n, &zip), 0);
    // The stored count is compared after the narrowing cast, so INT_MAX is expected in its
    // truncated form.
    EXPECT_EQ(h.rdbHdr.rhnslices(), static_cast<uint16_t>(n));
    EXPECT_EQ(h.rdbHdr.sliceZipFactor(), 1);
    EXPECT_EQ(h.mrImg.numSlicesInGroup(), static_cast<int16_t>(n));
    EXPECT_EQ(h.acqTab.byteLength(), 98304);
    const float pitch = 2.0f * (static_cast<float>(kOldSlices) / static_cast<float>(n));
    // Checks the first entry, the first entry past the old count and the last entry that fits.
    for (int s : {0, kOldSlices, room - 1})
      expectSlice(h, s, static_cast<int16_t>(s + 1),
                  thousandths(static_cast<double>(pitch * static_cast<float>(s)) + static_cast<double>(scan.z0)));
  }
}

TEST(ResetAcqtab, RefusalsChangeNothing) {
  const struct {
    const char* name;
    std::function<void(Scan&)> change;
    int n, zip;
    std::string message;
  } cases[] = {
      {"2D", [](Scan& s) { s.rhtype = 0x01; }, 4, 0, "This data set is not 3D!"},
      {"passes", [](Scan& s) { s.passes = 2; }, 4, 0, "More than 1 pass is not yet supported"},
      {"spacing", [](Scan& s) { s.spacing = 0.5f; }, 4, 0, "The scan spacing is > 0!"},
      {"zip", [](Scan&) {}, 4, -1, "The new zip factor must be >= 0!"},
      {"no slices", [](Scan&) {}, 0, 0, "The new number of slices must be > 0!"},
      {"negative slices", [](Scan&) {}, -3, 2, "The new number of slices must be > 0!"},
      {"far away", [](Scan& s) { s.z0 = 3.0e6f; }, 4, 0, "The new slice positions are out of range!"},
      {"not a number", [](Scan& s) { s.thickness = std::numeric_limits<float>::quiet_NaN(); }, 4, 0,
       "The new slice positions are out of range!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scan scan;
    c.change(scan);
    GERawHdr h = scan.build();
    // A snapshot of the whole header, so each refusal is shown to leave every byte untouched.
    const std::string before = h.retHdr();
    int result = 0;
    // Each message is prefixed with the method name and ends with a newline; the result must be
    // -1.
    EXPECT_EQ(capture([&] { result = h.resetAcqtab(&c.n, &c.zip); }), "GERawHdr::resetAcqtab: " + c.message + "\n");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(h.retHdr(), before);
  }
}

// Three equal points give no orientation: refused before anything is
// truncated to int.
TEST(ResetAcqtab, DegenerateOrientationIsRefused) {
  // The acquisition table is never filled here, so all three points of each slice are equal.
  const int rev = 10, order = 1;
  GERawHdr h(&rev, &order);
  // This type passes the 3D check: the refusal that follows is the orientation one.
  const int16_t type = 0x40, passes = 1;
  h.rdbHdr.setRhtype(&type);
  h.rdbHdr.setRhnpasses(&passes);
  const std::string before = h.retHdr();
  const int n = 4, zip = 0;
  int result = 0;
  EXPECT_EQ(capture([&] { result = h.resetAcqtab(&n, &zip); }),
            "GERawHdr::resetAcqtab: The slice orientation is not finite!\n");
  EXPECT_EQ(result, -1);
  EXPECT_EQ(h.retHdr(), before);
}

}  // namespace
