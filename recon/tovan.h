// Run parameters and shared interfaces of the reconstruction program tovan.
//
// tovan is procedural: the values below are program-wide (params.cpp) and
// every step of the run reads and writes them.  Start values are the ones a
// run begins with; reset_run_parameters() restores them.
//
// Units call only downward: the run (tovan.cpp) calls the steps (header
// decoding, the reconstruction drivers, the volume step); the steps call
// shared helpers (run plan, image output, gridding, corrections, frame
// positions, transforms, raw reads); the bottom units (run parameters,
// failure exit, shell and formatting helpers) call nothing above them.  Where
// a unit must reach work that lives above it, the unit above hands it a
// function (set_reset_hook, set_failure_cleanup, set_view_correction).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#ifndef RDB_HEADER_SIZE_BYTES
#error "RDB_HEADER_SIZE_BYTES must be defined by the build (66072 or 61464)"
#endif

// Sizes of the fixed image buffers and the limits that follow from them.
inline constexpr int kImgMax = 256;         // img, imgcomb: kImgMax x kImgMax
inline constexpr int kMaxInterleaves = 128; // spiral interleaves
inline constexpr int kMaxFrame = 16390;     // complex samples per spiral frame
inline constexpr int kMaxGrid = 512;        // gridding size
inline constexpr int kMaxFft = 2048;        // longest fftc transform

// Version text printed by the usage text and written into the volume notes.
inline constexpr const char* kVersion = "tovan 17.3";

// ---------------------------------------------------------------------------
// n x m cells of k floats in one contiguous block, row order: cell (i, j)
// starts at float (i*m + j)*k, so a[i][j][c] is float (i*m + j)*k + c.
// Move-only: the row and cell pointers point into the block it owns.
class FtArray {
 public:
  FtArray() = default;
  FtArray(const FtArray&) = delete;
  FtArray& operator=(const FtArray&) = delete;
  FtArray(FtArray&&) = default;
  FtArray& operator=(FtArray&&) = default;

  float** operator[](std::size_t i) const { return rows_[i]; }
  float* data() { return block_.data(); }
  const float* data() const { return block_.data(); }
  int n() const { return n_; }
  int m() const { return m_; }
  int k() const { return k_; }

 private:
  friend FtArray ft_alloc(int n, int m, int k);
  int n_ = 0, m_ = 0, k_ = 0;
  std::vector<float> block_;
  std::vector<float*> cells_;
  std::vector<float**> rows_;
};

// Allocates an n x m x k FtArray (contents zero).
FtArray ft_alloc(int n, int m, int k);

// ---------------------------------------------------------------------------
// EPI parameter block (reconstruction type 1), filled by the header decoding
// (fields with a header source) and completed by init_epi.
struct EpiParams {
  int ndx = 0;        // samples kept from each acquired line
  int ndy = 0;        // data lines per image
  int oscan = 0;      // over-scan lines
  int skip = 0;       // extra samples per acquired line
  int npix = 0;       // matrix size
  int reps = 0;       // repetitions in the raw file
  int ncoil = 0;      // receivers in the raw file
  int nslc = 0;       // slices in the raw file
  int necho = 0;      // echoes
  int frsize = 0;     // complex samples per frame
  int nl = 0;         // shots per image
  int vpshot = 0;     // views per shot
  int loopmode = 0;   // 1: repetitions grouped in blocks of nprep
  int nprep = 0;      // repetitions per group in loop mode 1
  int npixo2 = 0;
  int coilstride = 0; // bytes from one receiver's data to the next
  int linelen = 0;    // complex samples per acquired line
  int lastref = 0;
  int shiftflag = 0;
  int pcflag = 0;
  int xpad1 = 0, xpad2 = 0, ypad1 = 0, ypad2 = 0;
  int nedge = 0;
  float xoff = 0;     // in-plane shift
  float yoff = 0;
  int headfudge = 0;  // only printed
  int headoffset = 0; // byte offset of the first frame
  FtArray image;      // npix x npix complex
  FtArray refline;    // npix x 2 complex
  FtArray rotfac;     // npix x npix complex
  std::vector<double> xramp, yramp;  // shift ramps: npix (cos, sin) pairs each
  std::vector<std::int16_t> linebuf; // one frame: frsize (re, im) pairs
  std::int64_t linebuf_frame = -1;   // byte offset of the frame linebuf holds for
                                     // load_epi; -1 when none
  std::FILE* fp = nullptr;           // the raw file
};

