// Field-map fit, navigator and Maxwell corrections on constructed data.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <fstream>
#include <functional>

#include "frames.h"
#include "numeric.h"
#include "outputs.h"
#include "params.h"
#include "plan.h"
#include "recon_util.h"
#include "spiral.h"
#include "support/recon/spiral_synth.h"

namespace {

using cd = std::complex<double>;

// A 2D spiral run of a 32 x 32 image in memory: 8 interleaves, one echo,
// `slices` slices, no filter.
void small_2d_run(int slices = 1) {
  recontest::spiral::start_memory_run(32, DataType::spiral_2d);
  nslc = slices;
  rhnecho = 1;
  necho = 1;
  ncoil = 1;
  nprep = 1;
  dofilter = 0;
  printflag = 0;
  recontest::begin_capture();
  recontest::spiral::design_memory_run();
  recontest::end_capture();
}

// Raw file of the run: a zero header and the frames given by `view`
// (slice, interleave, repetition, sample) -> value, reps repetitions.
void write_raw(const std::string& path, int reps_,
               const std::function<cd(int, int, int, int)>& view) {
  const std::int64_t frames = std::int64_t{nslc} * rhnecho * nl * reps_;
  std::vector<unsigned char> bytes(RDB_HEADER_SIZE_BYTES + frames * rhfrsize * 4, 0);
  for (int s = 0; s < nslc; ++s)
    for (int v = 0; v < nl; ++v)
      for (int r = 0; r < reps_; ++r) {
        const std::int64_t at = frame_offset2d(s, 0, v, r, 0);
        for (int j = 0; j < rhfrsize; ++j) {
          const cd d = view(s, v, r, j);
          const std::int16_t re = static_cast<std::int16_t>(std::lround(d.real()));
          const std::int16_t im = static_cast<std::int16_t>(std::lround(d.imag()));
          for (int b = 0; b < 2; ++b) {
            bytes[at + 4 * j + b] = static_cast<unsigned char>(static_cast<std::uint16_t>(re) >> (8 * b));
            bytes[at + 4 * j + 2 + b] = static_cast<unsigned char>(static_cast<std::uint16_t>(im) >> (8 * b));
          }
        }
      }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// Starts the run's outputs in the current folder as the driver does: the
// plan of slice 1 and one repetition, the field map named B0 among them.
void begin_run_outputs() {
  outfile = "out";
  isl1 = 0;
  isl2 = nf2do = usencoil = 1;
  coilarray = {0};
  make_plan();
  begin_outputs();
}

// Runs fn with the working directory in d.
template <class F>
void in_dir(const recontest::TempDir& d, F fn) {
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(d.path().c_str()), 0);
  fn();
  ASSERT_EQ(chdir(old), 0);
}

// The spectrum of a centred Gaussian blob (sigma 3 pixels) at grid
// position K.
double blob(double kx_, double ky_) {
  return 20000.0 * std::exp(-2 * kPi * kPi * 9.0 * (kx_ * kx_ + ky_ * ky_) / (64.0 * 64.0));
}

// The second image is the first times exp(-i (a0 + a (i - h))): the map's
// plane fit finds a0 - a/2 (its x is i - h + 0.5) and a, and moves the
// trajectory and the demodulation by them.
struct MapCase {
  const char* what;
  int loopmode, nprep, imtran;
  double a0, a;
};
class FieldMap : public testing::TestWithParam<MapCase> {};

TEST_P(FieldMap, PlaneFitOfThePhaseDifference) {
  const MapCase& c = GetParam();
  small_2d_run();
  loopmode = c.loopmode;
  nprep = c.nprep;
  imtran = c.imtran;
  mapdt = 2000.0f;
  foffin = 7.0f;
  bmapflag = 1;
  const double sx = imtran ? 1.0 : -1.0;
  // Image phase exp(-i a x) is k-space moved by sx * a * ngrid / (2 pi).
  const double dk = sx * c.a * 64.0 / (2 * kPi);
  recontest::TempDir d;
  write_raw(d / "raw", 4, [&](int, int v, int r, int j) {
    // Repetition 1 holds the second image; 0, 2 and 3 the first.
    if (r != 1) return cd(blob(kx0[v][j], ky0[v][j]), 0);
    return blob(kx0[v][j] + dk, ky0[v][j]) * std::exp(cd(0, -c.a0));
  });
  fin = std::fopen((d / "raw").c_str(), "rb");
  ASSERT_NE(fin, nullptr);
  isl = 0;
  in_dir(d, [&] {
    begin_run_outputs();
    fseeko(fin, RDB_HEADER_SIZE_BYTES, SEEK_SET);
    EXPECT_EQ(b0map(), 1);
  });
  const double sc = 1.0 / 2000e-6, fc = sc / (2 * kPi);
  EXPECT_NEAR(w0, c.a0 - 0.5 * c.a, 0.01) << c.what;
  EXPECT_NEAR(wx, (imtran ? 1 : -1) * c.a * sc, 0.02 * sc * std::max(c.a, 0.05)) << c.what;
  EXPECT_NEAR(wy, 0.0, 0.002 * sc) << c.what;
  EXPECT_NEAR(foff, fc * (c.a0 - 0.5 * c.a) + 7.0, 0.01 * fc) << c.what;
  EXPECT_TRUE(recontest::fs::exists(d / "B0.01.0001")) << c.what;
  EXPECT_EQ(recontest::fs::file_size(d / "B0.01.0001"), 32u * 32u * 2u);
}

// The loop, the transform and the phase difference's offset and slope:
// Loopmode0_Nprep1_Imtran1_Offsetm0p2_Slope0p08.
std::string map_case_name(const MapCase& c) {
  using recontest::name_number;
  return "Loopmode" + std::to_string(c.loopmode) + "_Nprep" + std::to_string(c.nprep) +
         "_Imtran" + std::to_string(c.imtran) + "_Offset" + name_number(c.a0) + "_Slope" +
         name_number(c.a);
}
void PrintTo(const MapCase& c, std::ostream* os) { *os << c.what; }
INSTANTIATE_TEST_SUITE_P(
    Cases, FieldMap,
    testing::Values(MapCase{"identical images", 0, 1, 0, 0.0, 0.0},
                    MapCase{"constant offset", 0, 1, 0, 0.4, 0.0},
                    MapCase{"plane", 0, 1, 0, 0.3, 0.08}, MapCase{"plane, imtran", 0, 1, 1, -0.2, 0.08},
                    // Loop mode 1: repetition 1 lies one frame set on, not nl frame sets.
                    MapCase{"loop mode 1", 1, 2, 0, 0.4, 0.05}),
    [](const testing::TestParamInfo<MapCase>& i) { return map_case_name(i.param); });

// No signal at all: the fit is singular and the slice is reconstructed
// without correction (no NaN in the trajectory or the factors).
TEST(FieldMapSingular, NoSignalLeavesNoCorrection) {
  small_2d_run();
  mapdt = 2000.0f;
  foffin = 3.0f;
  bmapflag = 1;
  recontest::TempDir d;
  write_raw(d / "raw", 2, [](int, int, int, int) { return cd(0, 0); });
  fin = std::fopen((d / "raw").c_str(), "rb");
  in_dir(d, [&] {
    begin_run_outputs();
    fseeko(fin, RDB_HEADER_SIZE_BYTES, SEEK_SET);
    b0map();
  });
  EXPECT_EQ(wx, 0.0f);
  EXPECT_EQ(wy, 0.0f);
  EXPECT_EQ(foff, 3.0f);
  for (float v : pbufout) ASSERT_TRUE(std::isfinite(v));
}

// Navigator references come from repetition 1 of the slice being
// reconstructed: each view's peak, unless the views' first samples add up
// coherently, when the common sum is the reference of all.
TEST(Navigator, ReferencesOfTheSlice) {
  small_2d_run(2);
  recontest::TempDir d;
  // Slice 1, repetition 1: peak at sample 3 with phase 0.3 v; everything
  // else small.  Slice 0 holds other peaks, which must not be taken.
  write_raw(d / "raw", 2, [](int s, int v, int r, int j) {
    if (s == 1 && r == 1 && j == 3) return std::polar(3000.0, 0.3 * v);
    if (s == 0 && j == 7) return std::polar(5000.0, 1.0);
    return cd(j % 2 ? 2 : -2, 1);
  });
  fin = std::fopen((d / "raw").c_str(), "rb");
  isl = 1;
  fseeko(fin, frame_offset2d(1, 0, 0, 0, 0), SEEK_SET);
  EXPECT_EQ(navcor(-1), 1);
  for (int v = 0; v < nl; ++v) {
    EXPECT_EQ(refpt[v], 3) << v;
    EXPECT_NEAR(std::atan2(refi[v], refr[v]), 0.3 * v, 0.01) << v;
  }
  // A view with its peak at phase 1.5 is turned to its reference's phase;
  // magnitudes stay.
  std::fill(dbuf.begin(), dbuf.end(), 0.0f);
  const cd peak = std::polar(400.0, 1.5), other = std::polar(50.0, -0.4);
  dbuf[6] = static_cast<float>(peak.real());
  dbuf[7] = static_cast<float>(peak.imag());
  dbuf[20] = static_cast<float>(other.real());
  dbuf[21] = static_cast<float>(other.imag());
  EXPECT_EQ(navcor(2), 2);
  EXPECT_NEAR(std::atan2(dbuf[7], dbuf[6]), 0.6, 2e-3);  // the reference holds one small sample
  EXPECT_NEAR(std::hypot(dbuf[6], dbuf[7]), 400.0, 1e-2);
  EXPECT_NEAR(std::atan2(dbuf[21], dbuf[20]), -0.4 + (0.6 - 1.5), 2e-3);

  // A view that is all zero at the reference point is left as it is.
  std::fill(dbuf.begin(), dbuf.end(), 0.0f);
  dbuf[40] = 9.0f;
  navcor(1);
  EXPECT_EQ(dbuf[40], 9.0f);
  for (float x : dbuf) ASSERT_TRUE(std::isfinite(x));
}

TEST(Navigator, CoherentStartGivesACommonReference) {
  small_2d_run();
  recontest::TempDir d;
  write_raw(d / "raw", 2, [](int, int v, int r, int j) {
    if (r == 1 && j < 2) return std::polar(3000.0, 0.7);
    if (r == 1 && j == 10) return std::polar(3500.0, 0.1 * v);
    return cd(0, 0);
  });
  fin = std::fopen((d / "raw").c_str(), "rb");
  printflag = 2;
  fseeko(fin, RDB_HEADER_SIZE_BYTES, SEEK_SET);
  recontest::begin_capture();
  navcor(-1);
  EXPECT_EQ(recontest::end_capture(), "Generating navcor ref 0\n");
  for (int v = 0; v < nl; ++v) {
    EXPECT_EQ(refpt[v], 0);
    EXPECT_NEAR(std::atan2(refi[v], refr[v]), 0.7, 1e-3);
  }
}

// The references are read as echo 0 is, whatever echo the loop left in
// iech: with echo 0 spiral-in they are reversed like the views they correct.
TEST(Navigator, ReferencesReadAsEchoZero) {
  small_2d_run();
  spdir1 = 1;
  spdir2 = 0;
  iech = 1;  // left by the previous slice's echo loop
  recontest::TempDir d;
  const int at = nsamp - 1 - 5;  // sample 5 of the reversed view
  write_raw(d / "raw", 2, [at](int, int v, int r, int j) {
    if (r == 1 && j == at) return std::polar(2500.0, 0.2 * v);
    return cd(1, 0);
  });
  fin = std::fopen((d / "raw").c_str(), "rb");
  fseeko(fin, RDB_HEADER_SIZE_BYTES, SEEK_SET);
  navcor(-1);
  EXPECT_EQ(iech, 1);
  for (int v = 0; v < nl; ++v) {
    EXPECT_EQ(refpt[v], 5) << v;
    EXPECT_NEAR(std::atan2(refi[v], refr[v]), 0.2 * v, 1e-3) << v;
  }
}

// A peak at the last sample pairs with the entry after the view, which
// holds 0: the reference is the peak itself.
TEST(Navigator, PeakAtTheLastSample) {
  small_2d_run();
  recontest::TempDir d;
  const int last = nsamp - 1;
  write_raw(d / "raw", 2, [last](int, int v, int r, int j) {
    if (r == 1 && j == last) return std::polar(2000.0, -0.2 * v);
    return cd(j % 3, 0);
  });
  fin = std::fopen((d / "raw").c_str(), "rb");
  fseeko(fin, RDB_HEADER_SIZE_BYTES, SEEK_SET);
  navcor(-1);
  for (int v = 0; v < nl; ++v) {
    EXPECT_EQ(refpt[v], last);
    EXPECT_NEAR(std::atan2(refi[v], refr[v]), -0.2 * v, 1e-3);
    EXPECT_NEAR(std::hypot(refr[v], refi[v]), 2000.0 * pbufout[2 * last], 0.1);
  }
}

// load_ft with the flag that navcor(-1) returns turns every view to its
// reference: repetition 0, whose interleaves carry phase errors of their own,
// grids to the grid of repetition 1 (the references); without the flag the
// errors stay.
TEST(Navigator, LoadFtCorrectsEveryView) {
  small_2d_run();
  recontest::TempDir d;
  write_raw(d / "raw", 2, [](int, int v, int r, int j) {
    const cd z(blob(kx0[v][j], ky0[v][j]), 0);
    return r == 1 ? z : z * std::exp(cd(0, 0.4 * v - 0.9));
  });
  fin = std::fopen((d / "raw").c_str(), "rb");
  const auto grid_of = [](int rep, int flag) {
    fseeko(fin, frame_offset2d(0, 0, 0, rep, 0), SEEK_SET);
    load_ft(flag, 0);
    return raw;
  };
  fseeko(fin, RDB_HEADER_SIZE_BYTES, SEEK_SET);
  const int flag = navcor(-1);
  const std::vector<float> want = grid_of(1, 0), corrected = grid_of(0, flag),
                           uncorrected = grid_of(0, 0);
  double peak = 0, worst = 0, off = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    peak = std::max(peak, std::fabs(double{want[i]}));
    worst = std::max(worst, std::fabs(double{corrected[i]} - want[i]));
    off = std::max(off, std::fabs(double{uncorrected[i]} - want[i]));
  }
  EXPECT_GT(peak, 0.0);
  EXPECT_LT(worst, 1e-3 * peak);
  EXPECT_GT(off, 0.1 * peak);
}

