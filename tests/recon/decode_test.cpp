// Raw header decoding by sequence revision and reconstruction type.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

#include "epi.h"
#include "numeric.h"
#include "params.h"
#include "rawlayout.h"
#include "recon_util.h"
#include "spiral.h"
#include "support/recon/rawfile.h"
#include "sw.h"
#include "tovan.h"

namespace {

using namespace recontest;
using namespace recontest::rdb;

// Common geometry of the test headers: 20 slices, 1 echo, 100 frames of 4096
// samples, 64 x 64 images, receivers 0..7, 100 repetitions.
RawFile base_header(float rev) {
  // Sized to the build's header, so the decoder sees a whole header; every field the tests expect
  // back is set below or in the layout builders.
  RawFile f(RDB_HEADER_SIZE_BYTES);
  // The revision picks the layout and its bands: the old-layout tests use 35.5 to 37.9, spiral_new
  // defaults to 37.95, and 38.35 and 38.4 sit on either side of the last band edge.
  f.f32(kRev, rev)
      .i16(kSlices, 20)
      .i16(kEchoes, 1)
      .i16(kFrames, 100)
      .u16(kFrameSize, 4096)
      .i16(kImageSize, 64)
      .f32(kXoff, 1.5f)
      .f32(kYoff, -2.0f)
      .i16(kImrot, 3)
      .i16(kImtran, 1)
      .i16(kFirstRcv, 0)
      .i16(kLastRcv, 7)
      .f32(kReps, 100.0f)
      .f32(kFov, 24.0f)
      .f32(kGamp, 2.2f)
      .f32(kGslew, 18.0f)
      .f32(kSlcgap, 0.5f)
      .f32(kDts, 4.0f)
      .f32(kMapdt, 2500.0f);
  // Prescan values and the rest of the header-wide values.
  const int ps[8] = {412, 416, 420, 424, 428, 432, 436, 440};
  // The fourth value is mpsFREQ, which b0 is computed from in the first test; the other values
  // come back as the mpsR1..apsFREQ printed line in this order.
  const int pv[8] = {11, 12, 130, 638000000, 21, 22, 140, 63800001};
  for (int i = 0; i < 8; ++i) f.i32(ps[i], pv[i]);
  const int rot[6] = {1148, 1152, 1164, 1168, 1180, 1184};
  // Rotation coefficients 0.125 to 0.75; they reach rotmat only when -maxwell runs with an
  // acquisition table, and otherwise rotmat stays 0.
  for (int i = 0; i < 6; ++i) f.f32(rot[i], 0.125f * (i + 1));
  // Fractional parts show the truncation: 1048 gives tagthick 100 from 100.5 and 1068 gives
  // prepti1 700 from 700.9, while 1212, 1216 and 1076 give opte 30, opte2 45 and prepti 1500.
  f.i32(1212, 30).i32(1216, 45).f32(1048, 100.5f).f32(1052, 12.75f).f32(1068, 700.9f).f32(1076, 1500.0f);
  // optr and slcthk live in the image record, at offsets that depend on the build's header size.
  f.image_i32(f.offsets().optr, 2000).image_f32(f.offsets().slcthk, 5.0f);
  return f;
}

// Spiral 2D in the new layout; 248 holds 4680: nl 8, loopmode 1, bmapflag 2, sense 2.
RawFile spiral_new(float rev = 37.95f) {
  RawFile f = base_header(rev);
  // Type 0 in bits 0-3 gives recotype 0 (spiral 2D); the single-bit flags at 4, 5, 7 and 8 are
  // among the flags the first test expects as 1.
  f.bits(252, 0, 4, 0).bits(252, 4, 1, 1).bits(252, 5, 1, 1).bits(252, 7, 1, 1).bits(252, 8, 1, 1);
  // Worked: 4680 = 8 + (1 << 6) + (2 << 8) + (2 << 11) = 8 + 64 + 512 + 4096, so bits 0-5 give nl
  // 8, bit 6 gives loopmode 1, bits 8-10 give bmapflag 2 and bits from 11 give sense 2.
  f.f32(248, 4680.0f);
  // Bits 0-10 give N 64; the zero-based spin-warp fields hold 1, which gives 1 phase and 1 shot
  // (SpinWarpBlockInBothLayouts sets 3 and 2 in the same places).
  f.bits(228, 0, 11, 64).bits(228, 11, 5, 1).bits(228, 16, 5, 1);  // spin-warp: 1 phase, 1 shot
  // Distinct values make each field traceable: bits 0-3 give tag 3, bits 4-6 give quipss 2, bits
  // 7-9 give nprep 5, and bits 12-14 give bgsn 4.
  f.bits(1020, 0, 4, 3).bits(1020, 4, 3, 2).bits(1020, 7, 3, 5).bits(1020, 12, 3, 4);
  // Bits 1, 3, 6 and 8 are the four flags the first test expects as 1 (psat_on, bgs_on,
  // postsat_on, fair_slabsel), and bgs_spatial stays 0.
  f.bits(1028, 1, 1, 1).bits(1028, 3, 1, 1).bits(1028, 6, 1, 1).bits(1028, 8, 1, 1);
  // In the new layout, 216 is tmin and 232 is dda, not type and nl as in the old layout; 1080,
  // 1088 and 280 give bgsthick 60, nsfairtagthick 80 and spmaxband 125.
  f.f32(216, 1500.0f).f32(232, 7.0f).f32(1080, 60.0f).f32(1088, 80.0f).f32(280, 125.0f);
  // Bits 13-14 give oppseq 3, 1092 gives pwpcasl 1 and 1096 gives sechNSte 9, but only for
  // revisions above 38.35 (OppseqGroupOnlyAbove3835).
  f.bits(252, 13, 2, 3).f32(1092, 1.0f).f32(1096, 9.0f);  // present only above 38.35
  return f;
}

// Old layout: value 216 holds type + design method / 10.
RawFile old_layout(float rev, float type216) {
  RawFile f = base_header(rev);
  // Worked: type216 0.1 is type 0, design 1. The refusal messages name N at 228 and nl at 232, so
  // this header has N 64 and nl 8.
  f.f32(216, type216).f32(228, 64.0f).f32(232, 8.0f).f32(248, 1.0f).f32(272, 1.0f);
  // 288 gives spmaxband 125, and 292 gives tmin 1200. 1100, 1104 and 1108 give quipss 2, tag 3 and
  // nprep 4, the last two named in the refusal messages.
  f.f32(288, 125.0f).f32(292, 1200.0f).f32(1100, 2.0f).f32(1104, 3.0f).f32(1108, 4.0f);
  f.f32(280, 1.0f).f32(284, 1.0f);  // spin-warp phases and shots
  return f;
}

// The run parameters are process-wide globals, so each test starts and ends with them reset; tests
// that decode more than once in a loop also reset them between runs.
class Decode : public testing::Test {
 protected:
  void SetUp() override { reset_run_parameters(); }
  void TearDown() override { reset_run_parameters(); }

