// The hdrinfo report of headers built through the library: driver, block
// frame, tiers and chosen lines of every block, in both byte orders.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "fixture.h"
#include "hdr/hdr_support.h"
#include "hdrinfo/lineforms.h"
#include "hdrinfo/report.h"

namespace {

using fixture::lines;

// Codes passed as the revision argument when building raw headers; with kImageCodes they cover
// every code from 0 to 15 once, and the byte-order test walks both lists.
const int kRawCodes[] = {0, 2, 4, 5, 8, 10, 12, 14};
// Codes passed as the revision argument when building image headers; none of them is also a raw
// code.
const int kImageCodes[] = {1, 3, 6, 7, 9, 11, 13, 15};

// Builds a raw header of revision `rev` and byte order `order` through the fixture, passing
// `tweak` along, writes it to a temporary file named from both numbers, runs the report in process
// and returns standard output split into lines.
std::vector<std::string> rawReport(int rev, int order, const std::function<void(GERawHdr&)>& tweak = {},
                                   std::string* err = nullptr) {
  const std::string path = fixture::writeTemp("raw" + std::to_string(rev) + "_" + std::to_string(order),
                                              fixture::rawHeader(rev, order, tweak));
  std::string out;
  // A nonzero status is only an expectation failure, so the lines are still returned and the
  // caller's own checks still run and show what was printed.
  EXPECT_EQ(fixture::run(path, &out, err), 0);
  return lines(out);
}

// The image counterpart of rawReport: same naming of the temporary file, same status check, same
// split of standard output into lines.
std::vector<std::string> imageReport(int rev, int order, const std::function<void(GEImgHdr&)>& tweak = {},
                                     std::string* err = nullptr) {
  const std::string path = fixture::writeTemp("img" + std::to_string(rev) + "_" + std::to_string(order),
                                              fixture::imageHeader(rev, order, tweak));
  std::string out;
  EXPECT_EQ(fixture::run(path, &out, err), 0);
  return lines(out);
}

// compare(0, n, prefix) takes at most n characters of `s`, so a string shorter than the prefix
// never matches, and an empty prefix matches every string.
bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Whole-line equality, unlike startsWith; tests use it for rows whose full text, value included,
// is known.
bool has(const std::vector<std::string>& report, const std::string& line) {
  return std::find(report.begin(), report.end(), line) != report.end();
}

// The line after the first line equal to `line` (empty when there is none).
std::string after(const std::vector<std::string>& report, const std::string& line, std::size_t n = 1) {
  // A missing `line`, or fewer than n lines after it, yields "<missing>". No report line has that
  // text, so a comparison with it fails and shows the word. For a 3-line report with `line` at
  // index 1, n = 1 gives index 2, and n = 2 gives "<missing>" because end - it is 2.
  auto it = std::find(report.begin(), report.end(), line);
  if (it == report.end() || static_cast<std::size_t>(report.end() - it) <= n) return "<missing>";
  return *(it + static_cast<std::ptrdiff_t>(n));
}

// The line n after `line`, searching only from the first `from` line on.
std::string afterIn(const std::vector<std::string>& report, const std::string& from, const std::string& line,
                    std::size_t n = 1) {
  // A missing `from` makes start the end, so the copy is empty and after returns "<missing>".
  auto start = std::find(report.begin(), report.end(), from);
  // Copying the tail makes after find the first `line` at or after `from`. Repeated lines such as
  // a tier title, which several blocks share, are then matched inside the block that `from` opens.
  return after(std::vector<std::string>(start, report.end()), line, n);
}

// Counts the lines that begin with `prefix`. Tests compare the count with 0 or 1 to check that a
// row is left out or printed once for a given revision.
std::size_t countPrefix(const std::vector<std::string>& report, const std::string& prefix) {
  return static_cast<std::size_t>(
      std::count_if(report.begin(), report.end(), [&](const std::string& l) { return startsWith(l, prefix); }));
}

// Keeps report order; the prefix test is the same as in startsWith.
std::vector<std::string> matching(const std::vector<std::string>& report, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& l : report)
    if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
  return out;
}

// ---------------------------------------------------------------- driver

int runArgs(std::vector<const char*> args, std::string* out, std::string* err) {
  // Runs the driver in process with string streams standing in for standard output and standard
  // error, so every byte it writes can be compared exactly.
  std::ostringstream o, e;
  // argc is taken before the terminating null is added, so the null is not counted as an argument
  // and argv[argc] is null, as in a real program start.
  const int argc = static_cast<int>(args.size());
  // `args` is taken by value, so the null goes into this call's copy only; nothing is pushed after
  // this, so data() stays valid for the call.
  args.push_back(nullptr);
  const int status = runHdrinfo(argc, args.data(), o, e);
  *out = o.str();
  *err = e.str();
  return status;
}

// Each case expects status 1, nothing on standard output and the usage text on standard error,
// with the program named by argv[0], or by the fixed name when there is no argv[0].
TEST(Driver, WrongArgumentCountPrintsUsage) {
  const struct {
    std::vector<const char*> args;
    std::string name;
  } cases[] = {
      {{"./hdrinfo"}, "./hdrinfo"},
      {{"hdrinfo", "a", "b"}, "hdrinfo"},
      {{}, "hdrinfo"},  // an empty argument vector uses a fixed name
  };
  // One pair of fresh strings per case, so no case sees the output of another.
  for (const auto& c : cases) {
    std::string out, err;
    EXPECT_EQ(runArgs(c.args, &out, &err), 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "  Dump header info from GE data files\n  Usage: " + c.name +
                       " file\n  ** 'file' can be either a GE raw or image file\n");
  }
}

// A file of another kind gets the line of an unrecognised file alone; a
// path that names no readable file gets it too, then the reason.
TEST(Driver, UnrecognisedAndUnopenableFiles) {
  // Only the directory of this temporary file is used: the named pipe and the directory case are
  // placed there.
  const std::string dir = fixture::writeTemp("probe", "");
  const std::string folder = dir.substr(0, dir.rfind('/'));
  const std::string pipe = folder + "/pipe";
  // Removes a pipe left by an earlier run; without it mkfifo fails because the name exists.
  std::remove(pipe.c_str());
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const struct {
    std::string path, why;  // why: empty for a readable file
  } cases[] = {
      {pipe, "not a regular file"},  // opening it would wait for a writer
      {fixture::writeTemp("junk", std::string(70000, 'x')), ""},
      {fixture::writeTemp("empty", ""), ""},
      {fixture::writeTemp("short", "\x41\x30"), ""},
      {folder, "Is a directory"},
      {"/no/such/file", "No such file or directory"},
      {"", "No such file or directory"},
      {fixture::writeTemp("plain", "") + "/below", "Not a directory"},
      // Not a file: the characters of this path would read as the revision
      // number 14.4 of a raw header if they were taken as header bytes.
      {"Afff/not-a-file", "No such file or directory"},
  };
  // Every case expects status 1, nothing on standard output and the unrecognised-file line. The
  // "can't open" line with the reason follows only when `why` is not empty.
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.path + "'");
    std::string out, err;
    EXPECT_EQ(runArgs({"./hdrinfo", c.path.c_str()}, &out, &err), 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "./hdrinfo: File " + c.path + " does not have a recognized Genesis header...\n" +
                       (c.why.empty() ? "" : "./hdrinfo: can't open " + c.path + ": " + c.why + "\n"));
  }
  // Removes the pipe so the next run can create it again.
  std::remove(pipe.c_str());
}

