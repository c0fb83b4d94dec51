// The prescription (first and last slice centres) from the raw header.
#include <cmath>
#include <cstdio>

#include "numeric.h"
#include "rawlayout.h"
#include "readrx.h"

namespace {

bool read_record(std::vector<unsigned char>& buf, std::FILE* fp, int pos, int len) {
  return std::fread(buf.data() + pos, 1, static_cast<std::size_t>(len), fp) ==
         static_cast<std::size_t>(len);
}

}  // namespace

void readSeriesHeader(std::vector<unsigned char>& buf, std::FILE* fp) {
  if (!read_record(buf, fp, kRaw.series_pos, kRaw.series_len))
    std::printf("\n.Error in readSeriesHeader().");
}

void readMRImageHeader(std::vector<unsigned char>& buf, std::FILE* fp) {
  if (!read_record(buf, fp, kRaw.image_pos, kRaw.image_len))
    std::printf("\n.Error in readMRImageHeader().");
}

// Reads the series and MR image records into buf at their own offsets.
void readPFileHeader(std::vector<unsigned char>& buf, std::FILE* fp) {
  std::fseek(fp, kRaw.series_pos, SEEK_SET);
  readSeriesHeader(buf, fp);
  std::fseek(fp, kRaw.image_pos, SEEK_SET);
  readMRImageHeader(buf, fp);
}

// Fills rxv[0..5] with the start and end R/L, A/P and S/I values of the
// prescription: R/L and A/P positive towards left and posterior, S/I positive
// towards superior.  The end values move the first slice's centre along the
// slice normal until its coordinate on the series' axis letter has changed by
// last - first scan location.
void readrx(float* rxv, const std::string& path) {
  std::FILE* fp = std::fopen(path.c_str(), "rb");
  if (fp == nullptr) {
    std::printf("Can't open pfile %s!\n", path.c_str());
    return;
  }
  std::printf("Retrieving Rx info from pfile %s!\n", path.c_str());
  std::vector<unsigned char> buf(RDB_HEADER_SIZE_BYTES, 0);
  readPFileHeader(buf, fp);
  const LeBytes h(buf);

  const char letter = static_cast<char>(h.u8(kRaw.series_pos + kRaw.first_letter));
  const double first = h.f32(kRaw.series_pos + kRaw.first_loc);
  const double last = h.f32(kRaw.series_pos + kRaw.last_loc);
  double c[3], n[3];
  for (int i = 0; i < 3; ++i) {
    c[i] = h.f32(kRaw.image_pos + kRaw.center + 4 * i);
    n[i] = h.f32(kRaw.image_pos + kRaw.normal + 4 * i);
  }
  int axis = -1;
  switch (letter) {
    case 'R': case 'L': axis = 0; break;
    case 'A': case 'P': axis = 1; break;
    case 'S': case 'I': axis = 2; break;
    default: break;
  }
  const double d = last - first;
  double step[3] = {0, 0, 0};
  if (axis >= 0) {
    for (int i = 0; i < 3; ++i) step[i] = d * n[i] / n[axis];
  } else {
    std::printf("Axis letter code %d of the series record is not R, L, A, P, S or I: "
                "end values set to the start values\n",
                static_cast<unsigned char>(letter));
  }
  rxv[0] = to_float(-c[0]);
  rxv[1] = to_float(-(c[0] + step[0]));
  rxv[2] = to_float(-c[1]);
  rxv[3] = to_float(-(c[1] + step[1]));
  rxv[4] = to_float(c[2]);
  rxv[5] = to_float(c[2] + step[2]);

  std::printf("norm_R= %5.4f, norm_A=%5.4f, norm_S=%5.4f\n", n[0], n[1], n[2]);
  std::printf("---------------------------------\n");
  std::printf(" \tR/L\tA/P\tS/I\n");
  auto lr = [](float v) { return v >= 0 ? 'L' : 'R'; };
  auto pa = [](float v) { return v >= 0 ? 'P' : 'A'; };
  auto si = [](float v) { return v >= 0 ? 'S' : 'I'; };
  std::printf("Start:\t%c%0.1f\t%c%0.1f\t%c%0.1f\n", lr(rxv[0]), std::fabs(rxv[0]), pa(rxv[2]),
              std::fabs(rxv[2]), si(rxv[4]), std::fabs(rxv[4]));
  std::printf("End:\t%c%0.1f\t%c%0.1f\t%c%0.1f\n", lr(rxv[1]), std::fabs(rxv[1]), pa(rxv[3]),
              std::fabs(rxv[3]), si(rxv[5]), std::fabs(rxv[5]));
  std::printf("---------------------------------\n");
  std::fclose(fp);
}
