// Section storage, loading and the generic typed field access.
#include "hdrlib/subsec.h"

#include <algorithm>
#include <cstring>
#include <iostream>

#include "objects/source.h"

namespace {
// A null pointer stands for an absent argument; init and assign turn a null key or version into
// kNotDefined, which then goes through the same checks as any other value.
int valueOr(const int* p, int fallback) { return p ? *p : fallback; }

void reverseBytes(unsigned char* p, std::size_t n) { std::reverse(p, p + n); }

// Whether section key k holds revision v, and if not, which check fails.
enum class Holds { yes, noKey, noRevision, noSize };
// The checks run in a fixed order, so an unknown key is reported as noKey even when the revision
// is unknown too; the key's size table is consulted only when both exist.
Holds holds(int k, int v) {
  if (!SubSecKeys.count(k)) return Holds::noKey;
  if (!VerSet.count(v)) return Holds::noRevision;
  if (!SubSecSz[k].count(v)) return Holds::noSize;
  return Holds::yes;
}
}  // namespace

// swapBytes stays 0 until reset receives a byte order, so a section built without one never swaps.
GESubSec::GESubSec()
    : version(kNotDefined), hostByteOrder(1), swapBytes(0), fields(nullptr), className("GESubSec") {}

// Clears everything a previous load left, so init and assign each start from a blank section; a
// null byteOrder means no swapping.
void GESubSec::reset(const int* byteOrder) {
  version = kNotDefined;
  // readRaw and writeRaw swap only when this flag is exactly 1.
  swapBytes = byteOrder ? hdrobj::swapFlag(*byteOrder, hostByteOrder) : 0;
  buffer.clear();
  sizes.clear();
  fields = nullptr;
}

int GESubSec::init(const int* key, const int* ver, const int* byteOrder) {
  reset(byteOrder);
  const int v = valueOr(ver, kNotDefined);
  switch (holds(valueOr(key, kNotDefined), v)) {
    case Holds::yes: version = v; return 0;
    // An unknown revision succeeds here but leaves version at kNotDefined; an unknown key, or a
    // revision the key has no size for, fails with -1 and no message.
    case Holds::noRevision: return 0;  // no revision: -1 and codes above 15
    default: return -1;
  }
}

// Unlike init, every failed check is reported on standard error and returns -1, and an unknown
// revision is an error here.
int GESubSec::assign(const int* key, const std::string& data, const int* ver, const int* byteOrder) {
  reset(byteOrder);
  const int k = valueOr(key, kNotDefined);
  const int v = valueOr(ver, kNotDefined);
  const std::string prefix = className + "(GESubSec)::assign: ";
  switch (holds(k, v)) {
    case Holds::noKey:
      std::cerr << prefix << "subsection key: " << k << " doesn't exist" << std::endl;
      return -1;
    case Holds::noRevision:
      std::cerr << prefix << "version key: " << v << " doesn't exist" << std::endl;
      return -1;
    case Holds::noSize:
      std::cerr << prefix << "version key: " << v << " is not valid for " << "subsection key: " << k << std::endl;
      return -1;
    case Holds::yes: version = v; break;
  }
  // Empty data keeps the checked version but loads no sizes and no bytes, so every field read
  // gives its not-defined value and every write fails.
  if (data.empty()) return 0;
  sizes = SubSecSz[k];
  // The noSize check guarantees that v is in sizes, so at() finds it. For example, with an
  // expected size of 2048, data of 2047 bytes is refused and the buffer stays empty because reset
  // cleared it.
  const int expected = sizes.at(v);
  if (data.size() != static_cast<std::size_t>(expected)) {
    std::cerr << prefix << "Passed string has length " << data.size() << " expected " << expected << std::endl;
    return -1;
  }
  buffer = data;
  return 0;
}

// An offset equal to the buffer size passes, so callers must still check their own length, as the
// text and key-list accessors do.
bool GESubSec::canPosition(int64_t off) const {
  return !buffer.empty() && off >= 0 && off <= static_cast<int64_t>(buffer.size());
}

bool GESubSec::readRaw(int64_t off, std::size_t n, void* out, bool swap) const {
  // Partial reads are refused: off 100 with n 8 in a 104-byte buffer fails because 108 > 104, and
  // out is left untouched.
  if (buffer.empty() || off < 0 || off + static_cast<int64_t>(n) > static_cast<int64_t>(buffer.size())) return false;
  std::memcpy(out, buffer.data() + off, n);
  // The n bytes are reversed as one scalar, so callers swap one value per call.
  if (swap && swapBytes == 1) reverseBytes(static_cast<unsigned char*>(out), n);
  return true;
}