// A raw header file without read permission.  Root reads any file, so the
// run is made in a child process that gives root's rights up first.
TEST(Driver, FileWithoutReadPermissionSaysSo) {
  // A whole revision-8 raw header, so the missing permission is the only thing that can stop the
  // read.
  const std::string path = fixture::writeTemp("unreadable", fixture::rawHeader(8, 1));
  // Mode 0 takes every permission away, the owner's read right included.
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  int fds[2];
  // The pipe carries the child's status and output back to the parent; expectations checked inside
  // the forked copy would not reach the parent's test result.
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  // Child: it only writes, so it closes the read end first.
  if (child == 0) {
    ::close(fds[0]);
    // As root, the group is dropped before the user, because once the user id is no longer root
    // setgid would be refused. Exit code 3 marks a failed drop, and the parent's check on the exit
    // status reports it. A non-root user keeps its own ids, since mode 0 already denies the owner.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    std::string out, err;
    const int status = runArgs({"hdrinfo", path.c_str()}, &out, &err);
    // Status, standard output and standard error are joined with '|' so that the parent compares
    // all three as one string.
    const std::string all = std::to_string(status) + "|" + out + "|" + err;
    // _exit skips exit handlers and test teardown in the forked copy. Code 4 marks a short write,
    // which the parent's check also reports.
    const ssize_t written = ::write(fds[1], all.data(), all.size());
    ::_exit(written == static_cast<ssize_t>(all.size()) ? 0 : 4);
  }
  ::close(fds[1]);
  // Parent: it closed its write end above, so read returns 0 once the child exits and its end
  // closes. Without that close the loop would never see end of file.
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int st = 0;
  // Waits for this child only and gets its exit status in `st`.
  ASSERT_EQ(::waitpid(child, &st, 0), child);
  // Exit 0 means the child dropped its rights as needed and wrote the whole result to the pipe.
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "the child could not give up root's rights";
  // Status 1, empty standard output, then the unrecognised-file line and the permission reason,
  // both named with argv[0] "hdrinfo".
  EXPECT_EQ(got, "1||hdrinfo: File " + path + " does not have a recognized Genesis header...\nhdrinfo: can't open " +
                     path + ": Permission denied\n");
  ::chmod(path.c_str(), 0600);
}

