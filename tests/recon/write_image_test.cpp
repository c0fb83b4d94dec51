// Image files: names, orientation, kinds, formats and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "imagekinds.h"
#include "outputs.h"
#include "params.h"
#include "plan.h"
#include "recon_util.h"
#include "vec.h"
#include "write_image.h"

namespace {

using namespace recontest;

std::vector<std::int16_t> read_i16(const std::string& path) {
  const std::string s = slurp(path);
  std::vector<std::int16_t> v(s.size() / 2);
  for (std::size_t i = 0; i < v.size(); ++i)
    v[i] = static_cast<std::int16_t>(static_cast<unsigned char>(s[2 * i]) |
                                     (static_cast<unsigned char>(s[2 * i + 1]) << 8));
  return v;
}

std::vector<float> read_f32(const std::string& path) {
  const std::string s = slurp(path);
  std::vector<float> v(s.size() / 4);
  for (std::size_t i = 0; i < v.size(); ++i) {
    std::uint32_t u = 0;
    for (int b = 0; b < 4; ++b) u |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[4 * i + b])) << (8 * b);
    v[i] = std::bit_cast<float>(u);
  }
  return v;
}

class WriteImage : public testing::Test {
 protected:
  void SetUp() override {
    reset_run_parameters();
    printflag = 0;
    npix = 4;
    ncoil = 1;
    necho = 1;
  }
  void TearDown() override { reset_run_parameters(); }
  // Starts a run of one slice and repetition, of the kinds in `bits`, named
  // after `base`, as the program starts one: its plan, then its outputs.
  // The run has one receiver, or for kCombinedImage the combination of two.
  static void start(const std::string& base, int bits) {
    outfile = base;
    imgtyp = bits;
    isl1 = 0;
    isl2 = nf2do = 1;
    combine = bits == kCombinedImage ? 1 : 0;
    coilarray = combine ? std::vector<int>{0, 1} : std::vector<int>{0};
    usencoil = static_cast<int>(coilarray.size());
    make_plan();
    begin_outputs();
  }
  // Writes the one image of such a run (coil 0: the combination).
  static void write(const std::string& base, int bits, ImageRole role = ImageRole::image) {
    start(base, bits);
    EXPECT_EQ(write_image(base, combine ? 0 : 1, 1, 1, 1, bits, role), 1);
  }
  TempDir dir;
};

// The names of a run's images; the run plans as many slices and repetitions
// as the image's numbers, and 100 slices for three-digit slice numbers.
TEST_F(WriteImage, NamesFollowCoilEchoSliceAndFrame) {
  struct Case {
    int ncoil, necho, slice3, coil, echo, slice, frame, bits;  // slice3: three-digit slices
    std::vector<std::string> files;
  };
  const std::vector<Case> cases = {
      {1, 1, 0, 1, 1, 3, 12, 1, {"out.03.0012"}},
      {1, 1, 0, 1, 1, 3, 12, 2, {"out_p.03.0012"}},
      {8, 1, 0, 2, 1, 3, 12, 1, {"out.c02.03.0012"}},
      {8, 1, 0, 0, 1, 3, 12, 20, {"out.03.0012"}},           // combined image: no coil part
      {8, 2, 0, 2, 2, 3, 12, 1, {"out.c02.e02.03.0012"}},
      {1, 2, 0, 5, 1, 1, 1, 1, {"out.e01.01.0001"}},          // one receiver: no coil part
      {1, 1, 1, 1, 1, 7, 1, 1, {"out.007.0001"}},
      {1, 1, 0, 1, 1, 1, 1, 15, {"out.01.0001", "out_p.01.0001", "out_i.01.0001", "out_q.01.0001"}},
      {1, 1, 0, 1, 1, 1, 1, 20, {"out.01.0001"}},             // real part under the plain name
      {1, 1, 0, 1, 1, 1, 1, 16, {}},                          // no kind selected
  };
  for (const auto& c : cases) {
    TempDir d;
    ncoil = c.ncoil;
    necho = c.necho;
    outfile = d / "out";
    imgtyp = c.bits;
    isl1 = 0;
    isl2 = c.slice3 ? 100 : c.slice;
    nf2do = c.frame;
    // The combined image of two receivers, or one receiver's own.
    combine = c.coil == 0 ? 1 : 0;
    coilarray = c.coil == 0 ? std::vector<int>{0, 1} : std::vector<int>{c.coil - 1};
    usencoil = static_cast<int>(coilarray.size());
    make_plan();
    begin_outputs();
    printflag = 2;
    begin_capture();
    EXPECT_EQ(write_image(d / "out", c.coil, c.echo, c.slice, c.frame, c.bits), 1);
    const std::string out = end_capture();
    std::vector<std::string> got;
    for (const auto& e : fs::directory_iterator(d.path())) got.push_back(e.path().filename());
    std::sort(got.begin(), got.end());
    auto want = c.files;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << "bits " << c.bits;
    // Files are written magnitude, phase, real, imaginary; only magnitude and
    // real part announce themselves.
    std::string announced;
    for (const auto& f : c.files)
      if (f.rfind("out_p", 0) != 0 && f.rfind("out_q", 0) != 0)
        announced += "Writing image " + (d / f) + " .. max =   0\n";
    EXPECT_EQ(out, announced);
  }
}

