// Identification of raw and image headers from files and byte strings.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <stdexcept>

#include "hdr/hdr_support.h"
#include "hdrlib/hdrlib.h"

namespace {
using hdrtest::bytes4;
using hdrtest::floatBytes;
using hdrtest::identifyingHeader;
using hdrtest::put4;
using hdrtest::TempFile;
using V = FtypeInfo;
const V kNone{-1, -1, -1, -1};

// Identify `data` both as a byte string and as a file.
void expectBoth(const std::string& data, const V& want) {
  EXPECT_EQ(GEftype(data), want) << "bytes";
  TempFile f(data);
  EXPECT_EQ(GEftype(f.path()), want) << "file";
}

TEST(Ftype, EveryRevisionInBothByteOrders) {
  for (int code = 0; code < 16; ++code) {
    for (int order : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "code " << code << " order " << order);
      const bool raw = lookup(VerFile, code) == 0;
      const int32_t length = 7904 + code;  // distinct total header lengths
      const std::string data = identifyingHeader(code, order, length);
      const int item2 = raw ? lookup(RawHdrSz, code) : length + lookup(ImgCtrlOff, code);
      expectBoth(data, V{raw ? 0 : 1, code, item2, order});
    }
  }
}

TEST(Ftype, SecondRevisionNumbersAndNearMisses) {
  struct Case {
    float first;
    int code;
  };
  const Case cases[] = {{14.3f, 10}, {14.4f, 10}, {15.001f, 12}, {20.005f, 14}, {20.006f, 14},
                        {11.0f, 8},  {15.0f, -1}, {14.35f, -1},  {0.0f, -1}};
  for (const Case& c : cases) {
    for (int order : {0, 1}) {
      std::string data(8000, '\0');
      data.replace(0, 4, floatBytes(c.first, order));
      const V got = GEftype(data);
      EXPECT_EQ(got[1], c.code) << c.first << " order " << order;
      if (c.code >= 0) {
        EXPECT_EQ(got, (V{0, c.code, lookup(RawHdrSz, c.code), order}));
      }
    }
  }
}

TEST(Ftype, ExampleBytes) {
  std::string raw(8000, '\0');
  raw.replace(0, 4, std::string("\x41\x30\x00\x00", 4));
  expectBoth(raw, V{0, 8, 66072, 0});
  raw.replace(0, 4, std::string("\x00\x00\x30\x41", 4));
  expectBoth(raw, V{0, 8, 66072, 1});

  // Magic "IMGF" at 0 with a big-endian length: code 0 is tried first and fails.
  std::string img1(200, '\0');
  img1.replace(0, 4, "IMGF");
  put4(img1, 4, 7904, 0);
  expectBoth(img1, V{1, 1, 7904, 0});

  // Code 7: the pixel offset is the length itself.
  std::string img7(8000, '\0');
  put4(img7, 0, 0x08080AC4, 1);
  put4(img7, 4, 8432, 1);
  expectBoth(img7, V{1, 7, 8432, 1});
}

TEST(Ftype, NothingToIdentify) {
  expectBoth("", kNone);
  expectBoth("IMG", kNone);
  EXPECT_EQ(GEftype("/no/such/file/anywhere"), kNone);
  EXPECT_EQ(GEftype("/"), kNone);  // a directory opens but holds nothing to read
  expectBoth(std::string(10000, 'x'), kNone);
}

TEST(Ftype, EarlyEndDiffersBetweenFileAndBytes) {
  // A revision-8.0 (code 4) raw header cut to 3230 bytes: the file ends inside
  // the bytes of code 3's position 3228, which stops the file search; as bytes
  // that position only fails to match and codes 4 and 5 still read position 0.
  for (float first : {8.0f, 9.0f}) {
    std::string data(3230, '\0');
    data.replace(0, 4, floatBytes(first, 0));
    const int code = first == 8.0f ? 4 : 5;
    EXPECT_EQ(GEftype(data), (V{0, code, lookup(RawHdrSz, code), 0}));
    TempFile f(data);
    EXPECT_EQ(GEftype(f.path()), kNone);
  }
  // Bytes ending before a later position stop the search: nothing matches a
  // string shorter than 4228 bytes at code 6 or beyond.
  const std::string shortImg = identifyingHeader(9, 0, 100).substr(0, 4000);
  EXPECT_EQ(GEftype(shortImg), kNone);
  std::string shortRaw(4000, '\0');
  shortRaw.replace(0, 4, floatBytes(11.0f, 1));
  EXPECT_EQ(GEftype(shortRaw), kNone);
}

TEST(Ftype, ImageEndingAtItsHeaderLengthField) {
  // Exactly 7088 bytes of revision 15: the length bytes are all missing and
  // count as zero, in both modes.
  const std::string data = identifyingHeader(15, 1, 5000).substr(0, 7088);
  expectBoth(data, V{1, 15, 7084, 1});
  // Two of the four length bytes present: the missing ones count as zero.
  std::string partial = identifyingHeader(15, 0, 0x01020304).substr(0, 7090);
  expectBoth(partial, V{1, 15, 0x01020000 + 7084, 0});
}

TEST(Ftype, BytesWithNulAreNeverAPath) {
  // A local file named "A0" must not be opened for bytes that begin "A0\0\0".
  // It is made in a directory of this test's own, never the caller's.
  struct Here {  // enters a fresh directory; goes back and removes it at the end
    std::filesystem::path previous = std::filesystem::current_path(), dir;
    Here() {
      std::string name = (std::filesystem::temp_directory_path() / "ftypeXXXXXX").string();
      if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
      dir = name;
      std::filesystem::current_path(dir);
    }
    ~Here() {
      std::filesystem::current_path(previous);
      std::filesystem::remove_all(dir);
    }
  } here;
  const std::string name = "A0";
  {
    std::string img(200, '\0');
    img.replace(0, 4, "IMGF");
    put4(img, 4, 9999, 0);
    std::FILE* f = std::fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(img.data(), 1, img.size(), f);
    std::fclose(f);
  }
  std::string bytes = std::string("A0\0\0", 4) + std::string(100, '\0');
  EXPECT_EQ(GEftype(bytes), kNone);
  EXPECT_EQ(GEftype(name), (V{1, 1, 9999, 0}));  // the plain name still opens the file
  EXPECT_FALSE(mayBePath(bytes));
  EXPECT_FALSE(mayBePath(""));
  EXPECT_TRUE(mayBePath("A0"));
}

TEST(Ftype, PixelOffsetBeyondIntRangeIsUndefined) {
  // A length near the int limit plus the control header offset does not fit
  // an int: item 2 is -1, the rest identifies the header.
  const std::string big = identifyingHeader(15, 0, std::numeric_limits<int32_t>::max() - 10);
  expectBoth(big, V{1, 15, -1, 0});
  const std::string fits = identifyingHeader(15, 0, std::numeric_limits<int32_t>::max() - 7084);
  expectBoth(fits, V{1, 15, std::numeric_limits<int32_t>::max(), 0});
  const std::string negative = identifyingHeader(3, 1, -100);
  expectBoth(negative, V{1, 3, 3128, 1});
}
}  // namespace
