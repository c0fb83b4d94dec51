// Locators and accessors of the GEMRImgData record, generated from its field table.
#define HDRLIB_RECORD_FILE "records/mrimg.def"
#define HDRLIB_LAYOUT MRImgLayout
#define HDRLIB_CLASS GEMRImgData
#define HDRLIB_FAMILY image
#include "hdrlib/fieldgen.inc"
