// hdrsample: writes a small sample GE raw data file or image file, made with
// the header library, for demonstrations and timing runs of hdrinfo.
//
//   hdrsample raw REV ORDER FILE [SLICES]   raw revisions 0 2 4 5 8 10 12 14
//   hdrsample image REV ORDER FILE          image revisions 1 3 6 7 9 11 13 15
//
// ORDER is 0 (big-endian) or 1 (little-endian).  SLICES (8 when not given)
// runs from 1 to the number of entries the revision's acquisition table
// holds, as each slice has one: 512 (codes 0 and 2), 1024 (4, 5 and 8) or
// 2048 (10, 12 and 14).  An argument that is not one of these is refused with
// a message that names it, status 2, and no file.  A FILE that exists already
// is kept: it stops with status 1 and says so.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "hdrlib/hdrlib.h"
#include "support/new_file.h"

namespace {

constexpr int32_t kScanTime = 1262304000;  // 2010-01-01 00:00:00 UTC

constexpr int kDefaultSlices = 8;

int usage(const char* prog) {
  std::cerr << "usage: " << prog << " raw REV ORDER FILE [SLICES]\n"
            << "       " << prog << " image REV ORDER FILE\n";
  return 2;
}

// Refuses an argument: says why on standard error; the status for main.
int refuse(const std::string& why) {
  std::cerr << "hdrsample: " << why << "\n";
  return 2;
}

// `text` as a whole number, or nothing when it is anything else ("", "abc",
// "12x", "1.5", " 3").  A number too long for 64 bits comes out as the
// largest or smallest one, which every range refuses.
std::optional<int64_t> wholeNumber(std::string_view text) {
  int64_t v = 0;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, v);
  if (stop != end || (ec != std::errc{} && ec != std::errc::result_out_of_range)) return std::nullopt;
  if (ec == std::errc::result_out_of_range)
    return text.front() == '-' ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  return v;
}

// The revision codes of one file kind (0 raw, 1 image), as "0, 2, 4".
std::string codesOfKind(int kind) {
  std::string list;
  for (const auto& [code, k] : VerFile)
    if (k == kind) list += (list.empty() ? "" : ", ") + std::to_string(code);
  return list;
}

// The most slices a raw file of revision `rev` describes: one entry each in
// its acquisition table.
int maxSlices(int rev) {
  const int entry = acqEntrySize(&rev);
  const auto table = SubSecSz.at(2).find(rev);
  return entry > 0 && table != SubSecSz.at(2).end() ? table->second / entry : 0;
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

// `rev` is a raw revision code and `slices` within 1 to maxSlices(rev).
int makeRaw(int rev, int order, const std::string& path, int slices) {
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
    if (h.acqTab.setPass(&s, &pass) != 0 || h.acqTab.setSliceInPass(&s, &inPass) != 0) {
      std::cerr << "hdrsample: slice " << s + 1 << " has no room in the acquisition table\n";
      return 1;
    }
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

// `rev` is an image revision code.
int makeImage(int rev, int order, const std::string& path) {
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
  if (argc < 2) return usage(prog);
  const std::string kind = argv[1];
  const int fileKind = kind == "raw" ? 0 : kind == "image" ? 1 : -1;
  if (fileKind < 0) {
    refuse("sample kind '" + kind + "' is unknown: raw or image");
    return usage(prog);
  }
  if (fileKind == 1 && argc == 6) return refuse("image takes no slice count ('" + std::string(argv[5]) + "')");
  if (argc < 5 || argc > 6) return usage(prog);
  const std::string revText = argv[2], orderText = argv[3], path = argv[4];
  const std::optional<int64_t> rev = wholeNumber(revText);
  if (!rev) return refuse("revision code '" + revText + "' is not a whole number");
  const bool fits = *rev >= std::numeric_limits<int>::min() && *rev <= std::numeric_limits<int>::max();
  const auto known = fits ? VerFile.find(static_cast<int>(*rev)) : VerFile.end();
  if (known == VerFile.end() || known->second != fileKind)
    return refuse("revision code " + revText + " is not " + (fileKind == 0 ? "a raw" : "an image") +
                  " revision: " + kind + " takes " + codesOfKind(fileKind));
  const int code = static_cast<int>(*rev);
  const std::optional<int64_t> order = wholeNumber(orderText);
  if (!order || (*order != 0 && *order != 1))
    return refuse("byte order '" + orderText + "' is neither 0 (big-endian) nor 1 (little-endian)");
  if (path.empty()) return refuse("the file name is empty");
  if (fileKind == 1) return makeImage(code, static_cast<int>(*order), path);
  int slices = kDefaultSlices;
  if (argc == 6) {
    const std::string slicesText = argv[5];
    const std::optional<int64_t> given = wholeNumber(slicesText);
    if (!given) return refuse("slice count '" + slicesText + "' is not a whole number");
    const int most = maxSlices(code);
    if (*given < 1 || *given > most)
      return refuse("slice count " + slicesText + " is out of range: revision code " + revText + " holds 1 to " +
                    std::to_string(most) + " slices, one entry each in its acquisition table");
    slices = static_cast<int>(*given);
  }
  return makeRaw(code, static_cast<int>(*order), path, slices);
}
