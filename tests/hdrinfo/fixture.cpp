/*
 * Builds GE header test files and runs hdrinfo on them. fillDistinct gives every field of a header
 * section a value drawn from its index and a salt, so a value in the report shows which field it
 * came from. rawHeader and imageHeader fill whole headers through hdrtest builders, writeTemp puts
 * the bytes in a per-process folder, and run feeds that path to runHdrinfo with captured streams.
 * A global gtest environment fixes the time zone before any test and deletes the folder after all
 * of them.
 */
#include "fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "hdr/hdr_files.h"
#include "hdrinfo/report.h"

namespace fixture {

namespace {

// Sample files of this process (tests may run in parallel processes).
std::filesystem::path tempDir() {
  // The process id in the folder name keeps test processes running in parallel from writing or
  // deleting each other's sample files.
  return std::filesystem::path(::testing::TempDir()) / ("hdrinfo_tests_" + std::to_string(getpid()));
}

// Time stamps print in local time: fix the zone for every test. The sample
// files go when the tests end.
class TestEnvironment : public ::testing::Environment {
 public:
  // tzset makes the C library reread TZ, so local-time stamps print as UTC and expected strings
  // need not depend on the machine's zone.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    // The error_code overload of remove_all reports failure there instead of throwing, and the
    // error is dropped, so a missing folder does not fail teardown.
    std::error_code ignored;
    std::filesystem::remove_all(tempDir(), ignored);
  }
};
// Registering during static initialisation installs the environment before main runs the tests;
// gtest takes ownership of the object it is given.
[[maybe_unused]] ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new TestEnvironment);

// The value starts with a readable tag, is padded with letters that cycle from its position, then
// is cut to n bytes. For idx 3, salt 1, n 10: "T1x3^q" is 6 bytes, then 'a'+(6+3)%26='j', then k,
// l, m, giving "T1x3^qjklm". An n below the tag's length truncates the tag.
std::string textValue(int idx, int salt, std::size_t n) {
  std::string s = "T" + std::to_string(salt) + "x" + std::to_string(idx) + "^q";
  while (s.size() < n) s.push_back(static_cast<char>('a' + (s.size() + static_cast<std::size_t>(idx)) % 26));
  s.resize(n);
  return s;
}

bool skipped(const char* name, const std::vector<std::string>& skip) {
  return std::find(skip.begin(), skip.end(), name) != skip.end();
}

}  // namespace

