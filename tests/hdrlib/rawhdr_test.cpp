// Raw file header object: blank creation, loading from bytes and files,
// output, geometry and the load failures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "hdr/hdr_files.h"
#include "hdr/hdr_support.h"
#include "hdrlib/ftype.h"
#include "hdrlib/rawhdr.h"
#include "hdrlib/registry.h"

namespace {

const int kUnset = -1;
// Raw revision codes, the ones VerFile maps to 0; RawImgVer pairs each with an image revision, for
// example 8 with 9.
const int kRawRevisions[] = {0, 2, 4, 5, 8, 10, 12, 14};

// Collects offsets and sizes in a fixed order of 20 values that the revision 0 geometry check
// relies on. One size stands for both the pass and unlock pieces (passSz), and one for both NEX
// tables (nexSz). In revision 0, pass sits at 2048, passSz is 4096 and unlock starts at 6144, so
// the two pieces are contiguous.
std::vector<int> geometry(const GERawHdr& h) {
  return {h.rdbOff(),  h.rdbSz(),       h.passOff(), h.unlockOff(), h.passSz(),    h.acqOff(),
          h.acqSz(),   h.nexOff(),      h.nexAbortOff(), h.nexSz(), h.toolOff(),   h.toolSz(),
          h.pscOff(),  h.pscSz(),       h.examOff(), h.examSz(),    h.seriesOff(), h.seriesSz(),
          h.imageOff(), h.imageSz()};
}

// Distinct values in a few fields of every kind of piece.
void fill(GERawHdr& h) {
  const uint16_t slices = 3;
  h.rdbHdr.setRhnslices(&slices);
  const int16_t passes = 0x0102;
  // Two different bytes, so a load in the wrong byte order would read 0x0201 instead of 0x0102.
  h.rdbHdr.setRhnpasses(&passes);
  const float thick = 1.25f;
  h.mrImg.setSliceThickness(&thick);
  // Gives acquisition entry s pass 0x0100+s, rotation 0x0200+s and UID 0x01020304+s. Entry 2
  // therefore holds 0x0102, 0x0202 and 0x01020306, which is what the round trip reads back.
  for (int s = 0; s < 3; ++s) {
    const int16_t pass = static_cast<int16_t>(0x0100 + s);
    const int16_t rot = static_cast<int16_t>(0x0200 + s);
    const uint32_t uid = 0x01020304u + static_cast<uint32_t>(s);
    h.acqTab.setPass(&s, &pass);
    h.acqTab.setRotation(&s, &rot);
    h.acqTab.setCoilConfigUID(&s, &uid);
    // For s = 2 and k = 1 this writes {2.5, -1.25, 3.0}, the triple the round trip expects from
    // point2(2).
    for (int k = 0; k < 3; ++k) h.acqTab.gwpt(&k, &s, {0.5f + s, -1.25f * k, 3.0f});
  }
  // Single bytes at different indexes in the untyped byte pieces need no byte-order handling, so
  // they show whether each piece lands at its own offset.
  h.perPass[1] = 'p';
  h.unlockRaw[2] = 'u';
  h.nexTab[3] = 'n';
  h.nexAbortTab[4] = 'a';
  h.tool[5] = 't';
}

// Switches on gtest's stderr capture, runs f and returns everything it wrote. Captures cannot be
// nested, so f must not capture again.
std::string captureStderr(const std::function<void()>& f) {
  ::testing::internal::CaptureStderr();
  f();
  return ::testing::internal::GetCapturedStderr();
}

TEST(RawHdr, UnsetObjectHasNothing) {
  // Revision and byte order are both -1, so every offset and size reads -1, the byte string is
  // empty and byteLength is 0.
  GERawHdr h(&kUnset, &kUnset);
  EXPECT_EQ(h.rawVersion, -1);
  EXPECT_EQ(h.retHdr(), "");
  EXPECT_EQ(h.byteLength(), 0);
  for (int v : geometry(h)) EXPECT_EQ(v, -1);
}

TEST(RawHdr, InitRefusesImageRevisionsAndLeavesObjectUnset) {
  const int order = 1;
  // 1, 3 and 15 are image revisions, 16 is past the last code and -1 is unset. init refuses each
  // of them and the object stays unset.
  for (int rev : {1, 3, 15, 16, -1}) {
    GERawHdr h(&kUnset, &kUnset);
    EXPECT_EQ(h.init(&rev, &order), -1) << rev;
    EXPECT_EQ(h.rawVersion, -1);
    EXPECT_EQ(h.retHdr(), "");
  }
}

TEST(RawHdr, BlankRevision0IsZeroBytesTwoShortOfHeaderSize) {
  const int rev = 0, order = 1;
  GERawHdr h(&rev, &order);
  const std::string bytes = h.retHdr();
  // The image record of revision 0 is 1022 bytes at 38916, so the pieces end at 39938. RawHdrSz
  // gives 39940, which leaves 2 bytes that belong to no piece. byteLength stays 0 because nothing
  // was loaded.
  EXPECT_EQ(bytes.size(), 39938u);
  EXPECT_EQ(bytes, std::string(39938, '\0'));
  EXPECT_EQ(h.byteLength(), 0);
  // The image-side records take RawImgVer's value 1 for revision 0, while the acquisition table
  // keeps the raw revision 0.
  EXPECT_EQ(h.exam.version, 1);
  EXPECT_EQ(h.series.version, 1);
  EXPECT_EQ(h.mrImg.version, 1);
  EXPECT_EQ(h.acqTab.version, 0);
}

TEST(RawHdr, BlankRevision14PieceSizes) {
  const int rev = 14, order = 0;
  GERawHdr h(&rev, &order);
  EXPECT_EQ(h.rdbHdr.byteLength(), 4096);
  EXPECT_EQ(h.perPass.size(), 16384u);
  EXPECT_EQ(h.unlockRaw.size(), 16384u);
  EXPECT_EQ(h.acqTab.byteLength(), 98304);
  EXPECT_EQ(h.nexTab.size(), 2052u);
  EXPECT_EQ(h.nexAbortTab.size(), 2052u);
  EXPECT_EQ(h.tool.size(), 2048u);
  EXPECT_EQ(h.prescan.byteLength(), 1500);
  // Here the pieces fill the whole header: the image record is 2448 bytes at 147340, ending at
  // 149788, which is RawHdrSz for revision 14.
  EXPECT_EQ(h.retHdr().size(), 149788u);
}

// Every raw revision in both byte orders: blank header, fields set, given
// back, identified, reloaded from bytes and from a file.
TEST(RawHdr, RoundTripEveryRevisionBothOrders) {
  for (int rev : kRawRevisions) {
    for (int order : {0, 1}) {
      SCOPED_TRACE("revision " + std::to_string(rev) + " order " + std::to_string(order));
      const std::string bytes = hdrtest::rawFileHeader(rev, order, fill);
      ASSERT_EQ(static_cast<int>(bytes.size()), lookup(RawHdrSz, rev));
      // GEftype identifies the bytes as {file kind, revision, header size, byte order}. Its first
      // element is 0, VerFile's value for raw codes.
      EXPECT_EQ(GEftype(bytes), (std::vector<int>{0, rev, lookup(RawHdrSz, rev), order}));

      GERawHdr fromBytes(&kUnset, &kUnset);
      // assign takes either the bytes themselves or a path to a file, and both must give the same
      // object.
      ASSERT_EQ(fromBytes.assign(bytes), 0);
      hdrtest::TempFile file(bytes);
      GERawHdr fromFile(&kUnset, &kUnset);
      ASSERT_EQ(fromFile.assign(file.path()), 0);

      for (const GERawHdr* h : {&fromBytes, &fromFile}) {
        EXPECT_EQ(h->rawVersion, rev);
        EXPECT_EQ(h->imgVersion, lookup(RawImgVer, rev));
        EXPECT_EQ(h->byteOrder, order);
        // swapBytes is the inverse of byteOrder: order 0 needs swapping, order 1 does not.
        EXPECT_EQ(h->swapBytes, order == 0 ? 1 : 0);
        EXPECT_EQ(h->byteLength(), lookup(RawHdrSz, rev));
        // Revision 0's 2 trailing bytes belong to no piece.
        EXPECT_EQ(h->retHdr(), bytes.substr(0, bytes.size() - (rev == 0 ? 2 : 0)));
        EXPECT_EQ(h->rdbHdr.rhnslices(), 3);
        EXPECT_EQ(h->rdbHdr.rhnpasses(), 0x0102);
        EXPECT_EQ(h->mrImg.sliceThickness(), 1.25f);
        const int s = 2;
        EXPECT_EQ(h->acqTab.pass(&s), 0x0102);
        EXPECT_EQ(h->acqTab.point2(&s), (std::vector<float>{2.5f, -1.25f, 3.0f}));
        // Rotation exists only from revision 8 on. Before that, fill's setRotation call does not
        // land and the getter returns -1. This matches the acquisition entry growing from 40 to 44
        // bytes at revision 8.
        EXPECT_EQ(h->acqTab.rotation(&s), rev < 8 ? -1 : 0x0202);
        // The coil configuration UID exists from revision 10 on, when entries grow to 48 bytes.
        // Earlier revisions read the unsigned failure value.
        EXPECT_EQ(h->acqTab.coilConfigUID(&s), rev < 10 ? 0xFFFFFFFFu : 0x01020306u);
        EXPECT_EQ(h->tool[5], 't');
        EXPECT_EQ(h->nexAbortTab[4], 'a');
      }
    }
  }
}

TEST(RawHdr, Revision8FileGeometry) {
  const std::string bytes = hdrtest::rawFileHeader(8, 1);
  hdrtest::TempFile file(bytes);
  GERawHdr h(&kUnset, &kUnset);
  ASSERT_EQ(h.assign(file.path()), 0);
  EXPECT_EQ(h.byteLength(), 66072);
  const std::vector<int> offsets{h.rdbOff(),  h.passOff(),     h.unlockOff(), h.acqOff(),
                                 h.nexOff(),  h.nexAbortOff(), h.toolOff(),   h.pscOff(),
                                 h.examOff(), h.seriesOff(),   h.imageOff()};
  // The prescan header and the exam record share offset 61448 because revision 8's prescan header
  // is 0 bytes long.
  EXPECT_EQ(offsets, (std::vector<int>{0, 2048, 6144, 10240, 55296, 57348, 59400, 61448, 61448, 62488, 64536}));
}

TEST(RawHdr, GeometryOfRevision0) {
  const int rev = 0, order = 0;
  GERawHdr h(&rev, &order);
  // With a prescan size of 0 the exam record starts at 36872, the prescan offset. Its 1024 bytes
  // end at 37896, where the series record begins.
  EXPECT_EQ(geometry(h), (std::vector<int>{0, 2048, 2048, 6144, 4096, 10240, 20480, 30720, 32772, 2052,
                                           34824, 2048, 36872, 0, 36872, 1024, 37896, 1020, 38916, 1022}));
}

TEST(RawHdr, BytesLongerThanTheHeaderLoadAndKeepTheirLength) {
  const std::string bytes = hdrtest::rawFileHeader(5, 0) + "tail of raw data";
  GERawHdr h(&kUnset, &kUnset);
  ASSERT_EQ(h.assign(bytes), 0);
  // The 16 bytes of appended text count in byteLength (61480), but retHdr gives back only the
  // 61464 header bytes of revision 5.
  EXPECT_EQ(h.byteLength(), static_cast<int>(bytes.size()));
  EXPECT_EQ(h.retHdr(), bytes.substr(0, 61464));
}

TEST(RawHdr, LoadFailuresAreReported) {
  const std::string header = hdrtest::rawFileHeader(8, 0);
  // 66000 bytes is short of revision 8's 66072, so the file is recognized but cannot be read in
  // full.
  hdrtest::TempFile shortFile(header.substr(0, 66000));
  hdrtest::TempFile imageFile(hdrtest::imageFileHeader(11, 1));
  const struct {
    std::string source, message;
  } cases[] = {
      {shortFile.path(), "GERawHdr::assign: Can't read from " + shortFile.path() + "\n"},
      {imageFile.path(), "GERawHdr::assign: string " + imageFile.path() + " is not recognized as a raw file!\n"},
      {"/no/such/file", "GERawHdr::assign: string /no/such/file is not recognized as a raw file!\n"},
  };
  for (const auto& c : cases) {
    GERawHdr h(&kUnset, &kUnset);
    int result = 0;
    EXPECT_EQ(captureStderr([&] { result = h.assign(c.source); }), c.message);
    EXPECT_EQ(result, -1);
  }
}

TEST(RawHdr, BytesEndingBeforeASectionFailWithoutEndingTheProcess) {
  const std::string header = hdrtest::rawFileHeader(0, 1);
  GERawHdr h(&kUnset, &kUnset);
  // Revision 0's acquisition table starts at 10240, so 10000 bytes cover the RDB and pass pieces
  // but not that table.
  EXPECT_EQ(h.assign(header.substr(0, 10000)), -1);  // ends before the acquisition table
  // A failed load is not rolled back: the revision and the pieces read before the failure remain
  // set.
  EXPECT_EQ(h.rawVersion, 0);
  EXPECT_EQ(h.rdbHdr.byteLength(), 2048);  // cut before the failure
}

// Bytes that end exactly where the exam record begins: the exam record
// expects 1024 bytes and gets none, which is a failed load, not an empty one.
TEST(RawHdr, TypedSectionStartingAtTheEndOfTheBytesFailsTheLoad) {
  const std::string header = hdrtest::rawFileHeader(0, 1);
  GERawHdr h(&kUnset, &kUnset);
  // 36872 is both the prescan and exam offset of revision 0. The 0-byte prescan header loads from
  // nothing; the exam record does not.
  EXPECT_EQ(h.assign(header.substr(0, 36872)), -1);
  EXPECT_EQ(h.prescan.byteLength(), 0);  // the empty prescan header of revision 0 is fine
  EXPECT_EQ(h.exam.byteLength(), 0);
}

// Header bytes that end inside a typed section, or exactly where the last
// one begins: the load fails with the section's own message (none when no
// byte of it is there) and the process goes on.
TEST(RawHdr, BytesEndingInsideOrAtATypedSectionFailTheLoad) {
  enum Piece { kRdb, kAcq, kPsc, kSeries, kImage };
  const struct {
    int rev;
    Piece piece;
    int inside;  // bytes of the section that are there
    const char* message;
  } cases[] = {
      {8, kImage, 100, "GEMRImgData(GESubSec)::assign: Passed string has length 100 expected 1536\n"},
      {5, kImage, 1535, "GEMRImgData(GESubSec)::assign: Passed string has length 1535 expected 1536\n"},
      {0, kImage, 1, "GEMRImgData(GESubSec)::assign: Passed string has length 1 expected 1022\n"},
      {14, kSeries, 7, "GESeriesData(GESubSec)::assign: Passed string has length 7 expected 2560\n"},
      {10, kPsc, 1499, "GEPrescanHdr(GESubSec)::assign: Passed string has length 1499 expected 1500\n"},
      {0, kAcq, 40, "GEDataAcqTab(GESubSec)::assign: Passed string has length 40 expected 20480\n"},
      {2, kRdb, 1000, "GERdbHdr(GESubSec)::assign: Passed string has length 1000 expected 2048\n"},
      // Cut exactly where the MR image record, the last typed section, begins.
      {8, kImage, 0, ""},
      {14, kImage, 0, ""},
  };
  for (int order : {0, 1}) {
    for (const auto& c : cases) {
      SCOPED_TRACE("revision " + std::to_string(c.rev) + " order " + std::to_string(order) + " cut " +
                   std::to_string(c.inside) + " bytes into piece " + std::to_string(c.piece));
      const std::string header = hdrtest::rawFileHeader(c.rev, order);
      const int rev = c.rev;
      // A blank object of the same revision and order is built only to supply the offsets at which
      // to cut.
      const GERawHdr geometryOf(&rev, &order);
      const int at[] = {geometryOf.rdbOff(), geometryOf.acqOff(), geometryOf.pscOff(), geometryOf.seriesOff(),
                        geometryOf.imageOff()};
      // For example, revision 8 with the image record at 64536 and 100 bytes inside keeps 64636
      // bytes. That record expects 1536 bytes, the image size of image revision 9.
      const std::string bytes = header.substr(0, static_cast<size_t>(at[c.piece] + c.inside));
      GERawHdr h(&kUnset, &kUnset);
      int result = 0;
      EXPECT_EQ(captureStderr([&] { result = h.assign(bytes); }), c.message);
      EXPECT_EQ(result, -1);
      EXPECT_EQ(h.rawVersion, c.rev);
      // The MR image record is never loaded in any case, including cuts well before it such as in
      // the RDB header.
      EXPECT_EQ(h.mrImg.byteLength(), 0);
    }
  }
}

TEST(RawHdrDeathTest, ConstructorFromUnloadableSourceEndsTheProcess) {
  // Unlike assign, the constructor that loads from a string ends the process with exit code 1 when
  // loading fails.
  EXPECT_EXIT(GERawHdr h(std::string("not a header")), ::testing::ExitedWithCode(1),
              "GERawHdr::GERawHdr: Can't init, leaving...");
}

// Header bytes whose first bytes, up to a NUL, name a file in the working
// directory are still header bytes.
TEST(RawHdr, BytesWithANulAreNeverAPath) {
  const std::string header = hdrtest::rawFileHeader(8, 0);  // begins "A0\0\0"
  // The bytes up to the first NUL, used as a file name in the working directory.
  const std::string prefix = header.substr(0, header.find('\0'));
  ASSERT_FALSE(prefix.empty());
  // The process id keeps directories of concurrent test runs apart.
  const auto dir = std::filesystem::temp_directory_path() / ("rawhdr_nul_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto previous = std::filesystem::current_path();
  // The working directory changes so that the prefix, as a relative path, names the decoy file.
  std::filesystem::current_path(dir);
  std::ofstream(prefix, std::ios::binary) << "decoy";
  GERawHdr h(&kUnset, &kUnset);
  // Despite the decoy, the string is read as header bytes because it contains a NUL.
  const int result = h.assign(header);
  // The directory is restored and removed before the checks, so a failed expectation leaves no
  // changed working directory behind.
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(h.rawVersion, 8);
  EXPECT_EQ(h.byteLength(), 66072);
}

}  // namespace
