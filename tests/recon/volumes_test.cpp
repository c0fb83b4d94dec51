// The run's output folder against the volumes' file patterns: files of the
// patterns that the run would not write are refused before anything is
// written, and the folder is checked again before and after every volume,
// not only the first.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "run_files_util.h"
#include "write_image.h"
#include "writebrik.h"

namespace recontest {
namespace {

using synth::EpiGeom;

// ---------------------------------------------------------------------------
// Before the run: nothing that the run does not write is taken in.

// Files that the volume patterns or the clean-up of the output base would
// take in, but that the run would not write, stop it before anything is
// written; the files stay as they were.
TEST(VolumePatterns, ForeignFilesOfThePatternsAreRefused) {
  struct Case {
    const char* what;
    std::string raw, base;
    std::vector<std::string> present;  // besides the raw file ("name/" a folder)
    std::vector<std::string> opts;
    std::vector<std::string> named;  // files the message lists
  };
  const Case cases[] = {
      {"raw file named after the base", "P00001.7", "P00001", {}, {}, {"P00001.7"}},
      {"another program's file and folder", "raw", "out", {"out.notes", "out.d/"}, {},
       {"out.d", "out.notes"}},
      {"an earlier run's image of another slice", "raw", "out", {"out.02.0001", "out_p.01.0001"},
       {}, {"out.02.0001"}},
      {"kept images: the volume pattern alone", "raw", "out", {"out.7"}, {"-noimgfiles", "0"},
       {"out.7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandinDir d;
    write_epi(d / c.raw, small_epi());
    const std::string raw_bytes = slurp(d / c.raw);
    for (const auto& p : c.present) {
      if (p.back() == '/')
        fs::create_directory(d / p);
      else
        spit(d / p, "keep");
    }
    const auto before = d.entries();
    std::vector<std::string> args = c.opts;
    args.push_back(c.raw);
    args.push_back(c.base);
    const RunResult r = d.run(args);
    EXPECT_EQ(r.status, 1);
    std::string want = "The output folder . holds files that the volume commands or the clean-up "
                       "of output base " + c.base + " would take in, and that this run does not write:\n";
    for (const auto& n : c.named) want += "  " + n + "\n";
    EXPECT_EQ(r.err, want + "Another output base name or folder avoids them.\n");
    EXPECT_EQ(r.out.find("Slice 1"), std::string::npos);
    EXPECT_EQ(d.entries(), before);
    EXPECT_EQ(slurp(d / c.raw), raw_bytes);
    for (const auto& p : c.present) {
      if (p.back() == '/') continue;
      EXPECT_EQ(slurp(d / p), "keep") << p;
    }
    EXPECT_TRUE(d.to3d().empty());
  }
}

// With -nocomb the kept images of several receivers go to patterns with the
// receiver number: a file that none of them matches is no obstacle.
TEST(VolumePatterns, OnlyThePatternsInUseCount) {
  StandinDir d;
  EpiGeom g = small_epi();
  g.ncoil = 2;
  write_epi(d / "raw", g);
  spit(d / "out.notes", "keep");
  const RunResult r = d.run({"-noimgfiles", "0", "-nocomb", "raw", "out"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(d.to3d().size(), 2u);
  EXPECT_EQ(slurp(d / "out.notes"), "keep");
}

// With 100 receivers or more, the pattern of receiver 10 ends with a dot:
// an earlier run's image of receiver 100 is neither taken in nor an
// obstacle, while another file of receiver 10's pattern still is.
TEST(VolumePatterns, ReceiverPatternsOfAHundredReceivers) {
  StandinDir d;
  EpiGeom g = small_epi();
  g.ncoil = 100;
  write_epi(d / "raw", g);
  spit(d / "out.c100.01.0001", "keep");
  spit(d / "out.c10.notes", "keep");
  const std::vector<std::string> args = {"-noimgfiles", "0", "-nocomb", "-coil", "10",
                                         "raw", "out"};
  const RunResult refused = d.run(args);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find(":\n  out.c10.notes\nAnother output base"), std::string::npos)
      << refused.err;
  fs::remove(d / "out.c10.notes");
  const RunResult r = d.run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto calls = d.to3d();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].rfind("to3d|-prefix|outbrik_c10|", 0), 0u) << calls[0];
  EXPECT_EQ(calls[0].substr(calls[0].rfind('|') + 1), "3D:0:0:8:8:1:out.c10.*");
  EXPECT_TRUE(fs::exists(d / "out.c10.01.0001"));
  EXPECT_EQ(slurp(d / "out.c100.01.0001"), "keep");
}

// An output name whose clean-up or volume patterns take in a dump or a
// dump's temporary file in the current folder is refused before anything is
// read or written, naming the dump.
TEST(VolumePatterns, OutputNameThatTakesInADumpIsRefused) {
  struct Case {
    const char* out;
    const char* dump;
    bool temporary;  // it is the dump's temporary file that is taken in
  };
  for (const Case& c : {Case{"kxkyfiledata", "kxkyfiledata.txt", false},
                        Case{"reorderrawdata", "reorderrawdata.txt", false},
                        Case{"./kxkyfiledata", "kxkyfiledata.txt", false},
                        Case{"kxkyfiledata.txt", "kxkyfiledata.txt", true},
                        Case{"./reorderrawdata.txt", "reorderrawdata.txt", true}}) {
    SCOPED_TRACE(c.out);
    StandinDir d;
    write_spiral_raw(d);
    const RunResult r = d.run({"-saveraw", "raw", c.out});
    EXPECT_EQ(r.status, 1);
    const std::string head = std::string("The output base name '") + c.out +
                             "' would have the volume commands or the clean-up take in " + c.dump;
    EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.temporary ? std::string("the -saveraw dump's temporary file for ") + c.dump
                                     : std::string(", the -saveraw dump ") + c.dump),
              std::string::npos)
        << r.err;
    EXPECT_EQ(d.entries(), std::set<std::string>{"raw"});
    EXPECT_EQ(r.out.find("Slice 1"), std::string::npos);
    EXPECT_TRUE(d.to3d().empty());
  }
  // The same name in another folder takes in no dump.
  StandinDir d;
  write_spiral_raw(d);
  fs::create_directory(d / "sub");
  EXPECT_EQ(d.run({"-print", "0", "-saveraw", "raw", "sub/kxkyfiledata"}).status, 0);
}

// A dump's temporary takes the next free name when its first is taken
// (dump.PID.1.tmp, ...): an output name whose patterns take in only such a
// later name is refused too.  The shell that execs the run knows its process
// id.
TEST(VolumePatterns, OutputNameThatTakesInALaterDumpTemporaryIsRefused) {
  StandinDir d;
  write_spiral_raw(d);
  const RunResult r =
      d.run({"-c", "exec \"$0\" -saveraw raw kxkyfiledata.txt.$$.1", kTovanExe}, "/bin/sh");
  EXPECT_EQ(r.status, 1);
  const std::string head = "The output base name 'kxkyfiledata.txt.";
  ASSERT_EQ(r.err.rfind(head, 0), 0u) << r.err;
  const std::string pid = r.err.substr(head.size(), r.err.find('.', head.size()) - head.size());
  EXPECT_EQ(r.err, head + pid +
                       ".1' would have the volume commands or the clean-up take in "
                       "kxkyfiledata.txt." + pid +
                       ".1.tmp, the -saveraw dump's temporary file for kxkyfiledata.txt that this "
                       "run writes in the same folder. Another output base name or folder avoids "
                       "it.\n");
  EXPECT_EQ(d.entries(), std::set<std::string>{"raw"});
  EXPECT_TRUE(d.to3d().empty());
}

// ---------------------------------------------------------------------------
// During the volumes: files that appeared since the checks, or an output
// folder that moved, stop the volumes, and the run's own files go.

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

// Files that a volume's pattern takes in and that appeared after the run's
// checks (another run named run.2 in the same folder, or another file at one
// of the run's own names) stop the run before that volume: the run's own
// files are removed, the other file stays.
TEST(VolumeChecks, FilesAppearingInAVolumesPatternStopTheVolumes) {
  struct Case {
    const char* what;
    const char* file;     // planted after the images were written
    const char* removal;  // what the run says of its own files
  };
  const Case cases[] = {
      {"another run's image", "run.2.01.0001",
       "The 2 image files that this run had written were removed.\n"},
      {"another file at the run's own name", "run.01.0002",
       "The 1 image file that this run had written was removed.\n"
       "1 of this run's file names now holds another file, which was left alone.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    const ChildResult r = in_child([&] {
      start_run_in_process(d / "run", 1);
      write_image(outfile, 1, 1, 1, 1, imgtyp);
      write_image(outfile, 1, 1, 1, 2, imgtyp);
      finish_reconstruction();
      spit(d / "planted", "other run");
      fs::rename(d / "planted", d / c.file);
      writebrik();
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "The output folder " + d.path() + "/ now holds " + (d / c.file) +
                         ", which the volume's file pattern " + (d / "run.") +
                         "* takes in and which this run did not write (another run's output name "
                         "may begin with " + (d / "run") + "): no volume is built from it.\n" +
                         c.removal);
    EXPECT_EQ(r.out.find("to3d_str"), std::string::npos);
    EXPECT_EQ(names_in(d.path()), std::set<std::string>{c.file});
    EXPECT_EQ(slurp(d / c.file), "other run");
  }
}

// The output folder is opened once: a link in the output path repointed
// between two volumes (here by the first volume's notes) redirects nothing.  The next volume is not
// built, the run's own images are removed from the folder it wrote in, and
// the other folder's files stay.
TEST(VolumeChecks, OutputFolderRepointedDuringTheVolumes) {
  StandinDir d;
  EpiGeom g = small_epi();
  g.ncoil = 2;
  write_epi(d / "raw", g);
  fs::create_directory(d / "real");
  fs::create_directory(d / "other");
  fs::create_directory_symlink("real", d / "sub");
  spit(d / "other/img.c01.01.0001", "other data");
  d.standin("3dNotes", "[ -e repointed ] || { rm sub && ln -s other sub && touch repointed; }");
  const RunResult r = d.run({"-nocomb", "raw", "sub/img"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "The output folder sub/ no longer leads to the folder this run wrote its images in "
            "(it was moved or replaced during the run): no volume is built from it.\n"
            "The 2 image files that this run had written were removed.\n");
  EXPECT_EQ(d.to3d().size(), 1u);
  EXPECT_TRUE(fs::is_empty(d / "real"));
  EXPECT_EQ(d.entries("other"), std::set<std::string>{"img.c01.01.0001"});
  EXPECT_EQ(slurp(d / "other/img.c01.01.0001"), "other data");
}

// The files that a volume's command took must still be the run's own once
// the command has run: an image replaced or removed during it, or a file of
// the pattern that appeared then, ends the run with status 1 naming the
// volume and the file.  The other file stays; the run's images go.  Without
// -noimgfiles 0 the check follows to3d, and no notes are added to the
// volume; with it, the images kept are the run's result and the check
// follows the last notes command, so a change during the notes stops the run
// too.
TEST(VolumeChecks, VolumeCheckedAgainAfterItsCommand) {
  const std::string taken_in =
      ", which the volume's file pattern out.* takes in and which this run did not write "
      "(another run's output name may begin with out): the volume may hold other data.\n";
  struct Case {
    const char* what;
    const char* change;
    std::string err;  // after "The volume outbrik was built ... while "
    std::set<std::string> left;
  };
  const Case cases[] = {
      {"image replaced", "cp out.01.0002 x && mv x out.01.0002",
       "the output folder . changed: it now holds out.01.0002" + taken_in +
           "The 2 image files that this run had written were removed.\n"
           "1 of this run's file names now holds another file, which was left alone.\n",
       {"raw", "out.01.0002"}},
      {"image removed", "rm out.01.0001",
       "the output folder . changed: this run's image out.01.0001 was removed or moved, and the "
       "volume may lack it.\nThe 2 image files that this run had written were removed.\n",
       {"raw"}},
      {"image appended to", "echo x >> out.01.0002",
       "this run's image out.01.0002 was changed in place (its size, modification time or "
       "change time differs): the volume may hold other data.\n"
       "The 3 image files that this run had written were removed.\n",
       {"raw"}},
      {"another run's image", "echo x > out.2.01.0001",
       "the output folder . changed: it now holds out.2.01.0001" + taken_in +
           "The 3 image files that this run had written were removed.\n",
       {"raw", "out.2.01.0001"}},
  };
  struct When {
    const char* what;
    bool kept;            // -noimgfiles 0
    const char* command;  // the stand-in that makes the change
    const char* at;       // the arguments of the call that makes it
    const char* done;     // what the message says of the volume
    std::size_t notes;    // notes commands run
  };
  const When whens[] = {
      {"during to3d", false, "to3d", "*", "was built", 0},
      {"during to3d, images kept", true, "to3d", "*", "was built and annotated", 5},
      {"during the last note, images kept", true, "3dNotes", "*'Rx info'*",
       "was built and annotated", 5},
  };
  for (const When& w : whens) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(w.what) + ": " + c.what);
      StandinDir d;
      write_epi(d / "raw", small_epi(1, 3));
      d.standin(w.command, std::string("case \"$*\" in ") + w.at + ") " + c.change + ";; esac");
      std::vector<std::string> args = {"raw", "out"};
      if (w.kept) args.insert(args.begin(), {"-noimgfiles", "0"});
      const RunResult r = d.run(args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, std::string("The volume outbrik ") + w.done + " while " + c.err);
      EXPECT_EQ(d.entries(), c.left);
      const std::string calls = slurp(d / "bin/calls");
      std::size_t notes = 0;
      for (std::size_t at = calls.find("3dNotes|"); at != std::string::npos;
           at = calls.find("3dNotes|", at + 1))
        ++notes;
      EXPECT_EQ(notes, w.notes);
    }
  }
}