// The concomitant-field phase of an axial slice 1 cm from the isocentre:
// Bc = z0^2 (X^2 + Y^2) / (2 b0), summed over the samples.
TEST(Maxwell, PhaseOfAnOffCentreSlice) {
  small_2d_run();
  const std::size_t entry = RDB_HEADER_SIZE_BYTES == 66072 ? 44 : 40;
  auto put_points = [&](const float (&p)[9]) {
    datab.assign(512 * entry, 0);
    std::memcpy(datab.data() + 4, p, sizeof p);
  };
  const float axial[9] = {0, 0, 10, 10, 0, 10, 0, 10, 10};  // mm
  put_points(axial);
  for (float& r : rotmat) r = 0;
  rotmat[0] = rotmat[3] = 1.0f;  // X = gx, Y = gy
  b0 = 15000.0f;
  isl = 0;
  maxwell();
  double sum = 0;
  for (int i = 0; i < nsamp; i += 97) {
    sum = 0;
    for (int k = 0; k <= i; ++k)
      sum += Gamma * (double{gx[k]} * gx[k] + double{gy[k]} * gy[k]) / (2 * 15000.0) * 4e-6;
    EXPECT_NEAR(phim[i], sum, 1e-6 + 1e-5 * sum) << i;
  }
  EXPECT_GT(phim[nsamp - 1], 0.0f);

  // Three collinear points: no plane, no phase.  No main field: no phase
  // (rather than a division by zero).
  const float line[9] = {0, 0, 10, 0, 0, 20, 0, 0, 30};
  put_points(line);
  maxwell();
  for (int i = 0; i < nsamp; ++i) ASSERT_EQ(phim[i], 0.0f);
  put_points(axial);
  b0 = 0.0f;
  maxwell();
  for (int i = 0; i < nsamp; ++i) ASSERT_EQ(phim[i], 0.0f);
  datab.clear();
}

}  // namespace
