// Raw header decoding: every value is read through a named entry of
// rdbfields.h, the fixed ones from kFixed and the others from the table of
// the revision's band.
#include "decode.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "datatypes.h"
#include "epiparams.h"
#include "failure.h"
#include "numeric.h"
#include "params.h"
#include "rdbfields.h"
#include "spiral.h"
#include "swparams.h"

namespace {

using rdb::kFixed;
using rdb::read;
using rdb::take;

// Values read from every header, whatever its revision.  The slice
// thickness comes before the gap, whose range is stated relative to it.
void decode_every_header(const LeBytes& h) {
  optr = read(h, kFixed.optr);
  opte = read(h, kFixed.opte);
  opte2 = read(h, kFixed.opte2);
  prepti = read(h, kFixed.prepti);
  prepti1 = read(h, kFixed.prepti1);
  slcthk = read(h, kFixed.slcthk);
  slcgap = read(h, kFixed.slcgap);
  tagthick = read(h, kFixed.tagthick);
  tagoffset = read(h, kFixed.tagoffset);
}

// The values of the layout's head kept for the notes.
void decode_layout_head(const LeBytes& h, const rdb::BandFields& band) {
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
  // The spiral matrix size is stated relative to the image size.
  if (is_spiral()) rawimsize = read(h, kFixed.imsize);
  c.slices = read(h, kFixed.slices);
  c.echoes = read(h, kFixed.echoes);
  c.frames = read(h, kFixed.frames);
  c.frsize = read(h, kFixed.frsize);
  c.ncoil = read(h, kFixed.last_receiver) - read(h, kFixed.first_receiver) + 1;
  // Spiral data keep their design matrix size where the others keep their
  // samples per line, and spin-warp data their samples before the echo
  // centre where the others keep their interleaves.
  c.ndx_or_N = read(h, is_spiral() ? band.N : band.ndx);
  c.nl_or_xoscan = read(h, is_type(DataType::spin_warp) ? band.xoscan : band.nl);
  c.loopmode = read(h, band.loopmode);
  c.nprep = read(h, band.nprep);
  c.reps = read(h, kFixed.reps);
  c.rawsize = rdb::read_u32(h, kFixed.rhrawsize);
  return c;
}

// Geometry, trajectory values and counts that spiral 2D and 3D share.
void decode_spiral_common(const LeBytes& h, const rdb::BandFields& band, const HeaderCounts& c) {
  rhnframes = c.frames;
  xoff = read(h, kFixed.xoff);
  yoff = read(h, kFixed.yoff);
  npix = rawimsize;
  ngrid = 2 * npix;
  npixo2 = npix / 2;
  nslc = c.slices;
  rhnecho = static_cast<std::int16_t>(c.echoes);
  rhfrsize = read(h, kFixed.nsamp);
  nsamp = rhfrsize;
  ncoil = c.ncoil;
  gfov = read(h, kFixed.gfov);
  gamp = read(h, kFixed.gamp);
  gslew = read(h, kFixed.gslew);
  dts = read(h, kFixed.dts);
  reps = c.reps;
  gtype = 0;
  N = c.ndx_or_N;
  nl = c.nl_or_xoscan;
  loopmode = c.loopmode;
  nprep = c.nprep;
  // Only the band-limited design uses the band limit.
  if (sptype != 0) spmaxband = read(h, band.spmaxband);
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
  e.ndx = c.ndx_or_N;
  e.ndy = static_cast<int>(static_cast<double>(read(h, kFixed.epi_lines)) - 1.0);
  e.oscan = read(h, kFixed.epi_oscan);
  e.skip = read(h, kFixed.epi_skip);
  e.reps = c.frames;
  e.ncoil = c.ncoil;
  e.nslc = c.slices;
  e.necho = c.echoes;
  e.frsize = c.frsize;
  e.nl = c.nl_or_xoscan;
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
  s.ndx = c.ndx_or_N;
  s.ndy = read(h, kFixed.sw_ndy);
  s.xoscan = c.nl_or_xoscan;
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

// The reconstruction type, read first after the revision: every other
// value is read as the type reads it.  False for a type tovan does not
// handle.
bool decode_reconstruction_type(const LeBytes& h, const rdb::BandFields& band) {
  take(recotype, h, band.recotype);
  take(sptype, h, band.sptype);
  switch (data_type()) {
    case DataType::spiral_2d:
    case DataType::epi_2d:
    case DataType::spiral_3d:
    case DataType::spin_warp: return true;
  }
  std::printf("\nSorry, I don't recognize this data file \n");
  report("Reconstruction type %d in the raw header is not one of 0, 1, 2 and 8: the run "
         "stopped\n",
         recotype);
  return false;
}

// The values of the reconstruction type.
void decode_type(const LeBytes& h, const rdb::BandFields& band, const HeaderCounts& c) {
  switch (data_type()) {
    case DataType::spiral_2d: decode_spiral2d(h, band, c); break;
    case DataType::epi_2d: decode_epi(h, c); break;
    case DataType::spiral_3d: decode_spiral3d(h, band, c); break;
    case DataType::spin_warp: decode_spinwarp(h, band, c); break;
  }
}

// Values every type takes the same way, and the start of the options' state.
void decode_every_type(const LeBytes& h, const HeaderCounts& c) {
  imrot = read(h, kFixed.imrot);
  imtran = read(h, kFixed.imtran);
  // The main field from the prescan centre frequency, unsigned as stored: every
  // value gives a finite field (at most some 1e5 G), and a field of 0 leaves
  // the concomitant-field phase 0.
  b0 = static_cast<float>(2.0 * kPi * (0.1 * rdb::read_u32(h, kFixed.mpsfreq)) /
                          static_cast<double>(Gamma));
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
  rdb::begin_reads();
  // The revision chooses the layout of every value read after it.
  mirtrev = read(h, kFixed.mirtrev);
  const rdb::BandFields& band = rdb::band_for(mirtrev);
  if (!decode_reconstruction_type(h, band)) return false;
  decode_every_header(h);
  decode_layout_head(h, band);
  counts = decode_counts(h, band);
  decode_type(h, band, counts);
  decode_every_type(h, counts);
  return true;
}

void decode_prescan_and_rotation(const LeBytes& h) {
  mpsr1 = read(h, kFixed.mpsr1);
  mpsr2 = read(h, kFixed.mpsr2);
  mpstg = read(h, kFixed.mpstg);
  mpsfreq = rdb::read_u32(h, kFixed.mpsfreq);
  apsr1 = read(h, kFixed.apsr1);
  apsr2 = read(h, kFixed.apsr2);
  apstg = read(h, kFixed.apstg);
  apsfreq = rdb::read_u32(h, kFixed.apsfreq);
  // The gradient rotation serves the concomitant-field correction of spiral
  // data alone, and only where a slice position makes a phase of it: that
  // position comes from the acquisition table, and without the table (no run
  // loads it) the phase is 0 whatever the rotation, so it is not read.
  if (is_spiral() && domaxwell != 0 && !datab.empty())
    for (int i = 0; i < 6; ++i) rotmat[i] = read(h, kFixed.rotmat[i]);
}

void print_header_parameters(const HeaderCounts& c) {
  if (printflag > 0) {
    std::printf(" mpsR1=%d mpsR2=%d mpsTG=%d mpsFREQ=%u\n", mpsr1, mpsr2, mpstg, mpsfreq);
    std::printf(" apsR1=%d apsR2=%d apsTG=%d apsFREQ=%u\n", apsr1, apsr2, apstg, apsfreq);
    std::printf("\n nsamp = %d    nl = %d  ncoil = %d\n", c.frsize, c.nl_or_xoscan, c.ncoil);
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