// Every volume is checked after its own command, not only the first: with
// two volumes (two receivers, -nocomb), the second's image replaced or
// rewritten in place during the second's command stops the run naming the
// second volume, after both commands ran.
TEST(VolumeChecks, EveryVolumeIsCheckedAfterItsCommand) {
  struct Case {
    const char* what;
    std::string change;  // during the second volume's command
    std::string err;
  };
  const Case cases[] = {
      {"image replaced", "cp out.c02.01.0002 x && mv x out.c02.01.0002",
       "The volume outbrik_c02 was built and annotated while the output folder . changed: it "
       "now holds out.c02.01.0002, which the volume's file pattern out.c02* takes in and which "
       "this run did not write (another run's output name may begin with out): the volume may "
       "hold other data.\nThe 3 image files that this run had written were removed.\n"
       "1 of this run's file names now holds another file, which was left alone.\n"},
      {"image rewritten in place",
       "sleep 0.05; printf ab | dd of=out.c02.01.0002 bs=1 seek=4 conv=notrunc 2>/dev/null",
       "The volume outbrik_c02 was built and annotated while this run's image out.c02.01.0002 "
       "was changed in place (its size, modification time or change time differs): the volume "
       "may hold other data.\nThe 4 image files that this run had written were removed.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandinDir d;
    write_small_epi(d / "raw", 2, 2);
    d.standin("to3d", "case \"$*\" in *outbrik_c02*) " + c.change + ";; esac");
    const RunResult r = d.run({"-noimgfiles", "0", "-nocomb", "raw", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(d.to3d().size(), 2u);
  }
}

// An image rewritten in place (same file, same name) during a volume
// command stops the run as a replaced one does: the checks compare each
// image's size, modification time and change time with those it had once in
// place.  Two receivers give two volumes, out.c01.* and out.c02.*; the
// stand-in to3d changes a file during the first volume's command.  The
// changes that keep the size first wait past the file system's clock tick: a
// change within the tick of the run's own last write, with the size kept,
// cannot be told without reading the file again.  Only reading an image
// changes nothing that is compared.
TEST(VolumeChecks, ImageChangedInPlaceDuringAVolumeStopsTheRun) {
  const std::string wait = "sleep 0.05; ";
  const auto two_bytes = [](const std::string& file) {
    return "printf ab | dd of=" + file + " bs=1 seek=4 conv=notrunc 2>/dev/null";
  };
  const std::string during_first =
      "The volume outbrik_c01 was built and annotated while this run's image out.c01.01.0002 "
      "was changed in place (its size, modification time or change time differs): the volume "
      "may hold other data.\n";
  const std::string removed = "The 4 image files that this run had written were removed.\n";
  struct Case {
    const char* what;
    std::string change;  // shell commands run during the first volume's command
    std::string err;     // "" for a run that ends well
  };
  const Case cases[] = {
      {"two bytes overwritten", wait + two_bytes("out.c01.01.0002"), during_first + removed},
      {"two bytes overwritten, the modification time set back",
       "t=$(stat -c %y out.c01.01.0002); " + wait + two_bytes("out.c01.01.0002") +
           " && touch -d \"$t\" out.c01.01.0002",
       during_first + removed},
      {"only touched", wait + "touch out.c01.01.0002", during_first + removed},
      {"bytes appended", "echo x >> out.c01.01.0002", during_first + removed},
      {"the next volume's image overwritten", wait + two_bytes("out.c02.01.0001"),
       "This run's image out.c02.01.0001 was changed after the run wrote it (its size, "
       "modification time or change time differs): no volume is built from it.\n" + removed},
      {"only read", "cat out.c01.01.0002 out.c02.01.0001 >/dev/null", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandinDir d;
    write_small_epi(d / "raw", 2, 2);
    d.standin("to3d", "case \"$*\" in *outbrik_c01*) " + c.change + ";; esac");
    const RunResult r = d.run({"-noimgfiles", "0", "-nocomb", "raw", "out"});
    if (c.err.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(d.to3d().size(), 2u);
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(d.entries(), std::set<std::string>{"raw"});
    EXPECT_EQ(r.out.find("3dNotes"), std::string::npos);
  }
}

// Every image the run placed for a volume must be at its name before the
// volume's command: one removed or moved since (during an earlier volume's
// command or notes, or by another run of the same name that replaced the
// images and removed them again) stops the run before the command, naming
// the image, instead of building the volume from fewer images.  Two
// receivers with -nocomb give the volumes out.c01* and out.c02*; the change
// comes during the first.
TEST(VolumeChecks, ImageGoneBeforeItsVolumeStopsTheRun) {
  const std::string second_run =
      sq(kTovanExe) + " -nocomb raw out >second.log 2>&1 && touch second.ok";
  struct Case {
    const char* what;
    const char* command;  // the stand-in that makes the change at its first call
    std::string change;
    const char* gone;     // the image named
    std::string removal;  // what the run says of its own files
    std::set<std::string> left;
    std::size_t to3d_calls;  // of both runs
  };
  const Case cases[] = {
      {"removed during the first volume's command", "to3d", "rm out.c02.01.0001",
       "out.c02.01.0001", "The 3 image files that this run had written were removed.\n",
       {"raw"}, 1},
      {"moved during the first volume's notes", "3dNotes", "mv out.c02.01.0002 moved",
       "out.c02.01.0002", "The 3 image files that this run had written were removed.\n",
       {"raw", "moved"}, 1},
      {"another run of the name during the first volume's notes", "3dNotes", second_run,
       "out.c02.01.0001", "", {"raw", "second.log", "second.ok"}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandinDir d;
    write_small_epi(d / "raw", 2, 2);
    d.standin_once(c.command, c.change);
    const RunResult r = d.run({"-nocomb", "raw", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("This run's image ") + c.gone +
                         " was removed or moved after the run wrote it: the volume outbrik_c02 "
                         "is not built without it.\n" + c.removal);
    EXPECT_EQ(d.to3d().size(), c.to3d_calls);
    EXPECT_EQ(d.entries(), c.left);
  }
}

// A change in place is seen where the times cannot show it: within one tick
// of the file system's clock (statx giving every image the same times) a
// change of size still stops the run; where statx is missing, the change
// time comes from the file's own change time, so bytes overwritten with the
// modification time set back stop it too.  The run is started in a child;
// the change comes after its images are placed, before its volume.
int frozen_clock(int dirfd, const char* name, int flags, unsigned int mask, struct statx* sx) {
  const int r = statx(dirfd, name, flags, mask, sx);
  sx->stx_mtime = sx->stx_ctime = statx_timestamp{};
  return r;
}

void overwrite_keeping_mtime(const std::string& f) {
  struct stat before{};
  ASSERT_EQ(stat(f.c_str(), &before), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // past the clock's tick
  {
    std::fstream io(f, std::ios::in | std::ios::out | std::ios::binary);
    io.seekp(4);
    io.write("ab", 2);
  }
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
}

TEST(VolumeChecks, ChangeInPlaceSeenWithinAClockTickAndWithoutStatx) {
  struct Case {
    const char* what;
    StatxCall call;
    void (*change)(const std::string& image);
  };
  const Case cases[] = {
      {"grown within one clock tick", frozen_clock,
       [](const std::string& f) { std::ofstream(f, std::ios::app | std::ios::binary) << 'x'; }},
      {"shrunk within one clock tick", frozen_clock,
       [](const std::string& f) { fs::resize_file(f, 16); }},
      {"overwritten, the modification time set back, without statx", no_statx,
       overwrite_keeping_mtime},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandinDir d;
    const ChildResult r = in_child([&] {
      setenv("PATH", (d / "bin:" + std::getenv("PATH")).c_str(), 1);
      identity_statx = c.call;
      start_run_in_process(d / "out", 1);
      write_image(outfile, 1, 1, 1, 1, imgtyp);
      write_image(outfile, 1, 1, 1, 2, imgtyp);
      finish_reconstruction();
      c.change(d / "out.01.0002");
      writebrik();
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "This run's image " + (d / "out.01.0002") +
                         " was changed after the run wrote it (its size, modification time or "
                         "change time differs): no volume is built from it.\n"
                         "The 2 image files that this run had written were removed.\n");
    EXPECT_TRUE(d.to3d().empty());
  }
}

// Two runs of one name: a second run started while the first one's volume
// is built writes its own images under the same names.  The second run ends
// well; the first fails naming its volume, and leaves the second's images.
TEST(VolumeChecks, TwoRunsOfOneNameNeverEndWithAMixedVolume) {
  StandinDir d;
  write_epi(d / "raw", small_epi(2, 2));
  d.standin("to3d", "[ -e second.log ] || " + sq(kTovanExe) +
                        " -noimgfiles 0 raw out >second.log 2>&1; echo $? >second.status");
  const RunResult first = d.run({"-noimgfiles", "0", "raw", "out"});
  EXPECT_EQ(slurp(d / "second.status"), "0\n") << slurp(d / "second.log");
  EXPECT_EQ(first.status, 1);
  EXPECT_EQ(first.err.rfind("The volume outbrik was built and annotated while the output "
                            "folder . changed: it now holds out.0",
                            0),
            0u)
      << first.err;
  EXPECT_NE(first.err.find(", which the volume's file pattern out.* takes in and which this run "
                           "did not write"),
            std::string::npos)
      << first.err;
  EXPECT_NE(first.err.find("4 of this run's file names now hold other files, which were left "
                           "alone.\n"),
            std::string::npos)
      << first.err;
  EXPECT_EQ(d.entries(), (std::set<std::string>{"raw", "out.01.0001", "out.01.0002", "out.02.0001",
                                                 "out.02.0002", "second.log", "second.status"}));
}

}  // namespace
}  // namespace recontest

namespace {

using namespace recontest;

// An EPI file of one receiver and `echoes` echoes with `slices` slices of the
// given thickness and gap (mm), zero samples.
void write_epi_slab(const std::string& path, int slices, int echoes, float thick, float gap) {
  synth::EpiGeom g = small_epi(slices, 1);
  g.necho = echoes;
  RawFile f = synth::epi_header(kHeaderSize, g);
  f.image_f32(f.offsets().slcthk, thick).f32(256, gap);
  f.data().assign(static_cast<std::size_t>(g.data_bytes()), 0);
  f.write(path);
}

// A spiral file of one receiver (2D: 32 x 32, 4 interleaves; 3D: 2
// interleaves, every kz encoding in one echo train) with `slices` slices (kz
// encodings) of the given thickness and gap (mm), zero samples.
void write_spiral_slab(const std::string& path, bool three_d, int slices, float thick,
                       float gap) {
  spiral::Geom3d g3;
  g3.nsamp = 400;
  g3.nl = 2;
  g3.nslc = g3.etl = slices;
  spiral::Geom2d g2;
  g2.npix = 32;
  g2.nsamp = 400;
  g2.nl = 4;
  g2.nslc = slices;
  RawFile f = three_d ? spiral::spiral3d_header(kHeaderSize, g3)
                      : spiral::spiral2d_header(kHeaderSize, g2);
  f.image_f32(f.offsets().slcthk, thick).f32(256, gap);
  f.data().assign(static_cast<std::size_t>(three_d ? g3.data_bytes() : g2.data_bytes()), 0);
  f.write(path);
}

enum class Slab { epi, spiral2d, spiral3d };
const char* const kSlabNames[] = {"EPI", "spiral 2D", "spiral 3D"};

}  // namespace

// A volume needs slices of a positive thickness and spacing (thickness plus
// gap) whose stack fits a scanner's imaging volume: otherwise the run is
// refused before any image, naming both values.  Each sound row builds its
// volume with the half-extent of the stack it holds as -zFOV: a 2D volume
// the slices selected (-sl1, -sl2), a spiral 3D volume, whose kz planes
// divide the whole slab between them, every slice of the file.
TEST(VolumeSlab, ThicknessSpacingAndExtentOfTheStack) {
  struct Case {
    Slab kind;
    int slices;
    float thick, gap;
    std::vector<std::string> options;
    std::string err;   // empty: sound, with this -zFOV
    std::string zfov;  // empty: no volume
  };
  const Case cases[] = {
      {Slab::epi, 2, 0, 0, {},
       "The slice thickness 0 mm and gap 0 mm of the header give slices of no thickness: a "
       "volume needs a positive thickness and spacing, so no volume is built from them.\n", ""},
      // A positive gap gives a positive spacing: the thickness alone refuses.
      {Slab::epi, 1, 0, 2, {},
       "The slice thickness 0 mm and gap 2 mm of the header give slices of no thickness: a "
       "volume needs a positive thickness and spacing, so no volume is built from them.\n", ""},
      {Slab::epi, 4, 5, -5, {},
       "The slice thickness 5 mm and gap -5 mm of the header give a slice spacing (thickness "
       "plus gap) of 0 mm: a volume needs a positive thickness and spacing, so no volume is "
       "built from them.\n", ""},
      {Slab::epi, 4, 500, 500, {},
       "The slice thickness 500 mm and gap 500 mm of the header give 4 slices a stack 3500 mm "
       "across, more than the 1000 mm that a scanner's imaging volume holds: no volume is built "
       "from them.\n", ""},
      // A run that builds no volume (phase images alone) needs no slab.
      {Slab::epi, 2, 0, 0, {"-imgtyp", "2"}, "", ""},
      {Slab::epi, 4, 5, -4.5f, {}, "", "3.250"},
      {Slab::epi, 4, 5, 1, {}, "", "11.500"},
      {Slab::epi, 2, 500, 0, {}, "", "500.000"},
      {Slab::epi, 4, 5, 1, {"-sl1", "2", "-sl2", "2"}, "", "2.500"},
      {Slab::epi, 4, 5, 1, {"-sl1", "2", "-sl2", "3"}, "", "5.500"},
      {Slab::epi, 4, 5, -4.5f, {"-sl1", "1", "-sl2", "3"}, "", "3.000"},
      {Slab::epi, 4, 5, 1, {"-sl1", "1", "-sl2", "4"}, "", "11.500"},
      {Slab::spiral2d, 2, 4, 1, {}, "", "4.500"},
      {Slab::spiral2d, 2, 4, 1, {"-sl1", "2", "-sl2", "2"}, "", "2.000"},
      {Slab::spiral2d, 3, 4, 1, {"-sl1", "1", "-sl2", "2"}, "", "4.500"},
      // 3 kz encodings make 4 planes.
      {Slab::spiral3d, 3, 2, 0, {}, "", "3.000"},
      {Slab::spiral3d, 3, 2, 0, {"-sl1", "2", "-sl2", "2"}, "", "3.000"},
  };
  for (const Case& c : cases) {
    std::string what = std::string(kSlabNames[static_cast<int>(c.kind)]) + ", " +
                       std::to_string(c.slices) + " slices, " + std::to_string(c.thick) + " + " +
                       std::to_string(c.gap);
    for (const std::string& o : c.options) what += " " + o;
    SCOPED_TRACE(what);
    StandinDir d;
    if (c.kind == Slab::epi)
      write_epi_slab(d / "raw", c.slices, 1, c.thick, c.gap);
    else
      write_spiral_slab(d / "raw", c.kind == Slab::spiral3d, c.slices, c.thick, c.gap);
    if (!c.err.empty()) {
      EXPECT_EQ(d.run_refused(c.options).err, c.err);
      continue;
    }
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"raw", "out"});
    const RunResult r = d.run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(d.to3d().size(), c.zfov.empty() ? 0u : 1u);
    if (!c.zfov.empty()) {
      EXPECT_NE(d.to3d()[0].find("|-zFOV|" + c.zfov + "I-S|"), std::string::npos) << d.to3d()[0];
    }
  }
}

// More echoes than receivers (one receiver, three echoes: the volumes
// outbrik_e01 to _e03): an image of the third echo removed during the first
// volume's command is named and stops the run before the third volume,
// whose count of placed images is looked up by its own receiver and echo.
TEST(VolumeChecks, ImageGoneWithMoreEchoesThanReceivers) {
  StandinDir d;
  write_epi_slab(d / "raw", 1, 3, 4, 1);
  d.standin_once("to3d", "rm out.e03.01.0001");
  const RunResult r = d.run({"raw", "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("This run's image out.e03.01.0001 was removed or moved after the run "
                        "wrote it: the volume outbrik_e03 is not built without it.\n",
                        0),
            0u)
      << r.err;
  EXPECT_EQ(d.to3d().size(), 2u);
  EXPECT_EQ(r.out.find("Done!!"), std::string::npos);
}