// Runs the built executable on `path` as a user would; its report goes to
// `outTo` when one is given (then `out` stays empty).
struct ExeRun {
  // Set to the exit code, or -1 when the shell could not be run or the command did not end by
  // exiting.
  int status = -1;
  std::string out, err;
};
ExeRun runExe(const std::string& path, const std::string& outTo = "") {
  // Wraps a string in single quotes for the shell. Each quote inside becomes '\'' (close, escaped
  // quote, reopen), so a'b becomes 'a'\''b'.
  const auto quoted = [](const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  };
  // Capture files next to the input. The standard-output file is only written when no `outTo` is
  // given.
  const std::string outFile = path + ".stdout", errFile = path + ".stderr";
  // Runs the executable named by HDRINFO_EXE on the quoted path. Standard output goes to `outTo`
  // or the capture file, and standard error always goes to its capture file.
  const std::string cmd =
      quoted(HDRINFO_EXE) + " " + quoted(path) + " >" + quoted(outTo.empty() ? outFile : outTo) + " 2>" +
      quoted(errFile);
  const int st = std::system(cmd.c_str());
  // Reads a whole file in binary mode. A file that cannot be opened reads as empty, which is how
  // `out` stays empty when `outTo` is used.
  const auto slurp = [](const std::string& f) {
    std::ifstream in(f, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  ExeRun r;
  // WEXITSTATUS is read only after WIFEXITED confirms a normal exit.
  r.status = st != -1 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = slurp(outFile);
  r.err = slurp(errFile);
  // The capture files are removed so that a later run on the same path starts without them.
  std::remove(outFile.c_str());
  std::remove(errFile.c_str());
  return r;
}

// A link to a header file is read as the file itself.
TEST(Driver, FileThroughASymbolicLinkGivesTheFilesReport) {
  // One raw header and one image header, so both kinds of loader are read through the link.
  const std::pair<std::string, std::string> files[] = {
      {"linked_raw", fixture::rawHeader(8, 1)},
      {"linked_img", fixture::imageHeader(9, 0)},
  };
  for (const auto& [name, bytes] : files) {
    const std::string path = fixture::writeTemp(name, bytes);
    const std::string link = path + ".link";
    // A link left by an earlier run would make create_symlink throw, so it is removed first.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(path, link);
    const ExeRun direct = runExe(path), linked = runExe(link);
    EXPECT_EQ(direct.status, 0) << name << direct.err;
    EXPECT_EQ(linked.status, 0) << name << linked.err;
    // More than 1000 bytes shows that a full report was printed, not just the opening line or an
    // error.
    EXPECT_GT(direct.out.size(), 1000u) << name;
    // The run through the link must match the direct run byte for byte, on both streams.
    EXPECT_EQ(linked.out, direct.out) << name;
    EXPECT_EQ(linked.err, direct.err) << name;
    std::filesystem::remove(link);
  }
}

// A file cut anywhere inside its header, raw or image, the acquisition
// table included, shows none of the values that were never read: the
// opening line, then the reason on standard error, status 1.  Cut after its
// header, the header whole, it gets the whole report.
TEST(Driver, FileCutInsideItsHeaderShowsNoValues) {
  const int rev = 14, order = 1;
  // A revision-14, little-endian layout, built only to learn the offset and size of the
  // acquisition table so the cuts can fall inside it.
  const GERawHdr layout(&rev, &order);
  const std::size_t acqOff = static_cast<std::size_t>(layout.acqOff());
  const std::size_t acqSz = static_cast<std::size_t>(layout.acqSz());
  // Whole headers from which every case keeps a leading part; raw14 and img11 are also used whole
  // at the end of the test.
  const std::string raw0 = fixture::rawHeader(0, 1), raw14 = fixture::rawHeader(rev, order);
  const std::string img11 = fixture::imageHeader(11, 0), img1 = fixture::imageHeader(1, 1);
  // Each case keeps a prefix of a header: part of revision 0, one byte into the acquisition table,
  // half of it, 100000 bytes, or every byte but the last. `opening` names the format the first
  // bytes show, and `who` names the class in the error text.
  const struct {
    std::string name, bytes, opening, who;
  } cases[] = {
      {"raw0_5000", raw0.substr(0, 5000), "LittleEndian/5x/raw", "GERawHdr"},
      {"raw14_acq", raw14.substr(0, acqOff + 1), "LittleEndian/20x/raw", "GERawHdr"},
      {"raw14_mid_acq", raw14.substr(0, acqOff + acqSz / 2), "LittleEndian/20x/raw", "GERawHdr"},
      {"raw14_100000", raw14.substr(0, 100000), "LittleEndian/20x/raw", "GERawHdr"},
      {"raw14_last", raw14.substr(0, raw14.size() - 1), "LittleEndian/20x/raw", "GERawHdr"},
      {"img11_6000", img11.substr(0, 6000), "BigEndian/14x/image", "GEImgHdr"},
      {"img1_last", img1.substr(0, img1.size() - 1), "LittleEndian/5x/image", "GEImgHdr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = fixture::writeTemp("cut_" + c.name, c.bytes);
    // Runs the real executable, because the error line is written to the process's standard error.
    const ExeRun r = runExe(path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "This looks like a " + c.opening + " file...\n");
    EXPECT_EQ(r.err, c.who + "::assign: Can't read from " + path + "\n");
  }
  // The same headers, whole, and whole with 999 bytes added after them.
  const std::pair<std::string, std::string> wholeHeaders[] = {{"raw14", raw14}, {"img11", img11}};
  for (const auto& [name, header] : wholeHeaders) {
    SCOPED_TRACE(name + " cut after its header");
    const ExeRun whole = runExe(fixture::writeTemp("whole_" + name, header));
    // The extra bytes change neither the report nor standard error, which stays empty.
    const ExeRun more = runExe(fixture::writeTemp("more_" + name, header + std::string(999, '\x7f')));
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_GT(whole.out.size(), 1000u);
    EXPECT_EQ(more.status, 0) << more.err;
    EXPECT_EQ(more.out, whole.out);
    EXPECT_EQ(more.err, "");
  }
}

// A report that cannot be written (a full disk, a closed output) is not a
// complete report: the status says so.
TEST(Driver, UnwritableReportEndsWithStatusOne) {
  // With no put area set, every character goes to overflow, which refuses it with eof. The stream
  // therefore goes bad on the first write of the report.
  struct FullBuf : std::streambuf {
    int overflow(int) override { return traits_type::eof(); }
  } full;
  std::ostream out(&full);
  std::ostringstream err;
  const std::string path = fixture::writeTemp("unwritable", fixture::rawHeader(0, 1));
  const char* args[] = {"hdrinfo", path.c_str(), nullptr};
  // Status 1, and the in-process driver writes nothing to `err` about the failed output, which the
  // next test checks for the executable.
  EXPECT_EQ(runHdrinfo(2, args, out, err), 1);
  EXPECT_EQ(err.str(), "");
}

// The executable says why its report could not be written.
TEST(Driver, ReportToAFullDiskSaysSoAndEndsWithStatusOne) {
  // /dev/full takes every write with "No space left on device", standing for a disk with no room.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "/dev/full is not there to stand for a full disk";
  const std::pair<std::string, std::string> files[] = {
      {"full_raw", fixture::rawHeader(14, 1)},
      {"full_img", fixture::imageHeader(9, 0)},
  };
  for (const auto& [name, bytes] : files) {
    // Standard output is sent to /dev/full, so `out` stays empty and only the status and standard
    // error are checked.
    const ExeRun r = runExe(fixture::writeTemp(name, bytes), "/dev/full");
    EXPECT_EQ(r.status, 1) << name;
    // The message names the stream, "standard output", before the system's reason.
    EXPECT_EQ(r.err, "standard output: No space left on device\n") << name;
  }
}

TEST(Driver, SectionRefusingItsBytesEndsWithStatusOne) {
  // A revision-1 image whose suite length disagrees with the suite record size:
  // the length reader reports it, the suite loader refuses the bytes, the load
  // fails and the run stops after the opening line with status 1.
  std::string bytes = fixture::imageHeader(1, 0);
  // The length field's place is read from element 0 of the revision-1 layout entry.
  const int rev = 1;
  // Writes 115, one more than the 114 bytes the revision-1 report shows as its suite length. The
  // last argument 0 matches the byte order the header was built in.
  hdrtest::put4(bytes, static_cast<std::size_t>(ImgCtrlLayout::suiteLength(&rev)[0]), 115, 0);
  const std::string path = fixture::writeTemp("badsuite", bytes);
  std::string out;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(fixture::run(path, &out), 1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Only the start of the message is checked; the lengths that follow it are not.
  EXPECT_NE(err.find("GESuiteData(GESubSec)::assign: Passed string has length"), std::string::npos) << err;
  EXPECT_EQ(out, "This looks like a BigEndian/5x/image file...\n");
}

// An image file whose header does not load shows its opening line alone on
// standard output, and says on standard error why the header could not be
// read.
TEST(Driver, ImageFileThatDoesNotLoadSaysWhy) {
  const int rev1 = 1, rev11 = 11;
  std::string pastTheEnd = fixture::imageHeader(rev11, 0);  // 7565 header bytes
  // Writes 3000 at byte 88 of the revision-11 control header. With the control header at 5252, the
  // text plane would start at 5252 + 3000 = 8252, past the 7565 header bytes, as the message says.
  hdrtest::put4(pastTheEnd, static_cast<std::size_t>(lookup(ImgCtrlOff, rev11)) + 88, 3000, 0);  // text plane
  std::string negativeExam = fixture::imageHeader(rev1, 1);
  // Sets the exam displacement to -5, written as its 32-bit unsigned pattern in little-endian
  // order to match imageHeader(rev1, 1).
  hdrtest::put4(negativeExam, static_cast<std::size_t>(ImgCtrlLayout::examDisplacement(&rev1)[0]),
                static_cast<uint32_t>(-5), 1);
  const struct {
    const char* name;
    std::string bytes;
    std::string opening;  // the one line on standard output
    std::string message;  // '@' stands for the path
  } cases[] = {
      // The magic number alone, or with zeros: a header length of 0.
      {"magic_only", "IMGF", "This looks like a BigEndian/5x/image file...",
       "GEImgHdr::assign: header of 0 bytes ends before its control header (offset 0)"},
      {"magic_zeros", "IMGF" + std::string(8000, '\0'), "This looks like a BigEndian/5x/image file...",
       "GEImgHdr::assign: header of 0 bytes ends before its control header (offset 0)"},
      {"cut", fixture::imageHeader(rev11, 0).substr(0, 6000), "This looks like a BigEndian/14x/image file...",
       "GEImgHdr::assign: Can't read from @"},
      {"text_past_the_end", pastTheEnd, "This looks like a BigEndian/14x/image file...",
       "GEImgHdr::assign: header of 7565 bytes ends before its text plane (offset 8252)"},
      {"negative_exam", negativeExam, "This looks like a LittleEndian/5x/image file...",
       "GEImgHdr::assign: the exam record lies outside the header of @@ bytes"},
  };
  // Each file gets its own temporary name from the case name, so no case reads another's bytes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = fixture::writeTemp(std::string("unloadable_") + c.name, c.bytes);
    const ExeRun r = runExe(path);
    EXPECT_EQ(r.status, 1);
    std::string message = c.message;
    // "@@" is searched for first; a search for '@' would stop at its first character and put the
    // path in the middle of the size.
    if (const auto at = message.find("@@"); at != std::string::npos)
      message.replace(at, 2, std::to_string(c.bytes.size()));
    else if (const auto one = message.find('@'); one != std::string::npos)
      message.replace(one, 1, path);
    EXPECT_EQ(r.err, message + "\n");
    EXPECT_EQ(r.out, c.opening + "\n");
  }
}

// ---------------------------------------------------------------- frame

TEST(Frame, OpeningLinesAndRawGeometry) {
  // Raw data 1000, ssp 20 and uda 3 bytes, so that the total line can be traced.
  const auto r = rawReport(8, 0, [](GERawHdr& h) {
    const uint32_t raw = 1000, ssp = 20, uda = 3;
    h.rdbHdr.setRhrawsize(&raw);
    h.rdbHdr.setRhsspsave(&ssp);
    h.rdbHdr.setRhudasave(&uda);
  });
  // The first six lines; the report is expected to have at least that many.
  const std::vector<std::string> head(r.begin(), r.begin() + 6);
  // Total 67095 = header 66072 + 1000 + 20 + 3. The header size line is printed before the first
  // block's empty line.
  EXPECT_EQ(head, (std::vector<std::string>{"This looks like a BigEndian/12x/raw file...",
                                            "Total file size should be: 67095", "Header size: 66072", "",
                                            "...........RDB_HEADER_REC..................",
                                            "Offset to/size of RDB_HEADER_REC: 0, 2048"}));
  EXPECT_EQ(after(r, "...........RDB_DATA_ACQ_TAB.................."),
            "Offset to/size of RDB_DATA_ACQ_TAB: 10240, 45056");
  EXPECT_EQ(after(r, "...........ExamData Type.................."), "Offset to/size of ExamData section: 61448, 1040");
  EXPECT_EQ(after(r, "...........SeriesData Type.................."),
            "Offset to/size of SeriesData section: 62488, 2048");
  EXPECT_EQ(after(r, "...........MRImgData Type.................."),
            "Offset to/size of MRImgData section: 64536, 1536");
}

TEST(Frame, Revision14TotalUsesTheWideSizes) {
  const auto r = rawReport(14, 1, [](GERawHdr& h) {
    // 5000000000 does not fit in 32 bits, so only the 64-bit fields of revision 14 can hold it.
    const int64_t raw = 5000000000LL, ssp = 7, uda = 1;
    h.rdbHdr.setRhrawsize(&raw);
    h.rdbHdr.setRhsspsave(&ssp);
    h.rdbHdr.setRhudasave(&uda);
  });
  // at throws if the size table has no revision 14, failing the test plainly.
  const int64_t header = RawHdrSz.at(14);
  EXPECT_EQ(r[0], "This looks like a LittleEndian/20x/raw file...");
  // Header size + 5000000000 + 7 + 1, so the sum is taken in the wide type and loses nothing.
  EXPECT_EQ(r[1], "Total file size should be: " + std::to_string(header + 5000000008LL));
  EXPECT_EQ(r[2], "Header size: " + std::to_string(header));
  EXPECT_TRUE(has(r, "...rhrawsize: 5000000000"));
}

// Damaged size fields: the sum wraps around in 64 bits and prints as the
// signed value of its bits, in both byte orders (the sanitizer build stops
// on a signed overflow).
TEST(Frame, TotalOfExtremeSizeFieldsWrapsAround) {
  // Worked totals for a revision-14 header of 149788 bytes: INT64_MAX + 149788 wraps to
  // -9223372036854626021, and three -1 fields give 149785. Revision 8 adds 3 × 4294967295 to its
  // 66072 header bytes, giving 12884967957.
  constexpr int64_t kMax = INT64_MAX, kMin = INT64_MIN;
  struct Case {
    int rev;
    int64_t raw, ssp, uda;
    const char* total;
  };
  const Case cases[] = {
      {14, 0, 0, 0, "149788"},
      {14, kMax, 0, 0, "-9223372036854626021"},
      {14, -1, -1, -1, "149785"},
      {14, kMax, kMax, kMax, "-9223372036854626023"},
      {14, kMin, 0, 0, "-9223372036854626020"},
      {14, kMin, kMax, -1, "149786"},
      {14, kMax, 1, kMin, "149788"},
      // 32-bit fields before revision 14 are unsigned.
      {8, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, "12884967957"},
  };
  for (const Case& c : cases) {
    // Both byte orders must give the same total, so the sum does not depend on how the fields were
    // read.
    for (int order : {0, 1}) {
      SCOPED_TRACE(std::to_string(c.rev) + " order " + std::to_string(order) + ": " + c.total);
      const auto r = rawReport(c.rev, order, [&](GERawHdr& h) {
        // Revisions above 13 take the 64-bit setters; older ones take the values cut to 32
        // unsigned bits, so 0xFFFFFFFF stays 4294967295, not -1.
        if (c.rev > 13) {
          h.rdbHdr.setRhrawsize(&c.raw);
          h.rdbHdr.setRhsspsave(&c.ssp);
          h.rdbHdr.setRhudasave(&c.uda);
        } else {
          const auto raw = static_cast<uint32_t>(c.raw), ssp = static_cast<uint32_t>(c.ssp),
                     uda = static_cast<uint32_t>(c.uda);
          h.rdbHdr.setRhrawsize(&raw);
          h.rdbHdr.setRhsspsave(&ssp);
          h.rdbHdr.setRhudasave(&uda);
        }
      });
      // ASSERT stops this case before indexing r[1] in a report too short to have it.
      ASSERT_GE(r.size(), 2u);
      EXPECT_EQ(r[1], std::string("Total file size should be: ") + c.total);
    }
  }
}
// Collects the block banner lines, those starting with eleven dots. The search starts at index 1
// so that r[i - 1] exists; a banner on the first line would not be collected.
std::vector<std::string> banners(const std::vector<std::string>& r) {
  std::vector<std::string> out;
  for (std::size_t i = 1; i < r.size(); ++i)
    if (r[i].compare(0, 11, "...........") == 0) {
      EXPECT_EQ(r[i - 1], "") << r[i];  // every block starts with an empty line
      out.push_back(r[i]);
    }
  return out;
}

// Collects tier titles, the lines starting with three tabs, without the tabs. Each must follow an
// empty line, like a banner.
std::vector<std::string> tiers(const std::vector<std::string>& r) {
  std::vector<std::string> out;
  for (std::size_t i = 1; i < r.size(); ++i)
    if (r[i].compare(0, 3, "\t\t\t") == 0) {
      EXPECT_EQ(r[i - 1], "") << r[i];
      out.push_back(r[i].substr(3));
    }
  return out;
}

// RDB tier titles in the order they are printed; a revision shows a leading part of this list.
TEST(Frame, RawBlocksAndTiersByRevision) {
  const std::vector<std::string> rdb = {"8x fields", "9x fields", "11x fields", "12x fields",
                                        "14x fields", "15x fields", "20x fields"};
  const struct {
    int code;
    std::size_t rdbTiers;
    std::vector<std::string> rest;  // prescan, series and MR image tiers
  } cases[] = {
      {0, 0, {}},
      {2, 1, {}},
      {4, 2, {}},
      {5, 3, {"11x fields", "11x fields"}},
      {8, 4, {"11x fields", "12x fields", "11x fields", "12x fields"}},
      {10, 5, {"11x fields", "12x fields", "11x fields", "12x fields", "14x fields"}},
      {12, 6, {"15x fields", "11x fields", "12x fields", "15x fields", "11x fields", "12x fields", "14x fields",
               "15x fields"}},
      {14, 7, {"15x fields", "20x fields", "11x fields", "12x fields", "15x fields", "11x fields", "12x fields",
               "14x fields", "15x fields", "20x fields"}},
  };
  // Expected tiers are the first rdbTiers RDB titles followed by the prescan, series and MR image
  // titles in `rest`.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const auto r = rawReport(c.code, 1);
    std::vector<std::string> want(rdb.begin(), rdb.begin() + static_cast<std::ptrdiff_t>(c.rdbTiers));
    want.insert(want.end(), c.rest.begin(), c.rest.end());
    EXPECT_EQ(tiers(r), want);
    std::vector<std::string> b = {"...........RDB_HEADER_REC..................",
                                  "...........RDB_DATA_ACQ_TAB.................."};
    // Only codes above 9 (10, 12 and 14 here) have a prescan block between the acquisition table
    // and the exam block.
    if (c.code > 9) b.push_back("...........PRESCAN_HEADER..................");
    for (const char* n : {"ExamData Type", "SeriesData Type", "MRImgData Type"})
      b.push_back(std::string("...........") + n + "..................");
    EXPECT_EQ(banners(r), b);
  }
}

// Every image code gets the same banners; only the tier titles change with the revision.
TEST(Frame, ImageBlocksAndTiersByRevision) {
  const struct {
    int code;
    std::vector<std::string> tiers;
  } cases[] = {
      {1, {}},
      {3, {}},
      {6, {"11x", "11x"}},
      {7, {"11x", "11x"}},
      {9, {"11x", "12x", "11x", "12x"}},
      {11, {"11x", "12x", "11x", "12x", "14x"}},
      {13, {"11x", "12x", "15x", "11x", "12x", "14x", "15x"}},
      {15, {"11x", "12x", "15x", "11x", "12x", "14x", "15x", "20x"}},
  };
  std::vector<std::string> b;
  for (const char* n : {"Ctrl Data", "Pixid Data", "Unpack Control Data"})
    b.push_back(std::string("...........") + n + "..................");
  // This banner has fewer trailing dots than the others, so it is added as written rather than
  // built in the loop.
  b.push_back("...........Compression Control Data...............");
  for (const char* n : {"Pixhist Data", "Text Data", "Graphics Data", "User Data", "Suite Section", "ExamData Type",
                        "SeriesData Type", "MRImgData Type"})
    b.push_back(std::string("...........") + n + "..................");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const auto r = imageReport(c.code, 0);
    std::vector<std::string> want;
    for (const auto& t : c.tiers) want.push_back(t + " fields");
    EXPECT_EQ(tiers(r), want);
    EXPECT_EQ(banners(r), b);
  }
}

// The opening line names the byte order, so it is checked and dropped; every other line must match
// between the two orders.
TEST(Frame, BothByteOrdersGiveTheSameReport) {
  for (int code : kRawCodes) {
    auto big = rawReport(code, 0), little = rawReport(code, 1);
    ASSERT_EQ(big[0].substr(0, 27), "This looks like a BigEndian");
    ASSERT_EQ(little[0].substr(0, 30), "This looks like a LittleEndian");
    big.erase(big.begin());
    little.erase(little.begin());
    EXPECT_EQ(big, little) << "raw " << code;
  }
  for (int code : kImageCodes) {
    auto big = imageReport(code, 0), little = imageReport(code, 1);
    big.erase(big.begin());
    little.erase(little.begin());
    EXPECT_EQ(big, little) << "image " << code;
  }
}

// ---------------------------------------------------------------- RDB header

TEST(RdbBlock, ChosenLinesOfRevision14) {
  // Big-endian revision 14 with values that show the printing form: 0x1234, a date with odd bytes,
  // a frequency above INT32_MAX, two offsets and four receiver pairs.
  const auto r = rawReport(14, 0, [](GERawHdr& h) {
    const int16_t passes = 0x1234;
    h.rdbHdr.setRhnpasses(&passes);
    h.rdbHdr.setScanDate(std::string("12/31^99\x01\0z", 10));
    const uint32_t freq = 3000000000u;
    h.rdbHdr.setPsMpsCenterFrequency(&freq);
    const int32_t rawOff = 145908, psOff = 777;
    h.rdbHdr.setRawDataOffset(&rawOff);
    h.rdbHdr.setRdbHdrPsOffset(&psOff);
    h.rdbHdr.setStartStopReceivers(std::vector<int16_t>{0, 7, 8, 15, 16, 23, 24, 31});
  });
  // 0x1234 is printed in decimal as 4660.
  EXPECT_TRUE(has(r, "...rhnpasses passes for a scan: 4660"));
  // In the expected text '^' shows as a space and the byte 0x01 as '_', and nothing of the field
  // is shown after its NUL byte.
  EXPECT_TRUE(has(r, "...Scan date: 12/31 99_"));
  // 3000000000 is printed unsigned, not as a negative 32-bit value.
  EXPECT_TRUE(has(r, "...PS MPS center frequency Hz: 3000000000"));
  EXPECT_TRUE(has(r, "...Byte offset to start of raw data (i.e size of POOL_HEADER): 145908"));
  EXPECT_TRUE(has(r, "...Byte offset to start of rdb_hdr_ps of POOL_HEADER: 777"));
  // At revision 14 the field under "spare a" is labelled as the rdb_hdr_ps offset instead (the 777
  // above).
  EXPECT_EQ(countPrefix(r, "...spare a: "), 0u);
  const std::string pairs = "...rhdab0s rhdab0e start, stop receiver: ";
  // Eight values make four start/stop pairs, one line each, right after the label line; the next
  // row follows the fourth pair.
  EXPECT_EQ(after(r, pairs, 1), "  recs[0]: 0, rece[0]: 7");
  EXPECT_EQ(after(r, pairs, 4), "  recs[3]: 24, rece[3]: 31");
  EXPECT_TRUE(startsWith(after(r, pairs, 5), "...rhuser0: "));
  // No RDB noise lines above code 9: the one noise label is the prescan's.
  EXPECT_EQ(countPrefix(r, "...PS mean +/- std noise each receiver: "), 1u);
  // Channel table: the fixture leaves entry 1 without a logical name.
  const std::string table = "...Channel translation table entry type: ";
  // Entry 0 fills seven lines after its heading, the eighth line is entry 2's heading, and three
  // entries print in all.
  EXPECT_EQ(after(r, table), "   Entry 0:");
  EXPECT_EQ(after(r, table, 2), "    The logicalCoilName of the active coil: Coil 0_");
  EXPECT_EQ(after(r, table, 7), "    The channel translation map for this config: 0, 1, 2, 3, 4");
  EXPECT_EQ(after(r, table, 8), "   Entry 2:");
  EXPECT_EQ(countPrefix(r, "   Entry "), 3u);
}

TEST(RdbBlock, RevisionDependentLabelsAndNoise) {
  // Sixteen receivers with deviation 1 except receiver 3, so only receiver 3 gets a row.
  const auto r8 = rawReport(8, 1, [](GERawHdr& h) {
    const int32_t psOff = 4242;
    h.rdbHdr.setRdbHdrPsOffset(&psOff);
    std::vector<float> mean(16, 5.0f), sd(16, 1.0f);
    sd[3] = 2.0f;
    mean[3] = 7.5f;
    h.rdbHdr.setPsMeanNoise(mean);
    h.rdbHdr.setPsStdNoise(sd);
  });
  EXPECT_TRUE(has(r8, "...spare a: 4242"));
  EXPECT_EQ(countPrefix(r8, "...Byte offset to start of rdb_hdr_ps of POOL_HEADER: "), 0u);
  // The single listed receiver gets 100%. In the prescan test the shares 5.88235% and 94.1176%
  // agree with 1/sd² over the sum of the listed ones: 0.25 and 4 of 4.25.
  EXPECT_EQ(after(r8, "...PS mean +/- std noise each receiver: "), " rec[3]: 7.5 +/- 2 (100%)");
  EXPECT_TRUE(startsWith(after(r8, "...PS mean +/- std noise each receiver: ", 2), "...Spectro full, half echo 0, 1: "));
  // Every deviation 0 or 1: only the label line.
  const auto r0 = rawReport(0, 0, [](GERawHdr& h) {
    h.rdbHdr.setPsStdNoise(std::vector<float>(16, 1.0f));
  });
  EXPECT_TRUE(startsWith(after(r0, "...PS mean +/- std noise each receiver: "), "...Spectro full, half echo 0, 1: "));
}

// ---------------------------------------------------------------- acquisition table, prescan

TEST(AcqTabBlock, SliceLinesByRevision) {
  // Revision 0's table is 20480 bytes; each slice line is followed by three point lines.
  const auto r0 = rawReport(0, 0);
  EXPECT_EQ(after(r0, "Offset to/size of RDB_DATA_ACQ_TAB: 10240, 20480"), "Slice 0, pass = 0, slice in pass = -1");
  EXPECT_EQ(after(r0, "Slice 0, pass = 0, slice in pass = -1", 1), "  point 1: 0.5, -1.25, 2");
  EXPECT_EQ(after(r0, "Slice 0, pass = 0, slice in pass = -1", 2), "  point 2: 10.5, -11.25, 12");
  EXPECT_EQ(after(r0, "Slice 0, pass = 0, slice in pass = -1", 3), "  point 3: 20.5, -21.25, 22");
  EXPECT_EQ(countPrefix(r0, "Slice "), 3u);

  // Revision 8 adds transpose and rotation to the slice line.
  const auto r8 = rawReport(8, 0);
  EXPECT_TRUE(has(r8, "Slice 2, pass = 1, slice in pass = -3, transpose = 12, rotation = 22"));
  EXPECT_EQ(after(r8, "Slice 2, pass = 1, slice in pass = -3, transpose = 12, rotation = 22"),
            "  point 1: 200.5, -201.25, 202");

  // Revision 14 adds coilConfigUID, and still shows three slices.
  const auto r14 = rawReport(14, 1);
  EXPECT_TRUE(has(r14, "Slice 1, pass = 0, slice in pass = -2, transpose = 11, rotation = 21, coilConfigUID = 3000000001"));
  EXPECT_EQ(countPrefix(r14, "Slice "), 3u);

  // A slice count of 0: the block is its banner and offset line.
  const auto none = rawReport(10, 0, [](GERawHdr& h) {
    const uint16_t zero = 0;
    h.rdbHdr.setRhnslices(&zero);
  });
  // No slice lines, and the block's offset line is followed by the empty line that opens the
  // prescan block.
  EXPECT_EQ(countPrefix(none, "Slice "), 0u);
  EXPECT_EQ(after(none, "...........RDB_DATA_ACQ_TAB..................", 2), "");
  EXPECT_EQ(after(none, "...........RDB_DATA_ACQ_TAB..................", 3),
            "...........PRESCAN_HEADER..................");
}

TEST(AcqTabBlock, SlicesBeyondTheTableRoomPrintFailureValues) {
  // Room for 2048 entries of 48 bytes: slice 2047 is the last entry (zero
  // bytes here), slice 2048 lies past the table and every read fails.
  const auto r = rawReport(14, 0, [](GERawHdr& h) {
    const uint16_t slices = 2049;
    h.rdbHdr.setRhnslices(&slices);
  });
  // Every one of the 2049 slices prints, those past the table included.
  EXPECT_EQ(countPrefix(r, "Slice "), 2049u);
  const std::string last = "Slice 2047, pass = 0, slice in pass = 0, transpose = 0, rotation = 0, coilConfigUID = 0";
  EXPECT_EQ(after(r, last, 1), "  point 1: 0, 0, 0");
  const std::string beyond =
      "Slice 2048, pass = -1, slice in pass = -1, transpose = -1, rotation = -1, coilConfigUID = 4294967295";
  // Each slice is its heading and three point lines, so the fourth line after slice 2047 is slice
  // 2048.
  EXPECT_EQ(after(r, last, 4), beyond);
  for (std::size_t k = 1; k <= 3; ++k)
    EXPECT_EQ(after(r, beyond, k), "  point " + std::to_string(k) + ": -1, -1, -1");
  EXPECT_EQ(after(r, beyond, 4), "");
}

TEST(PrescanBlock, Revision12HasTheNarrowPhaseCorrectionStatusOnly) {
  // Revision 12 prescan with a negative 16-bit status and a frequency with the top bit set.
  const auto r = rawReport(12, 1, [](GERawHdr& h) {
    const int16_t status = -2;
    h.prescan.setPhaseCorrectionStatus(&status);
    const int32_t freq = static_cast<int32_t>(0x80000001u);
    h.prescan.setPsApsCenterFrequency(&freq);
  });
  const std::string prescan = "...........PRESCAN_HEADER..................";
  // 0x80000001 is printed as the signed 32-bit value -2147483647.
  EXPECT_TRUE(has(r, "...PS APS Center frequency Hz: -2147483647"));
  const auto smart = matching(r, "...Smart prescan string: ");
  ASSERT_EQ(smart.size(), 1u);
  EXPECT_EQ(after(r, smart[0], 1), "");
  // After the smart prescan string, an empty line opens the 15x tier.
  EXPECT_EQ(after(r, smart[0], 2), "\t\t\t15x fields");
  // afterIn starts at the prescan banner, because the RDB block also has a "15x fields" tier.
  EXPECT_EQ(afterIn(r, prescan, "\t\t\t15x fields"), "...Variable \"phase_correction_status\": -2");
  EXPECT_EQ(afterIn(r, prescan, "\t\t\t15x fields", 2), "");
  EXPECT_EQ(afterIn(r, prescan, "\t\t\t15x fields", 3), "...........ExamData Type..................");
  // No 20x prescan fields at code 12, so the psc_ta row is absent.
  EXPECT_EQ(countPrefix(r, "...Variable \"psc_ta\": "), 0u);
}

TEST(PrescanBlock, ChosenLines) {
  // 128 receivers with means 10, 20 and so on; deviations 0 and 1 are not listed, leaving
  // receivers 0 and 2.
  const auto r = rawReport(14, 0, [](GERawHdr& h) {
    const int32_t freq = -5;
    h.prescan.setPsMpsCenterFrequency(&freq);
    std::vector<float> mean(128), sd(128, 0.0f);
    for (int i = 0; i < 128; ++i) mean[static_cast<std::size_t>(i)] = 10.0f * static_cast<float>(i + 1);
    sd[0] = 2.0f;
    sd[2] = 0.5f;
    sd[3] = 1.0f;
    h.prescan.setPsMeanNoise(mean);
    h.prescan.setPsStdNoise(sd);
    // 70000 does not fit in 16 bits, so its printing shows the wider revision-14 status field.
    const int32_t status = 70000;
    h.prescan.setPhaseCorrectionStatus(&status);
  });
  EXPECT_TRUE(has(r, "...PS MPS Center frequency Hz: -5"));
  const std::string noise = "...PS mean +/- std noise each receiver: ";
  EXPECT_EQ(after(r, noise, 1), " rec[0]: 10 +/- 2 (5.88235%)");
  EXPECT_EQ(after(r, noise, 2), " rec[2]: 30 +/- 0.5 (94.1176%)");
  EXPECT_TRUE(startsWith(after(r, noise, 3), "...Spectro PS line width: "));
  const std::string prescan = "...........PRESCAN_HEADER..................";
  EXPECT_EQ(afterIn(r, prescan, "\t\t\t15x fields"), "...Variable \"phase_correction_status\": 70000");
  EXPECT_TRUE(startsWith(afterIn(r, prescan, "\t\t\t20x fields"), "...Variable \"psc_ta\": "));
}

// ---------------------------------------------------------------- exam, series

TEST(ExamBlock, StampKeyListsAndCodeConditions) {
  // One tweak for every revision; each revision shows a different part of these fields.
  auto tweak = [](GERawHdr& h) {
    const int32_t when = 1000000000;
    h.exam.setExamDateTime(&when);
    const KeyList keys{12, 0x8000ABCDu};
    h.exam.setSeriesKeys(&keys);
    const int16_t status = 3;
    h.exam.setPatientStatus(&status);
  };
  const auto r5 = rawReport(5, 1, tweak);
  EXPECT_TRUE(has(r5, "...Exam date/time stamp: (1000000000) Sun Sep  9 01:46:40 2001"));
  EXPECT_TRUE(has(r5, "...Patient status: 3"));
  // The length is shown in decimal and the pointer in lowercase hex, and the unstored series keys
  // row comes next.
  EXPECT_TRUE(startsWith(after(r5, "...Series keys for this exam: length: 12, data pointer value: 0x8000abcd"),
                         "...Unstored series keys for this exam: length: "));
  // Code 8 drops the patient status but keeps the key lists.
  const auto r8 = rawReport(8, 1, tweak);
  EXPECT_EQ(countPrefix(r8, "...Patient status: "), 0u);
  EXPECT_TRUE(has(r8, "...Series keys for this exam: length: 12, data pointer value: 0x8000abcd"));
  // Code 10 drops the key lists but keeps the exam checksum.
  const auto r10 = rawReport(10, 1, tweak);
  EXPECT_EQ(countPrefix(r10, "...Series keys for this exam: "), 0u);
  EXPECT_EQ(countPrefix(r10, "...Exam record checksum: "), 1u);
  // Code 14 keeps the stamp and drops the checksum, requisition, patient ID and name rows.
  const auto r14 = rawReport(14, 1, tweak);
  EXPECT_TRUE(has(r14, "...Exam date/time stamp: (1000000000) Sun Sep  9 01:46:40 2001"));
  for (const char* gone : {"...Exam record checksum: ", "...Requisition number: ", "...Patient ID for this exam: ",
                           "...Patient name: "})
    EXPECT_EQ(countPrefix(r14, gone), 0u) << gone;
}

TEST(ExamSeriesBlocks, RowsWithTheirOwnCodeConditions) {
  // Patient status up to code 7, key lists up to 9, record checksums up to 13.
  const struct {
    bool image;
    int code;
    bool status, keys, checksum;
  } cases[] = {
      {false, 0, true, true, true},    {true, 7, true, true, true},    {false, 8, false, true, true},
      {true, 9, false, true, true},    {false, 10, false, false, true}, {true, 13, false, false, true},
      {false, 14, false, false, false}, {true, 15, false, false, false},
  };
  // The same rows are checked in raw and image reports, by the code bounds in the comment above.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const auto r = c.image ? imageReport(c.code, 0) : rawReport(c.code, 0);
    EXPECT_EQ(countPrefix(r, "...Patient status: "), c.status ? 1u : 0u);
    for (const char* key : {"...Series keys for this exam: ", "...3D model keys for exam: ",
                            "...Image keys for this series: ", "...Unarchived image keys for this series: "})
      EXPECT_EQ(countPrefix(r, key), c.keys ? 1u : 0u) << key;
    for (const char* sum : {"...Exam record checksum: ", "...Patient name: ", "...Series record checksum: "})
      EXPECT_EQ(countPrefix(r, sum), c.checksum ? 1u : 0u) << sum;
  }
  // A series key list: length in decimal, pointer in lowercase hex, then decimal again.
  const auto r = imageReport(9, 0, [](GEImgHdr& h) {
    const KeyList keys{7, 0xDEADBEEFu}, next{300, 16};
    h.series.setImageKeys(&keys);
    h.series.setUnstoredImageKeys(&next);
    const int32_t before1970 = -1;
    h.exam.setExamDateTime(&before1970);
  });
  // 300 is shown in decimal and 16 as 0x10.
  EXPECT_EQ(after(r, "...Image keys for this series: length: 7, data pointer value: 0xdeadbeef"),
            "...Unstored image keys for this series: length: 300, data pointer value: 0x10");
  // The exam stamp's line is ended by its ctime text; the next row starts a line.
  EXPECT_TRUE(startsWith(after(r, "...Exam date/time stamp: (-1) Wed Dec 31 23:59:59 1969"),
                         "...Start time (secs) of first axial in exam: "));
}

