// Image file header object: blank creation, output in its own and other
// revisions, loading from bytes and files, the revision-7 loading rules and
// the load failures.
#include <gtest/gtest.h>

#include "hdr/hdr_files.h"
#include "hdr/hdr_support.h"
#include "hdrlib/ftype.h"
#include "hdrlib/imghdr.h"
#include "hdrlib/registry.h"

namespace {

const int kUnset = -1;
const int kOwn = -1;
const int kImageRevisions[] = {1, 3, 6, 7, 9, 11, 13, 15};

std::string capture(const std::function<void()>& f) {
  ::testing::internal::CaptureStderr();
  f();
  return ::testing::internal::GetCapturedStderr();
}

std::vector<int> offsetsAndLengths(const GEImgHdr& h) {
  return {h.ctrlOff(),   h.ctrlSz(),        h.imageOff(),       h.imageSz(),  h.seriesOff(), h.seriesSz(),
          h.examOff(),   h.examSz(),        h.suiteOff(),       h.suiteSz(),  h.userOff(),   h.userSz(),
          h.graphicsOff(), h.graphicsSz(),  h.textOff(),        h.textSz(),   h.histOff(),   h.histSz(),
          h.compressionOff(), h.compressionSz(), h.unpackOff(), h.unpackSz(), h.idOff(),     h.idSz()};
}

// Distinct values in control header, histogram and MR image fields, and in
// every byte area.
void fill(GEImgHdr& h) {
  const int32_t width = 0x0102, height = 0x0304, depth = 16, window = 0x01020304;
  h.imgCtrl.setImageWidth(&width);
  h.imgCtrl.setImageHeight(&height);
  h.imgCtrl.setPixelDepth(&depth);
  h.imgCtrl.setDefaultWindow(&window);
  const int16_t bins = 0x0506;
  h.hist.setNumBins(&bins);
  const float thick = 3.75f;
  h.mrImg.setSliceThickness(&thick);
  const int16_t group = 0x0708;
  h.mrImg.setNumSlicesInGroup(&group);
  h.imageIdent = std::string("ident\0", 6) + std::string(74, 'i');
  h.unpackControl = "unpack";
  h.compressionControl = std::string("\0compress", 9);
  h.textPlane = "text plane";
  h.graphicsPlane = "graphics";
  h.userData = "user data area";
}

void expectFilled(const GEImgHdr& h) {
  EXPECT_EQ(h.imgCtrl.imageWidth(), 0x0102);
  EXPECT_EQ(h.imgCtrl.imageHeight(), 0x0304);
  EXPECT_EQ(h.imgCtrl.defaultWindow(), 0x01020304);
  EXPECT_EQ(h.imgCtrl.overflowValue(), 16384);
  EXPECT_EQ(h.hist.numBins(), 0x0506);
  EXPECT_EQ(h.hist.histogramVersion(), 1);
  EXPECT_EQ(h.mrImg.sliceThickness(), 3.75f);
  EXPECT_EQ(h.mrImg.numSlicesInGroup(), 0x0708);
  EXPECT_EQ(h.imageIdent, std::string("ident\0", 6) + std::string(74, 'i'));
  EXPECT_EQ(h.unpackControl, "unpack");
  EXPECT_EQ(h.compressionControl, std::string("\0compress", 9));
  EXPECT_EQ(h.textPlane, "text plane");
  EXPECT_EQ(h.graphicsPlane, "graphics");
  EXPECT_EQ(h.userData, "user data area");
}

TEST(ImgHdr, BlankRevision9Defaults) {
  const int rev = 9, order = 1;
  GEImgHdr h(&rev, &order);
  EXPECT_EQ(h.hdrSz(), -1);
  EXPECT_EQ(h.suiteSz(), 116);
  EXPECT_EQ(h.imgCtrl.magicNumber(), 0x494D4747);
  EXPECT_EQ(h.imgCtrl.compressionType(), 1);
  EXPECT_EQ(h.imgCtrl.defaultWindow(), 100);
  EXPECT_EQ(h.imgCtrl.defaultLevel(), 50);
  EXPECT_EQ(h.imgCtrl.overflowValue(), 16384);
  EXPECT_EQ(h.imgCtrl.totalHeaderLength(), 0);
  EXPECT_EQ(h.hist.histogramVersion(), 1);
  EXPECT_EQ(h.hist.swapBytes, 1);  // the histogram is big-endian whatever the header's order
  EXPECT_EQ(h.imageIdent, std::string(80, '\0'));
  EXPECT_TRUE(h.textPlane.empty());
}

TEST(ImgHdr, RawOrUnknownRevisionLeavesObjectUnset) {
  const int order = 0;
  const struct {
    int rev, result;
  } cases[] = {{8, 0}, {0, 0}, {16, -1}, {-1, -1}};
  for (const auto& c : cases) {
    GEImgHdr h(&kUnset, &kUnset);
    EXPECT_EQ(h.init(&c.rev, &order), c.result) << c.rev;
    EXPECT_EQ(h.version, -1);
    for (int v : offsetsAndLengths(h)) EXPECT_EQ(v, -1);
    EXPECT_EQ(h.retHdr(&kOwn), "Not Defined");
  }
}

TEST(ImgHdr, BlankRevision11GivenBackInItsOwnRevision) {
  const int rev = 11, order = 0;
  GEImgHdr blank(&rev, &order);
  const std::string bytes = blank.retHdr(&kOwn);
  ASSERT_EQ(bytes.size(), 7524u);
  EXPECT_EQ(GEftype(bytes), (std::vector<int>{1, 11, 7524, 0}));
  GEImgHdr h(&kUnset, &kUnset);
  ASSERT_EQ(h.assign(bytes), 0);
  EXPECT_EQ(h.imgCtrl.totalHeaderLength(), 2272);
  EXPECT_EQ(h.imgCtrl.histogramDisplacement(), 124);
  EXPECT_EQ(h.imgCtrl.histogramLength(), 2068);
  EXPECT_EQ(h.imgCtrl.userDataDisplacement(), 2192);
  EXPECT_EQ(h.imgCtrl.compressionControlDisplacement(), 2192);
  EXPECT_EQ(h.imgCtrl.imageIdentDisplacement(), 2192);
  EXPECT_EQ(h.imgCtrl.imageIdentLength(), 80);
  EXPECT_EQ(h.imgCtrl.headerStructureVersion(), 2);
  EXPECT_EQ(offsetsAndLengths(h), (std::vector<int>{5252, 124, 3204, 2048, 1156, 2048, 116, 1040, 0, 116,
                                                    7444, 0, 5376, 0, 5376, 0, 5376, 2068, 7444, 0, 5376, 0,
                                                    7444, 80}));
  EXPECT_EQ(h.hdrSz(), 7524);
}

TEST(ImgHdr, BlankRevision11GivenBackInRevision1) {
  const int rev = 11, order = 1, target = 1;
  GEImgHdr blank(&rev, &order);
  const std::string bytes = blank.retHdr(&target);
  ASSERT_EQ(bytes.size(), 5484u);
  EXPECT_EQ(GEftype(bytes), (std::vector<int>{1, 1, 5484, 1}));
  GEImgHdr h(&kUnset, &kUnset);
  ASSERT_EQ(h.assign(bytes), 0);
  EXPECT_EQ(h.imgCtrl.byteLength(), 156);
  EXPECT_EQ(h.idOff(), 156);
  EXPECT_EQ(h.histOff(), 236);
  EXPECT_EQ(h.suiteOff(), 2304);
  EXPECT_EQ(h.suiteSz(), 114);
  EXPECT_EQ(h.examOff(), 2418);
  EXPECT_EQ(h.seriesOff(), 3442);
  EXPECT_EQ(h.imageOff(), 4462);
  EXPECT_EQ(h.userOff(), 5484);
  EXPECT_EQ(h.userSz(), 0);
  EXPECT_EQ(h.imgCtrl.totalHeaderLength(), 5484);
  EXPECT_EQ(h.imgCtrl.dataBaseHeaderDisplacement(), 2304);
  EXPECT_EQ(h.imgCtrl.dataBaseHeaderLength(), 3180);
  EXPECT_EQ(h.imgCtrl.headerStructureVersion(), 0);
}

// Every image revision that reads back as written (all but 7, whose loading
// rules drop and rewrite parts; see below) in both byte orders: blank header with fields and areas set, given
// back, identified, reloaded from bytes and from a file, given back again.
TEST(ImgHdr, RoundTripEveryRevisionBothOrders) {
  for (int rev : kImageRevisions) {
    if (rev == 7) continue;
    for (int order : {0, 1}) {
      SCOPED_TRACE("revision " + std::to_string(rev) + " order " + std::to_string(order));
      const std::string bytes = hdrtest::imageFileHeader(rev, order, fill);
      EXPECT_EQ(GEftype(bytes), (std::vector<int>{1, rev, static_cast<int>(bytes.size()), order}));
      GEImgHdr fromBytes(&kUnset, &kUnset);
      ASSERT_EQ(fromBytes.assign(bytes), 0);
      hdrtest::TempFile file(bytes);
      GEImgHdr fromFile(&kUnset, &kUnset);
      ASSERT_EQ(fromFile.assign(file.path()), 0);
      for (const GEImgHdr* h : {&fromBytes, &fromFile}) {
        EXPECT_EQ(h->version, rev);
        EXPECT_EQ(h->getByteOrder(), order);
        EXPECT_EQ(h->hdrSz(), static_cast<int>(bytes.size()));
        EXPECT_EQ(h->imgCtrl.headerStructureVersion(), rev == 1 ? 0 : 2);
        expectFilled(*h);
        EXPECT_EQ(h->retHdr(&kOwn), bytes);
      }
    }
  }
}

// Conversion to another image revision writes that revision's magic number,
// so every converted header is identified as its new revision and loads
// (revision 7 as a target below).
TEST(ImgHdr, ConvertedHeadersIdentifyAsTheirNewRevision) {
  for (int from : {1, 11, 15}) {
    for (int to : kImageRevisions) {
      if (to == 7) continue;
      for (int order : {0, 1}) {
        SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to) + " order " + std::to_string(order));
        GEImgHdr h(&from, &order);
        fill(h);
        const std::string bytes = h.retHdr(&to);
        EXPECT_EQ(GEftype(bytes), (std::vector<int>{1, to, static_cast<int>(bytes.size()), order}));
        GEImgHdr back(&kUnset, &kUnset);
        ASSERT_EQ(back.assign(bytes), 0);
        EXPECT_EQ(back.imgCtrl.magicNumber(), lookup(ImgMagic, to));
        expectFilled(back);
      }
    }
  }
}

