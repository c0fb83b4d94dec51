// The removal of the files a run wrote: the clean-up after the volumes and
// the removal after a failure take away a name only while it still holds the
// image the run wrote there, and count as left only the names that hold
// something else by then.  The -saveraw dumps: written under temporary
// names, put in place whole and together, and removed with a failed run.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>

#include "run_files_util.h"
#include "write_image.h"

namespace recontest {
namespace {

// The inode number of the file at `path`.
ino_t inode_number(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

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
// keeps birth times: elsewhere that case is left out, saying why (in words
// that do not mark the whole test as skipped: its other cases run).
bool cannot_make(const NameChange& c, const StandinDir& d) {
  if (c.holds != Holds::new_file) return false;
  std::string why;
  if (!keeps_birth_time(d.path()))
    why = "the file system of " + d.path() + " keeps no birth times";
  else if (!fs::exists(d / "reused"))
    why = "the file system of " + d.path() + " gave no new file the freed inode number";
  if (!why.empty()) std::cout << "[ row not run ] " << c.what << ": " << why << "\n";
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
                                     "no longer holds the image file it wrote\n"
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
      start_run_in(d.path(), "out", 1);
      write_image(outfile, 1, 1, 1, 1, imgtyp);
      write_image(outfile, 1, 1, 1, 2, imgtyp);
      if (std::system(c.shell) != 0) std::_Exit(8);
      fail("stopped\n");
    });
    if (cannot_make(c, d)) continue;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("stopped\nThe 1 image file that this run had written was removed.\n") +
                         (c.holds != Holds::nothing ? "1 of this run's file names now holds another file, which "
                                          "was left alone.\n"
                                        : ""));
    expect_change_kept(c, d);
  }
}

// The removal takes only the file it checked: an entry put at the run's
// first image name between the look that found the image there and its
// removal (through the test seam) is put back and left, on file systems with
// and without renames that refuse to replace; the run's other image goes and
// nothing of the removal is left under a name of the run's own.
TEST(WrittenRemoval, RemovalTakesOnlyTheFileItChecked) {
  struct Case {
    const char* what;
    const char* at_removal;  // shell run once before out.01.0001 is removed ($1: the name)
    std::map<std::string, std::string> after;  // entries and data; "-> t" for a link to t
  };
  const Case cases[] = {
      {"another file moved onto the name", "echo other > other && mv other \"$1\"",
       {{"out.01.0001", "other\n"}}},
      {"the image moved away, a link to it left at its name",
       "mv \"$1\" moved && ln -s moved \"$1\"",
       {{"out.01.0001", "-> moved"}, {"moved", std::string(32, '\0')}}},
  };
  for (const FileSystem& f : kFileSystems)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(f.what) + ": " + c.what);
      TempDir d;
      const ChildResult r = in_child([&] {
        output_renameat2 = f.rename;
        start_run_in(d.path(), "out", 1);
        write_image(outfile, 1, 1, 1, 1, imgtyp);
        write_image(outfile, 1, 1, 1, 2, imgtyp);
        seam_shell = c.at_removal;
        set_output_removal_hook([](const std::string& name) {
          if (name == "out.01.0001") run_seam_shell(name);
        });
        fail("stopped\n");
      });
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "stopped\nThe 1 image file that this run had written was removed.\n"
                       "1 of this run's file names now holds another file, which was left alone.\n");
      EXPECT_EQ(contents_of(d.path()), c.after);
    }
}