  // Writes the file and runs open_files on it in this process.
  int decode(const RawFile& f, std::vector<std::string> opts = {}) {
    // Each call overwrites the same raw file in the fixture's directory, so only the latest header
    // is decoded.
    f.write(dir / "raw");
    std::vector<std::string> words{"tovan"};
    words.insert(words.end(), opts.begin(), opts.end());
    // Options go before the two file names, as in the command line "tovan [options] raw out".
    words.push_back(dir / "raw");
    words.push_back(dir / "out");
    // Held by the fixture, so the argument words outlive this call.
    argv_ = std::make_unique<Argv>(words);
    // Standard output printed during open_files is collected into out, which the tests compare
    // line by line.
    begin_capture();
    const int rc = open_files(argv_->argv(), argv_->argc());
    out = end_capture();
    return rc;
  }
  // The same in a child process, for runs that end the program.
  ChildResult decode_child(const RawFile& f, std::vector<std::string> opts = {}) {
    // For runs that may end the process: the child exits 0 when open_files returns nonzero and 99
    // when it returns 0, so any other status (1 in the refusal tests) means the run ended itself.
    return in_child([&] { std::exit(decode_rc_only(f, opts) ? 0 : 99); });
  }
  // Same as decode but without capture and with a local Argv, for use inside a child process.
  int decode_rc_only(const RawFile& f, std::vector<std::string> opts) {
    f.write(dir / "raw");
    std::vector<std::string> words{"tovan"};
    words.insert(words.end(), opts.begin(), opts.end());
    words.push_back(dir / "raw");
    words.push_back(dir / "out");
    Argv a(words);
    return open_files(a.argv(), a.argc());
  }

