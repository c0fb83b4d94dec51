// The names of a run's image files and volumes: their number fields widened
// with the counts so that the names sort in writing order and map back to
// their positions, and spin-warp phases named in the echo position.
#include <gtest/gtest.h>

#include <algorithm>

#include "names.h"
#include "params.h"
#include "plan.h"
#include "run_files_util.h"
#include "shell.h"

namespace recontest {
namespace {

using synth::Grid;
using synth::SwGeom;

// to3d takes a volume's files in name order: whatever the counts, the names
// that share a volume's stem sort in the order they are written (slices, then
// repetitions; echoes and receivers one after another).  Counts that fit
// keep the two-digit (four for repetitions) fields; past them the field is
// widened for every name of the run.  Every name maps back to its position.
TEST(Names, NamesSortInAcquisitionOrder) {
  struct Case {
    const char* what;
    int recotype, sl1, sl2, reps, echoes, coils, bmapflag;  // sl1, sl2: -sl1 - 1, -sl2
    std::string stem, first, last;
  };
  const Case cases[] = {
      {"99 slices", 0, 0, 99, 1, 1, 1, 0, "out.", "out.01.0001", "out.99.0001"},
      {"100 slices", 0, 0, 100, 1, 1, 1, 0, "out.", "out.001.0001", "out.100.0001"},
      {"slices 100 and 101", 0, 99, 101, 1, 1, 1, 0, "out.", "out.100.0001", "out.101.0001"},
      {"3D, 512 planes", 2, 0, 512, 1, 1, 1, 0, "out.", "out.001.0001", "out.512.0001"},
      {"3D, 1000 slices in 1024 planes", 2, 0, 1000, 1, 1, 1, 0, "out.", "out.0001.0001",
       "out.1024.0001"},
      {"9999 repetitions", 0, 0, 1, 9999, 1, 1, 0, "out.", "out.01.0001", "out.01.9999"},
      {"10000 repetitions", 0, 0, 1, 10000, 1, 1, 0, "out.", "out.01.00001", "out.01.10000"},
      {"99 echoes", 0, 0, 1, 1, 99, 1, 0, "out.", "out.e01.01.0001", "out.e99.01.0001"},
      {"100 echoes", 0, 0, 1, 1, 100, 1, 0, "out.", "out.e001.01.0001", "out.e100.01.0001"},
      {"99 receivers", 0, 0, 1, 1, 1, 99, 0, "out.", "out.c01.01.0001", "out.c99.01.0001"},
      {"100 receivers", 0, 0, 1, 1, 1, 100, 0, "out.", "out.c001.01.0001", "out.c100.01.0001"},
      {"field maps of 10000 slices", 0, 0, 10000, 1, 1, 1, 2, "out.01.", "out.01.00001",
       "out.01.10000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_run_parameters();
    outfile = "out";
    recotype = c.recotype;
    nslc = c.sl2;
    isl1 = c.sl1;
    isl2 = c.sl2;
    nf2do = c.reps;
    necho = c.echoes;
    ncoil = usencoil = c.coils;
    for (int i = 0; i < c.coils; ++i) coilarray.push_back(i);
    combine = c.coils == 1 ? 1 : 0;
    bmapflag = c.bmapflag;
    imgtyp = 1;
    make_plan();
    std::vector<std::string> names;
    walk_in_order([&](const std::string& n) {
      if (n.compare(0, c.stem.size(), c.stem) == 0) names.push_back(n);
      return true;
    });
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), c.first);
    EXPECT_EQ(names.back(), c.last);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    for (const std::string& n : names) {
      const std::int64_t pos = plan_position(n);
      ASSERT_GE(pos, 0) << n;
      ASSERT_EQ(plan_file_name(pos), n);
    }
  }
  reset_run_parameters();
}

// The one writer and the one reader of the image-name grammar agree: every
// suffix the writer makes reads back as its numbers, whatever parts and
// digits the naming has (an absent receiver part reads as coil 0, an absent
// echo part as echo 1); what the writer never makes reads as no suffix.
TEST(Names, WriterAndReaderOfImageNamesAgree) {
  struct Case {
    ImageNaming naming;
    ImageNumbers n;
    const char* name;
  };
  const ImageNaming plain{}, coils{true, false, false, {}}, both{true, true, false, {}},
      wide{true, true, true, {3, 3, 4, 5}};
  const Case cases[] = {
      {plain, {0, 1, 3, 12}, "out.03.0012"},
      {plain, {5, 2, 3, 12}, "out.03.0012"},  // neither part shown
      {coils, {2, 1, 3, 12}, "out.c02.03.0012"},
      {coils, {0, 1, 3, 12}, "out.03.0012"},  // the combined image
      {both, {2, 7, 1, 1}, "out.c02.e07.01.0001"},
      {wide, {100, 12, 7, 99999}, "out.c100.e012.0007.99999"},
      {plain, {0, 1, 123, 12345}, "out.123.12345"},  // numbers wider than the digits
  };
  for (const Case& c : cases) {
    const std::string name = image_file_name(c.naming, "out", "", c.n);
    EXPECT_EQ(name, c.name);
    ImageNumbers back;
    ASSERT_TRUE(read_image_suffix(name, 3, &back)) << name;
    EXPECT_EQ(back.coil, c.naming.coil_part ? c.n.coil : 0) << name;
    EXPECT_EQ(back.echo, c.naming.echo_part ? c.n.echo : 1) << name;
    EXPECT_EQ(back.slice, c.n.slice) << name;
    EXPECT_EQ(back.frame, c.n.frame) << name;
  }
  for (const char* other : {"out", "out.", "out.03", "out.03.", "out.03.0012.", "out.03.0012x",
                            "out.-3.0012", "out.03.+12", "out.c.03.0012", "out.e02.03",
                            "out.03.99999999999", "out_p.03.0012", "out.e02.c01.03.0012"}) {
    ImageNumbers n;
    EXPECT_FALSE(read_image_suffix(other, 3, &n)) << other;
  }
}

// A whole run of 120 slices: the files that to3d's pattern takes in, listed
// in name order as to3d takes them, are the slices in order; the clean-up
// removes them all.
TEST(Names, VolumeOf120SlicesTakesThemInOrder) {
  StandinDir d;
  write_epi(d / "raw", small_epi(120));
  d.standin("to3d", "export LC_ALL=C; for a in \"$@\"; do last=$a; done; "
                    "for f in ${last##*:}; do echo \"$f\"; done > taken");
  const RunResult r = d.run({"raw", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string want;
  for (int s = 1; s <= 120; ++s) want += strprintf("out.%03d.0001\n", s);
  EXPECT_EQ(slurp(d / "taken"), want);
  EXPECT_EQ(d.entries(), (std::set<std::string>{"raw", "taken"}));
}

// Spin-warp phases read their own blocks (phase p at p*nslc blocks into the
// shot), are named in the echo position and form one volume each; the echo
// count of the header neither names nor multiplies anything.
TEST(Names, SpinWarpPhasesTheirOwnDataNamesAndVolumes) {
  const int n = 16;
  SwGeom g = small_sw(n);
  g.nslc = 2;
  g.phases = 2;
  const Grid p = synth::phantom(n);
  auto image = [&](int s, int ph) { return synth::shifted(p, 3 * ph + s, 2 * ph); };
  const double scale = synth::scale_for(synth::kspace_of(p, -1), 15000);
  StandinDir d;
  RawFile raw = synth::sw_header(kHeaderSize, g);
  raw.i16(rdb::kEchoes, 16390);
  for (int s = 0; s < g.nslc; ++s)
    for (int ph = 0; ph < g.phases; ++ph)
      synth::put_samples(raw, g.block_offset(s, 0, 0, 0, ph),
                         synth::sw_block(synth::kspace_of(image(s, ph), -1), g, scale, 0));
  raw.write(d / "raw");
  const RunResult r = d.run({"-noimgfiles", "0", "-float", "raw", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (int s = 0; s < 2; ++s)
    for (int ph = 0; ph < 2; ++ph) {
      const std::string name = d / strprintf("out.e%02d.%02d.0001", ph + 1, s + 1);
      EXPECT_LT(rel_rms_error(read_float_image(name, n), image(s, ph), 0.02 * scale), 1e-3) << name;
    }
  const auto calls = d.to3d();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].rfind("to3d|-prefix|outbrik_e01|", 0), 0u) << calls[0];
  EXPECT_EQ(calls[1].rfind("to3d|-prefix|outbrik_e02|", 0), 0u) << calls[1];
  EXPECT_EQ(calls[1].substr(calls[1].rfind('|') + 1), "3Df:0:0:16:16:1:out.e02.*");

  // One phase: no echo part in the names or the volume, whatever the echoes.
  StandinDir one;
  g.phases = 1;
  RawFile raw1 = synth::sw_header(kHeaderSize, g);
  raw1.i16(rdb::kEchoes, 16390);
  raw1.data().assign(static_cast<std::size_t>(g.block_offset(0, 1, 0, 0)), 0);
  raw1.write(one / "raw");
  const RunResult r1 = one.run({"-noimgfiles", "0", "raw", "out"});
  ASSERT_EQ(r1.status, 0) << r1.err;
  EXPECT_EQ(one.entries(), (std::set<std::string>{"raw", "out.01.0001", "out.02.0001"}));
  const auto calls1 = one.to3d();
  ASSERT_EQ(calls1.size(), 1u);
  EXPECT_EQ(calls1[0].rfind("to3d|-prefix|outbrik|", 0), 0u) << calls1[0];
}

}  // namespace
}  // namespace recontest
