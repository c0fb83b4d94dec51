#pragma once
// GERawHdr: the header POOL_HEADER of a GE raw data file, held as its six
// typed sections and five untyped byte blocks.

#include <cstdint>
#include <string>

#include "hdrlib/sections.h"

class GERawHdr {
 public:
  // Creates a blank header for a raw revision (or an unset one for -1).
  GERawHdr(const int* version, const int* byteOrder);
  // Loads a file name or header bytes; ends the process when that fails.
  explicit GERawHdr(const std::string& source);

  int init(const int* version, const int* byteOrder);
  int initSections(const int* version);
  // Loads a file name or header bytes: 0, or -1 after reporting why
  // (damaged bytes included; the process goes on).
  int assign(const std::string& source);
  int create(const std::string& headerBytes);
  std::string retHdr() const;
  int byteLength() const;
  // Rewrites the acquisition table of a single-pass 3D scan for a new slice
  // count and slice zip factor.
  int resetAcqtab(const int* newSlices, const int* zip);

  // Offset and size of every piece of the header for this object's revision;
  // -1 where the registry has no entry.
  int rdbOff() const;
  int rdbSz() const;
  int passOff() const;
  int unlockOff() const;
  int passSz() const;
  int acqOff() const;
  int acqSz() const;
  int nexOff() const;
  int nexAbortOff() const;
  int nexSz() const;
  int toolOff() const;
  int toolSz() const;
  int pscOff() const;
  int pscSz() const;
  int examOff() const;
  int examSz() const;
  int seriesOff() const;
  int seriesSz() const;
  int imageOff() const;
  int imageSz() const;

  int32_t rawVersion = -1;
  int32_t imgVersion = -1;
  int32_t byteOrder = -1;
  int32_t hostByteOrder = 1;
  int32_t swapBytes = 0;
  std::string buffer;  // the whole header bytes as loaded

  GERdbHdr rdbHdr;
  std::string perPass;
  std::string unlockRaw;
  GEDataAcqTab acqTab;
  std::string nexTab;
  std::string nexAbortTab;
  std::string tool;
  GEPrescanHdr prescan;
  GEExamData exam;
  GESeriesData series;
  GEMRImgData mrImg;

 private:
  GERawHdr();
  void setByteOrder(int order);
};