bool GESubSec::writeRaw(int64_t off, std::size_t n, const void* in, bool swap) {
  if (buffer.empty() || off < 0 || off + static_cast<int64_t>(n) > static_cast<int64_t>(buffer.size())) return false;
  // A zero-length write succeeds only after the range check and changes nothing.
  if (n == 0) return true;
  unsigned char tmp[8];  // swapped values are scalars of at most 8 bytes
  // A value longer than 8 bytes is copied unswapped even when swapping is requested.
  if (swap && swapBytes == 1 && n <= sizeof tmp) {
    std::memcpy(tmp, in, n);
    reverseBytes(tmp, n);
    std::memcpy(buffer.data() + off, tmp, n);
  } else {
    std::memcpy(buffer.data() + off, in, n);
  }
  return true;
}

void GESubSec::reportWritebufMismatch() {
  std::cerr << "GESubSec::writebuf: " << "warning, sizes do not match!" << std::endl;
}

// ---- text -------------------------------------------------------------------
template <> std::string GESubSec::get<std::string>(FieldLocator loc) const {
  // The locator maps the loaded version to {offset, length}; hdrPlaceOk judges that shape before
  // any element is used.
  const std::vector<int> r = loc(&version);
  if (!hdrPlaceOk(r) || !canPosition(r[0])) return kNotDefinedStr;
  // canPosition allows an offset at the end, so this test is what rejects a field that runs past
  // it, such as offset 200 with length 16 in a 210-byte buffer.
  if (static_cast<int64_t>(r[0]) + r[1] > static_cast<int64_t>(buffer.size())) return kNotDefinedStr;
  return buffer.substr(static_cast<std::size_t>(r[0]), static_cast<std::size_t>(r[1]));
}

int GESubSec::set(FieldLocator loc, const std::string& text) {
  const std::vector<int> r = loc(&version);
  if (!hdrPlaceOk(r) || !canPosition(r[0])) return -1;
  // Only the text's own bytes: no padding, no NUL added.
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(r[1]));
  return writeRaw(r[0], n, text.data(), false) ? 0 : -1;
}

// ---- key list ---------------------------------------------------------------
template <> KeyList GESubSec::get<KeyList>(FieldLocator loc) const {
  const std::vector<int> r = loc(&version);
  KeyList k{0, 0};
  // A key list is two 4-byte values, length then pointer, so any other field width gives {0, 0},
  // as does a read past the end.
  if (!hdrPlaceOk(r) || r[1] != 8) return KeyList{0, 0};
  if (!readRaw(r[0], 4, &k.length, true) || !readRaw(static_cast<int64_t>(r[0]) + 4, 4, &k.pointer, true))
    return KeyList{0, 0};
  return k;
}

template <> int GESubSec::set<KeyList>(FieldLocator loc, const KeyList* value) {
  const std::vector<int> r = loc(&version);
  if (!value || !hdrPlaceOk(r) || !canPosition(r[0])) return -1;
  // Both members or neither: a key list never ends half written.
  if (static_cast<int64_t>(r[0]) + 8 > static_cast<int64_t>(buffer.size())) return -1;
  writeRaw(r[0], 4, &value->length, true);
  writeRaw(static_cast<int64_t>(r[0]) + 4, 4, &value->pointer, true);
  return 0;
}

// ---- channel table ----------------------------------------------------------
namespace {
// Member places within a 236-byte entry.
constexpr int kCoilParamUidAt = 160, kCoilConnectorAt = 164, kActiveConfigAt = 168, kChannelMapAt = 172;

// putSwapped and takeSwapped are inverses; takeSwapped goes through a byte array so the source
// needs no alignment.
template <class T> void putSwapped(unsigned char* dst, T v, bool swap) {
  std::memcpy(dst, &v, sizeof v);
  if (swap) std::reverse(dst, dst + sizeof v);
}
template <class T> T takeSwapped(const unsigned char* src, bool swap) {
  unsigned char b[sizeof(T)];
  std::memcpy(b, src, sizeof b);
  if (swap) std::reverse(b, b + sizeof b);
  T v;
  std::memcpy(&v, b, sizeof v);
  return v;
}
}  // namespace

