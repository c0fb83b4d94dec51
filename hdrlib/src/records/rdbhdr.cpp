// Locators and accessors of the GERdbHdr record, generated from its field table.
#define HDRLIB_RECORD_FILE "records/rdbhdr.def"
#define HDRLIB_LAYOUT RdbHdrLayout
#define HDRLIB_CLASS GERdbHdr
#define HDRLIB_FAMILY raw
#include "hdrlib/fieldgen.inc"
