#include <iostream>

#include "hdrinfo/report.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  return runHdrinfo(argc, argv, std::cout, std::cerr);
}