template <> std::vector<ChannelTableEntry> GESubSec::getbuf<ChannelTableEntry>(FieldLocator loc) const {
  const std::vector<int> r = loc(&version);
  // The field must hold whole entries: a length of 472 gives 2 entries of 236, while 473 returns
  // an empty vector.
  if (!hdrPlaceOk(r) || r[1] % kChannelTableEntrySize != 0 || !canPosition(r[0])) return {};
  const int count = r[1] / kChannelTableEntrySize;
  std::vector<ChannelTableEntry> out(static_cast<std::size_t>(count));
  const bool swap = swapBytes == 1;
  for (int i = 0; i < count; ++i) {
    unsigned char raw[kChannelTableEntrySize];
    // Each entry is read unswapped, because only the numeric members are swapped one by one below
    // and the two name arrays keep their byte order.
    if (!readRaw(static_cast<int64_t>(r[0]) + static_cast<int64_t>(i) * kChannelTableEntrySize, sizeof raw, raw, false))
      return {};
    ChannelTableEntry& e = out[i];
    // Layout: logical name at 0, clinical name at 128, the three numbers at 160, 164 and 168, then
    // 32 two-byte channel-map values from 172 up to 236.
    std::memcpy(e.logicalCoilName, raw, sizeof e.logicalCoilName);
    std::memcpy(e.clinicalCoilName, raw + 128, sizeof e.clinicalCoilName);
    e.coilParamUid = takeSwapped<uint32_t>(raw + kCoilParamUidAt, swap);
    e.coilConnector = takeSwapped<int32_t>(raw + kCoilConnectorAt, swap);
    e.activeConfig = takeSwapped<uint32_t>(raw + kActiveConfigAt, swap);
    for (int j = 0; j < 32; ++j) e.channelMap[j] = takeSwapped<int16_t>(raw + kChannelMapAt + 2 * j, swap);
  }
  return out;
}

template <>
int GESubSec::writebuf<ChannelTableEntry>(FieldLocator loc, const std::vector<ChannelTableEntry>& entries) {
  const std::vector<int> r = loc(&version);
  if (!hdrPlaceOk(r) || r[1] % kChannelTableEntrySize != 0) return -1;
  // The vector must fill the table exactly; too few or too many entries are refused before any
  // byte is written.
  if (static_cast<std::size_t>(r[1] / kChannelTableEntrySize) != entries.size()) return -1;
  if (!canPosition(r[0])) return -1;
  const bool swap = swapBytes == 1;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ChannelTableEntry& e = entries[i];
    unsigned char raw[kChannelTableEntrySize];
    std::memcpy(raw, e.logicalCoilName, sizeof e.logicalCoilName);
    std::memcpy(raw + 128, e.clinicalCoilName, sizeof e.clinicalCoilName);
    putSwapped(raw + kCoilParamUidAt, e.coilParamUid, swap);
    putSwapped(raw + kCoilConnectorAt, e.coilConnector, swap);
    putSwapped(raw + kActiveConfigAt, e.activeConfig, swap);
    for (int j = 0; j < 32; ++j) putSwapped(raw + kChannelMapAt + 2 * j, e.channelMap[j], swap);
    // An entry that does not fit stops the write; earlier entries stay.
    if (!writeRaw(static_cast<int64_t>(r[0]) + static_cast<int64_t>(i) * kChannelTableEntrySize, sizeof raw, raw, false))
      return -1;
  }
  return 0;
}

// ---- string array -----------------------------------------------------------
namespace {
// A string array is located by {offset, width, count}, three parts rather than the two that
// hdrPlaceOk judges.
bool stringArrayPlaceOk(const std::vector<int>& r) { return r.size() == 3 && r[0] >= 0 && r[1] >= 0 && r[2] >= 0; }
}  // namespace

template <> std::vector<std::string> GESubSec::getbuf<std::string>(FieldLocator loc) const {
  const std::vector<int> r = loc(&version);
  // On failure the result holds one kNotDefinedStr rather than being empty.
  if (!stringArrayPlaceOk(r) || !canPosition(r[0])) return {kNotDefinedStr};
  // Computed in 64 bits: offset 40 with width 32 and count 4 ends at 168, which must not pass the
  // buffer size.
  const int64_t end = static_cast<int64_t>(r[0]) + static_cast<int64_t>(r[1]) * r[2];
  if (end > static_cast<int64_t>(buffer.size())) return {kNotDefinedStr};
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(r[2]));
  for (int i = 0; i < r[2]; ++i)
    out.push_back(buffer.substr(static_cast<std::size_t>(r[0]) + static_cast<std::size_t>(i) * r[1],
                                static_cast<std::size_t>(r[1])));
  return out;
}

template <> int GESubSec::writebuf<std::string>(FieldLocator loc, const std::vector<std::string>& strings) {
  const std::vector<int> r = loc(&version);
  if (!stringArrayPlaceOk(r) || !canPosition(r[0])) return -1;
  // Strings beyond the count are dropped, missing ones leave their slots as they were, and each
  // string is cut to the width but not padded.
  const std::size_t count = std::min(strings.size(), static_cast<std::size_t>(r[2]));
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t n = std::min(strings[i].size(), static_cast<std::size_t>(r[1]));
    // The whole range is not checked first, so a slot past the end returns -1 after the earlier
    // slots have already been written.
    if (!writeRaw(static_cast<int64_t>(r[0]) + static_cast<int64_t>(i) * r[1], n, strings[i].data(), false)) return -1;
  }
  return 0;
}