// Spin-warp parameter block (reconstruction type 8), filled by the header
// decoding and completed by init_sw.
struct SwParams {
  int ndx = 0;        // samples per view
  int ndy = 0;        // views per image
  int xoscan = 0;     // samples before the echo centre
  int oscan = 0;      // lines before the k-space centre
  int npix = 0;
  int reps = 0;
  int ncoil = 0;
  int nslc = 0;
  int necho = 0;
  int unused9 = 0;
  int peorder = 0;    // 0 sequential, 1 centre-out, else paired centre-out
  int unused11 = 0;
  int loopmode = 0;
  int nprep = 0;
  int npixo2 = 0;
  int coilstride = 0;
  int shiftflag = 0;
  int phases = 0;
  int shots = 0;
  int vpshot = 0;
  int shotstride = 0;
  int xpad1 = 0, xpad2 = 0, ypad1 = 0, ypad2 = 0;
  float xoff = 0;
  float yoff = 0;
  int headfudge = 0;
  int headoffset = 0;
  FtArray image;                     // npix x npix complex
  std::vector<float> yramp;          // shift ramp: npix (cos, sin) pairs
  std::vector<std::int16_t> rawbuf;  // one shot: ndx*vpshot (re, im) pairs
  std::FILE* fp = nullptr;
};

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
extern int recotype;   // 0 spiral 2D, 1 EPI, 2 spiral 3D, 8 spin-warp
extern int sptype;     // spiral design method
extern int nslc;       // slices in the raw file
extern std::int16_t rhnecho;  // echoes in the raw file (frame addressing)
extern int necho;      // echoes to reconstruct
extern int rhnframes;  // frames per slice and echo
extern int rhfrsize;   // complex samples per frame
extern int nsamp;      // samples per spiral interleave
extern int npix;       // output image size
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
extern int nbpi;       // bytes of one repetition of all interleaves
extern int etl;        // echo-train length (spiral 3D)
extern int kzpat;      // kz ordering pattern (spiral 3D)
extern float gtype;    // trajectory type for genspiral
extern int nzout;      // kz planes after zero filling
extern int sl3dig;     // three-digit slice numbers in file names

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
extern std::int64_t offset, froffset; // byte offsets in the raw file
extern int isl3d, ifbuf3d;

// Values kept for the volume notes.
extern float mirtrev;     // sequence revision
extern int tmin, optr, opte, opte2;
extern float slcthk, slcgap;
extern int tag, quipss, prepti, prepti1, tagthick;
extern float tagoffset;
extern int dif, dda, fsat, oppseq, pwpcasl, sechNSte, bgs_on, bgs_spatial, bgsn,
    bgsthick, nsfairtagthick, fair_slabsel, psat_on, postsat_on;
extern int mpsr1, mpsr2, mpstg, mpsfreq, apsr1, apsr2, apstg, apsfreq;
// The prescription of the scan, read once with the raw header: the start and
// end R/L, A/P and S/I values (R/L and A/P positive towards left and
// posterior, S/I towards superior), and for its report the slice normal and
// the series' axis letter.
struct Prescription {
  float values[6] = {};
  double normal[3] = {};
  unsigned char letter = 0;
  int axis = -1;  // 0, 1, 2 for R/L, A/P, S/I; -1 for another letter (end = start)
};
extern Prescription rx;

// Shared images, indexed [x][y][re/im] with rows of kImgMax.
extern float img[kImgMax][kImgMax][2];
extern float imgcomb[kImgMax][kImgMax];

// ---------------------------------------------------------------------------
// Program frame (tovan.cpp).
int tovan_main(int argc, char** argv);
int parsearg(char** argv, int argc, int setflag);
void instructions(char** argv);
void parsecoil();
int open_files(char** argv, int argc);

// Volume step (writebrik.cpp).
int writebrik();

// The run parameters above are defined in params.cpp.  reset_run_parameters
// restores their start values and then calls the reset hook, through which a
// unit that keeps further state of the run (the run plan) clears it too.
void reset_run_parameters();
void set_reset_hook(void (*hook)());

// Ends the run after a failure (failure.cpp): calls the failure clean-up (set
// by the run plan: it removes the images of an unfinished reconstruction),
// flushes the streams, exit status 1.
[[noreturn]] void fail_exit();
void set_failure_cleanup(void (*cleanup)());
// Refuses data that cannot be reconstructed safely: "Cannot reconstruct these
// <kind> data: <why>" on standard error, then fail_exit.
[[noreturn]] void cannot_reconstruct(const char* kind, const std::string& why);

// Reconstruction drivers, one per reconstruction type (spiral.cpp, epi.cpp,
// sw.cpp).
void spiral2d();
void spiral3d();
void epi2d();
void spinwarp2d();

