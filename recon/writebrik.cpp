// Volume building: to3d for every receiver and echo, notes with 3dNotes,
// then removal of the image files.
#include <cstdio>
#include <cstring>
#include <string>

#include "datatypes.h"
#include "epiparams.h"
#include "failure.h"
#include "names.h"
#include "outputs.h"
#include "params.h"
#include "plan.h"
#include "rdbfields.h"
#include "readrx.h"
#include "shell.h"
#include "swparams.h"
#include "volumes.h"
#include "writebrik.h"

namespace {

// The to3d file pattern as a shell word: the pattern ends in a star that
// to3d expands itself, so the shell must pass it on unexpanded.
std::string pattern_word(const std::string& stem) {
  if (shell_safe(stem)) return stem + "\\*";
  return "'" + quote_in_single(stem + "*") + "'";
}

// The notes commands run on one volume and how many of them failed.
struct NotesCount {
  int run = 0, failed = 0;
};

void add_note(NotesCount& notes, const std::string& prefix, const std::string& title,
              const std::string& text) {
  // The volume is the command's last word: a name that begins with '-' would
  // be read as an option, so it is given as a path from the current folder.
  const std::string volume = prefix + "+orig";
  const std::string cmd = "3dNotes -a '" + quote_in_single(title + text) + "' " +
                          shell_word(volume[0] == '-' ? "./" + volume : volume);
  ++notes.run;
  if (!command_succeeded(run_command(cmd))) ++notes.failed;
}

// Removes the files that this run wrote and whose names are the base name
// followed by a dot in the base name's folder: the plain-named images and the
// field maps named after the base.  Nothing else is touched, whatever its
// name.  The base name has a file-name part: the run's checks refuse one
// without before any image is written.
bool cleanup() {
  const auto [dir, name] = split_path(outfile);
  // The names are made again for the removal rather than kept: a run may
  // write millions of files.  A file that joins no volume (the maps and
  // images of -b0map 2, the images of a run that writes none under the plain
  // name) is the run's only copy of its data and stays.
  const auto covered = [&, &dir = dir](const std::string& f, std::int64_t pos) {
    const auto [fdir, fname] = split_path(f);
    return fdir == dir && named_after_base(fname) && joins_volume(pos);
  };
  std::size_t doomed = 0;
  for_each_output([&](const std::string& f, const FileId&, std::int64_t pos) {
    doomed += covered(f, pos) ? 1 : 0;
  });
  std::printf("\ncleanup_str = remove %zu file(s) named %s.* in %s that this run wrote\n\n",
              doomed, name.c_str(), output_folder_shown().c_str());
  // A name is removed only while it holds the file written there: a file
  // moved or written there since is left alone.
  const RemovalCount removal = remove_written(covered);
  if (removal.left > 0)
    report(removal.left == 1 ? "The clean-up left alone %zu of this run's file names, which no "
                               "longer holds the image file it wrote\n"
                             : "The clean-up left alone %zu of this run's file names, which no "
                               "longer hold the image files it wrote\n",
           removal.left);
  if (removal.failed > 0) {
    report(removal.failed == 1 ? "The clean-up could not remove %zu image file\n"
                               : "The clean-up could not remove %zu image files\n",
           removal.failed);
    // The first of them is named with the reason its removal failed.
    report("%s: %s%s\n", removal.first_failed.c_str(), std::strerror(removal.first_err),
           removal.failed > 1
               ? (" (the first of the " + std::to_string(removal.failed) + " image files)").c_str()
               : "");
  }
  return removal.failed == 0 && removal.left == 0;
}

// The geometry that the to3d commands give every volume, in single
// precision: the in-plane pixel size and the centre of the outermost pixel
// (half), how far the object lies from the centre of the image file in
// pixels, down its rows (down) and along them (across), the field of view
// across the slices that the volume holds and their number.
struct VolumeGeometry {
  float fov = 0, pixel = 0, half = 0, zfov = 0;
  float down = 0, across = 0;
  int nslices = 0;
};

// The in-plane geometry of the images as reconstructed.  EPI and spin-warp
// images span the field of view in npix pixels.  An EPI image moves along
// both indices: its shift ramps are 2 pi xoff / ndx and 2 pi yoff / ndx per
// matrix step (the line shift too counts in readout samples) and both
// transforms run forward, so it moves by +xoff and +yoff times npix / ndx
// pixels, whatever the header's transpose flag.  A spin-warp image moves
// only along its lines (the second index): the readout is never shifted,
// and the line shift is a phase ramp of 2 pi yoff / ndx per line, which
// moves the image by yoff * npix / ndx pixels, the way the transform along
// the lines runs: -yoff, +yoff under imtran.  A spiral image does not:
// the gridding puts the header's field of view into the header's image size
// (rawimsize) pixels and -zoomf x scales the trajectory by zoomf = 1/x, so
// one pixel is fov * zoomf / rawimsize, whatever -npix is; -npix only
// chooses how many of those pixels the window about the grid's centre
// keeps, and that centre is pixel npix/2 of every image.  Under imtran the
// column transform runs the other way, which mirrors the first index about
// the grid's centre cell: the header's shift along the first index, made
// before the transform, comes out mirrored.
//
// The object's place in the image (first index, second index) reaches the
// file as the image is written: flipped (file row npix - first index, file
// column = second index), or with imrot 3 transposed (file row = second
// index, file column = first index).
void in_plane_geometry(VolumeGeometry& g) {
  g.fov = 10.0f * gfov;
  float first = xoff, second = yoff;
  if (!is_spiral()) {
    g.pixel = g.fov / static_cast<float>(npix);
    g.half = g.fov / 2.0f - g.pixel / 2.0f;
    if (is_type(DataType::epi_2d) && epi != nullptr) {
      // Both ramps count in readout samples, and both transforms run
      // forward: the image moves by xoff and yoff times npix / ndx pixels.
      const float per_sample = static_cast<float>(npix) / static_cast<float>(epi->ndx);
      if (xoff != 0.0f) first = xoff * per_sample;
      if (yoff != 0.0f) second = yoff * per_sample;
    }
    if (is_type(DataType::spin_warp) && sw != nullptr) {
      first = 0;
      if (yoff != 0.0f) {
        second = yoff * (static_cast<float>(npix) / static_cast<float>(sw->ndx));
        if (!imtran) second = -second;
      }
    }
  } else {
    // Both sizes are powers of 2 (check_limits), so the ratio is exact and a
    // run without -npix and -zoomf keeps pixel = fov / npix to the bit.
    const float covered =
        g.fov * zoomf * (static_cast<float>(npix) / static_cast<float>(rawimsize));
    g.pixel = covered / static_cast<float>(npix);
    g.half = covered / 2.0f - g.pixel / 2.0f;
    if (imtran) first = -first;
  }
  if (imrot == 3) {
    g.down = second;
    g.across = first;
  } else {
    g.down = -first;
    g.across = second;
  }
}

VolumeGeometry volume_geometry() {
  VolumeGeometry g;
  in_plane_geometry(g);
  const long long span = static_cast<long long>(isl2) - isl1;
  g.nslices = is_3d() ? nzout
              : span > 2147483647LL ? 2147483647
              : span < -2147483647LL ? -2147483647
                                     : static_cast<int>(span);
  // A 2D volume holds the selected slices (-sl1 to -sl2, adjacent), so its
  // z extent is their stack's.  The kz planes of spiral 3D data are the
  // transform of all the file's kz encodings, zero-filled to a power of 2:
  // however many there are, they divide the whole slab between them, so its
  // z extent is that of all the file's slices.
  g.zfov = slab_extent(is_3d() ? nslc : g.nslices) / 2.0f;
  return g;
}

// The to3d command of the volume of receiver index i and echo index e.
std::string to3d_command(const VolumeGeometry& g, int i, int e) {
  // "3Df:" reads the images as 32-bit floats, "3D:" as 16-bit integers.
  const std::string stem = strprintf("3D%s:0:0:%i:%i:%i:", outfloat ? "f" : "", npix, npix, 1) +
                           volume_stem(run_plan().naming, i, e);
  // The extents run from the first file column (R) to the last (L) and from
  // the first file row (A) to the last (P); moving both ends by the object's
  // distance from the image centre keeps the object where it belongs.
  const float h = g.half, p = g.pixel, down = g.down, across = g.across;
  return strprintf(
      "to3d -prefix %s -epan -time:tz %d %d 1000 seq+z -xSLAB %1.3fR-%1.3fL -ySLAB "
      "%1.3fA-%1.3fP -zFOV %1.3fI-S %s",
      shell_word(volume_prefix(run_plan().naming, i, e)).c_str(), nf2do, g.nslices,
      static_cast<double>(h + across * p), static_cast<double>(h - across * p),
      static_cast<double>(h + down * p), static_cast<double>(h - down * p),
      static_cast<double>(g.zfov), pattern_word(stem).c_str());
}

// The notes of the volume `prefix`: sequence, ASL and further scan
// parameters, the version and raw file, the prescan values and the
// prescription read with the header (printed as well).
NotesCount add_volume_notes(const std::string& prefix, float fov) {
  NotesCount notes;
  add_note(notes, prefix, "Sequence parameters for " + prefix + ":\n",
           strprintf("mirt %2.1f, reps %i, nEcho %i, TR %i, TE %i, TE2 %i, nIntlv %i, "
                     "nCoil %i, nPix %i, FOV %3.1f, nSlice %i, slThick %2.1f, slGap %2.1f, "
                     "slDelay %i, spdir1 %i, spdir2 %i",
                     static_cast<double>(mirtrev), reps, necho, optr, opte, opte2, nl, ncoil,
                     npix, static_cast<double>(fov), nslc, static_cast<double>(slcthk),
                     static_cast<double>(slcgap), tmin, spdir1, spdir2));
  add_note(notes, prefix, "ASL parameters for " + prefix + ":\n",
           strprintf("tag %i, q %i, TI2 %i, TI1 %i, tagThick %i, tagOffset %3.1f, dif %i", tag,
                     quipss, prepti, prepti1, tagthick, static_cast<double>(tagoffset), dif));
  // The additional notes carry the values that the revision's layout of the
  // raw header holds (rdbfields.h): the new layout's, then the three values
  // that its latest revisions add.
  const rdb::BandFields& band = rdb::band_for(static_cast<double>(mirtrev));
  if (band.dda.store != rdb::Store::not_carried)
    add_note(notes, prefix, "Additional scan parameters for " + prefix + ":\n",
             strprintf("dda %i, fsat %i, bgs_on %i, bgs_spatial %i, bgsn %i, bgsthick %i, "
                       "nsfairtagthick %i, fair_slabsel %i, psat_on %i, postsat_on %i",
                       dda, fsat, bgs_on, bgs_spatial, bgsn, bgsthick, nsfairtagthick,
                       fair_slabsel, psat_on, postsat_on));
  if (band.oppseq.store != rdb::Store::not_carried)
    add_note(notes, prefix, "Additional scan parameters for " + prefix + ":\n",
             strprintf("oppseq %i, pwpcasl %i, sechNSte %i", oppseq, pwpcasl, sechNSte));
  add_note(notes, prefix, prefix + " reconstructed with:\n",
           strprintf("%s, %s", kVersion, pfile.c_str()));
  add_note(notes, prefix, "Prescan values for " + prefix + ":\n",
           strprintf("mpsR1 %i, mpsR2 %i, mpsTG %i, mpsFREQ %u\napsR1 %i, apsR2 %i, "
                     "apsTG %i, apsFREQ %u",
                     mpsr1, mpsr2, mpstg, mpsfreq, apsr1, apsr2, apstg, apsfreq));
  // The prescription read with the header, reported as read.
  std::printf("Retrieving Rx info from pfile %s!\n", pfile.c_str());
  print_prescription(rx);
  add_note(notes, prefix, "Rx info:\n", rx_corners(rx.values));
  return notes;
}

// What became of one volume: whether to3d made it and whether all its
// notes were added.
struct VolumeResult {
  bool built = false, noted = false;
};

// Builds the volume of receiver index i and echo index e from the run's own
// images (`placed` of them), checked before to3d and after it (with
// -noimgfiles 0, after the notes), and adds its notes.
VolumeResult build_volume(const VolumeGeometry& g, int i, int e, std::size_t placed) {
  // iusecoil is kept as the run parameters define it: the index into
  // coilarray of the receiver the run is at, in the volume step as in the
  // drivers' receiver loops, so that the loop state tells where a run
  // stopped.  Nothing here reads it back: the volume's names come from i.
  iusecoil = i;
  check_volume(i, e, placed);
  const std::string to3d = to3d_command(g, i, e);
  std::printf("\nto3d_str = %s\n\n", to3d.c_str());
  VolumeResult result;
  result.built = command_succeeded(run_command(to3d));
  // The files the volume took must still be the run's own; images kept as
  // the run's result, also after the last command on the volume.
  if (noimgfiles) check_built_volume(i, e, placed);
  const std::string prefix = volume_prefix(run_plan().naming, i, e);
  // A volume that to3d did not make gets no notes: a dataset of that name
  // left by an earlier run is not this run's and keeps its own.
  NotesCount notes;
  if (result.built) notes = add_volume_notes(prefix, g.fov);
  if (!noimgfiles) check_built_volume(i, e, placed);
  result.noted = notes.failed == 0;
  if (!result.noted)
    report("3dNotes failed for %d of the %d notes of the volume %s\n", notes.failed, notes.run,
           prefix.c_str());
  // Only a volume that to3d made is reported as written.
  if (result.built) std::printf("\nOutput BRIK written to disk\n");
  return result;
}

}  // namespace

int writebrik() {
  const VolumeGeometry geometry = volume_geometry();
  // One volume for every receiver (or combination) and echo of which this
  // run wrote an image, from the images it placed for it.
  const PlacedImages placed;
  int volumes = 0, unbuilt = 0, unnoted = 0;
  for_each_written_volume([&](int i, int e) {
    ++volumes;
    const VolumeResult r = build_volume(geometry, i, e, placed.of(i, e));
    if (!r.built) ++unbuilt;
    if (!r.noted) ++unnoted;
  });
  // A volume command that failed keeps the images: they are the data of the
  // volume that is missing or incomplete.
  if (unbuilt > 0 || unnoted > 0) {
    const std::string of = counted(volumes, "volume", "volumes");
    std::string failed;
    if (unbuilt > 0) failed = strprintf("to3d failed for %d of %s", unbuilt, of.c_str());
    if (unnoted > 0)
      failed += (failed.empty() ? "" : ", ") +
                strprintf("3dNotes failed for %d of %s", unnoted, of.c_str());
    report("%s%s\n", failed.c_str(), noimgfiles ? ": no clean-up, the image files are kept" : "");
    return 0;
  }
  if (noimgfiles && !cleanup()) return 0;
  return 1;
}
