// The line forms and text helpers of the report, with their special cases.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "hdrinfo/lineforms.h"

namespace {

using namespace lineform;

// Runs the given writer against a fresh ostringstream and returns everything it wrote. Each case
// can then compare a whole line form, trailing newline included.
template <class F>
std::string out(F&& f) {
  std::ostringstream os;
  f(os);
  return os.str();
}

// The inputs are built with an explicit length so that embedded NULs survive. Text stops at the
// first NUL, so a leading NUL gives "". A caret becomes a space. Bytes below 0x20, 0x7f and bytes
// above 0x7f become '_'. Printable ASCII such as '~', '!' and '}' passes unchanged.
TEST(CleanField, CutsAtNulAndReplacesControlBytesAndCarets) {
  const struct {
    std::string in, want;
  } cases[] = {
      {std::string("A^B\x01", 4), "A B_"},
      {std::string("\0ABC", 4), ""},
      {std::string("ab\0cd", 5), "ab"},
      {"x\x7f\x80\xff\x1fy", "x____y"},
      {"~ !}", "~ !}"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanField(c.in), c.want) << c.in;
}

// Each byte holds two 4-bit codes, high half first. For example, 0x2B gives codes 2 and 11,
// printed "1" and "."; 0x34 gives "2" and "3". The next byte, 0x00, ends the text, giving "1.23".
TEST(UnpackUid, TwoCodesPerByteUntilCodeZero) {
  const struct {
    std::string in, want;
  } cases[] = {
      {std::string("\x2B\x34\x00", 3), "1.23"},
      {std::string("\x00\x12", 2), ""},
      {"\x12\xCD\xEF\xBA", "01;<=>.9"},  // no zero half: two characters per byte
      {std::string("\x21\x50", 2), "104"},  // a zero low half ends the text mid-byte
  };
  for (const auto& c : cases) EXPECT_EQ(unpackUid(c.in), c.want);
}

// Floats print with the stream's default six significant digits, so 1234567.0f becomes 1.23457e+06
// and -1.0 becomes -1.
TEST(LineForms, NumbersUseDefaultStreamFormatting) {
  EXPECT_EQ(out([](auto& os) { number(os, "a: ", int16_t{-2}); }), "a: -2\n");
  EXPECT_EQ(out([](auto& os) { number(os, "a: ", uint16_t{65535}); }), "a: 65535\n");
  EXPECT_EQ(out([](auto& os) { number(os, "a: ", uint32_t{4294967295u}); }), "a: 4294967295\n");
  EXPECT_EQ(out([](auto& os) { number(os, "a: ", int64_t{-5000000000LL}); }), "a: -5000000000\n");
  EXPECT_EQ(out([](auto& os) { number(os, "a: ", 1234567.0f); }), "a: 1.23457e+06\n");
  EXPECT_EQ(out([](auto& os) { number(os, "a: ", 0.1f); }), "a: 0.1\n");
  EXPECT_EQ(out([](auto& os) { number(os, "a: ", -1.0); }), "a: -1\n");
  // numberI32 prints its unsigned argument as a signed 32-bit value, so 2^31 comes out as
  // -2147483648.
  EXPECT_EQ(out([](auto& os) { numberI32(os, "f: ", uint32_t{2147483648u}); }), "f: -2147483648\n");
}

// text stops at the NUL. rawText writes all five bytes unchanged, giving 3 + 5 + 1 = 9 characters.
// rawTextBelow ends the label line and then indents the bytes by five spaces, giving 3 + 1 + 5 + 5
// + 1 = 15.
TEST(LineForms, TextForms) {
  const std::string field("ab\0\x01z", 5);
  EXPECT_EQ(out([&](auto& os) { text(os, "t: ", field); }), "t: ab\n");
  EXPECT_EQ(out([&](auto& os) { rawText(os, "t: ", field); }), std::string("t: ab\0\x01z\n", 9));
  EXPECT_EQ(out([&](auto& os) { rawTextBelow(os, "t: ", field); }), std::string("t: \n     ab\0\x01z\n", 15));
  EXPECT_EQ(out([](auto& os) { uid(os, "u: ", std::string("\x2B\x34\x00", 3)); }), "u: 1.23\n");
}

TEST(LineForms, TimeStampsUseCtimeInLocalTime) {
  // The test environment fixes TZ=UTC.
  EXPECT_EQ(out([](auto& os) { ctimeLine(os, "t: ", 0); }), "t: Thu Jan  1 00:00:00 1970\n");
  // One second before the epoch still formats, in 1969.
  EXPECT_EQ(out([](auto& os) { ctimeLine(os, "t: ", -1); }), "t: Wed Dec 31 23:59:59 1969\n");
  // stamp puts the raw seconds in parentheses before the ctime text.
  EXPECT_EQ(out([](auto& os) { stamp(os, "s: ", 1000000000); }), "s: (1000000000) Sun Sep  9 01:46:40 2001\n");
  // A ctime that fails prints an empty stamp; the line still ends.
  EXPECT_EQ(out([](auto& os) {
              os << "t: ";
              putCtime(os, nullptr);
            }),
            "t: \n");
}

// withReference always appends the reference in parentheses. lengthRef appends it only when it
// differs from the value, so 114 against 114 prints plain "114".
TEST(LineForms, ReferenceForms) {
  EXPECT_EQ(out([](auto& os) { withReference(os, "d: ", int32_t{-1}, 5252); }), "d: -1 (5252)\n");
  EXPECT_EQ(out([](auto& os) { withReference(os, "d: ", int32_t{156}, 156); }), "d: 156 (156)\n");
  EXPECT_EQ(out([](auto& os) { lengthRef(os, "l: ", int32_t{-1}, 1040); }), "l: -1 (1040)\n");
  EXPECT_EQ(out([](auto& os) { lengthRef(os, "l: ", int32_t{114}, 114); }), "l: 114\n");
}

TEST(LineForms, TripleAndEcho) {
  // The label carries the opening parenthesis and the form closes it, with the values joined by ",
  // ".
  EXPECT_EQ(out([](auto& os) { triple(os, "c: (", 1.5f, -2.0f, 0.25f); }), "c: (1.5, -2, 0.25)\n");
  EXPECT_EQ(out([](auto& os) { echo(os, "e: ", 0.5f, 2.0f, uint16_t{65535}, int16_t{-3}); }),
            "e: 0.5, 2, 65535, -3\n");
}

// The element count goes between the two labels, so two values give "Corr 2 SAR: [". An empty
// vector gives a count of 0 and "[]".
TEST(LineForms, Lists) {
  EXPECT_EQ(out([](auto& os) { countedList(os, "Corr ", " SAR: [", std::vector<float>{1.5f, 2.0f}); }),
            "Corr 2 SAR: [1.5, 2]\n");
  EXPECT_EQ(out([](auto& os) { countedList(os, "Shim FOV (", " terms): [", std::vector<float>{}); }),
            "Shim FOV (0 terms): []\n");
  EXPECT_EQ(out([](auto& os) { list(os, "p: ", std::vector<double>{0.125, -1}); }), "p: [0.125, -1]\n");
  EXPECT_EQ(out([](auto& os) { list(os, "p: ", std::vector<double>{}); }), "p: []\n");
}

// Values are grouped by index, one triple from the three arrays at each index.
TEST(LineForms, ShimCentresStopAtTheShortestArray) {
  EXPECT_EQ(out([](auto& os) {
              shimCentres(os, "S (", " terms): ", std::vector<float>{1, 2}, std::vector<float>{3, 4},
                          std::vector<float>{5, 6});
            }),
            "S (2 terms): [1, 3, 5], [2, 4, 6]\n");
  // The second array has one value, so only one triple is printed, while the count shown stays 2.
  EXPECT_EQ(out([](auto& os) {
              shimCentres(os, "S (", " terms): ", std::vector<float>{1, 2}, std::vector<float>{-1},
                          std::vector<float>{5, 6});
            }),
            "S (2 terms): [1, -1, 5]\n");
}

TEST(LineForms, ReceiverPairs) {
  // Consecutive values form recs/rece pairs, numbered by pair, each on its own indented line below
  // the label line.
  EXPECT_EQ(out([](auto& os) { receiverPairs(os, "r: ", std::vector<int16_t>{0, 7, 8, 15, -1, -2, 3, 4}); }),
            "r: \n  recs[0]: 0, rece[0]: 7\n  recs[1]: 8, rece[1]: 15\n  recs[2]: -1, rece[2]: -2\n"
            "  recs[3]: 3, rece[3]: 4\n");
  // A failed read (one value) gives no pair; an odd count drops the last value.
  EXPECT_EQ(out([](auto& os) { receiverPairs(os, "r: ", std::vector<int16_t>{-1}); }), "r: \n");
  EXPECT_EQ(out([](auto& os) { receiverPairs(os, "r: ", std::vector<int16_t>{1, 2, 3}); }),
            "r: \n  recs[0]: 1, rece[0]: 2\n");
}

// A weight is 1/s² and its share is weight / sum × 100. Here 0.25 / 4.25 gives 5.88235% and 4 /
// 4.25 gives 94.1176%. Entries with s equal to 0 or 1 are neither printed nor counted.
TEST(LineForms, NoiseLinesGiveInverseVarianceShares) {
  // s = 2 and s = 0.5: weights 0.25 and 4, sum 4.25.
  EXPECT_EQ(out([](auto& os) {
              noise(os, "n: ", std::vector<float>{10, 20, 30, 40}, std::vector<float>{2, 0, 0.5f, 1});
            }),
            "n: \n rec[0]: 10 +/- 2 (5.88235%)\n rec[2]: 30 +/- 0.5 (94.1176%)\n");
  EXPECT_EQ(out([](auto& os) { noise(os, "n: ", std::vector<float>{1, 2}, std::vector<float>{0, 1}); }), "n: \n");
  // Never past the shorter array (a failed mean read gives one value).
  EXPECT_EQ(out([](auto& os) { noise(os, "n: ", std::vector<float>{-1}, std::vector<float>{2, 2}); }),
            "n: \n rec[0]: -1 +/- 2 (50%)\n");
}

// Value-initialisation leaves every field that is not set at zero, which the Entry 2 expectation
// relies on. strncpy is bounded by each field's size.
ChannelTableEntry entry(const char* logical, const char* clinical) {
  ChannelTableEntry e{};
  std::strncpy(e.logicalCoilName, logical, sizeof e.logicalCoilName);
  std::strncpy(e.clinicalCoilName, clinical, sizeof e.clinicalCoilName);
  return e;
}

TEST(LineForms, ChannelTable) {
  // The logical name is cleaned like any field: the caret becomes a space and \x01 becomes '_'.
  ChannelTableEntry full = entry("Head^24\x01", "HNS");
  full.coilParamUid = 4000000000u;
  full.coilConnector = -3;
  full.activeConfig = 1;
  for (int m = 0; m < 32; ++m) full.channelMap[m] = static_cast<int16_t>(m);
  // An entry with an empty logical name is left out entirely, whatever its clinical name. The
  // entries that are shown keep their original index, so shortMap appears as Entry 2.
  ChannelTableEntry unnamed = entry("", "ignored");
  ChannelTableEntry shortMap = entry("B", "");
  shortMap.channelMap[0] = 4;
  shortMap.channelMap[1] = -2;
  // A -1 ends the channel map: this entry prints "4, -2" and never reaches the 9.
  shortMap.channelMap[2] = -1;
  shortMap.channelMap[3] = 9;
  std::string want =
      "c: \n   Entry 0:\n    The logicalCoilName of the active coil: Head 24_\n"
      "    The clinicalCoilName of the active coil: HNS\n"
      "    A unique identifier based on coil parameters: 4000000000\n"
      "    The coilConnector to which the active coil is connected: -3\n"
      "    Indicates whether this config is used for active scanning: 1\n"
      "    The channel translation map for this config: ";
  // Builds "0, 1, …, 31", the full 32-entry map.
  for (int m = 0; m < 32; ++m) want += (m ? ", " : "") + std::to_string(m);
  want +=
      "\n   Entry 2:\n    The logicalCoilName of the active coil: B\n"
      "    The clinicalCoilName of the active coil: \n"
      "    A unique identifier based on coil parameters: 0\n"
      "    The coilConnector to which the active coil is connected: 0\n"
      "    Indicates whether this config is used for active scanning: 0\n"
      "    The channel translation map for this config: 4, -2\n";
  EXPECT_EQ(out([&](auto& os) { channelTable(os, "c: ", {full, unnamed, shortMap}); }), want);
  // An empty table prints only the label line.
  EXPECT_EQ(out([](auto& os) { channelTable(os, "c: ", {}); }), "c: \n");
}

// The pointer is written in hex with a literal "0x", so zero shows as "0x0". The number written
// next must come out as 255, so the stream has to be back in decimal after keyList.
TEST(LineForms, KeyListPointerInHexThenDecimalAgain) {
  std::ostringstream os;
  keyList(os, "k: ", KeyList{12, 0x8000ABCDu});
  number(os, "n: ", 255);
  EXPECT_EQ(os.str(), "k: length: 12, data pointer value: 0x8000abcd\nn: 255\n");
  EXPECT_EQ(out([](auto& os) { keyList(os, "k: ", KeyList{0, 0}); }), "k: length: 0, data pointer value: 0x0\n");
}

// The count sits between the labels and each UID is unpacked on its own indented line. The second
// expectation is computed with unpackUid itself, so it follows that function's output.
TEST(LineForms, ReferenceUids) {
  EXPECT_EQ(out([](auto& os) {
              referenceUids(os, "D (", " UIDS): ", {std::string("\x2B\x34\x00", 3), "Not Defined"});
            }),
            "D (2 UIDS): \n   (0): 1.23\n   (1): " + unpackUid("Not Defined") + "\n");
}

// The label has no trailing space because each name is written with a leading space. Zero prints
// "none". Set bits that have no name add nothing but the value, and -1 sets every bit, so every
// name appears.
TEST(LineForms, ImagingOptions) {
  const struct {
    int32_t value;
    std::string want;
  } cases[] = {
      {0, "o: none (0)"},
      {0x24, "o: RC ST (36)"},
      {1 << 29 | 1 << 0 | 1 << 4, "o: EG CL Full Train (536870929)"},
      {1 << 1 | 1 << 8 | 1 << 18 | 1 << 30, "o: (1074004226)"},  // bits without names
      {-1,
       "o: RC FC EG PG ST NP PM SQ RT VB ED CL CS MP SQPIX MT EPI TRF Resp Trig Full Train (-1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(out([&](auto& os) { options(os, "o:", c.value); }), c.want + "\n");
}

// Only 1 and 2 have direction names; any other value prints the label alone, without the number.
TEST(LineForms, DirectionAndCollapse) {
  EXPECT_EQ(out([](auto& os) { direction(os, "f: ", 1); }), "f: left/right (1)\n");
  EXPECT_EQ(out([](auto& os) { direction(os, "f: ", 2); }), "f: up/down (2)\n");
  EXPECT_EQ(out([](auto& os) { direction(os, "f: ", 0); }), "f: \n");
  // collapse always prints the number. Names follow only for the values the form knows, here 0 to
  // 13; 14 and negatives get none.
  EXPECT_EQ(out([](auto& os) { collapse(os, "c: ", 4); }), "c: 4 (A/P)\n");
  EXPECT_EQ(out([](auto& os) { collapse(os, "c: ", 0); }), "c: 0 (Unknown)\n");
  EXPECT_EQ(out([](auto& os) { collapse(os, "c: ", 13); }), "c: 13 (Oblique collapse)\n");
  EXPECT_EQ(out([](auto& os) { collapse(os, "c: ", 14); }), "c: 14\n");
  EXPECT_EQ(out([](auto& os) { collapse(os, "c: ", -1); }), "c: -1\n");
}

// Missing coordinates are filled with -1 up to three, including from an empty list.
TEST(LineForms, SlicePointsFillMissingCoordinatesWithMinusOne) {
  EXPECT_EQ(out([](auto& os) { point(os, "  point 1: ", {0.5f, -1.25f, 2}); }), "  point 1: 0.5, -1.25, 2\n");
  EXPECT_EQ(out([](auto& os) { point(os, "  point 1: ", {-1}); }), "  point 1: -1, -1, -1\n");
  EXPECT_EQ(out([](auto& os) { point(os, "  point 1: ", {}); }), "  point 1: -1, -1, -1\n");
}

// The 16 codes map in order, with pairs of neighbouring codes often sharing a name. Codes outside
// 0 to 15 give "", and an unknown byte order gives a marker text instead.
TEST(Names, VersionAndByteOrder) {
  const char* versions[] = {"5x",  "5x",         "8x",  "Lx (pre 11.0)", "9x",  "11x", "11x", "Lx 11 ximg",
                            "12x", "12x",        "14x", "14x",           "15x", "15x", "20x", "20x"};
  for (int code = 0; code < 16; ++code) EXPECT_STREQ(versionName(code), versions[code]);
  EXPECT_STREQ(versionName(-1), "");
  EXPECT_STREQ(versionName(16), "");
  EXPECT_STREQ(byteOrderName(0), "BigEndian");
  EXPECT_STREQ(byteOrderName(1), "LittleEndian");
  EXPECT_STREQ(byteOrderName(-1), "<Unknown byte-order!>");
}

}  // namespace
