// The nine blocks only an image file's report has: control header, byte
// areas, pixel histogram and suite record.
#include "blocks.h"
#include "rows.h"

namespace report {
namespace ctrl {

// Control-header rows read through the header object, which also gives the
// absolute offsets and sizes printed beside them.
using Src = GEImgHdr;

// Rows print in array order. Each RPTREF row names, besides its imgCtrl field, a member of the
// header object such as hdrSz, idOff or suiteSz, whose value appears beside the stored one.
// Displacements use withReference, while the suite, exam, series and image lengths use lengthRef.
// The data-base header displacement and length, the level offset and the other lengths are plain
// numbers with nothing beside them.
const ReportRow<Src> kRows[] = {
    RPT(kAlways, number, "...Magic number: ", imgCtrl.magicNumber),
    RPTREF(kAlways, withReference, "...Length of total header in bytes: ", imgCtrl.totalHeaderLength, hdrSz),
    RPT(kAlways, number, "...Width (pixels) of image: ", imgCtrl.imageWidth),
    RPT(kAlways, number, "...Height (pixels) of image: ", imgCtrl.imageHeight),
    RPT(kAlways, number, "...Pixel depth (1,8,16, or 24 bits): ", imgCtrl.pixelDepth),
    RPT(kAlways, number, "...Type of compression: ", imgCtrl.compressionType),
    RPT(kAlways, number, "...Default window setting: ", imgCtrl.defaultWindow),
    RPT(kAlways, number, "...Default level setting: ", imgCtrl.defaultLevel),
    RPT(kAlways, number, "...Background shade for non-image: ", imgCtrl.backgroundShade),
    RPT(kAlways, number, "...Overflow value: ", imgCtrl.overflowValue),
    RPT(kAlways, number, "...Underflow value: ", imgCtrl.underflowValue),
    RPT(kAlways, number, "...No. of blank lines at image top: ", imgCtrl.blankLinesTop),
    RPT(kAlways, number, "...No. of blank lines at image bot: ", imgCtrl.blankLinesBottom),
    RPT(kAlways, number, "...Header structure version: ", imgCtrl.headerStructureVersion),
    RPT(kAlways, number, "...16 bit end_around_carry sum of pixels: ", imgCtrl.pixelChecksum),
    RPTREF(kAlways, withReference, "...Byte disp to unique image ident: ", imgCtrl.imageIdentDisplacement, idOff),
    RPT(kAlways, number, "...Byte length of unique image ident: ", imgCtrl.imageIdentLength),
    RPTREF(kAlways, withReference, "...Byte disp to unpack control: ", imgCtrl.unpackControlDisplacement, unpackOff),
    RPT(kAlways, number, "...Byte length of unpack control: ", imgCtrl.unpackControlLength),
    RPTREF(kAlways, withReference, "...Byte disp to compression control: ", imgCtrl.compressionControlDisplacement, compressionOff),
    RPT(kAlways, number, "...Byte length of compression control: ", imgCtrl.compressionControlLength),
    RPTREF(kAlways, withReference, "...Byte disp to histogram control: ", imgCtrl.histogramDisplacement, histOff),
    RPT(kAlways, number, "...Byte length of histogram control: ", imgCtrl.histogramLength),
    RPTREF(kAlways, withReference, "...Byte disp to text plane data: ", imgCtrl.textPlaneDisplacement, textOff),
    RPT(kAlways, number, "...Byte length of text plane data: ", imgCtrl.textPlaneLength),
    RPTREF(kAlways, withReference, "...Byte disp to graphics plane data: ", imgCtrl.graphicsPlaneDisplacement, graphicsOff),
    RPT(kAlways, number, "...Byte length of graphics plane data: ", imgCtrl.graphicsPlaneLength),
    RPT(kAlways, number, "...Byte disp to data base header data: ", imgCtrl.dataBaseHeaderDisplacement),
    RPT(kAlways, number, "...Byte length of data base header data: ", imgCtrl.dataBaseHeaderLength),
    RPT(kAlways, number, "...Level offset: ", imgCtrl.levelOffset),
    RPTREF(kAlways, withReference, "...Byte displacement to user defined data: ", imgCtrl.userDataDisplacement, userOff),
    RPT(kAlways, number, "...Byte length of user defined data: ", imgCtrl.userDataLength),
    RPTREF(kAlways, withReference, "...Byte displacement to suite header data: ", imgCtrl.suiteDisplacement, suiteOff),
    RPTREF(kAlways, lengthRef, "...Byte length of suite defined data: ", imgCtrl.l_suite, suiteSz),
    RPTREF(kAlways, withReference, "...Byte displacement to exam header data: ", imgCtrl.examDisplacement, examOff),
    RPTREF(kAlways, lengthRef, "...Byte length of exam defined data: ", imgCtrl.l_exam, examSz),
    RPTREF(kAlways, withReference, "...Byte displacement to series header data: ", imgCtrl.seriesDisplacement, seriesOff),
    RPTREF(kAlways, lengthRef, "...Byte length of series defined data: ", imgCtrl.l_series, seriesSz),
    RPTREF(kAlways, withReference, "...Byte displacement to image header data: ", imgCtrl.imageDisplacement, imageOff),
    RPTREF(kAlways, lengthRef, "...Byte length of image defined data: ", imgCtrl.l_image, imageSz),
};

}  // namespace ctrl

namespace hist {

using Src = GEHistData;

// These rows read from a GEHistData rather than from the header object. printImageOnlyBlocks
// passes img.hist, so every name here is a member of that record, and all eight print as numbers.
const ReportRow<Src> kRows[] = {
    RPT(kAlways, number, "...Version of the histogram structure: ", histogramVersion),
    RPT(kAlways, number, "...Standard deviation of pixel data value: ", pixelValueStdDeviation),
    RPT(kAlways, number, "...Rounded mean pixel data value: ", roundedMeanPixelValue),
    RPT(kAlways, number, "...Minimum pixel data value: ", minimumPixelValue),
    RPT(kAlways, number, "...Maximum pixel data value: ", maximumPixelValue),
    RPT(kAlways, number, "...First histogram entry used for 'hs_sd': ", sdFirstEntry),
    RPT(kAlways, number, "...Region entries used for 'hs_sd': ", sdRegionEntries),
    RPT(kAlways, number, "...Number of bins in the histogram area: ", numBins),
};

}  // namespace hist

namespace suite {

using Src = GESuiteData;

// These rows read from img.suite. Both version-of-record fields share one label, so the report
// shows two lines with identical text, first genesisVersionOfRecord1 and then
// genesisVersionOfRecord2. IDs and versions print as text; the flag and checksum print as numbers.
const ReportRow<Src> kRows[] = {
    RPT(kAlways, text, "...Suite ID: ", suiteId),
    RPT(kAlways, number, "...Make Unique Flag: ", makeUniqueFlag),
    RPT(kAlways, text, "...Disk ID: ", diskId),
    RPT(kAlways, text, "...Product ID: ", productId),
    RPT(kAlways, text, "...Genesis Version of Record: ", genesisVersionOfRecord1),
    RPT(kAlways, text, "...Genesis Version of Record: ", genesisVersionOfRecord2),
    RPT(kAlways, number, "...Suite Record Checksum: ", suiteRecordChecksum),
};

}  // namespace suite

namespace {

// Prints one block for an opaque byte area: a banner with closingDots dots after the name, the
// area's offset and size, then the bytes through lineform::text. That call stops at the first NUL
// and turns control bytes into '_' and '^' into a space. Most callers keep the default of 18; the
// compression block passes 15.
void byteArea(std::ostream& os, const char* block, const char* what, int offset, int size, const char* label,
              const std::string& area, int closingDots = 18) {
  banner(os, block, closingDots);
  offsetLine(os, what, offset, size);
  lineform::text(os, label, area);
}

}  // namespace

// Writes the blocks in a fixed order: control header, pixid, unpack control, compression control,
// histogram, text, graphics, user data, suite. Each opens with a banner and its offset/size line.
// The code goes unchanged to every printRows call. printImageReport calls this before the exam,
// series and image blocks it shares with the raw report.
void printImageOnlyBlocks(std::ostream& os, GEImgHdr& img, int code) {
  banner(os, "Ctrl Data");
  // Each note is written and ended on its own, giving five lines beneath the banner.
  for (const char* note : {"** Numbers in ()'s are offsets from the beginning of the",
                           "   header/file. For non-5x files this section doesn't",
                           "   contain information about the suite, exam, series, or",
                           "   mrimg subsections, which come at the beginning of the", "   header/file."}) {
    os << note;
    lineform::end(os);
  }
  // The control section's own position comes from the header object, not from one of the fields
  // listed below it.
  offsetLine(os, "Img Ctrl data", img.ctrlOff(), img.ctrlSz());
  printRows<GEImgHdr>(os, ctrl::kRows, img, code);

  // The pixid, unpack and compression areas are shown as cleaned text, so any bytes after a NUL
  // inside them never reach the report.
  byteArea(os, "Pixid Data", "pixid section", img.idOff(), img.idSz(), "pixid data: ", img.imageIdent);
  byteArea(os, "Unpack Control Data", "unpack control data", img.unpackOff(), img.unpackSz(),
           "Unpack control data: ", img.unpackControl);
  byteArea(os, "Compression Control Data", "compression control data", img.compressionOff(), img.compressionSz(),
           "Compression control data: ", img.compressionControl, 15);

  banner(os, "Pixhist Data");
  offsetLine(os, "Pixhist data", img.histOff(), img.histSz());
  // Histogram values come from img.hist, while the offset and size on the line above come from the
  // header object.
  printRows<GEHistData>(os, hist::kRows, img.hist, code);

  byteArea(os, "Text Data", "text data", img.textOff(), img.textSz(), "Text data: ", img.textPlane);
  byteArea(os, "Graphics Data", "graphics data", img.graphicsOff(), img.graphicsSz(), "Graphics data: ",
           img.graphicsPlane);
  byteArea(os, "User Data", "user data", img.userOff(), img.userSz(), "User data: ", img.userData);

  banner(os, "Suite Section");
  offsetLine(os, "Suite section", img.suiteOff(), img.suiteSz());
  printRows<GESuiteData>(os, suite::kRows, img.suite, code);
}

}  // namespace report