TEST_F(WriteImage, RowsAreFlippedAndRowZeroIsAZeroPixel) {
  for (int x = 0; x < npix; ++x)
    for (int y = 0; y < npix; ++y) img[x][y][0] = static_cast<float>(10 * x + y + 1);
  write(dir / "o", 1 | 2);
  const auto mag = read_i16(dir / "o.01.0001");
  const auto ph = read_i16(dir / "o_p.01.0001");
  ASSERT_EQ(mag.size(), 16u);
  for (int c = 0; c < npix; ++c) {
    EXPECT_EQ(mag[c], 0);
    EXPECT_EQ(ph[c], 3142);  // phase of a zero pixel
  }
  for (int r = 1; r < npix; ++r)
    for (int c = 0; c < npix; ++c) EXPECT_EQ(mag[r * npix + c], 10 * (npix - r) + c + 1);
}

TEST_F(WriteImage, RotationCodeThreeTransposes) {
  imrot = 3;
  for (int x = 0; x < npix; ++x)
    for (int y = 0; y < npix; ++y) img[x][y][0] = static_cast<float>(10 * x + y + 1);
  write(dir / "o", 1);
  const auto mag = read_i16(dir / "o.01.0001");
  for (int r = 0; r < npix; ++r)
    for (int c = 0; c < npix; ++c) EXPECT_EQ(mag[r * npix + c], 10 * c + r + 1);
}

TEST_F(WriteImage, FullSizeImageNeverReadsPastItsLastRow) {
  npix = kImgMax;
  for (int x = 0; x < npix; ++x)
    for (int y = 0; y < npix; ++y) img[x][y][0] = 1.0f;
  write(dir / "o", 1);
  const auto mag = read_i16(dir / "o.01.0001");
  ASSERT_EQ(mag.size(), static_cast<std::size_t>(npix * npix));
  for (int c = 0; c < npix; ++c) EXPECT_EQ(mag[c], 0);
  EXPECT_EQ(mag[npix], 1);
}

