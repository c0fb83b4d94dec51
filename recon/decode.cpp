// Raw header decoding: every value is read through a named entry of
// rdbfields.h, the fixed ones from kFixed and the others from the table of
// the revision's band.
#include "decode.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "datatypes.h"
#include "epi.h"
#include "failure.h"
#include "numeric.h"
#include "params.h"
#include "rdbfields.h"
#include "sw.h"

namespace rdb {

int read(const LeBytes& h, const IntField& f) {
  const auto fint = [&] { return sat_int(h.f32(f.offset)); };
  switch (f.store) {
    case Store::absent: return 0;
    case Store::constant: return f.value;
    case Store::i16: return h.i16(f.offset);
    case Store::u16: return h.u16(f.offset);
    case Store::i32: return h.i32(f.offset);
    case Store::fint: return fint();
    case Store::bits: return (fint() >> f.first) & ((1 << (f.last - f.first + 1)) - 1);
    case Store::tens: return fint() / 10;
    case Store::units: return fint() % 10;
    case Store::first_decimal: {
      const double v = h.f32(f.offset);
      return sat_int((v - sat_int(v)) * 10.0 + 0.5);
    }
  }
  return 0;
}

float read(const LeBytes& h, const FloatField& f) { return h.f32(f.offset); }

void take(int& dst, const LeBytes& h, const IntField& f) {
  if (f.store != Store::absent) dst = read(h, f);
}

}  // namespace rdb

