// The files the run writes and the folder it writes them in (outfile.cpp).
//
// The run knows its files by the files themselves, not by their names: the
// output folder is opened once, before the first image, and every output is
// created, checked and removed relative to that handle; each file's identity
// (device and inode) is taken from the open file when it is created.  A name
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
void for_each_output_folder_entry(const std::function<bool(const std::string&)>& fn);

// Opens a file that the run writes (an image, a field map) at `path`,
// creating it or emptying the run's own earlier file of that name, and
// stores its identity in *id.  A path in the output folder is opened through
// its handle.  A link, folder, FIFO or device at the name, or a file with
// other names, is never written into, nor is the raw file that the run reads
// (fin), under whatever name: the run ends (message naming the file,
// fail_exit) and the entry stays as it was.  Null, with errno set, when the
// file cannot be opened otherwise.
std::FILE* create_output(const std::string& path, FileId* id);

// Creates a text dump that is written under a temporary name of its own
// beside `path` and renamed to `path` when it is complete (rename_into_place),
// so that a failed run or two runs at once never leave a partial or mixed
// file at `path`.  `path` is checked as create_output checks its name.  Null
// when the temporary cannot be created; its name and identity otherwise.
std::FILE* create_temporary(const std::string& path, std::string* temp, FileId* id);
// Renames the complete temporary `temp` (identity id) to `path`, after the
// same check of what `path` holds now.  A temporary that no longer holds the
// run's file, or a rename that fails, ends the run (message, fail_exit).
void rename_into_place(const std::string& temp, const std::string& path, const FileId& id);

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
