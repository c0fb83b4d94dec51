#include <cerrno>
#include <cstring>
#include <iostream>

#include "hdrinfo/report.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const int status = runHdrinfo(argc, argv, std::cout, std::cerr);
  if (std::cout.flush()) return status;
  // A report that could not be written (a full disk, for one) is not a
  // complete report: say why.  The stream keeps the bytes it could not
  // write; writing them once more gives the system's reason.
  std::cout.clear();
  errno = 0;
  std::cout.flush();
  const int err = errno;
  std::cerr << "standard output: " << (err != 0 ? std::strerror(err) : "write error") << std::endl;
  return 1;
}
