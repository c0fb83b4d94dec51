// reconsample: synthetic EPI and spiral raw data for the demo, and checks of
// the images tovan makes from them.  Its raw files carry a complete header of
// raw revision 11.0 (66072 bytes, little-endian) made by the header library,
// so that hdrinfo reports them as well as tovan reconstructs them.
//
//   reconsample epi RAWFILE
//       writes a 66072-byte-header EPI raw file: a 64 x 64 phantom seen by 4
//       receivers, 4 slices, 3 repetitions, with an odd/even phase error and
//       skip samples, quantised to int16.
//   reconsample check IMAGEFILE
//       compares a 16-bit magnitude image that tovan wrote from that file
//       (coils combined, default scale) with the phantom and prints the RMS
//       difference relative to the peak; exit status 1 when above 1%.
//   reconsample spiral RAWFILE
//       writes a 66072-byte-header spiral 2D raw file: a 64 x 64 phantom of
//       smooth blobs seen by 2 receivers, 2 slices, 4 interleaves of the
//       analytic design, quantised to int16.
//   reconsample spiral-check IMAGEFILE
//       compares a 16-bit magnitude image that tovan wrote from that file
//       (coils combined, default scale) with the expected image of the
//       phantom and prints the difference relative to its norm and the
//       gain; exit status 1 when the difference is 8% or more or the gain
//       is off by 3% or more (the gridding alone leaves 3% to 4.5%).
//
// A RAWFILE that exists already is kept: the writers stop with status 1 and
// say so.  An unknown command or an empty file name is refused with status 1
// and no file.  When what it prints cannot be written (standard output on a
// full disk), it says why on standard error and ends with status 1; the raw
// file it wrote is complete and stays.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "failure.h"
#include "hdrlib/hdrlib.h"
#include "params.h"
#include "spiral.h"
#include "support/new_file.h"
#include "support/recon/kspace_synth.h"
#include "support/recon/spiral_synth.h"

