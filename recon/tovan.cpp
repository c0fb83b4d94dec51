// The run of tovan: command line, raw header decoding, driver dispatch.
#include "tovan.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "plan.h"
#include "rawlayout.h"

// ---------------------------------------------------------------------------
// Run parameters (start values are set by reset_run_parameters).
std::string pfile, outfile;
std::FILE* fin;
std::FILE* myfile2;
std::FILE* myfile3;
EpiParams* epi;
SwParams* sw;

int recotype, sptype, nslc;
std::int16_t rhnecho;
int necho, rhnframes, rhfrsize, nsamp, npix, ngrid, npixo2, rawimsize, ncoil, reps, nf2do,
    isl1, isl2, nl, N, loopmode, nprep, nbpi, etl, kzpat;
float gtype;
int nzout, sl3dig;

float gfov, gamp, gslew, dts, mapdt, spmaxband, Gamma, zoomf, dwin, dwini, b, gain, fermimout,
    fermimin, nfermiwout, nfermiwin, fermir;

float xoff, yoff;
int imrot, imtran, epi_imtran;
float b0, foffin, foff, wx, wy, w0;
int bmapflag, navc, nav0, domaxwell;
float rotmat[6];
int spdir1, spdir2;

int imgtyp;
float outscale;
int changescale, outfloat, noft, dopc, doshift, dofilter, combine, printflag, debug, noimgfiles,
    saveraw, headfudge;

std::string coilstr;
int usecoilstr;
std::vector<int> coilarray;
int usencoil, iusecoil, icoil, isl, iech, ifr;
std::int64_t offset, froffset;
int isl3d, ifbuf3d;

float mirtrev;
int tmin, optr, opte, opte2;
float slcthk, slcgap;
int tag, quipss, prepti, prepti1, tagthick;
float tagoffset;
int dif, dda, fsat, oppseq, pwpcasl, sechNSte, bgs_on, bgs_spatial, bgsn, bgsthick,
    nsfairtagthick, fair_slabsel, psat_on, postsat_on;
int mpsr1, mpsr2, mpstg, mpsfreq, apsr1, apsr2, apstg, apsfreq;
float rx[6];

float img[kImgMax][kImgMax][2];
float imgcomb[kImgMax][kImgMax];

void reset_run_parameters() {
  if (fin != nullptr) std::fclose(fin);
  fin = nullptr;
  myfile2 = myfile3 = nullptr;
  delete epi;
  epi = nullptr;
  delete sw;
  sw = nullptr;
  pfile.clear();
  outfile.clear();

  recotype = sptype = nslc = 0;
  rhnecho = 0;
  necho = rhnframes = rhfrsize = nsamp = npix = ngrid = npixo2 = rawimsize = ncoil = reps = 0;
  nf2do = isl1 = isl2 = nl = N = loopmode = nprep = nbpi = etl = kzpat = 0;
  gtype = 0;
  nzout = sl3dig = 0;

  gfov = gamp = gslew = dts = mapdt = spmaxband = 0;
  Gamma = 26747.52f;
  zoomf = 1.0f;
  dwin = 2.0f;
  dwini = 100.0f;
  b = 8.0f;
  gain = 1.0f;
  fermimout = 1.0f;
  fermimin = 3.0f;
  nfermiwout = 0.078125f;
  nfermiwin = 0.15625f;
  fermir = 0;

  xoff = yoff = 0;
  imrot = imtran = epi_imtran = 0;
  b0 = foffin = foff = wx = wy = w0 = 0;
  bmapflag = navc = nav0 = domaxwell = 0;
  for (float& r : rotmat) r = 0;
  spdir1 = spdir2 = 0;

  imgtyp = 1;
  outscale = 1.0f;
  changescale = outfloat = noft = 0;
  dopc = doshift = dofilter = combine = 1;
  printflag = 2;
  debug = 1;
  noimgfiles = 1;
  saveraw = headfudge = 0;

  coilstr.clear();
  usecoilstr = 0;
  coilarray.clear();
  usencoil = iusecoil = icoil = isl = iech = ifr = 0;
  offset = froffset = 0;
  isl3d = ifbuf3d = 0;

  mirtrev = 0;
  tmin = optr = opte = opte2 = 0;
  slcthk = slcgap = 0;
  tag = quipss = prepti = prepti1 = tagthick = 0;
  tagoffset = 0;
  dif = dda = fsat = oppseq = pwpcasl = sechNSte = bgs_on = bgs_spatial = bgsn = bgsthick = 0;
  nsfairtagthick = fair_slabsel = psat_on = postsat_on = 0;
  mpsr1 = mpsr2 = mpstg = mpsfreq = apsr1 = apsr2 = apstg = apsfreq = 0;
  for (float& r : rx) r = 0;

  std::memset(img, 0, sizeof img);
  std::memset(imgcomb, 0, sizeof imgcomb);
  reset_plan();
}

