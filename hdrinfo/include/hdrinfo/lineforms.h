// Line forms of the hdrinfo report: every labelled line the report prints is
// written by one of these functions. Each line ends with a newline and a
// flush, except the time-stamp lines, which end with the newline of the
// ctime text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "hdrlib/subsec.h"

namespace lineform {

// Display names.
const char* byteOrderName(int code);
const char* versionName(int code);
const char* collapseName(int code);  // nullptr outside 0..13

struct ImagingOption {
  int bit;
  const char* text;
};
extern const ImagingOption kImagingOptionNames[20];

// Text helpers.
std::string cleanField(const std::string& field);
std::string unpackUid(const std::string& packed);

// Ends a line: newline, then flush.
inline void end(std::ostream& os) { os << std::endl; }

template <class T>
void putNumber(std::ostream& os, T v) {
  static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, char> && !std::is_same_v<T, signed char> &&
                    !std::is_same_v<T, unsigned char> && !std::is_same_v<T, bool>,
                "numbers only");
  os << v;
}

template <class T>
void number(std::ostream& os, const char* label, T v) {
  os << label;
  putNumber(os, v);
  end(os);
}

// A field printed as a signed 32-bit decimal whatever its stored type.
template <class T>
void numberI32(std::ostream& os, const char* label, T v) {
  number(os, label, static_cast<int32_t>(v));
}

void text(std::ostream& os, const char* label, const std::string& field);
void rawText(std::ostream& os, const char* label, const std::string& field);
void rawTextBelow(std::ostream& os, const char* label, const std::string& field);
void uid(std::ostream& os, const char* label, const std::string& packed);

// The ctime text of a 32-bit second count in local time; its own newline ends
// the line. A ctime that fails gives an empty stamp and a bare line end.
void putCtime(std::ostream& os, const char* ctimeText);
void ctimeLine(std::ostream& os, const char* label, int32_t seconds);
void stamp(std::ostream& os, const char* label, int32_t seconds);

template <class A, class B, class C>
void triple(std::ostream& os, const char* label, A a, B b, C c) {
  os << label;
  putNumber(os, a);
  os << ", ";
  putNumber(os, b);
  os << ", ";
  putNumber(os, c);
  os << ")";
  end(os);
}

template <class A, class B, class W, class L>
void echo(std::ostream& os, const char* label, A alpha, B beta, W window, L level) {
  os << label;
  putNumber(os, alpha);
  os << ", ";
  putNumber(os, beta);
  os << ", ";
  putNumber(os, window);
  os << ", ";
  putNumber(os, level);
  end(os);
}

template <class T, class R>
void withReference(std::ostream& os, const char* label, T v, R ref) {
  os << label;
  putNumber(os, v);
  os << " (";
  putNumber(os, ref);
  os << ")";
  end(os);
}

// The reference only when the field reads as -1.
template <class T, class R>
void lengthRef(std::ostream& os, const char* label, T v, R ref) {
  os << label;
  putNumber(os, v);
  if (v == static_cast<T>(-1)) {
    os << " (";
    putNumber(os, ref);
    os << ")";
  }
  end(os);
}

template <class T>
void putJoined(std::ostream& os, const std::vector<T>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) os << ", ";
    putNumber(os, values[i]);
  }
}

template <class T>
void countedList(std::ostream& os, const char* first, const char* second, const std::vector<T>& values) {
  os << first << values.size() << second;
  putJoined(os, values);
  os << "]";
  end(os);
}

template <class T>
void list(std::ostream& os, const char* label, const std::vector<T>& values) {
  os << label << "[";
  putJoined(os, values);
  os << "]";
  end(os);
}

// Count = number of R values; the entries stop at the shortest array.
template <class T>
void shimCentres(std::ostream& os, const char* first, const char* second, const std::vector<T>& r,
                 const std::vector<T>& a, const std::vector<T>& s) {
  os << first << r.size() << second;
  const std::size_t n = std::min({r.size(), a.size(), s.size()});
  for (std::size_t i = 0; i < n; ++i) {
    if (i) os << ", ";
    os << "[";
    putNumber(os, r[i]);
    os << ", ";
    putNumber(os, a[i]);
    os << ", ";
    putNumber(os, s[i]);
    os << "]";
  }
  end(os);
}

void receiverPairs(std::ostream& os, const char* label, const std::vector<int16_t>& values);
void noise(std::ostream& os, const char* label, const std::vector<float>& mean, const std::vector<float>& stdDev);
void channelTable(std::ostream& os, const char* label, const std::vector<ChannelTableEntry>& entries);
void keyList(std::ostream& os, const char* label, const KeyList& keys);
void referenceUids(std::ostream& os, const char* first, const char* second, const std::vector<std::string>& uids);
void options(std::ostream& os, const char* label, int32_t value);
void direction(std::ostream& os, const char* label, int32_t value);
void collapse(std::ostream& os, const char* label, int32_t value);

// The three coordinates of a slice point; coordinates the read did not give
// print as -1.
void point(std::ostream& os, const char* label, const std::vector<float>& xyz);

}  // namespace lineform
