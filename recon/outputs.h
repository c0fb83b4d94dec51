// Every file the run creates, from its first byte to its last (outputs.cpp):
// the images and field maps, the -saveraw text dumps, the output folder they
// are made in, their temporary names, their placement, the record of what
// was written and every removal.  No other unit creates, renames or removes
// a file of the run.  Here are the run's rules and words; the mechanism that
// creates, places and removes a file is outfolder.h's.
//
// The run knows its files by the files themselves, not by their names: the
// output folder is opened once, before the first image (begin_outputs), and
// every output is created, checked and removed relative to that handle; each
// file's identity (fileid.h) is taken from the open file when it is created.
// A name that later holds something else (a file moved there, a link,
// another run's file) is therefore never written into or removed, and a
// folder path that is repointed during the run redirects nothing.
//
// Every file is new: it is created under a temporary name of the run's own
// (O_EXCL: never an existing entry), written, closed, and renamed to its name
// once complete, so that a reader of the name never sees half a file and a
// second run of the same name makes other files.  One rule names the
// temporaries (the process id, a retry number when the name is taken, .tmp);
// an image's temporary never begins with the output base name followed by a
// dot, the names that the volumes and the clean-up take in.
//
// No rename replaces what the run did not check, and no removal takes a file
// it did not check: what a name holds is checked right before a file is put
// there (only nothing, or a plain file of its own that is not the raw file,
// may be replaced), and the placement and removal of outfolder.h take only
// the file checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <set>
#include <string>

#include "fileid.h"

// ---------------------------------------------------------------------------
// The run's outputs as a whole.

// Starts the outputs of the run that make_plan planned (every other
// function here serves a run so begun): forgets the record of any earlier
// run, opens the folder part of the output base name as the run's output
// folder (a folder that cannot be opened ends the run: message naming it,
// fail_exit) and hands the failure exit the removal of the run's files,
// which acts from begin_reconstruction to finish_reconstruction.
void begin_outputs();
// The images are being written: from here a failure removes the files this
// run wrote (remove_run_files).
void begin_reconstruction();
// The end of the reconstruction, every image and field map in place: the
// earlier files that they replaced, which waited under names of the run's
// own, are removed (place_image_file), and from here on a failure keeps the
// images.  An earlier file that cannot be removed stays where a line on
// standard error says, and the run goes on.
void finish_reconstruction();
// Removes the files this run wrote (images and field maps, a file still
// under its temporary name, text dumps not yet placed), each only while its
// name still holds it, puts back at its name every earlier file that the
// run's images replaced and that still waits, and says on standard error how
// many it removed, how many earlier files are back, how many names it left
// and how many files it could not remove (naming the first image and each
// dump's temporary among these, with the reason).  An earlier file that
// cannot be put back (its name holds something, or where it waits holds
// another entry) is named with where it waits.  Placed text dumps stay.
void remove_run_files();

// ---------------------------------------------------------------------------
// The output folder.

// The output folder as messages show it: its path as the output base name
// gives it, "." for the current folder.
std::string output_folder_shown();
// The output folder's path no longer leads to the folder opened for the run.
bool output_folder_moved();
// Calls fn with the name of every entry of the output folder (read through
// its handle) until it returns false.
// False, with errno set, when the folder cannot be listed (fully).
bool for_each_output_folder_entry(const std::function<bool(const std::string&)>& fn);
// Whether the output folder is the current folder (where the text dumps go).
bool output_folder_is_current();

// ---------------------------------------------------------------------------
// Whether a name may be replaced: only when it holds nothing, or a plain file
// of its own that is not the raw file the run reads (the file it has open,
// under whatever name; by its name when none is open).
enum class NameHolds {
  nothing,       // no entry
  own_file,      // a plain file of its own: may be replaced
  raw_file,      // the raw file
  not_own_file,  // a link, folder, FIFO or device, or a file with other names
};
// What the output name `path` holds.  With `through_link`, a link that leads
// to the raw file counts as the raw file.
NameHolds what_name_holds(const std::string& path, bool through_link);
// Refuses the output name `path`, which holds the raw file or what is not a
// plain file of its own (`holds`): the one message of either refusal, then
// the failure exit.
[[noreturn]] void refuse_output_name(const std::string& path, NameHolds holds);

// Refuses the run because the current folder holds entries at the names of
// its field maps that carry no output base name (anonymous_name, plan.h):
// the message names the first of them (`first`, of `count` in all) and says
// to remove the earlier maps; then the failure exit.
[[noreturn]] void refuse_taken_map_names(const std::set<std::string>& first, std::size_t count);

// ---------------------------------------------------------------------------
// Image files (and field maps), one open at a time.