  TempDir dir;
  std::string out;
  std::unique_ptr<Argv> argv_;
};

// An acquisition table in place for the run's Maxwell phase while it lives
// (no run loads one: the phase then has no slice position).
struct AcquisitionTable {
  // Installs a zeroed table of 512 entries of kRaw.daqtab_entry bytes into the global datab; the
  // destructor empties it so later tests see no table, and copying is deleted because each copy
  // would clear the one shared table.
  AcquisitionTable() { datab.assign(512 * static_cast<std::size_t>(::kRaw.daqtab_entry), 0); }
  ~AcquisitionTable() { datab.clear(); }
  AcquisitionTable(const AcquisitionTable&) = delete;
  AcquisitionTable& operator=(const AcquisitionTable&) = delete;
};

// The last printed lines: the frame line, a blank line, the header size of this build, then the
// given offset line.
std::string tail_lines(int header_size, const char* xy) {
  return std::string(" rhnframes=100, rhfrsize=4096\n\nRDB_HEADER_SIZE_BYTES = ") +
         std::to_string(header_size) + "\n" + xy;
}

TEST_F(Decode, NewLayoutSpiral2DPrintsEveryLine) {
  // -maxwell with a slice position for its phase: the gradient rotation is
  // read for the concomitant-field correction alone.
  const AcquisitionTable table;
  // A return of 1 is a decode that went on to reconstruction; -maxwell 1 with the table makes the
  // rotation read.
  ASSERT_EQ(decode(spiral_new(), {"-maxwell", "1"}), 1);
  // The expected order is the sense block, prescan lines, geometry, loop and direction lines,
  // tmin, then the tail.
  EXPECT_EQ(out,
            "******************************************\n"
            " sense = 2    sptraj = 0\n"
            " WARNING! SENSE used: tovan cannot recon these data!\n"
            "******************************************\n\n"
            " mpsR1=11 mpsR2=12 mpsTG=130 mpsFREQ=638000000\n"
            " apsR1=21 apsR2=22 apsTG=140 apsFREQ=63800001\n"
            "\n nsamp = 4096    nl = 8  ncoil = 8\n"
            " nslices = 20   nechoes = 1   reps = 100\n"
            " loopmode=1 nprep=5\n"
            " spdir1 = 1    spdir2 = 0\n"
            " tmin = 1500 (us)\n" +
                tail_lines(RDB_HEADER_SIZE_BYTES, "xoff = 1.500000 yoff = -2.000000\n"));
  EXPECT_EQ(recotype, 0);
  EXPECT_EQ(sptype, 1);
  EXPECT_EQ(N, 64);
  EXPECT_EQ(nl, 8);
  EXPECT_EQ(loopmode, 1);
  EXPECT_EQ(bmapflag, 2);
  EXPECT_EQ(nprep, 5);
  EXPECT_EQ(dif, 1);
  EXPECT_EQ(fsat, 1);
  EXPECT_EQ(tag, 3);
  EXPECT_EQ(quipss, 2);
  EXPECT_EQ(bgsn, 4);
  EXPECT_EQ(dda, 7);
  EXPECT_EQ(psat_on, 1);
  EXPECT_EQ(bgs_on, 1);
  EXPECT_EQ(bgs_spatial, 0);
  EXPECT_EQ(postsat_on, 1);
  EXPECT_EQ(fair_slabsel, 1);
  EXPECT_EQ(bgsthick, 60);
  EXPECT_EQ(nsfairtagthick, 80);
  EXPECT_EQ(oppseq, 0);  // 37.95 is not above 38.35
  EXPECT_EQ(pwpcasl, 0);
  EXPECT_EQ(sechNSte, 0);
  EXPECT_FLOAT_EQ(spmaxband, 125.0f);
  // Geometry and common values.
  EXPECT_EQ(npix, 64);
  EXPECT_EQ(rawimsize, 64);
  // ngrid is 128 and npixo2 is half of npix here; ngrid does not follow -npix
  // (OptionsOverrideHeaderValues).
  EXPECT_EQ(ngrid, 128);
  EXPECT_EQ(npixo2, 32);
  EXPECT_EQ(nslc, 20);
  EXPECT_EQ(rhnecho, 1);
  EXPECT_EQ(necho, 1);
  EXPECT_EQ(rhnframes, 100);
  EXPECT_EQ(rhfrsize, 4096);
  EXPECT_EQ(nsamp, 4096);
  EXPECT_EQ(ncoil, 8);
  EXPECT_EQ(reps, 100);
  EXPECT_EQ(nf2do, 100);
  EXPECT_EQ(isl1, 0);
  // isl1 0 and isl2 20 cover all 20 slices; -sl1 is one-based and is stored minus one, while -sl2
  // is stored as given.
  EXPECT_EQ(isl2, 20);
  EXPECT_EQ(imrot, 3);
  EXPECT_EQ(imtran, 1);
  EXPECT_EQ(epi_imtran, 1);
  EXPECT_FLOAT_EQ(gfov, 24.0f);
  EXPECT_FLOAT_EQ(gamp, 2.2f);
  EXPECT_FLOAT_EQ(gslew, 18.0f);
  EXPECT_FLOAT_EQ(dts, 4.0f);
  EXPECT_FLOAT_EQ(mapdt, 2500.0f);
  EXPECT_EQ(tmin, 1500);
  EXPECT_EQ(optr, 2000);
  EXPECT_EQ(opte, 30);
  EXPECT_EQ(opte2, 45);
  EXPECT_FLOAT_EQ(slcthk, 5.0f);
  EXPECT_FLOAT_EQ(slcgap, 0.5f);
  // Truncated from the 100.5 at 1048, not rounded.
  EXPECT_EQ(tagthick, 100);
  EXPECT_FLOAT_EQ(tagoffset, 12.75f);
  EXPECT_EQ(prepti1, 700);
  EXPECT_EQ(prepti, 1500);
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(rotmat[i], 0.125f * (i + 1));
  // Worked: mpsFREQ 638000000 times 0.1 is 63800000, times 2π, divided by 26747.51953125, as
  // computed in the decoder.
  EXPECT_FLOAT_EQ(b0, static_cast<float>(2.0 * kPi * (0.1 * 638000000) / 26747.51953125));
  // Receivers 0 to 7 give eight coils, all used.
  EXPECT_EQ(coilarray, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(usencoil, 8);
  // The header's image type is left at 0, and a non-positive value gives 1
  // (ImageKindsFromTheHeaderOnlyWhenPositive).
  EXPECT_EQ(imgtyp, 1);
}

TEST_F(Decode, OppseqGroupOnlyAbove3835) {
  // A stored 38.35 is not above the band edge, so the oppseq group stays unread.
  ASSERT_EQ(decode(spiral_new(38.35f)), 1);
  EXPECT_EQ(oppseq, 0);
  EXPECT_EQ(pwpcasl, 0);
  reset_run_parameters();
  ASSERT_EQ(decode(spiral_new(38.4f)), 1);
  EXPECT_EQ(oppseq, 3);
  EXPECT_EQ(pwpcasl, 1);
  EXPECT_EQ(sechNSte, 9);
}

TEST_F(Decode, OldLayoutRevisionBands) {
  struct Case {
    float rev;
    int spdir1, spdir2, dif;
    bool sense_lines;
  };
  // 1036 holds 10, 1040 holds 1, 1012 holds 21.
  const std::vector<Case> cases = {
      {35.5f, 10, 1, -1, false},
      {35.55f, 10, 1, -1, false},  // a stored 35.55 lies below 35.55
      {35.6f, 1, 0, 1, false},
      {35.65f, 1, 0, 1, true},     // a stored 35.65 lies above 35.65
      {36.0f, 1, 0, 1, true},
      {37.9f, 1, 0, 1, true},
  };
  for (const auto& c : cases) {
    reset_run_parameters();
    RawFile f = old_layout(c.rev, 0.0f);
    f.f32(1036, 10.0f).f32(1040, 1.0f).f32(1012, 21.0f);
    // Every case decodes spiral 2D (type 0); only the fields each band reads differ.
    ASSERT_EQ(decode(f), 1) << c.rev;
    EXPECT_EQ(spdir1, c.spdir1) << c.rev;
    EXPECT_EQ(spdir2, c.spdir2) << c.rev;
    EXPECT_EQ(dif, c.dif) << c.rev;
    const std::string sense =
        "******************************************\n sense = 2    sptraj = 1\n"
        " WARNING! SENSE used: tovan cannot recon these data!\n"
        "******************************************\n\n";
    // rfind at 0 tests that out begins with the sense block.
    EXPECT_EQ(out.rfind(sense, 0) == 0, c.sense_lines) << c.rev;
    if (!c.sense_lines) {
      // Below 35.65 there is no sense text anywhere in the output, not only at its start.
      EXPECT_EQ(out.find("sense"), std::string::npos);
    }
  }
}

TEST_F(Decode, SenseOfOneOmitsTheWarning) {
  RawFile f = old_layout(36.0f, 0.0f);
  // In the old layout, 1012 holds sense times 10 plus sptraj: 21 gives sense 2 sptraj 1 and 10
  // gives sense 1 sptraj 0, and sense 1 prints no warning.
  f.f32(1012, 10.0f);
  ASSERT_EQ(decode(f), 1);
  EXPECT_EQ(out.rfind("******************************************\n sense = 1    sptraj = 0\n"
                      " mpsR1=",
                      0),
            0u);
}

TEST_F(Decode, OldLayoutSpiral2DValues) {
  // -print 0 silences the parameter lines; the values are still decoded.
  ASSERT_EQ(decode(old_layout(36.0f, 0.1f), {"-print", "0"}), 1);
  EXPECT_EQ(recotype, 0);
  EXPECT_EQ(sptype, 1);
  EXPECT_EQ(N, 64);
  EXPECT_EQ(nl, 8);
  EXPECT_EQ(loopmode, 1);
  EXPECT_EQ(bmapflag, 1);
  EXPECT_EQ(nprep, 4);
  EXPECT_EQ(tmin, 1200);
  EXPECT_EQ(quipss, 2);
  EXPECT_EQ(tag, 3);
  EXPECT_FLOAT_EQ(spmaxband, 125.0f);
  EXPECT_EQ(dda, 0);  // not carried by the old layout
}

TEST_F(Decode, OldLayoutSpiral3D) {
  RawFile f = old_layout(36.0f, 2.0f);
  // Type 2 is spiral 3D: 272 gives etl 4, 276 gives kzpat 1, and 1108 gives nprep 300, which is
  // printed before being cut to the 100 repetitions.
  f.f32(272, 4.0f).f32(276, 1.0f).f32(1040, 1.0f).f32(1108, 300.0f);
  ASSERT_EQ(decode(f), 1);
  EXPECT_EQ(out.rfind("etl=4 nslc=20 kzpat=1 \n", 0), 0u);
  EXPECT_NE(out.find(" loopmode=1 nprep=300\n"), std::string::npos);  // printed before the limit
  EXPECT_EQ(recotype, 2);
  EXPECT_EQ(sptype, 0);
  EXPECT_EQ(etl, 4);
  EXPECT_EQ(kzpat, 1);
  EXPECT_EQ(dif, 1);
  EXPECT_EQ(necho, 1);
  // A 3D run takes no field map from the header.
  EXPECT_EQ(bmapflag, 0);
  EXPECT_EQ(nprep, 100);  // cut to reps
  EXPECT_EQ(npix, 64);
  EXPECT_EQ(ngrid, 128);
  EXPECT_EQ(nsamp, 4096);
}

TEST_F(Decode, NewLayoutSpiral3D) {
  RawFile f = spiral_new(38.0f);
  // 248 is cleared first, so only the new fields count: bits 0-5 give nl 4, and bits 8-10, which
  // give bmapflag in 2D, give etl 6 here.
  f.bits(252, 0, 4, 2).f32(248, 0).bits(248, 0, 6, 4).bits(248, 8, 3, 6).f32(276, 2.0f);
  ASSERT_EQ(decode(f), 1);
  EXPECT_EQ(recotype, 2);
  EXPECT_EQ(nl, 4);
  EXPECT_EQ(etl, 6);
  EXPECT_EQ(kzpat, 2);
  EXPECT_EQ(dif, 1);
  EXPECT_EQ(spdir1, 0);
  EXPECT_EQ(out.rfind("etl=6 nslc=20 kzpat=2 \n", 0), 0u);
}

TEST_F(Decode, EpiBlockInBothLayouts) {
  for (bool newlayout : {false, true}) {
    reset_run_parameters();
    RawFile f = newlayout ? spiral_new(38.0f) : old_layout(36.0f, 1.0f);
    // Type 1 is EPI; 228 is rewritten as just 64 so the spin-warp bits of spiral_new are cleared.
    if (newlayout) f.bits(252, 0, 4, 1).f32(228, 0).bits(228, 0, 11, 64);
    // Three frames against a float repetition count of 9: reps follows the frames and nf2do the
    // float, which tells the two sources apart.
    f.f32(236, 65.0f).f32(240, 10.0f).f32(244, 16.0f).i16(kFrames, 3).f32(kReps, 9.0f);
    ASSERT_EQ(decode(f, {"-headfudge", "4"}), 1) << newlayout;
    ASSERT_NE(epi, nullptr);
    EXPECT_EQ(epi->ndx, 64);
    EXPECT_EQ(epi->ndy, 64);
    EXPECT_EQ(epi->oscan, 16);
    EXPECT_EQ(epi->skip, 10);
    EXPECT_EQ(epi->reps, 3);
    EXPECT_EQ(epi->ncoil, 8);
    EXPECT_EQ(epi->nslc, 20);
    EXPECT_EQ(epi->necho, 1);
    EXPECT_EQ(epi->frsize, 4096);
    // Both layouts give nl 8: from 248 in the new layout and 232 in the old.
    EXPECT_EQ(epi->nl, newlayout ? 8 : 8);
    EXPECT_EQ(epi->loopmode, 1);
    EXPECT_EQ(epi->nprep, newlayout ? 5 : 4);  // kept above reps
    EXPECT_FLOAT_EQ(epi->xoff, 1.5f);
    EXPECT_FLOAT_EQ(epi->yoff, -2.0f);
    EXPECT_EQ(epi->headfudge, 4);
    EXPECT_EQ(epi->fp, fin);
    EXPECT_EQ(reps, 3);
    EXPECT_EQ(nf2do, 9);  // from the float at 220 for every type
    EXPECT_EQ(nslc, 20);
    EXPECT_EQ(ncoil, 8);
    EXPECT_FLOAT_EQ(gfov, 24.0f);
    // The EPI line and the headfudge line open the output, before any parameter line.
    EXPECT_EQ(out.rfind("oscan=16 ndx=64 ndy=64 skip=10\nepi->headfudge=4\n", 0), 0u) << out;
  }
}

TEST_F(Decode, SpinWarpBlockInBothLayouts) {
  for (bool newlayout : {false, true}) {
    reset_run_parameters();
    RawFile f = newlayout ? spiral_new(38.0f) : old_layout(36.0f, 8.0f);
    if (newlayout)
      f.bits(252, 0, 4, 8).f32(228, 0).bits(228, 0, 11, 256).bits(228, 11, 5, 3).bits(228, 16, 5, 2);
    else
      f.f32(228, 256.0f).f32(280, 3.0f).f32(284, 2.0f);
    f.f32(236, 192.0f).f32(240, 64.0f).f32(244, 1.0f).f32(kReps, 2.0f);
    ASSERT_EQ(decode(f, {"-noshift"}), 1) << newlayout;
    ASSERT_NE(sw, nullptr);
    EXPECT_EQ(sw->ndx, 256);
    EXPECT_EQ(sw->ndy, 192);
    EXPECT_EQ(sw->xoscan, 8);
    EXPECT_EQ(sw->oscan, 64);
    EXPECT_EQ(sw->peorder, 1);
    EXPECT_EQ(sw->reps, 2);
    EXPECT_EQ(sw->phases, 3);
    EXPECT_EQ(sw->shots, 2);
    EXPECT_EQ(sw->nprep, newlayout ? 5 : 4);
    // -noshift drops the line shift; the readout offset is in the data and
    // stays for the volume's place.
    EXPECT_FLOAT_EQ(sw->xoff, 1.5f);
    // yoff drops to 0 under -noshift, while xoff keeps the header's 1.5.
    EXPECT_FLOAT_EQ(sw->yoff, 0.0f);
    EXPECT_EQ(sw->fp, fin);
    EXPECT_EQ(reps, 2);
    EXPECT_FLOAT_EQ(gfov, 24.0f);
    EXPECT_EQ(out.rfind("oscan=64 ndx=256 ndy=192 \n", 0), 0u) << out;
    EXPECT_NE(out.find("xoff = 1.500000 yoff = 0.000000\n"), std::string::npos);
  }
}

TEST_F(Decode, PrintLevelOfTheParameterLines) {
  for (int level : {0, 1, 2}) {
    for (float type : {1.0f, 2.0f, 8.0f}) {
      reset_run_parameters();
      RawFile f = old_layout(36.0f, type);
      f.f32(1012, 10.0f);
      ASSERT_EQ(decode(f, {"-print", std::to_string(level)}), 1);
      const bool shown = level > 0;
      // Spin-warp (8) prints an "oscan=" line like EPI; spiral 3D prints "etl=".
      const char* type_line = type == 1.0f ? "oscan=" : type == 2.0f ? "etl=" : "oscan=";
      // The type's line comes before the options are applied: always printed.
      EXPECT_NE(out.find(type_line), std::string::npos) << level << " " << type;
      // The prescan line appears only when the print level is above 0.
      EXPECT_EQ(out.find(" mpsR1=") != std::string::npos, shown) << level << " " << type;
      EXPECT_EQ(out.find(" tmin = 1200 (us)\n") != std::string::npos, shown);
      // The frame line of the tail is printed at every level.
      EXPECT_NE(out.find(" rhnframes=100, rhfrsize=4096\n"), std::string::npos);
      // 1012 holds 10 (sense 1), yet no type here prints the sense block.
      EXPECT_EQ(out.find("sense"), std::string::npos);  // spiral 2D only
    }
  }
}

TEST_F(Decode, UnknownTypeStopsBeforeAnyParameterLine) {
  RawFile f = spiral_new();
  f.bits(252, 0, 4, 5);
  // Type 5 in bits 0-3 is no known type: open_files returns 0 having printed only the refusal, not
  // even the sense block.
  EXPECT_EQ(decode(f), 0);
  EXPECT_EQ(out, "\nSorry, I don't recognize this data file \n");
}

TEST_F(Decode, FieldMapModeAboveTwoIsOffUnlessGivenAsOption) {
  RawFile f = spiral_new();
  // 5 in bits 8-10 is a field map mode above 2, which the header alone cannot turn on.
  f.bits(248, 8, 3, 5);
  ASSERT_EQ(decode(f), 1);
  EXPECT_EQ(bmapflag, 0);
  reset_run_parameters();
  ASSERT_EQ(decode(f, {"-b0map", "3"}), 1);
  EXPECT_EQ(bmapflag, 3);
}

TEST_F(Decode, ImageKindsFromTheHeaderOnlyWhenPositive) {
  struct Case {
    int hdr;
    std::vector<std::string> opts;
    int want;
  };
  // Header 0 and -3 give 1, header 6 gives 6, and -imgtyp 9 wins over the header's 6.
  for (const auto& c : std::vector<Case>{{0, {}, 1}, {-3, {}, 1}, {6, {}, 6}, {6, {"-imgtyp", "9"}, 9}}) {
    reset_run_parameters();
    RawFile f = spiral_new();
    f.i32(kImgtyp, c.hdr);
    ASSERT_EQ(decode(f, c.opts), 1);
    EXPECT_EQ(imgtyp, c.want) << c.hdr;
  }
}

TEST_F(Decode, OptionsOverrideHeaderValues) {
  // Worked: -sl1 3 gives isl1 2, -reps 2 gives nf2do 2, and -coil 2:4 gives the zero-based
  // receivers 1, 2 and 3.
  ASSERT_EQ(decode(spiral_new(), {"-sl1", "3", "-sl2", "5", "-reps", "2", "-npix", "128", "-coil",
                                  "2:4", "-print", "0"}),
            1);
  EXPECT_EQ(isl1, 2);
  EXPECT_EQ(isl2, 5);
  EXPECT_EQ(nf2do, 2);
  EXPECT_EQ(npix, 128);
  EXPECT_EQ(ngrid, 128);  // header values stay
  EXPECT_EQ(rawimsize, 64);
  EXPECT_EQ(coilarray, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(usencoil, 3);
  // At -print 0 the sense block and the Coils line still print, with the tail after them.
  EXPECT_EQ(out, "******************************************\n sense = 2    sptraj = 0\n"
                 " WARNING! SENSE used: tovan cannot recon these data!\n"
                 "******************************************\n\n"
                 "\n Coils:  1  2  3 \n" +
                     tail_lines(RDB_HEADER_SIZE_BYTES, "xoff = 1.500000 yoff = -2.000000\n"));
}

// A file that ends inside the header is refused before the header is read
// or decoded: nothing on standard output, no decoding's own refusals.
TEST_F(Decode, ShortHeaderIsRefusedBeforeDecoding) {
  RawFile f = old_layout(36.0f, 0.0f);
  // Only the first 224 bytes are written, so the file ends before the revision field.
  f.write(dir / "raw", 224);  // ends before the sequence revision
  const auto r = in_child([&] {
    Argv a({"tovan", dir / "raw", dir / "out"});
    // The child's status is open_files' return, so status 0 means a plain refusal, not an ended
    // run.
    std::exit(open_files(a.argv(), a.argc()));
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, dir / "raw" + ": 224 bytes, shorter than the " + std::to_string(RDB_HEADER_SIZE_BYTES) +
                       "-byte raw header\n");
}

// The gradient rotation is read, and checked, only where the Maxwell phase
// has a slice position to make a phase of it: without an acquisition table
// a damaged rotation leaves the run alone and the rotation unused (0).
TEST_F(Decode, RotationReadOnlyWhereTheMaxwellPhaseUsesIt) {
  struct Case {
    const char* what;
    bool table;
    std::vector<std::string> opts;
    bool refused;
  };
  const Case cases[] = {
      {"-maxwell 1 without a table", false, {"-maxwell", "1"}, false},
      {"-maxwell 1 with a table", true, {"-maxwell", "1"}, true},
      {"a table without -maxwell", true, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Emplaced before in_child so the table is in place when the child's run starts, and destroyed
    // after it.
    std::optional<AcquisitionTable> table;
    if (c.table) table.emplace();
    RawFile f = old_layout(36.0f, 0.0f);
    // 1.5 at 1164, the third rotation place, lies outside the accepted -1.01 to 1.01.
    f.f32(1164, 1.5f);
    const auto r = in_child([&] {
      // Exit 99 marks a run that did not decode, and 98 a rotation read where it should not be;
      // status 0 thus also proves rotmat stayed 0.
      if (decode_rc_only(f, c.opts) != 1) std::exit(99);
      for (float v : rotmat)
        if (v != 0.0f) std::exit(98);
      std::exit(0);
    });
    EXPECT_EQ(r.status, c.refused ? 1 : 0) << r.err;
    EXPECT_EQ(r.err, c.refused ? "rotmat[2] (byte 1164) is 1.5: not a gradient rotation "
                                 "coefficient, expected -1.01 to 1.01\n"
                               : "");
  }
}

// Floats used as integers are checked before their truncation: a huge or
// undefined value no longer saturates or reads as 0, it ends the run.
TEST_F(Decode, HugeAndUndefinedFloatsAreRefusedBeforeTruncation) {
  struct Case {
    int byte;
    float value;
    const char* err;
  };
  // Each value passes for the field's float but not for the integer it becomes; NaN and values
  // beyond 32 bits end the run naming the field, its byte and its range.
  const Case cases[] = {
      {228, 1e30f,
       "N (byte 228) is 1e+30: not a spiral matrix size, expected 2 to 512\n"},
      {kReps, 3e38f,
       "reps (byte 220) is 3e+38: not a repetition count, expected 0 to 2147483647\n"},
      {1108, -1e30f,
       "nprep (byte 1108) is -1e+30: not a repetition group size, expected -2147483648 to "
       "2147483647\n"},
      {292, std::nanf(""), "tmin (byte 292) is nan: not a slice delay in us, expected -2147483648 to 2147483647\n"},
      {1104, -3e9f, "tag (byte 1104) is -3e+09: not a tag type code, expected -2147483648 to 2147483647\n"},
  };
  for (const Case& c : cases) {
    RawFile f = old_layout(36.0f, 0.0f);
    f.f32(c.byte, c.value);
    const auto r = decode_child(f, {"-print", "0"});
    // Status 1 is the run ending at the field's read, not open_files returning 0 (status 99).
    EXPECT_EQ(r.status, 1) << c.byte;
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(Decode, ValuesBeyondTheStorageAreRefused) {
  struct Case {
    const char* what;
    std::function<void(RawFile&)> change;
    std::vector<std::string> opts;
    const char* message;
  };
  // Messages that name a byte come from a read that ends the run; the -npix and receiver messages
  // come from a plain return of 0.
  const std::vector<Case> cases = {
      // Read with their ranges: refused at the read, naming the field.
      {"interleaves", [](RawFile& f) { f.f32(232, 129.0f); }, {},
       "nl (byte 232) is 129: not an interleave count, expected 1 to 128\n"},
      {"frame", [](RawFile& f) { f.u16(kFrameSize, 16391); }, {},
       "nsamp (byte 80) is 16391: not a count of samples per spiral view, expected 2 to 16390\n"},
      {"image size", [](RawFile& f) { f.i16(kImageSize, 512); }, {},
       "imsize (byte 110) is 512: not an image size in pixels, expected a power of 2 from 2 to "
       "256\n"},
      {"image size not a power of 2", [](RawFile& f) { f.i16(kImageSize, 96); }, {},
       "imsize (byte 110) is 96: not an image size in pixels, expected a power of 2 from 2 to "
       "256\n"},
      // A gradient limit of 0 designs no trajectory: refused at its read.
      {"gradient amplitude 0", [](RawFile& f) { f.f32(240, 0.0f); }, {},
       "gamp (byte 240) is 0: not a gradient amplitude limit in G/cm, expected above 0, up to "
       "100\n"},
      {"gradient amplitude -0", [](RawFile& f) { f.f32(240, -0.0f); }, {},
       "gamp (byte 240) is -0: not a gradient amplitude limit in G/cm, expected above 0, up to "
       "100\n"},
      {"slew rate 0", [](RawFile& f) { f.f32(244, 0.0f); }, {},
       "gslew (byte 244) is 0: not a slew-rate limit in T/m/s, expected above 0, up to 5000\n"},
      {"-npix not a power of 2", [](RawFile&) {}, {"-npix", "100"}, "Image size (-npix) 100 is not allowed"},
      {"-npix above 256", [](RawFile& f) { f.i16(kImageSize, 256).f32(228, 256.0f); }, {"-npix", "512"},
       "Image size (-npix) 512 is not allowed"},
      {"-npix 1: no row of it in a file", [](RawFile&) {}, {"-npix", "1"},
       "Image size (-npix) 1 is not allowed: a power of 2 from 2 to 256\n"},
      {"receivers", [](RawFile& f) { f.i16(kFirstRcv, 3).i16(kLastRcv, 1); }, {},
       "Receivers -1 in the header are not allowed: at least 1 is needed\n"},
  };
  for (const auto& c : cases) {
    RawFile f = old_layout(36.0f, 0.0f);
    c.change(f);
    const auto r = decode_child(f, c.opts);
    // open_files returned 0, or the read of the field ended the run.
    EXPECT_EQ(r.status, std::string(c.message).find(" (byte ") != std::string::npos ? 1 : 99)
        << c.what;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
  }
}

// Counts and bit fields at their extremes, with every other bit of their
// word set: a signed read, a wider mask or a shifted field changes the value.
TEST_F(Decode, FieldsAtTheirExtremesWithTheirNeighboursSet) {
  // The new-layout word with bits 0-23 set except the field's, which hold
  // `value` (a float holds integers exactly only up to 2^24).
  const auto word = [](int first, int width, int value) {
    // Worked: width 3 at bit 7 gives mask 0x380, so the word is (0xFFFFFF & ~0x380) | (value <<
    // 7); every bit outside the field stays 1.
    const std::int32_t mask = ((1 << width) - 1) << first;
    return static_cast<float>((0xFFFFFF & ~mask) | (value << first));
  };
  const auto frame_size = [](std::uint16_t n) {
    // The 16-bit words on both sides are set to 0xFFFF, so a read wider than the field changes the
    // value.
    return [n](RawFile& f) { f.u16(kFrameSize - 2, 0xFFFF).u16(kFrameSize, n).u16(kFrameSize + 2, 0xFFFF); };
  };
  struct Case {
    const char* what;
    int type;
    std::function<void(RawFile&)> set;
    std::function<int()> got;
    int want;
  };
  const std::vector<Case> cases = {
      {"frame size 32768", 1, frame_size(32768), [] { return rhfrsize; }, 32768},
      {"frame size 65535", 1, frame_size(65535), [] { return epi->frsize; }, 65535},
      {"nprep 0", 1, [&](RawFile& f) { f.f32(1020, word(7, 3, 0)); }, [] { return epi->nprep; }, 0},
      {"nprep 7", 8, [&](RawFile& f) { f.f32(1020, word(7, 3, 7)); }, [] { return sw->nprep; }, 7},
      {"shots 16", 8, [&](RawFile& f) { f.f32(228, word(16, 5, 16)); }, [] { return sw->shots; }, 16},
      {"shots 31", 8, [&](RawFile& f) { f.f32(228, word(16, 5, 31)); }, [] { return sw->shots; }, 31},
  };
  for (const auto& c : cases) {
    reset_run_parameters();
    RawFile f = spiral_new(38.0f);
    f.bits(252, 0, 4, c.type);
    c.set(f);
    ASSERT_EQ(decode(f, {"-print", "0"}), 1) << c.what;
    EXPECT_EQ(c.got(), c.want) << c.what;
  }
}

TEST_F(Decode, RecordFieldsAtTheBuildsOffsets) {
  RawFile f = spiral_new();
  // f.offsets() places the image-record fields at this build's offsets; the new values 3456 and
  // 2.5 tell them from base_header's 2000 and 5.0.
  f.image_i32(f.offsets().optr, 3456).image_f32(f.offsets().slcthk, 2.5f);
  ASSERT_EQ(decode(f, {"-print", "0"}), 1);
  EXPECT_EQ(optr, 3456);
  EXPECT_FLOAT_EQ(slcthk, 2.5f);
}

}  // namespace