void fail_exit() {
  discard_written();  // a failed reconstruction leaves none of its images
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(1);
}

// ---------------------------------------------------------------------------
// Command line.

namespace {

// Decimal integer: leading blanks and a sign allowed, stops at the first
// non-digit, 0 without digits; saturates at the int range.
int read_int(const char* s) {
  char* end = nullptr;
  const long long v = std::strtoll(s, &end, 10);
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

double read_real(const char* s) { return std::strtod(s, nullptr); }

float to_float(double v) {
  if (v > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (v < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

struct Option {
  const char* name;
  bool takes_value;
};

// Tested in this order against every word.
constexpr Option kOptions[] = {
    {"-sl1", true},     {"-sl2", true},      {"-reps", true},       {"-b0map", true},
    {"-foffset", true}, {"-navc", true},     {"-imgtyp", true},     {"-npix", true},
    {"-zoomf", true},   {"-maxwell", true},  {"-print", true},      {"-noimgfiles", true},
    {"-float", false},  {"-noft", false},    {"-nocomb", false},    {"-scale", true},
    {"-headfudge", true}, {"-nopc", false},  {"-noshift", false},   {"-nofilter", false},
    {"-coil", true},    {"-nav0", false},    {"-saveraw", false},
};

void store_option(int index, const char* v) {
  switch (index) {
    case 0: {
      const long long n = read_int(v);
      isl1 = static_cast<int>(n - 1 < std::numeric_limits<int>::min() ? n : n - 1);
      break;
    }
    case 1: isl2 = read_int(v); break;
    case 2: nf2do = read_int(v); break;
    case 3: bmapflag = read_int(v); break;
    case 4: foffin = to_float(read_real(v)); break;
    case 5: navc = read_int(v); break;
    case 6: imgtyp = read_int(v); break;
    case 7: npix = read_int(v); break;
    case 8: {
      const double x = read_real(v);
      if (x == 0.0) {
        std::fflush(stdout);
        std::fprintf(stderr, "-zoomf %s is not allowed: the magnification factor must not be 0\n", v);
        fail_exit();
      }
      zoomf = to_float(1.0 / x);
      break;
    }
    case 9: domaxwell = read_int(v); break;
    case 10: printflag = read_int(v); break;
    case 11: noimgfiles = read_int(v); break;
    case 12: outfloat = 1; break;
    case 13: noft = 1; break;
    case 14: combine = 0; break;
    case 15:
      outscale = to_float(read_real(v));
      changescale = 1;
      break;
    case 16:
      headfudge = read_int(v);
      if (recotype == 1 && epi != nullptr) {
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
      if (o.takes_value) {
        if (i + 1 >= argc) {
          instructions(argv);
          fail_exit();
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
    fail_exit();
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

[[noreturn]] void coil_error(const std::string& msg) {
  std::fputs(msg.c_str(), stdout);
  fail_exit();
}

// Reads one decimal integer as scanf's %d does (blanks, sign, digits),
// saturating at the int range.
bool scan_int(const char*& p, int& out) {
  const char* s = p;
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
  bool neg = false;
  if (*s == '+' || *s == '-') neg = *s++ == '-';
  if (*s < '0' || *s > '9') return false;
  long long v = 0;
  for (; *s >= '0' && *s <= '9'; ++s)
    if (v <= 10000000000LL) v = v * 10 + (*s - '0');
  if (neg) v = -v;
  if (v > std::numeric_limits<int>::max()) v = std::numeric_limits<int>::max();
  if (v < std::numeric_limits<int>::min()) v = std::numeric_limits<int>::min();
  out = static_cast<int>(v);
  p = s;
  return true;
}

// Reads "%d<sep>%d" from s; returns how many numbers were read.
int scan_pair(const char* s, char sep, int& a, int& b) {
  if (!scan_int(s, a)) return 0;
  if (*s != sep) return 1;
  ++s;
  return scan_int(s, b) ? 2 : 1;
}

void take_coil(int n) {
  if (n <= 0) coil_error("coil numbers must be > 0\n");
  if (n > ncoil) coil_error(strprintf("coil numbers must be <= %d \n", ncoil));
  if (static_cast<int>(coilarray.size()) >= ncoil)
    coil_error(strprintf("too many coil numbers: at most %d\n", ncoil));
  coilarray.push_back(n - 1);
}

}  // namespace

// Receivers are numbered from 1 in the text and stored 0-based: either a
// range "first:last" or a list "c1,c2,...".
void parsecoil() {
  coilarray.clear();
  int first = 0, last = 0;
  if (scan_pair(coilstr.c_str(), ':', first, last) == 2) {
    if (first <= 0) coil_error("first coil number must be > 0\n");
    if (last > ncoil) coil_error(strprintf("last coil number must be <= %d\n", ncoil));
    if (last < first) coil_error("last coil number must be >= first coil number\n");
    for (int c = first; c <= last; ++c) coilarray.push_back(c - 1);
  } else {
    std::size_t pos = 0;
    for (;;) {
      int c1 = 0, c2 = 0;
      const int got = scan_pair(coilstr.c_str() + pos, ',', c1, c2);
      if (got <= 0) coil_error("Required syntax is of the form 1,2,3,4\n");
      take_coil(c1);
      if (got == 1) break;
      pos += c1 < 10 ? 2 : c1 < 100 ? 3 : 4;
      if (pos > coilstr.size()) pos = coilstr.size();
    }
  }
  usencoil = static_cast<int>(coilarray.size());
  std::printf("\n Coils: ");
  for (int c : coilarray) std::printf(" %d ", c);
  std::printf("\n");
}

// ---------------------------------------------------------------------------
// Raw header decoding.

namespace {

std::vector<unsigned char> hdrbuf;

bool is_pow2(int v) { return v > 0 && (v & (v - 1)) == 0; }

// Prints a refusal of a value beyond what the program can hold.
bool refuse(const std::string& msg) {
  std::fflush(stdout);
  std::fputs(msg.c_str(), stderr);
  return false;
}

// Values the program's storage cannot hold are refused before any
// reconstruction starts.
bool check_limits() {
  if (ncoil < 1)
    return refuse(strprintf("Receivers %d in the header are not allowed: at least 1 is needed\n",
                            ncoil));
  if (recotype == 0 || recotype == 2) {
    if (nl < 1 || nl > kMaxInterleaves)
      return refuse(strprintf("Interleaves %d in the header are not allowed: 1 to %d\n", nl,
                              kMaxInterleaves));
    if (nsamp > kMaxFrame)
      return refuse(strprintf("Frame length %d in the header is not allowed: at most %d samples\n",
                              nsamp, kMaxFrame));
    if (!is_pow2(rawimsize) || ngrid > kMaxGrid)
      return refuse(strprintf("Image size %d in the header is not allowed: a power of 2 up to %d "
                              "(gridding size at most %d)\n",
                              rawimsize, kMaxGrid / 2, kMaxGrid));
    if (!is_pow2(npix) || npix > kImgMax || npix > ngrid)
      return refuse(strprintf("Image size (-npix) %d is not allowed: a power of 2 up to %d and "
                              "at most the gridding size %d\n",
                              npix, kImgMax, ngrid));
  }
  return true;
}

}  // namespace

int open_files(char** argv, int argc) {
  parsearg(argv, argc, 0);
  pfile = argv[argc - 2];
  outfile = argv[argc - 1];

  fin = std::fopen(pfile.c_str(), "rb");
  if (fin == nullptr) {
    std::fflush(stdout);
    std::fprintf(stderr, "Can't open rawfile %s!\n", pfile.c_str());
    return 0;
  }
  hdrbuf.assign(RDB_HEADER_SIZE_BYTES, 0);
  if (std::fread(hdrbuf.data(), 1, hdrbuf.size(), fin) < hdrbuf.size()) std::puts("header too short!");
  const LeBytes h(hdrbuf);
  auto fint = [&](std::size_t off) { return sat_int(h.f32(off)); };  // float used as integer

  optr = h.i32(kRaw.image_pos + kRaw.optr);
  opte = h.i32(1212);
  opte2 = h.i32(1216);
  prepti = fint(1076);
  prepti1 = fint(1068);
  mirtrev = h.f32(224);
  slcthk = h.f32(kRaw.image_pos + kRaw.slcthk);
  slcgap = h.f32(256);
  tagthick = fint(1048);
  tagoffset = h.f32(1052);

  const double rev = mirtrev;
  const bool newlayout = rev >= 37.95;
  // Packed fields of the new layout: value = (v >> first) & mask.
  auto bits = [&](std::size_t off, int first, int width) {
    return (fint(off) >> first) & ((1 << width) - 1);
  };

  if (newlayout) {
    recotype = bits(252, 0, 4);
    sptype = bits(252, 4, 1);
    fsat = bits(252, 8, 1);
    tag = bits(1020, 0, 4);
    quipss = bits(1020, 4, 3);
    bgsn = bits(1020, 12, 3);
    tmin = fint(216);
    dda = fint(232);
    psat_on = bits(1028, 1, 1);
    bgs_on = bits(1028, 3, 1);
    bgs_spatial = bits(1028, 4, 1);
    postsat_on = bits(1028, 6, 1);
    fair_slabsel = bits(1028, 8, 1);
    bgsthick = fint(1080);
    nsfairtagthick = fint(1088);
    if (rev > 38.35) {
      oppseq = bits(252, 13, 2);
      pwpcasl = fint(1092);
      sechNSte = fint(1096);
    }
  } else {
    const double v = h.f32(216);
    recotype = sat_int(v);
    sptype = sat_int((v - recotype) * 10.0 + 0.5);
    tag = fint(1104);
    quipss = fint(1100);
    tmin = fint(292);
  }

  // Values decoded the same way for every type.
  const int rcv_first = h.i16(200);
  const int rcv_last = h.i16(202);
  const int hdr_ncoil = rcv_last - rcv_first + 1;
  const int hdr_ndx = newlayout ? bits(228, 0, 11) : fint(228);
  const int hdr_nl = newlayout ? bits(248, 0, 6) : fint(232);
  const int hdr_loopmode = newlayout ? bits(248, 6, 2) : fint(248);
  const int hdr_nprep = newlayout ? bits(1020, 7, 3) : fint(1108);
  const int hdr_reps = fint(220);

  switch (recotype) {
    case 0: {
      rhnframes = h.i16(74);
      xoff = h.f32(152);
      yoff = h.f32(156);
      npix = h.i16(110);
      ngrid = 2 * npix;
      rawimsize = npix;
      npixo2 = npix / 2;
      nslc = h.i16(68);
      rhnecho = h.i16(70);
      rhfrsize = h.u16(80);
      nsamp = rhfrsize;
      necho = rhnecho;
      ncoil = hdr_ncoil;
      gfov = h.f32(236);
      gamp = h.f32(240);
      gslew = h.f32(244);
      dts = h.f32(268);
      mapdt = h.f32(276);
      reps = hdr_reps;
      gtype = 0;
      N = hdr_ndx;
      nl = hdr_nl;
      loopmode = hdr_loopmode;
      nprep = hdr_nprep;
      int sense = 0, sptraj = 0;
      if (newlayout) {
        bmapflag = bits(248, 8, 3);
        sense = bits(248, 11, 4);
        sptraj = bits(248, 15, 4);
        spdir1 = bits(252, 5, 1);
        spdir2 = bits(252, 6, 1);
        dif = bits(252, 7, 1);
        spmaxband = h.f32(280);
      } else {
        bmapflag = fint(272);
        spmaxband = h.f32(288);
        if (rev > 35.65) {
          const int senseall = fint(1012);
          sense = senseall / 10;
          sptraj = senseall % 10;
        }
        if (rev < 35.55) {
          spdir1 = fint(1036);
          spdir2 = fint(1040);
          dif = -1;
        } else {
          const int spdirall = fint(1036);
          spdir1 = spdirall / 10;
          spdir2 = spdirall % 10;
          dif = fint(1040);
        }
      }
      if (rev > 35.65) {
        std::printf("******************************************\n");
        std::printf(" sense = %i    sptraj = %i\n", sense, sptraj);
        if (sense > 1) {
          std::printf(" WARNING! SENSE used: tovan cannot recon these data!\n");
          std::printf("******************************************\n\n");
        }
      }
      const long long bytes = 4LL * nl * nsamp;
      nbpi = bytes > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
             : bytes < std::numeric_limits<int>::min() ? std::numeric_limits<int>::min()
                                                       : static_cast<int>(bytes);
      if (bmapflag > 2) bmapflag = 0;
      if (nprep > reps) nprep = reps;
      break;
    }
    case 1: {
      epi = new EpiParams;
      EpiParams& e = *epi;
      e.ndx = hdr_ndx;
      e.ndy = sat_int(static_cast<double>(h.f32(236)) - 1.0);
      e.oscan = fint(244);
      e.skip = fint(240);
      e.reps = h.i16(74);
      e.ncoil = hdr_ncoil;
      e.nslc = h.i16(68);
      e.necho = h.i16(70);
      e.frsize = h.u16(80);
      e.nl = hdr_nl;
      e.loopmode = hdr_loopmode;
      e.nprep = hdr_nprep;
      e.xoff = h.f32(152);
      e.yoff = h.f32(156);
      e.headfudge = 0;
      e.fp = fin;
      if (printflag > 0)
        std::printf("oscan=%i ndx=%i ndy=%i skip=%i\n", e.oscan, e.ndx, e.ndy, e.skip);
      nslc = e.nslc;
      reps = e.reps;
      necho = e.necho;
      xoff = e.xoff;
      yoff = e.yoff;
      ncoil = e.ncoil;
      gfov = 24.0f;
      break;
    }
    case 2: {
      dts = h.f32(268);
      nslc = h.i16(68);
      rhnecho = h.i16(70);
      gfov = h.f32(236);
      gamp = h.f32(240);
      gslew = h.f32(244);
      kzpat = fint(276);
      rhfrsize = h.u16(80);
      rhnframes = h.i16(74);
      ncoil = hdr_ncoil;
      rawimsize = h.i16(110);
      xoff = h.f32(152);
      yoff = h.f32(156);
      reps = hdr_reps;
      N = hdr_ndx;
      nl = hdr_nl;
      loopmode = hdr_loopmode;
      nprep = hdr_nprep;
      if (newlayout) {
        etl = bits(248, 8, 3);
        dif = bits(252, 7, 1);
        spmaxband = h.f32(280);
      } else {
        etl = fint(272);
        spmaxband = h.f32(288);
        dif = fint(1040);
      }
      npix = rawimsize;
      npixo2 = npix / 2;
      ngrid = 2 * npix;
      nsamp = rhfrsize;
      const long long bytes = 4LL * nl * nsamp;
      nbpi = bytes > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
             : bytes < std::numeric_limits<int>::min() ? std::numeric_limits<int>::min()
                                                       : static_cast<int>(bytes);
      gtype = 0;
      necho = 1;
      spdir1 = 0;
      bmapflag = 0;
      if (nprep > reps) nprep = reps;
      if (printflag > 0) std::printf("etl=%i nslc=%i kzpat=%i \n", etl, nslc, kzpat);
      break;
    }
    case 8: {
      sw = new SwParams;
      SwParams& s = *sw;
      s.ndx = hdr_ndx;
      s.ndy = fint(236);
      s.xoscan = hdr_nl;
      s.oscan = fint(240);
      s.reps = hdr_reps;
      s.ncoil = hdr_ncoil;
      s.nslc = h.i16(68);
      s.necho = h.i16(70);
      s.peorder = fint(244);
      s.loopmode = hdr_loopmode;
      s.nprep = hdr_nprep;
      s.phases = newlayout ? bits(228, 11, 5) : fint(280);
      s.shots = newlayout ? bits(228, 16, 5) : fint(284);
      s.xoff = h.f32(152);
      s.yoff = h.f32(156);
      s.headfudge = 0;
      s.fp = fin;
      if (printflag > 0) std::printf("oscan=%i ndx=%i ndy=%i \n", s.oscan, s.ndx, s.ndy);
      nslc = s.nslc;
      reps = s.reps;
      xoff = s.xoff;
      yoff = s.yoff;
      necho = s.necho;
      ncoil = s.ncoil;
      gfov = 24.0f;
      break;
    }
    default:
      std::printf("\nSorry, I don't recognize this data file \n");
      return 0;
  }

  imrot = h.i16(176);
  imtran = h.i16(178);
  b0 = static_cast<float>(2.0 * M_PI * (0.1 * h.i32(424)) / static_cast<double>(Gamma));
  isl1 = 0;
  isl2 = h.i16(68);
  epi_imtran = 1;
  nf2do = hdr_reps;
  foffin = 0;
  if (h.i32(860) > 0) imgtyp = h.i32(860);

  parsearg(argv, argc, 1);

  if (doshift == 0) {
    xoff = yoff = 0;
    if (epi != nullptr) epi->xoff = epi->yoff = 0;
    if (sw != nullptr) sw->xoff = sw->yoff = 0;
  }

  if (!check_limits()) return 0;

  coilarray.clear();
  coilarray.reserve(static_cast<std::size_t>(ncoil));
  if (usecoilstr) {
    parsecoil();
  } else {
    for (int c = 0; c < ncoil; ++c) coilarray.push_back(c);
    usencoil = ncoil;
  }

  mpsr1 = h.i32(412);
  mpsr2 = h.i32(416);
  mpstg = h.i32(420);
  mpsfreq = h.i32(424);
  apsr1 = h.i32(428);
  apsr2 = h.i32(432);
  apstg = h.i32(436);
  apsfreq = h.i32(440);
  static constexpr int kRotmatOffsets[6] = {1148, 1152, 1164, 1168, 1180, 1184};
  for (int i = 0; i < 6; ++i) rotmat[i] = h.f32(kRotmatOffsets[i]);
  foff = foffin;

  if (printflag > 0) {
    std::printf(" mpsR1=%d mpsR2=%d mpsTG=%d mpsFREQ=%d\n", mpsr1, mpsr2, mpstg, mpsfreq);
    std::printf(" apsR1=%d apsR2=%d apsTG=%d apsFREQ=%d\n", apsr1, apsr2, apstg, apsfreq);
    std::printf("\n nsamp = %d    nl = %d  ncoil = %d\n", h.u16(80), hdr_nl, hdr_ncoil);
    std::printf(" nslices = %d   nechoes = %d   reps = %d\n", h.i16(68), h.i16(70), hdr_reps);
    std::printf(" loopmode=%i nprep=%i\n", hdr_loopmode, hdr_nprep);
    std::printf(" spdir1 = %d    spdir2 = %d\n", spdir1, spdir2);
    std::printf(" tmin = %d (us)\n", tmin);
  }
  if (debug) {
    std::printf(" rhnframes=%i, rhfrsize=%i\n", h.i16(74), h.u16(80));
    std::printf("\nRDB_HEADER_SIZE_BYTES = %i\n", RDB_HEADER_SIZE_BYTES);
    std::printf("xoff = %f yoff = %f\n", static_cast<double>(xoff), static_cast<double>(yoff));
  }
  rhfrsize = h.u16(80);
  rhnframes = h.i16(74);
  return 1;
}

// ---------------------------------------------------------------------------
// The run.

namespace {

struct Driver {
  int type;
  const char* what;
  void (*fn)();
};

}  // namespace

int tovan_main(int argc, char** argv) {
  reset_run_parameters();
  if (!open_files(argv, argc)) fail_exit();
  check_selection();

  const Driver drivers[] = {
      {0, "spiral 2D", spiral2d},
      {1, "EPI", epi2d},
      {2, "spiral 3D", spiral3d},
      {8, "spin-warp", spinwarp2d},
  };
  for (const Driver& d : drivers) {
    if (d.type != recotype) continue;
    if (recotype == 1 && !changescale) outscale = 0.1f;
    if (d.fn == nullptr) {
      std::fflush(stdout);
      std::fprintf(stderr,
                   "Reconstruction of %s data (type %d) is not available in this build of tovan\n",
                   d.what, d.type);
      fail_exit();
    }
    d.fn();
    finish_reconstruction();
  }
  if (!writebrik()) fail_exit();
  std::printf("\nDone!!\n");
  std::fflush(stdout);
  return 0;
}
