// Every field of the six image-side records, written and read back by name in
// every image revision and both byte orders. The rows come from the field
// tables themselves, so a field added to a table is covered here too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hdrlib/hdrlib.h"
#include "img_values.h"

namespace {

using namespace imgtest;

// One table row for a field: its name, a locator that maps a revision to the field's place, its
// kind, and setter and getter lambdas that carry a Value in and out of the section type Sec.
template <class Sec>
struct Row {
  const char* name;
  // Called with a revision; element 0 is the byte offset or kNotDefined, element 1 the size, and
  // an optional element 2 an element count (see coveredLength).
  FieldLocator loc;
  K kind;
  // Returns 0 when the section accepts the value and -1 when it refuses; the w16_32_13 setter also
  // returns -2.
  int (*set)(Sec&, const Value&);
  Value (*get)(Sec&);
};

// Setter and getter calls by kind, on a section S, for the field name/Name.
#define IMG_SET_INT(S, Name, T) [](S& s, const Value& v) { const T x = static_cast<T>(v.i); return s.set##Name(&x); }
// Whatever integer type the getter returns is widened into Value::i, so it compares against the
// sample's int64_t value.
#define IMG_GET_INT(S, name) [](S& s) { return ofInt(s.name()); }
#define IMG_SET_i16(S, Name) IMG_SET_INT(S, Name, int16_t)
#define IMG_SET_u16(S, Name) IMG_SET_INT(S, Name, uint16_t)
#define IMG_SET_i32(S, Name) IMG_SET_INT(S, Name, int32_t)
#define IMG_SET_u32(S, Name) IMG_SET_INT(S, Name, uint32_t)
#define IMG_SET_i32_rev1(S, Name) IMG_SET_INT(S, Name, int32_t)
#define IMG_SET_len_rev1(S, Name) IMG_SET_INT(S, Name, int32_t)
#define IMG_GET_i16(S, name) IMG_GET_INT(S, name)
#define IMG_GET_u16(S, name) IMG_GET_INT(S, name)
#define IMG_GET_i32(S, name) IMG_GET_INT(S, name)
#define IMG_GET_u32(S, name) IMG_GET_INT(S, name)
#define IMG_GET_i32_rev1(S, name) IMG_GET_INT(S, name)
// The length readers check the value; the bytes are read here generically.
#define IMG_GET_len_rev1(S, name) [](S& s) { return ofInt(s.template get<int32_t>(&LAYOUT::name)); }
// The double is narrowed to float; sampleFor's float values are small integers plus 0.625, which
// float holds exactly, so the read-back compares equal.
#define IMG_SET_f32(S, Name) [](S& s, const Value& v) { const float x = static_cast<float>(v.f); return s.set##Name(&x); }
#define IMG_SET_f64(S, Name) [](S& s, const Value& v) { const double x = v.f; return s.set##Name(&x); }
#define IMG_GET_f32(S, name) [](S& s) { return ofFloat(s.name()); }
#define IMG_GET_f64(S, name) [](S& s) { return ofFloat(s.name()); }
#define IMG_SET_text(S, Name) [](S& s, const Value& v) { return s.set##Name(v.s); }
#define IMG_GET_text(S, name) [](S& s) { return ofText(s.name()); }
// The Value arrays hold int64_t or double, so each is copied into a vector of the element type the
// setter takes.
#define IMG_SET_f32a(S, Name) [](S& s, const Value& v) { return s.set##Name(std::vector<float>(v.fv.begin(), v.fv.end())); }
#define IMG_SET_f64a(S, Name) [](S& s, const Value& v) { return s.set##Name(std::vector<double>(v.fv.begin(), v.fv.end())); }
#define IMG_SET_u16a(S, Name) [](S& s, const Value& v) { return s.set##Name(std::vector<uint16_t>(v.iv.begin(), v.iv.end())); }
#define IMG_GET_f32a(S, name) [](S& s) { return ofFloats(s.name()); }
#define IMG_GET_f64a(S, name) [](S& s) { return ofFloats(s.name()); }
#define IMG_GET_u16a(S, name) [](S& s) { return ofInts(s.name()); }
// iv[0] becomes the length and iv[1] the pointer, matching ofKeyList; at() throws if the Value has
// fewer than two integers.
#define IMG_SET_keylist(S, Name)                                                                        \
  [](S& s, const Value& v) {                                                                            \
    const KeyList k{static_cast<uint32_t>(v.iv.at(0)), static_cast<uint32_t>(v.iv.at(1))};              \
    return s.set##Name(&k);                                                                             \
  }
#define IMG_GET_keylist(S, name) [](S& s) { return ofKeyList(s.name()); }
#define IMG_SET_strarr(S, Name) [](S& s, const Value& v) { return s.set##Name(v.sv); }
#define IMG_GET_strarr(S, name) [](S& s) { return ofTexts(s.name()); }
// Two setters: the one of the revision's width is used, and the other must
// refuse (-2 flags a setter that wrote the wrong width).
#define IMG_SET_w16_32_13(S, Name)                                      \
  [](S& s, const Value& v) {                                            \
    if (s.version == 13) {                                              \
      const int16_t narrow = 7;                                         \
      if (s.set##Name(&narrow) != -1) return -2;                        \
      const int32_t x = static_cast<int32_t>(v.i);                      \
      return s.set##Name(&x);                                           \
    }                                                                   \
    const int32_t wide = 7;                                             \
    if (s.set##Name(&wide) != -1) return -2;                            \
    const int16_t x = static_cast<int16_t>(v.i);                        \
    return s.set##Name(&x);                                             \
  }
#define IMG_GET_w16_32_13(S, name) IMG_GET_INT(S, name)

// Each line of a .def file expands to one Row for the section named by SEC and the layout named by
// LAYOUT; size and form are not used here, and the trailing comma lets the rows form an
// initializer list.
#define ROW(kind, name, Name, size, form, ...) \
  Row<SEC>{#name, &LAYOUT::name, K::kind, IMG_SET_##kind(SEC, Name), IMG_GET_##kind(SEC, name)},

// SEC and LAYOUT are defined before each table's include and undefined after it, so the same ROW
// macro serves all six tables.
#define SEC GEImgCtrl
#define LAYOUT ImgCtrlLayout
const std::vector<Row<GEImgCtrl>> kImgCtrlRows = {
#include "../../hdrlib/records/imgctrl.def"
};
#undef SEC
#undef LAYOUT
#define SEC GEHistData
#define LAYOUT HistLayout
const std::vector<Row<GEHistData>> kHistRows = {
#include "../../hdrlib/records/hist.def"
};
#undef SEC
#undef LAYOUT
#define SEC GESuiteData
#define LAYOUT SuiteLayout
const std::vector<Row<GESuiteData>> kSuiteRows = {
#include "../../hdrlib/records/suite.def"
};
#undef SEC
#undef LAYOUT
#define SEC GEExamData
#define LAYOUT ExamLayout
const std::vector<Row<GEExamData>> kExamRows = {
#include "../../hdrlib/records/exam.def"
};
#undef SEC
#undef LAYOUT
#define SEC GESeriesData
#define LAYOUT SeriesLayout
const std::vector<Row<GESeriesData>> kSeriesRows = {
#include "../../hdrlib/records/series.def"
};
#undef SEC
#undef LAYOUT
#define SEC GEMRImgData
#define LAYOUT MRImgLayout
const std::vector<Row<GEMRImgData>> kMRImgRows = {
#include "../../hdrlib/records/mrimg.def"
};
#undef SEC
#undef LAYOUT
#undef ROW

// The image revisions each table is checked in; each is also passed to the locators and to the
// SubSecSz lookup.
const int kImageRevisions[] = {1, 3, 6, 7, 9, 11, 13, 15};

// A section of the revision's size filled with a pattern, so that any byte a
// setter should not touch can be checked against it.
std::string patterned(int size) {
  std::string b(static_cast<size_t>(size), '\0');
  // The index is XORed into a fixed byte, so neighbouring bytes differ and a stray write is
  // unlikely to leave them unchanged.
  for (int i = 0; i < size; ++i) b[static_cast<size_t>(i)] = static_cast<char>(0xA5 ^ (i * 37));
  return b;
}

// For each revision and byte order, a fresh patterned section gets every field written in table
// order, with the written and untouched bytes checked after each write; a second pass then reads
// every field back.
template <class Sec>
void roundTrip(const std::vector<Row<Sec>>& rows, int key) {
  for (int rev : kImageRevisions) {
    for (int order : {0, 1}) {
      SCOPED_TRACE("revision " + std::to_string(rev) + ", byte order " + std::to_string(order));
      // key picks the section's row of SubSecSz; a size of 0 or less fails the pass before any
      // section is built.
      const int size = lookup(SubSecSz[static_cast<size_t>(key)], rev);
      ASSERT_GT(size, 0);
      Sec s(patterned(size), &rev, &order);
      ASSERT_EQ(s.byteLength(), size);
      std::vector<Sample> samples(rows.size());
      for (size_t n = 0; n < rows.size(); ++n) {
        const Row<Sec>& row = rows[n];
        SCOPED_TRACE(row.name);
        const std::vector<int> r = row.loc(&rev);
        // Distinct per row within one pass, e.g. row 2 at revision 11 gives 2*17+11 = 45, so
        // neighbouring fields get different values.
        const uint32_t seed = static_cast<uint32_t>(n * 17 + static_cast<size_t>(rev));
        const std::string before = s.bytes();
        if (r[0] == kNotDefined) {
          // The sample for a missing field uses offset 0, a size of at least 4 and a count of 1,
          // because the locator's size may be 0; e.g. r[1] = 0 gives a 4-byte sample.
          const Sample absent = sampleFor(row.kind, {0, std::max(r[1], 4), 1}, seed, order);
          EXPECT_EQ(row.set(s, absent.value), -1);
          // A refused write must leave every byte as it was, not just the field's.
          EXPECT_EQ(s.bytes(), before);
          EXPECT_EQ(row.get(s), notDefined(row.kind));
          continue;
        }
        samples[n] = sampleFor(row.kind, r, seed, order);
        ASSERT_EQ(row.set(s, samples[n].value), 0);
        const std::string& after = s.bytes();
        const size_t off = static_cast<size_t>(r[0]);
        // For a string array this is element size times count, e.g. 3 strings of 8 bytes cover 24.
        const size_t len = static_cast<size_t>(coveredLength(r));
        // Keeps the substr calls below within the buffer.
        ASSERT_LE(off + len, after.size());
        EXPECT_EQ(after.substr(off, len), samples[n].bytes);
        // The bytes before and after the field must match the snapshot taken just before this
        // write, so each setter writes only its own span.
        EXPECT_EQ(after.substr(0, off), before.substr(0, off));
        EXPECT_EQ(after.substr(off + len), before.substr(off + len));
      }
      // Read everything back only now: a later write must not have touched
      // an earlier field.
      for (size_t n = 0; n < rows.size(); ++n) {
        // Absent fields have no sample and were already checked in the first pass.
        if (rows[n].loc(&rev)[0] == kNotDefined) continue;
        EXPECT_EQ(rows[n].get(s), samples[n].value) << rows[n].name;
      }
    }
  }
}

// The second argument is the section's key into SubSecSz.
TEST(ImageRecordRoundTrip, ControlHeader) { roundTrip(kImgCtrlRows, 5); }
TEST(ImageRecordRoundTrip, Histogram) { roundTrip(kHistRows, 7); }
TEST(ImageRecordRoundTrip, Suite) { roundTrip(kSuiteRows, 8); }
TEST(ImageRecordRoundTrip, Exam) { roundTrip(kExamRows, 10); }
TEST(ImageRecordRoundTrip, Series) { roundTrip(kSeriesRows, 11); }
TEST(ImageRecordRoundTrip, MRImage) { roundTrip(kMRImgRows, 12); }

}  // namespace
