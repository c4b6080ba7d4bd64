// The bytes of one open file moved into another, by the kernel where it can
// (copy_file_range, sendfile) and through one buffer where it cannot. One
// per tree copy: it keeps the buffer and what the kernel refused for the
// files after.
#pragma once

#include <sys/stat.h>

#include <vector>

namespace kvtree {

// Which side of a copy failed, and how.
struct DataResult {
  int readError = 0;
  int writeError = 0;
};

class FileDataCopy {
 public:
  // Moves the bytes from the current offset of in to out: by the kernel
  // first, through the copy's one buffer where the kernel cannot (another
  // file system, a file the kernel reports no size for) or where a call
  // failed, so that a failure is told as the read or the write it is.
  DataResult copy(int in, const struct stat& source, int out);

 private:
  DataResult copyThroughBuffer(int in, int out);

  bool m_useCopyRange = true;
  std::vector<char> m_buffer;
};

}  // namespace kvtree
