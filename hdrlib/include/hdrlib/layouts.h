// Field locators of the eight typed records, one per row of each field table,
// and the row list of each record for tests and introspection.
#pragma once

#include <vector>

#include "hdrlib/fieldtable.h"

#define ROW HDRLIB_LOCDECL_ROW

namespace RdbHdrLayout {
#include "records/rdbhdr.def"
const std::vector<FieldInfo>& allFields();
}  // namespace RdbHdrLayout

namespace PrescanLayout {
#include "records/prescan.def"
const std::vector<FieldInfo>& allFields();
}  // namespace PrescanLayout

namespace ImgCtrlLayout {
#include "records/imgctrl.def"
const std::vector<FieldInfo>& allFields();
}  // namespace ImgCtrlLayout

namespace HistLayout {
#include "records/hist.def"
const std::vector<FieldInfo>& allFields();
}  // namespace HistLayout

namespace SuiteLayout {
#include "records/suite.def"
const std::vector<FieldInfo>& allFields();
}  // namespace SuiteLayout

namespace ExamLayout {
#include "records/exam.def"
const std::vector<FieldInfo>& allFields();
}  // namespace ExamLayout

namespace SeriesLayout {
#include "records/series.def"
const std::vector<FieldInfo>& allFields();
}  // namespace SeriesLayout

namespace MRImgLayout {
#include "records/mrimg.def"
const std::vector<FieldInfo>& allFields();
}  // namespace MRImgLayout

#undef ROW