TEST_F(WriteImage, KindsInSixteenBitAndFloat) {
  // Pixels of file row 1 (image row 3), columns 0..3.
  const float px[4][2] = {{0.0f, 0.0f}, {0.0f, -1.0f}, {-1.0f, 0.0f}, {3.0f, -4.0f}};
  for (int c = 0; c < 4; ++c) {
    img[3][c][0] = px[c][0];
    img[3][c][1] = px[c][1];
  }
  outscale = 2.5f;
  write(dir / "s", 15);
  const auto m = read_i16(dir / "s.01.0001"), p = read_i16(dir / "s_p.01.0001"),
             i = read_i16(dir / "s_i.01.0001"), q = read_i16(dir / "s_q.01.0001");
  EXPECT_EQ((std::vector<std::int16_t>(m.begin() + 4, m.begin() + 8)),
            (std::vector<std::int16_t>{0, 2, 2, 12}));  // 2.5*|z| truncated
  EXPECT_EQ((std::vector<std::int16_t>(p.begin() + 4, p.begin() + 8)),
            (std::vector<std::int16_t>{3142, -3142, 3141, -927}));
  EXPECT_EQ((std::vector<std::int16_t>(i.begin() + 4, i.begin() + 8)),
            (std::vector<std::int16_t>{0, 0, -2, 7}));
  EXPECT_EQ((std::vector<std::int16_t>(q.begin() + 4, q.begin() + 8)),
            (std::vector<std::int16_t>{0, -2, 0, -10}));

  outfloat = 1;
  write(dir / "f", 15);
  const auto fm = read_f32(dir / "f.01.0001"), fp = read_f32(dir / "f_p.01.0001"),
             fi = read_f32(dir / "f_i.01.0001");
  EXPECT_FLOAT_EQ(fm[7], 12.5f);
  EXPECT_FLOAT_EQ(fp[6], 3141.5928f);
  EXPECT_FLOAT_EQ(fp[4], 3142.0f);
  EXPECT_FLOAT_EQ(fi[6], -2.5f);
  EXPECT_EQ(fs::file_size(dir / "f.01.0001"), 64u);
}

