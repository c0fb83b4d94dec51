// The run of tovan: command line, raw header decoding, driver dispatch.
#include "tovan.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "checks.h"
#include "datatypes.h"
#include "decode.h"
#include "epi.h"
#include "failure.h"
#include "headersize.h"
#include "numeric.h"
#include "outputs.h"
#include "params.h"
#include "placement.h"
#include "rawio.h"
#include "rawlayout.h"
#include "rdbfields.h"
#include "readrx.h"
#include "shell.h"
#include "spiral.h"
#include "sw.h"
#include "write_image.h"
#include "writebrik.h"

// ---------------------------------------------------------------------------
// Command line.

namespace {

// What an option takes after its name.
enum class Takes { nothing, whole, real, text };

// An option, its value and the range of the value (bounds included).  A
// whole number must be the whole word (leading blanks and a sign allowed);
// a real number too, and it must be finite as the float the run keeps.
// The ranges are the plain ones; the slices, repetitions and image size
// that depend on the raw file are checked against it with the selection
// (check_selection, check_limits).
struct Option {
  const char* name;
  Takes takes;
  double lo, hi;
  const char* meaning;  // "not <meaning>" in a refusal
};

constexpr double kIntLo = std::numeric_limits<int>::min();
constexpr double kIntHi = std::numeric_limits<int>::max();
constexpr double kFloatMax = std::numeric_limits<float>::max();

// Tested in this order against every word.  A value takes every whole
// number (or finite float) unless a row says why a value outside its range
// would give an undefined or blank result.  The switches take any whole
// number, 0 off and anything else on; -print is compared as > 0 and > 1;
// -b0map keeps any whole number, as the header's mode is not limited when
// given as an option.
constexpr Option kOptions[] = {
    // isl1 = n - 1: INT_MIN would overflow.
    {"-sl1", Takes::whole, kIntLo + 1, kIntHi, "a slice number"},
    {"-sl2", Takes::whole, kIntLo, kIntHi, "a slice number"},
    {"-reps", Takes::whole, kIntLo, kIntHi, "a number of repetitions"},
    {"-b0map", Takes::whole, kIntLo, kIntHi, "a field-map mode"},
    {"-foffset", Takes::real, -kFloatMax, kFloatMax, "a frequency offset in Hz"},
    {"-navc", Takes::whole, kIntLo, kIntHi, "a navigator switch"},
    // Bits beyond 1, 2, 4, 8 and 16 name no image kind.
    {"-imgtyp", Takes::whole, 0, 31, "a set of image kinds"},
    // A power of 2 from 2 to 256, checked with the header's limits.
    {"-npix", Takes::whole, kIntLo, kIntHi, "an image size"},
    // Beyond 16 either way the image would hold the object in a few pixels,
    // or a few pixels' worth of it.
    {"-zoomf", Takes::real, 1.0 / 16, 16, "a magnification factor"},
    {"-maxwell", Takes::whole, kIntLo, kIntHi, "a Maxwell correction switch"},
    {"-print", Takes::whole, kIntLo, kIntHi, "a print level"},
    {"-noimgfiles", Takes::whole, kIntLo, kIntHi, "an image file removal switch"},
    {"-float", Takes::nothing, 0, 0, ""},
    {"-noft", Takes::nothing, 0, 0, ""},
    {"-nocomb", Takes::nothing, 0, 0, ""},
    // 0 (or a number that rounds to 0 as a float) is refused apart.
    {"-scale", Takes::real, -kFloatMax, kFloatMax, "an output scale"},
    {"-headfudge", Takes::whole, kIntLo, kIntHi, "a head fudge value"},
    {"-nopc", Takes::nothing, 0, 0, ""},
    {"-noshift", Takes::nothing, 0, 0, ""},
    {"-nofilter", Takes::nothing, 0, 0, ""},
    {"-coil", Takes::text, 0, 0, ""},
    {"-nav0", Takes::nothing, 0, 0, ""},
    {"-saveraw", Takes::nothing, 0, 0, ""},
};

// A bound as the refusal prints it: whole numbers in full.
std::string bound(const Option& o, double v) {
  return o.takes == Takes::whole ? strprintf("%.0f", v) : strprintf("%g", v);
}

// The value word of option o as read, a number inside its range; anything
// else ends the run, naming the option and the word.  A real value is
// checked as the float the run keeps.
double option_value(const Option& o, const char* word) {
  char* end = nullptr;
  // Beyond the 64-bit range strtoll saturates, which the range refuses.
  const double read = o.takes == Takes::whole
                          ? static_cast<double>(std::strtoll(word, &end, 10))
                          : std::strtod(word, &end);
  if (end == word || *end != '\0')
    fail("%s '%s' is not allowed: it is not %s\n", o.name, word,
         o.takes == Takes::whole ? "a whole number" : "a number");
  const double kept = o.takes == Takes::real ? static_cast<double>(to_float(read)) : read;
  if (!std::isfinite(kept))  // 1e39 is not finite as a float
    fail("%s %s is not allowed: it reads as %g, which is not a finite number\n", o.name, word,
         kept);
  if (!(kept >= o.lo && kept <= o.hi))
    fail("%s %s is not allowed: not %s, expected %s to %s\n", o.name, word, o.meaning,
         bound(o, o.lo).c_str(), bound(o, o.hi).c_str());
  return read;
}

int whole_value(int index, const char* word) {
  return static_cast<int>(option_value(kOptions[index], word));
}

float real_value(int index, const char* word) {
  return to_float(option_value(kOptions[index], word));
}

void store_option(int index, const char* v) {
  switch (index) {
    case 0: isl1 = whole_value(index, v) - 1; break;
    case 1: isl2 = whole_value(index, v); break;
    case 2: nf2do = whole_value(index, v); break;
    case 3: bmapflag = whole_value(index, v); break;
    case 4: foffin = real_value(index, v); break;
    case 5: navc = whole_value(index, v); break;
    case 6: imgtyp = whole_value(index, v); break;
    case 7:
      npix = whole_value(index, v);
      npixset = 1;
      break;
    case 8: zoomf = to_float(1.0 / option_value(kOptions[index], v)); break;
    case 9: domaxwell = whole_value(index, v); break;
    case 10: printflag = whole_value(index, v); break;
    case 11: noimgfiles = whole_value(index, v); break;
    case 12: outfloat = 1; break;
    case 13: noft = 1; break;
    case 14: combine = 0; break;
    case 15:
      outscale = real_value(index, v);
      if (outscale == 0.0f)
        fail("-scale %s is not allowed: it reads as 0, and every image would be 0\n", v);
      changescale = 1;
      break;
    case 16:
      headfudge = whole_value(index, v);
      if (is_type(DataType::epi_2d) && epi != nullptr) {
        epi->headfudge = headfudge;
        std::printf("epi->headfudge=%i\n", epi->headfudge);
      }
      break;
    case 17: dopc = 0; break;
    case 18: doshift = 0; break;
    case 19: dofilter = 0; break;
    case 20:
      coilstr = v;
      usecoilstr = 1;
      break;
    case 21: nav0 = 1; break;
    case 22: saveraw = 1; break;
    default: break;
  }
}

}  // namespace