// EPI and spin-warp units (epi.cpp, sw.cpp).
void init_epi(EpiParams* e);
void load_epi_ref(EpiParams* e, int slice, int echo, int rep, int coil);
void get_phase_correction(EpiParams* e, float* slope, float* linephase, int withlinephase);
float find_slope(EpiParams* e);
void make_rot(EpiParams* e, double slope, double linephase, int withlinephase);
void load_epi(EpiParams* e, int slice, int echo, int rep, int coil);
void epift(EpiParams* e, int dirflag, int noftflag);
void apply_rot(EpiParams* e);
void report(double tshift, double freq, int withfreq, int index);
void init_sw(SwParams* s);
void load_sw(SwParams* s, int slice, int phase, int rep, int coil);
void swft(SwParams* s, int dirflag, int noftflag);

// Centred transform (fftc.cpp).  four1 works on data[1 .. 2*nn] (data[0] is
// not touched); fftc transforms n complex floats at a stride counted in
// floats, index n/2 being the origin in both domains; no normalisation.
// fftc_many does the same to count sequences that start dist floats apart
// (they must not overlap), as count calls of fftc would.
void four1(double* data, int nn, int isign);
void fftc(float* data, int n, int stride, int dir);
void fftc_many(float* data, int n, int stride, int dir, int count, int dist);

// Image output (write_image.cpp).
int write_image(const std::string& name, int coil, int echo, int slice, int frame, int bits);
float sqdat(const float* z);  // re*re + im*im of one complex float

// Copies the n x n work matrix into img and writes it with write_image: one
// image per coil, or, when combining several coils, the root sum of squares
// of all coils in use, kept in imgcomb and written at the last coil.  Reads
// the loop state (isl, iech, ifr, iusecoil, icoil).  Used by the EPI and
// spin-warp drivers.
void write_coil_image(const FtArray& image, int n);

// Prescription (readrx.cpp).  prescription_from_header computes it from the
// raw header bytes (the series and MR image records at their positions);
// print_prescription prints its report (normal and Start/End table);
// rx_corners is the Start/End table of six values; readrx reads the raw file
// named `path` by itself into rxv[0..5] and reports it.
Prescription prescription_from_header(const std::vector<unsigned char>& header);
void print_prescription(const Prescription& p);
std::string rx_corners(const float* values);
void readrx(float* rxv, const std::string& path);

// Raw file reading (rawio.cpp).  Positions fp at a 64-bit byte offset and
// reads up to `pairs` (re, im) int16 sample pairs into buf (2*pairs values,
// little-endian on disk); returns the number of whole pairs read.
std::size_t read_samples(std::FILE* fp, std::int64_t byte_offset, std::int16_t* buf,
                         std::size_t pairs);
// The same with one read call at the offset (more only when the call is cut
// short), straight into buf: no seek, no pass through the stream's buffer,
// and the stream's position stays.  For whole frames.
std::size_t read_frame(std::FILE* fp, std::int64_t byte_offset, std::int16_t* buf,
                       std::size_t pairs);
// Opens the raw file for reading.  Null when it cannot be opened, and then
// *not_regular tells whether it exists but is no regular file (a folder, a
// device or a FIFO, which is refused without waiting for a writer).
std::FILE* open_raw_file(const std::string& path, bool* not_regular);
// Opens a file that the run writes (outfile.cpp): an image, a field map or a
// text dump, creating it or emptying the run's own earlier file of that
// name.  A link, folder, FIFO or device at the name, or a file with other
// names, is never written into: the run ends (message naming the file,
// fail_exit) and the entry stays as it was.  Null, with errno set, when the
// file cannot be opened otherwise.
std::FILE* create_output(const std::string& path);
// Prints "Short of data!" on standard error and ends the run with status 1.
[[noreturn]] void short_of_data();

// Shell runner (shell.cpp): every command of the program goes through
// run_command, which flushes standard output first and returns the status of
// std::system.  shell_word quotes a word for the shell when it holds a
// character outside [A-Za-z0-9._/+:=@,-]; quote_in_single escapes a text
// placed inside a single-quoted shell argument.
int run_command(const std::string& cmd);
bool command_succeeded(int status);
bool shell_safe(const std::string& s);
std::string shell_word(const std::string& s);
std::string quote_in_single(const std::string& s);
// A path split into its folder ("" for the current one, else with its
// trailing slash) and its file-name part.
std::pair<std::string, std::string> split_path(const std::string& path);

// printf-style formatting into a std::string.
std::string strprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