// Each field's location (offset, byte size, optional count) is looked up for the section's own
// version. Fields named in skip keep whatever the section already holds.
void fillDistinct(GESubSec& sec, const std::vector<FieldInfo>& fields, int salt, const std::vector<std::string>& skip) {
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const FieldInfo& f = fields[k];
    if (skipped(f.name, skip)) continue;
    const std::vector<int> where = f.loc(&sec.version);
    // A negative offset or a non-positive size means the field has no place in this version's
    // layout, so nothing is written.
    if (where.size() < 2 || where[0] < 0 || where[1] <= 0) continue;
    // The salt adds 1000 per section, so fields never share values across sections. For example,
    // salt 2 and field 5 give i = 2005, and an i16 field then holds -2305.
    const int i = static_cast<int>(k) + 1000 * salt;
    const int size = where[1];
    switch (f.kind) {
      case FieldKind::i16: {
        const auto v = static_cast<int16_t>(-(300 + i));
        sec.set<int16_t>(f.loc, &v);
        break;
      }
      case FieldKind::u16: {
        const auto v = static_cast<uint16_t>(40000 + i);
        sec.set<uint16_t>(f.loc, &v);
        break;
      }
      case FieldKind::i32:
      case FieldKind::i32_rev1:
      case FieldKind::len_rev1: {
        // Even at salt 11 with a few hundred fields, 1000 * i stays near 11 million, well inside
        // int32 range on top of the base.
        const int32_t v = 1000000000 + 1000 * i;
        sec.set<int32_t>(f.loc, &v);
        break;
      }
      case FieldKind::u32: {
        const uint32_t v = 3000000000u + static_cast<uint32_t>(i);
        sec.set<uint32_t>(f.loc, &v);
        break;
      }
      case FieldKind::i64: {
        const int64_t v = -(5000000000LL + i);
        sec.set<int64_t>(f.loc, &v);
        break;
      }
      case FieldKind::f32: {
        const float v = 1.25f + 0.5f * static_cast<float>(i);
        sec.set<float>(f.loc, &v);
        break;
      }
      case FieldKind::f64: {
        const double v = 2.125 + i;
        sec.set<double>(f.loc, &v);
        break;
      }
      // These kinds change width with the header revision, so the located byte size chooses which
      // type is written.
      case FieldKind::w16_32_13:
      case FieldKind::w16_32_gt13:
        if (size == 4) {
          const int32_t v = 70000 + i;
          sec.set<int32_t>(f.loc, &v);
        } else {
          const auto v = static_cast<int16_t>(-(300 + i));
          sec.set<int16_t>(f.loc, &v);
        }
        break;
      case FieldKind::w32_64_gt13:
        if (size == 8) {
          const int64_t v = 6000000000LL + i;
          sec.set<int64_t>(f.loc, &v);
        } else {
          const uint32_t v = 3100000000u + static_cast<uint32_t>(i);
          sec.set<uint32_t>(f.loc, &v);
        }
        break;
      case FieldKind::text:
        sec.set(f.loc, textValue(i, salt, static_cast<std::size_t>(size)));
        break;
      case FieldKind::f32a: {
        // The element count is the byte size divided by the element width. Any remainder is left
        // unwritten.
        std::vector<float> v(static_cast<std::size_t>(size) / 4);
        for (std::size_t j = 0; j < v.size(); ++j) v[j] = 0.5f + static_cast<float>(i) + 0.25f * static_cast<float>(j);
        sec.writebuf<float>(f.loc, v);
        break;
      }
      case FieldKind::f64a: {
        std::vector<double> v(static_cast<std::size_t>(size) / 8);
        for (std::size_t j = 0; j < v.size(); ++j) v[j] = 0.125 + i + static_cast<double>(j);
        sec.writebuf<double>(f.loc, v);
        break;
      }
      case FieldKind::i16a: {
        std::vector<int16_t> v(static_cast<std::size_t>(size) / 2);
        for (std::size_t j = 0; j < v.size(); ++j) v[j] = static_cast<int16_t>(-(i + 10 * static_cast<int>(j)));
        sec.writebuf<int16_t>(f.loc, v);
        break;
      }
      case FieldKind::u16a: {
        std::vector<uint16_t> v(static_cast<std::size_t>(size) / 2);
        for (std::size_t j = 0; j < v.size(); ++j) v[j] = static_cast<uint16_t>(50000 + i + static_cast<int>(j));
        sec.writebuf<uint16_t>(f.loc, v);
        break;
      }
      case FieldKind::keylist: {
        // The second word keeps a high bit set, so a signed reading of it would show as negative.
        const KeyList v{static_cast<uint32_t>(10 + i), 0x8000ABC0u + static_cast<uint32_t>(i)};
        sec.set<KeyList>(f.loc, &v);
        break;
      }
      case FieldKind::chantab: {
        std::vector<ChannelTableEntry> v(static_cast<std::size_t>(size) / kChannelTableEntrySize);
        for (std::size_t j = 0; j < v.size(); ++j) {
          ChannelTableEntry e{};
          // Entry 1 has no logical name and prints nothing.
          if (j != 1) std::snprintf(e.logicalCoilName, sizeof e.logicalCoilName, "Coil^%zu\x01", j);
          std::snprintf(e.clinicalCoilName, sizeof e.clinicalCoilName, "Clin%zu", j);
          e.coilParamUid = 4000000000u + static_cast<uint32_t>(j);
          e.coilConnector = -7 - static_cast<int32_t>(j);
          e.activeConfig = static_cast<uint32_t>(j);
          for (int m = 0; m < 32; ++m) e.channelMap[m] = static_cast<int16_t>(m + static_cast<int>(j));
          // One negative channel map entry in the first coil puts an unused-channel marker in the
          // table.
          if (j == 0) e.channelMap[5] = -1;
          v[j] = e;
        }
        sec.writebuf<ChannelTableEntry>(f.loc, v);
        break;
      }
      case FieldKind::strarr: {
        // Without a count in the location, one string is written. Each string is 31 copies of a
        // control byte, 0x12 plus its index, followed by a NUL, 32 bytes in all.
        const int count = where.size() > 2 ? where[2] : 1;
        std::vector<std::string> v;
        for (int j = 0; j < count; ++j) v.push_back(std::string(31, static_cast<char>(0x12 + j)) + '\0');
        sec.writebuf<std::string>(f.loc, v);
        break;
      }
    }
  }
}

