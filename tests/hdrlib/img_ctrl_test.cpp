// The accessors of the image records whose behaviour goes beyond one typed
// read or write: the width-by-revision numbers of the MR image record, the
// revision-1 displacements and length readers of the control header, and its
// listing.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "hdrlib/hdrlib.h"
#include "img_values.h"

namespace {

using imgtest::stored;

// Builds a section of type Sec whose bytes are all zero, sized by the record-size table for record
// key at revision rev, and hands the constructor the addresses of its own rev and order
// parameters. In this file key 12 is used with GEMRImgData and key 5 with GEImgCtrl.
template <class Sec>
Sec loadedSection(int key, int rev, int order) {
  const int size = lookup(SubSecSz[static_cast<size_t>(key)], rev);
  return Sec(std::string(static_cast<size_t>(size), '\0'), &rev, &order);
}

// The two numbers change width with the revision: 4 bytes at 892 and 896 in revision 13, 2 bytes
// at 1386 and 1392 in revision 15. A setter returns 0 when it writes and -1 when the given type's
// width is not the field's width in that revision.
TEST(MRImageWidthByRevision, ReadsTheWidthOfTheRevisionWithSign) {
  for (int order : {0, 1}) {
    SCOPED_TRACE("byte order " + std::to_string(order));
    // Revision 13: 4 bytes at 892 and 896.
    GEMRImgData r13 = loadedSection<GEMRImgData>(12, 13, order);
    const int32_t big = 70000, negative = -70000;
    const int16_t small = 5;
    // A 16-bit value offered to a field that is 4 bytes wide in revision 13 is refused.
    EXPECT_EQ(r13.setImageNumber(&small), -1);
    EXPECT_EQ(r13.setImageNumber(&big), 0);
    EXPECT_EQ(r13.setImageFromWhichPrescribed(&negative), 0);
    // stored(v, order) gives the bytes that v must have in the given byte order, so these checks
    // test placement and byte order together.
    EXPECT_EQ(r13.bytes().substr(892, 4), stored(big, order));
    EXPECT_EQ(r13.bytes().substr(896, 4), stored(negative, order));
    EXPECT_EQ(r13.imageNumber(), 70000);
    EXPECT_EQ(r13.imageFromWhichPrescribed(), -70000);

    // Revision 15: 2 bytes at 1386 and 1392, widened with their sign.
    GEMRImgData r15 = loadedSection<GEMRImgData>(12, 15, order);
    const int16_t minusTwo = -2;
    // The same rule the other way round: a 32-bit value does not fit the 2-byte revision-15 field.
    EXPECT_EQ(r15.setImageNumber(&big), -1);
    EXPECT_EQ(r15.setImageNumber(&minusTwo), 0);
    EXPECT_EQ(r15.setImageFromWhichPrescribed(&small), 0);
    EXPECT_EQ(r15.bytes().substr(1386, 2), stored(minusTwo, order));
    EXPECT_EQ(r15.bytes().substr(1392, 2), stored(small, order));
    // The four bytes between the two 2-byte fields stay zero, so neither write spills past its own
    // width.
    EXPECT_EQ(r15.bytes().substr(1388, 4), std::string(4, '\0'));
    // The 16-bit stored bytes of -2 read back as -2, not 65534, because the reader widens them
    // with their sign.
    EXPECT_EQ(r15.imageNumber(), -2);
    EXPECT_EQ(r15.imageFromWhichPrescribed(), 5);
  }
  // A record with no bytes and revision kNotDefined reads its image number as -1.
  int none = kNotDefined, order = 1;
  GEMRImgData unset(&none, &order);
  EXPECT_EQ(unset.imageNumber(), -1);
}

// The four displacements exist only in revision 1, and the first of them sits at offset 124.
TEST(ControlHeaderRevisionOne, DisplacementsExistOnlyInRevisionOne) {
  GEImgCtrl r1 = loadedSection<GEImgCtrl>(5, 1, 0);
  const int32_t values[] = {2304, 2418, 3442, 4462};
  EXPECT_EQ(r1.setSuiteDisplacement(&values[0]), 0);
  EXPECT_EQ(r1.setExamDisplacement(&values[1]), 0);
  EXPECT_EQ(r1.setSeriesDisplacement(&values[2]), 0);
  EXPECT_EQ(r1.setImageDisplacement(&values[3]), 0);
  EXPECT_EQ(r1.bytes().substr(124, 4), stored(values[0], 0));
  EXPECT_EQ(r1.suiteDisplacement(), 2304);
  EXPECT_EQ(r1.examDisplacement(), 2418);
  EXPECT_EQ(r1.seriesDisplacement(), 3442);
  EXPECT_EQ(r1.imageDisplacement(), 4462);

  // In every other revision, setters of revision-1-only fields return -1 and leave the bytes
  // untouched. Their readers return -1 without writing to stderr, unlike the revision-1 length
  // readers tested below.
  for (int rev : {3, 6, 7, 9, 11, 13, 15}) {
    GEImgCtrl c = loadedSection<GEImgCtrl>(5, rev, 1);
    const std::string before = c.bytes();
    EXPECT_EQ(c.setSeriesDisplacement(&values[2]), -1);
    EXPECT_EQ(c.setSeriesLength(&values[2]), -1);
    EXPECT_EQ(c.bytes(), before);
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.suiteDisplacement(), -1);
    EXPECT_EQ(c.examDisplacement(), -1);
    EXPECT_EQ(c.seriesDisplacement(), -1);
    EXPECT_EQ(c.imageDisplacement(), -1);
    EXPECT_EQ(c.l_suite(), -1);
    EXPECT_EQ(c.l_exam(), -1);
    EXPECT_EQ(c.l_series(), -1);
    EXPECT_EQ(c.l_image(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "revision " << rev;
  }
}

// Each case pairs a length reader with its setter. expected is the only stored value the reader
// accepts, and message is what it prints when 1000 is stored instead.
TEST(ControlHeaderRevisionOne, LengthReadersCheckTheRecordSize) {
  struct Case {
    int32_t (GEImgCtrl::*reader)() const;
    int (GEImgCtrl::*setter)(const int32_t*);
    int32_t expected;
    const char* message;  // for a stored 1000
  };
  // For example, storing 1000 as the image length makes l_image return -1 and print both 1000 and
  // the size it expects, 1022.
  const Case cases[] = {
      {&GEImgCtrl::l_image, &GEImgCtrl::setImageLength, 1022,
       "GEImgCtrl::l_image: MRImgData size from header (1000) does not match expected 5x size of 1022\n"},
      {&GEImgCtrl::l_series, &GEImgCtrl::setSeriesLength, 1020,
       "GEImgCtrl::l_series: SeriesData size from header (1000) does not match expected 5x size of 1020\n"},
      {&GEImgCtrl::l_exam, &GEImgCtrl::setExamLength, 1024,
       "GEImgCtrl::l_exam: ExamData size from header (1000) does not match expected 5x size of 1024\n"},
      {&GEImgCtrl::l_suite, &GEImgCtrl::setSuiteLength, 114,
       "GEImgCtrl::l_suite: SuiteData size from header (1000) does not match expected 5x size of 114\n"},
  };
  for (int order : {0, 1}) {
    for (const Case& c : cases) {
      GEImgCtrl r1 = loadedSection<GEImgCtrl>(5, 1, order);
      // ASSERT is used because the reads below mean nothing if the write failed.
      ASSERT_EQ((r1.*c.setter)(&c.expected), 0);
      testing::internal::CaptureStderr();
      EXPECT_EQ((r1.*c.reader)(), c.expected);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

      // Any value other than the expected size would do; 1000 matches the text of the messages.
      const int32_t wrong = 1000;
      ASSERT_EQ((r1.*c.setter)(&wrong), 0);
      testing::internal::CaptureStderr();
      EXPECT_EQ((r1.*c.reader)(), -1);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }
  }
  // A revision-1 control header without bytes: the failed read is reported
  // with the value -1.
  int rev = 1, order = 1;
  // A revision-1 header built without bytes: the stored length cannot be read, and the message
  // shows it as -1.
  GEImgCtrl empty(&rev, &order);
  testing::internal::CaptureStderr();
  EXPECT_EQ(empty.l_suite(), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "GEImgCtrl::l_suite: SuiteData size from header (-1) does not match expected 5x size of 114\n");
}

// Splits captured text at each newline, keeping a final line that has no newline. Empty text gives
// no lines.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream is(text);
  for (std::string line; std::getline(is, line);) out.push_back(line);
  return out;
}

// dumpInfo prints one heading line and then one line per field, so line k lists field k-1. For
// example, field 12 was set to 1012 and appears at lines[13].
TEST(ControlHeaderListing, ListsEveryFieldInOrder) {
  GEImgCtrl r1 = loadedSection<GEImgCtrl>(5, 1, 0);
  // Every int32 field gets 1000 + its index; the lengths of revision 1 their
  // record sizes; the 16-bit fields values that show sign and unsignedness.
  int index = 0;
  // loc returns the field's place for the record's revision, and entry 1 is its width. Only 4-byte
  // fields are written, but index also counts the 16-bit ones, so each value still matches its
  // field's position in the list.
  for (FieldLocator loc : GEImgCtrl::fieldList) {
    const int32_t v = 1000 + index++;
    if (loc(&r1.version)[1] == 4) r1.set<int32_t>(loc, &v);
  }
  // Overwrites the four revision-1 lengths with the sizes their readers accept. Any other stored
  // value reads as -1, as the previous test shows.
  const int32_t sizes[] = {114, 1024, 1020, 1022};
  r1.setSuiteLength(&sizes[0]);
  r1.setExamLength(&sizes[1]);
  r1.setSeriesLength(&sizes[2]);
  r1.setImageLength(&sizes[3]);
  // A negative signed value and an unsigned value above the int16 range show that the listing
  // keeps each 16-bit field's signedness.
  const int16_t structureVersion = -3;
  const uint16_t checksum = 65000;
  r1.setHeaderStructureVersion(&structureVersion);
  r1.setPixelChecksum(&checksum);

  testing::internal::CaptureStdout();
  r1.dumpInfo();
  const std::vector<std::string> lines = linesOf(testing::internal::GetCapturedStdout());
  // 41 lines: the heading plus the 40 fields of revision 1.
  ASSERT_EQ(lines.size(), 41u);
  EXPECT_EQ(lines[0], "GEImgCtrl::dumpInfo: control header info:");
  EXPECT_EQ(lines[1], "...Magic number: 1000");
  EXPECT_EQ(lines[5], "...Pixel depth (1,8,16, or 24 bits): 1004");
  EXPECT_EQ(lines[13], "...No. of blank lines at image bot: 1012");
  EXPECT_EQ(lines[14], "...Header structure version: -3");
  EXPECT_EQ(lines[15], "...16 bit end_around_carry sum of pixels: 65000");
  EXPECT_EQ(lines[16], "...Byte disp to unique image ident: 1015");
  EXPECT_EQ(lines[32], "...Byte length of user defined data: 1031");
  EXPECT_EQ(lines[33], "...Byte displacement to suite header data: 1032");
  EXPECT_EQ(lines[34], "...Byte length of suite defined data: 114");
  EXPECT_EQ(lines[39], "...Byte displacement to image header data: 1038");
  EXPECT_EQ(lines[40], "...Byte length of image defined data: 1022");

  // Revision 3 lacks the eight displacement and length fields, yet the listing keeps all 41 lines
  // and prints nothing to stderr.
  GEImgCtrl r3 = loadedSection<GEImgCtrl>(5, 3, 1);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  r3.dumpInfo();
  const std::vector<std::string> lines3 = linesOf(testing::internal::GetCapturedStdout());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(lines3.size(), 41u);
  EXPECT_EQ(lines3[1], "...Magic number: 0");
  for (size_t i = 33; i < 41; ++i) EXPECT_EQ(lines3[i].substr(lines3[i].size() - 4), ": -1") << lines3[i];
  EXPECT_EQ(lines3[38], "...Byte length of series defined data: -1");
}

}  // namespace
