// Generic typed field access: values and bytes in both byte orders, failure
// values, and the bounds every access keeps.
#include <gtest/gtest.h>

#include <cstring>

#include "hdrlib/hdrlib.h"

namespace {
// A fixed-place locator; {-1, -1} for revision -1.
template <int Off, int Size, int Count = -2> std::vector<int> at(const int* code) {
  // Builds a locator from template constants. Revision -1 gives {-1, -1}; Count -2 means "no third
  // element", while string arrays pass their item count as the third.
  if (*code == -1) return {-1, -1};
  if (Count != -2) return {Off, Size, Count};
  return {Off, Size};
}

// Every section in these tests is 2068 bytes long at this revision.
const int kImg1 = 1;  // histogram revision: 2068 bytes
constexpr int kLen = 2068;

// A loaded histogram section of byte order `order`, bytes filled with `fill`.
GEHistData section(int order, char fill = '\0') { return GEHistData(std::string(kLen, fill), &kImg1, &order); }

// Lowercase hex, two digits per byte, high nibble first: '\x5a' becomes "5a".
std::string hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// Writes at offset 100 in a section filled with 0x5a, so any stray write shows in the bytes on
// either side.
template <class T> void roundTrip(T value, const std::string& bigEndianHex) {
  for (int order : {0, 1}) {
    GEHistData s = section(order, '\x5a');
    ASSERT_EQ(s.set<T>(&at<100, sizeof(T)>, &value), 0);
    std::string want = bigEndianHex;
    if (order == 1) {  // little-endian: the same bytes reversed
      std::string rev;
      // Reverses hex digit pairs, for example "0001" becomes "0100". The unsigned i steps down by
      // 2 and the loop ends when it reaches 0.
      for (std::size_t i = want.size(); i >= 2; i -= 2) rev += want.substr(i - 2, 2);
      want = rev;
    }
    EXPECT_EQ(hex(s.bytes().substr(100, sizeof(T))), want) << "order " << order;
    EXPECT_EQ(s.bytes()[99], '\x5a');
    EXPECT_EQ(s.bytes()[100 + sizeof(T)], '\x5a');
    EXPECT_EQ(s.get<T>(&at<100, sizeof(T)>), value) << "order " << order;
  }
}

TEST(TypedAccess, ScalarsInBothByteOrders) {
  roundTrip<int16_t>(1, "0001");
  roundTrip<int16_t>(-2, "fffe");
  roundTrip<uint16_t>(0xABCD, "abcd");
  roundTrip<int32_t>(0x01020304, "01020304");
  roundTrip<uint32_t>(0xA1B2C3D4u, "a1b2c3d4");
  roundTrip<int64_t>(0x0102030405060708LL, "0102030405060708");
  roundTrip<float>(1.5f, "3fc00000");
  roundTrip<double>(-2.0, "c000000000000000");
}

// Every getter's not-defined value and every setter's -1 on a section.
void expectAllFail(GESubSec& s) {
  // The starting values differ from the failure values, so a failed call cannot pass unnoticed.
  int16_t i16 = 1;
  float f = 1;
  KeyList k{1, 2};
  // Failure values: -1 for signed and floating types, all ones for unsigned, "Not Defined" for
  // text and a key list of length 0.
  EXPECT_EQ(s.get<int16_t>(&at<0, 2>), -1);
  EXPECT_EQ(s.get<uint16_t>(&at<0, 2>), 0xFFFF);
  EXPECT_EQ(s.get<int32_t>(&at<0, 4>), -1);
  EXPECT_EQ(s.get<uint32_t>(&at<0, 4>), 0xFFFFFFFFu);
  EXPECT_EQ(s.get<int64_t>(&at<0, 8>), -1);
  EXPECT_EQ(s.get<float>(&at<0, 4>), -1.0f);
  EXPECT_EQ(s.get<double>(&at<0, 8>), -1.0);
  EXPECT_EQ(s.get<std::string>(&at<0, 8>), "Not Defined");
  EXPECT_EQ(s.get<KeyList>(&at<0, 8>).length, 0u);
  // Vector reads fail as a single not-defined element, except the channel table, which fails as an
  // empty vector.
  EXPECT_EQ(s.getbuf<int16_t>(&at<0, 8>), std::vector<int16_t>{-1});
  EXPECT_EQ(s.getbuf<uint16_t>(&at<0, 8>), std::vector<uint16_t>{0xFFFF});
  EXPECT_EQ(s.getbuf<float>(&at<0, 8>), std::vector<float>{-1.0f});
  EXPECT_EQ(s.getbuf<double>(&at<0, 8>), std::vector<double>{-1.0});
  EXPECT_TRUE(s.getbuf<ChannelTableEntry>(&at<0, 236>).empty());
  EXPECT_EQ(s.getbuf<std::string>(&at<0, 32, 2>), std::vector<std::string>{"Not Defined"});
  const int zero = 0;
  EXPECT_EQ(s.getAt<uint32_t>(&zero), 0xFFFFFFFFu);
  EXPECT_EQ(s.getAt<int16_t>(&zero), -1);
  EXPECT_EQ(s.set<int16_t>(&at<0, 2>, &i16), -1);
  EXPECT_EQ(s.set<float>(&at<0, 4>, &f), -1);
  EXPECT_EQ(s.set(&at<0, 8>, std::string("abc")), -1);
  EXPECT_EQ(s.set<KeyList>(&at<0, 8>, &k), -1);
  EXPECT_EQ(s.writebuf<float>(&at<0, 8>, {1, 2}), -1);
  EXPECT_EQ(s.writebufAt<int16_t>(&zero, {1}), -1);
  EXPECT_EQ(s.writebuf<ChannelTableEntry>(&at<0, 236>, std::vector<ChannelTableEntry>(1)), -1);
  EXPECT_EQ(s.writebuf<std::string>(&at<0, 32, 1>, {"x"}), -1);
}

// A section without bytes fails every access without a word on stderr.
TEST(TypedAccess, SectionWithoutBytesFailsSilently) {
  const int order = 0;
  GEHistData blank(std::string(), &kImg1, &order);
  testing::internal::CaptureStderr();
  expectAllFail(blank);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(TypedAccess, RevisionMinusOneFails) {
  GEHistData s = section(1);
  const int none = -1;
  // init with -1 leaves revision -1, and init always drops the bytes too.
  ASSERT_EQ(s.init(&none, &none), 0);
  expectAllFail(s);
}

// Absent fields (offset -1) and places beyond the section's end.
template <int Off> void expectPlaceFails() {
  // The 0x11 fill lets the final compare catch any write.
  GEHistData s = section(1, '\x11');
  int32_t v = 7;
  EXPECT_EQ(s.get<float>(&at<Off, 4>), -1.0f);
  EXPECT_EQ(s.get<uint16_t>(&at<Off, 2>), 0xFFFF);
  EXPECT_EQ(s.getbuf<int16_t>(&at<Off, 4>), std::vector<int16_t>{-1});
  EXPECT_EQ(s.get<std::string>(&at<Off, 4>), "Not Defined");
  // A failed key-list read has pointer 0 as well as length 0.
  EXPECT_EQ(s.get<KeyList>(&at<Off, 8>).pointer, 0u);
  EXPECT_TRUE(s.getbuf<ChannelTableEntry>(&at<Off, 236>).empty());
  EXPECT_EQ(s.set<int32_t>(&at<Off, 4>, &v), -1);
  EXPECT_EQ(s.bytes(), std::string(kLen, '\x11'));
}

TEST(TypedAccess, AbsentOrUnreachableFields) {
  expectPlaceFails<-1>();
  // kLen + 1 lies past the end; kLen itself still positions successfully, as NumericVectors shows.
  expectPlaceFails<kLen + 1>();
  expectPlaceFails<-2>();  // any negative offset is a failed access
  expectPlaceFails<-100000>();
}

TEST(TypedAccess, ScalarWidthIsTheValueType) {
  GEHistData s = section(1, '\x33');
  const int16_t v = 0x0102;
  // The value type sets the width: order 1 writes 0x0102 little-endian as "0201", and the other
  // two bytes keep 0x33.
  ASSERT_EQ(s.set<int16_t>(&at<10, 4>, &v), 0);  // a 4-byte field: only 2 bytes change
  EXPECT_EQ(hex(s.bytes().substr(10, 4)), "02013333");
}

TEST(TypedAccess, WritesNeverGrowTheSection) {
  GEHistData s = section(0, '\x44');
  const std::string before = s.bytes();
  const int32_t i32 = 5;
  const double d = 1.0;
  const KeyList k{1, 2};
  // Scalars, text and key lists that do not fit whole are refused without writing any byte.
  EXPECT_EQ(s.set<int32_t>(&at<kLen - 2, 4>, &i32), -1);
  EXPECT_EQ(s.set<double>(&at<kLen - 4, 8>, &d), -1);
  EXPECT_EQ(s.set<int32_t>(&at<kLen, 4>, &i32), -1);
  EXPECT_EQ(s.set(&at<kLen - 3, 8>, std::string("abcdefgh")), -1);
  EXPECT_EQ(s.set<KeyList>(&at<kLen - 6, 8>, &k), -1);  // no half-written key list
  EXPECT_EQ(s.writebuf<ChannelTableEntry>(&at<kLen - 100, 236>, std::vector<ChannelTableEntry>(1)), -1);
  EXPECT_EQ(s.bytes(), before);
  EXPECT_EQ(s.byteLength(), kLen);

  // A vector write keeps the elements that fit and stops at the first that does not.
  EXPECT_EQ(s.writebuf<int16_t>(&at<kLen - 4, 6>, {0x0102, 0x0304, 0x0506}), -1);
  EXPECT_EQ(s.byteLength(), kLen);
  EXPECT_EQ(hex(s.bytes().substr(kLen - 6)), "444401020304");
  // The same for the string array.
  GEHistData t = section(0, '\x44');
  // The first 32-byte slot ends at kLen-4; the second slot would pass the end, so the last 4 bytes
  // keep 0x44.
  EXPECT_EQ(t.writebuf<std::string>(&at<kLen - 36, 32, 2>, {"first", "second"}), -1);
  EXPECT_EQ(t.bytes().substr(kLen - 36, 5), "first");
  EXPECT_EQ(t.bytes().substr(kLen - 4), std::string(4, '\x44'));
  EXPECT_EQ(t.byteLength(), kLen);
}

TEST(TypedAccess, NegativeSizesFail) {
  GEHistData s = section(1, '\x01');
  const int16_t v = 3;
  const int off = 8, negative = -8;
  // A negative size or count fails every access and changes no byte.
  EXPECT_EQ(s.set<int16_t>(&at<8, -4>, &v), -1);
  EXPECT_EQ(s.set(&at<8, -4>, std::string("ab")), -1);
  EXPECT_EQ(s.get<std::string>(&at<8, -5>), "Not Defined");
  EXPECT_EQ(s.getbuf<float>(&at<8, -8>), std::vector<float>{-1.0f});
  EXPECT_EQ(s.writebuf<float>(&at<8, -8>, {}), -1);
  EXPECT_EQ(s.getbufAt<float>(&off, &negative), std::vector<float>{-1.0f});
  EXPECT_EQ(s.getbuf<std::string>(&at<8, 32, -3>), std::vector<std::string>{"Not Defined"});
  EXPECT_EQ(s.writebuf<std::string>(&at<8, -32, 1>, {"a"}), -1);
  EXPECT_EQ(s.bytes(), std::string(kLen, '\x01'));
}

TEST(TypedAccess, NumericVectors) {
  GEHistData s = section(0);
  testing::internal::CaptureStderr();
  // Nine floats into a 40-byte field (room for ten) gives a warning, -1 and no write.
  EXPECT_EQ(s.writebuf<float>(&at<40, 40>, std::vector<float>(9, 1.0f)), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "GESubSec::writebuf: warning, sizes do not match!\n");
  EXPECT_EQ(s.bytes(), std::string(kLen, '\0'));
  const std::vector<float> ten{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(s.writebuf<float>(&at<40, 40>, ten), 0);
  // Order 0 is big-endian: 1.0f is 3f800000 and 2.0f is 40000000.
  EXPECT_EQ(hex(s.bytes().substr(40, 8)), "3f80000040000000");
  EXPECT_EQ(s.getbuf<float>(&at<40, 40>), ten);
  EXPECT_EQ(s.writebuf<double>(&at<100, 16>, {1.0, -1.0}), 0);
  EXPECT_EQ(s.getbuf<double>(&at<100, 16>), (std::vector<double>{1.0, -1.0}));
  EXPECT_EQ(s.writebuf<uint16_t>(&at<200, 5>, {0x1234, 0xFEDC}), 0);  // 5 / 2 = 2 elements
  EXPECT_EQ(hex(s.bytes().substr(200, 4)), "1234fedc");
  EXPECT_EQ(s.getbuf<uint16_t>(&at<200, 5>), (std::vector<uint16_t>{0x1234, 0xFEDC}));
  // Size 0 gives an empty vector, not the not-defined element.
  EXPECT_TRUE(s.getbuf<float>(&at<40, 0>).empty());  // size 0: empty, not {-1}
  // Elements past the end keep the not-defined value.
  EXPECT_EQ(s.getbuf<int16_t>(&at<kLen - 2, 6>), (std::vector<int16_t>{0, -1, -1}));
  // Positioning at the very end succeeds, so every element is unreadable;
  // one byte further the positioning itself fails.
  EXPECT_EQ(s.getbuf<int16_t>(&at<kLen, 4>), (std::vector<int16_t>{-1, -1}));
  EXPECT_EQ(s.getbuf<int16_t>(&at<kLen + 1, 4>), std::vector<int16_t>{-1});
  EXPECT_TRUE(s.getbuf<float>(&at<kLen, 0>).empty());
}

TEST(TypedAccess, ExplicitOffsetForms) {
  GEHistData s = section(0);
  const int off = 48, three = 12, beyond = kLen + 4, none = -1;
  // The explicit-offset write takes its length from the vector alone: one uint32 here, three
  // floats below.
  EXPECT_EQ(s.writebufAt<uint32_t>(&off, {0xDEADBEEF}), 0);
  EXPECT_EQ(hex(s.bytes().substr(48, 4)), "deadbeef");
  EXPECT_EQ(s.getAt<uint32_t>(&off), 0xDEADBEEFu);
  // Reads the first two bytes, 0xDEAD, in big-endian order.
  EXPECT_EQ(s.getAt<int16_t>(&off), static_cast<int16_t>(0xDEAD));
  EXPECT_EQ(s.writebufAt<float>(&off, {1.0f, 2.0f, 3.0f}), 0);
  EXPECT_EQ(s.getbufAt<float>(&off, &three), (std::vector<float>{1.0f, 2.0f, 3.0f}));
  // An empty write succeeds inside the section but fails past the end; offset -1 always fails.
  EXPECT_EQ(s.writebufAt<float>(&off, {}), 0);
  EXPECT_EQ(s.writebufAt<int16_t>(&beyond, {}), -1);
  EXPECT_EQ(s.writebufAt<int16_t>(&none, {1}), -1);
  EXPECT_EQ(s.getAt<int16_t>(&none), -1);
  EXPECT_EQ(s.getbufAt<float>(&beyond, &three), std::vector<float>{-1.0f});
}

TEST(TypedAccess, Text) {
  GEHistData s = section(0, '.');
  // Only the string's own bytes are copied; longer text is cut to the field size.
  EXPECT_EQ(s.set(&at<16, 8>, std::string("abc")), 0);  // no padding, no NUL
  EXPECT_EQ(s.get<std::string>(&at<16, 8>), "abc.....");
  EXPECT_EQ(s.set(&at<16, 4>, std::string("longer than the field")), 0);
  EXPECT_EQ(s.get<std::string>(&at<16, 8>), "long....");
  // Embedded NUL bytes are kept on both write and read.
  const std::string withNul("a\0b", 3);
  EXPECT_EQ(s.set(&at<30, 3>, withNul), 0);
  EXPECT_EQ(s.get<std::string>(&at<30, 3>), withNul);
  // A read that passes the end fails, but zero bytes at the very end read as an empty string.
  EXPECT_EQ(s.get<std::string>(&at<kLen - 4, 8>), "Not Defined");  // short read
  EXPECT_EQ(s.get<std::string>(&at<kLen, 0>), "");
  // The text setter also answers to its kind's name.
  EXPECT_EQ(s.set<std::string>(&at<40, 6>, std::string("xyz")), 0);
  EXPECT_EQ(s.get<std::string>(&at<40, 6>), "xyz...");
  EXPECT_EQ(s.set<std::string>(&at<kLen + 1, 6>, std::string("xyz")), -1);
}

TEST(TypedAccess, KeyList) {
  for (int order : {0, 1}) {
    GEHistData s = section(order);
    const KeyList k{0x01020304, 0x0A0B0C0D};
    // Two 32-bit words, each in the section's byte order; reads need a size of exactly 8.
    EXPECT_EQ(s.set<KeyList>(&at<20, 4>, &k), 0);  // writes 8 bytes whatever the size
    EXPECT_EQ(hex(s.bytes().substr(20, 8)), order == 0 ? "010203040a0b0c0d" : "040302010d0c0b0a");
    const KeyList got = s.get<KeyList>(&at<20, 8>);
    EXPECT_EQ(got.length, k.length);
    EXPECT_EQ(got.pointer, k.pointer);
    EXPECT_EQ(s.get<KeyList>(&at<20, 4>).length, 0u);  // size must be 8
    EXPECT_EQ(s.get<KeyList>(&at<kLen - 4, 8>).length, 0u);
  }
}

// Builds entries that differ by seed, so a mix-up between entries or bytes shows.
ChannelTableEntry entry(int seed) {
  ChannelTableEntry e{};
  std::snprintf(e.logicalCoilName, sizeof e.logicalCoilName, "logical %d", seed);
  std::snprintf(e.clinicalCoilName, sizeof e.clinicalCoilName, "clinical %d", seed);
  // Seed 2 gives 0x11223346, the value checked at byte 1396.
  e.coilParamUid = 0x11223344u + static_cast<uint32_t>(seed);
  e.coilConnector = -seed;
  e.activeConfig = 0xA0B0C0D0u;
  // Seed 2 puts 200, which is 0x00c8, in the map's first element.
  for (int i = 0; i < 32; ++i) e.channelMap[i] = static_cast<int16_t>(seed * 100 + i);
  return e;
}

TEST(TypedAccess, ChannelTable) {
  EXPECT_EQ(sizeof(ChannelTableEntry), 236u);
  for (int order : {0, 1}) {
    GEHistData s = section(order);
    const std::vector<ChannelTableEntry> two{entry(1), entry(2)};
    // Three entries into room for two fail with nothing written.
    EXPECT_EQ(s.writebuf<ChannelTableEntry>(&at<1000, 472>, std::vector<ChannelTableEntry>(3)), -1);
    EXPECT_EQ(s.bytes(), std::string(kLen, '\0'));
    EXPECT_EQ(s.writebuf<ChannelTableEntry>(&at<1000, 470>, two), -1);  // not a multiple of 236
    ASSERT_EQ(s.writebuf<ChannelTableEntry>(&at<1000, 472>, two), 0);
    // The second entry's coilParamUid at 1000 + 236 + 160, the map's first element at + 172.
    EXPECT_EQ(hex(s.bytes().substr(1396, 4)), order == 0 ? "11223346" : "46332211");
    EXPECT_EQ(hex(s.bytes().substr(1408, 2)), order == 0 ? "00c8" : "c800");
    EXPECT_EQ(s.bytes().substr(1000, 9), "logical 1");
    const std::vector<ChannelTableEntry> got = s.getbuf<ChannelTableEntry>(&at<1000, 472>);
    ASSERT_EQ(got.size(), 2u);
    // Byte-for-byte equality in both orders shows that the read undoes the swapping of every
    // field.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(std::memcmp(&got[i], &two[i], sizeof two[i]), 0);
    // 400 is not a multiple of 236, so the read gives nothing.
    EXPECT_TRUE(s.getbuf<ChannelTableEntry>(&at<1000, 400>).empty());
  }
}

TEST(TypedAccess, StringArray) {
  GEHistData s = section(0, '-');
  // The count caps the write at one slot; "one" is not padded and byte 96 onward stays '-'.
  EXPECT_EQ(s.writebuf<std::string>(&at<64, 32, 1>, {"one", "two", "three", "four"}), 0);
  EXPECT_EQ(s.bytes().substr(64, 32), "one" + std::string(29, '-'));
  EXPECT_EQ(s.bytes().substr(96, 3), "---");
  // Two strings for four slots: the 40-character one is cut to 32, and slots 3 and 4 keep their
  // bytes.
  EXPECT_EQ(s.writebuf<std::string>(&at<64, 32, 4>, {"0123456789", std::string(40, 'x')}), 0);
  EXPECT_EQ(s.bytes().substr(64, 32), "0123456789" + std::string(22, '-'));
  EXPECT_EQ(s.bytes().substr(96, 33), std::string(32, 'x') + "-");
  // An empty list succeeds without touching the slots.
  EXPECT_EQ(s.writebuf<std::string>(&at<64, 32, 4>, {}), 0);
  const std::vector<std::string> got = s.getbuf<std::string>(&at<64, 32, 4>);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[1], std::string(32, 'x'));
  EXPECT_EQ(got[3], std::string(32, '-'));
  EXPECT_EQ(s.getbuf<std::string>(&at<64, 32>), std::vector<std::string>{"Not Defined"});  // two items
  // Two 32-byte items need 64 bytes but only 40 remain, so the whole read fails.
  EXPECT_EQ(s.getbuf<std::string>(&at<kLen - 40, 32, 2>), std::vector<std::string>{"Not Defined"});
}
}  // namespace
