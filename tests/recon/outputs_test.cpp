// The run's output folder and the files written in it: the folder opened at
// the start is the one written in, whatever its path leads to later; each
// image is a new file, renamed into place once complete, never written
// through an entry planted at its name or into the raw file; a folder or
// file that cannot be used is named with the reason; and files are told
// apart where statx is missing or refused.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <map>
#include <regex>
#include <utility>

#include "outputs.h"
#include "run_files_util.h"
#include "shell.h"
#include "write_image.h"
#include "writebrik.h"

namespace recontest {
namespace {

using synth::EpiGeom;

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
    start_run_in(d.path(), "sub/o", 1);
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

// Where statx is missing (ENOSYS), refused (EPERM, as some sandboxes do) or
// fails for a reason of its own, the run still knows its files by device
// and inode: it writes its images, its removal after a failure takes them
// but leaves a file moved onto one of their names, and the check before a
// volume names such a file (the errno left by the fallback is no failure to
// list the folder).
template <int Err>
int statx_failing(int, const char*, int, unsigned int, struct statx*) {
  errno = Err;
  return -1;
}

TEST(OutputFile, IdentitiesWithoutStatx) {
  const struct {
    const char* what;
    StatxCall call;
  } cases[] = {{"no statx", no_statx},
               {"statx refused", statx_failing<EPERM>},
               {"statx denied", statx_failing<EACCES>},
               {"statx failing", statx_failing<EIO>},
               {"statx on a stale handle", statx_failing<ESTALE>},
               {"statx out of memory", statx_failing<ENOMEM>}};
  for (const auto& c : cases)
    for (const bool volume : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (volume ? ", at the volume" : ", at a failure"));
      StandinDir d;
      spit(d / "other", "other data");
      const ChildResult r = in_child([&] {
        setenv("PATH", (d / "bin:" + std::getenv("PATH")).c_str(), 1);
        identity_statx = c.call;
        start_run_in(d.path(), "out", 1);
        for (int rep = 1; rep <= 2; ++rep) write_image(outfile, 1, 1, 1, rep, imgtyp);
        fs::rename("other", "out.01.0002");
        if (!volume) fail("stopped\n");
        finish_reconstruction();
        writebrik();
      });
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, (volume ? "The output folder . now holds out.01.0002, which the volume's "
                                 "file pattern out.* takes in and which this run did not write "
                                 "(another run's output name may begin with out): no volume is "
                                 "built from it.\n"
                               : "stopped\n") +
                           std::string("The 1 image file that this run had written was removed.\n"
                                       "1 of this run's file names now holds another file, which "
                                       "was left alone.\n"));
      EXPECT_EQ(d.entries(), std::set<std::string>{"out.01.0002"});
      EXPECT_EQ(slurp(d / "out.01.0002"), "other data");
      EXPECT_TRUE(d.to3d().empty());
    }
}

// ---------------------------------------------------------------------------
// Each image is a new file, renamed into place once complete, and never
// written through what its name holds.

