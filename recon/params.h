// Run parameters of the reconstruction program tovan (params.cpp).
//
// tovan is procedural: the values below are program-wide and every step of
// the run reads and writes them.  Start values are the ones a run begins
// with; reset_run_parameters() restores them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#ifndef RDB_HEADER_SIZE_BYTES
#error "RDB_HEADER_SIZE_BYTES must be defined by the build (66072 or 61464)"
#endif

// Sizes of the fixed image buffers and the limits that follow from them.
inline constexpr int kImgMax = 256;         // img, imgcomb: kImgMax x kImgMax
inline constexpr int kMaxInterleaves = 128; // spiral interleaves
inline constexpr int kMaxFrame = 16390;     // complex samples per spiral frame

// The parameter blocks of the EPI and spin-warp runs (epiparams.h, swparams.h).
struct EpiParams;
struct SwParams;

// ---------------------------------------------------------------------------
// Files, names and parameter blocks.
extern std::string pfile;    // raw file path (second-to-last argument)
extern std::string outfile;  // output base name (last argument)
extern std::FILE* fin;       // the raw file, open for the whole run
extern std::FILE* myfile2;   // -saveraw dumps
extern std::FILE* myfile3;
extern EpiParams* epi;       // exists only for reconstruction type 1
extern SwParams* sw;         // exists only for reconstruction type 8

// Data geometry.
extern int recotype;   // data type as the header stores it (datatypes.h)
extern int sptype;     // spiral design method
extern int nslc;       // slices in the raw file
extern std::int16_t rhnecho;  // echoes in the raw file (frame addressing)
extern int necho;      // echoes to reconstruct
extern int rhnframes;  // frames per slice and echo
extern int rhfrsize;   // complex samples per frame
extern int nsamp;      // samples per spiral interleave
extern int npix;       // output image size
extern int npixset;    // 1 when -npix chose the output image size
extern int ngrid;      // gridding size
extern int npixo2;     // header image size / 2
extern int rawimsize;  // header image size
extern int ncoil;      // receivers in the raw file
extern int reps;       // repetitions in the raw file
extern int nf2do;      // repetitions to reconstruct
extern int isl1;       // first slice to reconstruct, 0-based
extern int isl2;       // end slice, exclusive
extern int nl;         // interleaves (shots)
extern int N;          // matrix size for the spiral design
extern int loopmode;   // frame loop mode
extern int nprep;      // repetitions per group in loop mode 1
extern int etl;        // echo-train length (spiral 3D)
extern int kzpat;      // kz ordering pattern (spiral 3D)
extern float gtype;    // trajectory type for genspiral
extern int nzout;      // kz planes after zero filling

// Trajectory, kernel and filter values.
extern float gfov;     // field of view, cm
extern float gamp;     // maximum gradient amplitude
extern float gslew;    // maximum slew rate
extern float dts;      // sampling interval, us
extern float mapdt;    // field-map echo-time difference, us
extern float spmaxband;
extern float Gamma;    // gyromagnetic constant
extern float zoomf;    // trajectory scale
extern float dwin;     // gridding kernel half-width
extern float dwini;    // kernel table points per grid unit
extern float b;        // Kaiser-Bessel shape parameter
extern float gain;     // filter gain
extern float fermimout, fermimin, nfermiwout, nfermiwin;
extern float fermir;   // largest sample radius of the scaled trajectory

// Corrections.
extern float xoff, yoff;  // in-plane shift, pixels
extern int imrot;         // 3: images written transposed
extern int imtran;        // sign of the column transform
extern int epi_imtran;    // direction flag of the EPI row transform
extern float b0;          // main field
extern float foffin;      // frequency offset of -foffset, Hz
extern float foff;        // frequency offset of the demodulation, Hz
extern float wx, wy, w0;  // field-map fit terms
extern int bmapflag;      // 0 off, 1 measure and correct, 2 write the map
extern int navc;          // navigator correction
extern int nav0;          // crude k=0 navigator
extern int domaxwell;     // Maxwell correction
extern float rotmat[6];   // gradient rotation coefficients
extern int spdir1, spdir2;

