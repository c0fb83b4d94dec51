// Locators and accessors of the GEPrescanHdr record, generated from its field table.
#define HDRLIB_RECORD_FILE "records/prescan.def"
#define HDRLIB_LAYOUT PrescanLayout
#define HDRLIB_CLASS GEPrescanHdr
#define HDRLIB_FAMILY raw
#include "hdrlib/fieldgen.inc"
