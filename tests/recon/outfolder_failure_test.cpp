// The failure paths of placement and removal: an entry that appears where
// the run checked another, a removal or a move back that fails, an identity
// that cannot be read, a file system without no-replace renames or without
// hard links.  Each is made through a test seam at the moment it matters;
// the run says what happened and leaves every entry that is not its own.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "run_files_util.h"
#include "write_image.h"

namespace recontest {
namespace {

// The entry of `dir` whose name begins with `prefix`; "" when none does.
std::string entry_beginning(const std::string& dir, const std::string& prefix) {
  for (const std::string& n : names_in(dir))
    if (n.rfind(prefix, 0) == 0) return n;
  return "";
}

// Writes the text dump `name` with `text` and closes it; it is not placed.
void write_dump(const char* name, const char* text) {
  std::FILE* fp = create_dump(name);
  std::fputs(text, fp);
  finish_dump(fp, name);
}

// What the run had moved aside from `path` and could not give back, at
// `aside`.
std::string not_put_back_line(const std::string& path, const std::string& aside, int err) {
  return "What this run had moved away from " + path + " could not be put back there (" +
         std::strerror(err) + "); it is at " + aside + "\n";
}

// An unlinkat that fails (EIO) for the names of the folder's own (the
// names files are made under or moved aside to), `unlink_failures` times
// (-1: always), running seam_shell first with the name as $1.
int unlink_failures = 0;
int unlink_failing_aside(int dirfd, const char* name, int flags) {
  if (std::strncmp(name, ".tovan", 6) != 0 || unlink_failures == 0)
    return unlinkat(dirfd, name, flags);
  if (unlink_failures > 0) --unlink_failures;
  run_seam_shell(name);
  errno = EIO;
  return -1;
}

// A removal whose unlink fails after the file was moved aside puts the file
// back at its name and says that it could not be removed, naming the first
// image and an unfinished dump's temporary with the reason; where an entry
// took the name meanwhile, the file stays aside and the run says where.
TEST(FailurePaths, RemovalThatFailsPutsTheFileBack) {
  const std::string image(32, '\0');
  struct Case {
    const char* what;
    bool plants;  // an entry takes the name
    bool dump;    // an unfinished dump is removed too
  };
  const Case cases[] = {{"the unlink fails", false, false},
                        {"the unlink fails, an unfinished dump too", false, true},
                        {"the unlink fails and an entry takes the name", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    const ChildResult r = in_child([&] {
      start_run_in(d.path(), "out", 1);
      write_image(outfile, 1, 1, 1, 1, imgtyp);
      write_image(outfile, 1, 1, 1, 2, imgtyp);
      if (c.dump) write_dump(kTrajectoryDump, "1.0 2.0\n");
      unlink_failures = c.plants ? 1 : -1;
      seam_shell = c.plants ? "echo other > o && mv o out.01.0001" : "";
      output_unlinkat = unlink_failing_aside;
      fail("stopped\n");
    });
    EXPECT_EQ(r.status, 1);
    if (!c.plants) {
      std::map<std::string, std::string> want{{"out.01.0001", image}, {"out.01.0002", image}};
      std::string err = "stopped\n" + std::string(c.dump ? "3" : "2") +
                        " of this run's files could not be removed.\n"
                        "out.01.0001: Input/output error (the first of the 2 image files)\n";
      if (c.dump) {
        const std::string temp = entry_beginning(d.path(), "kxkyfiledata.txt.");
        want[temp] = "1.0 2.0\n";
        err += temp + ": Input/output error\n";
      }
      EXPECT_EQ(r.err, err);
      EXPECT_EQ(contents_of(d.path()), want);
      continue;
    }
    const std::string aside = entry_beginning(d.path(), ".tovan");
    ASSERT_FALSE(aside.empty());
    EXPECT_EQ(r.err, "stopped\n" + not_put_back_line("out.01.0001", aside, EEXIST) +
                         "The 1 image file that this run had written was removed.\n"
                         "1 of this run's files could not be removed.\n"
                         "out.01.0001: Input/output error\n");
    EXPECT_EQ(contents_of(d.path()),
              (std::map<std::string, std::string>{{"out.01.0001", "other\n"}, {aside, image}}));
  }
}

// An unlink that fails while an image is placed, or while the earlier file
// it replaced is removed once every image is in place: where only links
// move names, the temporary's name that cannot be removed makes the
// placement fail and the image's new name goes again; where the earlier
// file, waiting under a name of the run's own, cannot be removed, the run
// says where it stays, and where its waiting name is taken meanwhile too,
// the run says where it is instead; the image stays in place.
TEST(FailurePaths, UnlinkThatFailsInAPlacement) {
  struct Case {
    const char* what;
    RenameCall rename;
    bool earlier;  // out.01.0001 held "earlier"
    const char* at_unlink;
  };
  const Case cases[] = {
      {"the temporary's name kept, links only", rename_without_flags, false, ""},
      {"the earlier file kept", ::renameat2, true, ""},
      // The earlier file is moved from its waiting name .tovan.PID.0.earlier
      // to .tovan.PID.tmp to be removed.
      {"the earlier file's waiting name taken", ::renameat2, true,
       "echo other > o && mv o \"${1%.tmp}.0.earlier\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    if (c.earlier) spit(d / "out.01.0001", "earlier");
    const ChildResult r = in_child([&] {
      output_renameat2 = c.rename;
      start_run_in(d.path(), "out", 1);
      unlink_failures = 1;
      seam_shell = c.at_unlink;
      output_unlinkat = unlink_failing_aside;
      write_image(outfile, 1, 1, 1, 1, imgtyp);
      finish_reconstruction();
      std::_Exit(0);
    });
    if (!c.earlier) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "Can't open out.01.0001!\nout.01.0001: Input/output error\n");
      EXPECT_TRUE(names_in(d.path()).empty());
      continue;
    }
    // The image is in place either way.
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string image(32, '\0');
    if (*c.at_unlink == '\0') {
      // The earlier file stays where it waited.
      const std::string waiting = entry_beginning(d.path(), ".tovan");
      EXPECT_TRUE(waiting.ends_with(".0.earlier")) << waiting;
      EXPECT_EQ(r.err, "The earlier file that out.01.0001 held could not be removed (Input/output "
                       "error): it is at " + waiting + "\n");
      EXPECT_EQ(contents_of(d.path()), (std::map<std::string, std::string>{
                                           {"out.01.0001", image}, {waiting, "earlier"}}));
      continue;
    }
    // The waiting name, taken, and the name the earlier file was moved to in
    // order to be removed.
    std::string taken, aside;
    for (const std::string& n : names_in(d.path()))
      if (n != "out.01.0001") (n.find(".earlier") != std::string::npos ? taken : aside) = n;
    ASSERT_EQ(taken, aside.substr(0, aside.size() - 4) + ".0.earlier");
    EXPECT_EQ(r.err, not_put_back_line(taken, aside, EEXIST));
    EXPECT_EQ(contents_of(d.path()),
              (std::map<std::string, std::string>{
                  {"out.01.0001", image}, {taken, "other\n"}, {aside, "earlier"}}));
  }
}

// A failed rerun puts back each earlier file that its images replaced; one
// that cannot go back stays where it waits and is named there: its name
// holds another file put there, or the run's image that could not be
// removed; or its waiting name holds another file, which is left as it is.
// The earlier file of the run's other image goes back all the same.
TEST(FailurePaths, EarlierFileThatCannotGoBackIsNamedWhereItWaits) {
  const std::string image(32, '\0');
  const std::string back = "The 1 earlier file that this run had replaced is back at its name.\n";
  struct Case {
    const char* what;
    const char* shell;  // run in the folder before the failure
    bool unlink_fails;  // the removal of the run's first image fails
    int removed;        // of the run's two images
    std::string err_end;                       // after the "could not be put back" line
    std::map<std::string, std::string> after;  // "WAITING" for the waiting name
  };
  const Case cases[] = {
      {"another file at its name", "echo other > o && mv o out.01.0001", false, 1,
       back + "1 of this run's file names now holds another file, which was left alone.\n",
       {{"out.01.0001", "other\n"}, {"out.01.0002", "earlier 2"}, {"WAITING", "earlier 1"}}},
      {"the run's image at its name could not be removed", "", true, 1,
       back + "1 of this run's files could not be removed.\nout.01.0001: Input/output error\n",
       {{"out.01.0001", image}, {"out.01.0002", "earlier 2"}, {"WAITING", "earlier 1"}}},
      {"another file at its waiting name", "echo other > o && mv o .tovan.*.0.earlier", false, 2,
       back, {{"out.01.0002", "earlier 2"}, {"WAITING", "other\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    spit(d / "out.01.0001", "earlier 1");
    spit(d / "out.01.0002", "earlier 2");
    const ChildResult r = in_child([&] {
      start_run_in(d.path(), "out", 1);
      write_image(outfile, 1, 1, 1, 1, imgtyp);
      write_image(outfile, 1, 1, 1, 2, imgtyp);
      if (*c.shell != '\0' && std::system(c.shell) != 0) std::_Exit(8);
      if (c.unlink_fails) {
        unlink_failures = 1;
        output_unlinkat = unlink_failing_aside;
      }
      fail("stopped\n");
    });
    EXPECT_EQ(r.status, 1);
    const std::string waiting = entry_beginning(d.path(), ".tovan");
    if (!waiting.ends_with(".0.earlier")) {
      ADD_FAILURE() << "no earlier file waits: " << r.err;
      continue;
    }
    const std::string removed =
        c.removed == 1 ? "The 1 image file that this run had written was removed.\n"
                       : "The 2 image files that this run had written were removed.\n";
    EXPECT_EQ(r.err, "stopped\n" + removed + not_put_back_line("out.01.0001", waiting, EEXIST) +
                         c.err_end);
    std::map<std::string, std::string> after = c.after;
    after[waiting] = after["WAITING"];
    after.erase("WAITING");
    EXPECT_EQ(contents_of(d.path()), after);
  }
}

// A rename that fails (EIO) when it moves an earlier file to the waiting
// name of plan position 1, ".tovan.PID.1.earlier".
int waiting_move_failing(int from_dir, const char* from, int to_dir, const char* to,
                         unsigned int flags) {
  if (std::string(to).ends_with(".1.earlier")) {
    errno = EIO;
    return -1;
  }
  return ::renameat2(from_dir, from, to_dir, to, flags);
}

// An earlier file that cannot be moved to its waiting name: the image's
// placement is undone, the earlier file back at its name, and the run fails
// as a rename that fails, putting back the earlier file of its image before.
TEST(FailurePaths, EarlierFileThatCannotWaitUndoesThePlacement) {
  TempDir d;
  spit(d / "out.01.0001", "earlier 1");
  spit(d / "out.01.0002", "earlier 2");
  const ChildResult r = in_child([&] {
    output_renameat2 = waiting_move_failing;
    start_run_in(d.path(), "out", 1);
    write_image(outfile, 1, 1, 1, 1, imgtyp);
    write_image(outfile, 1, 1, 1, 2, imgtyp);
    std::_Exit(0);
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Can't open out.01.0002!\nout.01.0002: Input/output error\n"
            "The 1 image file that this run had written was removed.\n"
            "The 1 earlier file that this run had replaced is back at its name.\n");
  EXPECT_EQ(contents_of(d.path()), (std::map<std::string, std::string>{
                                       {"out.01.0001", "earlier 1"}, {"out.01.0002", "earlier 2"}}));
}

// Placing the dumps, where something happens at the rename of the second
// (through the test seam): an entry put at the first dump's name after it was
// placed, with the rename failing, is never moved by the undo, and the earlier
// dump that cannot get its name back stays where the run says; an entry put
// where the earlier dump was moved aside is not removed with it.
bool second_rename_fails = false;
int second_rename_seam(const std::string& name) {
  if (name != kRawDump) return 0;
  run_seam_shell(name);
  return second_rename_fails ? EIO : 0;
}

TEST(FailurePaths, DumpPlacementLeavesWhatItDidNotMove) {
  struct Case {
    const char* what;
    bool earlier;    // kxkyfiledata.txt held an earlier dump
    bool fails;      // the second rename fails
    const char* at_second;  // shell run right before the second rename
  };
  const Case cases[] = {
      {"the first name taken by another file, the second rename failing", true, true,
       "echo other > o && mv o kxkyfiledata.txt"},
      {"the first name, empty before, taken by another file, the second rename failing", false,
       true, "echo other > o && mv o kxkyfiledata.txt"},
      {"the earlier dump moved aside replaced by another file", true, false,
       "for f in kxkyfiledata.txt.*.tmp .tovan.*.tmp; do [ ! -e \"$f\" ] || { echo other > o && "
       "mv o \"$f\"; }; done"},
  };
  for (const FileSystem& f : kFileSystems)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(f.what) + ": " + c.what);
      TempDir d;
      if (c.earlier) spit(d / kTrajectoryDump, "earlier");
      const ChildResult r = in_child([&] {
        output_renameat2 = f.rename;
        start_run_in(d.path(), "o", 1);
        write_dump(kTrajectoryDump, "1.0 2.0\n");
        write_dump(kRawDump, "3.0 4.0\n");
        seam_shell = c.at_second;
        second_rename_fails = c.fails;
        set_output_rename_hook(second_rename_seam);
        place_dumps();
        std::_Exit(0);
      });
      std::map<std::string, std::string> after = contents_of(d.path());
      if (!c.fails) {
        // Both placed; the entry at the name of the folder's own stays.
        EXPECT_EQ(r.status, 0) << r.err;
        std::string hidden;
        for (const auto& [name, data] : after)
          if (name.find(".tmp") != std::string::npos) hidden = name;
        EXPECT_EQ(after, (std::map<std::string, std::string>{{kTrajectoryDump, "1.0 2.0\n"},
                                                            {kRawDump, "3.0 4.0\n"},
                                                            {hidden, "other\n"}}));
        continue;
      }
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(after[kTrajectoryDump], "other\n");
      EXPECT_FALSE(after.count(kRawDump));
      after.erase(kTrajectoryDump);
      if (!c.earlier) {
        EXPECT_TRUE(after.empty()) << r.err;
        continue;
      }
      // The earlier dump, under a name of the folder's own, named.
      ASSERT_EQ(after.size(), 1u) << r.err;
      EXPECT_EQ(after.begin()->second, "earlier");
      EXPECT_EQ(r.err.rfind(not_put_back_line(kTrajectoryDump, after.begin()->first, EEXIST), 0), 0u)
          << r.err;
    }
}

// Placement takes only the earlier file it checked: one that gained a second
// name, or a new file given the earlier file's inode number, between the
// check and the rename is not replaced, and the run ends.
TEST(FailurePaths, PlacementRefusesAnEarlierFileThatChangedAfterItsCheck) {
  struct Case {
    const char* what;
    const char* at_rename;
    bool needs_reuse;  // a new file with the same inode number
  };
  const Case cases[] = {
      {"a second name", "ln \"$1\" second", false},
      {"a new file with the same inode number",
       "ino=$(stat -c %i \"$1\") && rm \"$1\" && n=0 && while [ $n -lt 500 ]; do n=$((n+1)); "
       "echo new > try.$n; if [ \"$(stat -c %i try.$n)\" = \"$ino\" ]; then mv try.$n \"$1\" && "
       ": > reused; break; fi; done; rm -f try.*",
       true},
  };
  for (const FileSystem& f : kFileSystems)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(f.what) + ": " + c.what);
      TempDir d;
      if (c.needs_reuse && !keeps_birth_time(d.path())) {
        std::cout << "[ row not run ] " << c.what << ": no birth times in " << d.path() << "\n";
        continue;
      }
      spit(d / kTrajectoryDump, "earlier\n");
      const ChildResult r = in_child([&] {
        output_renameat2 = f.rename;
        start_run_in(d.path(), "o", 1);
        write_dump(kTrajectoryDump, "1.0 2.0\n");
        seam_shell = c.at_rename;
        set_output_rename_hook(rename_seam);
        place_dumps();
        std::_Exit(0);
      });
      if (c.needs_reuse && !fs::exists(d / "reused")) {
        std::cout << "[ row not run ] " << c.what << ": no inode number reused\n";
        continue;
      }
      EXPECT_EQ(r.status, 1);
      std::map<std::string, std::string> after = contents_of(d.path());
      after.erase("reused");
      if (c.needs_reuse) {
        EXPECT_EQ(r.err.rfind("Can't rename kxkyfiledata.txt.", 0), 0u) << r.err;
        EXPECT_EQ(after, (std::map<std::string, std::string>{{kTrajectoryDump, "new\n"}}));
      } else {
        EXPECT_EQ(after, (std::map<std::string, std::string>{{kTrajectoryDump, "earlier\n"},
                                                            {"second", "earlier\n"}}));
      }
    }
}

// A renameat2 whose exchanges fail (EIO) once `exchanges_working` of them
// have been made.
int exchanges_working = 0;
int exchanges_then_failing(int from_dir, const char* from, int to_dir, const char* to,
                           unsigned int flags) {
  if ((flags & RENAME_EXCHANGE) != 0 && exchanges_working-- <= 0) {
    errno = EIO;
    return -1;
  }
  return renameat2(from_dir, from, to_dir, to, flags);
}

// A placement whose undo cannot put back what it moved (here the exchange
// back fails) ends the run, naming where that entry is, and the image goes.
// The earlier file is replaced by another right before the rename, so that
// the exchange brings back what the run did not check.
TEST(FailurePaths, PutBackThatFailsInAPlacementEndsTheRun) {
  TempDir d;
  spit(d / "out.01.0001", "earlier");
  const ChildResult r = in_child([&] {
    exchanges_working = 1;
    output_renameat2 = exchanges_then_failing;
    start_run_in(d.path(), "out", 1);
    seam_shell = "echo other > o && mv o \"$1\"";
    set_output_rename_hook(rename_seam);
    write_image(outfile, 1, 1, 1, 1, imgtyp);
    std::_Exit(0);
  });
  EXPECT_EQ(r.status, 1);
  const std::string aside = entry_beginning(d.path(), ".tovan");
  ASSERT_FALSE(aside.empty());
  EXPECT_EQ(r.err, not_put_back_line("out.01.0001", aside, EIO) +
                       "Can't open out.01.0001!\nout.01.0001: File exists\n");
  EXPECT_EQ(contents_of(d.path()), (std::map<std::string, std::string>{{aside, "other\n"}}));
}

// The undo of a placed dump first looks whether its name still holds the
// dump: an entry put there after the placement is never moved, also where
// an exchange that would bring it back would fail.  The earlier dump stays
// where the placement put it (the dump's temporary), named, and the clean-up
// leaves it there.
TEST(FailurePaths, UndoLeavesAnEntryPutAtThePlacedName) {
  TempDir d;
  spit(d / kTrajectoryDump, "earlier");
  const ChildResult r = in_child([&] {
    exchanges_working = 2;  // the placement's, and one more
    output_renameat2 = exchanges_then_failing;
    start_run_in(d.path(), "o", 1);
    write_dump(kTrajectoryDump, "1.0 2.0\n");
    write_dump(kRawDump, "3.0 4.0\n");
    seam_shell = "echo other > o && mv o kxkyfiledata.txt";
    second_rename_fails = true;
    set_output_rename_hook(second_rename_seam);
    std::printf("%s", temporary_name(kTrajectoryDump, 0).c_str());
    place_dumps();
    std::_Exit(0);
  });
  EXPECT_EQ(r.status, 1);
  const std::string second_temp = kRawDump + r.out.substr(std::strlen(kTrajectoryDump));
  EXPECT_EQ(r.err, not_put_back_line(kTrajectoryDump, r.out, EEXIST) + "Can't rename " +
                       second_temp + " to " + kRawDump + ": Input/output error\n" +
                       "1 of this run's file names now holds another file, which was left "
                       "alone.\n");
  EXPECT_EQ(contents_of(d.path()),
            (std::map<std::string, std::string>{{kTrajectoryDump, "other\n"}, {r.out, "earlier"}}));
}

// Where only links move names, a dump takes its name by a link and the
// removal of its temporary's name.  When that removal fails, or the new
// name's identity cannot be read, the link is undone: the failed run leaves
// no new dump at the name (nor, after its clean-up, at the temporary).
// Where the undo fails too, the run says which two names the dump has.  An
// earlier dump moved aside goes back to its name the same way: where that
// undo fails, the one line says which two names it has.
int dump_unlinks_working = 0;  // unlinks of the dump's names and the folder's own that work
int dump_unlink_failures = 0;  // then those that fail (EIO)
int unlink_failing_dump(int dirfd, const char* name, int flags) {
  if ((std::strncmp(name, kTrajectoryDump, std::strlen(kTrajectoryDump)) != 0 &&
       std::strncmp(name, ".tovan", 6) != 0) ||
      dump_unlinks_working-- > 0 || dump_unlink_failures == 0)
    return unlinkat(dirfd, name, flags);
  --dump_unlink_failures;
  errno = EIO;
  return -1;
}
int dump_id_failures = 0;  // identity reads of the dump's name that fail (EACCES); -1: all
int statx_failing_at_dump(int dirfd, const char* name, int flags, unsigned int mask,
                          struct statx* sx) {
  if (std::strcmp(name, kTrajectoryDump) == 0 && dump_id_failures != 0) {
    errno = EIO;
    return -1;
  }
  return statx(dirfd, name, flags, mask, sx);
}
int fstatat_failing_at_dump(int dirfd, const char* name, struct stat* st, int flags) {
  if (std::strcmp(name, kTrajectoryDump) == 0 && dump_id_failures != 0) {
    if (dump_id_failures > 0) --dump_id_failures;
    errno = EACCES;
    return -1;
  }
  return fstatat(dirfd, name, st, flags);
}

TEST(FailurePaths, LinkOnlyDumpPlacementLeavesOneName) {
  struct Case {
    const char* what;
    int unlinks_working, unlink_failures, id_failures;
    int err;      // the placement's reason (0: the earlier dump's name is refused instead)
    bool both;    // the undo failed: the dump moved keeps both names
    bool earlier = false;  // an earlier dump that gains a second name after its check
  };
  const Case cases[] = {
      {"the temporary's name not removed", 0, 1, 0, EIO, false},
      {"the temporary's name not removed, nor the new name", 0, 2, 0, EIO, true},
      {"the new name's identity unreadable once", 0, 0, 1, EACCES, false},
      {"the new name's identity unreadable", 0, 0, -1, EACCES, true},
      // The earlier dump is moved aside (one unlink), found changed and
      // moved back; neither of its names can then be removed.
      {"the earlier dump's name of the folder's own not removed, nor its own name", 1, 2, 0, 0,
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    if (c.earlier) spit(d / kTrajectoryDump, "earlier");
    const ChildResult r = in_child([&] {
      output_renameat2 = rename_without_flags;
      start_run_in(d.path(), "o", 1);
      write_dump(kTrajectoryDump, "1.0 2.0\n");
      std::printf("%s", temporary_name(kTrajectoryDump, 0).c_str());
      dump_unlinks_working = c.unlinks_working;
      dump_unlink_failures = c.unlink_failures;
      dump_id_failures = c.id_failures;
      output_unlinkat = unlink_failing_dump;
      identity_statx = statx_failing_at_dump;
      identity_fstatat = fstatat_failing_at_dump;
      if (c.earlier) {
        seam_shell = "ln \"$1\" second";
        set_output_rename_hook(rename_seam);
      }
      place_dumps();
      std::_Exit(0);
    });
    EXPECT_EQ(r.status, 1);
    const std::string temp = r.out;
    std::string err = "Can't rename " + temp + " to kxkyfiledata.txt: " + std::strerror(c.err) + "\n";
    if (c.both && !c.earlier)
      err.insert(0, "What this run was moving from " + temp +
                        " to kxkyfiledata.txt has both names: the second could not be removed (" +
                        std::strerror(c.err) + ")\n");
    std::map<std::string, std::string> want;
    if (c.both && !c.earlier) want[kTrajectoryDump] = "1.0 2.0\n";
    if (c.earlier) {
      // The earlier dump keeps both names, and the name, holding a file of
      // three names by now, is refused.
      const std::string aside = ".tovan" + temp.substr(std::strlen(kTrajectoryDump));
      err = "What this run was moving from " + aside +
            " to kxkyfiledata.txt has both names: the second could not be removed (Input/output "
            "error)\n"
            "kxkyfiledata.txt is not a plain file of its own (a link, a folder, a FIFO or a file "
            "with other names): writing there would change another file\n";
      want = {{kTrajectoryDump, "earlier"}, {"second", "earlier"}, {aside, "earlier"}};
    }
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(contents_of(d.path()), want);
  }
}

// Identities where statx fails for any reason are read with fstatat; where
// that fails too, the image cannot be made, the run says why, and the file
// made for it, which cannot be told, stays and is named.
int statx_failing(int, const char*, int, unsigned int, struct statx*) {
  errno = EIO;
  return -1;
}
int fstatat_refused(int, const char*, struct stat*, int) {
  errno = EACCES;
  return -1;
}

TEST(FailurePaths, ImageFileWhoseIdentityCannotBeRead) {
  TempDir d;
  const ChildResult r = in_child([&] {
    identity_statx = statx_failing;
    identity_fstatat = fstatat_refused;
    start_run_in(d.path(), "out", 1);
    write_image(outfile, 1, 1, 1, 1, imgtyp);
    std::_Exit(0);
  });
  const std::string left = entry_beginning(d.path(), ".tovan");
  ASSERT_FALSE(left.empty());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Can't open out.01.0001!\nout.01.0001: Permission denied\n"
                   "The file made for it could not be removed: it is at " + left + "\n");
  EXPECT_EQ(names_in(d.path()), std::set<std::string>{left});
}

// Where the file system has neither a rename that refuses to replace nor
// hard links, nothing is moved: placing an image fails with the reason, the
// earlier file stays, and so does the image's unfinished file, which cannot
// be moved aside to be checked: the run names it.
int no_links(int, const char*, int, const char*, int) {
  errno = EPERM;
  return -1;
}

TEST(FailurePaths, NoHardLinksStopsThePlacement) {
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "an earlier file" : "an empty name");
    TempDir d;
    if (earlier) spit(d / "out.01.0001", "earlier");
    const ChildResult r = in_child([&] {
      output_renameat2 = rename_without_flags;
      output_linkat = no_links;
      start_run_in(d.path(), "out", 1);
      write_image(outfile, 1, 1, 1, 1, imgtyp);
      std::_Exit(0);
    });
    EXPECT_EQ(r.status, 1);
    const std::string temp = entry_beginning(d.path(), ".tovan");
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(r.err, "The unfinished file " + temp + " of this run could not be removed "
                     "(Operation not permitted)\n"
                     "Can't open out.01.0001!\nout.01.0001: Operation not permitted\n");
    std::map<std::string, std::string> want{{temp, std::string(32, '\0')}};
    if (earlier) want["out.01.0001"] = "earlier";
    EXPECT_EQ(contents_of(d.path()), want);
  }
}

}  // namespace
}  // namespace recontest
