// Locators and accessors of the GEExamData record, generated from its field table.
#define HDRLIB_RECORD_FILE "records/exam.def"
#define HDRLIB_LAYOUT ExamLayout
#define HDRLIB_CLASS GEExamData
#define HDRLIB_FAMILY image
#include "hdrlib/fieldgen.inc"
