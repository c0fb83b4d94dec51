// Spiral reconstruction of tovan: trajectory design, gridding set-up, view
// loading and gridding, the field-map, navigator and Maxwell corrections and
// the 2D and 3D drivers.  From the bottom up: trajectory design (traj.cpp,
// calcden.cpp), gridding (grid.cpp, bessi0.cpp), corrections (fieldmap.cpp),
// drivers (spiral.cpp); each calls only the units below it.
//
// Everything here works on the run parameters of params.h.  The arrays are
// program-wide like the run parameters; their sizes come from the run
// (interleaves nl, samples per view nsamp, gridding size ngrid, image size
// npix) and are set by init().  The trajectory design alone has fixed
// capacities: at most kMaxDesign design gradient samples and kMaxFrame + 1
// k-space positions; a design that would need more is cut at the capacity,
// which leaves every position a view can use (nsamp <= kMaxFrame) unchanged.
//
// Units: lengths cm, times s, gradients G/cm, slew rates G/cm/s (gslew is in
// T/m/s), k-space positions in cells of the reconstruction grid
// (K = k * fov / pi, so the edge of k-space of an N matrix lies at K = N).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "params.h"

inline constexpr int kMaxDesign = 2 * kMaxFrame;  // design gradient samples

// ---------------------------------------------------------------------------
// Trajectory design (traj.cpp, calcden.cpp).

// Gradient waveform of the base spiral (kMaxDesign entries).  After a design,
// entry k >= 1 holds the gradient at the start of the sampling interval that
// ends at position k.
extern std::vector<float> gx, gy;
// Base spiral positions in grid cells, entry 0 the origin (kMaxFrame + 1).
extern std::vector<float> Kx, Ky;
// Density weights of the base spiral, in 0 .. 1.
extern std::vector<float> Dens;
// Per interleave v (nl rows of nsamp): the base spiral turned by 2*pi*v/nl,
// and its weights.
extern std::vector<std::vector<float>> kx0, ky0, dens;

// Clears gx, gy, Kx, Ky, Dens to zero at their capacities.
void clear_design();
// Analytic design: slew-limited spiral, then gradient-amplitude limited.
// Returns 1 when designed, 0 when it failed (reason on standard error).
int genspiral(float fov, int n, float tmax, float dt);
// Iterative design at the slew limit (with the band limit spmaxband).
int gensp(float fov, int n, float tmax, float dt);
// Slew magnitude (second difference) at sample n of x, y.
double getslew(const double* x, const double* y, int n);
// Density compensation: the n weights w of the trajectory x, y, scaled to a
// largest weight of 1 (all 0 when no sample moves).
void calcden(int n, const float* x, const float* y, float* w);
// Turns the base spiral (Kx, Ky, Dens) into the nl interleaves kx0, ky0, dens
// of nsamp samples each.
void rotate_interleaves();
// The trajectory of the run: clears the design arrays, runs the design that
// sptype selects with (gfov, N, 1.0, dts * 1e-6), then calcden and the
// rotation.  Returns 1, or 0 after printing "genspiral failed!" or
// "gensp failed!".
int design_trajectory();

// ---------------------------------------------------------------------------
// Gridding kernel and set-up (grid.cpp, bessi0.cpp).

float bessi0(double x);

// The gridding lists built by set_traj, per interleave v.  The cells one
// sample reaches form a block (its window, clipped at the grid's edges), so
// a list holds per sample j the block gridspan[v][j] and per entry only the
// weight: the entries of sample j are the next rows * cols weights of
// gridwt[v], row by row, entry (r, c) adding that weight times sample j of
// the view to grid cell (x0 + r, y0 + c), where the block's first cell
// (x0, y0) has index cell = x0 * ngrid + y0.  gridcount[v] is the number of
// entries.  Their storage is reserved once per run for the largest count a
// view can give.
struct GridSpan {
  std::int32_t cell = 0;
  std::uint16_t rows = 0, cols = 0;
};
extern std::vector<int> gridcount;
extern std::vector<std::vector<GridSpan>> gridspan;  // nl rows of nsamp
extern std::vector<std::vector<float>> gridwt;
// One entry of the lists spelled out: sample src of the view adds w times
// itself to grid cell (x, y).
struct GridEntry {
  int src, x, y;
  float w;
};
// The entries of interleave v in list order (for inspection, not the hot
// path).
std::vector<GridEntry> grid_entries(int v);

extern std::vector<std::vector<float>> kx, ky;  // grid coordinates, nl rows of nsamp
extern std::vector<float> gf;       // kernel table, dwin * dwini + 1 entries
// Deapodisation factors, npix x npix, x-major as img: [x][y] at x*npix + y.
extern std::vector<float> igf;
// Weight sums per grid cell, ngrid x ngrid, x-major as raw: cell (x, y) at
// x*ngrid + y.
extern std::vector<float> ws;
extern std::vector<float> pbufout;  // per-sample factors (re, im), nsamp complex
extern std::vector<float> pbufin;   // of reversed spiral-in views (3D views: its conjugate)
extern std::vector<float> phim;     // Maxwell phase per sample, nsamp

