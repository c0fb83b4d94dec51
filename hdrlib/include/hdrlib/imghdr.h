#pragma once
// GEImgHdr: the header of a GE image file (everything before the pixels) as
// its control header, four records, histogram and six byte areas.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "hdrlib/sections.h"

class GEImgHdr {
 public:
  // Creates a blank header for an image revision (or an unset one).
  GEImgHdr(const int* version, const int* byteOrder);
  // Loads a file name or header bytes; ends the process when that fails.
  explicit GEImgHdr(const std::string& source);

  int init(const int* version, const int* byteOrder);
  int initSections(const int* version);
  // Loads a file name or header bytes: 0, or -1 after reporting why
  // (damaged bytes included; the process goes on).
  int assign(const std::string& source);
  int create(const std::string& headerBytes);
  // The header as bytes in image revision *target (-1: its own revision);
  // "Not Defined" when the target is not an image revision.
  std::string retHdr(const int* target) const;

  int hdrSz() const;
  int getByteOrder() const;

  // File offset and length of each part; -1 where unknown.
  int ctrlOff() const;
  int ctrlSz() const;
  int imageOff() const;
  int imageSz() const;
  int seriesOff() const;
  int seriesSz() const;
  int examOff() const;
  int examSz() const;
  int suiteOff() const;
  int suiteSz() const;
  int userOff() const;
  int userSz() const;
  int graphicsOff() const;
  int graphicsSz() const;
  int textOff() const;
  int textSz() const;
  int histOff() const;
  int histSz() const;
  int compressionOff() const;
  int compressionSz() const;
  int unpackOff() const;
  int unpackSz() const;
  int idOff() const;
  int idSz() const;

  int32_t version = -1;
  int32_t byteOrder = -1;
  int32_t hostByteOrder = 1;
  int32_t swapBytes = 0;
  std::string buffer;  // the header bytes as loaded
  int32_t headerSize = -1;

  GEImgCtrl imgCtrl;
  std::string imageIdent;
  std::string unpackControl;
  std::string compressionControl;
  GEHistData hist;
  std::string textPlane;
  std::string graphicsPlane;
  std::string userData;
  GESuiteData suite;
  GEExamData exam;
  GESeriesData series;
  GEMRImgData mrImg;

 private:
  GEImgHdr();
  void setByteOrder(int order);
  friend class GEImg;
  // Loads header bytes (or the file `file`) that identified as `info`.
  int load(const std::string& source, std::ifstream* file, const std::vector<int>& info);
  // create(), leaving the caller to report a part that lies outside the
  // bytes: `missing` then says which (a size mismatch, or a section that
  // refuses its bytes, reports itself and leaves `missing` empty).
  int create(const std::string& headerBytes, std::string& missing);
  int areaOff(int32_t displacement) const;
  int areaSz(int32_t length) const;
};
