// The field-table machinery on a test record: locator forms, generated
// accessors of every kind, the width-by-revision accessors and the row list.
#include <gtest/gtest.h>

#include <cstring>

#include "hdrlib/hdrlib.h"

// Test-only section built on GESubSec; its fields come from the same record file as TestLayout's
// locators, so the generated accessors read and write through those locators.
class TestRec : public GESubSec {
public:
  static constexpr int kKey = 12;  // sized like the MR image record
  // With withBytes the section holds zero bytes of the size lookup gives for key 12 at this
  // revision; without it, only the key, revision and order are stored, which the failure-value
  // tests use.
  TestRec(int version, int order, bool withBytes) {
    const std::string data = withBytes ? std::string(static_cast<std::size_t>(lookup(SubSecSz[kKey], version)), '\0')
                                       : std::string();
    if (withBytes) GESubSec::assign(&kKey, data, &version, &order);
    else GESubSec::init(&kKey, &version, &order);
  }
  // Reports the length of the bytes actually held, so a section built without bytes has length
  // zero.
  int byteLength() const override { return static_cast<int>(bytes().size()); }
// Each ROW entry of the record file expands here into the member declarations of one field.
#define ROW HDRLIB_DECL_ROW
#include "hdrlib/machinery_test.def"
#undef ROW
};

namespace TestLayout {
// The same record file is expanded again, now into one locator function per field that maps a
// revision code to the field's place.
#define ROW HDRLIB_LOCDECL_ROW
#include "hdrlib/machinery_test.def"
#undef ROW
const std::vector<FieldInfo>& allFields();

// The string array's locator is written by hand: {offset, 32, count}.
std::vector<int> refs(const int* code) {
  // Code -1 means an unset revision, which every locator form answers with the default location.
  if (*code == -1) return kDefaultLocation;
  // Codes 1 and 3 hold a single 32-byte string and every other code holds four, so code 6 gives
  // {800, 32, 4}.
  return {800, 32, (*code == 1 || *code == 3) ? 1 : 4};
}
}  // namespace TestLayout

#define HDRLIB_RECORD_FILE "hdrlib/machinery_test.def"
#define HDRLIB_LAYOUT TestLayout
#define HDRLIB_CLASS TestRec
#define HDRLIB_FAMILY image
#include "hdrlib/fieldgen.inc"

