// Prescan header: the field table in every raw revision, every accessor in
// both byte orders, presence by revision and the field that widens.
#include "raw_record_rows.h"

#include <gtest/gtest.h>

namespace {

using Sec = GEPrescanHdr;
namespace Lay = PrescanLayout;

// Each row of prescan.def becomes a RowCase through RAWREC_ROW. A row's position in this vector
// fixes its seed (index * 3 + 1) in roundTrip, so reordering the table changes the values written.
const std::vector<rawrec::RowCase<Sec>> kRows = {
#define ROW RAWREC_ROW
#include "../../hdrlib/records/prescan.def"
#undef ROW
};

// Index of the prescan record in SubSecSz. sectionSize(kKey, rev) gives its byte length, which is
// zero in revisions 0 to 8.
constexpr int kKey = 9;

// Builds a section filled with the background pattern at the revision's size, so any byte a setter
// writes differs from its neighbours.
Sec loaded(int rev, int order) {
    return Sec(rawrec::background(rawrec::sectionSize(kKey, rev)), &rev, &order);
}

TEST(PrescanTable, FieldsCoverTheRecordInEveryRevision) {
    ASSERT_EQ(Lay::allFields().size(), kRows.size());
    // Two fields already have a place in revisions 0 to 8, although the record is empty there. The
    // counts then grow to 30, 31 and 33. The empty shared set with sharedUpTo -1 allows no overlap
    // in any revision.
    rawrec::checkTable(Lay::allFields(), kKey,
                       {{0, 2}, {2, 2}, {4, 2}, {5, 2}, {8, 2}, {10, 30}, {12, 31}, {14, 33}}, {}, -1);
}

TEST(PrescanFields, EveryFieldRoundTripsInEveryRevisionAndByteOrder) {
    // Revisions 0 to 8 have an empty record: every write is refused, every
    // read gives the failure value (the noise arrays included).
    for (int rev : rawrec::kRawRevs)
        for (int order : {0, 1}) rawrec::roundTrip(kRows, kKey, rev, order);
}

// Fields that a revision brings exist for every code from that revision on.
TEST(PrescanLayout, PresenceByRevision) {
    struct Case { FieldLocator loc; const char* name; int code; std::vector<int> want; };
    const std::vector<int> none{-1, -1};
    // Each case gives the {offset, length} the locator must report for that revision code, and
    // {-1, -1} marks an absent field. The noise arrays are located even at codes 0 and 8, so the
    // record size alone must make their accessors fail there.
    const Case cases[] = {
        {Lay::command, "command", 8, none},
        {Lay::command, "command", 9, none},
        {Lay::command, "command", 10, {0, 4}},
        {Lay::command, "command", 11, {0, 4}},
        {Lay::smartPrescanString, "smartPrescanString", 14, {1372, 52}},
        {Lay::psStdNoise, "psStdNoise", 0, {332, 512}},
        {Lay::psMeanNoise, "psMeanNoise", 8, {844, 512}},
        {Lay::psMeanNoise, "psMeanNoise", 14, {844, 512}},
        {Lay::pscTa, "pscTa", 12, none},
        {Lay::pscTa, "pscTa", 13, none},
        {Lay::pscTa, "pscTa", 14, {1424, 4}},
        {Lay::pscTa, "pscTa", 15, {1424, 4}},
        {Lay::broadBandSelect, "broadBandSelect", 12, none},
        {Lay::broadBandSelect, "broadBandSelect", 14, {1432, 4}},
        {Lay::phaseCorrectionStatus, "phaseCorrectionStatus", 10, none},
        {Lay::phaseCorrectionStatus, "phaseCorrectionStatus", 11, none},
        {Lay::phaseCorrectionStatus, "phaseCorrectionStatus", 12, {1424, 2}},
        // Between its two places the field has none.
        {Lay::phaseCorrectionStatus, "phaseCorrectionStatus", 13, none},
        {Lay::phaseCorrectionStatus, "phaseCorrectionStatus", 14, {1428, 4}},
        {Lay::phaseCorrectionStatus, "phaseCorrectionStatus", 15, {1428, 4}},
        {Lay::tail, "tail", 8, none},
        {Lay::tail, "tail", 10, {1424, 76}},
        {Lay::tail, "tail", 12, {1426, 74}},
        {Lay::tail, "tail", 14, {1436, 64}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.loc(&c.code), c.want) << c.name << " for code " << c.code;
}

TEST(PrescanFields, EmptyRecordRefusesEvenAFullNoiseArray) {
    Sec h = loaded(8, 1);
    EXPECT_EQ(h.byteLength(), 0);
    // 128 floats are exactly the 512 bytes psMeanNoise is located at. The refusal therefore comes
    // from the empty record, not a length mismatch, and the read gives the one-element {-1}
    // failure vector.
    const std::vector<float> noise(128, 1.5f);
    EXPECT_EQ(h.setPsMeanNoise(noise), -1);
    EXPECT_EQ(h.psMeanNoise(), std::vector<float>{-1.0f});
}

// The status is an int16 at 1424 in revision 12 and an int32 at 1428 from revision 14. In each
// revision only the matching width is accepted, and a refused write leaves every byte as it was.
TEST(PrescanFields, PhaseCorrectionStatusWidthFollowsTheRevision) {
    for (int order : {0, 1}) {
        SCOPED_TRACE(order);
        const int16_t narrow = -2;
        const int32_t wide = -0x01020304;

        Sec h12 = loaded(12, order);
        ASSERT_EQ(h12.setPhaseCorrectionStatus(&narrow), 0);
        EXPECT_EQ(h12.phaseCorrectionStatus(), -2);
        // Order 0 means big-endian data, so numberBytes reverses the host bytes.
        EXPECT_EQ(h12.bytes().substr(1424, 2), rawrec::numberBytes(narrow, order == 0));
        const std::string before12 = h12.bytes();
        EXPECT_EQ(h12.setPhaseCorrectionStatus(&wide), -1);  // would spill into the tail
        EXPECT_EQ(h12.bytes(), before12);

        Sec h14 = loaded(14, order);
        ASSERT_EQ(h14.setPhaseCorrectionStatus(&wide), 0);
        EXPECT_EQ(h14.phaseCorrectionStatus(), wide);
        EXPECT_EQ(h14.bytes().substr(1428, 4), rawrec::numberBytes(wide, order == 0));
        const std::string before14 = h14.bytes();
        EXPECT_EQ(h14.setPhaseCorrectionStatus(&narrow), -1);
        EXPECT_EQ(h14.bytes(), before14);

        Sec h10 = loaded(10, order);
        // Revision 10 has no status field at all, so the getter gives -1 and both widths are
        // refused.
        EXPECT_EQ(h10.phaseCorrectionStatus(), -1);
        EXPECT_EQ(h10.setPhaseCorrectionStatus(&narrow), -1);
        EXPECT_EQ(h10.setPhaseCorrectionStatus(&wide), -1);
    }
}

}  // namespace
