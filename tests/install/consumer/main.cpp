// rawslices FILE: identifies a raw data file and prints its revision code and
// slice count, read through the installed header library.
#include <iostream>
#include <string>

#include "hdrlib/hdrlib.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: rawslices FILE\n";
    return 1;
  }
  const std::string path = argv[1];
  const FtypeInfo info = GEftype(path);
  if (info.size() < 4 || info[0] != 0) {
    std::cerr << "rawslices: " << path << " is not a raw data file\n";
    return 1;
  }
  const int unset = -1;
  GERawHdr header(&unset, &unset);
  if (header.assign(path) != 0) {
    std::cerr << "rawslices: cannot read the header of " << path << "\n";
    return 1;
  }
  std::cout << "revision " << info[1] << ", " << header.rdbHdr.rhnslices() << " slices\n";
  return 0;
}
