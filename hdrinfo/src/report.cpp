#include "hdrinfo/report.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "blocks.h"
#include "hdrinfo/lineforms.h"
#include "rows.h"

namespace report {

void banner(std::ostream& os, const char* name, int closingDots) {
  lineform::end(os);
  os << "..........." << name << std::string(static_cast<std::size_t>(closingDots), '.');
  lineform::end(os);
}

void offsetLine(std::ostream& os, const char* what, int offset, int size) {
  os << "Offset to/size of " << what << ": " << offset << ", " << size;
  lineform::end(os);
}

namespace {

// Each report returns the result of the load.  A header that did not load
// has no values to show: the report stops after its opening line, the
// library having said why on standard error, and the run ends with status 1.
int printRawReport(std::ostream& os, GERawHdr& raw, const std::string& path, const std::string& opening,
                   int code) {
  os << "This looks like a " << opening << "/raw file...";
  lineform::end(os);
  const int loaded = raw.assign(path);
  if (loaded != 0) return loaded;

  const auto headerBytes = static_cast<uint32_t>(raw.byteLength());
  // Damaged size fields may overflow the sum: it wraps around in 64 bits
  // (unsigned arithmetic) and is printed as the signed value of those bits.
  const uint64_t sum = uint64_t{headerBytes} + static_cast<uint64_t>(raw.rdbHdr.rhrawsize()) +
                       static_cast<uint64_t>(raw.rdbHdr.rhsspsave()) +
                       static_cast<uint64_t>(raw.rdbHdr.rhudasave());
  const auto total = static_cast<int64_t>(sum);
  os << "Total file size should be: " << total;
  lineform::end(os);
  os << "Header size: " << headerBytes;
  lineform::end(os);

  printRdbBlock(os, raw, code);
  printAcqTabBlock(os, raw, code);
  if (code > 9) printPrescanBlock(os, raw, code);
  printExamBlock(os, raw.exam, raw.examOff(), raw.examSz(), code);
  printSeriesBlock(os, raw.series, raw.seriesOff(), raw.seriesSz(), code);
  printMRImgBlock(os, raw.mrImg, raw.imageOff(), raw.imageSz(), code);
  return 0;
}

int printImageReport(std::ostream& os, GEImgHdr& img, const std::string& path, const std::string& opening,
                     int code) {
  os << "This looks like a " << opening << "/image file...";
  lineform::end(os);
  const int loaded = img.assign(path);
  if (loaded != 0) return loaded;

  os << "Total header size: " << img.hdrSz();
  lineform::end(os);

  printImageOnlyBlocks(os, img, code);
  printExamBlock(os, img.exam, img.examOff(), img.examSz(), code);
  printSeriesBlock(os, img.series, img.seriesOff(), img.seriesSz(), code);
  printMRImgBlock(os, img.mrImg, img.imageOff(), img.imageSz(), code);
  return 0;
}

// Why `path` names no regular file that opens for reading (the system's
// reason where it gives one); empty when it does.  Only such a file is
// identified: the library would otherwise take the characters of the path
// itself as header bytes, and opening a pipe would wait for a writer.
std::string whyNotReadable(const std::string& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error) return error.message();
  if (std::filesystem::is_directory(status)) return std::strerror(EISDIR);
  if (!std::filesystem::is_regular_file(status)) return "not a regular file";
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return errno != 0 ? std::strerror(errno) : "it does not open for reading";
  std::fclose(file);
  return {};
}

}  // namespace
}  // namespace report

int runHdrinfo(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  // An empty argument vector still gets a program name for its messages.
  const std::string program = (argc > 0 && argv[0] != nullptr) ? argv[0] : "hdrinfo";
  if (argc != 2) {
    err << "  Dump header info from GE data files" << std::endl;
    err << "  Usage: " << program << " file" << std::endl;
    err << "  ** 'file' can be either a GE raw or image file" << std::endl;
    return 1;
  }
  const std::string path = argv[1];
  auto unrecognised = [&] {
    err << program << ": " << "File " << path << " does not have a recognized " << "Genesis header..." << std::endl;
    return 1;
  };

  // A path that cannot be read gets the line of an unrecognised file, then
  // the reason.
  if (const std::string why = report::whyNotReadable(path); !why.empty()) {
    unrecognised();
    err << program << ": can't open " << path << ": " << why << std::endl;
    return 1;
  }
  const std::vector<int> info = GEftype(path);
  if (info.size() < 4 || static_cast<unsigned>(info[0]) > 1u) return unrecognised();

  const int code = info[1];
  const std::string opening = std::string(lineform::byteOrderName(info[3])) + "/" + lineform::versionName(code);
  // Both objects live for the whole run; only the one of the file's kind is loaded.
  const int unset = -1;
  GERawHdr raw(&unset, &unset);
  GEImgHdr img(&unset, &unset);
  const int loaded = info[0] == 0 ? report::printRawReport(out, raw, path, opening, code)
                                  : report::printImageReport(out, img, path, opening, code);
  // A header that did not load, or a report that could not be written, gives
  // no complete report.
  return loaded == 0 && out ? 0 : 1;
}
