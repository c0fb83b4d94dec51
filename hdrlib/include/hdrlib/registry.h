// Revision registry: the 16 header revisions, their identification values,
// section sizes and the positions of every section in raw and image files.
// All tables are built once at start-up (src/registry.cpp) and only read
// afterwards; look codes up with `lookup`, never with operator[].
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

// Codes are plain ints: a header revision (0..15), a byte order (0 big-endian,
// 1 little-endian) and a section key (0..12).
using VersionCode = int;
using ByteOrderCode = int;
using SubSecKey = int;

// The not-defined value: unset revision or byte order, absent field, failed
// lookup, failure value of numeric reads.
inline constexpr int kNotDefined = -1;

// Failure value of text reads and of revision conversions ("Not Defined").
extern const std::string kNotDefinedStr;

// The default field location {-1, -1}.
extern const std::vector<int> kDefaultLocation;

extern const std::set<int> ByteOrders;   // {0, 1}: 0 big-endian, 1 little-endian
extern const std::set<int> VerSet;       // revision codes 0..15
extern const std::map<int, int> VerFile; // code -> 0 raw, 1 image
extern const std::map<int, int> RawImgVer;
extern const std::set<int> SubSecKeys;   // section keys 0..12

// SubSecSz[key] maps a revision code to the byte size of that section.
extern const std::vector<std::map<int, int>> SubSecSz;

extern const std::map<int, int> RawHdrSz;
extern const std::map<int, int> ImgCtrlOff;
extern const std::map<int, int> ImgOffSuite;
extern const std::map<int, int> ImgOffExam;
extern const std::map<int, int> ImgOffSeries;
extern const std::map<int, int> ImgOffImage;
extern const std::map<int, int> RawOffRdb;
extern const std::map<int, int> RawOffPass;
extern const std::map<int, int> RawOffUnlock;
extern const std::map<int, int> RawOffAcq;
extern const std::map<int, int> RawOffNex;
extern const std::map<int, int> RawOffNexAbort;
extern const std::map<int, int> RawOffTool;
extern const std::map<int, int> RawOffPsc;
extern const std::map<int, int> RawOffExam;
extern const std::map<int, int> RawOffSeries;
extern const std::map<int, int> RawOffImage;
extern const std::map<int, int> VerOff;  // position of the 4 identifying bytes
extern const std::map<int, int> HdrOff;  // position of totalHeaderLength
extern const std::map<int, std::vector<float>> RawRevNum;
extern const std::map<int, int> ImgMagic;
extern const std::map<int, int> ImgCtrlVer;

// The value of `code` in `table`, or -1 when the table lacks it. Never inserts.
int lookup(const std::map<int, int>& table, int code);

// Functions of one revision code (a null pointer counts as -1).
int acqEntrySize(const int* code);
int revNumberPosition(const int* code);
int magicPosition(const int* code);
int headerLengthPosition(const int* code);
int imgVersionOf(const int* code);