namespace {
using V = std::vector<int>;

// Each case pairs a locator with a revision code and the {offset, length} or three-item result it
// must give; -1 in either place marks an absent field.
TEST(FieldMachinery, LocatorForms) {
  struct Case {
    const char* form;
    FieldLocator loc;
    int code;
    V want;
  };
  const Case cases[] = {
      {"any form, code -1", &TestLayout::fixedI16, -1, {-1, -1}},
      {"fixed place", &TestLayout::fixedI16, 7, {10, 2}},
      {"by revision", &TestLayout::movingU16, 1, {12, 2}},
      {"by revision", &TestLayout::movingU16, 13, {18, 2}},
      {"by revision, other code: newest", &TestLayout::movingU16, 4, {20, 2}},
      {"by revision, code above 15: newest", &TestLayout::movingU16, 16, {20, 2}},
      {"absent keeps its size", &TestLayout::laterI32, 3, {-1, 4}},
      {"size by revision", &TestLayout::grownText, 1, {30, 33}},
      {"size by revision", &TestLayout::grownText, 6, {30, 65}},
      {"from a revision: absent", &TestLayout::fromF32, 7, {-1, -1}},
      {"from a revision", &TestLayout::fromF32, 9, {100, 4}},
      {"from a revision: between codes", &TestLayout::fromF32, 10, {100, 4}},
      {"from a revision: between two places", &TestLayout::fromF32, 12, {-1, -1}},
      {"from a revision: below the bound", &TestLayout::fromF32, 8, {-1, -1}},
      {"from a revision: above 15", &TestLayout::fromF32, 20, {104, 4}},
      {"from a revision: below every code", &TestLayout::fromF32, 0, {-1, -1}},
      {"rest of record", &TestLayout::tail, 1, {1000, 22}},
      {"rest of record", &TestLayout::tail, 15, {1000, 1448}},
      {"rest of record, no section size", &TestLayout::tail, 0, {-1, -1}},
      {"rest of record, no section size", &TestLayout::tail, 16, {-1, -1}},
      {"rest of record, code -1", &TestLayout::tail, -1, {-1, -1}},
      {"three items", &TestLayout::refs, 3, {800, 32, 1}},
      {"three items", &TestLayout::refs, 6, {800, 32, 4}},
  };
  // The form and code are printed on failure because several cases share a form name.
  for (const Case& c : cases) EXPECT_EQ(c.loc(&c.code), c.want) << c.form << ", code " << c.code;
  const int* none = nullptr;
  // A null code pointer is answered like code -1.
  EXPECT_EQ(TestLayout::movingU16(none), (V{-1, -1}));
}

TEST(FieldMachinery, GeneratedAccessorsRoundTrip) {
  for (int order : {0, 1}) {
    SCOPED_TRACE(order);
    // At revision 15, movingU16 lies at offset 20 and fixedI16 at offset 10, which the byte checks
    // after the round trip rely on.
    TestRec r(15, order, true);
    const int16_t i16 = -3;
    const uint16_t u16 = 0xBEEF;
    const int32_t i32 = 0x01020304;
    const float f32 = 2.5f;
    const uint32_t u32 = 0xCAFEF00Du;
    const int64_t i64 = -0x0102030405LL;
    const double f64 = 0.125;
    const KeyList k{7, 9};
    EXPECT_EQ(r.setFixedI16(&i16), 0);
    EXPECT_EQ(r.setMovingU16(&u16), 0);
    EXPECT_EQ(r.setLaterI32(&i32), 0);
    EXPECT_EQ(r.setGrownText(std::string("exam")), 0);
    EXPECT_EQ(r.setFromF32(&f32), 0);
    EXPECT_EQ(r.setPlainU32(&u32), 0);
    EXPECT_EQ(r.setPlainI64(&i64), 0);
    EXPECT_EQ(r.setPlainF64(&f64), 0);
    EXPECT_EQ(r.setFloats({1, 2, 3}), 0);
    EXPECT_EQ(r.setDoubles({-1.5, 4}), 0);
    EXPECT_EQ(r.setShorts({-1, 0, 1}), 0);
    EXPECT_EQ(r.setUshorts({1, 65535}), 0);
    EXPECT_EQ(r.setKeys(&k), 0);
    EXPECT_EQ(r.setChannels(std::vector<ChannelTableEntry>(2)), 0);
    EXPECT_EQ(r.setRefs({"a", "b", "c", "d"}), 0);
    EXPECT_EQ(r.setTail(std::string("zz")), 0);

    EXPECT_EQ(r.fixedI16(), i16);
    EXPECT_EQ(r.movingU16(), u16);
    EXPECT_EQ(r.laterI32(), i32);
    // Text is padded with zero bytes to its revision-15 length of 65.
    EXPECT_EQ(r.grownText(), "exam" + std::string(61, '\0'));
    EXPECT_EQ(r.fromF32(), f32);
    EXPECT_EQ(r.plainU32(), u32);
    EXPECT_EQ(r.plainI64(), i64);
    EXPECT_EQ(r.plainF64(), f64);
    EXPECT_EQ(r.floats(), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(r.doubles(), (std::vector<double>{-1.5, 4}));
    EXPECT_EQ(r.shorts(), (std::vector<int16_t>{-1, 0, 1}));
    EXPECT_EQ(r.ushorts(), (std::vector<uint16_t>{1, 65535}));
    EXPECT_EQ(r.keys().pointer, 9u);
    EXPECT_EQ(r.channels().size(), 2u);
    EXPECT_EQ(r.refs()[3], "d" + std::string(31, '\0'));
    // The tail runs from offset 1000 to the end of the section; the 22-byte tail of code 1 in
    // LocatorForms follows the same rule on a smaller section.
    EXPECT_EQ(r.tail().size(), 1448u);
    EXPECT_EQ(r.bytes().substr(1000, 2), "zz");
    // Fixed and moving fields at their revision-15 places, in the section's order.
    EXPECT_EQ(static_cast<unsigned char>(r.bytes()[20]), order == 0 ? 0xBE : 0xEF);
    // fixedI16 holds -3, that is 0xFFFD, so order 0 puts its high byte first and order 1 its low
    // byte, as 0xBEEF also shows at offset 20.
    EXPECT_EQ(static_cast<unsigned char>(r.bytes()[10]), order == 0 ? 0xFF : 0xFD);
  }
}

// With revision and order -1 and no bytes, every getter gives its kind's failure value and every
// setter returns -1.
TEST(FieldMachinery, UnsetSectionGivesFailureValues) {
  TestRec r(-1, -1, false);
  const int16_t v = 1;
  EXPECT_EQ(r.fixedI16(), -1);
  EXPECT_EQ(r.movingU16(), 65535);
  EXPECT_EQ(r.plainU32(), 4294967295u);
  EXPECT_EQ(r.fromF32(), -1.0f);
  EXPECT_EQ(r.grownText(), "Not Defined");
  EXPECT_EQ(r.floats(), std::vector<float>{-1.0f});
  EXPECT_TRUE(r.channels().empty());
  EXPECT_EQ(r.refs(), std::vector<std::string>{"Not Defined"});
  EXPECT_EQ(r.wide13(), -1);
  // size64 fails with the all-ones 32-bit value, not with -1.
  EXPECT_EQ(r.size64(), 4294967295LL);
  EXPECT_EQ(r.rev1Only(), -1);
  EXPECT_EQ(r.setFixedI16(&v), -1);
  // A revision without bytes fails the same way.
  TestRec blank(15, 0, false);
  // A valid revision is not enough: without bytes, getters and setters fail alike.
  EXPECT_EQ(blank.plainI64(), -1);
  EXPECT_EQ(blank.setWide13(&v), -1);
}

// The overloaded setters write only the width that fits the section's
// revision; the other returns -1 and leaves every byte as it was.
TEST(FieldMachinery, WidthByRevision) {
  // -70000 lies outside the 16-bit range, so only a 32-bit field can hold it.
  const int16_t narrow = -2;
  const int32_t wide = -70000;
  for (int order : {0, 1}) {
    TestRec r13(13, order, true);
    EXPECT_EQ(r13.setWide13(&narrow), -1);
    // The refused write leaves the zero-filled 2048-byte section unchanged.
    EXPECT_EQ(r13.bytes(), std::string(2048, '\0'));
    EXPECT_EQ(r13.setWide13(&wide), 0);
    EXPECT_EQ(r13.wide13(), wide);

    TestRec r11(11, order, true);
    EXPECT_EQ(r11.setWide13(&wide), -1);
    EXPECT_EQ(r11.bytes(), std::string(2048, '\0'));
    EXPECT_EQ(r11.setWide13(&narrow), 0);
    EXPECT_EQ(r11.wide13(), -2);  // widened with its sign
    EXPECT_EQ(r11.bytes().substr(942, 2), std::string(2, '\0'));

    TestRec r15(15, order, true);
    EXPECT_EQ(r15.setWideAfter13(&narrow), -1);
    EXPECT_EQ(r15.setWideAfter13(&wide), 0);
    EXPECT_EQ(r15.wideAfter13(), wide);
    // wideAfter13 keeps the 16-bit width at revision 13 and widens only above it, unlike wide13,
    // which is already 32-bit at revision 13.
    EXPECT_EQ(r13.setWideAfter13(&wide), -1);
    EXPECT_EQ(r13.setWideAfter13(&narrow), 0);
    EXPECT_EQ(r13.wideAfter13(), -2);

    const uint32_t u = 0xFFFFFFFEu;
    const int64_t big = 0x123456789ALL;
    EXPECT_EQ(r13.setSize64(&big), -1);
    EXPECT_EQ(r13.setSize64(&u), 0);
    // 0xFFFFFFFE read through the 64-bit getter stays positive, 4294967294, because it is not
    // sign-extended.
    EXPECT_EQ(r13.size64(), 4294967294LL);  // zero-extended
    EXPECT_EQ(r15.setSize64(&u), -1);
    EXPECT_EQ(r15.setSize64(&big), 0);
    EXPECT_EQ(r15.size64(), big);
  }
}

// rev1Only can be read only at revision 1, while its setter writes at revision 3 as well, and
// setRev1Length is refused there.
TEST(FieldMachinery, RevisionOneOnlyGetter) {
  const int32_t v = 77;
  TestRec r1(1, 0, true), r3(3, 0, true);
  EXPECT_EQ(r1.setRev1Only(&v), 0);
  EXPECT_EQ(r1.rev1Only(), 77);
  EXPECT_EQ(r3.setRev1Only(&v), 0);  // the bytes hold 77, but only revision 1 reads them
  EXPECT_EQ(r3.rev1Only(), -1);
  EXPECT_EQ(r1.setRev1Length(&v), 0);
  EXPECT_EQ(r3.setRev1Length(&v), -1);
}

// allFields holds one row per ROW entry of the record file, in file order, with its name, locator,
// kind and size.
TEST(FieldMachinery, RowList) {
  const std::vector<FieldInfo>& rows = TestLayout::allFields();
  ASSERT_EQ(rows.size(), 21u);
  EXPECT_STREQ(rows[0].name, "fixedI16");
  EXPECT_EQ(rows[0].loc, &TestLayout::fixedI16);
  EXPECT_EQ(rows[0].kind, FieldKind::i16);
  EXPECT_STREQ(rows[14].name, "refs");
  EXPECT_EQ(rows[14].loc, &TestLayout::refs);
  EXPECT_EQ(rows[14].kind, FieldKind::strarr);
  EXPECT_EQ(rows[13].size, 472);
  EXPECT_STREQ(rows[20].name, "tail");
  EXPECT_EQ(rows[20].kind, FieldKind::text);
}
}  // namespace
