#include "hdrinfo/report.h"

#include <cstdint>
#include <fstream>
#include <string>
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

// Each report returns the result of the load: a failed load still gets its
// report, with failure values, and the run then ends with status 1.
int printRawReport(std::ostream& os, GERawHdr& raw, const std::string& path, const std::string& opening,
                   int code) {
  os << "This looks like a " << opening << "/raw file...";
  lineform::end(os);
  const int loaded = raw.assign(path);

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
  printAcqTabBlock(os, raw, code, loaded == 0);
  if (code > 9) printPrescanBlock(os, raw, code);
  printExamBlock(os, raw.exam, raw.examOff(), raw.examSz(), code);
  printSeriesBlock(os, raw.series, raw.seriesOff(), raw.seriesSz(), code);
  printMRImgBlock(os, raw.mrImg, raw.imageOff(), raw.imageSz(), code);
  return loaded;
}

int printImageReport(std::ostream& os, GEImgHdr& img, const std::string& path, const std::string& opening,
                     int code) {
  os << "This looks like a " << opening << "/image file...";
  lineform::end(os);
  const int loaded = img.assign(path);

  os << "Total header size: " << img.hdrSz();
  lineform::end(os);

  printImageOnlyBlocks(os, img, code);
  printExamBlock(os, img.exam, img.examOff(), img.examSz(), code);
  printSeriesBlock(os, img.series, img.seriesOff(), img.seriesSz(), code);
  printMRImgBlock(os, img.mrImg, img.imageOff(), img.imageSz(), code);
  return loaded;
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

  // Only a regular file that opens is identified: the library would
  // otherwise take the characters of the path itself as header bytes, and
  // opening a pipe would wait for a writer.
  if (sourceKind(path) != SourceKind::kRegularFile || !std::ifstream(path, std::ios::binary).is_open())
    return unrecognised();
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
  // A header that did not load, or a report that could not be written, is
  // not a complete report.
  return loaded == 0 && out ? 0 : 1;
}