namespace {

using rdb::kFixed;
using rdb::read;
using rdb::take;

// Values read from every header, whatever its revision.
void decode_every_header(const LeBytes& h) {
  optr = read(h, kFixed.optr);
  opte = read(h, kFixed.opte);
  opte2 = read(h, kFixed.opte2);
  prepti = read(h, kFixed.prepti);
  prepti1 = read(h, kFixed.prepti1);
  mirtrev = read(h, kFixed.mirtrev);
  slcthk = read(h, kFixed.slcthk);
  slcgap = read(h, kFixed.slcgap);
  tagthick = read(h, kFixed.tagthick);
  tagoffset = read(h, kFixed.tagoffset);
}

// The layout's head: reconstruction type and the values kept for the notes.
void decode_layout_head(const LeBytes& h, const rdb::BandFields& band) {
  take(recotype, h, band.recotype);
  take(sptype, h, band.sptype);
  take(fsat, h, band.fsat);
  take(tag, h, band.tag);
  take(quipss, h, band.quipss);
  take(bgsn, h, band.bgsn);
  take(tmin, h, band.tmin);
  take(dda, h, band.dda);
  take(psat_on, h, band.psat_on);
  take(bgs_on, h, band.bgs_on);
  take(bgs_spatial, h, band.bgs_spatial);
  take(postsat_on, h, band.postsat_on);
  take(fair_slabsel, h, band.fair_slabsel);
  take(bgsthick, h, band.bgsthick);
  take(nsfairtagthick, h, band.nsfairtagthick);
  take(oppseq, h, band.oppseq);
  take(pwpcasl, h, band.pwpcasl);
  take(sechNSte, h, band.sechNSte);
}

HeaderCounts decode_counts(const LeBytes& h, const rdb::BandFields& band) {
  HeaderCounts c;
  c.slices = read(h, kFixed.slices);
  c.echoes = read(h, kFixed.echoes);
  c.frames = read(h, kFixed.frames);
  c.frsize = read(h, kFixed.frsize);
  c.ncoil = read(h, kFixed.last_receiver) - read(h, kFixed.first_receiver) + 1;
  c.ndx = read(h, band.ndx);
  c.nl = read(h, band.nl);
  c.loopmode = read(h, band.loopmode);
  c.nprep = read(h, band.nprep);
  c.reps = read(h, kFixed.reps);
  return c;
}

// Geometry, trajectory values and counts that spiral 2D and 3D share.
void decode_spiral_common(const LeBytes& h, const rdb::BandFields& band, const HeaderCounts& c) {
  rhnframes = c.frames;
  xoff = read(h, kFixed.xoff);
  yoff = read(h, kFixed.yoff);
  rawimsize = read(h, kFixed.imsize);
  npix = rawimsize;
  ngrid = 2 * npix;
  npixo2 = npix / 2;
  nslc = c.slices;
  rhnecho = static_cast<std::int16_t>(c.echoes);
  rhfrsize = c.frsize;
  nsamp = rhfrsize;
  ncoil = c.ncoil;
  gfov = read(h, kFixed.gfov);
  gamp = read(h, kFixed.gamp);
  gslew = read(h, kFixed.gslew);
  dts = read(h, kFixed.dts);
  reps = c.reps;
  gtype = 0;
  N = c.ndx;
  nl = c.nl;
  loopmode = c.loopmode;
  nprep = c.nprep;
  spmaxband = read(h, band.spmaxband);
}

void decode_spiral2d(const LeBytes& h, const rdb::BandFields& band, const HeaderCounts& c) {
  decode_spiral_common(h, band, c);
  necho = rhnecho;
  mapdt = read(h, kFixed.mapdt);
  take(bmapflag, h, band.bmapflag);
  take(spdir1, h, band.spdir1);
  take(spdir2, h, band.spdir2);
  take(dif, h, band.dif);
  if (band.sense_lines) {
    const int sense = read(h, band.sense);
    std::printf("******************************************\n");
    std::printf(" sense = %i    sptraj = %i\n", sense, read(h, band.sptraj));
    if (sense > 1) {
      std::printf(" WARNING! SENSE used: tovan cannot recon these data!\n");
      std::printf("******************************************\n\n");
    }
  }
  if (bmapflag > 2) bmapflag = 0;
  if (nprep > reps) nprep = reps;
}

void decode_spiral3d(const LeBytes& h, const rdb::BandFields& band, const HeaderCounts& c) {
  decode_spiral_common(h, band, c);
  kzpat = read(h, kFixed.kzpat);
  take(etl, h, band.etl);
  take(dif, h, band.dif3d);
  necho = 1;
  spdir1 = 0;
  bmapflag = 0;
  if (nprep > reps) nprep = reps;
  if (printflag > 0) std::printf("etl=%i nslc=%i kzpat=%i \n", etl, nslc, kzpat);
}

void decode_epi(const LeBytes& h, const HeaderCounts& c) {
  epi = new EpiParams;
  EpiParams& e = *epi;
  e.ndx = c.ndx;
  e.ndy = sat_int(static_cast<double>(read(h, kFixed.gfov)) - 1.0);
  e.oscan = read(h, kFixed.epi_oscan);
  e.skip = read(h, kFixed.epi_skip);
  e.reps = c.frames;
  e.ncoil = c.ncoil;
  e.nslc = c.slices;
  e.necho = c.echoes;
  e.frsize = c.frsize;
  e.nl = c.nl;
  e.loopmode = c.loopmode;
  e.nprep = c.nprep;
  e.xoff = read(h, kFixed.xoff);
  e.yoff = read(h, kFixed.yoff);
  e.headfudge = 0;
  e.fp = fin;
  if (printflag > 0) std::printf("oscan=%i ndx=%i ndy=%i skip=%i\n", e.oscan, e.ndx, e.ndy, e.skip);
  nslc = e.nslc;
  reps = e.reps;
  necho = e.necho;
  xoff = e.xoff;
  yoff = e.yoff;
  ncoil = e.ncoil;
  gfov = 24.0f;
}

void decode_spinwarp(const LeBytes& h, const rdb::BandFields& band, const HeaderCounts& c) {
  sw = new SwParams;
  SwParams& s = *sw;
  s.ndx = c.ndx;
  s.ndy = read(h, kFixed.sw_ndy);
  s.xoscan = c.nl;
  s.oscan = read(h, kFixed.sw_oscan);
  s.reps = c.reps;
  s.ncoil = c.ncoil;
  s.nslc = c.slices;
  s.necho = c.echoes;
  s.peorder = read(h, kFixed.sw_peorder);
  s.loopmode = c.loopmode;
  s.nprep = c.nprep;
  s.phases = read(h, band.phases);
  s.shots = read(h, band.shots);
  s.xoff = read(h, kFixed.xoff);
  s.yoff = read(h, kFixed.yoff);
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
}

// The values of the reconstruction type; false for a type tovan does not handle.
bool decode_type(const LeBytes& h, const rdb::BandFields& band, const HeaderCounts& c) {
  switch (data_type()) {
    case DataType::spiral_2d: decode_spiral2d(h, band, c); return true;
    case DataType::epi_2d: decode_epi(h, c); return true;
    case DataType::spiral_3d: decode_spiral3d(h, band, c); return true;
    case DataType::spin_warp: decode_spinwarp(h, band, c); return true;
    default:
      std::printf("\nSorry, I don't recognize this data file \n");
      report("Reconstruction type %d in the raw header is not one of 0, 1, 2 and 8: the run "
             "stopped\n",
             recotype);
      return false;
  }
}

// Values every type takes the same way, and the start of the options' state.
void decode_every_type(const LeBytes& h, const HeaderCounts& c) {
  imrot = read(h, kFixed.imrot);
  imtran = read(h, kFixed.imtran);
  b0 = static_cast<float>(2.0 * kPi * (0.1 * read(h, kFixed.mpsfreq)) / static_cast<double>(Gamma));
  isl1 = 0;
  isl2 = c.slices;
  epi_imtran = 1;
  nf2do = c.reps;
  foffin = 0;
  if (const int kinds = read(h, kFixed.imgtyp); kinds > 0) imgtyp = kinds;
}

}  // namespace