// The five raw-header sections use salts 1 to 5. The slice count and acquisition table are set
// after filling, and tweak runs last, so a test can override any value.
std::string rawHeader(int rev, int order, const std::function<void(GERawHdr&)>& tweak) {
  return hdrtest::rawFileHeader(rev, order, [&](GERawHdr& h) {
    // The revision number is left out because the builder already sets it from rev. rhnslices is
    // left out because it is set to kSlices below and must match the table rows.
    fillDistinct(h.rdbHdr, RdbHdrLayout::allFields(), 1, {"rdbmRevisionNumber", "rhnslices"});
    fillDistinct(h.prescan, PrescanLayout::allFields(), 2);
    fillDistinct(h.exam, ExamLayout::allFields(), 3);
    fillDistinct(h.series, SeriesLayout::allFields(), 4);
    fillDistinct(h.mrImg, MRImgLayout::allFields(), 5);
    const uint16_t slices = kSlices;
    h.rdbHdr.setRhnslices(&slices);
    for (int s = 0; s < kSlices; ++s) {
      // s / 2 puts two slices in each pass, and the in-pass index is negative to keep it apart
      // from the other columns.
      const auto pass = static_cast<int16_t>(s / 2);
      const auto inPass = static_cast<int16_t>(-(s + 1));
      const auto transpose = static_cast<int16_t>(s + 10);
      const auto rotation = static_cast<int16_t>(s + 20);
      const uint32_t uid = 3000000000u + static_cast<uint32_t>(s);
      h.acqTab.setPass(&s, &pass);
      h.acqTab.setSliceInPass(&s, &inPass);
      h.acqTab.setTranspose(&s, &transpose);
      h.acqTab.setRotation(&s, &rotation);
      h.acqTab.setCoilConfigUID(&s, &uid);
      for (int k = 0; k < 3; ++k) {
        // The corner base is 100 per slice plus 10 per corner, so slice 2, corner 1 gives (210.5,
        // -211.25, 212).
        const float b = static_cast<float>(100 * s + 10 * k);
        h.acqTab.gwpt(&k, &s, {b + 0.5f, -(b + 1.25f), b + 2.0f});
      }
    }
    if (tweak) tweak(h);
  });
}

namespace {

// Control-header fields that the header output computes or identification needs.
const std::vector<std::string> kCtrlKept = {"magicNumber",
                                            "totalHeaderLength",
                                            "headerStructureVersion",
                                            "imageIdentDisplacement",
                                            "imageIdentLength",
                                            "unpackControlDisplacement",
                                            "unpackControlLength",
                                            "compressionControlDisplacement",
                                            "compressionControlLength",
                                            "histogramDisplacement",
                                            "histogramLength",
                                            "textPlaneDisplacement",
                                            "textPlaneLength",
                                            "graphicsPlaneDisplacement",
                                            "graphicsPlaneLength",
                                            "dataBaseHeaderDisplacement",
                                            "dataBaseHeaderLength",
                                            "userDataDisplacement",
                                            "userDataLength",
                                            "suiteDisplacement",
                                            "suiteLength",
                                            "examDisplacement",
                                            "examLength",
                                            "seriesDisplacement",
                                            "seriesLength",
                                            "imageDisplacement",
                                            "imageLength"};

void fillImage(GEImgHdr& h) {
  // The control header's displacement and length fields are skipped so that the builder's computed
  // values stay and the file can still be parsed.
  fillDistinct(h.imgCtrl, ImgCtrlLayout::allFields(), 6, kCtrlKept);
  fillDistinct(h.hist, HistLayout::allFields(), 7);
  fillDistinct(h.suite, SuiteLayout::allFields(), 8);
  fillDistinct(h.exam, ExamLayout::allFields(), 9);
  fillDistinct(h.series, SeriesLayout::allFields(), 10);
  fillDistinct(h.mrImg, MRImgLayout::allFields(), 11);
  // 8 bytes, one of them a \x02 control byte, plus 72 fill bytes make an 80-byte ident area.
  h.imageIdent = std::string("ID^area\x02", 8) + std::string(72, 'i');
  h.unpackControl = "unpack";
  // The explicit length keeps the leading NUL, so the area is not empty although its C-string
  // reading is.
  h.compressionControl = std::string("\0hidden", 7);
  h.textPlane = "text plane";
  h.graphicsPlane = "gfx\x7f";
  h.userData = "user data area";
}

}  // namespace

std::string imageHeader(int rev, int order, const std::function<void(GEImgHdr&)>& tweak) {
  auto fill = [&](GEImgHdr& h) {
    fillImage(h);
    if (tweak) tweak(h);
  };
  if (rev == 7) {
    // Revision 7 keeps its control header first and its areas behind the records.
    hdrtest::Rev7Areas areas;
    areas.userData = "user data area";
    return hdrtest::rev7ImageHeader(order, areas, fill);
  }
  return hdrtest::imageFileHeader(rev, order, fill);
}

std::string writeTemp(const std::string& name, const std::string& bytes) {
  const auto dir = tempDir();
  std::filesystem::create_directories(dir);
  const auto path = dir / name;
  // The trunc flag lets a test rewrite a name it used before with shorter contents.
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

int run(const std::string& path, std::string* out, std::string* err) {
  std::ostringstream o, e;
  // argv is null-terminated like a real main's, with the file path as the only argument after the
  // program name.
  const char* argv[] = {"hdrinfo", path.c_str(), nullptr};
  const int status = runHdrinfo(2, argv, o, e);
  // A null out or err simply drops that stream's text.
  if (out) *out = o.str();
  if (err) *err = e.str();
  return status;
}

// Splits on '\n' only. A final newline adds no empty last line, so "a\n\nb\n" gives {"a", "",
// "b"}, and an empty report gives no lines.
std::vector<std::string> lines(const std::string& report) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < report.size()) {
    const std::size_t nl = report.find('\n', start);
    if (nl == std::string::npos) {
      out.push_back(report.substr(start));
      break;
    }
    out.push_back(report.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

}  // namespace fixture
