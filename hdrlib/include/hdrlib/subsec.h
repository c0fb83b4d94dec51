// GESubSec: the bytes of one header section with its revision and byte order,
// and the generic typed field access every record accessor is built on.
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "hdrlib/registry.h"

// Where a field lies in its section for a revision: {offset, size}, or
// {offset, element length, element count} for a string array.
using FieldLocator = std::vector<int> (*)(const int*);

// An 8-byte key-list field: two uint32 swapped one by one.
struct KeyList {
  uint32_t length;
  uint32_t pointer;
};

// One 236-byte element of the channel translation table.
struct ChannelTableEntry {
  char logicalCoilName[128];
  char clinicalCoilName[32];
  uint32_t coilParamUid;
  int32_t coilConnector;
  uint32_t activeConfig;
  int16_t channelMap[32];
};
inline constexpr int kChannelTableEntrySize = 236;

class GESubSec {
public:
  GESubSec();
  virtual ~GESubSec() = default;
  GESubSec(const GESubSec&) = default;
  GESubSec& operator=(const GESubSec&) = default;

  // Reset to a revision without data: 0, or -1 for an unknown key or a
  // revision the section does not have. Silent.
  int init(const int* key, const int* version, const int* byteOrder);
  // Reset and load `data` (exactly the section's size, or empty): 0 or -1,
  // each failure reported on stderr with the prefix className + "(GESubSec)::assign: ".
  int assign(const int* key, const std::string& data, const int* version, const int* byteOrder);

  virtual int byteLength() const = 0;

  // The section's bytes.
  const std::string& bytes() const { return buffer; }

  // The section given back in another revision (defined with the revision
  // conversion in src/rethdr.cpp).
  std::string retHdr(const int* target) const;

  // --- typed field access -------------------------------------------------
  // Scalars: T one of int16_t, uint16_t, int32_t, uint32_t, int64_t, float,
  // double; also KeyList (specialised below). A failed read gives -1
  // converted to T ({0, 0} for KeyList); a setter returns 0 or -1.
  template <class T> T get(FieldLocator loc) const;
  template <class T> int set(FieldLocator loc, const T* value);
  // Text: get<std::string> gives exactly the field's bytes or "Not Defined".
  int set(FieldLocator loc, const std::string& text);
  // The same text setter named with its kind, as set<std::string>(loc, text).
  template <class T>
    requires std::same_as<T, std::string>
  int set(FieldLocator loc, const std::string& text) {
    return set(loc, text);
  }

  // Vectors: T one of float, double, int16_t, uint16_t; also
  // ChannelTableEntry and std::string (string array), specialised below.
  template <class T> std::vector<T> getbuf(FieldLocator loc) const;
  template <class T> int writebuf(FieldLocator loc, const std::vector<T>& values);

  // Explicit-offset forms (data acquisition table entries).
  template <class T> T getAt(const int* offset) const;
  template <class T> std::vector<T> getbufAt(const int* offset, const int* size) const;
  template <class T> int writebufAt(const int* offset, const std::vector<T>& values);

  int version;
  int hostByteOrder;
  int swapBytes;
  std::map<int, int> sizes;
  const std::vector<FieldLocator>* fields;
  std::string className;

protected:
  // The section's bytes. Accesses check their bounds explicitly; no write
  // ever changes the length.
  std::string buffer;

  // Copy `n` bytes at `off` into `out`, reversing them when swapping is on
  // and `swap` is set. False (and nothing copied) when the section is empty,
  // `off` is negative or the bytes do not all lie within the section.
  bool readRaw(int64_t off, std::size_t n, void* out, bool swap) const;
  // Write `n` bytes at `off`; false and nothing written unless they all fit.
  bool writeRaw(int64_t off, std::size_t n, const void* in, bool swap);
  // Positioning check of the specified stream: a non-empty section and
  // 0 <= off <= length.
  bool canPosition(int64_t off) const;

private:
  // Back to no revision and no bytes, with the swap flag of `byteOrder`.
  void reset(const int* byteOrder);
  static void reportWritebufMismatch();
  template <class T> int writeVector(int off, const std::vector<T>& values);
  template <class T> std::vector<T> readVector(int off, int size) const;
};

// Valid locator result for a read: at least an offset, not negative.
inline bool hdrOffsetOk(const std::vector<int>& r) { return !r.empty() && r[0] >= 0; }
// Valid for a write or a sized read: offset and size present, not negative.
inline bool hdrPlaceOk(const std::vector<int>& r) { return r.size() >= 2 && r[0] >= 0 && r[1] >= 0; }

