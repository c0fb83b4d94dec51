// Identification of a header by the 4 identifying bytes of each revision.
#include "hdrlib/ftype.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>

#include "hdrlib/registry.h"

bool mayBePath(const std::string& source) {
  return !source.empty() && source.find('\0') == std::string::npos;
}

SourceKind sourceKind(const std::string& source) {
  if (!mayBePath(source)) return SourceKind::kBytes;
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(source, error);
  if (error || !std::filesystem::exists(status)) return SourceKind::kBytes;
  return std::filesystem::is_regular_file(status) ? SourceKind::kRegularFile : SourceKind::kOtherFile;
}

namespace {
// The data being identified: an open file or the source's own bytes.
class Source {
public:
  explicit Source(const std::string& source) : bytes_(source) {
    switch (sourceKind(source)) {
      case SourceKind::kBytes:
        return;
      case SourceKind::kOtherFile:
        fileMode_ = true;  // a file of nothing readable
        return;
      case SourceKind::kRegularFile:
        break;
    }
    file_.open(source, std::ios::binary);
    if (!file_.is_open()) return;
    fileMode_ = true;
    file_.seekg(0, std::ios::end);
    const std::streamoff end = file_.tellg();
    fileSize_ = end > 0 ? static_cast<int64_t>(end) : 0;  // an unmeasurable file holds nothing
  }
  bool fileMode() const { return fileMode_; }
  int64_t size() const { return fileMode() ? fileSize_ : static_cast<int64_t>(bytes_.size()); }

  // Up to 4 bytes at p into buf (pre-zeroed); the number of bytes read.
  int read4(int64_t p, unsigned char* buf) {
    if (p < 0 || p > size()) return 0;
    const int n = static_cast<int>(std::min<int64_t>(4, size() - p));
    if (!fileMode()) {
      std::memcpy(buf, bytes_.data() + p, static_cast<std::size_t>(n));
      return n;
    }
    if (!file_.is_open()) return 0;
    file_.clear();
    file_.seekg(p);
    char got[4] = {0, 0, 0, 0};
    file_.read(got, n);
    const int count = static_cast<int>(file_.gcount());
    std::memcpy(buf, got, static_cast<std::size_t>(count));
    return count;
  }

private:
  const std::string& bytes_;
  std::ifstream file_;
  bool fileMode_ = false;
  int64_t fileSize_ = 0;
};

// 4 bytes taken most significant first (order 0) or least significant first (1).
uint32_t inOrder(const unsigned char* b, int order) {
  if (order == 0)
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
  return (uint32_t{b[3]} << 24) | (uint32_t{b[2]} << 16) | (uint32_t{b[1]} << 8) | uint32_t{b[0]};
}

float asFloat(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
int32_t asInt(uint32_t bits) {
  int32_t i;
  std::memcpy(&i, &bits, sizeof i);
  return i;
}
}  // namespace

FtypeInfo GEftype(const std::string& source) {
  FtypeInfo result(4, kNotDefined);
  Source src(source);
  const int codes = static_cast<int>(VerSet.size());
  for (int v = 0; v < codes; ++v) {
    if (!VerOff.count(v)) {
      std::cerr << "GEftype: " << "Index " << v << " doesn't exist in VerOff" << std::endl;
      return result;
    }
    if (!VerFile.count(v)) {
      std::cerr << "GEftype: " << "Indx " << v << " doesn't exist in VerFile" << std::endl;
      return result;
    }
    const int type = VerFile.at(v);
    if (type != 0 && type != 1) {
      std::cerr << "GEftype: " << "Version has unknown associated file type!" << std::endl;
      return result;
    }

    const int64_t p = VerOff.at(v);
    unsigned char id[4] = {0, 0, 0, 0};
    if (src.fileMode()) {
      // A file that ends inside (or before) the identifying bytes ends the search.
      if (src.read4(p, id) < 4) return result;
    } else {
      if (p > src.size()) return result;
      if (src.read4(p, id) < 4) continue;  // too short here: try the next revision
    }

    if (type == 0) {
      if (!RawRevNum.count(v)) {
        std::cerr << "Raw file index " << v << " has no rev number!" << std::endl;
        return result;
      }
      if (!RawHdrSz.count(v)) {
        std::cerr << "Raw file index " << v << " has no header size!" << std::endl;
        return result;
      }
      for (int o : ByteOrders) {
        const float value = asFloat(inOrder(id, o));
        for (float accepted : RawRevNum.at(v)) {
          if (value == accepted) return {0, v, RawHdrSz.at(v), o};
        }
      }
    } else {
      if (!ImgMagic.count(v)) {
        std::cerr << "Img file index " << v << " has no magic number!" << std::endl;
        return result;
      }
      if (!HdrOff.count(v)) {
        std::cerr << "Img file index " << v << " has no header offset!" << std::endl;
        return result;
      }
      if (!ImgCtrlOff.count(v)) {
        std::cerr << "Img file index " << v << " has no ImgCtrl offset!" << std::endl;
        return result;
      }
      for (int o : ByteOrders) {
        if (asInt(inOrder(id, o)) != ImgMagic.at(v)) continue;
        result[0] = 1;
        result[1] = v;
        result[3] = o;
        const int64_t h = HdrOff.at(v);
        if (h <= src.size()) {
          unsigned char len[4] = {0, 0, 0, 0};  // bytes missing at the end count as zero
          src.read4(h, len);
          // In 64 bits: a length near the int limit plus the control header
          // offset must not overflow; such a header has no usable pixel offset.
          const int64_t pixels = static_cast<int64_t>(asInt(inOrder(len, o))) + ImgCtrlOff.at(v);
          if (pixels >= std::numeric_limits<int>::min() && pixels <= std::numeric_limits<int>::max())
            result[2] = static_cast<int>(pixels);
        }
        return result;
      }
    }
  }
  return result;
}