TEST(SeriesBlock, EchoReferenceUidsAndOperator) {
  // Window 65535 is unsigned and level -3 signed, so both printing forms show on one line.
  auto tweak = [](GEImgHdr& h) {
    const float alpha = 0.5f, beta = 2.0f;
    const uint16_t window = 65535;
    const int16_t level = -3;
    h.series.setEcho1Alpha(&alpha);
    h.series.setEcho1Beta(&beta);
    h.series.setEcho1Window(&window);
    h.series.setEcho1Level(&level);
    std::vector<std::string> uids(4, std::string(32, '\0'));
    uids[0][0] = '\x2B';
    uids[0][1] = '\x34';
    uids[1] = std::string(32, '\x12');
    h.series.setDicomReferenceImages(uids);
  };
  const auto r = imageReport(15, 0, tweak);
  EXPECT_TRUE(has(r, "...Echo 1 alpha, beta, window, level values: 0.5, 2, 65535, -3"));
  const std::string refs = "...Dicom reference images (4 UIDS): ";
  // The expected text comes from the two bytes 0x2B and 0x34 with zeros after them. The all-zero
  // identifiers (2) and (3) show empty.
  EXPECT_EQ(after(r, refs, 1), "   (0): 1.23");
  std::string zeroOne;  // 0x12: codes 1 and 2, "0" and "1"
  for (int i = 0; i < 32; ++i) zeroOne += "01";
  EXPECT_EQ(after(r, refs, 2), "   (1): " + zeroOne);
  EXPECT_EQ(after(r, refs, 3), "   (2): ");
  EXPECT_EQ(after(r, refs, 4), "   (3): ");
  // Image revision 15 shows neither the operator row nor the series checksum.
  EXPECT_EQ(countPrefix(r, "...Operator (65 character string): "), 0u);
  EXPECT_EQ(countPrefix(r, "...Series record checksum: "), 0u);
  // Revisions 1 and 3 keep one reference identifier.
  EXPECT_EQ(countPrefix(imageReport(3, 1), "...Dicom reference images (1 UIDS): "), 1u);
  // The 65-character operator name prints only for raw code 12.
  const auto raw12 = rawReport(12, 0, [](GERawHdr& h) { h.series.setOperatorName(std::string(65, 'O')); });
  // The operator row is the second line after the series block's 15x tier title.
  EXPECT_EQ(afterIn(raw12, "...........SeriesData Type..................", "\t\t\t15x fields", 2), "...Operator (65 character string): " + std::string(65, 'O'));
  EXPECT_EQ(countPrefix(imageReport(13, 0), "...Operator (65 character string): "), 0u);
}

