#include "fileio/text_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "fileio/file_descriptor.h"

const char kUTF8Mark[3] = {'\xEF', '\xBB', '\xBF'};

namespace {

constexpr size_t kReadChunk = 4069;
// Symbolic links followed before giving up, as the kernel's own limit.
constexpr int kMaxLinkHops = 40;
// Room for the temporary name's dot and suffix within NAME_MAX.
constexpr size_t kMaxTempLeaf = 200;

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string joinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// The file a chain of symbolic links finally names, so that the replacement
// lands there and the links stay links. A missing item ends the chain.
int resolveLinks(const char* path, std::string* target) {
  std::string current = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *target = current;
      return 0;
    }
    std::vector<char> link(PATH_MAX);
    ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
    if (n < 0) return errno;
    if (static_cast<size_t>(n) == link.size()) return ENAMETOOLONG;
    std::string next(link.data(), static_cast<size_t>(n));
    current = next[0] == '/' ? next : joinPath(folderOf(current), next);
  }
  return ELOOP;
}

// Writes the mark and the text to an open file; answers 0 or the errno.
int writeMarkedText(const FileDescriptor& file, const char* data, size_t size) {
  if (int error = file.writeAll(kUTF8Mark, sizeof kUTF8Mark)) return error;
  return file.writeAll(data, size);
}

