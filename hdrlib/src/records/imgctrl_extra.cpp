// Hand-written methods of the image control header: the record length
// readers of revision 1 and the listing of every field.
#include <cstdint>
#include <iostream>

#include "hdrlib/layouts.h"
#include "hdrlib/registry.h"
#include "hdrlib/sections.h"

namespace {

// Revision 1 is the only control-header revision whose record lengths are read; on any other
// revision every length reader below gives kNotDefined without reading.
constexpr int kImgCtrlRevisionWithRecords = 1;

// A record length of revision 1, checked against the record's section size.
int32_t checkedLength(const GEImgCtrl& ctrl, FieldLocator loc, int key, const char* prefix,
                      const char* record) {
  if (ctrl.version != kImgCtrlRevisionWithRecords) return kNotDefined;
  const int32_t value = ctrl.get<int32_t>(loc);
  // The expected length is the size, at revision 1, of the section of key `key` in the
  // section-size table. For example, key 12 (MR image) gives 1022 and key 8 (suite) gives 114.
  const int expected = lookup(SubSecSz[static_cast<size_t>(key)], ctrl.version);
  // Only an exact match is returned. A mismatch writes one line to standard error and gives
  // kNotDefined, so the caller never sees the mismatching value.
  if (value == expected) return value;
  std::cerr << prefix << record << value << ") does not match expected 5x size of " << expected
            << '\n';
  return kNotDefined;
}

}  // namespace

// Key 12 is the MR image section, so at revision 1 the stored length must be 1022 to be returned.
int32_t GEImgCtrl::l_image() const {
  return checkedLength(*this, &ImgCtrlLayout::imageLength, 12, "GEImgCtrl::l_image: ",
                       "MRImgData size from header (");
}

// Key 11 is the series section; at revision 1 the stored length must be 1020.
int32_t GEImgCtrl::l_series() const {
  return checkedLength(*this, &ImgCtrlLayout::seriesLength, 11, "GEImgCtrl::l_series: ",
                       "SeriesData size from header (");
}

// Key 10 is the exam section; at revision 1 the stored length must be 1024.
int32_t GEImgCtrl::l_exam() const {
  return checkedLength(*this, &ImgCtrlLayout::examLength, 10, "GEImgCtrl::l_exam: ",
                       "ExamData size from header (");
}

// Key 8 is the suite section; at revision 1 the stored length must be 114.
int32_t GEImgCtrl::l_suite() const {
  return checkedLength(*this, &ImgCtrlLayout::suiteLength, 8, "GEImgCtrl::l_suite: ",
                       "SuiteData size from header (");
}