// Every pixel of every file row against the kinds' formulas, for a width
// below the four pixels that the 16-bit rows convert at a time (2, the
// smallest EPI and spin-warp matrix) and one of two such steps.  Image sizes
// are powers of 2, so no width leaves a part step.  Pixels hold distinct
// fractional values of both signs; file row 0 is the zero pixel, row r
// image row n - r, or with imrot 3 image column r.  Without imrot the
// largest magnitude and real part stand in a row's first pixel.  Every
// pixel counts in the logged maximum, the tally's largest value and, at a
// scale that takes values beyond the 16-bit range, the clamp count.
TEST_F(WriteImage, EveryPixelOfEveryWidthConverted) {
  struct Case {
    int n, floats, rot;
    float scale;
  };
  const Case cases[] = {{2, 0, 0, 1.5f}, {2, 1, 0, 1.5f}, {2, 0, 3, 1.5f}, {8, 0, 0, 1.5f},
                        {8, 1, 3, 1.5f}, {2, 0, 0, 1000.0f}, {2, 1, 0, 1000.0f},
                        {8, 0, 0, 1000.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.n << (c.floats ? ", float" : ", 16-bit")
                                    << ", imrot " << c.rot << ", scale " << c.scale);
    reset_run_parameters();
    printflag = 2;
    ncoil = necho = 1;
    npix = c.n;
    outfloat = c.floats;
    imrot = c.rot;
    outscale = c.scale;
    const int n = c.n;
    for (int x = 0; x < n; ++x)
      for (int y = 0; y < n; ++y) {
        img[x][y][0] = static_cast<float>((x + 1) * 31.25 - (y + 1) * 17.75);
        img[x][y][1] = static_cast<float>((y % 2 ? -1 : 1) * (x * 5.5 + y * 9.25 + 0.5));
      }
    TempDir d;
    begin_capture();
    write(d / "o", 15);
    const std::string log = end_capture();
    const char* const files[] = {"o.01.0001", "o_p.01.0001", "o_i.01.0001", "o_q.01.0001"};
    // What the files of the scaled kinds hold: the largest magnitude of
    // each, and of those with clamped values their count and largest.
    double largest = 0, clamped_largest = 0;
    std::uint64_t clamped = 0, clamped_files = 0;
    std::vector<std::string> maxima;  // the logged maxima, in order
    double logged = 0;
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(files[k]);
      const std::string path = d / files[k];
      const std::vector<std::int16_t> v16 = c.floats ? std::vector<std::int16_t>{} : read_i16(path);
      const std::vector<float> vf = c.floats ? read_f32(path) : std::vector<float>{};
      ASSERT_EQ(fs::file_size(path), static_cast<std::uintmax_t>(n * n * (c.floats ? 4 : 2)));
      double hi = 0, lo = 0;
      std::uint64_t file_clamped = 0;
      for (int r = 0; r < n; ++r)
        for (int col = 0; col < n; ++col) {
          double re = 0, im = 0;
          if (c.rot == 3) {
            re = img[col][r][0];
            im = img[col][r][1];
          } else if (r > 0) {
            re = img[n - r][col][0];
            im = img[n - r][col][1];
          }
          const double s = outscale;
          const double want[] = {
              s * std::sqrt(re * re + im * im),
              re == 0.0 ? (im >= 0.0 ? 3142.0 : -3142.0) : 1000.0 * std::atan2(im, re), s * re,
              s * im};
          hi = std::max(hi, want[k]);
          lo = std::min(lo, want[k]);
          file_clamped += want[k] >= 32768.0 || want[k] <= -32769.0 ? 1 : 0;
          const std::size_t i = static_cast<std::size_t>(r) * n + col;
          if (c.floats)
            EXPECT_EQ(vf[i], static_cast<float>(want[k])) << "row " << r << ", column " << col;
          else
            EXPECT_EQ(v16[i], static_cast<std::int16_t>(std::clamp(want[k], -32768.0, 32767.0)))
                << "row " << r << ", column " << col;
        }
      if (k == 1) continue;  // the phase is not scaled
      const double file_largest = std::max(hi, -lo);
      largest = std::max(largest, file_largest);
      if (!c.floats && file_clamped > 0) {
        clamped += file_clamped;
        ++clamped_files;
        clamped_largest = std::max(clamped_largest, file_largest);
      }
      if (k == 3) continue;  // the imaginary part is not logged
      // The maximum so far: the magnitude's largest value, the real part's
      // largest stored magnitude.
      const auto stored = [&](double v) { return std::trunc(std::clamp(v, -32768.0, 32767.0)); };
      logged = std::max(logged, k == 0 ? hi : c.floats ? file_largest
                                                       : std::max(std::fabs(stored(hi)),
                                                                  std::fabs(stored(lo))));
      const float shown = static_cast<float>(logged);
      char text[64];
      if (c.floats)
        std::snprintf(text, sizeof text, "max = %5.1f", static_cast<double>(shown));
      else
        std::snprintf(text, sizeof text, "max = %3d", static_cast<int>(shown));
      maxima.push_back(text);
    }
    std::vector<std::string> logged_maxima;
    for (std::size_t at = log.find("max = "); at != std::string::npos;
         at = log.find("max = ", at + 1))
      logged_maxima.push_back(log.substr(at, log.find('\n', at) - at));
    EXPECT_EQ(logged_maxima, maxima);
    const SixteenBitTally& t = sixteen_bit_tally();
    EXPECT_EQ(t.files, 3u);
    EXPECT_EQ(t.blank, 0u);
    EXPECT_NEAR(t.largest, largest, largest * 1e-12);
    EXPECT_EQ(t.images.values, clamped);
    EXPECT_EQ(t.images.images, clamped_files);
    EXPECT_NEAR(t.images.largest, clamped_largest, clamped_largest * 1e-12);
  }
}

