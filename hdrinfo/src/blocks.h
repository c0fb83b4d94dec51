// The report blocks, one printer per block or group of blocks.
#pragma once

#include <ostream>

#include "hdrlib/hdrlib.h"

namespace report {

void printRdbBlock(std::ostream& os, GERawHdr& raw, int code);
void printAcqTabBlock(std::ostream& os, GERawHdr& raw, int code);
void printPrescanBlock(std::ostream& os, GERawHdr& raw, int code);
void printImageOnlyBlocks(std::ostream& os, GEImgHdr& img, int code);
void printExamBlock(std::ostream& os, GEExamData& exam, int offset, int size, int code);
void printSeriesBlock(std::ostream& os, GESeriesData& series, int offset, int size, int code);
void printMRImgBlock(std::ostream& os, GEMRImgData& img, int offset, int size, int code);

}  // namespace report