namespace {

// One line of the listing: label and the getter that gives its value.
struct ListingLine {
  const char* label;
  // A plain function pointer: the captureless lambdas made by IMGCTRL_VALUE convert to it. Each
  // getter's result is widened to int64_t, so one stream insertion prints every field whatever its
  // type.
  int64_t (*value)(const GEImgCtrl&);
};

#define IMGCTRL_VALUE(getter) [](const GEImgCtrl& c) -> int64_t { return c.getter(); }
// Entries print in array order. The four "Byte length of ... defined data" lines go through the
// checked length readers, so they show -1 on revisions other than 1 or when the stored value
// mismatches.
const ListingLine kListing[] = {
    {"...Magic number: ",                            IMGCTRL_VALUE(magicNumber)},
    {"...Length of total header in bytes: ",         IMGCTRL_VALUE(totalHeaderLength)},
    {"...Width (pixels) of image: ",                 IMGCTRL_VALUE(imageWidth)},
    {"...Height (pixels) of image: ",                IMGCTRL_VALUE(imageHeight)},
    {"...Pixel depth (1,8,16, or 24 bits): ",        IMGCTRL_VALUE(pixelDepth)},
    {"...Type of compression: ",                     IMGCTRL_VALUE(compressionType)},
    {"...Default window setting: ",                  IMGCTRL_VALUE(defaultWindow)},
    {"...Default level setting: ",                   IMGCTRL_VALUE(defaultLevel)},
    {"...Background shade for non-image: ",          IMGCTRL_VALUE(backgroundShade)},
    {"...Overflow value: ",                          IMGCTRL_VALUE(overflowValue)},
    {"...Underflow value: ",                         IMGCTRL_VALUE(underflowValue)},
    {"...No. of blank lines at image top: ",         IMGCTRL_VALUE(blankLinesTop)},
    {"...No. of blank lines at image bot: ",         IMGCTRL_VALUE(blankLinesBottom)},
    {"...Header structure version: ",                IMGCTRL_VALUE(headerStructureVersion)},
    {"...16 bit end_around_carry sum of pixels: ",   IMGCTRL_VALUE(pixelChecksum)},
    {"...Byte disp to unique image ident: ",         IMGCTRL_VALUE(imageIdentDisplacement)},
    {"...Byte length of unique image ident: ",       IMGCTRL_VALUE(imageIdentLength)},
    {"...Byte disp to unpack control: ",             IMGCTRL_VALUE(unpackControlDisplacement)},
    {"...Byte length of unpack control: ",           IMGCTRL_VALUE(unpackControlLength)},
    {"...Byte disp to compression control: ",        IMGCTRL_VALUE(compressionControlDisplacement)},
    {"...Byte length of compression control: ",      IMGCTRL_VALUE(compressionControlLength)},
    {"...Byte disp to histogram control: ",          IMGCTRL_VALUE(histogramDisplacement)},
    {"...Byte length of histogram control: ",        IMGCTRL_VALUE(histogramLength)},
    {"...Byte disp to text plane data: ",            IMGCTRL_VALUE(textPlaneDisplacement)},
    {"...Byte length of text plane data: ",          IMGCTRL_VALUE(textPlaneLength)},
    {"...Byte disp to graphics plane data: ",        IMGCTRL_VALUE(graphicsPlaneDisplacement)},
    {"...Byte length of graphics plane data: ",      IMGCTRL_VALUE(graphicsPlaneLength)},
    {"...Byte disp to data base header data: ",      IMGCTRL_VALUE(dataBaseHeaderDisplacement)},
    {"...Byte length of data base header data: ",    IMGCTRL_VALUE(dataBaseHeaderLength)},
    {"...Level offset: ",                            IMGCTRL_VALUE(levelOffset)},
    {"...Byte displacement to user defined data: ",  IMGCTRL_VALUE(userDataDisplacement)},
    {"...Byte length of user defined data: ",        IMGCTRL_VALUE(userDataLength)},
    {"...Byte displacement to suite header data: ",  IMGCTRL_VALUE(suiteDisplacement)},
    {"...Byte length of suite defined data: ",       IMGCTRL_VALUE(l_suite)},
    {"...Byte displacement to exam header data: ",   IMGCTRL_VALUE(examDisplacement)},
    {"...Byte length of exam defined data: ",        IMGCTRL_VALUE(l_exam)},
    {"...Byte displacement to series header data: ", IMGCTRL_VALUE(seriesDisplacement)},
    {"...Byte length of series defined data: ",      IMGCTRL_VALUE(l_series)},
    {"...Byte displacement to image header data: ",  IMGCTRL_VALUE(imageDisplacement)},
    {"...Byte length of image defined data: ",       IMGCTRL_VALUE(l_image)},
};
#undef IMGCTRL_VALUE

}  // namespace

void GEImgCtrl::dumpInfo() const {
  std::cout << "GEImgCtrl::dumpInfo: control header info:\n";
  // A checked length reader may write its mismatch message to standard error in the middle of this
  // loop, so that message can appear interleaved with the standard-output listing.
  for (const ListingLine& line : kListing) std::cout << line.label << line.value(*this) << '\n';
}