// ---------------------------------------------------------------- MR image

TEST(MRImgBlock, SpecialForms) {
  // Revision 14 little-endian MR image fields whose rows have their own forms: flag names, named
  // directions, coordinate triples and lists.
  const auto r = rawReport(14, 1, [](GERawHdr& h) {
    GEMRImgData& m = h.mrImg;
    const int32_t opts = 0x24;
    m.setImagingOptions(&opts);
    const int16_t coll = 4, dir = 2;
    m.setCollapseImage(&coll);
    m.setFrequencyDirection(&dir);
    const float r0 = 1.5f, a0 = -2.0f, s0 = 0.25f;
    m.setCenterR(&r0);
    m.setCenterA(&a0);
    m.setCenterS(&s0);
    m.setSarValues(std::vector<float>{1, 2, 3, 4});
    m.setShimFov(std::vector<float>{5.5f, 6});
    m.setShimCenterR(std::vector<float>{1, 2});
    m.setShimCenterA(std::vector<float>{3, 4});
    m.setShimCenterS(std::vector<float>{5, 6});
    m.setCoilcodeSerialId(std::string("CC\0\x01", 4) + std::string(96, 'z'));
    m.setAutoSubParam(std::vector<double>{0.5, 1, 1.5, 2, 2.5, 3});
  });
  // 0x24 prints as two names followed by its decimal value 36.
  EXPECT_TRUE(has(r, "...Imaging options: RC ST (36)"));
  EXPECT_TRUE(has(r, "...Collapse image: 4 (A/P)"));
  EXPECT_TRUE(has(r, "...Frequency direction: up/down (2)"));
  EXPECT_TRUE(has(r, "...(R,A,S) center coordinate of image: (1.5, -2, 0.25)"));
  EXPECT_TRUE(has(r, "...Corresponding 4 SAR values for defined terms: [1, 2, 3, 4]"));
  EXPECT_TRUE(has(r, "...Shim FOV (2 terms): [5.5, 6]"));
  // The three shim lists are regrouped by term into (R,A,S) triples: [1,3,5] and [2,4,6].
  EXPECT_TRUE(has(r, "...Shim (R,A,S) center (2 terms): [1, 3, 5], [2, 4, 6]"));
  EXPECT_EQ(after(r, "...Concatenated string of coilcode and chip serialID: "),
            "     " + std::string("CC\0\x01", 4) + std::string(96, 'z'));
  // The AutoSubParam row is the last line of the whole report.
  EXPECT_EQ(r.back(), "...AutoSubParam struct (assuming this is 6 doubles): [0.5, 1, 1.5, 2, 2.5, 3]");
  for (const char* gone : {"...Monitor SAR flag: ", "...More than 20K images exist for this fMRI scan: ",
                           "...AcqRecon record checksum: ", "...Center frequency method: "})
    EXPECT_EQ(countPrefix(r, gone), 0u) << gone;
}

