// One open POSIX file descriptor, closed on every way out of the operation
// that opened it. Shared by the text files and the tree copy.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : m_fd(fd) {}
  ~FileDescriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      if (m_fd >= 0) ::close(m_fd);
      m_fd = other.m_fd;
      other.m_fd = -1;
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  // Opens a regular file only. O_NONBLOCK keeps a FIFO from blocking the
  // browser in open(); fstat then turns away FIFOs, devices and directories
  // (EINVAL). stat receives the open file's attributes.
  static FileDescriptor openRegular(const char* path, int flags, mode_t mode, struct stat* stat,
                                    int* error) {
    return openRegularAt(AT_FDCWD, path, flags, mode, stat, error);
  }
  // The same, with a relative path taken from the folder open at dirFd.
  static FileDescriptor openRegularAt(int dirFd, const char* path, int flags, mode_t mode,
                                      struct stat* stat, int* error) {
    FileDescriptor file(::openat(dirFd, path, flags | O_NONBLOCK | O_CLOEXEC, mode));
    if (!file) {
      *error = errno;
      return file;
    }
    if (::fstat(file.get(), stat) != 0) {
      *error = errno;
      return FileDescriptor();
    }
    if (!S_ISREG(stat->st_mode)) {
      *error = EINVAL;
      return FileDescriptor();
    }
    return file;
  }

  explicit operator bool() const { return m_fd >= 0; }
  int get() const { return m_fd; }

  // Closes now; answers 0 or the close's errno, which is where some file
  // systems report a failed write first.
  int close() {
    int fd = m_fd;
    m_fd = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

  // One read(), repeated when a signal interrupts it.
  ssize_t readSome(char* buffer, size_t size) const { return readSome(m_fd, buffer, size); }
  static ssize_t readSome(int fd, char* buffer, size_t size) {
    ssize_t n;
    do {
      n = ::read(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  // Writes every byte, going on after short writes; answers 0 or the errno.
  int writeAll(const char* data, size_t size) const { return writeAll(m_fd, data, size); }
  static int writeAll(int fd, const char* data, size_t size) {
    return writeEvery(data, size,
                      [fd](const char* part, size_t left) { return ::write(fd, part, left); });
  }
  // The same at offset (pwrite): the file's own offset stays where it is.
  static int writeAllAt(int fd, const char* data, size_t size, off_t offset) {
    return writeEvery(data, size, [fd, &offset](const char* part, size_t left) {
      ssize_t n = ::pwrite(fd, part, left, offset);
      if (n > 0) offset += n;
      return n;
    });
  }

 private:
  // Calls write(part, left) until every byte is written; a signal repeats
  // the call, and a write of nothing ends it with EIO.
  template <typename Write>
  static int writeEvery(const char* data, size_t size, Write write) {
    while (size > 0) {
      ssize_t n = write(data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (n == 0) return EIO;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return 0;
  }

  int m_fd = -1;
};
