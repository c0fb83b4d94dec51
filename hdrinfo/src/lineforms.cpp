/*
 * Turns decoded header values into report lines. Most printers write a label and a value, then
 * close the line with end; the ctime printers instead rely on the newline that std::ctime puts at
 * the end of its text. The name lookups and the helpers cleanField and unpackUid are used both
 * alone and inside the printers. upToNul bounds every read of a fixed field by its size, so a
 * field with no NUL is taken whole.
 */
#include "hdrinfo/lineforms.h"

#include <cstring>
#include <ctime>
#include <ios>

namespace lineform {

namespace {

// Collapse-image names by code; built before main, after the library's tables.
const std::vector<std::string> kCollapseNames = {
    "Unknown",           "Collapse",    "Magnitude",   "R/L",         "A/P",          "S/I",
    "Projection",        "Speed",       "Oblique magnitude", "Oblique R/L", "Oblique A/P", "Oblique S/I",
    "Oblique speed",     "Oblique collapse"};

// Up to the first NUL, or the whole field when it has none.
std::string upToNul(const char* p, std::size_t n) { return std::string(p, strnlen(p, n)); }

}  // namespace

// options tests these bits in table order, not bit order: a value of 5 (bits 0 and 2) prints " RC
// EG", because bit 2 is listed first. Each text starts with a space, so the names join directly
// after the label.
const ImagingOption kImagingOptionNames[20] = {
    {2, " RC"},  {3, " FC"},  {0, " EG"},  {6, " PG"},    {5, " ST"},    {7, " NP"},  {12, " PM"},
    {13, " SQ"}, {9, " RT"},  {10, " VB"}, {11, " ED"},   {4, " CL"},    {14, " CS"}, {15, " MP"},
    {16, " SQPIX"}, {17, " MT"}, {26, " EPI"}, {27, " TRF"}, {28, " Resp Trig"}, {29, " Full Train"}};

const char* byteOrderName(int code) {
  switch (code) {
    case 0: return "BigEndian";
    case 1: return "LittleEndian";
    default: return "<Unknown byte-order!>";
  }
}

// Most versions have two codes. Any code outside 0 to 15 gives an empty string, so the opening
// line then ends with the byte order and a bare slash.
const char* versionName(int code) {
  switch (code) {
    case 0: case 1: return "5x";
    case 2: return "8x";
    case 3: return "Lx (pre 11.0)";
    case 4: return "9x";
    case 5: case 6: return "11x";
    case 7: return "Lx 11 ximg";
    case 8: case 9: return "12x";
    case 10: case 11: return "14x";
    case 12: case 13: return "15x";
    case 14: case 15: return "20x";
    default: return "";
  }
}

// Only codes 0 to 13 have names. Anything else, negative values included, gives null, and collapse
// then prints the bare number.
const char* collapseName(int code) {
  if (code < 0 || code >= static_cast<int>(kCollapseNames.size())) return nullptr;
  return kCollapseNames[static_cast<std::size_t>(code)].c_str();
}

// The signed cast makes every byte from 0x80 up negative, so those bytes are replaced along with
// control bytes and 0x7F. For example, "A^B\0zz" becomes "A B": the text stops at the NUL, then
// '^' turns into a space.
std::string cleanField(const std::string& field) {
  std::string out = upToNul(field.data(), field.size());
  for (char& c : out) {
    if (static_cast<signed char>(c) <= 31 || c == 0x7F) {
      c = '_';
    } else if (c == '^') {
      c = ' ';
    }
  }
  return out;
}

// Each byte holds two digits, high nibble first. Nibble 11 becomes '.', and any other nonzero n
// becomes the character n+47, so 1 gives '0' and 10 gives '9'. A zero nibble ends the result at
// once, even halfway through a byte: 0x2B gives "1.", while 0x20 gives "1" and stops.
std::string unpackUid(const std::string& packed) {
  std::string out;
  out.reserve(packed.size() * 2);
  for (unsigned char byte : packed) {
    for (int code : {byte >> 4, byte & 0x0F}) {
      if (code == 0) return out;
      out.push_back(code == 11 ? '.' : static_cast<char>(code + 47));
    }
  }
  return out;
}

void text(std::ostream& os, const char* label, const std::string& field) {
  os << label << cleanField(field);
  end(os);
}

void rawText(std::ostream& os, const char* label, const std::string& field) {
  os << label;
  os.write(field.data(), static_cast<std::streamsize>(field.size()));
  end(os);
}

void rawTextBelow(std::ostream& os, const char* label, const std::string& field) {
  os << label;
  end(os);
  rawText(os, "     ", field);
}

void uid(std::ostream& os, const char* label, const std::string& packed) {
  os << label << unpackUid(packed);
  end(os);
}

// The text from std::ctime already ends in a newline, so end is not called here. A null result
// still gets a newline, so the line is closed either way.
void putCtime(std::ostream& os, const char* ctimeText) {
  if (ctimeText == nullptr) {
    os << '\n';
    return;
  }
  os << ctimeText;
}

void ctimeLine(std::ostream& os, const char* label, int32_t seconds) {
  const std::time_t t = seconds;
  os << label;
  putCtime(os, std::ctime(&t));
}

void stamp(std::ostream& os, const char* label, int32_t seconds) {
  os << label << "(" << seconds << ") ";
  const std::time_t t = seconds;
  putCtime(os, std::ctime(&t));
}

// The values alternate start and end. A trailing odd element has no partner and is left out, so
// five values give two lines.
void receiverPairs(std::ostream& os, const char* label, const std::vector<int16_t>& v) {
  os << label;
  end(os);
  for (std::size_t i = 0; i < v.size() / 2; ++i) {
    os << "  recs[" << i << "]: " << v[2 * i] << ", rece[" << i << "]: " << v[2 * i + 1];
    end(os);
  }
}

// Each receiver is weighted by 1/s², and its percentage is that weight over the sum of all counted
// weights; a deviation of exactly 0 or 1 is left out of both. With stdDev {1, 2, 4}, the weights
// are 0.25 and 0.0625 and the sum is 0.3125, so rec[1] shows 80% and rec[2] 20%. The sum covers
// the whole stdDev vector even when mean is shorter.
void noise(std::ostream& os, const char* label, const std::vector<float>& mean, const std::vector<float>& stdDev) {
  os << label;
  end(os);
  auto counts = [](float s) { return s != 0.0f && s != 1.0f; };
  double sum = 0.0;
  for (float s : stdDev) {
    if (counts(s)) sum += 1.0 / (static_cast<double>(s) * s);
  }
  const std::size_t n = std::min(mean.size(), stdDev.size());
  for (std::size_t i = 0; i < n; ++i) {
    const float s = stdDev[i];
    if (!counts(s)) continue;
    const double p = (1.0 / (static_cast<double>(s) * s)) * 100 / sum;
    os << " rec[" << i << "]: " << mean[i] << " +/- " << s << " (" << p << "%)";
    end(os);
  }
}

// Entries with an empty logical coil name are skipped but still counted, so the printed entry
// numbers can have gaps. The channel map prints at most 32 values and stops at the first -1.
void channelTable(std::ostream& os, const char* label, const std::vector<ChannelTableEntry>& entries) {
  os << label;
  end(os);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ChannelTableEntry& e = entries[i];
    const std::string name = upToNul(e.logicalCoilName, sizeof e.logicalCoilName);
    if (name.empty()) continue;
    os << "   Entry " << i << ":";
    end(os);
    os << "    The logicalCoilName of the active coil: " << cleanField(name);
    end(os);
    os << "    The clinicalCoilName of the active coil: "
       << cleanField(upToNul(e.clinicalCoilName, sizeof e.clinicalCoilName));
    end(os);
    os << "    A unique identifier based on coil parameters: " << e.coilParamUid;
    end(os);
    os << "    The coilConnector to which the active coil is " "connected: " << e.coilConnector;
    end(os);
    os << "    Indicates whether this config is used for active " "scanning: " << e.activeConfig;
    end(os);
    os << "    The channel translation map for this config: ";
    for (std::size_t j = 0; j < 32 && e.channelMap[j] != -1; ++j) {
      if (j) os << ", ";
      os << e.channelMap[j];
    }
    end(os);
  }
}

