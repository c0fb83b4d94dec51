// Raw header decoding, every sequence-revision band and reconstruction type:
// one header that holds a distinct value in every field either layout reads,
// decoded, and every run parameter and printed line compared with the record
// in expected/decode_bands.txt.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "epi.h"
#include "params.h"
#include "recon_util.h"
#include "support/recon/rawfile.h"
#include "sw.h"
#include "tovan.h"

namespace {

using namespace recontest;
using namespace recontest::rdb;

const std::filesystem::path kExpected =
    std::filesystem::path(__FILE__).parent_path() / "expected" / "decode_bands.txt";

// Packs bit fields of the new layout into one float: {first bit, value} pairs.
float packed(std::initializer_list<std::pair<int, int>> parts) {
  std::int32_t v = 0;
  for (const auto& [first, value] : parts) v |= value << first;
  return static_cast<float>(v);
}

// Every field of both layouts holds its own value, and a value that both
// layouts carry differs between them (so that an entry pointing at the other
// layout's place is seen); the five places the two layouts share are filled
// for the layout that `rev` selects.
RawFile full_header(float rev, int type) {
  RawFile f(RDB_HEADER_SIZE_BYTES);
  f.i16(kSlices, 20).i16(kEchoes, 2).i16(kFrames, 100).u16(kFrameSize, 4096).i16(kImageSize, 64);
  f.f32(kXoff, 1.5f).f32(kYoff, -2.25f).i16(kImrot, 3).i16(kImtran, 1);
  f.i16(kFirstRcv, 1).i16(kLastRcv, 4);
  f.f32(kReps, 50.7f).f32(kRev, rev).f32(kFov, 65.6f).f32(kGamp, 10.4f).f32(kGslew, 16.3f);
  f.f32(kSlcgap, 0.5f).f32(kDts, 4.0f).f32(kMapdt, 2500.9f);
  const int prescan[8] = {412, 416, 420, 424, 428, 432, 436, 440};
  for (int i = 0; i < 8; ++i) f.i32(prescan[i], 11 + 7 * i + (i == 3 ? 638000000 : 0));
  f.i32(kImgtyp, 6);
  const int rot[6] = {1148, 1152, 1164, 1168, 1180, 1184};
  for (int i = 0; i < 6; ++i) f.f32(rot[i], 0.125f * (i + 1));
  f.i32(1212, 30).i32(1216, 45).f32(1048, 100.5f).f32(1052, 12.75f).f32(1068, 700.9f);
  f.f32(1076, 1500.0f);
  f.image_i32(f.offsets().optr, 2000).image_f32(f.offsets().slcthk, 5.5f);
  // Old layout only.
  f.f32(272, 1.0f).f32(284, 6.0f).f32(288, 125.5f).f32(292, 1234.0f).f32(1012, 45.0f);
  f.f32(1036, 32.0f).f32(1040, 4.0f).f32(1100, 2.0f).f32(1104, 3.0f).f32(1108, 4.0f);
  // New layout only.
  f.f32(252, packed({{0, type}, {4, 1}, {5, 1}, {6, 0}, {7, 1}, {8, 1}, {13, 3}}));
  f.f32(1020, packed({{0, 5}, {4, 6}, {7, 7}, {12, 2}}));
  f.f32(1028, packed({{1, 1}, {3, 1}, {4, 1}, {6, 1}, {8, 1}}));
  f.f32(1080, 60.0f).f32(1088, 80.0f).f32(1092, 1.0f).f32(1096, 9.0f);
  // Shared places.
  if (std::isnan(rev) || rev < 37.95f) {
    f.f32(216, static_cast<float>(type) + 0.3f).f32(228, 64.7f).f32(232, 8.0f).f32(248, 1.0f);
    f.f32(280, 5.0f);
  } else {
    f.f32(216, 1500.0f).f32(228, packed({{0, 128}, {11, 3}, {16, 2}})).f32(232, 7.0f);
    f.f32(248, packed({{0, 9}, {6, 2}, {8, 2}, {11, 2}, {15, 3}})).f32(280, 250.0f);
  }
  return f;
}

std::string run_parameters() {
  std::ostringstream s;
  s.precision(9);
  const std::pair<const char*, long long> ints[] = {
      {"recotype", recotype}, {"sptype", sptype}, {"nslc", nslc}, {"rhnecho", rhnecho},
      {"necho", necho}, {"rhnframes", rhnframes}, {"rhfrsize", rhfrsize}, {"nsamp", nsamp},
      {"npix", npix}, {"ngrid", ngrid}, {"npixo2", npixo2}, {"rawimsize", rawimsize},
      {"ncoil", ncoil}, {"reps", reps}, {"nf2do", nf2do}, {"isl1", isl1}, {"isl2", isl2},
      {"nl", nl}, {"N", N}, {"loopmode", loopmode}, {"nprep", nprep},
      {"etl", etl}, {"kzpat", kzpat}, {"spdir1", spdir1}, {"spdir2", spdir2}, {"imrot", imrot},
      {"imtran", imtran}, {"epi_imtran", epi_imtran}, {"bmapflag", bmapflag},
      {"imgtyp", imgtyp}, {"usencoil", usencoil}, {"tmin", tmin}, {"optr", optr},
      {"opte", opte}, {"opte2", opte2}, {"tag", tag}, {"quipss", quipss}, {"prepti", prepti},
      {"prepti1", prepti1}, {"tagthick", tagthick}, {"dif", dif}, {"dda", dda}, {"fsat", fsat},
      {"oppseq", oppseq}, {"pwpcasl", pwpcasl}, {"sechNSte", sechNSte}, {"bgs_on", bgs_on},
      {"bgs_spatial", bgs_spatial}, {"bgsn", bgsn}, {"bgsthick", bgsthick},
      {"nsfairtagthick", nsfairtagthick}, {"fair_slabsel", fair_slabsel},
      {"psat_on", psat_on}, {"postsat_on", postsat_on}, {"mpsr1", mpsr1}, {"mpsr2", mpsr2},
      {"mpstg", mpstg}, {"mpsfreq", mpsfreq}, {"apsr1", apsr1}, {"apsr2", apsr2},
      {"apstg", apstg}, {"apsfreq", apsfreq}};
  for (const auto& [name, v] : ints) s << name << '=' << v << ' ';
  s << "\n";
  const std::pair<const char*, float> floats[] = {
      {"gtype", gtype}, {"gfov", gfov}, {"gamp", gamp}, {"gslew", gslew}, {"dts", dts},
      {"mapdt", mapdt}, {"spmaxband", spmaxband}, {"xoff", xoff}, {"yoff", yoff}, {"b0", b0},
      {"foffin", foffin}, {"foff", foff}, {"mirtrev", mirtrev}, {"slcthk", slcthk},
      {"slcgap", slcgap}, {"tagoffset", tagoffset}};
  for (const auto& [name, v] : floats) s << name << '=' << v << ' ';
  s << "rotmat=";
  for (float r : rotmat) s << r << ',';
  s << " coils=";
  for (int c : coilarray) s << c << ',';
  s << "\n";
  if (epi != nullptr) {
    const EpiParams& e = *epi;
    s << "epi: ndx=" << e.ndx << " ndy=" << e.ndy << " oscan=" << e.oscan << " skip=" << e.skip
      << " reps=" << e.reps << " ncoil=" << e.ncoil << " nslc=" << e.nslc
      << " necho=" << e.necho << " frsize=" << e.frsize << " nl=" << e.nl
      << " loopmode=" << e.loopmode << " nprep=" << e.nprep << " xoff=" << e.xoff
      << " yoff=" << e.yoff << " headfudge=" << e.headfudge << " fp=" << (e.fp == fin) << "\n";
  }
  if (sw != nullptr) {
    const SwParams& w = *sw;
    s << "sw: ndx=" << w.ndx << " ndy=" << w.ndy << " xoscan=" << w.xoscan
      << " oscan=" << w.oscan << " reps=" << w.reps << " ncoil=" << w.ncoil
      << " nslc=" << w.nslc << " necho=" << w.necho << " peorder=" << w.peorder
      << " loopmode=" << w.loopmode << " nprep=" << w.nprep << " phases=" << w.phases
      << " shots=" << w.shots << " xoff=" << w.xoff << " yoff=" << w.yoff
      << " headfudge=" << w.headfudge << " fp=" << (w.fp == fin) << "\n";
  }
  return s.str();
}

// The debug line with the header size is the one line that differs between
// the builds; the record holds the 66072-byte build's.
std::string as_in_record(std::string text) {
  const std::string ours = "RDB_HEADER_SIZE_BYTES = " + std::to_string(RDB_HEADER_SIZE_BYTES);
  const std::string recorded = "RDB_HEADER_SIZE_BYTES = 66072";
  for (std::size_t at = text.find(ours); at != std::string::npos;
       at = text.find(ours, at + recorded.size()))
    text.replace(at, ours.size(), recorded);
  return text;
}

TEST(DecodeBands, EveryBandAndTypeGivesTheRecordedParametersAndLines) {
  // One revision inside each band and a stored band edge.  (A revision that
  // is not a number ends the run at its read: the table of refusals in
  // header_floats_test.cpp covers it.)
  const float revs[] = {35.5f, 35.55f, 35.6f, 35.65f, 36.0f, 37.95f, 38.35f, 38.4f};
  std::string actual;
  TempDir dir;
  for (float rev : revs) {
    for (int type : {0, 1, 2, 8, 5}) {
      reset_run_parameters();
      full_header(rev, type).write(dir / "raw");
      Argv a({"tovan", dir / "raw", dir / "out"});
      begin_capture();
      const int rc = open_files(a.argv(), a.argc());
      const std::string printed = end_capture();
      std::ostringstream head;
      head << "=== mirtrev " << rev << " type " << type << " result " << rc << "\n";
      actual += head.str() + printed + "--- parameters\n" + run_parameters();
    }
  }
  reset_run_parameters();
  const std::string expected = slurp(kExpected.string());
  ASSERT_FALSE(expected.empty()) << kExpected;
  EXPECT_EQ(as_in_record(actual), expected);
}

}  // namespace
