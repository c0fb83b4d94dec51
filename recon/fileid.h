// What tells files apart and shows that one changed (fileid.cpp): the
// identity of a file and its stamp, read with one statx call.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>

// Identity of a file: device, inode and, where the file system keeps it,
// birth time.  The birth time tells a new file from the removed one whose
// inode number it was given; it is 0 where the file system keeps none or
// where the identity was read without statx.  Two identities are the same
// file when device and inode agree and, where both carry a birth time, the
// birth times agree too: a look that could not read the birth time cannot
// tell two files apart by it.
struct FileId {
  std::uint64_t dev = 0, ino = 0;
  std::int64_t born_s = 0;
  std::uint32_t born_ns = 0;
  bool has_birth() const { return born_s != 0 || born_ns != 0; }
  bool operator==(const FileId& o) const {
    return dev == o.dev && ino == o.ino &&
           (!has_birth() || !o.has_birth() || (born_s == o.born_s && born_ns == o.born_ns));
  }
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

// The statx call that reads file identities.  Tests set it to act as a
// system that lacks statx, refuses it or fails it (ENOSYS, EPERM, EACCES,
// EIO, ...).
using StatxCall = int (*)(int dirfd, const char* name, int flags, unsigned int mask,
                          struct statx* sx);
extern StatxCall identity_statx;
// The fstatat call that reads them where statx cannot.  Tests set it to
// fail as well.
using FstatatCall = int (*)(int dirfd, const char* name, struct stat* st, int flags);
extern FstatatCall identity_fstatat;

// The device and inode that st gives, without a birth time: the identity of
// a folder (a folder is told by these), or what a stat call tells of a file.
FileId stat_id(const struct stat& st);

// Identity (and, when `stamp` is not null, stamp) of the entry `name` of
// dirfd (flags as statx takes them); false when it cannot be read or is not
// a regular file, the only kind the run writes.  One call gives both: statx,
// or, where statx fails for any reason or gives no type and inode, fstatat
// (device, inode, size, times; no birth time).  A read that works leaves
// errno as it found it.
bool regular_file_id(int dirfd, const char* name, int flags, FileId* id,
                     FileStamp* stamp = nullptr);
// The identity of the entry `name` of dirfd, whatever its kind (its type in
// *mode), read as regular_file_id reads it.  0, or the errno of fstatat when
// statx and fstatat both failed.
int entry_id(int dirfd, const char* name, int flags, FileId* id, mode_t* mode);
// The identity of the file open as fd, read as regular_file_id reads it
// (fstatat on the descriptor being fstat).  0, or the errno of the fstat
// when both reads failed.
int open_file_id(int fd, FileId* id);
