// Test values for the image-side field tables: one distinct value per field,
// its bytes as stored in either byte order, and the value a getter gives back.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "hdrlib/hdrlib.h"

namespace imgtest {

enum class K { i16, u16, i32, u32, f32, f64, text, f32a, f64a, u16a, keylist, strarr, w16_32_13, i32_rev1, len_rev1 };

// One field value of any kind. Integers in i, floats in f, texts in s,
// arrays in iv/fv/sv.
struct Value {
  int64_t i = 0;
  double f = 0;
  std::string s;
  std::vector<int64_t> iv;
  std::vector<double> fv;
  std::vector<std::string> sv;
  bool operator==(const Value&) const = default;
};

inline std::string describe(const Value& v) {
  std::ostringstream os;
  os << "i=" << v.i << " f=" << v.f << " s.size=" << v.s.size() << " iv=[";
  for (auto x : v.iv) os << x << ' ';
  os << "] fv=[";
  for (auto x : v.fv) os << x << ' ';
  os << "] sv.size=" << v.sv.size();
  return os.str();
}

inline void PrintTo(const Value& v, std::ostream* os) { *os << describe(v); }

inline Value ofInt(int64_t i) { Value v; v.i = i; return v; }
inline Value ofFloat(double f) { Value v; v.f = f; return v; }
inline Value ofText(std::string s) { Value v; v.s = std::move(s); return v; }
template <class T> Value ofInts(const std::vector<T>& a) { Value v; v.iv.assign(a.begin(), a.end()); return v; }
template <class T> Value ofFloats(const std::vector<T>& a) { Value v; v.fv.assign(a.begin(), a.end()); return v; }
inline Value ofKeyList(const KeyList& k) { Value v; v.iv = {k.length, k.pointer}; return v; }
inline Value ofTexts(std::vector<std::string> a) { Value v; v.sv = std::move(a); return v; }

// Bytes of a number as the section stores them: little-endian for order 1,
// big-endian for order 0.
template <class T> std::string stored(T value, int order) {
  std::string b(sizeof(T), '\0');
  std::memcpy(b.data(), &value, sizeof(T));
  if (order == 0) std::reverse(b.begin(), b.end());
  return b;
}

// A text of n bytes that differs from field to field and from byte to byte.
inline std::string textOf(int n, uint32_t seed) {
  std::string t(static_cast<size_t>(n), '\0');
  for (int j = 0; j < n; ++j) t[static_cast<size_t>(j)] = static_cast<char>('!' + (seed * 7 + static_cast<uint32_t>(j) * 3) % 90);
  return t;
}

// An integer of the given width whose bytes all differ (so a swapped or
// misplaced byte shows).
inline int64_t asymmetricInt(int width, uint32_t seed) {
  uint64_t u = 0;
  for (int j = 0; j < width; ++j) u |= static_cast<uint64_t>((0x11u * static_cast<uint32_t>(j + 1) + seed) & 0xFFu) << (8 * j);
  if (width == 2) return static_cast<int16_t>(u);
  if (width == 4) return static_cast<int32_t>(u);
  return static_cast<int64_t>(u);
}

// The value written to a field of kind k whose locator gives r, and the bytes
// it must leave at the field's offset.
struct Sample {
  Value value;
  std::string bytes;
};

inline Sample sampleFor(K k, const std::vector<int>& r, uint32_t seed, int order) {
  Sample out;
  const int size = r[1];
  switch (k) {
    case K::i16:
    case K::u16: {
      int64_t v = asymmetricInt(2, seed);
      if (k == K::u16) v &= 0xFFFF;
      out.value = ofInt(v);
      out.bytes = stored(static_cast<uint16_t>(v), order);
      break;
    }
    case K::w16_32_13:
    case K::i32:
    case K::u32:
    case K::i32_rev1:
    case K::len_rev1: {
      const int width = (k == K::w16_32_13) ? size : 4;
      int64_t v = asymmetricInt(width, seed);
      if (k == K::u32) v &= 0xFFFFFFFF;
      out.value = ofInt(v);
      out.bytes = width == 2 ? stored(static_cast<uint16_t>(v), order) : stored(static_cast<uint32_t>(v), order);
      break;
    }
    case K::f32: {
      const float v = static_cast<float>(seed) + 0.625f;
      out.value = ofFloat(v);
      out.bytes = stored(v, order);
      break;
    }
    case K::f64: {
      const double v = -static_cast<double>(seed) - 0.375;
      out.value = ofFloat(v);
      out.bytes = stored(v, order);
      break;
    }
    case K::f32a: {
      std::vector<float> a;
      for (int j = 0; j < size / 4; ++j) a.push_back(static_cast<float>(seed * 16 + static_cast<uint32_t>(j)) + 0.25f);
      out.value = ofFloats(a);
      for (float x : a) out.bytes += stored(x, order);
      break;
    }
    case K::f64a: {
      std::vector<double> a;
      for (int j = 0; j < size / 8; ++j) a.push_back(static_cast<double>(seed * 16 + static_cast<uint32_t>(j)) + 0.125);
      out.value = ofFloats(a);
      for (double x : a) out.bytes += stored(x, order);
      break;
    }
    case K::u16a: {
      std::vector<uint16_t> a;
      for (int j = 0; j < size / 2; ++j) a.push_back(static_cast<uint16_t>(asymmetricInt(2, seed + static_cast<uint32_t>(j))));
      out.value = ofInts(a);
      for (uint16_t x : a) out.bytes += stored(x, order);
      break;
    }
    case K::text:
      out.value = ofText(textOf(size, seed));
      out.bytes = out.value.s;
      break;
    case K::keylist: {
      const KeyList kl{static_cast<uint32_t>(asymmetricInt(4, seed)), static_cast<uint32_t>(asymmetricInt(4, seed + 0x40))};
      out.value = ofKeyList(kl);
      out.bytes = stored(kl.length, order) + stored(kl.pointer, order);
      break;
    }
    case K::strarr: {
      std::vector<std::string> a;
      for (int j = 0; j < r[2]; ++j) a.push_back(textOf(r[1], seed + static_cast<uint32_t>(j) * 5));
      out.value = ofTexts(a);
      for (auto& t : a) out.bytes += t;
      break;
    }
  }
  return out;
}

// What a getter gives for a field that the revision lacks.
inline Value notDefined(K k) {
  switch (k) {
    case K::u16: return ofInt(0xFFFF);
    case K::u32: return ofInt(0xFFFFFFFFLL);
    case K::f32:
    case K::f64: return ofFloat(-1.0);
    case K::text: return ofText(kNotDefinedStr);
    case K::f32a:
    case K::f64a: return ofFloats(std::vector<double>{-1.0});
    case K::u16a: return ofInts(std::vector<int64_t>{0xFFFF});
    case K::keylist: return ofKeyList(KeyList{0, 0});
    case K::strarr: return ofTexts({kNotDefinedStr});
    default: return ofInt(-1);
  }
}

// Bytes a locator result covers: element length times count for the one
// three-item place.
inline int64_t coveredLength(const std::vector<int>& r) {
  if (r.size() == 3 && r[2] > 0) return static_cast<int64_t>(r[1]) * r[2];
  return r[1];
}

}  // namespace imgtest
