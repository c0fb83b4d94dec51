// Locators and accessors of the GEImgCtrl record, generated from its field table.
#define HDRLIB_RECORD_FILE "records/imgctrl.def"
#define HDRLIB_LAYOUT ImgCtrlLayout
#define HDRLIB_CLASS GEImgCtrl
#define HDRLIB_FAMILY image
#include "hdrlib/fieldgen.inc"