// Values beyond the int16 range saturate; those whose truncation leaves the
// range are counted as clamped, in the images that hold them, field maps
// apart, with the largest magnitude of those files whatever its sign; a new
// run starts from nothing.
TEST_F(WriteImage, SixteenBitValuesSaturateAndAreCounted) {
  const float row[4] = {2e5f, -1e6f, 32767.9f, -32768.9f};  // the last two truncate into range
  for (int c = 0; c < 4; ++c) img[3][c][0] = row[c];
  img[2][0][0] = 32768.0f;   // clamped: 16-bit files hold 32767 at most
  img[2][1][0] = -32769.0f;  // clamped
  write(dir / "o", 4 | 8);
  const auto v = read_i16(dir / "o_i.01.0001");
  EXPECT_EQ((std::vector<std::int16_t>(v.begin() + 4, v.begin() + 10)),
            (std::vector<std::int16_t>{32767, -32768, 32767, -32768, 32767, -32768}));
  const SixteenBitTally& t = sixteen_bit_tally();
  EXPECT_EQ(t.images.values, 4u);
  EXPECT_EQ(t.images.images, 1u);  // the imaginary file has nothing clamped
  EXPECT_EQ(t.images.largest, 1e6);

  // Magnitudes: 2e5, 1e6, 32768.9 (whose real part was in range), 32768, 32769.
  write(dir / "p", 1);
  EXPECT_EQ(t.images.values, 9u);
  EXPECT_EQ(t.images.images, 2u);

  // A field map is counted apart, and not among the image files.
  img[3][1][0] = -3e6f;
  write(dir / "m", kCombinedImage, ImageRole::field_map);
  EXPECT_EQ(t.images.values, 9u);
  EXPECT_EQ(t.images.largest, 1e6);
  EXPECT_EQ(t.maps.values, 4u);
  EXPECT_EQ(t.maps.images, 1u);
  EXPECT_EQ(t.maps.largest, 3e6);
  EXPECT_EQ(t.files, 3u);

  // A float file keeps the values, and the phase never reaches the limit;
  // the float magnitude and real part count among the image files.
  outfloat = 1;
  write(dir / "f", 1 | 2 | 4);
  EXPECT_EQ(t.images.values, 9u);
  EXPECT_EQ(t.files, 5u);
  EXPECT_FLOAT_EQ(read_f32(dir / "f_i.01.0001")[4], 2e5f);
  reset_run_parameters();
  EXPECT_EQ(t.images.values, 0u);
  EXPECT_EQ(t.images.largest, 0.0);
  EXPECT_EQ(t.maps.values, 0u);
  EXPECT_EQ(t.files, 0u);
}

// Image files of the scaled kinds that the 16-bit conversion leaves all 0,
// and float files of nothing but zeros, are counted, with the largest
// magnitude before the conversion; phase files and field maps are not image
// files of the tally.
TEST_F(WriteImage, FilesOfNothingButZerosAreCounted) {
  struct Case {
    const char* what;
    float re, im;  // pixel [3][1]; every other pixel is 0
    int bits, floats;
    ImageRole role;
    std::uint64_t files, blank;
    double largest;
  };
  const Case cases[] = {
      {"magnitude below 1", 0.6f, -0.7f, 1, 0, ImageRole::image, 1, 1, std::sqrt(0.85)},
      {"magnitude of 1", 0.0f, 1.0f, 1, 0, ImageRole::image, 1, 0, 1.0},
      {"real and imaginary parts within (-1, 1)", -0.99f, 0.5f, 4 | 8, 0, ImageRole::image, 2, 2,
       0.99},
      {"a real part of -1", -1.0f, 0.5f, 4 | 8, 0, ImageRole::image, 2, 1, 1.0},
      {"zero pixels", 0.0f, 0.0f, 1 | 4, 0, ImageRole::image, 2, 2, 0.0},
      {"phase", 0.0f, 0.5f, 2, 0, ImageRole::image, 0, 0, 0.0},
      {"float file", 0.5f, 0.0f, 1, 1, ImageRole::image, 1, 0, 0.5},
      {"float file of zeros", 0.0f, 0.0f, 1 | 4, 1, ImageRole::image, 2, 2, 0.0},
      {"field map", 0.5f, 0.0f, kCombinedImage, 0, ImageRole::field_map, 0, 0, 0.0},
  };
  for (const Case& c : cases) {
    reset_run_parameters();
    npix = 4;
    ncoil = necho = 1;
    printflag = 0;
    outfloat = c.floats;
    img[3][1][0] = c.re;
    img[3][1][1] = c.im;
    TempDir d;
    write(d / "o", c.bits, c.role);
    const SixteenBitTally& t = sixteen_bit_tally();
    EXPECT_EQ(t.files, c.files) << c.what;
    EXPECT_EQ(t.blank, c.blank) << c.what;
    EXPECT_FLOAT_EQ(static_cast<float>(t.largest), static_cast<float>(c.largest)) << c.what;
  }
}

