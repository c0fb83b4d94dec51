// hdrsample: writes a small sample GE raw data file or image file, made with
// the header library, for demonstrations and timing runs of hdrinfo.
//
//   hdrsample raw REV ORDER FILE [SLICES]   raw revisions 0 2 4 5 8 10 12 14
//   hdrsample image REV ORDER FILE          image revisions 1 3 6 9 11 13 15
//
// ORDER is 0 (big-endian) or 1 (little-endian).  A FILE that exists already
// is kept: it stops with status 1 and says so.
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "hdrlib/hdrlib.h"
#include "support/new_file.h"

namespace {

constexpr int32_t kScanTime = 1262304000;  // 2010-01-01 00:00:00 UTC

int usage(const char* prog) {
  std::cerr << "usage: " << prog << " raw REV ORDER FILE [SLICES]\n"
            << "       " << prog << " image REV ORDER FILE\n";
  return 2;
}

// Writes the new file `path` whole, never over an existing one.
bool writeFile(const std::string& path, const std::string& bytes) {
  try {
    samplefile::write_new(path, {bytes});
    return true;
  } catch (const std::runtime_error& e) {
    std::cerr << "hdrsample: " << e.what() << "\n";
    return false;
  }
}

// Fields that exam, series and image records of both file kinds share.
void describeScan(GEExamData& exam, GESeriesData& series, GEMRImgData& img, int slices) {
  const uint16_t examNo = 4711;
  const int32_t when = kScanTime;
  exam.setExamNumber(&examNo);
  exam.setExamDateTime(&when);
  exam.setExamDescription("Sample exam");
  exam.setHospitalName("Demo hospital");
  exam.setPatientNameFf("Phantom^Water");
  series.setSeriesDescription("Sample series");
  series.setActualSeriesDateTime(&when);
  const int16_t nslices = static_cast<int16_t>(slices), direction = 1, collapse = 2;
  img.setNumSlicesInGroup(&nslices);
  img.setFrequencyDirection(&direction);
  img.setCollapseImage(&collapse);
  const float thickness = 3.0f, fov = 240.0f;
  img.setSliceThickness(&thickness);
  img.setDisplayFovX(&fov);
  img.setActualImageDateTime(&when);
  const int32_t options = 0x24;
  img.setImagingOptions(&options);
  img.setPulseSequenceName("spiral");
}

int makeRaw(int rev, int order, const std::string& path, int slices) {
  if (VerFile.count(rev) == 0 || VerFile.at(rev) != 0) {
    std::cerr << "hdrsample: " << rev << " is not a raw revision\n";
    return 2;
  }
  GERawHdr h(&rev, &order);
  const float revNumber = RawRevNum.at(rev).front();
  h.rdbHdr.setRdbmRevisionNumber(&revNumber);
  h.rdbHdr.setScanDate("01/01/110");
  h.rdbHdr.setScanTime("00:00");
  h.rdbHdr.setLogo("GE_MED_NMR");
  const uint16_t nslices = static_cast<uint16_t>(slices), points = 64;
  const int16_t frames = 64, passes = 1, echoes = 1, ptsize = 2;
  h.rdbHdr.setRhnslices(&nslices);
  h.rdbHdr.setRhnframes(&frames);
  h.rdbHdr.setRhfrsize(&points);
  h.rdbHdr.setRhnpasses(&passes);
  h.rdbHdr.setRhnecho(&echoes);
  h.rdbHdr.setRhptsize(&ptsize);
  // One baseline and `frames` views per slice, complex int16 samples.
  const uint32_t dataBytes = static_cast<uint32_t>(slices) * (static_cast<uint32_t>(frames) + 1u) * points * 2u * 2u;
  if (rev > 13) {
    const int64_t wide = dataBytes;
    h.rdbHdr.setRhrawsize(&wide);
  } else {
    h.rdbHdr.setRhrawsize(&dataBytes);
  }
  for (int s = 0; s < slices; ++s) {
    const int16_t pass = 0, inPass = static_cast<int16_t>(s + 1);
    h.acqTab.setPass(&s, &pass);
    h.acqTab.setSliceInPass(&s, &inPass);
    const float z = -20.0f + 5.0f * static_cast<float>(s);
    const std::vector<float> corners[3] = {{-120, 120, z}, {120, 120, z}, {-120, -120, z}};
    for (int k = 0; k < 3; ++k) h.acqTab.gwpt(&k, &s, corners[k]);
  }
  describeScan(h.exam, h.series, h.mrImg, slices);
  std::string bytes = h.retHdr();
  bytes.resize(static_cast<std::size_t>(RawHdrSz.at(rev)), '\0');
  bytes.append(dataBytes, '\0');
  if (!writeFile(path, bytes)) return 1;
  return 0;
}

int makeImage(int rev, int order, const std::string& path) {
  if (rev == 7 || VerFile.count(rev) == 0 || VerFile.at(rev) != 1) {
    std::cerr << "hdrsample: " << rev << " is not an image revision it can write\n";
    return 2;
  }
  GEImgHdr h(&rev, &order);
  const int32_t width = 64, height = 64, depth = 16;
  h.imgCtrl.setImageWidth(&width);
  h.imgCtrl.setImageHeight(&height);
  h.imgCtrl.setPixelDepth(&depth);
  h.suite.setSuiteId("DEMO");
  h.suite.setProductId("hdrsample");
  describeScan(h.exam, h.series, h.mrImg, 1);
  const int own = -1;
  std::string bytes = h.retHdr(&own);
  // A ramp of 16-bit pixels in the header's byte order.
  for (int i = 0; i < width * height; ++i) {
    const auto v = static_cast<uint16_t>(i % 4096);
    const char hi = static_cast<char>(v >> 8), lo = static_cast<char>(v & 0xFF);
    bytes += order == 0 ? std::string{hi, lo} : std::string{lo, hi};
  }
  if (!writeFile(path, bytes)) return 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* prog = argc > 0 ? argv[0] : "hdrsample";
  if (argc < 5 || argc > 6) return usage(prog);
  const std::string kind = argv[1];
  const int rev = std::atoi(argv[2]), order = std::atoi(argv[3]);
  if (order != 0 && order != 1) return usage(prog);
  if (kind == "raw") {
    const int slices = argc == 6 ? std::atoi(argv[5]) : 8;
    if (slices < 0 || slices > 512) return usage(prog);
    return makeRaw(rev, order, argv[4], slices);
  }
  if (kind == "image" && argc == 5) return makeImage(rev, order, argv[4]);
  return usage(prog);
}