TEST(MRImgBlock, CodeConditions) {
  const struct {
    bool image;
    int code;
    bool monitor, moreThan20k, checksum, centerFreqMethod, transmitGain;
  } cases[] = {
      {false, 5, true, false, true, true, true},   {true, 7, true, false, true, true, true},
      {false, 8, true, false, true, false, true},  {true, 11, true, false, true, false, false},
      {false, 12, false, true, true, false, false}, {true, 13, false, false, true, false, false},
      {true, 15, false, false, false, false, false},
  };
  // Each flag says whether its row prints once or not at all for that code; `transmitGain` stands
  // for the 'sys_type' row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const auto r = c.image ? imageReport(c.code, 1) : rawReport(c.code, 1);
    EXPECT_EQ(countPrefix(r, "...Monitor SAR flag: "), c.monitor ? 1u : 0u);
    EXPECT_EQ(countPrefix(r, "...More than 20K images exist for this fMRI scan: "), c.moreThan20k ? 1u : 0u);
    EXPECT_EQ(countPrefix(r, "...AcqRecon record checksum: "), c.checksum ? 1u : 0u);
    EXPECT_EQ(countPrefix(r, "...Center frequency method: "), c.centerFreqMethod ? 1u : 0u);
    EXPECT_EQ(countPrefix(r, "...Variable: 'sys_type': "), c.transmitGain ? 1u : 0u);
  }
  // Direction 0 leaves the label alone on its line.
  const auto r = imageReport(9, 0, [](GEImgHdr& h) {
    const int16_t none = 0;
    h.mrImg.setFrequencyDirection(&none);
  });
  // With direction 0 the next row, the swap axis, follows the label's line directly.
  EXPECT_TRUE(startsWith(after(r, "...Frequency direction: "), "...Swap phase/frequency axis: "));
}

