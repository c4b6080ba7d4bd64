// Which folder an open descriptor is, and which file system it lies on: the
// checks by which the tree walks know that a folder they come back to, or
// step into, is the one they mean. Used by tree_copy.cpp and tree_removal.cpp.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace kvtree {

struct DirectoryId {
  dev_t device;
  ino_t inode;
  bool operator<(const DirectoryId& other) const {
    return device != other.device ? device < other.device : inode < other.inode;
  }
  bool operator==(const DirectoryId& other) const {
    return device == other.device && inode == other.inode;
  }
};

// The open fd's device and inode; {0, 0} when fstat fails.
DirectoryId idOf(int fd);

// Which file system an open folder lies on. Linux also tells mounts apart,
// so that a bind mount of a folder of the same file system counts as another.
struct FileSystemId {
  dev_t device = 0;
  uint64_t mount = 0;
  bool operator==(const FileSystemId& other) const {
    return device == other.device && mount == other.mount;
  }
};

bool fileSystemOf(int fd, FileSystemId* id);

}  // namespace kvtree
