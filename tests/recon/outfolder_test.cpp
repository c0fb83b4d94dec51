// The file operations in a folder held by a handle, without a run: a
// placement kept or undone in a folder other than the current one, whose
// path leads elsewhere by then, touches only that folder: an earlier file
// moved aside stays in it until the placement is kept.  A run undoes
// placements only in the current folder (its text dumps), so only here is
// the undo met where every name, the names moved aside included, must go
// through the handle.  A listing of the folder fails only for a reason of
// its own.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <set>

#include "outfolder.h"
#include "run_files_util.h"
#include "shell.h"

namespace recontest {
namespace {

TEST(OutFolder, PlacementIsKeptOrUndoneThroughTheHandle) {
  struct Case {
    const char* what;
    bool earlier;  // "img" held an earlier file, "earlier"
    bool undo;
  };
  const Case cases[] = {
      {"an earlier file replaced, kept", true, false},
      {"an earlier file replaced, undone", true, true},
      {"an empty name taken, undone", false, true},
  };
  for (const FileSystem& fsys : kFileSystems)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(fsys.what) + ": " + c.what);
      TempDir d;
      fs::create_directory(d / "sub");
      if (c.earlier) spit(d / "sub/img", "earlier");
      const std::string dir = d / "sub/";
      OutFolder f;
      ASSERT_EQ(open_folder(dir, &f), 0);
      // From here the folder's path leads nowhere: only the handle reaches it.
      fs::rename(d / "sub", d / "moved");
      output_renameat2 = fsys.rename;
      NewFile made;
      ASSERT_EQ(create_new_file(
                    f, [&](int n) { return folder_temporary_name(f, dir, n); },
                    [](int fd) { return fdopen(fd, "wb"); }, &made),
                0);
      std::fputs("new", made.fp);
      std::fclose(made.fp);
      FileId checked;
      ASSERT_EQ(file_id_at(f, dir + "img", &checked), c.earlier);
      Renamed r;
      EXPECT_EQ(rename_undoably(f, made.temp, dir + "img", made.id, c.earlier ? &checked : nullptr,
                                &r),
                0);
      // Until it is kept, an earlier file stays whole in the folder.
      std::multiset<std::string> held;
      for (const auto& [name, data] : contents_of(d / "moved")) held.insert(data);
      const std::multiset<std::string> whole =
          c.earlier ? std::multiset<std::string>{"new", "earlier"} : std::multiset<std::string>{"new"};
      EXPECT_EQ(held, whole);
      if (c.undo)
        undo_rename(f, r);
      else
        keep_rename(f, r);
      output_renameat2 = ::renameat2;
      close_folder(&f);
      std::map<std::string, std::string> want;
      if (c.undo) {
        want[split_path(made.temp).second] = "new";
        if (c.earlier) want["img"] = "earlier";
      } else {
        want["img"] = "new";
      }
      EXPECT_EQ(contents_of(d / "moved"), want);
      EXPECT_EQ(names_in(d.path()), std::set<std::string>{"moved"});
    }
}

// A listing fails only where reading the folder fails: the errno that a
// look at an entry leaves behind (here the identity read where statx is
// missing, which falls back to fstatat) is not the listing's, and a look
// that works leaves errno as it found it.
TEST(OutFolder, ListingFailsOnlyForItsOwnReason) {
  TempDir d;
  spit(d / "a", "a");
  spit(d / "b", "b");
  OutFolder f;
  ASSERT_EQ(open_folder(d.path() + "/", &f), 0);
  identity_statx = no_statx;
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped at the first entry" : "every entry");
    int looked = 0;
    EXPECT_EQ(list_folder(f,
                          [&](const std::string& name) {
                            FileId id;
                            errno = EDOM;
                            EXPECT_TRUE(file_id_at(f, f.path + name, &id));
                            EXPECT_EQ(errno, EDOM);
                            errno = ENOSYS;  // as a look that failed somewhere would leave it
                            ++looked;
                            return !stop;
                          }),
              0);
    EXPECT_EQ(looked, stop ? 1 : 2);
  }
  identity_statx = ::statx;
  close_folder(&f);
}

}  // namespace
}  // namespace recontest