// Images of each width: a 16-bit row is converted four pixels at a time and
// its last width % 4 pixels one by one, so a width of 2 has no four-pixel
// step at all.
class WriteImageWidth : public WriteImage, public testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    WriteImage::SetUp();
    npix = GetParam();
  }
};

// A value that is not finite (or beyond the float range of a float file)
// stops the run before its file is made, naming the file and the pixel.
TEST_P(WriteImageWidth, ValueThatIsNotFiniteStopsTheRun) {
  // The pixel in the image's last row and column n / 2: file row 1, column
  // n / 2 (transposed: row n / 2, column n - 1), after a finite pixel.
  const int n = npix, last = n - 1, col = n / 2;
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    int bits, floats, rot;
    float re, im, scale;
    const char* file;   // the file that is refused
    const char* value;  // as the message prints it
  };
  const Case cases[] = {
      {"NaN magnitude", 1, 0, 0, std::nanf(""), 0.0f, 1.0f, "o.01.0001", "nan"},
      {"infinite real part", 4, 0, 0, -inf, 1.0f, 1.0f, "o_i.01.0001", "-inf"},
      {"infinite imaginary part, float file", 8, 1, 0, 0.0f, inf, 1.0f, "o_q.01.0001", "inf"},
      {"phase of an infinite pixel", 2, 0, 0, inf, 1.0f, 1.0f, "o_p.01.0001", "inf"},
      {"beyond the float range", 1, 1, 0, 1e30f, 0.0f, 1e10f, "o.01.0001", "inf"},
      {"zero scale times infinity", 4, 0, 0, inf, 0.0f, 0.0f, "o_i.01.0001", "nan"},
      {"transposed", 1, 0, 3, std::nanf(""), 0.0f, 1.0f, "o.01.0001", "nan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    outfloat = c.floats;
    imrot = c.rot;
    outscale = c.scale;
    img[last][col - 1][0] = 5.0f;  // a finite pixel before it in the same row
    img[last][col][0] = c.re;
    img[last][col][1] = c.im;
    const std::string where =
        c.rot == 3 ? "row " + std::to_string(col) + ", column " + std::to_string(last)
                   : "row 1, column " + std::to_string(col);
    EXPECT_EXIT(write(d / "o", c.bits), testing::ExitedWithCode(1),
                "The image .*/" + std::string(c.file) + " holds a value that is not finite: -?" +
                    std::string(c.value) + " at " + where + " of the file");
    EXPECT_FALSE(fs::exists(d / c.file));
    EXPECT_TRUE(fs::is_empty(d.path()));  // nor a temporary file
    img[last][col][0] = img[last][col][1] = 0.0f;
  }
  // A 16-bit file clamps a finite value beyond the float range instead.
  outfloat = 0;
  imrot = 0;
  outscale = 1e10f;
  img[last][col][0] = 1e30f;
  write(dir / "o", 1);
  EXPECT_EQ(read_i16(dir / "o.01.0001")[static_cast<std::size_t>(n + col)], 32767);
}

INSTANTIATE_TEST_SUITE_P(Widths, WriteImageWidth, testing::Values(4, 2),
                         [](const testing::TestParamInfo<int>& i) {
                           return "Width" + std::to_string(i.param);
                         });