// ---------------------------------------------------------------- image-only blocks

TEST(ImageBlocks, Revision11ControlHeaderAndAreas) {
  // Revision-11 image with 321 histogram bins and two short version texts for the suite records.
  const auto r = imageReport(11, 0, [](GEImgHdr& h) {
    const int16_t bins = 321;
    h.hist.setNumBins(&bins);
    h.suite.setGenesisVersionOfRecord1("ab");
    h.suite.setGenesisVersionOfRecord2("cd");
  });
  // Header: 5252 bytes of records, then the control header and its parts:
  // 124 + 6 (unpack) + 10 (text) + 4 (graphics) + 2068 (histogram) + 14 (user)
  // + 7 (compression) + 80 (identifier) = 2313.
  EXPECT_EQ(r[1], "Total header size: 7565");
  const std::string ctrl = "...........Ctrl Data..................";
  EXPECT_EQ(after(r, ctrl, 1), "** Numbers in ()'s are offsets from the beginning of the");
  EXPECT_EQ(after(r, ctrl, 5), "   header/file.");
  EXPECT_EQ(after(r, ctrl, 6), "Offset to/size of Img Ctrl data: 5252, 124");
  EXPECT_EQ(after(r, ctrl, 7), "...Magic number: 1229801288");  // 0x494D4748
  // The control header length is printed with the whole header length, 5252 + 2313 = 7565, in
  // parentheses.
  EXPECT_EQ(after(r, ctrl, 8), "...Length of total header in bytes: 2313 (7565)");
  // Control displacements show the absolute offset in parentheses, e.g. 124 + 5252 = 5376. For the
  // -1 record fields the parentheses show the record's place or length instead.
  for (const std::string& line : std::vector<std::string>{
           "...Header structure version: 2", "...Byte disp to unique image ident: 2233 (7485)",
        "...Byte length of unique image ident: 80", "...Byte disp to unpack control: 124 (5376)",
        "...Byte length of unpack control: 6", "...Byte disp to compression control: 2226 (7478)",
        "...Byte disp to histogram control: 144 (5396)", "...Byte length of histogram control: 2068",
        "...Byte disp to text plane data: 130 (5382)", "...Byte disp to graphics plane data: 140 (5392)",
        "...Byte disp to data base header data: 0", "...Byte length of data base header data: 0",
        "...Byte displacement to user defined data: 2212 (7464)", "...Byte length of user defined data: 14",
        "...Byte displacement to suite header data: -1 (0)", "...Byte length of suite defined data: -1 (116)",
        "...Byte displacement to exam header data: -1 (116)", "...Byte length of exam defined data: -1 (1040)",
        "...Byte displacement to series header data: -1 (1156)", "...Byte length of series defined data: -1 (2048)",
        "...Byte displacement to image header data: -1 (3204)", "...Byte length of image defined data: -1 (2048)",
        "Offset to/size of pixid section: 7485, 80", "pixid data: ID area_" + std::string(72, 'i'),
        "Offset to/size of unpack control data: 5376, 6", "Unpack control data: unpack",
        "Offset to/size of compression control data: 7478, 7", "Compression control data: ",
        "Offset to/size of Pixhist data: 5396, 2068", "...Number of bins in the histogram area: 321",
        "Offset to/size of text data: 5382, 10", "Text data: text plane", "Offset to/size of graphics data: 5392, 4",
        "Graphics data: gfx_", "Offset to/size of user data: 7464, 14", "User data: user data area",
        "Offset to/size of Suite section: 0, 116", "Offset to/size of ExamData section: 116, 1040",
        "Offset to/size of MRImgData section: 3204, 2048"})
    EXPECT_TRUE(has(r, line)) << line;
  // One line for each version record, in record order.
  EXPECT_EQ(matching(r, "...Genesis Version of Record: "),
            (std::vector<std::string>{"...Genesis Version of Record: ab", "...Genesis Version of Record: cd"}));
  EXPECT_EQ(after(r, "...........Pixhist Data.................."), "Offset to/size of Pixhist data: 5396, 2068");
}