// Output and control.
extern int imgtyp;        // image kinds: 1 mag, 2 phase, 4 real, 8 imaginary
extern float outscale;    // output scale
extern int changescale;   // 1 when -scale was given
extern int outfloat;      // write floats instead of int16
extern int noft;          // skip the Fourier transforms
extern int dopc;          // EPI phase correction
extern int doshift;       // in-plane shift
extern int dofilter;      // Fermi filter
extern int combine;       // root-sum-of-squares coil combination
extern int printflag;     // 2 all, 1 header information, 0 none
extern int debug;         // extra diagnostic lines
extern int noimgfiles;    // remove the image files after the volumes
extern int saveraw;       // text dumps
extern int headfudge;     // only printed

// Coils and loop state.
extern std::string coilstr;         // the text of -coil
extern int usecoilstr;              // 1 when -coil was given
extern std::vector<int> coilarray;  // 0-based receivers to reconstruct
extern int usencoil;                // entries in coilarray
extern int iusecoil, icoil;         // current coil index and receiver
extern int isl, iech, ifr;          // current slice, echo, repetition
extern std::int64_t offset;           // byte offset of the 2D slice being read

// Values kept for the volume notes.
extern float mirtrev;     // sequence revision
extern int tmin, optr, opte, opte2;
extern float slcthk, slcgap;
extern int tag, quipss, prepti, prepti1, tagthick;
extern float tagoffset;
extern int dif, dda, fsat, oppseq, pwpcasl, sechNSte, bgs_on, bgs_spatial, bgsn,
    bgsthick, nsfairtagthick, fair_slabsel, psat_on, postsat_on;
extern int mpsr1, mpsr2, mpstg, apsr1, apsr2, apstg;
// Centre frequencies in 0.1 Hz, unsigned as stored (7 T and up lie above 2^31).
extern std::uint32_t mpsfreq, apsfreq;
// The prescription of the scan, read once with the raw header: the start and
// end R/L, A/P and S/I values (R/L and A/P positive towards left and
// posterior, S/I towards superior), and for its report the slice normal and
// the series' axis letter.
struct Prescription {
  float values[6] = {};
  double normal[3] = {};
  unsigned char letter = 0;
  int axis = -1;  // 0, 1, 2 for R/L, A/P, S/I; -1 for another letter (end = start)
  // Why the end values were set to the start values, decided where the end
  // is computed: an end coordinate beyond 100 m, because the first slice's
  // centre lies there already (centre), because the scan locations move the
  // centre there along the normal (span), or because the normal has no
  // usable component on the series' axis (normal: the step is not a number,
  // or beyond 100 m on another axis by itself).
  enum class EndDropped { kept, centre, span, normal };
  EndDropped dropped = EndDropped::kept;
  int dropped_on = -1;  // the coordinate (0 R, 1 A, 2 S) of the end found beyond 100 m
  double centre[3] = {};                // the first slice's centre R, A, S as read (mm)
  double first_loc = 0, last_loc = 0;   // the scan locations as read (mm)
  double end[3] = {};                   // the end computed before it was dropped (mm)
};
extern Prescription rx;

// The current image, complex, x-major: img[x][y] at float (x*kImgMax + y)*2
// (+1 imaginary), x < npix the first image index, y < npix the second.  Files
// show it flipped vertically (file row r is img[npix - r]; see write_image).
// A combined image (root sum of squares, field map) rides in the real part.
extern float img[kImgMax][kImgMax][2];
// Coil sum of squares, imgcomb[x][y] at float x*kImgMax + y (x, y as in img);
// handed to write_coil flat, with row stride kImgMax.
extern float imgcomb[kImgMax][kImgMax];

// The run parameters above are defined in params.cpp.  reset_run_parameters
// restores their start values and then calls the reset hooks, through which
// the units that keep further state of the run (the run plan, the record of
// its outputs, the 16-bit tally of the image output, the raw reads' note of
// a sample that was not 0) clear it too.
void reset_run_parameters();
// Adds `hook` (once) to the resets that reset_run_parameters calls, in the
// order they were added; the list takes any number.
void add_reset_hook(void (*hook)());
