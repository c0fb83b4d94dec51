// The end of a failed run.
#include <cstdio>
#include <cstdlib>

#include "failure.h"

namespace {

// Undoes what the run has written so far; set by the unit that tracks it.
void (*failure_cleanup)() = nullptr;

}  // namespace

void set_failure_cleanup(void (*cleanup)()) { failure_cleanup = cleanup; }

void fail_exit() {
  if (failure_cleanup != nullptr) failure_cleanup();  // a failed run leaves none of its images
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(1);
}

void cannot_reconstruct(const char* kind, const std::string& why) {
  std::fflush(stdout);
  std::fprintf(stderr, "Cannot reconstruct these %s data: %s\n", kind, why.c_str());
  fail_exit();
}
