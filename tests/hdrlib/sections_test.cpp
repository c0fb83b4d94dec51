// Section construction, init, assign, byte order and the fatal paths.
#include <gtest/gtest.h>

#include <functional>

#include "hdrlib/hdrlib.h"

namespace {
using testing::ExitedWithCode;
// Used as both revision and byte order to build a section with nothing set.
const int kNone = -1;

// Runs `f` and returns what it wrote on stderr.
template <class F> std::string stderrOf(F f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

TEST(Sections, ConstructedUnset) {
  GEMRImgData s(&kNone, &kNone);
  EXPECT_EQ(s.version, -1);
  EXPECT_EQ(s.swapBytes, 0);
  // A section built with -1 has revision -1, no bytes, no field list, no swapping and host byte
  // order 1.
  EXPECT_EQ(s.hostByteOrder, 1);
  EXPECT_EQ(s.byteLength(), 0);
  EXPECT_EQ(s.fields, nullptr);
  EXPECT_TRUE(s.sizes.empty());
  EXPECT_EQ(s.className, "GEMRImgData");
}

TEST(Sections, ClassNamesKeysAndFieldLists) {
  const int raw = 8, img = 9, order = 1;
  // Raw-revision sections and the histogram carry no field list; the image-header sections point
  // at their own class's list.
  auto check = [&](GESubSec& s, const std::string& name, int version, int size, const std::vector<FieldLocator>* list) {
    SCOPED_TRACE(name);
    EXPECT_EQ(s.className, name);
    EXPECT_EQ(s.version, version);
    EXPECT_EQ(s.byteLength(), size);
    EXPECT_EQ(s.fields, list);
    EXPECT_EQ(s.swapBytes, 0);
  };
  GERdbHdr rdb(std::string(2048, '\0'), &raw, &order);
  check(rdb, "GERdbHdr", raw, 2048, nullptr);
  GEDataAcqTab acq(std::string(45056, '\0'), &raw, &order);
  check(acq, "GEDataAcqTab", raw, 45056, nullptr);
  GEPrescanHdr psc(std::string(), &raw, &order);
  check(psc, "GEPrescanHdr", raw, 0, nullptr);
  GEImgCtrl ctrl(std::string(124, '\0'), &img, &order);
  check(ctrl, "GEImgCtrl", img, 124, &GEImgCtrl::fieldList);
  GEHistData hist(std::string(2068, '\0'), &img, &order);
  check(hist, "GEHistData", img, 2068, nullptr);
  GESuiteData suite(std::string(116, '\0'), &img, &order);
  check(suite, "GESuiteData", img, 116, &GESuiteData::fieldList);
  GEExamData exam(std::string(1040, '\0'), &img, &order);
  check(exam, "GEExamData", img, 1040, &GEExamData::fieldList);
  GESeriesData series(std::string(2048, '\0'), &img, &order);
  check(series, "GESeriesData", img, 2048, &GESeriesData::fieldList);
  GEMRImgData mr(std::string(1536, '\0'), &img, &order);
  check(mr, "GEMRImgData", img, 1536, &GEMRImgData::fieldList);
  // The messages below show exam as key 10 and series as key 11; the MR image section's size map
  // is entry 12.
  EXPECT_EQ(mr.sizes, SubSecSz[12]);
}

TEST(Sections, SwapRule) {
  const int v = 3;
  // Only byte order 0 turns swapping on; 1, -1 and 2 all leave it off.
  const std::pair<int, int> cases[] = {{0, 1}, {1, 0}, {-1, 0}, {2, 0}};
  for (const auto& [order, swap] : cases) {
    GEExamData s(&v, &order);
    EXPECT_EQ(s.swapBytes, swap) << order;
  }
}

TEST(Sections, InitStates) {
  GEExamData s(&kNone, &kNone);
  const int v3 = 3, v16 = 16, raw2 = 2, order = 0;
  EXPECT_EQ(s.init(&v3, &order), 0);
  EXPECT_EQ(s.version, 3);
  EXPECT_EQ(s.swapBytes, 1);
  EXPECT_EQ(s.fields, nullptr);  // init leaves the field list unset
  // A revision above 15 is not an error: init returns 0 and the version becomes -1.
  EXPECT_EQ(s.init(&v16, &order), 0);  // above 15: no revision
  EXPECT_EQ(s.version, -1);
  // Raw revision 2 has no exam section, so init fails and the version still reads -1.
  EXPECT_EQ(s.init(&raw2, &order), -1);  // revision without an exam section
  EXPECT_EQ(s.version, -1);
  const int key13 = 13;
  // An unknown section key is refused by the base init.
  EXPECT_EQ(s.GESubSec::init(&key13, &v3, &order), -1);
  // Whatever it held, init returns the section to a revision without bytes.
  GEExamData loaded(std::string(1040, 'x'), &v3, &order);
  EXPECT_EQ(loaded.init(&v3, &order), 0);
  EXPECT_EQ(loaded.byteLength(), 0);
  EXPECT_TRUE(loaded.sizes.empty());
  // A failed init prints nothing, unlike assign.
  EXPECT_EQ(stderrOf([&] { s.init(&raw2, &order); }), "");
}

TEST(Sections, AssignMessages) {
  GEExamData s(&kNone, &kNone);
  const int order = 1, v3 = 3, v16 = 16, raw2 = 2, key13 = 13, key10 = 10;
  struct Case {
    const int* key;
    const int* version;
    std::size_t length;
    std::string message;
  };
  // The cases follow the order of assign's checks: section key, then version existence, then
  // version for this key, then byte length.
  const Case cases[] = {
      {&key13, &v3, 1040, "GEExamData(GESubSec)::assign: subsection key: 13 doesn't exist\n"},
      {&key10, &v16, 1040, "GEExamData(GESubSec)::assign: version key: 16 doesn't exist\n"},
      {&key10, &raw2, 1040, "GEExamData(GESubSec)::assign: version key: 2 is not valid for subsection key: 10\n"},
      {&key10, &v3, 1039, "GEExamData(GESubSec)::assign: Passed string has length 1039 expected 1040\n"},
  };
  for (const Case& c : cases) {
    int rc = 0;
    EXPECT_EQ(stderrOf([&] { rc = s.GESubSec::assign(c.key, std::string(c.length, 'a'), c.version, &order); }),
              c.message);
    EXPECT_EQ(rc, -1);
    // No failure loads any bytes.
    EXPECT_EQ(s.byteLength(), 0);
  }
  // After a failed length check the revision and size map stay, the bytes do not.
  EXPECT_EQ(s.version, 3);
  EXPECT_EQ(s.sizes, SubSecSz[10]);
}

TEST(Sections, AssignLoadsOrKeepsRevisionOnly) {
  const int v3 = 3, order = 0;
  GEExamData s(&kNone, &kNone);
  // A successful load sets the bytes, the size map for key 10 and the field list together.
  EXPECT_EQ(s.assign(std::string(1040, 'e'), &v3, &order), 0);
  EXPECT_EQ(s.byteLength(), 1040);
  EXPECT_EQ(s.bytes(), std::string(1040, 'e'));
  EXPECT_EQ(s.sizes, SubSecSz[10]);
  EXPECT_EQ(s.fields, &GEExamData::fieldList);
  // Empty data: a revision without bytes or sizes, but with the field list.
  EXPECT_EQ(s.assign(std::string(), &v3, &order), 0);
  EXPECT_EQ(s.version, 3);
  EXPECT_EQ(s.byteLength(), 0);
  EXPECT_TRUE(s.sizes.empty());
  EXPECT_EQ(s.fields, &GEExamData::fieldList);

  const int raw4 = 4, raw10 = 10;
  GEPrescanHdr p(&kNone, &kNone);
  // Prescan accepts empty data for raw revisions 4 and 10, and each assign replaces the version.
  EXPECT_EQ(p.assign(std::string(), &raw4, &order), 0);
  EXPECT_EQ(p.version, 4);
  EXPECT_EQ(p.assign(std::string(), &raw10, &order), 0);
  EXPECT_EQ(p.version, 10);
  EXPECT_EQ(p.byteLength(), 0);
}

TEST(Sections, HistogramFromEmptyBytesIsBlank) {
  const int v1 = 1, order = 0;
  // Empty data gives a loaded revision with no bytes and no field list.
  GEHistData blank(std::string(), &v1, &order);
  EXPECT_EQ(blank.version, 1);
  EXPECT_EQ(blank.byteLength(), 0);
  EXPECT_EQ(blank.fields, nullptr);
  GEHistData loaded(std::string(2068, '\0'), &v1, &order);
  EXPECT_EQ(loaded.byteLength(), 2068);
}

// A revision from the wrong family makes the constructor print and exit with code 1.
TEST(SectionsDeathTest, ConstructorWithForeignRevision) {
  const int raw0 = 0, order = 1, img1 = 1;
  EXPECT_EXIT({ GEMRImgData s(&raw0, &order); }, ExitedWithCode(1),
              "^GEMRImgData::GEMRImgData: Can't init, leaving\\.\\.\\.\n$");
  EXPECT_EXIT({ GERdbHdr s(&img1, &order); }, ExitedWithCode(1), "^GERdbHdr::GERdbHdr: Can't init, leaving");
  EXPECT_EXIT({ GEHistData s(std::string(), &raw0, &order); }, ExitedWithCode(1),
              "^GEHistData::GEHistData: Can't init, leaving");
}

TEST(SectionsDeathTest, ConstructorFromRefusedBytesEndsTheProcess) {
  const int v3 = 3, order = 1;
  // The base assign's reason comes first, then the constructor-side assign's "Can't init" line.
  EXPECT_EXIT({ GEExamData s(std::string(1039, 'a'), &v3, &order); }, ExitedWithCode(1),
              "^GEExamData\\(GESubSec\\)::assign: Passed string has length 1039 expected 1040\n"
              "GEExamData::assign: Can't init, leaving\\.\\.\\.\n$");
  // 20 bytes against the 2068 the histogram needs at revision 3.
  EXPECT_EXIT({ GEHistData s(std::string(20, 'h'), &v3, &order); }, ExitedWithCode(1),
              "GEHistData::assign: Can't init, leaving");
}

// Loading an existing section with bytes or a revision it refuses reports
// why and returns -1; the process goes on.
TEST(Sections, AssignRefusalIsReportedAndReturned) {
  // Sections built with only a revision carry no field list, and a failed assign must not add one.
  const int v3 = 3, raw8 = 8, order = 1;
  GEExamData exam(&v3, &order);
  GESeriesData series(&v3, &order);
  GEHistData hist(&v3, &order);
  const struct {
    std::function<int()> load;
    const GESubSec* section;
    int versionAfter;
    std::string message;
  } cases[] = {
      {[&] { return exam.assign(std::string(1039, 'a'), &v3, &order); }, &exam, 3,
       "GEExamData(GESubSec)::assign: Passed string has length 1039 expected 1040\n"},
      {[&] { return series.assign(std::string(), &raw8, &order); }, &series, -1,
       "GESeriesData(GESubSec)::assign: version key: 8 is not valid for subsection key: 11\n"},
      {[&] { return hist.assign(std::string(2069, 'h'), &v3, &order); }, &hist, 3,
       "GEHistData(GESubSec)::assign: Passed string has length 2069 expected 2068\n"},
  };
  for (const auto& c : cases) {
    int result = 0;
    EXPECT_EQ(stderrOf([&] { result = c.load(); }), c.message);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(c.section->version, c.versionAfter);
    EXPECT_EQ(c.section->byteLength(), 0);
    EXPECT_EQ(c.section->fields, nullptr);
  }
}
}  // namespace
