// A folder held by a handle, and the file operations made through it
// (outfolder.cpp): new files under temporary names, renames that replace
// only the file that was checked and can be undone, the removal of a file
// only while its name holds it, and identities.  The run's outputs
// (outputs.h) are made with these; this layer knows no run: what it needs
// comes as parameters, and each operation says below what it returns (0 or
// an errno, a yes or no, a Removal, or nothing).  The words of a failure are
// its caller's, and so is the message of an entry that could not be put
// back (OutFolder::not_put_back).
//
// Every removal and every undo goes one way: the entry is moved to a name
// of the folder's own without replacing anything, its identity is checked
// there (device, inode, and birth time where the system gives one), and it
// is removed or given its name back.  Where the file system has no rename
// that refuses to replace, the move is a hard link and the removal of the
// first name while it still holds the entry; where it has no hard links
// either, the move fails with the link's errno.  A link whose first name
// cannot be removed is undone (its second name removed while it holds the
// entry); where that fails too, not_put_back says where both names are.
//
// Paths are given as the caller names them: a path whose folder part is the
// folder's path goes through its handle, any other (a name in the current
// folder while the folder is another one) through the current folder.  No
// link at a name is followed.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "fileid.h"

// A folder opened once (O_PATH: creating, checking and removing names
// through it needs only its search permission), and what its user tells the
// operations in it.
struct OutFolder {
  std::string path;  // as given: "" for the current folder, else ending in '/'
  int fd = -1;       // -1 while not open
  FileId id;
  // Whether the temporary name `name` (without folder) is one that its user
  // keeps clear of; such a temporary begins with '_' instead of the dot.
  bool (*reserved)(const std::string& name) = nullptr;
  // Told when what was moved away from `path` to `aside` could not be given
  // its name back (err: why); it stays at `aside`.  With `both`, a move by
  // link (below) could be neither finished nor undone: the entry was being
  // moved from `path` to `aside`, and its second name could not be removed
  // (err: why), so it has both.  Every such failure is told, by every
  // operation below.
  void (*not_put_back)(const std::string& path, const std::string& aside, int err,
                       bool both) = nullptr;
};

// The folder `path` ("" or ending in '/') as it is opened and shown: "." for
// the current folder.
std::string folder_shown(const std::string& path);
// Opens the folder `path` into *f (its path, handle and identity; the rest
// of *f stays).  0, or the errno of the open.
int open_folder(const std::string& path, OutFolder* f);
// Closes the folder's handle and forgets it.
void close_folder(OutFolder* f);
// The folder's path no longer leads to the folder opened.
bool folder_moved(const OutFolder& f);
// Whether the folder is the current folder.
bool folder_is_current(const OutFolder& f);
// Calls fn with the name of every entry of the folder (read through its
// handle) until it returns false.  0, or the errno of a listing that could
// not be read (fully).
int list_folder(const OutFolder& f, const std::function<bool(const std::string&)>& fn);

// The entry at `path` in *st, no link followed (through a link when
// `follow`).  0 or errno.
int stat_entry(const OutFolder& f, const std::string& path, struct stat* st, bool follow = false);
// The identity (and stamp, when not null) of the regular file at `path`;
// false when there is none or its identity cannot be read (fileid.h).
bool file_id_at(const OutFolder& f, const std::string& path, FileId* id,
                FileStamp* stamp = nullptr);
// Whether `path` is the file `id`; false also when its identity cannot be
// read.
bool holds_file_at(const OutFolder& f, const std::string& path, const FileId& id);

// Names tried for a temporary before giving up (EEXIST).
inline constexpr int kTemporaryTries = 1000;
// The n-th try of the temporary name that begins with `stem`: the stem, this
// process's id, the try's number after the first, then the suffix "tmp".
std::string temporary_name(const std::string& stem, int n);
// The n-th temporary name of the folder's own in the folder `dir` (its
// path, as a path's folder part), for a file that is made there (an image
// before it is placed) or moved aside there: ".tovan" as the stem, or
// "_.tovan" where the folder's user keeps that name clear (reserved).
std::string folder_temporary_name(const OutFolder& f, const std::string& dir, int n);

// A file created new, open for writing.
struct NewFile {
  std::FILE* fp = nullptr;  // the stream open_stream made on it
  std::string temp;         // its name
  FileId id;
  bool left = false;  // its set-up failed and it could not be removed: it stays at temp
};
// Creates a new file under the first free name that temp_of gives (n = 0,
// 1, ...): never an existing entry, no link followed; open_stream makes the
// stream on it (null with errno set when it cannot).  0, or the errno of
// the creation or of a step of its set-up (the file, told by its open
// descriptor, is removed then, and only that file: whatever else stands at
// its name by then stays; a file that cannot be removed stays, out->left);
// EEXIST when every name is taken.
int create_new_file(const OutFolder& f, const std::function<std::string(int n)>& temp_of,
                    std::FILE* (*open_stream)(int fd), NewFile* out);