template <class T> T GESubSec::get(FieldLocator loc) const {
  static_assert(std::is_arithmetic_v<T>, "get<T>: scalar type expected");
  const std::vector<int> r = loc(&version);
  T value{};
  if (!hdrOffsetOk(r) || !readRaw(r[0], sizeof(T), &value, true)) return static_cast<T>(kNotDefined);
  return value;
}

template <class T> int GESubSec::set(FieldLocator loc, const T* value) {
  static_assert(std::is_arithmetic_v<T>, "set<T>: scalar type expected");
  const std::vector<int> r = loc(&version);
  if (!value || !hdrPlaceOk(r)) return -1;
  return writeRaw(r[0], sizeof(T), value, true) ? 0 : -1;
}

template <class T> T GESubSec::getAt(const int* offset) const {
  static_assert(std::is_arithmetic_v<T>, "getAt<T>: scalar type expected");
  T value{};
  if (!offset || *offset < 0 || !readRaw(*offset, sizeof(T), &value, true)) return static_cast<T>(kNotDefined);
  return value;
}

template <class T> std::vector<T> GESubSec::getbuf(FieldLocator loc) const {
  static_assert(std::is_arithmetic_v<T>, "getbuf<T>: numeric element type expected");
  const std::vector<int> r = loc(&version);
  if (!hdrPlaceOk(r)) return {static_cast<T>(kNotDefined)};
  return readVector<T>(r[0], r[1]);
}

template <class T> std::vector<T> GESubSec::getbufAt(const int* offset, const int* size) const {
  static_assert(std::is_arithmetic_v<T>, "getbufAt<T>: numeric element type expected");
  if (!offset || !size || *offset < 0 || *size < 0) return {static_cast<T>(kNotDefined)};
  return readVector<T>(*offset, *size);
}

template <class T> std::vector<T> GESubSec::readVector(int off, int size) const {
  if (!canPosition(off)) return {static_cast<T>(kNotDefined)};
  std::vector<T> out(static_cast<std::size_t>(size) / sizeof(T), static_cast<T>(kNotDefined));
  for (std::size_t i = 0; i < out.size(); ++i) {
    T v{};
    if (!readRaw(off + static_cast<int64_t>(i) * static_cast<int64_t>(sizeof(T)), sizeof(T), &v, true)) break;
    out[i] = v;
  }
  return out;
}

template <class T> int GESubSec::writebufAt(const int* offset, const std::vector<T>& values) {
  static_assert(std::is_arithmetic_v<T>, "writebufAt<T>: numeric element type expected");
  if (!offset || *offset < 0) return -1;
  return writeVector<T>(*offset, values);
}

template <class T> int GESubSec::writeVector(int off, const std::vector<T>& values) {
  if (!canPosition(off)) return -1;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Stops at the first element that does not fit; earlier ones stay written.
    if (!writeRaw(off + static_cast<int64_t>(i) * static_cast<int64_t>(sizeof(T)), sizeof(T), &values[i], true))
      return -1;
  }
  return 0;
}

// Numeric vector write through a locator: the count must match size / width.
template <class T> int GESubSec::writebuf(FieldLocator loc, const std::vector<T>& values) {
  static_assert(std::is_arithmetic_v<T>, "writebuf<T>: numeric element type expected");
  const std::vector<int> r = loc(&version);
  if (!hdrPlaceOk(r)) return -1;
  if (values.size() != static_cast<std::size_t>(r[1]) / sizeof(T)) {
    reportWritebufMismatch();
    return -1;
  }
  return writeVector<T>(r[0], values);
}

template <> std::string GESubSec::get<std::string>(FieldLocator loc) const;
template <> KeyList GESubSec::get<KeyList>(FieldLocator loc) const;
template <> int GESubSec::set<KeyList>(FieldLocator loc, const KeyList* value);
template <> std::vector<ChannelTableEntry> GESubSec::getbuf<ChannelTableEntry>(FieldLocator loc) const;
template <> int GESubSec::writebuf<ChannelTableEntry>(FieldLocator loc, const std::vector<ChannelTableEntry>& entries);
template <> std::vector<std::string> GESubSec::getbuf<std::string>(FieldLocator loc) const;
template <> int GESubSec::writebuf<std::string>(FieldLocator loc, const std::vector<std::string>& strings);