// A rerun over an earlier run's images whose disk fills up (a write beyond
// the file size limit, as a full disk fails it) after its first image and
// phase took the earlier files' names: the run removes its own files and
// puts every earlier file back at its name, the same file byte for byte,
// on file systems with and without renames that exchange; nothing waits
// under a name of the run's own any more.
TEST(WrittenRemoval, FailedRerunPutsTheEarlierFilesBack) {
  const std::vector<std::string> names = {"out.01.0001", "out_p.01.0001", "out.01.0002",
                                          "out_p.01.0002"};
  for (const FileSystem& f : kFileSystems) {
    SCOPED_TRACE(f.what);
    TempDir d;
    std::map<std::string, std::string> earlier;
    std::map<std::string, ino_t> inodes;
    for (const std::string& n : names) {
      earlier[n] = "earlier " + n;
      spit(d / n, earlier[n]);
      inodes[n] = inode_number(d / n);
    }
    const ChildResult r = in_child([&] {
      output_renameat2 = f.rename;
      start_run_in(d.path(), "out", 3);
      npix = 32;  // 2048 bytes an image, twice the limit below
      write_image(outfile, 1, 1, 1, 1, imgtyp);
      std::signal(SIGXFSZ, SIG_IGN);
      // Also the limit of the file that takes standard error here.
      const rlimit small{1024, 1024};
      if (setrlimit(RLIMIT_FSIZE, &small) != 0) std::_Exit(9);
      write_image(outfile, 1, 1, 1, 2, imgtyp);
      std::_Exit(0);
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "Can't write file!\nout.01.0002: File too large\n"
              "The 2 image files that this run had written were removed.\n"
              "The 2 earlier files that this run had replaced are back at their names.\n");
    EXPECT_EQ(contents_of(d.path()), earlier);
    for (const std::string& n : names) EXPECT_EQ(inode_number(d / n), inodes[n]) << n;
  }
}

// The raw file moved onto the run's first image name after the volume was
// built: the clean-up leaves it (the name no longer holds the image written
// there), removes the run's other images, and the run fails saying so.
TEST(WrittenRemoval, CleanupLeavesTheRawFileMovedOntoAnImageName) {
  StandinDir d;
  write_epi(d / "raw", small_epi(1, 3));
  const std::string raw = slurp(d / "raw");
  d.standin("3dNotes", "[ ! -e raw ] || mv raw out.01.0001");
  const RunResult r = d.run({"raw", "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "The clean-up left alone 1 of this run's file names, which no longer holds the image "
            "file it wrote\n");
  EXPECT_EQ(slurp(d / "out.01.0001"), raw);
  EXPECT_EQ(d.entries(), std::set<std::string>{"out.01.0001"});
}

// Creates the text dump `name` and writes `text` into it; it stays open.
std::FILE* begin_dump(const char* name, const char* text) {
  std::FILE* fp = create_dump(name);
  std::fputs(text, fp);
  return fp;
}
// Writes the text dump `name` with `text` and closes it; it is not placed.
void write_dump(const char* name, const char* text) {
  std::FILE* fp = begin_dump(name, text);
  finish_dump(fp, name);
}

// A failure during the reconstruction removes what the run wrote and nothing
// else: the raw file moved to the name of the -saveraw dump that the run is
// writing, and then a link planted at the next image name.  The dump is
// written under a temporary name of its own, so the raw file survives.
TEST(WrittenRemoval, FailedRunLeavesTheRawFileMovedToADumpName) {
  TempDir d;
  spit(d / "raw", "raw data");
  spit(d / "precious", "precious data");
  const ChildResult r = in_child([&] {
    start_run_in(d.path(), "o", 1);
    open_raw_in_process("raw");
    begin_dump("reorderrawdata.txt", "1.0 2.0\n");
    write_image(outfile, 1, 1, 1, 1, imgtyp);
    fs::rename("raw", "reorderrawdata.txt");
    fs::create_symlink("precious", "o.01.0002");
    write_image(outfile, 1, 1, 1, 2, imgtyp);
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "o.01.0002 is not a plain file of its own (a link, a folder, a FIFO or a file "
                   "with other names): writing there would change another file\n"
                   "The 1 image file that this run had written was removed.\n");
  EXPECT_EQ(slurp(d / "reorderrawdata.txt"), "raw data");
  EXPECT_EQ(slurp(d / "precious"), "precious data");
  EXPECT_EQ(names_in(d.path()),
            (std::set<std::string>{"reorderrawdata.txt", "precious", "o.01.0002"}));
}

// ---------------------------------------------------------------------------
// The -saveraw text dumps.

// A -saveraw dump is written under a temporary name and renamed to its name
// only when complete: until then the name keeps what it held (another run's
// complete dump), so two runs never mix their dumps.  A write that failed
// earlier fails the dump even when the last flush succeeds.
TEST(WrittenDumps, DumpsArePutInPlaceWhole) {
  TempDir d;
  spit(d / "reorderrawdata.txt", "another run's dump\n");
  const ChildResult r = in_child([&] {
    start_run_in(d.path(), "o", 1);
    std::FILE* dump = begin_dump("reorderrawdata.txt", "1.0 2.0\n");
    std::fflush(dump);
    if (slurp("reorderrawdata.txt") != "another run's dump\n") std::_Exit(3);
    finish_dump(dump, "reorderrawdata.txt");
    place_dumps();
    if (slurp("reorderrawdata.txt") != "1.0 2.0\n") std::_Exit(4);
    std::_Exit(fs::exists("reorderrawdata.txt." + std::to_string(getpid()) + ".tmp") ? 5 : 0);
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(names_in(d.path()), std::set<std::string>{"reorderrawdata.txt"});

  // The read on the write-only stream fails and sets its error flag; the
  // bytes written before it still reach the file when it is closed.
  const ChildResult failed = in_child([&] {
    start_run_in(d.path(), "o", 1);
    std::FILE* dump = begin_dump("reorderrawdata.txt", "3.0 4.0\n");
    std::fgetc(dump);
    finish_dump(dump, "reorderrawdata.txt");
    place_dumps();
  });
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "Can't write reorderrawdata.txt!\n");
  EXPECT_EQ(slurp(d / "reorderrawdata.txt"), "1.0 2.0\n");
  EXPECT_EQ(names_in(d.path()), std::set<std::string>{"reorderrawdata.txt"});
}

// Placing the dumps: both names and both temporaries are checked before
// either is renamed, so a refusal leaves every earlier dump as it was, and
// the dump's own temporary goes.  A temporary name that already exists is
// never opened.
TEST(WrittenDumps, PlacementChecksBothNamesFirstAndLeavesEarlierDumps) {
  struct Case {
    const char* what;
    // Runs once both dumps are complete, before they are placed; the raw
    // file is "raw", the temporaries' names are given.
    void (*change)(const std::string& traj_temp, const std::string& raw_temp);
    std::string err;
    std::map<std::string, std::string> after;  // every entry and its content ("" for a folder)
  };
  const std::string other = " is not a plain file of its own (a link, a folder, a FIFO or a file "
                            "with other names): writing there would change another file\n";
  const Case cases[] = {
      {"the second name became a folder",
       [](const std::string&, const std::string&) { fs::remove("reorderrawdata.txt"); fs::create_directory("reorderrawdata.txt"); },
       "reorderrawdata.txt" + other,
       {{"raw", "raw data"}, {"kxkyfiledata.txt", "earlier"}, {"reorderrawdata.txt", ""}}},
      {"the raw file moved onto the second name",
       [](const std::string&, const std::string&) { fs::rename("raw", "reorderrawdata.txt"); },
       "The output file reorderrawdata.txt would overwrite the raw file raw\n",
       {{"kxkyfiledata.txt", "earlier"}, {"reorderrawdata.txt", "raw data"}}},
      {"another file renamed onto the first temporary",
       [](const std::string& traj, const std::string&) {
         spit("other", "other data");
         fs::rename("other", traj);
       },
       "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    std::string traj_temp;
    const ChildResult r = in_child([&] {
      start_run_in(d.path(), "o", 1);
      spit("raw", "raw data");
      spit("kxkyfiledata.txt", "earlier");
      spit("reorderrawdata.txt", "earlier");
      // An entry at the first temporary name stays as it was.
      const std::string pid = std::to_string(getpid());
      spit("kxkyfiledata.txt." + pid + ".tmp", "planted");
      open_raw_in_process("raw");
      write_dump("kxkyfiledata.txt", "1.0 2.0\n");
      write_dump("reorderrawdata.txt", "3.0 4.0\n");
      c.change("kxkyfiledata.txt." + pid + ".1.tmp", "reorderrawdata.txt." + pid + ".tmp");
      place_dumps();
      std::_Exit(slurp("kxkyfiledata.txt." + pid + ".tmp") == "planted" ? 0 : 7);
    });
    EXPECT_EQ(r.status, 1);
    std::map<std::string, std::string> after;
    for (const auto& e : fs::directory_iterator(d.path())) {
      const std::string n = e.path().filename().string();
      after[n] = e.is_directory() ? "" : slurp(e.path());
    }
    // Only the planted entry carries the process id.
    std::string planted;
    for (auto it = after.begin(); it != after.end();)
      if (it->first.find(".tmp") != std::string::npos && it->second == "planted") {
        planted = it->first;
        it = after.erase(it);
      } else {
        ++it;
      }
    EXPECT_FALSE(planted.empty());
    if (c.err.empty()) {
      // The temporary that no longer holds the run's dump: named, left.
      const std::string pid = planted.substr(17, planted.size() - 21);
      const std::string temp = "kxkyfiledata.txt." + pid + ".1.tmp";
      EXPECT_EQ(r.err, temp + " no longer holds this run's kxkyfiledata.txt: nothing was put in "
                              "its place\n1 of this run's file names now holds another file, which "
                              "was left alone.\n");
      EXPECT_EQ(after, (std::map<std::string, std::string>{{"raw", "raw data"},
                                                          {"kxkyfiledata.txt", "earlier"},
                                                          {"reorderrawdata.txt", "earlier"},
                                                          {temp, "other data"}}));
    } else {
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(after, c.after);
    }
  }
}

// The dumps are placed together: a rename that fails after the first dump
// was placed puts that dump back under its temporary name (exchanging the
// earlier dump back, where there was one), so that both names hold what
// they held, and the temporaries go, also where the file system can neither
// exchange two names nor rename without replacing.  The second rename fails
// through the test seam.
TEST(WrittenDumps, FailedSecondPlacementPutsTheFirstBack) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> earlier;  // the names' contents before the run
  };
  const Case cases[] = {
      {"both names held earlier dumps",
       {{"kxkyfiledata.txt", "earlier trajectory"}, {"reorderrawdata.txt", "earlier data"}}},
      {"the first name held nothing", {{"reorderrawdata.txt", "earlier data"}}},
  };
  for (const FileSystem& f : kFileSystems)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(f.what) + ": " + c.what);
      TempDir d;
      for (const auto& [name, data] : c.earlier) spit(d / name, data);
      const ChildResult r = in_child([&] {
        output_renameat2 = f.rename;
        start_run_in(d.path(), "o", 1);
        write_dump("kxkyfiledata.txt", "1.0 2.0\n");
        write_dump("reorderrawdata.txt", "3.0 4.0\n");
        set_output_rename_hook(
            [](const std::string& name) { return name == "reorderrawdata.txt" ? EIO : 0; });
        place_dumps();
        std::_Exit(0);
      });
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err.rfind("Can't rename reorderrawdata.txt.", 0), 0u) << r.err;
      EXPECT_NE(r.err.find(".tmp to reorderrawdata.txt: Input/output error\n"), std::string::npos)
          << r.err;
      EXPECT_EQ(contents_of(d.path()), c.earlier);
    }
}