TEST(ImgHdr, TargetsThatAreNotImageRevisions) {
  const int rev = 3, order = 1;
  GEImgHdr h(&rev, &order);
  for (int target : {0, 2, 14, 16, -2}) EXPECT_EQ(h.retHdr(&target), "Not Defined") << target;
  GEImgHdr unset(&kUnset, &kUnset);
  EXPECT_EQ(unset.retHdr(&kOwn), "Not Defined");
}

// Areas that lay elsewhere in the file come back packed behind the control
// header, with their displacements rewritten.
TEST(ImgHdr, OwnRevisionOutputPacksTheAreas) {
  const int order = 1;
  const std::string packed = hdrtest::imageFileHeader(11, order, fill);
  GEImgHdr h(&kUnset, &kUnset);
  ASSERT_EQ(h.assign(packed), 0);
  // Move every area 6 bytes further out by inserting a gap after the
  // control header.
  const int gap = 6;
  for (auto [get, set] : {std::pair{&GEImgCtrl::unpackControlDisplacement, &GEImgCtrl::setUnpackControlDisplacement},
                          {&GEImgCtrl::textPlaneDisplacement, &GEImgCtrl::setTextPlaneDisplacement},
                          {&GEImgCtrl::graphicsPlaneDisplacement, &GEImgCtrl::setGraphicsPlaneDisplacement},
                          {&GEImgCtrl::histogramDisplacement, &GEImgCtrl::setHistogramDisplacement},
                          {&GEImgCtrl::userDataDisplacement, &GEImgCtrl::setUserDataDisplacement},
                          {&GEImgCtrl::compressionControlDisplacement, &GEImgCtrl::setCompressionControlDisplacement},
                          {&GEImgCtrl::imageIdentDisplacement, &GEImgCtrl::setImageIdentDisplacement},
                          {&GEImgCtrl::totalHeaderLength, &GEImgCtrl::setTotalHeaderLength}}) {
    const int32_t moved = (h.imgCtrl.*get)() + gap;
    (h.imgCtrl.*set)(&moved);
  }
  const std::string spread = packed.substr(0, 5252) + h.imgCtrl.bytes() + "gap..." + packed.substr(5252 + 124);
  GEImgHdr loaded(&kUnset, &kUnset);
  ASSERT_EQ(loaded.assign(spread), 0);
  expectFilled(loaded);
  EXPECT_EQ(loaded.retHdr(&kOwn), packed);
}

