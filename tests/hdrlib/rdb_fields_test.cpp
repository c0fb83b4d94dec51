// RDB header: the field table in every raw revision, every accessor in both
// byte orders, the size fields that change width, and the places that move.
#include "raw_record_rows.h"

#include <gtest/gtest.h>

namespace {

using Sec = GERdbHdr;
namespace Lay = RdbHdrLayout;

// One RowCase per field listed in rdbhdr.def, expanded through RAWREC_ROW. The first table test
// requires this to match allFields() in count.
const std::vector<rawrec::RowCase<Sec>> kRows = {
#define ROW RAWREC_ROW
#include "../../hdrlib/records/rdbhdr.def"
#undef ROW
};

// Key 0 of SubSecSz, the RDB header: 2048 bytes up to revision 12 and 4096 in revision 14.
constexpr int kKey = 0;

// Builds a section over rawrec::background bytes of the RDB header's size in that revision. Sec
// takes revision and order by pointer, so the parameters' addresses are passed.
Sec loaded(int rev, int order) {
    return Sec(rawrec::background(rawrec::sectionSize(kKey, rev)), &rev, &order);
}

TEST(RdbHdrTable, FieldsCoverTheRecordInEveryRevision) {
    ASSERT_EQ(Lay::allFields().size(), kRows.size());
    // The name pairs tie each size field to its Deprecated twin, which share bytes up to revision
    // 12.
    rawrec::checkTable(Lay::allFields(), kKey,
                       {{0, 146}, {2, 274}, {4, 290}, {5, 325}, {8, 376}, {10, 381}, {12, 404}, {14, 408}},
                       {{"rhrawsize", "rhrawsizeDeprecated"},
                        {"rhsspsave", "rhsspsaveDeprecated"},
                        {"rhudasave", "rhudasaveDeprecated"}},
                       12);
}

TEST(RdbHdrTable, TailIsAbsentForCodesWithoutAnRdbHeader) {
    // Image codes and the out-of-range code 16 have no RDB header, so tail gives the default
    // location {-1, -1}.
    for (int code : {1, 3, 13, 15, 16}) EXPECT_EQ(Lay::tail(&code), (std::vector<int>{-1, -1})) << code;
}

TEST(RdbHdrFields, EveryFieldRoundTripsInEveryRevisionAndByteOrder) {
    for (int rev : rawrec::kRawRevs)
        for (int order : {0, 1}) rawrec::roundTrip(kRows, kKey, rev, order);
}

// -1 is unset; the other revisions cover the oldest, the last with narrow size fields and the
// newest.
TEST(RdbHdrFields, SectionWithoutBytesReadsFailureValues) {
    for (int rev : {-1, 0, 12, 14}) {
        int order = 1;
        Sec h(&rev, &order);
        const std::set<std::string> sizeFields = {"rhrawsize", "rhsspsave", "rhudasave"};
        for (const auto& row : kRows) {
            // The size fields are left out of the generic failure check because their failure
            // value depends on the revision, as checked just below.
            if (!sizeFields.count(row.name)) {
                EXPECT_TRUE(row.readsFailure(h)) << row.name << " in revision " << rev;
            }
        }
        // The narrow read of the size fields fails as a uint32 and is widened.
        const int64_t fail = rev > 13 ? -1 : 4294967295;
        EXPECT_EQ(h.rhrawsize(), fail) << rev;
        EXPECT_EQ(h.rhsspsave(), fail) << rev;
        EXPECT_EQ(h.rhudasave(), fail) << rev;
    }
}

TEST(RdbHdrFields, SizeFieldsShareTheDeprecatedBytesUpToRevision12) {
    for (int order : {0, 1}) {
        Sec h = loaded(12, order);
        const uint32_t top = 0x80000000u;
        ASSERT_EQ(h.setRhrawsizeDeprecated(&top), 0);
        // Up to revision 12, rhrawsize reads the deprecated 4 bytes unsigned, so 0x80000000 comes
        // back as 2147483648, not as a negative value.
        EXPECT_EQ(h.rhrawsize(), int64_t{2147483648});
        const uint32_t v = 0x81020304u;
        // The non-deprecated setter writes the same 4 bytes, and the deprecated getter sees the
        // value.
        ASSERT_EQ(h.setRhsspsave(&v), 0);
        EXPECT_EQ(h.rhsspsaveDeprecated(), v);
        EXPECT_EQ(h.rhsspsave(), int64_t{v});
        ASSERT_EQ(h.setRhudasave(&v), 0);
        EXPECT_EQ(h.rhudasaveDeprecated(), v);
    }
}

TEST(RdbHdrFields, SizeFieldsAreIndependentOfTheDeprecatedOnesInRevision14) {
    for (int order : {0, 1}) {
        Sec h = loaded(14, order);
        const int64_t big = 0x0102030405060708;
        const uint32_t small = 0x8a0b0c0du;
        ASSERT_EQ(h.setRhrawsize(&big), 0);
        ASSERT_EQ(h.setRhrawsizeDeprecated(&small), 0);
        EXPECT_EQ(h.rhrawsize(), big);
        EXPECT_EQ(h.rhrawsizeDeprecated(), small);
        const std::string& b = h.bytes();
        // In revision 14 the 64-bit field has its own 8 bytes at 1660, apart from the deprecated 4
        // bytes at 116. Both are laid out as rawrec::numberBytes does with its flag true for order
        // 0.
        EXPECT_EQ(b.substr(1660, 8), rawrec::numberBytes(big, order == 0));
        EXPECT_EQ(b.substr(116, 4), rawrec::numberBytes(small, order == 0));
    }
}

// The setter overloads are chosen by pointer type. Revision 12 takes only uint32 and revision 14
// only int64. A refused call returns -1 and leaves every byte unchanged.
TEST(RdbHdrFields, SizeSettersRefuseTheWidthThatDoesNotFitTheRevision) {
    const int64_t wide = 0x1122334455667788;
    const uint32_t narrow = 0x99aabbccu;
    for (int order : {0, 1}) {
        Sec h12 = loaded(12, order);
        const std::string before12 = h12.bytes();
        EXPECT_EQ(h12.setRhrawsize(&wide), -1);
        EXPECT_EQ(h12.setRhsspsave(&wide), -1);
        EXPECT_EQ(h12.setRhudasave(&wide), -1);
        EXPECT_EQ(h12.bytes(), before12);

        Sec h14 = loaded(14, order);
        const std::string before14 = h14.bytes();
        EXPECT_EQ(h14.setRhrawsize(&narrow), -1);
        EXPECT_EQ(h14.setRhsspsave(&narrow), -1);
        EXPECT_EQ(h14.setRhudasave(&narrow), -1);
        EXPECT_EQ(h14.bytes(), before14);
    }
}

// Places of fields that revisions 4, 5 and 14 insert or move.
TEST(RdbHdrLayout, InsertionsAndMovesOfRevisions4To14) {
    // A FieldLocator maps a revision to {offset, size}, with offset -1 where the field is absent
    // in that revision.
    struct Case { FieldLocator loc; const char* name; int rev; std::vector<int> want; };
    // Revision 4 inserts autoNcoilFov at 1208, which pushes teFirstEcho from 1208 to 1212 and
    // rxDisplayFov by 4. Revision 5 inserts fatWaterDualRecon at 1296, moves mfoFiestaReconControl
    // from 1306 to 1298 and moves landmark by 4. The tail always runs to the end of the record:
    // 872+1176 and 1292+756 are 2048, and 2664+1432 is 4096.
    const Case cases[] = {
        {Lay::teFirstEcho, "teFirstEcho", 2, {1208, 4}},
        {Lay::teFirstEcho, "teFirstEcho", 4, {1212, 4}},
        {Lay::autoNcoilFov, "autoNcoilFov", 2, {-1, 4}},
        {Lay::autoNcoilFov, "autoNcoilFov", 4, {1208, 4}},
        {Lay::rxDisplayFov, "rxDisplayFov", 2, {1288, 4}},
        {Lay::rxDisplayFov, "rxDisplayFov", 4, {1292, 4}},
        {Lay::mfoFiestaReconControl, "mfoFiestaReconControl", 4, {1306, 2}},
        {Lay::mfoFiestaReconControl, "mfoFiestaReconControl", 5, {1298, 2}},
        {Lay::fatWaterDualRecon, "fatWaterDualRecon", 4, {-1, 2}},
        {Lay::fatWaterDualRecon, "fatWaterDualRecon", 5, {1296, 2}},
        {Lay::numPassesStored, "numPassesStored", 5, {1310, 2}},
        {Lay::autoPostProcessingOpcode, "autoPostProcessingOpcode", 4, {1296, 2}},
        {Lay::autoPostProcessingOpcode, "autoPostProcessingOpcode", 5, {1300, 2}},
        {Lay::landmark, "landmark", 4, {1340, 4}},
        {Lay::landmark, "landmark", 5, {1344, 4}},
        {Lay::rhrawsize, "rhrawsize", 12, {116, 4}},
        {Lay::rhrawsize, "rhrawsize", 14, {1660, 8}},
        {Lay::rhudasave, "rhudasave", 14, {1676, 8}},
        {Lay::vibrantScans, "vibrantScans", 12, {1660, 2}},
        {Lay::vibrantScans, "vibrantScans", 14, {1684, 2}},
        {Lay::kacqUid, "kacqUid", 14, {1692, 4}},
        {Lay::channelTranslationTable, "channelTranslationTable", 12, {-1, 944}},
        {Lay::channelTranslationTable, "channelTranslationTable", 14, {1696, 944}},
        {Lay::localTxPhasedArrays, "localTxPhasedArrays", 12, {1672, 4}},
        {Lay::localTxPhasedArrays, "localTxPhasedArrays", 14, {2648, 4}},
        {Lay::broadbandExciter, "broadbandExciter", 14, {2656, 4}},
        {Lay::scannerMode, "scannerMode", 12, {1680, 2}},
        {Lay::scannerMode, "scannerMode", 14, {2660, 2}},
        {Lay::tail, "tail", 0, {872, 1176}},
        {Lay::tail, "tail", 2, {1292, 756}},
        {Lay::tail, "tail", 14, {2664, 1432}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.loc(&c.rev), c.want) << c.name << " in revision " << c.rev;
    // Codes outside the raw family take the newest revision's place.
    const int other = 15;
    EXPECT_EQ(Lay::scannerMode(&other), (std::vector<int>{2660, 2}));
}

TEST(RdbHdrFields, RevisionFourReadsTheMovedFieldBehindTheInsertedOne) {
    Sec h = loaded(4, 0);
    const int32_t te = 0x01020304;
    const float fov = 3.5f;
    ASSERT_EQ(h.setTeFirstEcho(&te), 0);
    ASSERT_EQ(h.setAutoNcoilFov(&fov), 0);
    // Order 0 stores 0x01020304 as bytes 01 02 03 04, most significant first.
    EXPECT_EQ(h.bytes().substr(1212, 4), std::string("\x01\x02\x03\x04", 4));
    EXPECT_EQ(h.bytes().substr(1208, 4), rawrec::numberBytes(fov, true));
    EXPECT_EQ(h.teFirstEcho(), te);

    Sec h2 = loaded(2, 0);
    ASSERT_EQ(h2.setTeFirstEcho(&te), 0);
    EXPECT_EQ(h2.bytes().substr(1208, 4), std::string("\x01\x02\x03\x04", 4));
    // Revision 2 has no autoNcoilFov, so its setter refuses and 1208 keeps teFirstEcho.
    EXPECT_EQ(h2.setAutoNcoilFov(&fov), -1);
}

TEST(RdbHdrFields, ChannelTableTakesExactlyFourEntries) {
    Sec h = loaded(14, 1);
    const std::string before = h.bytes();
    for (size_t n : {0u, 3u, 5u}) {
        std::vector<ChannelTableEntry> entries(n);
        // Only exactly four entries are accepted. Fewer or more are refused without writing
        // anything.
        EXPECT_EQ(h.setChannelTranslationTable(entries), -1) << n;
    }
    EXPECT_EQ(h.bytes(), before);
    EXPECT_EQ(h.channelTranslationTable().size(), 4u);
    // Revision 12 has no channel table (offset -1), so the getter returns an empty list.
    EXPECT_TRUE(loaded(12, 1).channelTranslationTable().empty());
}

TEST(RdbHdrFields, TailWritesAtMostItsSize) {
    Sec h = loaded(14, 1);
    const std::string bg = h.bytes();
    // The tail is 1432 bytes. Of 2000 bytes only the first 1432 are written, and the record stays
    // 4096 bytes.
    ASSERT_EQ(h.setTail(std::string(2000, 'x')), 0);
    EXPECT_EQ(h.bytes().substr(0, 2664), bg.substr(0, 2664));
    EXPECT_EQ(h.bytes().substr(2664), std::string(1432, 'x'));
    EXPECT_EQ(h.bytes().size(), 4096u);

    Sec g = loaded(14, 1);
    // A shorter tail overwrites only its own bytes. The getter still returns the full 1432 bytes.
    ASSERT_EQ(g.setTail("abc"), 0);
    EXPECT_EQ(g.bytes().substr(2664, 3), "abc");
    EXPECT_EQ(g.bytes().substr(2667), bg.substr(2667));
    EXPECT_EQ(g.tail().size(), 1432u);
}

}  // namespace
