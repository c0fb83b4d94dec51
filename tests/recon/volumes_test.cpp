// The output folder checked before every volume, not only the first: a file
// that the next volume's pattern takes in and that appeared while an earlier
// volume was built stops the run before that volume.
#include <gtest/gtest.h>

#include "run_files_util.h"

namespace recontest {
namespace {

TEST(VolumeChecks, FileAppearingDuringTheFirstVolumeStopsTheSecond) {
  StandinDir d;
  write_small_epi(d / "raw", 2, 1);  // one volume for each receiver: out.c01*, out.c02*
  d.standin_once("to3d", "echo other data > out.c02.01.0002");
  const RunResult r = d.run({"-nocomb", "raw", "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("out.c02.01.0002"), std::string::npos) << r.err;
  const std::string removal = "The 2 image files that this run had written were removed.\n";
  EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), removal.size())), removal);
  EXPECT_EQ(d.to3d().size(), 1u);
  EXPECT_EQ(d.entries(), (std::set<std::string>{"raw", "out.c02.01.0002"}));
  EXPECT_EQ(slurp(d / "out.c02.01.0002"), "other data\n");
}

}  // namespace
}  // namespace recontest