namespace {

using namespace recontest;

// ---------------------------------------------------------------------------
// Raw header and file.

// The counts of one sample that the header's records report.
struct Counts {
  int slices, echoes;
  int frames;      // frames per slice and echo
  int frame_size;  // complex samples per frame
  int receivers, image_size;
  std::int64_t data_bytes;
};

// Raw revision code 8: revision number 11.0, a 66072-byte header, the size of
// tovan's 66072-byte build.
constexpr int kRawRevision = 8;
constexpr int kLittleEndian = 1;

template <class T>
void set_field(GESubSec& sec, FieldLocator loc, T value) {
  if (sec.set<T>(loc, &value) != 0) throw std::logic_error("sample header: a field cannot be written");
}

// The sample's raw header, made by the header library: a blank header of
// revision code 8, little-endian as tovan reads it.  The counts go into the
// RDB header, the acquisition table and the MR image record; the sequence's
// user values (rhuser0 ...) are copied from `reference`, the test suite's
// header of the same data, which puts every value tovan decodes where tovan
// reads it.  Every byte that `reference` sets must come out the same, so tovan
// reads this header as it reads `reference`.
std::string sample_header(RawFile& reference, const Counts& c) {
  if (c.data_bytes < 0 || c.data_bytes > std::numeric_limits<std::uint32_t>::max())
    throw std::invalid_argument("sample header: data size out of range");
  const int rev = kRawRevision, order = kLittleEndian;
  GERawHdr h(&rev, &order);
  GERdbHdr& rdb = h.rdbHdr;
  set_field(rdb, &RdbHdrLayout::rdbmRevisionNumber, RawRevNum.at(rev).front());
  if (rdb.setLogo("GE_MED_NMR") != 0) throw std::logic_error("sample header: no logo field");
  set_field(rdb, &RdbHdrLayout::rhnpasses, std::int16_t{1});
  set_field(rdb, &RdbHdrLayout::rhnslices, static_cast<std::uint16_t>(c.slices));
  set_field(rdb, &RdbHdrLayout::rhnecho, static_cast<std::int16_t>(c.echoes));
  set_field(rdb, &RdbHdrLayout::rhnframes, static_cast<std::int16_t>(c.frames));
  set_field(rdb, &RdbHdrLayout::rhfrsize, static_cast<std::uint16_t>(c.frame_size));
  set_field(rdb, &RdbHdrLayout::rhptsize, std::int16_t{2});  // int16 samples
  set_field(rdb, &RdbHdrLayout::rhimsize, static_cast<std::int16_t>(c.image_size));
  const auto data_bytes = static_cast<std::uint32_t>(c.data_bytes);  // 32 bits wide in this revision
  if (rdb.setRhrawsize(&data_bytes) != 0) throw std::logic_error("sample header: no data size field");
  // Receivers 0 to receivers - 1 in the first start/stop pair.
  std::vector<std::int16_t> receivers(8, 0);
  receivers[1] = static_cast<std::int16_t>(c.receivers - 1);
  if (rdb.setStartStopReceivers(receivers) != 0) throw std::logic_error("sample header: no receiver field");
  for (const FieldInfo& f : RdbHdrLayout::allFields()) {
    if (std::strncmp(f.name, "rhuser", 6) != 0) continue;
    set_field(rdb, f.loc, reference.get_f32(static_cast<std::size_t>(f.loc(&rev).at(0))));
  }
  // One pass; slice s is slice s + 1 of it.
  for (int s = 0; s < c.slices; ++s) {
    const std::int16_t pass = 0, in_pass = static_cast<std::int16_t>(s + 1);
    if (h.acqTab.setPass(&s, &pass) != 0 || h.acqTab.setSliceInPass(&s, &in_pass) != 0)
      throw std::logic_error("sample header: acquisition table too small");
  }
  set_field(h.mrImg, &MRImgLayout::imageMatrixSizeX, static_cast<std::int16_t>(c.image_size));
  set_field(h.mrImg, &MRImgLayout::imageMatrixSizeY, static_cast<std::int16_t>(c.image_size));
  set_field(h.mrImg, &MRImgLayout::numEchoes, static_cast<std::int16_t>(c.echoes));
  set_field(h.mrImg, &MRImgLayout::numSlicesInGroup, static_cast<std::int16_t>(c.slices));
  // The slice thickness of the test suite's header (its gap is one of the
  // user values copied above), so that the volumes have a real extent.
  set_field(h.mrImg, &MRImgLayout::sliceThickness,
            reference.get_f32(static_cast<std::size_t>(reference.offsets().image + reference.offsets().slcthk)));

  const std::string bytes = h.retHdr();
  const std::vector<unsigned char>& want = reference.header();
  if (bytes.size() != want.size()) throw std::logic_error("sample header: wrong header size");
  for (std::size_t i = 0; i < want.size(); ++i)
    if (want[i] != 0 && static_cast<unsigned char>(bytes[i]) != want[i])
      throw std::logic_error("sample header: byte " + std::to_string(i) + " differs from what tovan reads");
  return bytes;
}

// Writes the header and the sample data of `raw` to the new file `path`:
// complete, or nothing at all, and never over an existing file.
void write_raw(const std::string& path, const std::string& header, RawFile& raw) {
  const std::vector<unsigned char>& data = raw.data();
  samplefile::write_new(path, {header, {reinterpret_cast<const char*>(data.data()), data.size()}});
}

// ---------------------------------------------------------------------------
// EPI.

constexpr int kSize = 64, kSlices = 4, kReps = 3, kCoils = 4;
constexpr double kSlope = 0.05;      // odd/even phase slope, radians per sample
constexpr double kOutScale = 0.1;    // tovan's default output scale for EPI

synth::EpiGeom geometry() {
  synth::EpiGeom g;
  g.ndx = g.ndy = kSize;
  g.oscan = kSize / 2;
  g.skip = 6;
  g.nslc = kSlices;
  g.reps = kReps;
  g.ncoil = kCoils;
  return g;
}

synth::Grid coil_image(const synth::Grid& p, int c) {
  synth::Grid im(kSize);
  for (int x = 0; x < kSize; ++x)
    for (int y = 0; y < kSize; ++y)
      im(x, y) = p(x, y) * std::polar(1.0 - 0.15 * c + 0.1 * std::cos((x + 9.0 * c) / 10.0), 0.9 * c);
  return im;
}

// One k-space scale for all coils (coil 0 is the strongest).
double kspace_scale(const synth::Grid& p) {
  return synth::scale_for(synth::kspace_of(coil_image(p, 0), 1), 20000.0);
}

int write_epi(const std::string& path) {
  const synth::EpiGeom g = geometry();
  const synth::Grid p = synth::phantom(kSize);
  const double scale = kspace_scale(p);
  RawFile raw = synth::epi_header(66072, g);
  raw.data().assign(static_cast<std::size_t>(g.data_bytes()), 0);
  for (int c = 0; c < kCoils; ++c) {
    const auto frame = synth::epi_frame(synth::kspace_of(coil_image(p, c), 1), g, scale, kSlope);
    for (int s = 0; s < kSlices; ++s)
      for (int r = 0; r < kReps; ++r) synth::put_samples(raw, g.frame_offset(s, 0, r, c, 0), frame);
  }
  const Counts counts{kSlices, g.necho, g.reps, g.frsize(), kCoils, g.npix(), g.data_bytes()};
  write_raw(path, sample_header(raw, counts), raw);
  std::printf("%s: EPI raw data, %dx%d, %d slices, %d repetitions, %d receivers, "
              "odd/even phase slope %.3f rad/sample\n",
              path.c_str(), kSize, kSize, kSlices, kReps, kCoils, kSlope);
  return 0;
}

// The bytes of a kSize x kSize 16-bit image file, or an empty string after
// saying why not.  Only a regular file of exactly that size is read: the open
// does not wait for a FIFO's writer, and a device or a longer file is refused
// before anything is read.
std::string read_image16(const std::string& path) {
  constexpr std::size_t kBytes = 2u * kSize * kSize;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "%s: cannot open: %s\n", path.c_str(), std::strerror(errno));
    return {};
  }
  std::string bytes;
  struct stat st{};
  if (fstat(fd, &st) != 0) {
    std::fprintf(stderr, "%s: cannot read: %s\n", path.c_str(), std::strerror(errno));
  } else if (!S_ISREG(st.st_mode)) {
    std::fprintf(stderr, "%s: not a regular file\n", path.c_str());
  } else if (static_cast<std::uint64_t>(st.st_size) != kBytes) {
    std::fprintf(stderr, "%s: not a %dx%d 16-bit image (%lld bytes, not %zu)\n", path.c_str(), kSize, kSize,
                 static_cast<long long>(st.st_size), kBytes);
  } else {
    bytes.assign(kBytes, '\0');
    std::size_t got = 0;
    while (got < kBytes) {
      const ssize_t n = ::read(fd, bytes.data() + got, kBytes - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got != kBytes) {
      std::fprintf(stderr, "%s: cannot read its %zu bytes\n", path.c_str(), kBytes);
      bytes.clear();
    }
  }
  ::close(fd);
  return bytes;
}

