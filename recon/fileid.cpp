// What tells files apart and shows that one changed.
#include "fileid.h"

#include <fcntl.h>
#include <sys/sysmacros.h>

#include <cerrno>

StatxCall identity_statx = ::statx;
FstatatCall identity_fstatat = ::fstatat;

namespace {

// The identity and stamp of the entry `name` of dirfd, and its type in
// *mode.  0, or the errno of fstatat when statx and fstatat both failed.
int read_identity(int dirfd, const char* name, int flags, FileId* id, FileStamp* stamp,
                  mode_t* mode) {
  // A read that works leaves errno as it found it, whatever the statx that
  // the fallback replaced set it to: a caller's errno is never this look's.
  const int caller_errno = errno;
  struct statx sx{};
  const unsigned int mask = STATX_TYPE | STATX_INO | STATX_BTIME |
                            (stamp != nullptr ? STATX_SIZE | STATX_MTIME | STATX_CTIME : 0U);
  if (identity_statx(dirfd, name, flags, mask, &sx) != 0 ||
      (sx.stx_mask & (STATX_TYPE | STATX_INO)) != (STATX_TYPE | STATX_INO)) {
    // Whatever kept statx from telling the type and inode (a system without
    // it, a refusal, a failure of its own): device, inode and times as
    // fstatat gives them, without the birth time.
    struct stat st{};
    if (identity_fstatat(dirfd, name, &st, flags) != 0) return errno;
    *mode = st.st_mode;
    *id = FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), 0, 0};
    if (stamp != nullptr)
      *stamp = FileStamp{static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec,
                         st.st_ctim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec),
                         static_cast<std::uint32_t>(st.st_ctim.tv_nsec)};
    errno = caller_errno;
    return 0;
  }
  *mode = sx.stx_mode;
  const bool born = (sx.stx_mask & STATX_BTIME) != 0;
  *id = FileId{static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor)),
               sx.stx_ino, born ? sx.stx_btime.tv_sec : 0, born ? sx.stx_btime.tv_nsec : 0u};
  if (stamp != nullptr) {
    // A field the file system does not give stays 0, the same each time.
    *stamp = FileStamp{};
    if ((sx.stx_mask & STATX_SIZE) != 0) stamp->size = sx.stx_size;
    if ((sx.stx_mask & STATX_MTIME) != 0) {
      stamp->mtime_s = sx.stx_mtime.tv_sec;
      stamp->mtime_ns = sx.stx_mtime.tv_nsec;
    }
    if ((sx.stx_mask & STATX_CTIME) != 0) {
      stamp->ctime_s = sx.stx_ctime.tv_sec;
      stamp->ctime_ns = sx.stx_ctime.tv_nsec;
    }
  }
  return 0;
}

}  // namespace

FileId stat_id(const struct stat& st) {
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), 0, 0};
}

bool regular_file_id(int dirfd, const char* name, int flags, FileId* id, FileStamp* stamp) {
  FileId read;
  FileStamp read_stamp;
  mode_t mode = 0;
  if (read_identity(dirfd, name, flags, &read, stamp != nullptr ? &read_stamp : nullptr, &mode) !=
          0 ||
      !S_ISREG(mode))
    return false;
  *id = read;
  if (stamp != nullptr) *stamp = read_stamp;
  return true;
}

int entry_id(int dirfd, const char* name, int flags, FileId* id, mode_t* mode) {
  return read_identity(dirfd, name, flags, id, nullptr, mode);
}

int open_file_id(int fd, FileId* id) {
  mode_t mode = 0;
  return read_identity(fd, "", AT_EMPTY_PATH, id, nullptr, &mode);
}
