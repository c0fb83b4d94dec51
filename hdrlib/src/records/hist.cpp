// Locators and accessors of the GEHistData record, generated from its field table.
#define HDRLIB_RECORD_FILE "records/hist.def"
#define HDRLIB_LAYOUT HistLayout
#define HDRLIB_CLASS GEHistData
#define HDRLIB_FAMILY image
#include "hdrlib/fieldgen.inc"
