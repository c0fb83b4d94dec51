// The files the run writes and the folder it writes them in (outfile.cpp).
//
// The run knows its files by the files themselves, not by their names: the
// output folder is opened once, before the first image, and every output is
// created, checked and removed relative to that handle; each file's identity
// (device, inode and birth time: FileId) is taken from the open file when it
// is created.  A name
// that later holds something else (a file moved there, a link, another run's
// file) is therefore never written into or removed, and a folder path that
// is repointed during the run redirects nothing.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

// Identity of a file: device, inode and, where the file system keeps it,
// birth time.  The birth time tells a new file from the removed one whose
// inode number it was given; it is 0 where the file system keeps none.
struct FileId {
  std::uint64_t dev = 0, ino = 0;
  std::int64_t born_s = 0;
  std::uint32_t born_ns = 0;
  bool operator==(const FileId&) const = default;
};

// What shows that a file's contents changed since it was last looked at: its
// size and its modification and change times, to the nanosecond.  A write
// moves the modification time; setting that time back moves the change time,
// which no call can set.  A change that keeps the size and falls within one
// tick of the file system's clock, with the times set back, cannot be told
// without reading the file again.
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t mtime_s = 0, ctime_s = 0;
  std::uint32_t mtime_ns = 0, ctime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// Opens the folder part of the output base name (`folder`, "" for the current
// folder, else ending in '/') as the run's output folder.  A folder that
// cannot be opened ends the run (message naming it, fail_exit).
void open_output_folder(const std::string& folder);
// Forgets the output folder (the start of a run, and tests).
void close_output_folder();
// The output folder's path no longer leads to the folder opened for the run.
bool output_folder_moved();
// Calls fn with the name of every entry of the output folder (read through
// the handle; the current folder when none is open) until it returns false.
// False, with errno set, when the folder cannot be listed (fully).
bool for_each_output_folder_entry(const std::function<bool(const std::string&)>& fn);

// The files that the run writes as images (and field maps) are new files:
// each is created under a temporary name of the run's own in its folder
// (create_output), written, closed (close_output) and then renamed to its
// name (place_output).  A reader of the name never sees half a file, and a
// second run of the same name makes other files, which the first run's
// identity checks tell from its own.  The temporary name begins with neither
// the output base name followed by a dot nor any other name of the run's
// volume patterns or clean-up, so none of them takes it in.  One such file
// is open at a time.
//
// Creates the file for `path` under a temporary name (O_EXCL: never an
// existing entry).  Null, with errno set, when it cannot be created or set
// up; nothing is left behind then.
std::FILE* create_output(const std::string& path);
// Closes the file that create_output opened.  False, with errno set, when
// the close fails (a write that did not reach the file); the temporary is
// removed then.
bool close_output(std::FILE*& fp);
// Renames the closed file to its name and stores its identity in *id.
// Right before the rename, what the name holds is checked: a link, folder,
// FIFO or device at the name, or a file with other names, is never replaced,
// nor is the raw file that the run reads (fin), under whatever name: the run
// ends (message naming the file, fail_exit) and the entry stays as it was.
// A temporary that no longer holds the run's file ends the run too.  False,
// with errno set, when the rename fails; the temporary is removed then.
bool place_output(FileId* id);
// Closes (when fp is not null) and removes the unfinished file of
// create_output, keeping errno; nothing when there is none.  The failure
// clean-up calls it too.
void discard_output(std::FILE*& fp);
void discard_output();
// Test seam: when set, called once a file of create_output exists; a
// non-zero result is taken as the errno of a failed set-up step.
void set_output_setup_fault(int (*fault)());
// Test seam: when set, called right before each rename of a complete file
// onto its name (place_output, rename_undoably), after the checks, with that
// name; a non-zero result is taken as the errno of a failed rename.
void set_output_rename_hook(int (*hook)(const std::string& path));

// Creates a text dump that is written under a temporary name of its own
// beside `path` and renamed to `path` when it is complete, so that a failed
// run or two runs at once never leave a partial or mixed file at `path`.
// `path` is checked as place_output checks its name.  Null, with errno set,
// when the temporary cannot be created; its name and identity otherwise.
// The stream keeps the errno of its first failed write (stream_error).
std::FILE* create_temporary(const std::string& path, std::string* temp, FileId* id);
// The errno of the first write of a create_temporary stream that failed; 0
// when none failed.
int stream_error(std::FILE* fp);

// Checks, right before the complete temporary `temp` (identity id) is
// renamed to `path`, what `path` holds (as place_output) and that `temp`
// still holds the run's file.  Otherwise the run ends (message, fail_exit).
void check_rename(const std::string& temp, const std::string& path, const FileId& id);
// A rename of a temporary onto its name that can be undone until it is kept:
// an earlier file at the name is exchanged with the temporary, so that it
// stays whole until keep_rename removes it.
struct Renamed {
  std::string temp, path;
  FileId id;              // the run's file
  bool exchanged = false; // the earlier file is at temp now
  FileId earlier;
};
// Renames temp to path; false, with errno set, when it cannot be done.
bool rename_undoably(const std::string& temp, const std::string& path, const FileId& id,
                     Renamed* r);
// Puts the earlier file back at its name and the run's file at the temporary.
void undo_rename(const Renamed& r);
// Removes the earlier file that the rename replaced.
void keep_rename(const Renamed& r);

// Whether the output folder is the current folder (where the text dumps go).
bool output_folder_is_current();

// stat of an output path through the output folder's handle; the entry
// itself, or what a link at it leads to when `follow`.  False when it fails.
bool stat_output(const std::string& path, struct stat* st, bool follow);

// The statx call that reads file identities.  Tests set it to act as a
// system that lacks statx or refuses it (ENOSYS, EPERM).
using StatxCall = int (*)(int dirfd, const char* name, int flags, unsigned int mask,
                          struct statx* sx);
extern StatxCall identity_statx;

// The identity of the regular file at `path` (through the output folder's
// handle, no link followed); false when there is none.
bool output_id(const std::string& path, FileId* id);
// The identity and stamp of the regular file at `path` (as output_id).
bool output_stamp(const std::string& path, FileId* id, FileStamp* stamp);
// Whether `path` (through the output folder's handle) is the file `id`.
bool holds_file(const std::string& path, const FileId& id);

enum class Removal {
  removed,   // the name held the file and was removed
  gone,      // nothing is at the name any more
  replaced,  // the name holds another file now: left alone
  failed,    // it could not be removed
};
// Removes `path` only while it still holds the file `id` (never the raw file).
Removal remove_output(const std::string& path, const FileId& id);
