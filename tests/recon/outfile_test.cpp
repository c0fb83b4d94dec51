// The run's output folder and the identity of the files written in it: the
// folder opened at the start is the one written in, whatever its path leads
// to later, and files are told apart where statx is missing or refused.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include "outfile.h"
#include "run_files_util.h"
#include "write_image.h"

namespace recontest {
namespace {

// The output path repointed between two images: the second image is made in
// the folder the run opened at the start, not written into the other
// folder's file of that name, and a failure removes both images from there.
TEST(OutputFolder, ImagesAreMadeInTheFolderOpenedAtTheStart) {
  StandinDir d;
  fs::create_directory(d / "real");
  fs::create_directory(d / "other");
  fs::create_directory_symlink("real", d / "sub");
  spit(d / "other/o.01.0002", "other data");
  const ChildResult r = in_child([&] {
    if (chdir(d.path().c_str()) != 0) std::_Exit(9);
    start_run_in_process("sub/o", 1);
    write_image(outfile, 1, 1, 1, 1, imgtyp);
    fs::remove("sub");
    fs::create_directory_symlink("other", "sub");
    write_image(outfile, 1, 1, 1, 2, imgtyp);
    if (!fs::exists("real/o.01.0002")) std::_Exit(3);
    fail("stopped\n");
  });
  EXPECT_EQ(r.status, 1) << "3: the second image is not in the folder opened at the start";
  EXPECT_EQ(r.err, "stopped\nThe 2 image files that this run had written were removed.\n");
  EXPECT_TRUE(fs::is_empty(d / "real"));
  EXPECT_EQ(d.entries("other"), std::set<std::string>{"o.01.0002"});
  EXPECT_EQ(slurp(d / "other/o.01.0002"), "other data");
}

// The output path repointed, after the first volume, to a folder of another
// file system that has the same inode number: the folder is not the one the
// run wrote in, so the second volume is not built.  Two fresh tmpfs mounts
// in a mount namespace of the run's own (in a user namespace, so that an
// ordinary user can make them) give folders of one inode number; where that
// cannot be made the test is skipped.
TEST(OutputFolder, RepointedToAnotherFileSystemStopsTheVolumes) {
  StandinDir d;
  write_small_epi(d / "raw", 2, 1);
  fs::create_directory(d / "A");
  fs::create_directory(d / "B");
  const std::string unshare = "unshare -r -m sh -c ";
  const std::string probe = unshare + sq("mount -t tmpfs t " + sq(d / "A")) + " >/dev/null 2>&1";
  if (std::system(probe.c_str()) != 0)
    GTEST_SKIP() << "no tmpfs can be mounted in a namespace of the test's own here";
  d.standin_once("3dNotes", "rm sub && ln -s B/d sub");
  // 77 when the mounts cannot be made with folders of one inode number.
  // After the run the mounts' entries are listed, as they go with the
  // namespace.
  const std::string script =
      "mount -t tmpfs t A && mount -t tmpfs t B && mkdir A/d B/d && "
      "echo other data > B/d/img.c02.01.0001 && ln -s A/d sub && "
      "[ \"$(stat -c %i A/d)\" = \"$(stat -c %i B/d)\" ] || exit 77\n"
      "\"$0\" -nocomb raw sub/img; s=$?\n"
      "ls -A A/d B/d > listing; cat B/d/img.c02.01.0001 >> listing; exit $s";
  const RunResult r = d.run({"-c", unshare + sq(script) + " " + sq(kTovanExe)}, "/bin/sh");
  if (r.status == 77)
    GTEST_SKIP() << "two tmpfs mounts with folders of one inode number cannot be made here";
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(r.err,
            "The output folder sub/ no longer leads to the folder this run wrote its images in "
            "(it was moved or replaced during the run): no volume is built from it.\n"
            "The 2 image files that this run had written were removed.\n");
  EXPECT_EQ(d.to3d().size(), 1u);
  EXPECT_EQ(slurp(d / "listing"), "A/d:\n\nB/d:\nimg.c02.01.0001\nother data\n");
}

// Where statx is missing (ENOSYS) or refused (EPERM, as some sandboxes do)
// the run still knows its files by device and inode: it writes its images,
// and its removal after a failure takes them but leaves a file moved onto
// one of their names.
int no_statx(int, const char*, int, unsigned int, struct statx*) {
  errno = ENOSYS;
  return -1;
}
int statx_refused(int, const char*, int, unsigned int, struct statx*) {
  errno = EPERM;
  return -1;
}

TEST(OutputFile, IdentitiesWithoutStatx) {
  const struct {
    const char* what;
    StatxCall call;
  } cases[] = {{"no statx", no_statx}, {"statx refused", statx_refused}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StandinDir d;
    spit(d / "other", "other data");
    const ChildResult r = in_child([&] {
      if (chdir(d.path().c_str()) != 0) std::_Exit(9);
      identity_statx = c.call;
      start_run_in_process("out", 1);
      for (int rep = 1; rep <= 2; ++rep) write_image(outfile, 1, 1, 1, rep, imgtyp);
      fs::rename("other", "out.01.0002");
      fail("stopped\n");
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "stopped\nThe 1 image files that this run had written were removed.\n"
                     "1 of this run's file names now hold other files, which were left alone.\n");
    EXPECT_EQ(d.entries(), std::set<std::string>{"out.01.0002"});
    EXPECT_EQ(slurp(d / "out.01.0002"), "other data");
  }
}

}  // namespace
}  // namespace recontest
