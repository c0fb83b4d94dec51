// The plan of a run's image files: no file written twice, and one bit per
// planned file however many there are.
#include <gtest/gtest.h>

#include "outputs.h"
#include "params.h"
#include "plan.h"
#include "run_files_util.h"

namespace recontest {
namespace {

using synth::EpiGeom;

// Two images of one run never share a file name: selections that would
// write one file twice are refused before anything is written.  A receiver
// named twice is refused by the coil list already.
TEST(Plan, NoFileWrittenTwice) {
  struct Case {
    int ncoil;
    std::vector<std::string> opts;
    std::string err;
  };
  const auto twice = [](const std::string& file) {
    return "Two images of this run would be written to the same file " + file +
           " (check -imgtyp and -coil)\n";
  };
  const Case cases[] = {
      {1, {"-imgtyp", "21"}, twice("out.01.0001")},  // magnitude and real part under the plain name
      {2, {"-nocomb", "-coil", "2,2"},
       "The -coil list '2,2' was refused: '2' repeats receiver 2, which the list names already; "
       "the run stopped\n"},
  };
  for (const Case& c : cases) {
    StandinDir d;
    EpiGeom g = small_epi();
    g.ncoil = c.ncoil;
    write_epi(d / "raw", g);
    EXPECT_EQ(d.run_refused(c.opts).err, c.err);
  }
}

// A selection of 64 million image files (1000 slices x 2 echoes x 1000
// repetitions x 8 receivers x 4 kinds) is planned in one bit per file, and
// names and positions map onto each other exactly.
TEST(Plan, ManyFilesOneBitEach) {
  reset_run_parameters();
  outfile = "out";
  ncoil = usencoil = 8;
  coilarray = {0, 1, 2, 3, 4, 5, 6, 7};
  combine = 0;
  necho = 2;
  isl1 = 0;
  isl2 = 1000;
  nf2do = 1000;
  imgtyp = 15;
  make_plan();
  begin_outputs();
  const std::int64_t files = 64'000'000;
  EXPECT_EQ(run_plan().files, files);
  EXPECT_LE(run_plan().storage_bytes() + output_record_bytes(),
            static_cast<std::size_t>(files / 8 + 4096));
  EXPECT_EQ(plan_file_name(0), "out.c01.e01.0001.0001");
  EXPECT_EQ(plan_file_name(files - 1), "out_q.c08.e02.1000.1000");
  for (const std::int64_t pos : {std::int64_t{0}, std::int64_t{12'345'678}, files - 1})
    EXPECT_EQ(plan_position(plan_file_name(pos)), pos) << pos;
  // The drivers' numbers give the position of an image's first kind; the
  // plan holds no receiver 9.
  EXPECT_EQ(plan_image_position("out", 15, ImageNumbers{8, 2, 1000, 1000}), files - 4);
  EXPECT_EQ(plan_image_position("out", 15, ImageNumbers{1, 1, 1, 1}), 0);
  EXPECT_EQ(plan_image_position("out", 15, ImageNumbers{9, 1, 1, 1}), -1);
  EXPECT_EQ(plan_image_position("out", 1, ImageNumbers{1, 1, 1, 1}), -1);
  for (const char* other : {"out.c09.e01.0001.0001", "out.c01.e03.0001.0001",
                            "out.c01.e01.0001.1001", "out.c01.e01.1001.0001",
                            "out.c01.e01.0001.001", "out.c1.e01.0001.0001", "out.c01.e01.01.0001",
                            "out.c01.e01.0001.0001.", "out_x.c01.e01.0001.0001"})
    EXPECT_EQ(plan_position(other), -1) << other;
  reset_run_parameters();
}

}  // namespace
}  // namespace recontest
