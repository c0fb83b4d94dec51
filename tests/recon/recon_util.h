// Helpers of the tovan tests: temporary directories, files, argument vectors,
// captured output and runs of the built executables.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace recontest {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tovan_test_XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void spit(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// argv for the program's entry points.
class Argv {
 public:
  Argv(std::initializer_list<std::string> words) : words_(words) { build(); }
  explicit Argv(std::vector<std::string> words) : words_(std::move(words)) { build(); }
  int argc() const { return static_cast<int>(words_.size()); }
  char** argv() { return ptrs_.data(); }

 private:
  void build() {
    ptrs_.clear();
    for (auto& w : words_) ptrs_.push_back(w.data());
    ptrs_.push_back(nullptr);
  }
  std::vector<std::string> words_;
  std::vector<char*> ptrs_;
};

// Single-quotes a word for /bin/sh.
inline std::string sq(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The time limit of a command that could wait forever (a run whose raw file
// became a FIFO, a check of a FIFO): ten minutes, far beyond what any command
// of the tests needs on a slow, loaded machine under the sanitizers, so that
// only a command that waits reaches it.  Given to timeout(1).
inline constexpr const char* kWaitingLimit = "600";

struct RunResult {
  int status = -1;  // exit status, -1 when the program did not exit normally
  std::string out, err;
};

// Runs a program as a user would, in directory `cwd`, with `path_prefix`
// (if any) put in front of PATH.
inline RunResult run_program(const std::string& exe, const std::vector<std::string>& args,
                             const std::string& cwd, const std::string& path_prefix = "") {
  const std::string outf = cwd + "/.stdout", errf = cwd + "/.stderr";
  std::string cmd = "cd " + sq(cwd) + " && ";
  if (!path_prefix.empty()) cmd += "PATH=" + sq(path_prefix) + ":\"$PATH\" ";
  cmd += sq(exe);
  for (const auto& a : args) cmd += " " + sq(a);
  cmd += " >" + sq(outf) + " 2>" + sq(errf);
  const int st = std::system(cmd.c_str());
  RunResult r;
  r.status = (st != -1 && WIFEXITED(st)) ? WEXITSTATUS(st) : -1;
  r.out = slurp(outf);
  r.err = slurp(errf);
  std::remove(outf.c_str());
  std::remove(errf.c_str());
  return r;
}

// Runs fn in a child process with standard output and error captured; the
// child's status is fn's exit status (0 when fn returns).
struct ChildResult {
  int status = -1;
  std::string out, err;
};
template <class F>
ChildResult in_child(F fn) {
  std::fflush(stdout);
  std::fflush(stderr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const pid_t pid = fork();
  if (pid == 0) {
    fn();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  ChildResult r;
  r.out = testing::internal::GetCapturedStdout();
  r.err = testing::internal::GetCapturedStderr();
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

inline void begin_capture() {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
}
inline std::string end_capture() {
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// The in-plane extents of a to3d command line: -xSLAB rR-lL along the
// file's columns, -ySLAB aA-pP along its rows.
struct Extents {
  double r = 0, l = 0, a = 0, p = 0;
};

inline Extents to3d_extents(const std::string& args) {
  Extents e;
  const std::size_t x = args.find("-xSLAB "), y = args.find("-ySLAB ");
  if (x == std::string::npos || y == std::string::npos ||
      std::sscanf(args.c_str() + x, "-xSLAB %lfR-%lfL", &e.r, &e.l) != 2 ||
      std::sscanf(args.c_str() + y, "-ySLAB %lfA-%lfP", &e.a, &e.p) != 2)
    throw std::runtime_error("no extents in the to3d command: " + args);
  return e;
}

// A number as it stands in a parameterised test's name, which takes letters,
// digits and '_' only: as %g prints it, with "m" for a minus sign and "p" for
// the decimal point (-3 is m3, 0.5 is 0p5, 1e-30 is 1em30).
inline std::string name_number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  std::string out;
  for (const char* c = buf; *c != '\0'; ++c) {
    if (*c == '-') out += 'm';
    else if (*c == '.') out += 'p';
    else if (*c != '+') out += *c;
  }
  return out;
}

}  // namespace recontest