// Placing a dump takes only what its checks found at its name: an entry put
// there after the checks (through the test seam) is never replaced, and
// where the name held an earlier dump, what is found in its place goes back.
// The run ends with status 1 naming the name, on file systems with and
// without renames that exchange or refuse to replace; the entry, the file it
// reaches and the raw file keep their data.  An earlier dump removed after
// the checks leaves an empty name, which the dump takes.
TEST(WrittenDumps, PlacementNeverTakesAnEntryItDidNotCheck) {
  struct Case {
    const char* what;
    bool earlier;            // the name held an earlier dump, "earlier"
    const char* at_rename;   // shell run once right before the rename ($1: the name)
    std::string err;
    std::map<std::string, std::string> after;  // entries and data; "-> t" for a link to t
  };
  const std::string not_own =
      "kxkyfiledata.txt is not a plain file of its own (a link, a folder, a FIFO or a file "
      "with other names): writing there would change another file\n";
  const Case cases[] = {
      {"a link appears at the empty name", false, "ln -s precious \"$1\"", not_own,
       {{"raw", "raw data"}, {"precious", "keep"}, {"kxkyfiledata.txt", "-> precious"}}},
      {"a link replaces the earlier dump", true, "mv \"$1\" moved && ln -s precious \"$1\"",
       not_own,
       {{"raw", "raw data"}, {"precious", "keep"}, {"moved", "earlier"},
        {"kxkyfiledata.txt", "-> precious"}}},
      {"the raw file replaces the earlier dump", true, "mv raw \"$1\"",
       "The output file kxkyfiledata.txt would overwrite the raw file raw\n",
       {{"precious", "keep"}, {"kxkyfiledata.txt", "raw data"}}},
      {"the earlier dump removed: the emptied name taken", true, "rm \"$1\"", "",
       {{"raw", "raw data"}, {"precious", "keep"}, {"kxkyfiledata.txt", "1.0 2.0\n"}}},
  };
  for (const FileSystem& f : kFileSystems)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(f.what) + ": " + c.what);
      TempDir d;
      seam_folder(d.path(), c.earlier ? "kxkyfiledata.txt" : "");
      const ChildResult r = in_child([&] {
        output_renameat2 = f.rename;
        start_run_in(d.path(), "o", 1);
        open_raw_in_process("raw");
        write_dump("kxkyfiledata.txt", "1.0 2.0\n");
        seam_shell = c.at_rename;
        set_output_rename_hook(rename_seam);
        place_dumps();
        std::_Exit(0);
      });
      EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(contents_of(d.path()), c.after);
    }
}

