// RDB_DATA_ACQ_TAB and PRESCAN_HEADER blocks of a raw file's report.
#include "blocks.h"
#include "rows.h"

namespace report {
namespace {

using Src = GEPrescanHdr;

// Prescan rows, printed in this order. The two center frequencies use the numberI32 kind. The
// noise row uses RPT_2F to name two fields at once: the mean vector and the deviation vector.
const ReportRow<Src> kRows[] = {
    RPT(kAlways, number, "...PS internal use only (variable \"command\"): ", command),
    RPT(kAlways, number, "...PS MPS R1 setting 1 - 7: ", psMpsR1),
    RPT(kAlways, number, "...PS MPS R2 setting 1 - 30: ", psMpsR2),
    RPT(kAlways, number, "...PS MPS Transmit gain setting 0 - 200: ", psMpsTransmitGain),
    RPT(kAlways, numberI32, "...PS MPS Center frequency Hz: ", psMpsCenterFrequency),
    RPT(kAlways, number, "...PS APS R1 setting 1 - 7: ", psApsR1),
    RPT(kAlways, number, "...PS APS R2 setting 1 - 30: ", psApsR2),
    RPT(kAlways, number, "...PS APS Transmit gain setting 0 - 200: ", psApsTransmitGain),
    RPT(kAlways, numberI32, "...PS APS Center frequency Hz: ", psApsCenterFrequency),
    RPT(kAlways, number, "...PS rational scaling (variable \"scalei\"): ", scalei),
    RPT(kAlways, number, "...PS unused (variable \"scaleq\"): ", scaleq),
    RPT(kAlways, number, "...PS noise test 0=16 1=32 bits 0, 1: ", psNoiseTest),
    RPT(kAlways, number, "...PS prescan order logic (0-5): ", psPrescanOrderLogic),
    RPT(kAlways, number, "...PS bit mask 4 bits: ", psBitMask),
    RPT(kAlways, text, "...PS powerspec: ", psPowerspec),
    RPT(kAlways, number, "...PS filler1: ", psFiller1),
    RPT(kAlways, number, "...PS filler2: ", psFiller2),
    RPT(kAlways, number, "...PS xshim: ", psXshim),
    RPT(kAlways, number, "...PS yshim: ", psYshim),
    RPT(kAlways, number, "...PS zshim: ", psZshim),
    RPT(kAlways, number, "...PS recon enable: ", psReconEnable),
    RPT(kAlways, number, "...Autoshim successful (1), autoshim failed/smart/OFF (0): ", autoshimSuccessful),
    RPT_2F(kAlways, noise, "...PS mean +/- std noise each receiver: ", psMeanNoise, psStdNoise),
    RPT(kAlways, number, "...Spectro PS line width: ", spectroLineWidth),
    RPT(kAlways, number, "...Spectro PS water suppression flip angle: ", spectroWaterSuppressionFlip),
    RPT(kAlways, number, "...Spectro PS water suppression level: ", spectroWaterSuppressionLevel),
    RPT(kAlways, number, "...Smart prescan: ", smartPrescan),
    RPT(kAlways, text, "...Smart prescan string: ", smartPrescanString),
};

// Extra rows kept out of kRows; they reach printTiers only through kTiers.
const ReportRow<Src> kTier15x[] = {
    RPT(kAlways, number, "...Variable \"phase_correction_status\": ", phaseCorrectionStatus),
};

const ReportRow<Src> kTier20x[] = {
    RPT(kAlways, number, "...Variable \"psc_ta\": ", pscTa),
    RPT(kAlways, number, "...Variable \"broad_band_select\": ", broadBandSelect),
};

// Each tier pairs a code with a version name and its rows: 11 goes with "15x" and the
// phase-correction row, and 13 goes with "20x" and the two rows above.
const RowTier<Src> kTiers[] = {{11, "15x", kTier15x}, {13, "20x", kTier20x}};

}  // namespace

// Writes one heading line and three point lines for each slice. Every accessor takes a pointer to
// the loop index to pick the slice. The code adds columns: above 7 adds transpose and rotation,
// and above 9 also adds the coil configuration UID. So code 8 shows four values and code 10 shows
// five.
void printAcqTabBlock(std::ostream& os, GERawHdr& raw, int code) {
  banner(os, "RDB_DATA_ACQ_TAB");
  offsetLine(os, "RDB_DATA_ACQ_TAB", raw.acqOff(), raw.acqSz());
  GEDataAcqTab& tab = raw.acqTab;
  // The slice count is read again before every slice.
  for (int s = 0; s < static_cast<int>(raw.rdbHdr.rhnslices()); ++s) {
    os << "Slice " << s << ", pass = " << tab.pass(&s) << ", slice in pass = " << tab.sliceInPass(&s);
    if (code > 7) os << ", transpose = " << tab.transpose(&s) << ", rotation = " << tab.rotation(&s);
    if (code > 9) os << ", coilConfigUID = " << tab.coilConfigUID(&s);
    lineform::end(os);
    // Each point line always has three coordinates; lineform::point prints -1 for any that the
    // slice's vector lacks and ignores any extras.
    lineform::point(os, "  point 1: ", tab.point1(&s));
    lineform::point(os, "  point 2: ", tab.point2(&s));
    lineform::point(os, "  point 3: ", tab.point3(&s));
  }
}

// printRawReport calls this only when the code is above 9. The base rows print before any tier
// rows.
void printPrescanBlock(std::ostream& os, GERawHdr& raw, int code) {
  banner(os, "PRESCAN_HEADER");
  offsetLine(os, "PRESCAN_HEADER", raw.pscOff(), raw.pscSz());
  printRows<Src>(os, kRows, raw.prescan, code);
  printTiers<Src>(os, kTiers, raw.prescan, code);
}

}  // namespace report