// The -scale that would fit: two significant digits toward zero, and the
// number as printed keeps the largest value within 32767.
TEST(ClampReport, ScaleThatWouldFit) {
  struct Case {
    double largest;
    float scale;
    const char* want;
  };
  const Case cases[] = {
      {91822.0, 1.0f, "0.35"},      {65534.0, 1.0f, "0.5"},     // 0.5 exactly fits
      {32768.0, 1.0f, "0.99"},      {91822.0, -1.0f, "-0.35"},  // sign of the scale kept
      {1e9, 0.1f, "3.2e-06"},       {40000.0, 100.0f, "81"},
      {3276700.0, 1000.0f, "10"},   {327670.0, 0.1f, "0.01"},
      {1e30, 1.0f, "3.2e-26"},      {32768.0, 0.02f, "0.019"},
  };
  for (const Case& c : cases) {
    const std::string got = fitting_scale(c.largest, c.scale);
    EXPECT_EQ(got, c.want) << c.largest << " at " << c.scale;
    const double s = std::strtod(got.c_str(), nullptr);
    EXPECT_LE(std::fabs(static_cast<double>(static_cast<float>(s)) / c.scale) * c.largest, 32767.0)
        << got;
  }
}

TEST(ClampReport, OneLineOnlyWhenSomethingWasClamped) {
  const auto images = [](ClampCount c) {
    SixteenBitTally t;
    t.images = c;
    return t;
  };
  EXPECT_EQ(clamp_report(SixteenBitTally{}, 1.0f), "");
  EXPECT_EQ(clamp_report(images({1234, 12, 91822.7}), 1.0f),
            "1,234 values in 12 images clamped to 16 bits (largest 91,822); -scale 0.35 would fit");
  EXPECT_EQ(clamp_report(images({1, 1, 40000.0}), 0.1f),
            "1 value in 1 image clamped to 16 bits (largest 40,000); -scale 0.081 would fit");
  EXPECT_EQ(clamp_report(images({1234567, 1000, 1e20}), 1.0f),
            "1,234,567 values in 1,000 images clamped to 16 bits (largest 1e+20); -scale 3.2e-16 "
            "would fit");
  // Field maps: counted apart, and no scale from them.
  SixteenBitTally both = images({10, 2, 40000.0});
  both.maps = {3, 1, 1e6};
  EXPECT_EQ(clamp_report(both, 1.0f),
            "10 values in 2 images clamped to 16 bits (largest 40,000); -scale 0.81 would fit; "
            "3 values in 1 field map clamped to 16 bits (largest 1,000,000)");
  SixteenBitTally maps;
  maps.maps = {5, 2, 50000.0};
  EXPECT_EQ(clamp_report(maps, 1.0f),
            "5 values in 2 field maps clamped to 16 bits (largest 50,000)");
}

TEST(ClampReport, ImagesOfNothingButZeros) {
  struct Case {
    std::uint64_t files, blank;
    double largest;
    float scale;
    const char* want;
  };
  const Case cases[] = {
      {12, 12, 0.0371, 1.0f,
       "All 12 images are 0 everywhere after the 16-bit conversion (largest magnitude 0.0371 "
       "before it); -scale 8.8e+05 would use the 16-bit range"},
      {1, 1, 0.5, 0.1f,
       "The image is 0 everywhere after the 16-bit conversion (largest magnitude 0.5 before "
       "it); -scale 6.5e+03 would use the 16-bit range"},
      {12, 11, 0.0371, 1.0f, ""},  // one image holds a value
      {12, 12, 0.0, 1.0f, ""},     // the data were 0: nothing to scale
      {0, 0, 0.0, 1.0f, ""},       // no image of a scaled kind
  };
  for (const Case& c : cases) {
    SixteenBitTally t;
    t.files = c.files;
    t.blank = c.blank;
    t.largest = c.largest;
    EXPECT_EQ(blank_images_report(t, c.scale), c.want) << c.files << " " << c.blank;
  }
}

