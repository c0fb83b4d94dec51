// Image file object: loading header and pixels, pixel size checks, output
// and writing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "hdr/hdr_files.h"
#include "hdr/hdr_support.h"
#include "hdrlib/ftype.h"
#include "hdrlib/img.h"
#include "hdrlib/rawhdr.h"
#include "hdrlib/registry.h"

namespace {

const int kUnset = -1;
const int kOwn = -1;

std::string capture(const std::function<void()>& f) {
  ::testing::internal::CaptureStderr();
  f();
  return ::testing::internal::GetCapturedStderr();
}

std::string header256(int rev, int order) {
  return hdrtest::imageFileHeader(rev, order, [](GEImgHdr& h) {
    const int32_t side = 256, depth = 16;
    h.imgCtrl.setImageWidth(&side);
    h.imgCtrl.setImageHeight(&side);
    h.imgCtrl.setPixelDepth(&depth);
    h.userData = "user";
  });
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Img, Revision11FileWithPixels) {
  for (int order : {0, 1}) {
    const std::string header = header256(11, order);
    const std::string pixels = hdrtest::pixelBytes(131072);
    hdrtest::TempFile file(header + pixels);
    for (const std::string& source : {header + pixels, file.path()}) {
      GEImg img(&kUnset, &kUnset);
      ASSERT_EQ(img.assign(source), 0);
      EXPECT_EQ(img.pixelSz(), 131072);
      EXPECT_EQ(img.pixelByteOrder, order);
      EXPECT_EQ(img.getByteOrder(), order);
      EXPECT_EQ(img.getPixels(), pixels);
      EXPECT_EQ(img.header.userData, "user");
      EXPECT_EQ(img.retImg(&kOwn), header + pixels);
    }
  }
}

TEST(Img, PixelCountMustMatchTheHeader) {
  const std::string header = header256(11, 1);
  const struct {
    size_t count;
    std::string message;
  } cases[] = {
      {131070, "GEImg::assign: Image size of 131070 does not match expected size of 131072\n"},
      {131073, "GEImg::assign: Image size of 131073 does not match expected size of 131072\n"},
  };
  for (const auto& c : cases) {
    GEImg img(&kUnset, &kUnset);
    int result = 0;
    EXPECT_EQ(capture([&] { result = img.assign(header + hdrtest::pixelBytes(c.count)); }), c.message);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(img.pixelSz(), static_cast<int>(c.count));  // the pixels stay
    EXPECT_EQ(img.pixelByteOrder, -1);
  }
}

// A header the header object refuses: its own line (if any), then this
// object's; the object is left reset.
TEST(Img, UnloadableHeaderIsReported) {
  std::string pastTheEnd = header256(11, 0);
  hdrtest::put4(pastTheEnd, 5252 + 88, 100000, 0);  // text plane displacement
  std::string negative = header256(11, 0);
  hdrtest::put4(negative, 5256, static_cast<uint32_t>(-6000), 0);  // total header length
  const struct {
    std::string data, message;
  } cases[] = {
      {pastTheEnd + hdrtest::pixelBytes(131072),
       "GEImgHdr::assign: header of 7528 bytes ends before its text plane (offset 105252)\n"
       "GEImg::assign: Can't initialize the header\n"},
      {negative + hdrtest::pixelBytes(16),
       "GEImgHdr::create: Passed string size is incorrect! (expected -748, got " +
           std::to_string(negative.size() + 16) + ")\nGEImg::assign: Can't initialize the header\n"},
  };
  for (const auto& c : cases) {
    GEImg img(&kUnset, &kUnset);
    int result = 0;
    EXPECT_EQ(capture([&] { result = img.assign(c.data); }), c.message);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(img.pixelSz(), 0);
    EXPECT_EQ(img.pixelByteOrder, -1);
  }
}

TEST(Img, HeaderAloneLoadsWithoutPixels) {
  GEImg img(&kUnset, &kUnset);
  ASSERT_EQ(img.assign(header256(3, 0)), 0);
  EXPECT_EQ(img.pixelSz(), 0);
  EXPECT_EQ(img.pixelByteOrder, 0);
}

TEST(Img, BarePixelsReplaceThePixelsOfALoadedImage) {
  const std::string header = header256(11, 0);
  GEImg img(&kUnset, &kUnset);
  ASSERT_EQ(img.assign(header + hdrtest::pixelBytes(131072)), 0);
  const std::string replacement(131072, '\x05');
  ASSERT_EQ(GEftype(replacement)[0], -1);
  EXPECT_EQ(img.assign(replacement), 0);
  EXPECT_EQ(img.getPixels(), replacement);
  EXPECT_EQ(img.retHdr(&kOwn), header);
  EXPECT_EQ(img.pixelByteOrder, 0);

  int result = 0;
  EXPECT_EQ(capture([&] { result = img.assign(std::string(10, '\x05')); }),
            "GEImg::assign: Image size of 10 does not match expected size of 131072\n");
  EXPECT_EQ(result, -1);
}

TEST(Img, BarePixelsWithoutAHeaderAreRefused) {
  for (int rev : {-1, 11}) {  // unset, and blank (no header loaded)
    const int order = 1;
    GEImg img(&rev, &order);
    int result = 0;
    EXPECT_EQ(capture([&] { result = img.assign(std::string(64, '\x05')); }),
              "GEImg::assign: Passed data are unrecognized!\n");
    EXPECT_EQ(result, -1);
  }
}

// Width x height x depth beyond what an int holds: no overflow, the
// expected count is -1 and any pixels mismatch it. Both counts are written
// as unsigned numbers, so -1 reads 4294967295, and so do negative counts of
// a damaged header.
TEST(Img, HugeOrNegativeDimensionsDoNotOverflow) {
  const struct {
    int32_t width, height;
    std::string expected;
  } cases[] = {
      {0x40000000, 0x40000000, "4294967295"},
      {-8, 8, "4294967168"},  // -128
  };
  for (const auto& c : cases) {
    const std::string header = hdrtest::imageFileHeader(11, 1, [&c](GEImgHdr& h) {
      const int32_t depth = 16;
      h.imgCtrl.setImageWidth(&c.width);
      h.imgCtrl.setImageHeight(&c.height);
      h.imgCtrl.setPixelDepth(&depth);
    });
    GEImg img(&kUnset, &kUnset);
    int result = 0;
    EXPECT_EQ(capture([&] { result = img.assign(header + "pix"); }),
              "GEImg::assign: Image size of 3 does not match expected size of " + c.expected + "\n");
    EXPECT_EQ(result, -1);
  }
}

TEST(Img, WriteOutWritesHeaderAndPixels) {
  const std::string header = header256(9, 0);
  const std::string pixels = hdrtest::pixelBytes(131072);
  GEImg img(&kUnset, &kUnset);
  ASSERT_EQ(img.assign(header + pixels), 0);
  const hdrtest::TempFile file("old contents, replaced");
  ASSERT_EQ(img.writeOut(file.path()), 0);
  EXPECT_EQ(readFile(file.path()), header + pixels);
  GEImg back(file.path());
  EXPECT_EQ(back.getPixels(), pixels);
}

TEST(Img, WriteOutFailures) {
  GEImg img(&kUnset, &kUnset);
  ASSERT_EQ(img.assign(header256(11, 1) + hdrtest::pixelBytes(131072)), 0);
  const struct {
    std::string path, message;
  } cases[] = {
      {"/no/such/dir/out.img", "GEImg::writeOut: Can't open /no/such/dir/out.img\n"},
      // The device takes the open but refuses the bytes.
      {"/dev/full", "GEImg::writeOut: Can't write to /dev/full\n"},
  };
  for (const auto& c : cases) {
    int result = 0;
    EXPECT_EQ(capture([&] { result = img.writeOut(c.path); }), c.message);
    EXPECT_EQ(result, -1);
  }
  // Without a header there is no image file to write.
  GEImg unset(&kUnset, &kUnset);
  const auto path = std::filesystem::temp_directory_path() / ("img_unset_" + std::to_string(::getpid()));
  EXPECT_EQ(capture([&] { EXPECT_EQ(unset.writeOut(path.string()), -1); }),
            "GEImg::writeOut: No image header to write to " + path.string() + "\n");
  EXPECT_FALSE(std::filesystem::exists(path));
  std::filesystem::remove(path);  // nothing to remove unless the check above failed
  EXPECT_EQ(unset.retImg(&kOwn), "Not Defined");
}

TEST(Img, RetImgConvertsTheHeaderAndKeepsThePixels) {
  GEImg img(&kUnset, &kUnset);
  const std::string pixels = hdrtest::pixelBytes(131072);
  ASSERT_EQ(img.assign(header256(11, 1) + pixels), 0);
  const int target = 1;
  const std::string out = img.retImg(&target);
  EXPECT_EQ(out, img.retHdr(&target) + pixels);
  GEImg back(&kUnset, &kUnset);
  ASSERT_EQ(back.assign(out), 0);
  EXPECT_EQ(back.header.version, 1);
  EXPECT_EQ(back.getPixels(), pixels);
}

// Image bytes whose first bytes, up to a NUL, name a file in the working
// directory ("IMGF" for a big-endian revision-1 header) are still bytes,
// for the header object and for the image object.
TEST(Img, BytesWithANulAreNeverAPath) {
  const std::string header = hdrtest::imageFileHeader(1, 0, [](GEImgHdr& h) {
    const int32_t width = 2, height = 4, depth = 16;
    h.imgCtrl.setImageWidth(&width);
    h.imgCtrl.setImageHeight(&height);
    h.imgCtrl.setPixelDepth(&depth);
  });
  const std::string pixels = std::string(16, '\0');
  ASSERT_EQ(header.substr(0, header.find('\0')), "IMGF");
  const auto dir = std::filesystem::temp_directory_path() / ("img_nul_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  std::ofstream("IMGF", std::ios::binary) << "decoy";
  GEImgHdr h(&kUnset, &kUnset);
  const int headerResult = h.assign(header);
  GEImg img(&kUnset, &kUnset);
  const int imgResult = img.assign(header + pixels);
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(headerResult, 0);
  EXPECT_EQ(h.hdrSz(), static_cast<int>(header.size()));
  EXPECT_EQ(imgResult, 0);
  EXPECT_EQ(img.header.version, 1);
  EXPECT_EQ(img.pixelSz(), 16);
}

// A directory that holds a directory and a named pipe, removed when the
// object goes.
class NonRegularFiles {
public:
  NonRegularFiles() : dir_(std::filesystem::temp_directory_path() / ("img_nonregular_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir_ / "directory");
    pipeMade_ = ::mkfifo((dir_ / "pipe").c_str(), 0600) == 0;
  }
  ~NonRegularFiles() { std::filesystem::remove_all(dir_); }
  std::string directory() const { return (dir_ / "directory").string(); }
  std::string pipe() const { return (dir_ / "pipe").string(); }
  bool pipeMade() const { return pipeMade_; }

private:
  std::filesystem::path dir_;
  bool pipeMade_ = false;
};

// A path to something that is not a regular file is a file that cannot be
// read: no size is taken from it (a directory's end position is no size),
// nothing opens it (a pipe without a writer would block), and every loader
// reports it and returns -1.
TEST(Img, PathsThatAreNotRegularFilesAreNeverRead) {
  const NonRegularFiles files;
  ASSERT_TRUE(files.pipeMade());
  for (const std::string& path : {files.directory(), files.pipe(), std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(GEftype(path), (std::vector<int>{-1, -1, -1, -1}));
    GEImg img(&kUnset, &kUnset);
    int result = 0;
    EXPECT_EQ(capture([&] { result = img.assign(path); }), "GEImg::assign: Can't read from " + path + "\n");
    EXPECT_EQ(result, -1);
    GERawHdr raw(&kUnset, &kUnset);
    EXPECT_EQ(capture([&] { result = raw.assign(path); }),
              "GERawHdr::assign: string " + path + " is not recognized as a raw file!\n");
    EXPECT_EQ(result, -1);
    GEImgHdr header(&kUnset, &kUnset);
    EXPECT_EQ(capture([&] { result = header.assign(path); }),
              "GEImgHdr::assign: string initializer is not recognized as an image file!\n");
    EXPECT_EQ(result, -1);
  }
}

TEST(ImgDeathTest, ConstructorFromUnloadableSourceEndsTheProcess) {
  EXPECT_EXIT(GEImg img(std::string("no header here")), ::testing::ExitedWithCode(1),
              "GEImg::assign: Passed data are unrecognized!\nGEImg::GEImg: Can't init, leaving...");
  const NonRegularFiles files;
  EXPECT_EXIT(GEImg img(files.directory()), ::testing::ExitedWithCode(1),
              "GEImg::assign: Can't read from .*directory\nGEImg::GEImg: Can't init, leaving...");
}

}  // namespace