// Revision 7 files keep their control header first; loading drops the text
// and graphics planes, replaces the identifier, reads the histogram in the
// file's byte order and rewrites the control header.
TEST(ImgHdr, Revision7LoadingRules) {
  for (int order : {0, 1}) {
    SCOPED_TRACE(order);
    const hdrtest::Rev7Areas areas;
    const std::string bytes = hdrtest::rev7ImageHeader(order, areas, [](GEImgHdr& h) {
      const int32_t shade = 7, top = 3, level = 9, compression = 4;
      h.imgCtrl.setBackgroundShade(&shade);
      h.imgCtrl.setBlankLinesTop(&top);
      h.imgCtrl.setLevelOffset(&level);
      h.imgCtrl.setCompressionType(&compression);
      const float thick = 5.5f;
      h.mrImg.setSliceThickness(&thick);
    });
    ASSERT_EQ(GEftype(bytes), (std::vector<int>{1, 7, static_cast<int>(bytes.size()), order}));
    hdrtest::TempFile file(bytes);
    for (const std::string& source : {bytes, file.path()}) {
      GEImgHdr h(&kUnset, &kUnset);
      ASSERT_EQ(h.assign(source), 0);
      EXPECT_EQ(h.imageIdent, std::string("MR Recon <LX 11 ximg>") + std::string(59, '\0'));
      EXPECT_EQ(h.imgCtrl.magicNumber(), 0x494D4746);
      EXPECT_TRUE(h.textPlane.empty());
      EXPECT_TRUE(h.graphicsPlane.empty());
      EXPECT_EQ(h.userData, areas.userData);
      EXPECT_EQ(h.hist.histogramVersion(), areas.histogramVersion);
      EXPECT_EQ(h.imgCtrl.compressionType(), 1);
      EXPECT_EQ(h.imgCtrl.backgroundShade(), 0);
      EXPECT_EQ(h.imgCtrl.blankLinesTop(), 0);
      EXPECT_EQ(h.imgCtrl.levelOffset(), 0);
      EXPECT_EQ(h.imgCtrl.textPlaneDisplacement(), 0);
      EXPECT_EQ(h.imgCtrl.textPlaneLength(), 0);
      EXPECT_EQ(h.imgCtrl.imageIdentLength(), 0);
      EXPECT_EQ(h.imgCtrl.histogramDisplacement(), 4352);  // kept
      EXPECT_EQ(h.imgCtrl.userDataLength(), static_cast<int>(areas.userData.size()));
      EXPECT_EQ(h.mrImg.sliceThickness(), 5.5f);
      EXPECT_EQ(h.suiteOff(), 124);
      EXPECT_EQ(h.examOff(), 240);

      // Given back in its own revision the header is a revision-7 header
      // again, whatever magic number the load gave it; given back in
      // revision 11 its histogram is big-endian, as revision 11 reads it.
      for (int target : {kOwn, 11}) {
        SCOPED_TRACE(target);
        const int rev = target == kOwn ? 7 : target;
        const std::string out = h.retHdr(&target);
        EXPECT_EQ(GEftype(out), (std::vector<int>{1, rev, static_cast<int>(out.size()), order}));
        GEImgHdr back(&kUnset, &kUnset);
        ASSERT_EQ(back.assign(out), 0);
        EXPECT_EQ(back.mrImg.sliceThickness(), 5.5f);
        EXPECT_EQ(back.hist.histogramVersion(), areas.histogramVersion);
        EXPECT_EQ(back.userData, areas.userData);
        EXPECT_EQ(back.imageIdent, h.imageIdent);
        EXPECT_EQ(back.imgCtrl.headerStructureVersion(), rev == 7 ? 0 : 2);
      }
    }
  }
}