// A temporary file that is deleted unless it was renamed into place.
class TemporaryFile {
 public:
  TemporaryFile(FileDescriptor file, std::string path)
      : m_file(std::move(file)), m_path(std::move(path)) {}
  ~TemporaryFile() {
    if (!m_path.empty()) ::unlink(m_path.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  FileDescriptor& file() { return m_file; }
  int renameTo(const std::string& target) {
    if (::rename(m_path.c_str(), target.c_str()) != 0) return errno;
    m_path.clear();
    return 0;
  }

 private:
  FileDescriptor m_file;
  std::string m_path;
};

// Where the folder refuses a temporary file but the file itself is writable,
// the file can only be written in place.
bool allowsWriteInPlace(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ENAMETOOLONG;
}

// Room on the file system for the file to grow to length: reserved where the
// file system can reserve, else checked against the free space.
int reserveLength(int fd, const struct stat& old, uint64_t length) {
#ifndef __APPLE__
  int error = ::posix_fallocate(fd, 0, static_cast<off_t>(length));
  if (error != EOPNOTSUPP && error != EINVAL && error != ENOSYS) return error;
#endif
  if (length <= static_cast<uint64_t>(old.st_size)) return 0;
  struct statvfs fs;
  if (::fstatvfs(fd, &fs) != 0) return 0;  // nothing to judge by: the write will tell
  // One block more for the rounding of the old end.
  const uint64_t needed = length - static_cast<uint64_t>(old.st_size) + fs.f_frsize;
  return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize >= needed ? 0 : ENOSPC;
}

// The file's present bytes, to put back if the new text cannot be written
// whole. False when the file cannot be read (a write-only file).
bool readOriginal(const std::string& target, const struct stat& old, std::string* original) {
  struct stat again;
  int error = 0;
  FileDescriptor file = FileDescriptor::openRegular(target.c_str(), O_RDONLY, 0, &again, &error);
  if (!file || again.st_dev != old.st_dev || again.st_ino != old.st_ino) return false;
  original->resize(static_cast<size_t>(old.st_size));
  size_t used = 0;
  while (used < original->size()) {
    ssize_t n = file.readSome(&(*original)[used], original->size() - used);
    if (n <= 0) return false;
    used += static_cast<size_t>(n);
  }
  return true;
}

// The new text over the old one in the same file, so that its links, owner
// and everything else about it stay. Nothing is changed before the room for
// the whole text is reserved; a write that fails after all puts the old
// bytes back.
TextFileResult writeInPlace(const std::string& target, FileDescriptor& file, const struct stat& old,
                            const char* data, size_t size) {
  const uint64_t length = sizeof kUTF8Mark + static_cast<uint64_t>(size);
  std::string original;
  bool restorable;
  try {
    restorable = readOriginal(target, old, &original);
  } catch (const std::bad_alloc&) {
    return {TextFileStatus::writeFailed, ENOMEM};
  }
  if (int error = reserveLength(file.get(), old, length)) {
    // A reservation that failed half way may have grown the file.
    struct stat now;
    if (::fstat(file.get(), &now) == 0 && now.st_size != old.st_size)
      (void)::ftruncate(file.get(), old.st_size);
    return {TextFileStatus::writeFailed, error};
  }
  int error = FileDescriptor::writeAllAt(file.get(), kUTF8Mark, sizeof kUTF8Mark, 0);
  if (error == 0) error = FileDescriptor::writeAllAt(file.get(), data, size, sizeof kUTF8Mark);
  if (error == 0 && ::ftruncate(file.get(), static_cast<off_t>(length)) != 0) error = errno;
  if (error != 0) {
    if (restorable)
      (void)FileDescriptor::writeAllAt(file.get(), original.data(), original.size(), 0);
    (void)::ftruncate(file.get(), old.st_size);
    return {TextFileStatus::writeFailed, error};
  }
  if ((error = file.close()) != 0) return {TextFileStatus::writeFailed, error};
  return {};
}

// A file that did not exist: nothing can be lost, so it is written directly;
// a failed write removes it again.
TextFileResult writeNewFile(const std::string& target, const char* data, size_t size,
                            bool* existed) {
  FileDescriptor file(
      ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0666));
  if (!file) {
    *existed = errno == EEXIST;
    return {TextFileStatus::cannotOpen, errno};
  }
  int error = writeMarkedText(file, data, size);
  if (int closeError = file.close(); error == 0) error = closeError;
  if (error != 0) {
    ::unlink(target.c_str());
    return {TextFileStatus::writeFailed, error};
  }
  return {};
}

TextFileResult replaceExisting(const std::string& target, FileDescriptor& probe,
                               const struct stat& old, const char* data, size_t size) {
  std::string leaf = target.substr(target.rfind('/') + 1).substr(0, kMaxTempLeaf);
  std::string name = joinPath(folderOf(target), "." + leaf + ".XXXXXX");
  FileDescriptor created(::mkostemp(&name[0], O_CLOEXEC));
  if (!created) {
    int error = errno;
    if (allowsWriteInPlace(error)) return writeInPlace(target, probe, old, data, size);
    return {TextFileStatus::writeFailed, error};
  }
  TemporaryFile temp(std::move(created), name);
  if (::fchmod(temp.file().get(), old.st_mode & 07777) != 0)
    return {TextFileStatus::writeFailed, errno};
  // The owner is ours (another's file is written in place); keep the group
  // where the system lets us.
  if (old.st_gid != ::getegid())
    (void)::fchown(temp.file().get(), static_cast<uid_t>(-1), old.st_gid);
  if (int error = writeMarkedText(temp.file(), data, size))
    return {TextFileStatus::writeFailed, error};
  if (int error = temp.file().close()) return {TextFileStatus::writeFailed, error};
  if (int error = temp.renameTo(target)) return {TextFileStatus::writeFailed, error};
  return {};
}

}  // namespace

int detectBOM(std::string& text) {
  // The mark alone, or less, stays: an empty file written by writeTextFile
  // reads back as the mark.
  if (text.size() > sizeof kUTF8Mark &&
      text.compare(0, sizeof kUTF8Mark, kUTF8Mark, sizeof kUTF8Mark) == 0)
    text.erase(0, sizeof kUTF8Mark);
  return kEncodingUTF8;
}

std::string UTF8FromCharset(int /*encoding*/, const std::string& text) { return text; }

