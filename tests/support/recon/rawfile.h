// Test support: synthetic raw data files for tovan.  A RawFile holds a raw
// header of one build's size (66072 or 61464 bytes) and the sample frames
// after it; fields are written little-endian at their header offsets.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace recontest {

// Positions that move with the header size (series and MR image records and
// the fields tovan reads from them), written out here independently of the
// program's own table.
struct BuildOffsets {
  int header_size;
  int series;        // series record position
  int image;         // MR image record position
  int optr;          // MR image: repetition time, int32
  int slcthk;        // MR image: slice thickness, float
  int center;        // MR image: centre R, A, S
  int normal;        // MR image: normal R, A, S
  int letter;        // series: first location's axis letter
  int first_loc;     // series: first scan location
  int last_loc;      // series: last scan location
};

inline BuildOffsets offsets_for(int header_size) {
  if (header_size == 66072) return {66072, 62488, 64536, 488, 12, 392, 404, 409, 40, 44};
  if (header_size == 61464) return {61464, 58392, 59928, 200, 28, 136, 148, 120, 124, 132};
  throw std::invalid_argument("unknown raw header size");
}

class RawFile {
 public:
  explicit RawFile(int header_size)
      : off_(offsets_for(header_size)), header_(static_cast<std::size_t>(header_size), 0) {}

  const BuildOffsets& offsets() const { return off_; }
  int header_size() const { return off_.header_size; }
  std::vector<unsigned char>& header() { return header_; }

  RawFile& u8(std::size_t off, unsigned char v) {
    header_.at(off) = v;
    return *this;
  }
  RawFile& i16(std::size_t off, std::int16_t v) { return put(off, static_cast<std::uint16_t>(v), 2); }
  RawFile& u16(std::size_t off, std::uint16_t v) { return put(off, v, 2); }
  RawFile& i32(std::size_t off, std::int32_t v) { return put(off, static_cast<std::uint32_t>(v), 4); }
  RawFile& f32(std::size_t off, float v) { return put(off, std::bit_cast<std::uint32_t>(v), 4); }
  float get_f32(std::size_t off) const {
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(header_.at(off + i)) << (8 * i);
    return std::bit_cast<float>(u);
  }

  // Packed float field of the new layout: sets `width` bits from bit `first`
  // of the integer the float holds, keeping the other bits.
  RawFile& bits(std::size_t off, int first, int width, int value) {
    auto v = static_cast<std::int32_t>(get_f32(off));
    const std::int32_t mask = ((1 << width) - 1) << first;
    v = (v & ~mask) | ((value << first) & mask);
    return f32(off, static_cast<float>(v));
  }

  // A realistic stack of slices: 4 mm thick, 1 mm apart (the MR image
  // record's thickness and the gap at byte 256), which every synthetic
  // header of a whole run carries.
  RawFile& realistic_slices() {
    image_f32(off_.slcthk, 4.0f);
    return f32(256, 1.0f);
  }

  // Record fields at the build's positions.
  RawFile& image_i32(int field, std::int32_t v) { return i32(off_.image + field, v); }
  RawFile& image_f32(int field, float v) { return f32(off_.image + field, v); }
  RawFile& series_f32(int field, float v) { return f32(off_.series + field, v); }
  RawFile& series_u8(int field, unsigned char v) { return u8(off_.series + field, v); }

  // Sample frames after the header: (re, im) int16 pairs, little-endian.
  RawFile& add_samples(const std::vector<std::int16_t>& values) {
    for (std::int16_t s : values) {
      const auto u = static_cast<std::uint16_t>(s);
      data_.push_back(static_cast<unsigned char>(u & 0xff));
      data_.push_back(static_cast<unsigned char>(u >> 8));
    }
    return *this;
  }
  // Sets sample pair `index` (counted from the first frame), growing the data.
  RawFile& sample(std::size_t index, std::int16_t re, std::int16_t im) {
    if (data_.size() < 4 * (index + 1)) data_.resize(4 * (index + 1), 0);
    const auto ur = static_cast<std::uint16_t>(re), ui = static_cast<std::uint16_t>(im);
    data_[4 * index] = static_cast<unsigned char>(ur & 0xff);
    data_[4 * index + 1] = static_cast<unsigned char>(ur >> 8);
    data_[4 * index + 2] = static_cast<unsigned char>(ui & 0xff);
    data_[4 * index + 3] = static_cast<unsigned char>(ui >> 8);
    return *this;
  }
  std::vector<unsigned char>& data() { return data_; }

  // Writes header and data; `header_bytes` < header size writes a short file.
  void write(const std::string& path, std::size_t header_bytes = SIZE_MAX) const {
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    if (fp == nullptr) throw std::runtime_error("cannot create " + path);
    const std::size_t hn = header_bytes < header_.size() ? header_bytes : header_.size();
    std::fwrite(header_.data(), 1, hn, fp);
    if (hn == header_.size() && !data_.empty()) std::fwrite(data_.data(), 1, data_.size(), fp);
    std::fclose(fp);
  }

 private:
  RawFile& put(std::size_t off, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) header_.at(off + i) = static_cast<unsigned char>(v >> (8 * i));
    return *this;
  }

  BuildOffsets off_;
  std::vector<unsigned char> header_;
  std::vector<unsigned char> data_;
};

// RDB record offsets (the same in both builds).
namespace rdb {
inline constexpr int kRdbRevision = 0;  // float: the raw revision number of the header
inline constexpr int kSlices = 68, kEchoes = 70, kFrames = 74, kFrameSize = 80, kImageSize = 110;
inline constexpr int kXoff = 152, kYoff = 156, kImrot = 176, kImtran = 178;
inline constexpr int kFirstRcv = 200, kLastRcv = 202;
inline constexpr int kReps = 220, kRev = 224, kFov = 236, kGamp = 240, kGslew = 244;
inline constexpr int kSlcgap = 256, kDts = 268, kMapdt = 276;
inline constexpr int kImgtyp = 860;
}  // namespace rdb

}  // namespace recontest
