// hdrinfo: prints the labelled header report of one GE raw or image file.
#pragma once

#include <ostream>

// Runs hdrinfo with the given command line; the report goes to `out`,
// messages to `err`. Returns the exit status.
int runHdrinfo(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