TextFileResult loadTextFile(const char* path, TextBuffer& buffer, size_t* length) {
  *length = 0;
  struct stat st;
  int error = 0;
  FileDescriptor file = FileDescriptor::openRegular(path, O_RDONLY, 0, &st, &error);
  if (!file) return {TextFileStatus::cannotOpen, error};
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // A leading mark does not reach the script, so it may come on top.
  if (size > kMaxTextLength + sizeof kUTF8Mark) return {TextFileStatus::tooLarge, EFBIG};
  try {
    // Whether a mark goes shows once more than its three bytes are in.
    char chunk[kReadChunk];
    std::string head;
    uint64_t consumed = 0;
    bool atEnd = false;
    while (head.size() <= sizeof kUTF8Mark) {
      ssize_t n = file.readSome(chunk, sizeof chunk);
      if (n < 0) return {TextFileStatus::readFailed, errno};
      if (n == 0) {
        atEnd = true;
        break;
      }
      head.append(chunk, static_cast<size_t>(n));
      consumed += static_cast<uint64_t>(n);
    }
    int encoding = detectBOM(head);
    if (encoding != kEncodingUTF8) head = UTF8FromCharset(encoding, head);
    const uint64_t removed = consumed - head.size();
    const uint64_t expected = std::max<uint64_t>(size > removed ? size - removed : 0, head.size());
    if (expected > kMaxTextLength) return {TextFileStatus::tooLarge, EFBIG};

    size_t capacity = static_cast<size_t>(expected);
    char* data = buffer.grow(capacity, 0);
    if (data == nullptr) return {TextFileStatus::noMemory, ENOMEM};
    std::memcpy(data, head.data(), head.size());
    size_t used = head.size();
    while (!atEnd) {
      // Straight into the buffer; once it is full, the stack chunk tells
      // the end of the file from a file that grew.
      const size_t room = capacity - used;
      char* into = room > 0 ? data + used : chunk;
      ssize_t n = file.readSome(into, room > 0 ? std::min(room, kReadChunk) : kReadChunk);
      if (n < 0) return {TextFileStatus::readFailed, errno};
      if (n == 0) break;
      if (used + static_cast<uint64_t>(n) > kMaxTextLength)
        return {TextFileStatus::tooLarge, EFBIG};
      if (into == chunk) {
        capacity = static_cast<size_t>(std::min<uint64_t>(
            std::max<uint64_t>(uint64_t(capacity) * 2, used + static_cast<size_t>(n)),
            kMaxTextLength));
        data = buffer.grow(capacity, used);
        if (data == nullptr) return {TextFileStatus::noMemory, ENOMEM};
        std::memcpy(data + used, chunk, static_cast<size_t>(n));
      }
      used += static_cast<size_t>(n);
    }
    *length = used;
  } catch (const std::bad_alloc&) {
    return {TextFileStatus::noMemory, ENOMEM};
  }
  return {};
}

TextFileResult replaceTextFile(const char* path, const char* data, size_t size) {
  std::string target;
  if (int error = resolveLinks(path, &target)) return {TextFileStatus::cannotOpen, error};
  // Two rounds at most: a file that appears between the tests is replaced.
  for (int round = 0; round < 2; ++round) {
    struct stat old;
    int error = 0;
    // Opening for writing, without truncating, proves what "wb" would prove:
    // the file is writable for us, and it is a regular file.
    FileDescriptor probe = FileDescriptor::openRegular(target.c_str(), O_WRONLY, 0, &old, &error);
    if (probe) {
      // A new file renamed into place would part the other links from the
      // text, and would belong to us instead of the file's owner.
      if (old.st_nlink > 1 || old.st_uid != ::geteuid())
        return writeInPlace(target, probe, old, data, size);
      return replaceExisting(target, probe, old, data, size);
    }
    if (error != ENOENT) return {TextFileStatus::cannotOpen, error};
    bool existed = false;
    TextFileResult created = writeNewFile(target, data, size, &existed);
    if (!existed) return created;
  }
  return {TextFileStatus::cannotOpen, EEXIST};
}

TextFileResult appendToTextFile(const char* path, const char* data, size_t size) {
  struct stat old;
  int error = 0;
  FileDescriptor file =
      FileDescriptor::openRegular(path, O_WRONLY | O_APPEND | O_CREAT, 0666, &old, &error);
  if (!file) return {TextFileStatus::cannotOpen, error};
  if ((error = file.writeAll(data, size)) != 0) {
    // Leave no half text behind.
    (void)::ftruncate(file.get(), old.st_size);
    return {TextFileStatus::writeFailed, error};
  }
  if ((error = file.close()) != 0) return {TextFileStatus::writeFailed, error};
  return {};
}
