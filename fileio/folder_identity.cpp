#include "fileio/folder_identity.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace kvtree {

DirectoryId idOf(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return {0, 0};
  return {st.st_dev, st.st_ino};
}

bool fileSystemOf(int fd, FileSystemId* id) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  id->device = st.st_dev;
  id->mount = 0;
#if defined(__linux__) && defined(STATX_MNT_ID)
  struct statx sx;
  if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sx) == 0 &&
      (sx.stx_mask & STATX_MNT_ID) != 0)
    id->mount = sx.stx_mnt_id;
#endif
  return true;
}

}  // namespace kvtree