std::vector<unsigned char> read_raw_header(std::FILE* fp) {
  std::vector<unsigned char> hdr(RDB_HEADER_SIZE_BYTES, 0);
  if (std::fread(hdr.data(), 1, hdr.size(), fp) < hdr.size()) std::puts("header too short!");
  return hdr;
}

bool decode_header(const LeBytes& h, HeaderCounts& counts) {
  decode_every_header(h);
  const rdb::BandFields& band = rdb::band_for(mirtrev);
  decode_layout_head(h, band);
  counts = decode_counts(h, band);
  if (!decode_type(h, band, counts)) return false;
  decode_every_type(h, counts);
  return true;
}

void decode_prescan_and_rotation(const LeBytes& h) {
  mpsr1 = read(h, kFixed.mpsr1);
  mpsr2 = read(h, kFixed.mpsr2);
  mpstg = read(h, kFixed.mpstg);
  mpsfreq = read(h, kFixed.mpsfreq);
  apsr1 = read(h, kFixed.apsr1);
  apsr2 = read(h, kFixed.apsr2);
  apstg = read(h, kFixed.apstg);
  apsfreq = read(h, kFixed.apsfreq);
  for (int i = 0; i < 6; ++i) rotmat[i] = read(h, kFixed.rotmat[i]);
}

void print_header_parameters(const HeaderCounts& c) {
  if (printflag > 0) {
    std::printf(" mpsR1=%d mpsR2=%d mpsTG=%d mpsFREQ=%d\n", mpsr1, mpsr2, mpstg, mpsfreq);
    std::printf(" apsR1=%d apsR2=%d apsTG=%d apsFREQ=%d\n", apsr1, apsr2, apstg, apsfreq);
    std::printf("\n nsamp = %d    nl = %d  ncoil = %d\n", c.frsize, c.nl, c.ncoil);
    std::printf(" nslices = %d   nechoes = %d   reps = %d\n", c.slices, c.echoes, c.reps);
    std::printf(" loopmode=%i nprep=%i\n", c.loopmode, c.nprep);
    std::printf(" spdir1 = %d    spdir2 = %d\n", spdir1, spdir2);
    std::printf(" tmin = %d (us)\n", tmin);
  }
  if (debug) {
    std::printf(" rhnframes=%i, rhfrsize=%i\n", c.frames, c.frsize);
    std::printf("\nRDB_HEADER_SIZE_BYTES = %i\n", RDB_HEADER_SIZE_BYTES);
    std::printf("xoff = %f yoff = %f\n", static_cast<double>(xoff), static_cast<double>(yoff));
  }
}