// One pass over the words after the program name.  Every option of the table
// is tested against the current word by its own length (so longer words that
// begin with an option count as it); a value option moves the position to its
// value, which the remaining tests of the round then see.  Value options
// count 2, flags 1.
int parsearg(char** argv, int argc, int setflag) {
  int count = 0;
  int i = 1;
  while (i < argc) {
    for (int t = 0; t < static_cast<int>(std::size(kOptions)); ++t) {
      const Option& o = kOptions[t];
      if (std::strncmp(argv[i], o.name, std::strlen(o.name)) != 0) continue;
      if (o.takes != Takes::nothing) {
        if (i + 1 >= argc) {
          instructions(argv);
          fail("The option %s has no value: the run stopped\n", argv[i]);
        }
        ++i;
        count += 2;
      } else {
        count += 1;
      }
      if (setflag) store_option(t, argv[i]);
    }
    ++i;
  }
  if (argc - count <= 2) {
    instructions(argv);
    fail("The command line needs a raw file and an output base name after the options: the run "
         "stopped\n");
  }
  return count;
}

void instructions(char** argv) {
  static const char* const kLines[] = {
      "\nOptions: -sl1 n [1]        Start slice to reconstruct",
      "         -sl2 n [all]      End slice to reconstruct",
      "         -reps n [all]     Number of repetitions to reconstruct",
      "         -b0map n [header] 1=shim correction 0=no",
      "         -foffset n [0]    Freq_offset(Hz) [overwritten if b0map=1]",
      "         -navc n [0]       1=navigator correction 0=no",
      "         -imgtyp n [1]     Bit map: 1=mag, 2=phase, 4=real(I), 8=imag(Q)",
      "         -npix n [header]  Reconstruction size [power of 2]",
      "         -zoomf n [1]      Magnification factor",
      "         -maxwell n [1]    1=maxwell field correction 0=no",
      "         -print n [2]      2=all 1=header info 0=none",
      "         -noft [do FT]     Don't do FT (show K-space data)",
      "         -nocomb [RMS]     Don't combine multi coil data",
      "         -coil             Indicate which coils to reconstruct",
      "                           Syntax:  -coil first:last  OR  -coil coil1,coil2,coil3",
      "                           Example: -coil 1:8    OR -coil 1,2,5  ",
      "         -float            Output data in float format",
      "         -scale n [spiral: 1. epi: 0.1]     Output data scale factor for imgtype:mag,real,imag",
      "         -noimgfiles n [0] 0=output image files, output BRIK 1=delete images files, output BRIK",
      "         -nopc [dopc]      Don't do EPI phase correction",
      "         -noshift [doshift] Don't do in-plane shift",
      "         -nofilter [dofilter] Don't do fermi filtering",
      "         -nav0 [no nav]    Crude K=0 point navigator for multishot 2D spiral",
      "         -saveraw [no raw] Save raw files",
  };
  std::printf("\nGeneral reconstruction for mirt spiral data with diffusion.");
  std::printf("\nUsage: %s [options] raw_file out_file\n", argv != nullptr && argv[0] ? argv[0] : "");
  for (const char* line : kLines) std::printf("%s\n", line);
  std::printf("This is source rev %s\n", kVersion);
}