// Creates the image file of plan position `pos`, named `fname` (the plan's
// name of pos, made once by the writer of the image), under a temporary
// name; the image being written keeps both until it is placed.  A position
// outside the plan (-1) or one that the run already wrote ends the run
// (message naming the file); so does a file that cannot be created ("Can't
// open NAME!", then the name and the reason), with nothing left behind.
std::FILE* create_image_file(std::int64_t pos, const std::string& fname);
// A write to the image file being written failed with errno `err`: removes
// the file and ends the run ("Can't write file!", then the name and the
// reason).
[[noreturn]] void image_write_failed(std::FILE*& fp, int err);
// Closes the complete image file; a close that fails (a write that did not
// reach the file) removes it and ends the run as image_write_failed.
void close_image_file(std::FILE*& fp);
// Renames the closed image file to its name and records it.  Right before
// the rename what the name holds is checked: a name that may not be replaced
// (what_name_holds) ends the run (refuse_output_name) and the entry stays as
// it was; so does a temporary that no longer holds the run's file.  An
// earlier file at the name is replaced only when it is the file checked:
// anything found in its place goes back and the name is checked again.  A
// rename that fails, or after which something could not be put back (a line
// says where it is), removes the file and ends the run ("Can't open NAME!",
// the name and the reason).  An earlier file at the name is not removed when
// the image takes its place: it waits, unchanged, under a name of the run's
// own in the same folder (".tovan" or "_.tovan", the process id, the plan
// position, ".earlier": none of the volumes' and the clean-up's names) until
// finish_reconstruction removes it, or a failure puts it back
// (remove_run_files).  One that cannot be moved there ends the run as a
// rename that fails, with the rename undone.  A field map whose name carries
// no output base name replaces nothing: any entry at its name ends the run
// (refuse_taken_map_names).
void place_image_file();
// Records that the planned file at `pos` (nothing for a position outside
// the plan), named `path`, was put in place with identity id, and the
// file's stamp, read now that it is in place: the rename was the run's last
// change to it.  place_image_file records each image so; the volume tests
// record the images of a run that they did not write.
void record_image(std::int64_t pos, const std::string& path, const FileId& id);

// The test seams of creation, placement and removal are outfolder.h's.

// ---------------------------------------------------------------------------
// The text dumps of -saveraw, in the current folder.

inline constexpr const char* kTrajectoryDump = "kxkyfiledata.txt";
inline constexpr const char* kRawDump = "reorderrawdata.txt";

// Creates the text dump `name` under a temporary name of its own beside it;
// `name` is checked as place_image_file checks its name.  A dump that cannot
// be created ends the run ("Can't open NAME!").  A failure during the
// reconstruction removes it with the images.
std::FILE* create_dump(const std::string& name);
// Closes the text dump `name` that fp writes; a write that failed, even one
// whose error a later flush did not repeat, ends the run ("Can't write
// NAME!").
void finish_dump(std::FILE*& fp, const std::string& name);
// Renames the complete, closed text dumps to their names: both names and
// both temporaries are checked first, and a rename that fails undoes the
// renames before it, so that the names hold either all the new dumps or all
// that they held; an undo that finds its name taken moves nothing and says
// where the earlier dump stays.  From then on the dumps are the run's result: a later
// failure keeps them.
void place_dumps();
// Calls fn with each name that the temporary of the dump `name` may be given,
// in the order they are tried, until it returns false.
void for_each_dump_temporary(const std::string& name,
                             const std::function<bool(const std::string&)>& fn);

// ---------------------------------------------------------------------------
// The record of the images written.

// A file the run created: its plan position, identity and its stamp once in
// place (the last change the run itself made to it).
struct Output {
  std::int64_t pos = 0;
  FileId id;
  FileStamp stamp;
};

// Calls fn with the name, identity and plan position of every file that this
// run wrote.
void for_each_output(
    const std::function<void(const std::string&, const FileId&, std::int64_t)>& fn);
// Calls fn with the record of every file that this run wrote.
void for_each_written_record(const std::function<void(const Output&)>& fn);
// The file the run wrote at plan position pos; null when it wrote none
// there.
const Output* written_output(std::int64_t pos);
// Calls fn(i, e) for every volume (receiver index i, echo index e) of which
// this run wrote a file, in the order of i, then e.
void for_each_written_volume(const std::function<void(int, int)>& fn);
// Bytes the record holds: one bit per planned file, and the identities of
// the files written.
std::size_t output_record_bytes();

// How the removal of a set of the run's files went.
struct RemovalCount {
  std::size_t removed = 0;  // names that held the run's file, now removed
  std::size_t failed = 0;   // could not be removed
  std::size_t left = 0;     // names that hold another file now: left alone
  std::string first_failed;  // the first that could not be removed, and why
  int first_err = 0;
};
// Removes the files this run wrote for which `chosen` (name, plan position)
// is true, each only while its name still holds it (never the raw file): a
// file put at the name between the look and the removal is put back.
RemovalCount remove_written(const std::function<bool(const std::string&, std::int64_t)>& chosen);

// ---------------------------------------------------------------------------
// Identities at output names (through the output folder's handle, no link
// followed).

// The identity of the regular file at `path`; false when there is none.
bool output_id(const std::string& path, FileId* id);
// The identity and stamp of the regular file at `path` (as output_id).
bool output_stamp(const std::string& path, FileId* id, FileStamp* stamp);
// Whether `path` is the file `id`.
bool holds_file(const std::string& path, const FileId& id);