// Spiral set-up of a run: trajectory, deapodisation, list storage, set_traj.
// A failed design ends the run with exit status 1.
void init();
// The part of init after the design: from kx0, ky0, dens (nl rows of nsamp)
// and the run's sizes, the deapodisation table, the storage of the run and
// set_traj for echo 0.
void setup_gridding();

// -npix n chooses a window of n x n pixels on the grid's image, centred on
// the grid's centre where the image of a run without -npix lies, in the
// pixel that -zoomf gives (fov * zoomf / rawimsize).  The gridding size:
// without -npix twice the header's image size (ngrid as the header gives
// it); with -npix that size times g, the smallest power of 2 that puts the
// trajectory at a scale zoomf * g of at least 1 on the grid.  The scale then
// lies between 1 and 2 (-zoomf is at least 0.5): the spiral's arms lie 2 to
// 4 cells apart, so the kernel, 2 cells either side, reaches every cell
// between them, and the image that the grid holds reaches at least twice
// as far as the field.  The grid grows with the magnification alone: every
// window at one magnification grids alike, and one wider than the grid's
// image is 0 beyond it (outside the field's circle anyway).  A grid wider
// than kGridMax is refused (check_spiral_grid, checks.h): a 256-pixel header at
// -zoomf 2 is the largest that fits.
inline constexpr int kGridMax = 4 * kImgMax;
// The smallest -zoomf x: it puts the trajectory (scaled by zoomf = 1/x) at
// a scale of 2 on the header's grid.
inline constexpr double kSmallestZoom = 0.5;
int spiral_grid_size();
// How far from the window's centre, in pixels, an image keeps pixels: the
// circle inscribed in the image, and with -npix no farther than the
// header's field of view reaches (its half-width, rawimsize / 2 pixels
// at -zoomf 1).
double kept_radius(int image_size);
// Scales and shifts the trajectory onto the grid and rebuilds the kernel
// table, the gridding lists (for the readout direction of echo `echo`) and
// the per-sample factors.
void set_traj(int echo);

// ---------------------------------------------------------------------------
// View loading and gridding transform (grid.cpp).

extern std::vector<std::int16_t> ibuf;  // one frame as read, rhfrsize pairs
extern std::vector<float> fbuf;         // the view, centre-out, nsamp complex
extern std::vector<float> pbuf;         // factor table in use, nsamp complex
extern std::vector<float> dbuf;         // prepared view, nsamp + 2 complex (the rest 0)
extern std::vector<float> raw;          // the grid, ngrid x ngrid complex: [x][y] at float (x*ngrid + y)*2
// The 3D views of one repetition and receiver after the kz transform, and
// where the gridding reads them.
struct KzViews {
  // View-major: sample j of interleave v in kz plane z at float
  // ((v*nzout + z)*rhfrsize + j)*2.
  std::vector<float> values;
  int plane = 0;          // the kz plane that load_ft grids (set by the 3D driver)
  std::size_t view = 0;   // float index in values of the view load_view reads
};
extern KzViews kz_views;

// Reads the next view of echo `echo` (2D: at the position of fin, then fin
// moves one frame on; 3D: from kz_views at kz_views.view) and leaves it
// prepared in dbuf.  A 2D view of a spiral-in echo is reversed.
void load_view(int echo);
// Grids the nl views of one frame set of echo `echo` into raw (2D: fin on
// interleave 0).  A nonzero flag corrects every 2D view by the view
// correction first: navcor, which sets itself as the view correction when it
// builds its references (before that, navcor would leave every view as it
// is).
void load_ft(int flag, int echo);
// Sets the view correction of load_ft.  The corrections unit lies above the
// gridding and hands its correction down instead of being called by name.
void set_view_correction(int (*correct)(int v));
// Centred 2D transform of raw, crop and deapodisation into img.
void ft2d();

// ---------------------------------------------------------------------------
// Corrections (fieldmap.cpp).

extern float refr[kMaxInterleaves], refi[kMaxInterleaves];
extern int refpt[kMaxInterleaves];
extern std::vector<unsigned char> datab;  // acquisition-table entries (never filled)

int b0map();
int navcor(int v);
void maxwell();

// ---------------------------------------------------------------------------
// 3D state (spiral.cpp).
extern int zshots, kzzig;
// Plane of echo e of shot s in the kz order of the run (nslc, etl, zshots,
// kzzig, kzpat).
int kz_plane(int e, int s);

// ---------------------------------------------------------------------------
// Drivers (spiral.cpp).
void spiral2d();
void spiral3d();
