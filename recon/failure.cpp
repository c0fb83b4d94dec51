// The end of a failed run.
#include "failure.h"

#include <cstdarg>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Undoes what the run has written so far; set by the unit that tracks it.
void (*failure_cleanup)() = nullptr;

// The log printed so far comes before the message.
void vreport(const char* fmt, va_list ap) {
  std::fflush(stdout);
  std::vfprintf(stderr, fmt, ap);
}

}  // namespace

void set_failure_cleanup(void (*cleanup)()) { failure_cleanup = cleanup; }

void fail_exit() {
  if (failure_cleanup != nullptr) failure_cleanup();  // a failed run leaves none of its images
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(1);
}

void report(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vreport(fmt, ap);
  va_end(ap);
}

void fail(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vreport(fmt, ap);
  va_end(ap);
  fail_exit();
}

void cannot_reconstruct(const char* kind, const std::string& why) {
  fail("Cannot reconstruct these %s data: %s\n", kind, why.c_str());
}

bool close_stdout() {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  int err = errno;
  const bool clean = std::ferror(stdout) == 0;
  errno = 0;
  const bool closed = std::fclose(stdout) == 0;
  if (err == 0) err = errno;
  if (flushed && clean && closed) return true;
  std::fprintf(stderr, "standard output: %s\n", err != 0 ? std::strerror(err) : "write error");
  return false;
}