TEST_F(WriteImage, MaximumIsSharedByMagnitudeAndRealPart) {
  printflag = 2;
  img[3][0][0] = 3.0f;
  img[3][0][1] = 4.0f;  // magnitude 5, real part 3
  begin_capture();
  write(dir / "o", 1 | 4);
  const std::string out = end_capture();
  EXPECT_EQ(out, "Writing image " + (dir / "o.01.0001") + " .. max =   5\n" + "Writing image " +
                     (dir / "o_i.01.0001") + " .. max =   5\n");
  outfloat = 1;
  begin_capture();
  write(dir / "f", 4);
  EXPECT_EQ(end_capture(), "Writing image " + (dir / "f_i.01.0001") + " .. max =   3.0\n");
  printflag = 1;
  begin_capture();
  write(dir / "g", 15);
  EXPECT_EQ(end_capture(), "");
}

// Coil combination: the root sum of squares of three coils in the real
// parts of img, the bits of sqdat's sum, with the matrix of the EPI and
// spin-warp drivers handed over directly or with its halves along y
// exchanged (n = 12: one eight-pixel step and a rest).
TEST_F(WriteImage, CoilSumKeepsEveryBit) {
  npix = 12;
  const int n = npix;
  ncoil = usencoil = 3;
  combine = 1;
  outfile = dir / "c";
  std::mt19937 gen(5);
  std::uniform_real_distribution<float> u(-5000.0f, 5000.0f);
  std::vector<std::vector<float>> coils(3, std::vector<float>(2 * n * n));
  for (auto& c : coils)
    for (auto& x : c) x = u(gen);
  std::vector<float> want(static_cast<std::size_t>(n) * n);
  for (std::size_t p = 0; p < want.size(); ++p) {
    float sum = sqdat(&coils[0][2 * p]);
    sum += sqdat(&coils[1][2 * p]);
    want[p] = static_cast<float>(std::sqrt(double{sqdat(&coils[2][2 * p])} + double{sum}));
  }
  for (int yrot : {-1, 0, n / 2}) {  // -1: write_coil on img
    SCOPED_TRACE(yrot);
    FtArray m = ft_alloc(n, n, 2);
    coilarray = {0, 1, 2};
    isl1 = 0;
    isl2 = nf2do = 1;
    make_plan();
    begin_outputs();
    for (iusecoil = 0; iusecoil < 3; ++iusecoil) {
      for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y) {
          const float* z = &coils[iusecoil][2 * (x * n + y)];
          img[x][y][0] = z[0];
          img[x][y][1] = z[1];
          float* w = m[x][(y + std::max(yrot, 0)) % n];
          w[0] = z[0];
          w[1] = z[1];
        }
      if (yrot < 0)
        write_coil(&imgcomb[0][0], kImgMax, n);
      else
        write_coil_image(m, n, yrot);
    }
    for (int x = 0; x < n; ++x)
      for (int y = 0; y < n; ++y)
        ASSERT_EQ(std::memcmp(&img[x][y][0], &want[x * n + y], sizeof(float)), 0) << x << "," << y;
  }
}

TEST_F(WriteImage, SquaredMagnitude) {
  const float z[2] = {3.0f, -4.0f};
  EXPECT_EQ(sqdat(z), 25.0f);
}

// The output folder removed after the run began: its file cannot be made.
TEST_F(WriteImage, UncreatableFileStopsWithStatusOne) {
  fs::create_directory(dir / "gone");
  start(dir / "gone/out", 1);
  fs::remove(dir / "gone");
  EXPECT_EXIT(write_image(outfile, 1, 1, 1, 1, 1), testing::ExitedWithCode(1),
              "Can't open .*gone/out\\.01\\.0001!");
}

TEST_F(WriteImage, LongBaseNamesAreNotCut) {
  const std::string base = dir / std::string(150, 'n');
  write(base, 1);
  EXPECT_TRUE(fs::exists(base + ".01.0001"));
}

}  // namespace