// Every byte of a section set to a value that differs from its neighbours.
std::string pattern(int size, int seed) {
  std::string b(static_cast<size_t>(size), '\0');
  for (int i = 0; i < size; ++i) b[static_cast<size_t>(i)] = static_cast<char>(1 + (i * 7 + seed) % 251);
  return b;
}

// A header of every revision, in either byte order, given back in revision
// 7: identified as revision 7 and reloaded with the records converted to 7,
// the same histogram values and the control header values that loading a
// revision-7 header keeps.
TEST(ImgHdr, GivenBackInRevision7ItIdentifiesAndReloads) {
  const int to7 = 7, histOrder = 0;
  for (int from : kImageRevisions) {
    for (int order : {0, 1}) {
      SCOPED_TRACE("from revision " + std::to_string(from) + " order " + std::to_string(order));
      GEImgHdr h(&from, &order);
      fill(h);
      h.suite.assign(pattern(h.suite.byteLength(), 1), &from, &order);
      h.exam.assign(pattern(h.exam.byteLength(), 2), &from, &order);
      h.series.assign(pattern(h.series.byteLength(), 3), &from, &order);
      h.mrImg.assign(pattern(h.mrImg.byteLength(), 4), &from, &order);
      h.hist.assign(pattern(h.hist.byteLength(), 5), &from, &histOrder);
      const float deviation = 2.5f;  // a float of defined value, not the pattern's
      h.hist.setPixelValueStdDeviation(&deviation);

      const std::string bytes = h.retHdr(&to7);
      ASSERT_EQ(GEftype(bytes), (std::vector<int>{1, 7, static_cast<int>(bytes.size()), order}));
      GEImgHdr back(&kUnset, &kUnset);
      ASSERT_EQ(back.assign(bytes), 0);
      EXPECT_EQ(back.suite.bytes(), h.suite.retHdr(&to7));
      EXPECT_EQ(back.exam.bytes(), h.exam.retHdr(&to7));
      EXPECT_EQ(back.series.bytes(), h.series.retHdr(&to7));
      EXPECT_EQ(back.mrImg.bytes(), h.mrImg.retHdr(&to7));
      EXPECT_EQ(back.hist.histogramVersion(), h.hist.histogramVersion());
      EXPECT_EQ(back.hist.pixelValueStdDeviation(), 2.5f);
      EXPECT_EQ(back.hist.roundedMeanPixelValue(), h.hist.roundedMeanPixelValue());
      EXPECT_EQ(back.hist.minimumPixelValue(), h.hist.minimumPixelValue());
      EXPECT_EQ(back.hist.maximumPixelValue(), h.hist.maximumPixelValue());
      EXPECT_EQ(back.hist.sdFirstEntry(), h.hist.sdFirstEntry());
      EXPECT_EQ(back.hist.sdRegionEntries(), h.hist.sdRegionEntries());
      EXPECT_EQ(back.hist.numBins(), h.hist.numBins());
      EXPECT_EQ(back.hist.bins(), h.hist.bins());
      EXPECT_EQ(back.imgCtrl.imageWidth(), 0x0102);
      EXPECT_EQ(back.imgCtrl.imageHeight(), 0x0304);
      EXPECT_EQ(back.imgCtrl.pixelDepth(), 16);
      EXPECT_EQ(back.imgCtrl.defaultWindow(), 0x01020304);
      EXPECT_EQ(back.imgCtrl.defaultLevel(), 50);
      EXPECT_EQ(back.imgCtrl.overflowValue(), 16384);
      EXPECT_EQ(back.imgCtrl.headerStructureVersion(), 0);
      EXPECT_EQ(back.imgCtrl.totalHeaderLength(), static_cast<int>(bytes.size()));
      EXPECT_EQ(back.userData, "user data area");
      EXPECT_EQ(back.suiteOff(), 124);
    }
  }
}

