// Locators and accessors of the GESuiteData record, generated from its field table.
#define HDRLIB_RECORD_FILE "records/suite.def"
#define HDRLIB_LAYOUT SuiteLayout
#define HDRLIB_CLASS GESuiteData
#define HDRLIB_FAMILY image
#include "hdrlib/fieldgen.inc"
