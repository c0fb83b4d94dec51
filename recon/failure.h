// The end of a failed run (failure.cpp).
#pragma once

#include <string>

// Ends the run after a failure: calls the failure clean-up (set by the run
// plan: it removes the images of an unfinished reconstruction), flushes the
// streams, exit status 1.
[[noreturn]] void fail_exit();
void set_failure_cleanup(void (*cleanup)());
// Refuses data that cannot be reconstructed safely: "Cannot reconstruct these
// <kind> data: <why>" on standard error, then fail_exit.
[[noreturn]] void cannot_reconstruct(const char* kind, const std::string& why);
