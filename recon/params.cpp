// The run parameters of tovan: their definitions and start values.
#include <cstring>
#include <vector>

#include "epiparams.h"
#include "params.h"
#include "swparams.h"

namespace {

// The resets of the units above the parameters that keep further state of
// the run, in the order they were added; as many as are added.
std::vector<void (*)()>& reset_hooks() {
  // A function-local static is built on its first call, so add_reset_hook can be called from any
  // unit, at any time, before the list is used.
  static std::vector<void (*)()> hooks;
  return hooks;
}

}  // namespace

std::string pfile, outfile;
std::FILE* fin;
std::FILE* myfile2;
std::FILE* myfile3;
EpiParams* epi;
SwParams* sw;

int recotype, sptype, nslc;
std::int16_t rhnecho;
int necho, rhnframes, rhfrsize, nsamp, npix, npixset, ngrid, npixo2, rawimsize, ncoil, reps, nf2do,
    isl1, isl2, nl, N, loopmode, nprep, etl, kzpat;
float gtype;
int nzout;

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
std::int64_t offset;

float mirtrev;
int tmin, optr, opte, opte2;
float slcthk, slcgap;
int tag, quipss, prepti, prepti1, tagthick;
float tagoffset;
int dif, dda, fsat, oppseq, pwpcasl, sechNSte, bgs_on, bgs_spatial, bgsn, bgsthick,
    nsfairtagthick, fair_slabsel, psat_on, postsat_on;
int mpsr1, mpsr2, mpstg, apsr1, apsr2, apstg;
std::uint32_t mpsfreq, apsfreq;
Prescription rx;

float img[kImgMax][kImgMax][2];
float imgcomb[kImgMax][kImgMax];

// The list is scanned linearly, and a hook already present is ignored, so a unit that registers on
// every run still has its reset called once per reset_run_parameters.
void add_reset_hook(void (*hook)()) {
  std::vector<void (*)()>& hooks = reset_hooks();
  for (auto* h : hooks)
    if (h == hook) return;
  hooks.push_back(hook);
}

void reset_run_parameters() {
  // The raw file is closed only when open, so a reset before any run, or a second reset in a row,
  // closes nothing.
  if (fin != nullptr) std::fclose(fin);
  fin = nullptr;
  myfile2 = myfile3 = nullptr;
  // Deleting a null pointer does nothing, so the blocks of a run that used neither EPI nor
  // spin-warp reset without a check; nulling them afterwards keeps a later reset from deleting
  // them twice.
  delete epi;
  epi = nullptr;
  delete sw;
  sw = nullptr;
  pfile.clear();
  outfile.clear();

  // Zero is the start value of every geometry count; the run's later steps must set each one from
  // the header or the options before using it.
  recotype = sptype = nslc = 0;
  rhnecho = 0;
  necho = rhnframes = rhfrsize = nsamp = npix = npixset = ngrid = npixo2 = rawimsize = ncoil = reps = 0;
  nf2do = isl1 = isl2 = nl = N = loopmode = nprep = etl = kzpat = 0;
  gtype = 0;
  nzout = 0;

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
  offset = 0;

  mirtrev = 0;
  tmin = optr = opte = opte2 = 0;
  slcthk = slcgap = 0;
  tag = quipss = prepti = prepti1 = tagthick = 0;
  tagoffset = 0;
  dif = dda = fsat = oppseq = pwpcasl = sechNSte = bgs_on = bgs_spatial = bgsn = bgsthick = 0;
  nsfairtagthick = fair_slabsel = psat_on = postsat_on = 0;
  mpsr1 = mpsr2 = mpstg = mpsfreq = apsr1 = apsr2 = apstg = apsfreq = 0;
  rx = Prescription{};

  // All-zero bytes are 0.0f for these floats, so memset clears every real and imaginary part of
  // both buffers.
  std::memset(img, 0, sizeof img);
  std::memset(imgcomb, 0, sizeof imgcomb);
  // By index: a reset may add a hook (and so grow the list) as it runs.
  const std::vector<void (*)()>& hooks = reset_hooks();
  // The hooks run after every parameter above has its start value, so a hook that reads parameters
  // sees those values.
  for (std::size_t i = 0; i < hooks.size(); ++i) hooks[i]();
}
