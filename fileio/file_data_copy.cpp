#include "fileio/file_data_copy.h"

#include <unistd.h>
#ifdef __linux__
#include <sys/sendfile.h>
#endif

#include <cerrno>

#include "fileio/file_descriptor.h"

namespace {

// Where the kernel cannot move the data itself: one buffer of this size per
// copy, so memory stays flat whatever the file's size.
constexpr size_t kCopyBuffer = 256 * 1024;
// Bytes handed to one copy_file_range or sendfile call.
constexpr size_t kKernelChunk = 64 * 1024 * 1024;

}  // namespace

namespace kvtree {

DataResult FileDataCopy::copy(int in, const struct stat& source, int out) {
#ifdef __linux__
  // A file that claims no size may still have content (as in /proc).
  if (source.st_size > 0) {
    bool kernelCopy = m_useCopyRange;
    for (;;) {
      ssize_t n = kernelCopy ? ::copy_file_range(in, nullptr, out, nullptr, kKernelChunk, 0)
                             : ::sendfile(out, in, nullptr, kKernelChunk);
      if (n > 0) continue;
      if (n == 0) return {};
      if (errno == EINTR) continue;
      if (kernelCopy && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP ||
                         errno == EINVAL || errno == EBADF)) {
        // Not between these files: sendfile next, and for the files after.
        if (errno == ENOSYS) m_useCopyRange = false;
        kernelCopy = false;
        continue;
      }
      break;
    }
  }
#else
  (void)source;
#endif
  return copyThroughBuffer(in, out);
}

DataResult FileDataCopy::copyThroughBuffer(int in, int out) {
  if (m_buffer.empty()) m_buffer.resize(kCopyBuffer);
  DataResult result;
  for (;;) {
    ssize_t n = FileDescriptor::readSome(in, m_buffer.data(), m_buffer.size());
    if (n < 0) {
      result.readError = errno;
      break;
    }
    if (n == 0) break;
    result.writeError = FileDescriptor::writeAll(out, m_buffer.data(), static_cast<size_t>(n));
    if (result.writeError != 0) break;
  }
  return result;
}

}  // namespace kvtree