// Element (r, y) of such a file; file row r holds image row kSize - r, and
// image row 0 is not in the file.
double pixel16(const std::string& bytes, int r, int y) {
  std::int16_t v;
  std::memcpy(&v, bytes.data() + 2 * (static_cast<std::size_t>(r) * kSize + y), 2);
  return v;
}

int check(const std::string& path) {
  const std::string bytes = read_image16(path);
  if (bytes.empty()) return 1;
  const synth::Grid p = synth::phantom(kSize);
  const double scale = kOutScale * kspace_scale(p);
  double sum = 0, peak = 0;
  for (int r = 1; r < kSize; ++r) {
    for (int y = 0; y < kSize; ++y) {
      const double v = pixel16(bytes, r, y);
      double rss = 0;
      for (int c = 0; c < kCoils; ++c) rss += std::norm(coil_image(p, c)(kSize - r, y));
      const double want = scale * std::sqrt(rss);
      sum += (v - want) * (v - want);
      peak = std::max(peak, want);
    }
  }
  const double rel = std::sqrt(sum / (kSize * (kSize - 1.0))) / peak;
  std::printf("%s: RMS difference from the phantom %.2e of the peak %.0f\n", path.c_str(), rel, peak);
  return rel < 0.01 ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Spiral 2D.

constexpr int kSpiralSlices = 2, kSpiralCoils = 2, kInterleaves = 4;

// The base interleave tovan designs from the header's design values (those
// of spiral::Design) for a kSize matrix: positions up to the last designed
// one (the arrays are cleared first, so later positions are 0).
spiral::Trajectory spiral_trajectory() {
  return spiral::designed_trajectory(spiral::Design{}, kSize, kInterleaves);
}

// The object as receiver c sees it: every blob with its own weight and phase.
spiral::Phantom spiral_coil(int c) {
  spiral::Phantom p = spiral::standard_phantom(kSize);
  for (std::size_t b = 0; b < p.blobs.size(); ++b) {
    p.blobs[b].amp *= 1.0 - 0.3 * c + 0.2 * c * static_cast<double>(b);
    p.blobs[b].phase += 1.3 * c - 0.5 * c * static_cast<double>(b);
  }
  return p;
}

// One data scale for all receivers: the largest k-space component 16000,
// which keeps the combined image (default output scale 1) below 32767.
double spiral_scale() {
  double peak = 0;
  for (int c = 0; c < kSpiralCoils; ++c) {
    const synth::cd z = spiral_coil(c).kspace(0, 0, kSize);
    peak = std::max({peak, std::abs(z.real()), std::abs(z.imag())});
  }
  return 16000.0 / peak;
}

int write_spiral(const std::string& path) {
  spiral::Geom2d g;
  g.npix = kSize;
  g.nl = kInterleaves;
  g.nslc = kSpiralSlices;
  g.ncoil = kSpiralCoils;
  const spiral::Trajectory t = spiral_trajectory();
  g.nsamp = t.nsamp();
  const double scale = spiral_scale();
  RawFile raw = spiral::spiral2d_header(66072, g);
  raw.data().assign(static_cast<std::size_t>(g.data_bytes()), 0);
  for (int c = 0; c < kSpiralCoils; ++c) {
    const spiral::Phantom p = spiral_coil(c);
    for (int v = 0; v < kInterleaves; ++v) {
      const auto view = spiral::view_samples(p, t, v, kSize, scale);
      for (int s = 0; s < kSpiralSlices; ++s) synth::put_samples(raw, g.view_offset(s, 0, v, 0, c), view);
    }
  }
  const Counts counts{kSpiralSlices, g.necho, g.frames_per_slice_echo(), g.nsamp, kSpiralCoils, kSize,
                      g.data_bytes()};
  write_raw(path, sample_header(raw, counts), raw);
  std::printf("%s: spiral 2D raw data, %dx%d, %d slices, %d interleaves of %d samples, "
              "%d receivers\n",
              path.c_str(), kSize, kSize, kSpiralSlices, kInterleaves, g.nsamp, kSpiralCoils);
  return 0;
}

int spiral_check(const std::string& path) {
  const std::string bytes = read_image16(path);
  if (bytes.empty()) return 1;
  const double rmax = spiral_trajectory().max_radius();
  const double scale = spiral_scale();  // output scale 1
  std::vector<synth::Grid> coils;
  for (int c = 0; c < kSpiralCoils; ++c)
    coils.push_back(spiral::expected_image(spiral_coil(c), kSize, rmax, spiral::Filter::out, scale));
  double e2 = 0, d2 = 0, dot = 0;
  for (int r = 1; r < kSize; ++r) {
    for (int y = 0; y < kSize; ++y) {
      double rss = 0;
      for (const synth::Grid& im : coils) rss += std::norm(im(kSize - r, y));
      const double want = std::sqrt(rss), got = pixel16(bytes, r, y);
      e2 += want * want;
      d2 += (got - want) * (got - want);
      dot += got * want;
    }
  }
  const double error = std::sqrt(d2 / e2), gain = dot / e2;
  std::printf("%s: difference from the phantom's image %.2e of its norm, gain %.4f\n",
              path.c_str(), error, gain);
  return error < 0.08 && std::abs(gain - 1) < 0.03 ? 0 : 1;
}


int run(int argc, char** argv) {
  const char* prog = argc > 0 ? argv[0] : "reconsample";
  const struct {
    const char* name;
    int (*action)(const std::string&);
  } commands[] = {{"epi", write_epi}, {"check", check}, {"spiral", write_spiral}, {"spiral-check", spiral_check}};
  if (argc == 3) {
    for (const auto& c : commands) {
      if (std::strcmp(argv[1], c.name) != 0) continue;
      if (argv[2][0] == '\0') {
        std::fprintf(stderr, "reconsample: the file name is empty\n");
        return 1;
      }
      return c.action(argv[2]);
    }
    std::fprintf(stderr, "reconsample: command '%s' is unknown: epi, check, spiral or spiral-check\n", argv[1]);
  }
  std::fprintf(stderr, "usage: %s epi RAWFILE | check IMAGEFILE | spiral RAWFILE | spiral-check IMAGEFILE\n", prog);
  return 1;
}

}  // namespace

// A written file is complete and stays when its report cannot be printed;
// the run still ends with status 1.
int main(int argc, char** argv) {
  int status = 1;
  try {
    status = run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    status = 1;
  }
  return close_stdout() ? status : 1;
}
