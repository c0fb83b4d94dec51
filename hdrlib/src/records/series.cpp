// Locators and accessors of the GESeriesData record, generated from its field table.
#define HDRLIB_RECORD_FILE "records/series.def"
#define HDRLIB_LAYOUT SeriesLayout
#define HDRLIB_CLASS GESeriesData
#define HDRLIB_FAMILY image
#include "hdrlib/fieldgen.inc"
