// Image files: names, orientation, kinds, formats and failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "params.h"
#include "recon_util.h"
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
  TempDir dir;
};

TEST_F(WriteImage, NamesFollowCoilEchoSliceAndFrame) {
  struct Case {
    int ncoil, necho, slice3, coil, echo, slice, frame, bits;  // slice3: three-digit slices
    std::vector<std::string> files;
  };
  const std::vector<Case> cases = {
      {1, 1, 0, 1, 1, 3, 12, 1, {"out.03.0012"}},
      {1, 1, 0, 1, 1, 3, 12, 2, {"out_p.03.0012"}},
      {8, 1, 0, 2, 1, 3, 12, 1, {"out.c02.03.0012"}},
      {8, 1, 0, 0, 1, 3, 12, 1, {"out.03.0012"}},            // combined image: no coil part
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
    name_digits.slice = c.slice3 ? 3 : 2;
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
  write_image(dir / "o", 1, 1, 1, 1, 1 | 2);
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
  write_image(dir / "o", 1, 1, 1, 1, 1);
  const auto mag = read_i16(dir / "o.01.0001");
  for (int r = 0; r < npix; ++r)
    for (int c = 0; c < npix; ++c) EXPECT_EQ(mag[r * npix + c], 10 * c + r + 1);
}

TEST_F(WriteImage, FullSizeImageNeverReadsPastItsLastRow) {
  npix = kImgMax;
  for (int x = 0; x < npix; ++x)
    for (int y = 0; y < npix; ++y) img[x][y][0] = 1.0f;
  write_image(dir / "o", 1, 1, 1, 1, 1);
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
  write_image(dir / "s", 1, 1, 1, 1, 15);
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
  write_image(dir / "f", 1, 1, 1, 1, 15);
  const auto fm = read_f32(dir / "f.01.0001"), fp = read_f32(dir / "f_p.01.0001"),
             fi = read_f32(dir / "f_i.01.0001");
  EXPECT_FLOAT_EQ(fm[7], 12.5f);
  EXPECT_FLOAT_EQ(fp[6], 3141.5928f);
  EXPECT_FLOAT_EQ(fp[4], 3142.0f);
  EXPECT_FLOAT_EQ(fi[6], -2.5f);
  EXPECT_EQ(fs::file_size(dir / "f.01.0001"), 64u);
}

TEST_F(WriteImage, SixteenBitValuesSaturate) {
  img[3][0][0] = 1e6f;
  img[3][1][0] = -1e6f;
  img[3][2][0] = std::nanf("");
  write_image(dir / "o", 1, 1, 1, 1, 4);
  const auto v = read_i16(dir / "o_i.01.0001");
  EXPECT_EQ(v[4], 32767);
  EXPECT_EQ(v[5], -32768);
  EXPECT_EQ(v[6], 0);
}

TEST_F(WriteImage, MaximumIsSharedByMagnitudeAndRealPart) {
  printflag = 2;
  img[3][0][0] = 3.0f;
  img[3][0][1] = 4.0f;  // magnitude 5, real part 3
  begin_capture();
  write_image(dir / "o", 1, 1, 1, 1, 1 | 4);
  const std::string out = end_capture();
  EXPECT_EQ(out, "Writing image " + (dir / "o.01.0001") + " .. max =   5\n" + "Writing image " +
                     (dir / "o_i.01.0001") + " .. max =   5\n");
  outfloat = 1;
  begin_capture();
  write_image(dir / "f", 1, 1, 1, 1, 4);
  EXPECT_EQ(end_capture(), "Writing image " + (dir / "f_i.01.0001") + " .. max =   3.0\n");
  printflag = 1;
  begin_capture();
  write_image(dir / "g", 1, 1, 1, 1, 15);
  EXPECT_EQ(end_capture(), "");
}

TEST_F(WriteImage, SquaredMagnitude) {
  const float z[2] = {3.0f, -4.0f};
  EXPECT_EQ(sqdat(z), 25.0f);
}

TEST_F(WriteImage, UncreatableFileStopsWithStatusOne) {
  EXPECT_EXIT(write_image(dir / "missing/out", 1, 1, 1, 1, 1), testing::ExitedWithCode(1),
              "Can't open .*missing/out\\.01\\.0001!");
}

TEST_F(WriteImage, LongBaseNamesAreNotCut) {
  const std::string base = dir / std::string(150, 'n');
  write_image(base, 1, 1, 1, 1, 1);
  EXPECT_TRUE(fs::exists(base + ".01.0001"));
}

}  // namespace