TEST(ImageBlocks, Revision1ShowsItsOwnRecordPlaces) {
  // Revision-1 little-endian image, whose records sit after its control header.
  const auto r = imageReport(1, 1);
  const std::string suiteFrame = "Offset to/size of Suite section: ";
  const auto frame = matching(r, suiteFrame);
  ASSERT_EQ(frame.size(), 1u);
  // The suite offset is read from the frame line, between its label and the comma, since its value
  // is not fixed here.
  const std::string suiteOff = frame[0].substr(suiteFrame.size(), frame[0].find(',') - suiteFrame.size());
  EXPECT_EQ(frame[0], suiteFrame + suiteOff + ", 114");
  // Here the displacement and its absolute offset are the same number, because the control header
  // starts at 0.
  EXPECT_TRUE(has(r, "...Byte displacement to suite header data: " + suiteOff + " (" + suiteOff + ")"));
  EXPECT_TRUE(has(r, "...Byte length of suite defined data: 114"));
  EXPECT_TRUE(has(r, "...Byte length of exam defined data: 1024"));
  EXPECT_TRUE(has(r, "Offset to/size of Img Ctrl data: 0, 156"));
}

TEST(ImageBlocks, Revision7AreasAsTheHeaderObjectKeepsThem) {
  // Revision 7 names its format "Lx 11 ximg" in the opening line, and its pixid text follows the
  // same form.
  const auto r = imageReport(7, 1);
  EXPECT_EQ(r[0], "This looks like a LittleEndian/Lx 11 ximg/image file...");
  EXPECT_TRUE(has(r, "pixid data: MR Recon <LX 11 ximg>"));
  EXPECT_TRUE(has(r, "Text data: "));
  EXPECT_TRUE(has(r, "User data: user data area"));
  EXPECT_TRUE(has(r, "...Magic number: 1229801286"));
}

}  // namespace
