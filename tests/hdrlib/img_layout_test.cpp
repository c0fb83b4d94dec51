// Mechanical checks of the image-side field tables: in every image revision
// the fields lie inside the record, share no byte, leave uncovered exactly
// the spare bytes that belong to no field, and the rest-of-record field ends
// at the record's end. Plus the five field lists' size and order.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "hdrlib/hdrlib.h"
#include "img_values.h"

namespace {

using Range = std::pair<int, int>;  // inclusive byte range
using Gaps = std::map<int, std::vector<Range>>;

// One record to check. fields returns its field table, key selects its size in SubSecSz,
// countByRevision gives how many fields have a place in each revision, and spare lists the
// inclusive byte ranges no field covers.
struct LayoutCase {
  const char* record;
  const std::vector<FieldInfo>& (*fields)();
  int key;
  std::map<int, int> countByRevision;
  Gaps spare;  // bytes that belong to no field, by revision
};

// Spare ranges shared by MR image revisions 3, 6 and 7. Each pair is inclusive, so {7, 7} is the
// single byte 7.
const std::vector<Range> kMR3 = {{7, 7},     {14, 15},   {118, 119}, {129, 131}, {262, 263}, {274, 275},
                                 {302, 303}, {353, 355}, {373, 373}, {393, 393}, {398, 399}, {410, 411},
                                 {537, 539}, {631, 631}, {758, 759}, {832, 837}};
const std::vector<Range> kExam3 = {{7, 7}, {43, 43}, {46, 47}, {82, 83}, {314, 319}, {337, 339}, {359, 359}};
// Spare ranges shared by exam revisions 11 and 13.
const std::vector<Range> kExam11 = {{8, 79}, {96, 127}, {172, 203}, {224, 271}, {306, 327}};
const std::vector<Range> kSeries3 = {{7, 7}, {87, 87}, {117, 117}, {121, 123}, {129, 131}, {154, 155}, {173, 175}};
const std::vector<Range> kSuite11 = {{4, 35}, {38, 51}};

// Built once on first call and returned by reference, so every test walks the same cases.
const std::vector<LayoutCase>& layoutCases() {
  static const std::vector<LayoutCase> cases = {
      {"control header", &ImgCtrlLayout::allFields, 5,
       {{1, 40}, {3, 32}, {6, 32}, {7, 32}, {9, 32}, {11, 32}, {13, 32}, {15, 32}}, {}},
      {"histogram", &HistLayout::allFields, 7,
       {{1, 9}, {3, 9}, {6, 9}, {7, 9}, {9, 9}, {11, 9}, {13, 9}, {15, 9}}, {}},
      {"suite", &SuiteLayout::allFields, 8,
       {{1, 8}, {3, 8}, {6, 8}, {7, 8}, {9, 8}, {11, 8}, {13, 8}, {15, 8}},
       {{9, {{6, 7}}}, {11, kSuite11}, {13, kSuite11}, {15, kSuite11}}},
      {"exam", &ExamLayout::allFields, 10,
       {{1, 73}, {3, 73}, {6, 73}, {7, 73}, {9, 72}, {11, 67}, {13, 67}, {15, 63}},
       {{1, {{7, 7}, {43, 43}, {327, 327}, {347, 347}}},
        {3, kExam3},
        {6, kExam3},
        {7, kExam3},
        {9, {{162, 167}}},
        {11, kExam11},
        {13, kExam11},
        {15, {{8, 255}, {272, 399}, {440, 567}, {588, 695}, {730, 799}}}}},
      {"series", &SeriesLayout::allFields, 11,
       {{1, 105}, {3, 105}, {6, 117}, {7, 117}, {9, 127}, {11, 124}, {13, 126}, {15, 124}},
       {{1, {{7, 7}, {87, 87}, {117, 117}, {121, 121}, {127, 127}, {167, 167}}},
        {3, kSeries3},
        {6, kSeries3},
        {7, kSeries3},
        {9, {{272, 275}}},
        {11, {{0, 55}, {144, 175}, {208, 239}, {284, 347}, {432, 483}}},
        {13, {{0, 55}, {144, 175}, {208, 239}, {284, 347}, {434, 483}}},
        {15, {{0, 255}, {344, 471}, {500, 631}, {676, 807}, {894, 959}}}}},
      {"MR image", &MRImgLayout::allFields, 12,
       {{1, 252}, {3, 252}, {6, 254}, {7, 254}, {9, 272}, {11, 280}, {13, 281}, {15, 280}},
       {{1, {{7, 7}, {125, 125}, {341, 341}, {359, 359}, {379, 379}, {519, 519}, {611, 611}, {810, 815}}},
        {3, kMR3},
        {6, kMR3},
        {7, kMR3},
        {9, {{722, 723}, {802, 803}}},
        {11, {{0, 63}, {516, 643}, {672, 703}, {892, 1019}, {1082, 1083}, {1162, 1163}, {1208, 1271}}},
        {13, {{0, 63}, {516, 643}, {672, 703}, {900, 1019}, {1078, 1079}, {1158, 1159}, {1206, 1271}}},
        {15, {{48, 303}, {756, 887}, {912, 1047}, {1236, 1367}, {1430, 1431}, {1554, 1631}}}}},
  };
  return cases;
}

// For each record and revision this test places every defined field, checks that it lies inside
// the record, checks the count and where the tail ends, then walks the sorted fields to collect
// the bytes left uncovered.
TEST(ImageRecordLayout, FieldsTileTheRecordExceptItsSpareBytes) {
  for (const LayoutCase& c : layoutCases()) {
    for (const auto& [rev, count] : c.countByRevision) {
      SCOPED_TRACE(std::string(c.record) + ", revision " + std::to_string(rev));
      const int size = lookup(SubSecSz[static_cast<size_t>(c.key)], rev);
      ASSERT_GT(size, 0);
      std::vector<std::pair<Range, std::string>> placed;
      int tailEnd = -1;
      for (const FieldInfo& f : c.fields()) {
        // Entry 0 is the offset, and it equals kNotDefined when the field has no place in this
        // revision.
        const std::vector<int> r = f.loc(&rev);
        if (r[0] == kNotDefined) continue;
        // The number of bytes the place covers; a field with a third entry may cover more than its
        // width.
        const int64_t len = imgtest::coveredLength(r);
        EXPECT_GE(r[0], 0) << f.name;
        EXPECT_LE(r[0] + len, size) << f.name;
        // Stored as an inclusive range. A zero-length tail such as MR {1022, 0} at revision 1
        // becomes {1022, 1021}.
        placed.push_back({{r[0], static_cast<int>(r[0] + len) - 1}, f.name});
        // Stays -1 when no tail is placed, which fails the tail check for records that have it.
        if (std::string(f.name) == "tail") tailEnd = static_cast<int>(r[0] + len);
      }
      EXPECT_EQ(static_cast<int>(placed.size()), count);
      // The tail rule is checked for every record except the control header (key 5) and the
      // histogram (key 7).
      if (c.key != 5 && c.key != 7) {
        EXPECT_EQ(tailEnd, size);
      }

      // Pair ordering sorts by start byte, then end, then name, so the walk meets fields in byte
      // order.
      std::sort(placed.begin(), placed.end());
      std::vector<Range> uncovered;
      // next is the first byte not covered so far.
      int next = 0;
      for (const auto& [range, name] : placed) {
        // Skipping an empty tail keeps its reversed range from being reported as an overlap or
        // moving next backwards.
        if (range.second < range.first) continue;  // an empty rest-of-record field
        EXPECT_GE(range.first, next) << name << " overlaps the field before it";
        // A gap before this field is recorded inclusive. For example, with next at 7 and a field
        // starting at 8, the gap is {7, 7}.
        if (range.first > next) uncovered.push_back({next, range.first - 1});
        // max keeps next from moving back when a shorter field follows a longer one.
        next = std::max(next, range.second + 1);
      }
      // Bytes after the last field up to size-1 count as spare too.
      if (next < size) uncovered.push_back({next, size - 1});
      const auto it = c.spare.find(rev);
      // A revision with no spare entry must leave no byte uncovered.
      EXPECT_EQ(uncovered, it == c.spare.end() ? std::vector<Range>{} : it->second);
    }
  }
}

// Given the revision kNotDefined, every locator of every record must report -1 for both offset and
// width.
TEST(ImageRecordLayout, NoRevisionGivesNoPlace) {
  const int none = kNotDefined;
  for (const LayoutCase& c : layoutCases()) {
    for (const FieldInfo& f : c.fields()) {
      const std::vector<int> r = f.loc(&none);
      EXPECT_EQ(r[0], -1) << c.record << ' ' << f.name;
      EXPECT_EQ(r[1], -1) << c.record << ' ' << f.name;
    }
  }
}

// Collects entry 0 of each locator's place for one revision, in list order, with -1 for fields
// that revision lacks.
std::vector<int> offsetsIn(const std::vector<FieldLocator>& list, int rev) {
  std::vector<int> out;
  for (FieldLocator loc : list) out.push_back(loc(&rev)[0]);
  return out;
}

// The field lists hold every locator of their record exactly once.
void expectSameFields(const std::vector<FieldLocator>& list, const std::vector<FieldInfo>& fields) {
  // Building a set drops repeats, so a size smaller than the list means a repeat; set equality
  // then proves both sides hold the same locators.
  std::set<FieldLocator> inList(list.begin(), list.end());
  std::set<FieldLocator> inTable;
  for (const FieldInfo& f : fields) inTable.insert(f.loc);
  EXPECT_EQ(inList.size(), list.size()) << "a locator appears twice";
  EXPECT_EQ(inList, inTable);
}

TEST(ImageFieldLists, HoldEveryFieldOnceInTheirOrder) {
  // A list counts the locators of all revisions together, so it can be longer than any revision's
  // count of placed fields (285 against at most 281 for MR image).
  EXPECT_EQ(GEImgCtrl::fieldList.size(), 40u);
  EXPECT_EQ(GESuiteData::fieldList.size(), 8u);
  EXPECT_EQ(GEExamData::fieldList.size(), 73u);
  EXPECT_EQ(GESeriesData::fieldList.size(), 129u);
  EXPECT_EQ(GEMRImgData::fieldList.size(), 285u);
  expectSameFields(GEImgCtrl::fieldList, ImgCtrlLayout::allFields());
  expectSameFields(GESuiteData::fieldList, SuiteLayout::allFields());
  expectSameFields(GEExamData::fieldList, ExamLayout::allFields());
  expectSameFields(GESeriesData::fieldList, SeriesLayout::allFields());
  expectSameFields(GEMRImgData::fieldList, MRImgLayout::allFields());

  // Control header, suite and exam: ascending offset of revision 1.
  for (const auto* list : {&GEImgCtrl::fieldList, &GESuiteData::fieldList, &GEExamData::fieldList}) {
    // Sorted order together with no equal neighbours means strictly ascending offsets in revision
    // 1.
    const std::vector<int> off = offsetsIn(*list, 1);
    EXPECT_TRUE(std::is_sorted(off.begin(), off.end()));
    EXPECT_EQ(std::adjacent_find(off.begin(), off.end()), off.end());
  }
  // Pins the first and last entries so that a reordering of the list shows up.
  EXPECT_EQ(GEImgCtrl::fieldList.front(), &ImgCtrlLayout::magicNumber);
  EXPECT_EQ(GEImgCtrl::fieldList.back(), &ImgCtrlLayout::imageLength);
  EXPECT_EQ(GESuiteData::fieldList.front(), &SuiteLayout::suiteId);
  EXPECT_EQ(GESuiteData::fieldList[6], &SuiteLayout::suiteRecordChecksum);
  EXPECT_EQ(GEExamData::fieldList.back(), &ExamLayout::tail);

  // Series: the 104 fields of revision 3 in its order, the 24 later fields, the tail.
  const std::vector<FieldLocator>& se = GESeriesData::fieldList;
  // The first 104 series entries are revision 3's fields: ascending, each of them placed, then 24
  // later fields at 104 to 127 and the tail at 128, giving 129.
  const std::vector<int> se3 = offsetsIn(se, 3);
  EXPECT_TRUE(std::is_sorted(se3.begin(), se3.begin() + 104));
  EXPECT_EQ(std::count(se3.begin(), se3.begin() + 104, -1), 0);
  EXPECT_EQ(se[104], &SeriesLayout::supplementToSetyp);
  EXPECT_EQ(se[113], &SeriesLayout::fmriApplName);
  EXPECT_EQ(se[127], &SeriesLayout::operatorName);
  EXPECT_EQ(se[128], &SeriesLayout::tail);

  // MR image: autoSubParam, the 251 fields of revision 3 in its order with
  // moreThan20kImages after monitorSarFlag, the 31 later fields, the tail.
  const std::vector<FieldLocator>& mr = GEMRImgData::fieldList;
  // The MR list is autoSubParam at 0, then 251 revision-3 fields plus moreThan20kImages at 1 to
  // 252, then 31 later fields at 253 to 283, then the tail at 284.
  EXPECT_EQ(mr[0], &MRImgLayout::autoSubParam);
  std::vector<int> mr3 = offsetsIn(mr, 3);
  const auto sar = std::find(mr.begin(), mr.end(), &MRImgLayout::monitorSarFlag);
  ASSERT_NE(sar, mr.end());
  EXPECT_EQ(*(sar + 1), &MRImgLayout::moreThan20kImages);
  // The offset of moreThan20kImages is removed so that the remaining 251 revision-3 offsets can be
  // checked for ascending order.
  mr3.erase(mr3.begin() + (sar + 1 - mr.begin()));
  EXPECT_TRUE(std::is_sorted(mr3.begin() + 1, mr3.begin() + 252));
  EXPECT_EQ(std::count(mr3.begin() + 1, mr3.begin() + 252, -1), 0);
  // The first field after the revision-3 block.
  EXPECT_EQ(mr[253], &MRImgLayout::regressorValue);
  EXPECT_EQ(mr[273], &MRImgLayout::sysType);
  EXPECT_EQ(mr[283], &MRImgLayout::pulseSequenceNameAnnotation);
  EXPECT_EQ(mr[284], &MRImgLayout::tail);
}

// Places that move or resize between revisions. For example, the MR tail grows from {1022, 0} at
// revision 1 to {1052, 484} at revision 7, and a field missing from a revision can still report a
// width, as in {-1, 2}.
TEST(ImageRecordLayout, PlacesThatChangeWithTheRevision) {
  struct Case {
    FieldLocator loc;
    int rev;
    std::vector<int> place;
  };
  const std::vector<Case> cases = {
      {&MRImgLayout::imageNumber, 13, {892, 4}},
      {&MRImgLayout::imageNumber, 15, {1386, 2}},
      {&MRImgLayout::imageFromWhichPrescribed, 13, {896, 4}},
      {&MRImgLayout::tail, 1, {1022, 0}},
      {&MRImgLayout::tail, 3, {1044, 0}},
      {&MRImgLayout::tail, 7, {1052, 484}},
      {&MRImgLayout::tail, 15, {2198, 250}},
      {&MRImgLayout::centerFrequencyMethod, 9, {-1, 2}},
      {&ExamLayout::examDescription, 7, {286, 23}},
      {&ExamLayout::examDescription, 9, {312, 65}},
      {&ExamLayout::operatorName, 13, {468, 4}},
      {&ExamLayout::operatorName, 15, {1187, 65}},
      {&SeriesLayout::seriesDescription, 6, {20, 30}},
      {&SeriesLayout::schedProcStepDesc, 9, {667, 65}},
      {&SeriesLayout::dicomReferenceImages, 3, {846, 32, 1}},
      {&SeriesLayout::dicomReferenceImages, 6, {840, 32, 4}},
      {&SeriesLayout::dicomReferenceImages, 15, {1593, 32, 4}},
      {&SeriesLayout::tail, 13, {1898, 150}},
      {&SuiteLayout::suiteId, 9, {22, 4}},
      {&SuiteLayout::tail, 1, {28, 86}},
      {&ImgCtrlLayout::seriesLength, 1, {144, 4}},
      {&ImgCtrlLayout::seriesLength, 3, {-1, 4}},
      {&HistLayout::bins, 11, {20, 2048}},
  };
  // The whole vector is compared, so the third entry, as in {846, 32, 1} against {840, 32, 4}, is
  // checked as well.
  for (const Case& c : cases) EXPECT_EQ(c.loc(&c.rev), c.place) << "revision " << c.rev;
}

}  // namespace