void keyList(std::ostream& os, const char* label, const KeyList& keys) {
  // std::dec puts the stream back to decimal; otherwise std::hex would stay in force for every
  // later number.
  os << label << "length: " << keys.length << ", data pointer value: " << "0x" << std::hex << keys.pointer
     << std::dec;
  end(os);
}

void referenceUids(std::ostream& os, const char* first, const char* second, const std::vector<std::string>& uids) {
  os << first << uids.size() << second;
  end(os);
  for (std::size_t i = 0; i < uids.size(); ++i) {
    os << "   (" << i << "): " << unpackUid(uids[i]);
    end(os);
  }
}

void options(std::ostream& os, const char* label, int32_t value) {
  os << label;
  // A zero prints " none" and no bit names. Bits missing from the table, such as 1 or 30, show up
  // only in the decimal value in parentheses.
  if (value == 0) os << " none";
  const uint32_t bits = static_cast<uint32_t>(value);
  for (const ImagingOption& opt : kImagingOptionNames) {
    if (bits & (uint32_t{1} << opt.bit)) os << opt.text;
  }
  os << " (" << value << ")";
  end(os);
}

void direction(std::ostream& os, const char* label, int32_t value) {
  os << label;
  if (value == 1) {
    os << "left/right (1)";
  } else if (value == 2) {
    os << "up/down (2)";
  }
  end(os);
}

void collapse(std::ostream& os, const char* label, int32_t value) {
  os << label << value;
  if (const char* name = collapseName(value)) os << " (" << name << ")";
  end(os);
}

void point(std::ostream& os, const char* label, const std::vector<float>& xyz) {
  os << label;
  for (std::size_t k = 0; k < 3; ++k) {
    if (k) os << ", ";
    os << (k < xyz.size() ? xyz[k] : -1.0f);
  }
  end(os);
}

}  // namespace lineform