namespace {

// The lines of a refused -coil list on standard output; scripts look for
// them.  A line ends with "\n"; "coil numbers must be <= %d \n" keeps the
// space before it.
constexpr const char* kFirstAboveZero = "first coil number must be > 0\n";
constexpr const char* kLastAtMost = "last coil number must be <= %d\n";
constexpr const char* kLastNotBelowFirst = "last coil number must be >= first coil number\n";
constexpr const char* kSyntaxLine = "Required syntax is of the form 1,2,3,4\n";
constexpr const char* kAboveZero = "coil numbers must be > 0\n";
constexpr const char* kAtMost = "coil numbers must be <= %d \n";

// Refuses the -coil list: `line` (none when empty) on standard output, then
// the reason on standard error, naming `word` and what is wrong with it.
[[noreturn]] void coil_error(const std::string& line, const std::string& word,
                             const std::string& why) {
  std::fputs(line.c_str(), stdout);
  fail("The -coil list '%s' was refused: '%s' %s; the run stopped\n", coilstr.c_str(),
       word.c_str(), why.c_str());
}

// The reason for a receiver number the raw file does not have.
std::string absent(const std::string& number) {
  return strprintf("names receiver %s, which the raw file does not have: it has receivers 1 to %d",
                   number.c_str(), ncoil);
}

// Whether the text begins with a number as a C reader of "%d" takes it
// (blanks, a sign, then a digit): when it does not, the list holds no
// number where the first one stands, and its refusal prints the syntax line.
bool begins_with_number(const std::string& text) {
  std::size_t i = text.find_first_not_of(" \t\n\v\f\r");
  if (i != std::string::npos && (text[i] == '+' || text[i] == '-')) ++i;
  return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

enum class Receiver { not_a_number, number, beyond_int };

// A receiver number written in full: decimal digits (leading zeros
// allowed), a minus sign allowed before them (a number below 1, which no
// file has).  A number beyond the int range is beyond_int, a receiver no
// file has; its digits are never kept modulo a power of 2, which could turn
// it into a receiver the file has.  The int range reaches one further below
// 0 than above it: -2147483648 is a number.
Receiver receiver_number(const std::string& word, int& out) {
  const std::size_t digits = !word.empty() && word[0] == '-' ? 1 : 0;
  if (word.size() == digits || word.find_first_not_of("0123456789", digits) != std::string::npos)
    return Receiver::not_a_number;
  const long long largest = digits ? -static_cast<long long>(std::numeric_limits<int>::min())
                                   : std::numeric_limits<int>::max();
  long long v = 0;
  for (std::size_t i = digits; i < word.size(); ++i) {
    v = v * 10 + (word[i] - '0');
    if (v > largest) return Receiver::beyond_int;
  }
  out = static_cast<int>(digits ? -v : v);
  return Receiver::number;
}

}  // namespace

// Receivers are numbered from 1 in the text and stored 0-based: either one
// range "first:last" with first <= last, or a list "c1,c2,..." of distinct
// receivers.  Each number is written in full, in decimal digits.  The range
// is checked as first > 0, then last <= ncoil, then last >= first, which
// together keep both ends in 1 to ncoil.
void parsecoil() {
  coilarray.clear();
  const std::string& text = coilstr;
  const std::string lead_line = begins_with_number(text) ? "" : kSyntaxLine;
  if (const std::size_t colon = text.find(':');
      colon != std::string::npos && text.find(',') == std::string::npos) {
    const std::string first_word = text.substr(0, colon), last_word = text.substr(colon + 1);
    int first = 0, last = 0;
    const Receiver ra = receiver_number(first_word, first), rb = receiver_number(last_word, last);
    if (ra == Receiver::not_a_number || rb == Receiver::not_a_number)
      coil_error(lead_line, text,
                 "is not a range: a range is first:last, two receiver numbers in decimal digits");
    if (ra == Receiver::beyond_int) coil_error("", text, absent(first_word));
    if (first < 1) coil_error(kFirstAboveZero, text, absent(first_word));
    if (rb == Receiver::beyond_int) coil_error("", text, absent(last_word));
    if (last > ncoil) coil_error(strprintf(kLastAtMost, ncoil), text, absent(last_word));
    if (last < first)
      coil_error(kLastNotBelowFirst, text,
                 "is out of order: the first receiver of a range must not be above the last");
    for (int c = first; c <= last; ++c) coilarray.push_back(c - 1);
  } else {
    std::size_t from = 0;
    for (;;) {
      const std::size_t comma = std::min(text.find(',', from), text.size());
      const std::string word = text.substr(from, comma - from);
      if (word.empty()) {
        std::fputs(lead_line.c_str(), stdout);
        fail("The -coil list '%s' was refused: it has an empty entry (a list is receiver numbers "
             "separated by commas); the run stopped\n",
             text.c_str());
      }
      int c = 0;
      switch (receiver_number(word, c)) {
        case Receiver::not_a_number:
          coil_error(lead_line, word,
                     word.find(':') != std::string::npos
                         ? "is a range inside a list: a range stands alone"
                         : "is not a receiver number: a number is decimal digits only");
        case Receiver::beyond_int: coil_error("", word, absent(word));
        case Receiver::number:
          if (c < 1) coil_error(kAboveZero, word, absent(word));
          if (c > ncoil) coil_error(strprintf(kAtMost, ncoil), word, absent(word));
          break;
      }
      if (std::find(coilarray.begin(), coilarray.end(), c - 1) != coilarray.end())
        coil_error("", word, strprintf("repeats receiver %d, which the list names already", c));
      coilarray.push_back(c - 1);
      if (comma == text.size()) break;
      from = comma + 1;
    }
  }
  usencoil = static_cast<int>(coilarray.size());
  std::printf("\n Coils: ");
  for (int c : coilarray) std::printf(" %d ", c);
  std::printf("\n");
}

// ---------------------------------------------------------------------------
// Setup: the raw file, its header (decode.cpp) and the options.

namespace {

// -noshift: no in-plane shift, in the parameter blocks too.  The readout
// offset of spin-warp data is no shift that the run makes: the scanner made
// it, the data hold a field of view centred there whatever the options say,
// so it stays for the volume's extents.
void drop_shift() {
  if (!shift_use(ShiftAxis::x).carried) xoff = 0;
  if (!shift_use(ShiftAxis::y).carried) yoff = 0;
  if (epi != nullptr) epi->xoff = epi->yoff = 0;
  if (sw != nullptr) sw->yoff = 0;
}

// The receivers to reconstruct: the -coil list, or every receiver.
void make_coil_list() {
  coilarray.clear();
  coilarray.reserve(static_cast<std::size_t>(ncoil));
  if (usecoilstr) {
    parsecoil();
  } else {
    for (int c = 0; c < ncoil; ++c) coilarray.push_back(c);
    usencoil = ncoil;
  }
}

}  // namespace

// Setup of the run: names, raw file, header decoding, options, coil list.
int open_files(char** argv, int argc) {
  parsearg(argv, argc, 0);
  pfile = argv[argc - 2];
  outfile = argv[argc - 1];

  bool not_regular = false;
  fin = open_raw_file(pfile, &not_regular);
  if (fin == nullptr) {
    if (not_regular)
      report("The raw file %s is not a regular file\n", pfile.c_str());
    else
      report("Can't open rawfile %s!\n%s: %s\n", pfile.c_str(), pfile.c_str(),
             std::strerror(errno));
    return 0;
  }
  // A file of another header size, or too short to hold a header, is refused
  // before its header is read.
  bool own_revision = false;
  if (!check_raw_revision(&own_revision)) return 0;
  const std::vector<unsigned char> hdr = read_raw_header(fin);
  const LeBytes h(hdr);
  // Every value is checked as it is read: a value outside its range ends
  // the run here, before any file is written.
  HeaderCounts counts;
  if (!decode_header(h, counts)) return 0;
  // The volume notes take the prescription from these bytes: the raw file is
  // not read again by name, so nothing done to it during the run changes it.
  rx = prescription_from_header(hdr);
  if (!check_header_size(own_revision)) return 0;

  parsearg(argv, argc, 1);

  if (doshift == 0) drop_shift();
  // The values whose use the options decide (shift, field map).
  if (!check_spiral_grid()) return 0;
  rdb::check_deferred();
  if (!check_limits()) return 0;
  // The grid of the window -npix chooses (twice the header's size without).
  if (is_spiral()) ngrid = spiral_grid_size();
  if (!check_raw_data_size(counts.rawsize)) return 0;
  make_coil_list();

  decode_prescan_and_rotation(h);
  foff = foffin;
  print_header_parameters(counts);
  rhfrsize = counts.frsize;
  rhnframes = counts.frames;
  return 1;
}

// ---------------------------------------------------------------------------
// The run.

int tovan_main(int argc, char** argv) {
  // A write beyond the file size limit (ulimit -f) then fails with EFBIG
  // ("File too large") and the run cleans up as after any failed write,
  // instead of being killed with its files left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  reset_run_parameters();
  if (!open_files(argv, argc)) fail_exit();
  check_selection();

  if (data_type() == DataType::epi_2d && !changescale) outscale = 0.1f;
  const float scale = outscale;  // the run's -scale; the drivers may scale it further
  switch (data_type()) {
    case DataType::spiral_2d: spiral2d(); break;
    case DataType::epi_2d: epi2d(); break;
    case DataType::spiral_3d: spiral3d(); break;
    case DataType::spin_warp: spinwarp2d(); break;
    default: break;
  }
  // Images that are all 0 (or that the 16-bit conversion left all 0) from
  // raw samples that are not are no result: the run fails and its files go.
  if (const std::string blank = blank_run_report(sixteen_bit_tally(), scale, nonzero_sample_read());
      !blank.empty())
    fail("%s\n", blank.c_str());
  finish_reconstruction();
  if (!writebrik()) fail_exit();
  // Clamped 16-bit values are kept, and reported once, with a -scale that fits.
  const std::string clamping = clamp_report(sixteen_bit_tally(), scale);
  if (!clamping.empty()) report("%s\n", clamping.c_str());
  std::printf("\nDone!!\n");
  // A log that could not be written ends the run with status 1, without the
  // failure clean-up: the images and volumes made are complete and stay.
  return close_stdout() ? 0 : 1;
}