TEST(ImgHdr, LoadFailuresAreReported) {
  const std::string header = hdrtest::imageFileHeader(11, 0);
  std::string negative = header;
  hdrtest::put4(negative, 5256, static_cast<uint32_t>(-6000), 0);
  std::string huge = header;
  hdrtest::put4(huge, 5256, 0x7FFFFFF0u, 0);
  hdrtest::TempFile negativeFile(negative), hugeFile(huge);
  const struct {
    std::string source, message;
  } cases[] = {
      {hdrtest::rawFileHeader(8, 0), "GEImgHdr::assign: string initializer is not recognized as an image file!\n"},
      {header + "x", "GEImgHdr::create: Passed string size is incorrect! (expected 7524, got 7525)\n"},
      {header.substr(0, 7000), "GEImgHdr::create: Passed string size is incorrect! (expected 7524, got 7000)\n"},
      {negativeFile.path(), "GEImgHdr::assign: Can't read from " + negativeFile.path() + "\n"},
      {hugeFile.path(), "GEImgHdr::assign: Can't read from " + hugeFile.path() + "\n"},
  };
  for (const auto& c : cases) {
    GEImgHdr h(&kUnset, &kUnset);
    int result = 0;
    EXPECT_EQ(capture([&] { result = h.assign(c.source); }), c.message);
    EXPECT_EQ(result, -1);
  }
}