// Device and inode of the file at path.
std::pair<dev_t, ino_t> inode_of(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return {st.st_dev, st.st_ino};
}
// While an image is written, its name keeps what it held: the file is
// written under a temporary name that begins with neither the output base
// name followed by a dot (the clean-up's and the volumes' patterns) nor any
// other planned name, and renamed to its name once complete.
TEST(OutputFile, AnImageReachesItsNameOnlyWhenComplete) {
  for (const std::string base : {"o", ".tovan", ".tovan.1", "sub/.tovan"}) {
    SCOPED_TRACE(base);
    TempDir d;
    fs::create_directory(d / "sub");
    const ChildResult r = in_child([&] {
      start_run_in(d.path(), base, 1);
      const std::string image = base + ".01.0001";
      const std::string folder = split_path(image).first.empty() ? "." : "sub";
      spit(image, "earlier");
      const std::int64_t pos = plan_image_position(base, 1, ImageNumbers{1, 1, 1, 1});
      std::FILE* fp = create_image_file(pos, image);
      std::fputs("new image", fp);
      close_image_file(fp);
      if (slurp(image) != "earlier") std::_Exit(4);
      const std::string head = split_path(base).second + ".";
      for (const auto& e : fs::directory_iterator(folder)) {
        const std::string n = e.path().filename().string();
        if (n != split_path(image).second && n.compare(0, head.size(), head) == 0) std::_Exit(5);
      }
      place_image_file();
      const Output* placed = written_output(pos);
      if (slurp(image) != "new image" || placed == nullptr || !holds_file(image, placed->id))
        std::_Exit(7);
      // The earlier image waits beside it, under a name that the patterns
      // do not take in either, until every image is in place.
      std::set<std::string> left;
      for (const auto& e : fs::directory_iterator(folder)) {
        const std::string n = e.path().filename().string();
        if (n == split_path(image).second || n == "sub") continue;
        if (n.compare(0, head.size(), head) == 0 || slurp(e.path()) != "earlier") std::_Exit(6);
        left.insert(n);
      }
      if (left.size() != 1) std::_Exit(6);
      finish_reconstruction();
      // Nothing but the image is left of it.
      left.clear();
      for (const auto& e : fs::directory_iterator(folder)) left.insert(e.path().filename());
      left.erase("sub");
      std::_Exit(left == std::set<std::string>{split_path(image).second} ? 0 : 8);
    });
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

// A second run of the same name writes new files: none of its images is the
// file that the first run left at that name, and no temporary stays.
TEST(OutputFile, ASecondRunOfTheSameNameWritesOtherFiles) {
  StandinDir d;
  write_epi(d / "raw", small_epi(2, 2));
  const std::vector<std::string> images = {"out.01.0001", "out.01.0002", "out.02.0001",
                                           "out.02.0002"};
  ASSERT_EQ(d.run({"-noimgfiles", "0", "raw", "out"}).status, 0);
  std::vector<std::pair<dev_t, ino_t>> first;
  for (const std::string& f : images) first.push_back(inode_of(d / f));
  const RunResult second = d.run({"-noimgfiles", "0", "raw", "out"});
  EXPECT_EQ(second.status, 0) << second.err;
  for (std::size_t i = 0; i < images.size(); ++i)
    EXPECT_NE(inode_of(d / images[i]), first[i]) << images[i];
  std::set<std::string> want(images.begin(), images.end());
  want.insert("raw");
  EXPECT_EQ(d.entries(), want);
}

// A file the run created is removed when a later step of its set-up fails:
// the run ends saying which file and why, and leaves nothing.
TEST(OutputFile, FailedSetUpRemovesTheFileJustCreated) {
  TempDir d;
  const ChildResult r = in_child([&] {
    start_run_in(d.path(), "o", 1);
    set_output_setup_fault([] { return EACCES; });
    write_image(outfile, 1, 1, 1, 1, imgtyp);
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Can't open o.01.0001!\no.01.0001: Permission denied\n");
  EXPECT_TRUE(fs::is_empty(d.path()));
}

// An entry planted at the next image name after the checks, while the run
// writes its images, is never written into: the run ends with status 1
// naming it, the entry and the file it reaches stay as they were, and the
// images the run had written are removed.
TEST(OutputFile, EntryPlantedDuringTheRunIsNotWrittenInto) {
  struct Case {
    const char* what;
    void (*plant)(const std::string& target, const std::string& at);
    fs::file_type kind;  // of the entry afterwards
  };
  const Case cases[] = {
      {"symbolic link",
       [](const std::string& t, const std::string& at) { fs::create_symlink(t, at); },
       fs::file_type::symlink},
      {"hard link",
       [](const std::string& t, const std::string& at) { fs::create_hard_link(t, at); },
       fs::file_type::regular},
      {"FIFO", [](const std::string&, const std::string& at) { mkfifo(at.c_str(), 0644); },
       fs::file_type::fifo},
      {"folder", [](const std::string&, const std::string& at) { fs::create_directory(at); },
       fs::file_type::directory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    spit(d / "precious", "precious data");
    const std::string at = d / "o.01.0002";
    const ChildResult r = in_child([&] {
      start_run_in_process(d / "o", 1);
      write_image(outfile, 1, 1, 1, 1, imgtyp);
      c.plant(d / "precious", at);
      write_image(outfile, 1, 1, 1, 2, imgtyp);
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, at + " is not a plain file of its own (a link, a folder, a FIFO or a file "
                          "with other names): writing there would change another file\n"
                          "The 1 image file that this run had written was removed.\n");
    EXPECT_FALSE(fs::exists(d / "o.01.0001"));
    EXPECT_EQ(fs::symlink_status(at).type(), c.kind);
    EXPECT_EQ(slurp(d / "precious"), "precious data");
  }
}

// Another file renamed onto the run's temporary image name.
void other_at_temporary() {
  spit("other", "other data");
  fs::rename("other", ".tovan." + std::to_string(getpid()) + ".tmp");
}

// The moments between the checks of an image's placement and the rename, and
// the temporary's name before the run creates it, reached through the test
// seams, on file systems with and without renames that exchange or refuse to
// replace: an entry that appears at the image's name after its last check is
// not replaced (the rename never replaces what it did not check); where the
// name holds an earlier image of the run's name, only that file is replaced,
// what is put there in its place after the check is checked again, and a
// name emptied after the check is taken (where the temporary has gone too,
// the run names the temporary); a
// second name of another file at the temporary name is never opened (the
// temporary is a new file); a temporary replaced before placement is not put
// in place, and a set-up that fails does not remove what then stands at the
// temporary name.  The run is in folder "." with base "o" and raw file "raw";
// a witness file "precious" must keep its data in every case.
TEST(OutputFile, PlacementNeverTakesAnEntryItDidNotCheck) {
  struct Case {
    const char* what;
    const char* at_rename;  // shell run once right before the image's rename ($1: its name)
    int (*setup)();                                 // once the temporary exists
    bool link_temporary;  // "precious" has a second name at the temporary's name
    std::string err;      // "" for a run that ends well
    std::map<std::string, std::string> after;  // entries and data; "-> t" for a link to t
    bool earlier = false;  // the image's name holds an earlier image, "earlier"
  };
  const std::string temp = ".tovan.PID.tmp";  // the process id stands for itself here
  const std::string not_own =
      "o.01.0001 is not a plain file of its own (a link, a folder, a FIFO or a file with other "
      "names): writing there would change another file\n";
  const std::string over_raw = "The output file o.01.0001 would overwrite the raw file raw\n";
  const Case cases[] = {
      {"a link appears at the image's name after its check", "ln -s precious \"$1\"", nullptr,
       false, not_own, {{"raw", "raw data"}, {"precious", "keep"}, {"o.01.0001", "-> precious"}}},
      {"the raw file moves to the image's name after its check", "mv raw \"$1\"",
       nullptr, false, over_raw, {{"precious", "keep"}, {"o.01.0001", "raw data"}}},
      {"an earlier image at the name is replaced", nullptr, nullptr, false, "",
       {{"raw", "raw data"}, {"precious", "keep"}, {"o.01.0001", "32 bytes"}}, true},
      {"the raw file replaces the earlier image after its check", "mv raw \"$1\"",
       nullptr, false, over_raw, {{"precious", "keep"}, {"o.01.0001", "raw data"}}, true},
      {"a link replaces the earlier image after its check", "mv \"$1\" moved && ln -s precious \"$1\"",
       nullptr, false, not_own,
       {{"raw", "raw data"}, {"precious", "keep"}, {"moved", "earlier"},
        {"o.01.0001", "-> precious"}},
       true},
      {"another file's second name replaces the earlier image after its check",
       "ln precious second && mv second \"$1\"", nullptr, false, not_own,
       {{"raw", "raw data"}, {"precious", "keep"}, {"o.01.0001", "keep"}}, true},
      {"the earlier image removed after its check: the emptied name taken", "rm \"$1\"",
       nullptr, false, "",
       {{"raw", "raw data"}, {"precious", "keep"}, {"o.01.0001", "32 bytes"}}, true},
      {"the earlier image and the temporary removed after the check: the temporary named",
       "rm \"$1\" .tovan.*.tmp", nullptr, false,
       temp + " no longer holds this run's o.01.0001: nothing was put in its place\n",
       {{"raw", "raw data"}, {"precious", "keep"}}, true},
      {"a plain file replaces the earlier image after its check: checked again, replaced",
       "echo other > other && mv other \"$1\"", nullptr, false, "",
       {{"raw", "raw data"}, {"precious", "keep"}, {"o.01.0001", "32 bytes"}}, true},
      {"another file's second name at the temporary name", nullptr, nullptr, true, "",
       {{"raw", "raw data"}, {"precious", "keep"}, {temp, "keep"}, {"o.01.0001", "32 bytes"}}},
      {"the temporary replaced before placement", nullptr,
       [] {
         other_at_temporary();
         return 0;
       },
       false, temp + " no longer holds this run's o.01.0001: nothing was put in its place\n",
       {{"raw", "raw data"}, {"precious", "keep"}, {temp, "other data"}}},
      {"the temporary replaced, then its set-up fails", nullptr,
       [] {
         other_at_temporary();
         return EACCES;
       },
       false, "Can't open o.01.0001!\no.01.0001: Permission denied\n",
       {{"raw", "raw data"}, {"precious", "keep"}, {temp, "other data"}}},
  };
  for (const FileSystem& f : kFileSystems)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(f.what) + ": " + c.what);
      TempDir d;
      seam_folder(d.path(), c.earlier ? "o.01.0001" : "");
      const ChildResult r = in_child([&] {
        output_renameat2 = f.rename;
        start_run_in(d.path(), "o", 1);
        open_raw_in_process("raw");
        if (c.link_temporary)
          fs::create_hard_link("precious", ".tovan." + std::to_string(getpid()) + ".tmp");
        if (c.at_rename != nullptr) {
          seam_shell = c.at_rename;
          set_output_rename_hook(rename_seam);
        }
        set_output_setup_fault(c.setup);
        write_image(outfile, 1, 1, 1, 1, imgtyp);
        finish_reconstruction();  // an earlier image replaced waited until here
        std::_Exit(0);
      });
      EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
      std::map<std::string, std::string> after;
      for (const auto& e : fs::directory_iterator(d.path())) {
        std::string n = e.path().filename().string();
        if (n.rfind(".tovan.", 0) == 0) n = temp;
        after[n] = e.is_symlink() ? "-> " + fs::read_symlink(e.path()).string()
                   : n == "o.01.0001" && c.err.empty()
                       ? std::to_string(fs::file_size(e.path())) + " bytes"
                       : slurp(e.path());
      }
      // The process id in the temporary's name, also of one that has gone.
      const std::string err =
          std::regex_replace(r.err, std::regex(R"(\.tovan\.[0-9]+\.)"), ".tovan.PID.");
      EXPECT_EQ(err, c.err);
      EXPECT_EQ(after, c.after);
    }
}

// The raw file that the run reads is never written into, whatever name it
// has when an output is opened: moved to the next image name during the run,
// or named as a -saveraw dump.  The run ends with status 1 naming both, the
// raw data intact.
TEST(OutputFile, RawFileIsNeverOpenedAsAnOutput) {
  {
    SCOPED_TRACE("moved to an image name during the run");
    TempDir d;
    spit(d / "raw", "raw data");
    const std::string at = d / "o.01.0002";
    const ChildResult r = in_child([&] {
      start_run_in_process(d / "o", 1);
      open_raw_in_process(d / "raw");
      write_image(outfile, 1, 1, 1, 1, imgtyp);
      fs::rename(d / "raw", at);
      write_image(outfile, 1, 1, 1, 2, imgtyp);
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "The output file " + at + " would overwrite the raw file " + (d / "raw") +
                         "\nThe 1 image file that this run had written was removed.\n");
    EXPECT_EQ(slurp(at), "raw data");
    EXPECT_FALSE(fs::exists(d / "o.01.0001"));
  }
  for (const char* dump : {"kxkyfiledata.txt", "reorderrawdata.txt"}) {
    SCOPED_TRACE(dump);
    StandinDir d;
    RawFile f = spiral2d(1);
    f.data().assign(4 * 400 * 4, 0);
    f.write(d / dump);
    const std::string raw_bytes = slurp(d / dump);
    const RunResult r = d.run({"-saveraw", dump, "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(std::string("The output file ") + dump +
                              " would overwrite the raw file " + dump + "\n",
                          0),
              0u)
        << r.err;
    EXPECT_EQ(slurp(d / dump), raw_bytes);
    EXPECT_EQ(d.entries(), std::set<std::string>{dump});
    EXPECT_TRUE(d.to3d().empty());
  }
}

// An image write that fails once the file exists (here beyond the file size
// limit) ends the run with status 1, saying which file and why, and leaves
// no image file behind, not even under its temporary name.
TEST(OutputFile, ImageWriteFailingAfterCreationLeavesNoImage) {
  StandinDir d;
  EpiGeom g = small_epi();
  g.ndx = g.ndy = 64;  // 8192-byte images, beyond a limit of 4 blocks
  g.oscan = 32;
  write_epi(d / "raw", g);
  const RunResult r = d.run_file_limited(4, {"-print", "0", "raw", "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Can't write file!\nout.01.0001: File too large\n");
  EXPECT_EQ(d.entries(), std::set<std::string>{"raw"});
  EXPECT_TRUE(d.to3d().empty());
}

// Runs tovan in `dir` as a child whose file size limit is `bytes`
// (setrlimit RLIMIT_FSIZE), with SIGXFSZ as the shell leaves it: its default
// action ends the process.  Standard error goes to `err_path`, outside the
// run's folder.  The result's status is -1 when a signal ended the run.
RunResult run_size_limited(const StandinDir& d, rlim_t bytes, const std::vector<std::string>& args,
                           const std::string& err_path) {
  std::vector<std::string> words = {kTovanExe};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const std::string path = (d / "bin") + ":" + std::getenv("PATH");
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = ::open("/dev/null", O_WRONLY);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const rlimit lim{bytes, bytes};
    std::signal(SIGXFSZ, SIG_DFL);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(d.path().c_str()) != 0 ||
        setenv("PATH", path.c_str(), 1) != 0 || setrlimit(RLIMIT_FSIZE, &lim) != 0)
      _exit(99);
    execv(argv[0], argv.data());
    _exit(98);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  RunResult r;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.err = slurp(err_path);
  return r;
}

// Under a file size limit, without anyone ignoring SIGXFSZ for it, a write
// beyond the limit fails like any write: status 1, the file and the reason
// on standard error, and nothing of the run left (no temporary file).
TEST(OutputFile, FileSizeLimitFailsTheWriteAndCleansUp) {
  struct Case {
    const char* what;
    bool spiral;
    std::vector<std::string> args;
    std::string err_start;
  };
  const Case cases[] = {
      {"an image of 8192 bytes", false, {"-print", "0", "raw", "out"},
       "Can't write file!\nout.01.0001: File too large\n"},
      {"the trajectory dump", true, {"-print", "0", "-saveraw", "raw", "out"},
       "Can't write kxkyfiledata.txt!\nkxkyfiledata.txt: File too large\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandinDir d;
    if (c.spiral) {
      write_spiral_raw(d);
    } else {
      EpiGeom g = small_epi();
      g.ndx = g.ndy = 64;
      g.oscan = 32;
      write_epi(d / "raw", g);
    }
    TempDir errdir;
    const RunResult r = run_size_limited(d, 2048, c.args, errdir / "err");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
    EXPECT_EQ(d.entries(), std::set<std::string>{"raw"});
    EXPECT_TRUE(d.to3d().empty());
  }
}

// ---------------------------------------------------------------------------
// Output folders and files that cannot be used: the run says which and why.

// The prefix that runs a command as an ordinary user: the tests run as
// root in CI, and root passes every permission check.  Empty when the tests
// run as an ordinary user already; *skip says why it cannot be done.
std::vector<std::string> ordinary_user(const std::string& dir, std::string* skip) {
  if (geteuid() != 0) return {};
  const std::vector<std::string> prefix = {"setpriv", "--reuid=65534", "--regid=65534",
                                           "--clear-groups"};
  if (std::system("command -v setpriv >/dev/null 2>&1") != 0) {
    *skip = "setpriv (util-linux) is not installed: no ordinary user to run tovan as";
    return prefix;
  }
  std::string probe = "cd " + sq(dir) + " &&";
  for (const std::string& w : prefix) probe += " " + w;
  probe += " test -x " + sq(kTovanExe);
  if (std::system(probe.c_str()) != 0)
    *skip = std::string("user 65534 cannot reach ") + kTovanExe + " or the test folder";
  return prefix;
}
// As an ordinary user: an output folder that can be written in but not
// listed (mode 0300) is refused before the first image, naming it and the
// reason (it is opened for writing all the same: the refusal is the
// listing's); a folder that cannot be written in (0500) ends the run at the
// first image with the file and the reason.  Nothing is left in either.
TEST(OutputFolder, UnusableOutputFoldersAreNamedWithTheReason) {
  TempDir d;
  write_epi(d / "raw", small_epi());
  struct Case {
    const char* folder;
    fs::perms mode;
    std::string err;
  };
  const Case cases[] = {
      {"wo", fs::perms::owner_write | fs::perms::owner_exec,
       "Can't list the output folder wo/: Permission denied\n"},
      {"ro", fs::perms::owner_read | fs::perms::owner_exec,
       "Can't open ro/out.01.0001!\nro/out.01.0001: Permission denied\n"},
  };
  for (const Case& c : cases) fs::create_directory(d / c.folder);
  if (geteuid() == 0) {
    // The folders belong to the user that the run is made as.
    for (const std::string f : {"", "raw", "wo", "ro"})
      ASSERT_EQ(chown((f.empty() ? d.path() : d / f).c_str(), 65534, 65534), 0);
  }
  fs::permissions(d.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  std::string skip;
  const std::vector<std::string> as_user = ordinary_user(d.path(), &skip);
  if (!skip.empty()) GTEST_SKIP() << skip;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    fs::permissions(d / c.folder, c.mode);
    std::vector<std::string> args = as_user;
    args.insert(args.end(), {kTovanExe, "-print", "0", "raw", std::string(c.folder) + "/out"});
    const RunResult r = run_program(args[0], {args.begin() + 1, args.end()}, d.path());
    fs::permissions(d / c.folder, fs::perms::owner_all);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(fs::is_empty(d / c.folder));
  }
}

// A name too long for the file system: "Can't open <file>!", then the file
// and the reason; nothing is left.
TEST(OutputFile, ImageNameTooLongIsNamedWithTheReason) {
  StandinDir d;
  write_epi(d / "raw", small_epi());
  const std::string out(250, 'n');
  const RunResult r = d.run({"-print", "0", "raw", out});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Can't open " + out + ".01.0001!\n" + out + ".01.0001: File name too long\n");
  EXPECT_EQ(d.entries(), std::set<std::string>{"raw"});
}

}  // namespace
}  // namespace recontest