// A dump write that fails once (here beyond the file size limit) while the
// close succeeds still ends the run with the system's reason: the stream
// keeps the errno of its first failed write.  The unfinished dump goes.
TEST(WrittenDumps, WriteFailingOnceIsReportedWithItsReason) {
  TempDir d;
  const ChildResult r = in_child([&] {
    start_run_in(d.path(), "o", 1);
    std::FILE* dump = create_dump("reorderrawdata.txt");
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim{};
    if (getrlimit(RLIMIT_FSIZE, &lim) != 0) std::_Exit(8);
    const struct rlimit small{4, lim.rlim_max};
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) std::_Exit(8);
    std::fputs("1.0 2.0\n", dump);
    if (std::fflush(dump) == 0) std::_Exit(7);  // the write beyond 4 bytes failed
    // The limit lifted: nothing keeps the close from succeeding.
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) std::_Exit(8);
    finish_dump(dump, "reorderrawdata.txt");
    std::_Exit(0);
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Can't write reorderrawdata.txt!\nreorderrawdata.txt: " +
                       std::string(std::strerror(EFBIG)) + "\n");
  EXPECT_TRUE(fs::is_empty(d.path()));
}

// The -saveraw dumps are the run's result once both are in place: a volume
// that fails afterwards keeps them, whole.  They go to the current folder
// also when the output name has a folder part.
TEST(WrittenDumps, PlacedDumpsStayWhenAVolumeFails) {
  for (const std::string out : {"out", "sub/out"}) {
    SCOPED_TRACE(out);
    StandinDir alone, d;
    for (const StandinDir* r : {&alone, &d}) {
      write_spiral_raw(*r);
      fs::create_directory(*r / "sub");
    }
    ASSERT_EQ(alone.run({"-print", "0", "-saveraw", "raw", out}).status, 0);
    d.standin("to3d", "echo x > " + sq(out + ".2.01.0001"));
    const RunResult r = d.run({"-print", "0", "-saveraw", "raw", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("The volume " + out + "brik was built while", 0), 0u) << r.err;
    // The other file stays where it appeared; the run's images are gone.
    std::set<std::string> here = {"raw", "sub", "kxkyfiledata.txt", "reorderrawdata.txt"};
    std::set<std::string> in_sub;
    (out == "out" ? here : in_sub).insert("out.2.01.0001");
    EXPECT_EQ(d.entries(), here);
    EXPECT_EQ(d.entries("sub"), in_sub);
    for (const char* dump : {"kxkyfiledata.txt", "reorderrawdata.txt"}) {
      EXPECT_FALSE(slurp(alone / dump).empty()) << dump;
      EXPECT_EQ(slurp(d / dump), slurp(alone / dump)) << dump;
    }
  }
}

// The text dumps of -saveraw are checked the same way: a link at a dump's
// name ends the run before any image, the linked file unchanged, and the
// unfinished dump written before it removed.
TEST(WrittenDumps, LinkAtADumpNameIsNotWrittenThrough) {
  for (const char* dump : {"kxkyfiledata.txt", "reorderrawdata.txt"}) {
    SCOPED_TRACE(dump);
    StandinDir d;
    RawFile f = spiral2d(1);
    f.data().assign(4 * 400 * 4, 0);
    f.write(d / "raw");
    spit(d / "precious", "precious data");
    fs::create_symlink("precious", d / dump);
    const RunResult r = d.run({"-saveraw", "raw", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string(dump) + " is not a plain file of its own (a link, a folder, a "
                                         "FIFO or a file with other names): writing there would "
                                         "change another file\n");
    EXPECT_EQ(d.entries(), (std::set<std::string>{"raw", "precious", dump}));
    EXPECT_TRUE(fs::is_symlink(d / dump));
    EXPECT_EQ(slurp(d / "precious"), "precious data");
    EXPECT_EQ(r.out.find("Slice 1"), std::string::npos);
    EXPECT_TRUE(d.to3d().empty());
  }
}

// The -saveraw text dumps are created after the run's checks and are the
// run's own files: a refused run creates none and leaves an earlier dump as
// it was; a dump that cannot be written whole ends the run with status 1,
// and the failed run's dumps and images are removed.
TEST(WrittenDumps, TextDumpsOfARefusedOrFailedRunAreNotLeft) {
  // Spiral 2D and 3D files of 400-sample frames, zero samples.
  struct Data {
    const char* what;
    RawFile file;
    std::size_t bytes;
  };
  const Data data[] = {{"2D", spiral2d(1), 4 * 400 * 4}, {"3D", spiral3d(1), 4 * 2 * 400 * 4}};
  for (const Data& raw : data) {
    SCOPED_TRACE(raw.what);
    const auto spiral_raw = [&](const StandinDir& d) {
      RawFile f = raw.file;
      f.data().assign(raw.bytes, 0);
      f.write(d / "raw");
    };
    {
      SCOPED_TRACE("refused");
      StandinDir d;
      spiral_raw(d);
      spit(d / "out.77.0001", "foreign");
      spit(d / "kxkyfiledata.txt", "earlier");
      spit(d / "reorderrawdata.txt", "earlier");
      const RunResult r = d.run({"-saveraw", "raw", "out"});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(d.entries(), (std::set<std::string>{"raw", "out.77.0001", "kxkyfiledata.txt",
                                                     "reorderrawdata.txt"}));
      EXPECT_EQ(slurp(d / "kxkyfiledata.txt"), "earlier");
      EXPECT_EQ(slurp(d / "reorderrawdata.txt"), "earlier");
    }
    // The images (2048 bytes at most) fit both limits; the trajectory dump
    // (about 8 kB) fits the second only, the raw-data dump (29 kB and more)
    // neither.
    struct Case {
      int blocks;
      const char* failing;
    };
    for (const Case& c : {Case{4, "kxkyfiledata.txt"}, Case{32, "reorderrawdata.txt"}}) {
      SCOPED_TRACE(c.failing);
      StandinDir d;
      spiral_raw(d);
      const RunResult r =
          d.run_file_limited(c.blocks, {"-print", "0", "-saveraw", "raw", "out"});
      EXPECT_EQ(r.status, 1);
      // The first write that failed tells why.
      EXPECT_EQ(r.err.rfind("Can't write " + std::string(c.failing) + "!\n" + c.failing +
                                ": File too large\n",
                            0),
                0u)
          << r.err;
      EXPECT_EQ(d.entries(), std::set<std::string>{"raw"});
      EXPECT_TRUE(d.to3d().empty());
    }
  }
}

}  // namespace
}  // namespace recontest