// Control header fields that point outside the header make the load fail
// without ending the process, saying which part is missing.
TEST(ImgHdr, AreasOutsideTheHeaderFailTheLoad) {
  const std::string header = hdrtest::imageFileHeader(11, 1);  // 7524 bytes
  const struct {
    const char* name;
    size_t field;
    uint32_t value;
    const char* why;
  } cases[] = {
      {"text plane past the end", 88, 2400, "header of 7524 bytes ends before its text plane (offset 7652)"},
      {"negative unpack displacement", 64, static_cast<uint32_t>(-5253),
       "the unpack control lies outside the header of 7524 bytes"},
      // Control header offset plus displacement does not fit an int.
      {"user data beyond int", 116, 0x7FFFFFF0u, "the user data lies outside the header of 7524 bytes"},
      // The histogram expects 2068 bytes and would start exactly at the end.
      {"histogram at the end", 80, 2272, "header of 7524 bytes ends before its histogram (offset 7524)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = header;
    hdrtest::put4(bytes, 5252 + c.field, c.value, 1);
    GEImgHdr h(&kUnset, &kUnset);
    EXPECT_EQ(capture([&] { EXPECT_EQ(h.assign(bytes), -1); }), std::string("GEImgHdr::assign: ") + c.why + "\n");
    // The same bytes given to create() directly: the same reason under its name.
    EXPECT_EQ(capture([&] { EXPECT_EQ(h.create(bytes), -1); }), std::string("GEImgHdr::create: ") + c.why + "\n");
  }
  std::string bytes = header;
  hdrtest::put4(bytes, 5252 + 116, 0x7FFFFFF0u, 1);
  GEImgHdr h(&kUnset, &kUnset);
  EXPECT_EQ(h.assign(bytes), -1);
  EXPECT_EQ(h.userOff(), -1);

  // The histogram is a 2068-byte section whatever its length field says:
  // placed at the very end with a length of 0 it is still missing.
  std::string noHistogram = header;
  hdrtest::put4(noHistogram, 5252 + 80, 2272, 1);
  hdrtest::put4(noHistogram, 5252 + 84, 0, 1);
  GEImgHdr empty(&kUnset, &kUnset);
  EXPECT_EQ(capture([&] { EXPECT_EQ(empty.assign(noHistogram), -1); }),
            "GEImgHdr::assign: header of 7524 bytes ends before its histogram (offset 7524)\n");
}

// A typed section given bytes of another length than its size (a
// revision-1 length field that disagrees, a section cut short by the end of
// the header) fails the load with the section's own message; the process
// goes on.
TEST(ImgHdr, TypedSectionsGivenBytesOfAnotherSizeFailTheLoad) {
  const struct {
    const char* name;
    int rev;
    size_t field;    // control header field set to value
    uint32_t value;
    size_t length;   // bytes given (0: the whole header)
    const char* message;
  } cases[] = {
      {"revision-1 suite length disagrees", 1, 128, 100, 0,
       "GEImgCtrl::l_suite: SuiteData size from header (100) does not match expected 5x size of 114\n"
       "GESuiteData(GESubSec)::assign: Passed string has length 3180 expected 114\n"},
      {"histogram cut short by the end", 11, 80, 2172, 0,
       "GEHistData(GESubSec)::assign: Passed string has length 100 expected 2068\n"},
      {"control header cut short by the end", 11, 4, 50, 5302,
       "GEImgCtrl(GESubSec)::assign: Passed string has length 50 expected 124\n"},
  };
  for (int order : {0, 1}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", order " + std::to_string(order));
      std::string bytes = hdrtest::imageFileHeader(c.rev, order);
      hdrtest::put4(bytes, static_cast<size_t>(lookup(ImgCtrlOff, c.rev)) + c.field, c.value, order);
      if (c.length != 0) bytes.resize(c.length);
      GEImgHdr h(&kUnset, &kUnset);
      int result = 0;
      EXPECT_EQ(capture([&] { result = h.assign(bytes); }), c.message);
      EXPECT_EQ(result, -1);
      EXPECT_EQ(h.version, c.rev);
    }
  }
}

TEST(ImgHdrDeathTest, ConstructorFromUnloadableSourceEndsTheProcess) {
  EXPECT_EXIT(GEImgHdr h(std::string("not a header")), ::testing::ExitedWithCode(1),
              "GEImgHdr::GEImgHdr: Can't init, leaving...");
}

}  // namespace