// A rename of a temporary onto its name that can be undone until it is kept.
// An earlier file at the name stays whole until keep_rename removes it: it
// is exchanged with the temporary in one step, or, where the file system
// cannot exchange, moved aside to a name of the folder's own
// (folder_temporary_name) before the temporary takes the free name.
struct Renamed {
  std::string temp, path;
  FileId id;               // the file renamed
  std::string aside;       // where the earlier file is now; "" when there was none
  bool exchanged = false;  // aside is temp: the two changed places in one step
  FileId earlier;          // the earlier file, as checked at aside
};
// Renames `temp` (the file `id`) to `path`.  `checked` is the identity of
// the file that the caller's last check found at `path`, null when it found
// nothing.  Nothing else is ever replaced: an entry that appears at an empty
// name makes the rename fail; where a file was checked, what leaves the name
// is looked at, and anything but the checked file (birth time included),
// still a plain file of its own with no other name, goes back; a name that
// no longer holds anything is taken as an empty one is.  0, or the
// errno of the failure: EEXIST when the name held other than what was
// checked, so that the caller checks it again (unless something could not
// be put back, which not_put_back has told).
int rename_undoably(const OutFolder& f, const std::string& temp, const std::string& path,
                    const FileId& id, const FileId* checked, Renamed* r);
// Puts the renamed file back at its temporary and the earlier file back at
// its name, each moved and checked as a removal is: the renamed file leaves
// the name only while the name holds it, anything else that leaves goes
// back, and the earlier file returns only to a free name.  What cannot be
// put back is told through not_put_back (where it is now); nothing is
// returned.
void undo_rename(const OutFolder& f, const Renamed& r);

enum class Removal {
  removed,      // the name held the file and was removed
  gone,         // nothing is at the name any more
  other_entry,  // the name holds another entry now: left alone
  failed,       // it could not be removed, or its identity could not be read: left
};
// Removes `path` only while it holds the file `id`, a file made new (so
// never an older file that someone keeps open).  A name that does not hold
// it is left untouched; one that does is first moved to a name of the
// folder's own, where it is checked again and removed, so that a file put
// at `path` between the look and the removal is never the one removed:
// found there instead, it is put back.  The file itself is put back too when
// its removal fails.  Where it fails, *why (when not null) is the errno of
// the step that failed.
Removal remove_checked(const OutFolder& f, const std::string& path, const FileId& id,
                       int* why = nullptr);
// Removes the earlier file that the rename replaced, from the name of the
// folder's own where it was checked, as remove_checked removes: only while
// that name holds it.  Removal::gone when there was none.
Removal keep_rename(const OutFolder& f, const Renamed& r, int* why = nullptr);

// The n-th name of the folder's own in the folder `dir` (its path, as a
// path's folder part) under which an earlier file waits while the file that
// replaced it is not yet kept: ".tovan", this process's id, `key` (what the
// name waits for), the try's number after the first, then the suffix
// "earlier"; "_.tovan" as the stem where the folder's user keeps that name
// clear (reserved).  No temporary name (".tmp") is one of these.
std::string folder_waiting_name(const OutFolder& f, const std::string& dir, std::int64_t key,
                                int n);
// Moves the earlier file that the rename replaced from where it was put
// aside to the first free name that wait_of gives (n = 0, 1, ...), never
// replacing anything there; r->aside is then that name, and the rename can
// no longer be undone (its temporary may be taken again).  0, or the errno
// of the move (EEXIST when every name is taken): the file is still at
// r->aside then, and undo_rename still undoes the rename.
int wait_aside(const OutFolder& f, Renamed* r, const std::function<std::string(int n)>& wait_of);
// Puts the earlier file that waits at `aside` back at its name `path`: only
// while `aside` holds the file `earlier`, and only to a free name, as a
// removal puts back.  0, or the errno of the look or the move; what cannot
// be put back is told through not_put_back (where it is now).
int put_earlier_back(const OutFolder& f, const std::string& aside, const std::string& path,
                     const FileId& earlier);

// Test seam: when set, called once a new file exists; a non-zero result is
// taken as the errno of a failed set-up step.
void set_output_setup_fault(int (*fault)());
// Test seam: when set, called right before each rename of a complete file
// onto its name, after the checks, with that name; a non-zero result is
// taken as the errno of a failed rename.
void set_output_rename_hook(int (*hook)(const std::string& path));
// Test seam: when set, called with the name of each file that is about to
// be removed, after the look that found the file there.
void set_output_removal_hook(void (*hook)(const std::string& path));
// The renameat2 call that places and removes the files.  Tests set it to act
// as a file system that can neither exchange two names nor rename without
// replacing (EINVAL).
using RenameCall = int (*)(int from_dirfd, const char* from, int to_dirfd, const char* to,
                           unsigned int flags);
extern RenameCall output_renameat2;
// The unlinkat call that removes a checked name.  Tests set it to fail.
using UnlinkCall = int (*)(int dirfd, const char* name, int flags);
extern UnlinkCall output_unlinkat;
// The linkat call that moves a name where no rename refuses to replace.
// Tests set it to act as a file system without hard links (EPERM).
using LinkCall = int (*)(int from_dirfd, const char* from, int to_dirfd, const char* to,
                         int flags);
extern LinkCall output_linkat;
