// The removal of the files a run wrote: the clean-up after the volumes and
// the removal after a failure take away a name only while it still holds the
// image the run wrote there, and count as left only the names that hold
// something else by then.
#include <gtest/gtest.h>

#include <cstdlib>

#include "run_files_util.h"
#include "write_image.h"

namespace recontest {
namespace {

// How the name of the run's first image, out.01.0001, changed after the run
// wrote it: shell commands run in the output folder, and what the name holds
// afterwards.
enum class Holds { nothing, link_to_moved_image, new_file };
struct NameChange {
  const char* what;
  const char* shell;
  Holds holds;
};
const NameChange kNameChanges[] = {
    {"image removed by someone else", "rm out.01.0001", Holds::nothing},
    // The link leads to the run's image, but the name holds a link.
    {"image moved, a link to it left at its name", "mv out.01.0001 moved && ln -s moved out.01.0001",
     Holds::link_to_moved_image},
    // ext4 gives a freed inode number to the next new file: new files are made
    // until one has the image's number (the earlier tries keep theirs), and
    // `reused` says that one had.
    {"a new file with the removed image's inode number",
     "ino=$(stat -c %i out.01.0001) && rm out.01.0001 && n=0 && while [ $n -lt 500 ]; do "
     "n=$((n+1)); echo new > try.$n; if [ \"$(stat -c %i try.$n)\" = \"$ino\" ]; then "
     "mv try.$n out.01.0001 && : > reused; break; fi; done",
     Holds::new_file},
};

// The changed name still holds what the change left there; the run's other
// image is removed.
void expect_change_kept(const NameChange& c, const StandinDir& d) {
  const std::string at = d / "out.01.0001";
  switch (c.holds) {
    case Holds::nothing: EXPECT_FALSE(fs::exists(fs::symlink_status(at))); break;
    case Holds::link_to_moved_image:
      EXPECT_TRUE(fs::is_symlink(at));
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(d / "moved")));
      break;
    case Holds::new_file: EXPECT_EQ(slurp(at), "new\n"); break;
  }
  EXPECT_FALSE(fs::exists(d / "out.01.0002"));
}

// A new file gets the removed image's inode number only where the file
// system reuses numbers at once, and tells it from the image only where it
// keeps birth times: elsewhere that case is skipped, saying why.
bool cannot_make(const NameChange& c, const StandinDir& d) {
  if (c.holds != Holds::new_file) return false;
  std::string why;
  if (!keeps_birth_time(d.path()))
    why = "the file system of " + d.path() + " keeps no birth times";
  else if (!fs::exists(d / "reused"))
    why = "the file system of " + d.path() + " gave no new file the freed inode number";
  if (!why.empty()) std::cout << "[  SKIPPED ] " << c.what << ": " << why << "\n";
  return !why.empty();
}

// The clean-up after the volumes: the name changed while the volume's notes
// were added.  A name that holds another file fails the run.
TEST(WrittenRemoval, CleanupAfterTheVolumesRemovesOnlyTheRunsImages) {
  for (const NameChange& c : kNameChanges) {
    SCOPED_TRACE(c.what);
    StandinDir d;
    write_small_epi(d / "raw", 1, 2);
    d.standin_once("3dNotes", c.shell);
    const RunResult r = d.run({"raw", "out"});
    if (cannot_make(c, d)) continue;
    EXPECT_EQ(r.status, c.holds != Holds::nothing ? 1 : 0) << r.err;
    EXPECT_EQ(r.err, c.holds != Holds::nothing ? "The clean-up left alone 1 of this run's file names, which "
                                     "no longer hold the image files it wrote\n"
                                   : "");
    EXPECT_EQ(d.to3d().size(), 1u);
    expect_change_kept(c, d);
  }
}

// The removal after a failure during the reconstruction: the name changed
// after the second image was written.
TEST(WrittenRemoval, FailedRunRemovesOnlyTheRunsImages) {
  for (const NameChange& c : kNameChanges) {
    SCOPED_TRACE(c.what);
    StandinDir d;
    const ChildResult r = in_child([&] {
      if (chdir(d.path().c_str()) != 0) std::_Exit(9);
      start_run_in_process("out", 1);
      write_image(outfile, 1, 1, 1, 1, imgtyp);
      write_image(outfile, 1, 1, 1, 2, imgtyp);
      if (std::system(c.shell) != 0) std::_Exit(8);
      fail("stopped\n");
    });
    if (cannot_make(c, d)) continue;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("stopped\nThe 1 image files that this run had written were removed.\n") +
                         (c.holds != Holds::nothing ? "1 of this run's file names now hold other files, which "
                                          "were left alone.\n"
                                        : ""));
    expect_change_kept(c, d);
  }
}

}  // namespace
}  // namespace recontest
