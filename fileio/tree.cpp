#include "fileio/tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/sendfile.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <new>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "fileio/file_descriptor.h"

namespace {

// Where the kernel cannot move the data itself: one buffer of this size per
// copy, so memory stays flat whatever the file's size.
constexpr size_t kCopyBuffer = 256 * 1024;
// Bytes handed to one copy_file_range or sendfile call.
constexpr size_t kKernelChunk = 64 * 1024 * 1024;

std::atomic<TreeWalkHook> g_walkHook{nullptr};

void walkStep(const std::string& name) {
  if (TreeWalkHook hook = g_walkHook.load(std::memory_order_relaxed)) hook(name.c_str());
}

std::string formatMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatMessage(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return format;
  if (static_cast<size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<size_t>(n));
  std::string text(static_cast<size_t>(n) + 1, '\0');
  va_start(args, format);
  std::vsnprintf(&text[0], text.size(), format, args);
  va_end(args);
  text.resize(static_cast<size_t>(n));
  return text;
}

std::string joinPath(const std::string& folder, const std::string& name) {
  return folder + "/" + name;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using Directory = std::unique_ptr<DIR, DirCloser>;

struct ListedEntry {
  std::string name;
  unsigned char type;
};

// Opens the folder name relative to the folder at dirFd (AT_FDCWD: a path).
FileDescriptor openFolderAt(int dirFd, const char* name, bool followLink) {
  return FileDescriptor(
      ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW)));
}
// Reads the whole listing of the open folder without "." and "..", so that
// the walk's own changes do not disturb it. The folder stays open for the
// *at calls on its entries. Answers 0 or the errno of the failure.
int readListing(int folder, std::vector<ListedEntry>* entries) {
  Directory dir;
  {
    int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return errno;
    dir.reset(::fdopendir(copy));
    if (!dir) {
      int error = errno;
      ::close(copy);
      return error;
    }
  }
  for (;;) {
    errno = 0;
    struct dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) return errno;
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    entries->push_back({name, entry->d_type});
  }
}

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

// Folders a walk keeps open on its way down. Deeper, a folder's parent is
// closed while the walk is inside it and opened again through "..", checked
// to be the same folder, so that a deep tree cannot use up the browser's
// descriptors.
constexpr int kHeldFolders = 16;

DirectoryId idOf(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return {0, 0};
  return {st.st_dev, st.st_ino};
}

// The parent of the open folder child, when it is still the folder expected.
FileDescriptor reopenParent(int child, const DirectoryId& expected) {
  FileDescriptor parent(::openat(child, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent && !(idOf(parent.get()) == expected)) return FileDescriptor();
  return parent;
}

// The absolute real path that path would have once it is created: the
// deepest existing ancestor resolved, the rest appended as written.
bool realPathOfNew(const std::string& path, std::string* real) {
  std::string head = path;
  if (head.empty() || head[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return false;
    head = joinPath(cwd, head);
  }
  std::string rest;
  for (;;) {
    if (char* resolved = ::realpath(head.c_str(), nullptr)) {
      std::string base(resolved);
      ::free(resolved);
      *real = rest.empty() ? base : (base == "/" ? "/" + rest : base + "/" + rest);
      return true;
    }
    if (head == "/") return false;
    size_t slash = head.rfind('/');
    std::string leaf = head.substr(slash + 1);
    head = slash == 0 ? "/" : head.substr(0, slash);
    if (!leaf.empty()) rest = rest.empty() ? leaf : leaf + "/" + rest;
  }
}

// Which file system an open folder lies on. Linux also tells mounts apart,
// so that a bind mount of a folder of the same file system counts as another.
struct FileSystemId {
  dev_t device = 0;
  uint64_t mount = 0;
  bool operator==(const FileSystemId& other) const {
    return device == other.device && mount == other.mount;
  }
};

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

// The folder that will hold a new name, and that name: the path's last
// component relative to its parent. Trailing separators do not count.
void splitTarget(const std::string& path, std::string* parent, std::string* leaf) {
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) {
    *parent = "/";
    *leaf = ".";
    return;
  }
  std::string trimmed = path.substr(0, end + 1);
  size_t slash = trimmed.rfind('/');
  if (slash == std::string::npos) {
    *parent = ".";
    *leaf = trimmed;
  } else {
    *parent = slash == 0 ? "/" : trimmed.substr(0, slash);
    *leaf = trimmed.substr(slash + 1);
  }
}

// A new file beside the name it will replace, deleted again unless it was
// renamed over that name.
class ReplacementFile {
 public:
  ReplacementFile(int folder, const std::string& leaf) : m_folder(folder) {
    std::random_device seed;
    std::minstd_rand random(seed());
    std::string base = "." + leaf.substr(0, 200) + ".";
    for (int attempt = 0; attempt < 100 && !m_file; ++attempt) {
      m_name = base + std::to_string(random() % 1000000000u);
      m_file = FileDescriptor(::openat(folder, m_name.c_str(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
      if (!m_file && errno != EEXIST) break;
    }
    m_error = m_file ? 0 : errno;
    if (!m_file) m_name.clear();
  }
  ~ReplacementFile() {
    if (!m_name.empty()) ::unlinkat(m_folder, m_name.c_str(), 0);
  }
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  int error() const { return m_error; }
  FileDescriptor& file() { return m_file; }
  // renameat replaces the name itself: a link there is replaced, not followed.
  int renameOver(const std::string& leaf) {
    if (::renameat(m_folder, m_name.c_str(), m_folder, leaf.c_str()) != 0) return errno;
    m_name.clear();
    return 0;
  }

 private:
  int m_folder;
  std::string m_name;
  FileDescriptor m_file;
  int m_error = 0;
};

// Which side of a copy failed, and how.
struct DataResult {
  int readError = 0;
  int writeError = 0;
};

class TreeCopy {
 public:
  explicit TreeCopy(std::string* failure) : m_failure(failure) {}

  // Refuses a target inside the source tree; it would otherwise show up in
  // its own listing and be copied into itself level after level.
  bool checkTarget(const std::string& from, const std::string& to) {
    struct stat st;
    if (::stat(from.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
    std::string realFrom, realTo;
    if (!realPathOfNew(from, &realFrom) || !realPathOfNew(to, &realTo))
      return fail(
          formatMessage("NodeObject::copyTo: Can not resolve the real path of %s or %s, error: %x",
                        from.c_str(), to.c_str(), errno));
    std::string prefix = realFrom == "/" ? realFrom : realFrom + "/";
    if (realTo == realFrom || realTo.compare(0, prefix.size(), prefix) == 0)
      return fail(formatMessage("NodeObject::copyTo: Can not copy %s into its own subtree %s",
                                from.c_str(), to.c_str()));
    return true;
  }

  bool copyRoot(const std::string& from, const std::string& to) {
    std::string parent, leaf;
    splitTarget(to, &parent, &leaf);
    // The target's own folder is taken as named; everything below it is
    // reached through descriptors only.
    FileDescriptor targetFolder = openFolderAt(AT_FDCWD, parent.c_str(), true);
    if (!targetFolder) m_rootFolderError = errno;
    return copyEntry(nullptr, AT_FDCWD, from, targetFolder.get(), leaf, DT_UNKNOWN, from, to, 0);
  }

 private:
  // One folder of the copy: the source folder and the target folder.
  struct Level {
    FileDescriptor source, target;
    DirectoryId sourceId{0, 0}, targetId{0, 0};
  };

  bool fail(std::string message) {
    *m_failure = std::move(message);
    return false;
  }

  // sourceName is relative to sourceFolder, targetName to targetFolder, both
  // open in parent (null at the root); the shown paths are for messages
  // only. A targetFolder of -1 is the root's folder that could not be opened
  // (m_rootFolderError). type is the entry's type in the listing.
  bool copyEntry(Level* parent, int sourceFolder, const std::string& sourceName, int targetFolder,
                 const std::string& targetName, unsigned char type, const std::string& from,
                 const std::string& to, int depth) {
    struct stat st;
    if (::fstatat(sourceFolder, sourceName.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode)) {
      bool throughLink = type == DT_LNK;
      if (type == DT_UNKNOWN && parent != nullptr) {
        struct stat own;
        throughLink = ::fstatat(sourceFolder, sourceName.c_str(), &own, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISLNK(own.st_mode);
      }
      return copyDirectory(parent, sourceFolder, sourceName, targetFolder, targetName, st,
                           throughLink, from, to, depth);
    }
    return copyFile(sourceFolder, sourceName, targetFolder, targetName, from, to);
  }

  bool refuseLoop(const DirectoryId& id, const std::string& from) {
    for (const auto& ancestor : m_path) {
      if (ancestor.first == id)
        return fail(formatMessage("NodeObject::copyTo: Directory %s leads back to %s, a cycle",
                                  from.c_str(), ancestor.second.c_str()));
    }
    // A link into the copy's own output would feed the copy with itself.
    if (m_made.count(id) != 0)
      return fail(formatMessage("NodeObject::copyTo: Directory %s leads into the copy itself",
                                from.c_str()));
    return true;
  }

  bool copyDirectory(Level* parent, int sourceFolder, const std::string& sourceName,
                     int targetFolder, const std::string& targetName, const struct stat& st,
                     bool throughLink, const std::string& from, const std::string& to, int depth) {
    if (!refuseLoop({st.st_dev, st.st_ino}, from)) return false;
    if (targetFolder < 0)
      return fail(formatMessage("copyTo: Can not make directory %s, error: %x", to.c_str(),
                                m_rootFolderError));
    int error = ::mkdirat(targetFolder, targetName.c_str(), 0777) == 0 ? 0 : errno;
    if (error != 0 && error != EEXIST)
      return fail(formatMessage("copyTo: Can not make directory %s, error: %x", to.c_str(), error));
    Level level;
    // An existing folder is used as it is, but a link in its place is not.
    level.target = openFolderAt(targetFolder, targetName.c_str(), false);
    if (!level.target)
      return fail(formatMessage("copyTo: Can not make directory %s, error: %x", to.c_str(),
                                error != 0 ? error : errno));
    level.targetId = idOf(level.target.get());
    m_made.insert(level.targetId);

    level.source = openFolderAt(sourceFolder, sourceName.c_str(), true);
    if (!level.source)
      return fail(formatMessage("getNodesInDir: Node %s is not directory", from.c_str()));
    // What was opened counts, whatever stat saw a moment before.
    level.sourceId = idOf(level.source.get());
    if (!(level.sourceId == DirectoryId{st.st_dev, st.st_ino}) && !refuseLoop(level.sourceId, from))
      return false;

    // Deep down, the parent's folders wait closed; a folder reached through
    // a link has another "..", so its source parent stays open.
    const bool release = parent != nullptr && depth > kHeldFolders;
    if (release) {
      parent->target.close();
      if (!throughLink) parent->source.close();
    }
    if (!copyContent(level, from, to, depth)) return false;
    if (release) {
      parent->target = reopenParent(level.target.get(), parent->targetId);
      if (!throughLink) parent->source = reopenParent(level.source.get(), parent->sourceId);
      if (!parent->target || !parent->source)
        return fail(
            formatMessage("NodeObject::copyTo: Directory %s or %s was moved during the copy",
                          from.c_str(), to.c_str()));
    }
    return true;
  }

  bool copyContent(Level& level, const std::string& from, const std::string& to, int depth) {
    std::vector<ListedEntry> entries;
    if (int listError = readListing(level.source.get(), &entries))
      return fail(formatMessage("NodeObject::copyTo: Can not read directory %s, error: %x",
                                from.c_str(), listError));
    m_path.emplace_back(level.sourceId, from);
    for (const ListedEntry& entry : entries) {
      walkStep(entry.name);
      if (!copyEntry(&level, level.source.get(), entry.name, level.target.get(), entry.name,
                     entry.type, joinPath(from, entry.name), joinPath(to, entry.name), depth + 1))
        return false;
    }
    m_path.pop_back();
    return true;
  }

  bool copyFile(int sourceFolder, const std::string& sourceName, int targetFolder,
                const std::string& targetName, const std::string& from, const std::string& to) {
    struct stat source;
    int error = 0;
    FileDescriptor in = FileDescriptor::openRegularAt(sourceFolder, sourceName.c_str(), O_RDONLY, 0,
                                                      &source, &error);
    if (!in)
      return fail(
          formatMessage("NodeObject::copyTo: Can not open file %s for reading", from.c_str()));
    if (targetFolder < 0)
      return fail(formatMessage("NodeObject::copyTo: Can not write to file %s", to.c_str()));
    // A new file only; no link is followed and no existing file truncated.
    FileDescriptor out(::openat(targetFolder, targetName.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (out) return writeCopy(in, source, out, from, to);
    if (errno != EEXIST)
      return fail(formatMessage("NodeObject::copyTo: Can not write to file %s", to.c_str()));
    // Something is there already: it is replaced as a name, never written
    // through, and a file is not copied onto itself.
    struct stat existing;
    if (::fstatat(targetFolder, targetName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0 ||
        S_ISDIR(existing.st_mode))
      return fail(formatMessage("NodeObject::copyTo: Can not write to file %s", to.c_str()));
    if (existing.st_dev == source.st_dev && existing.st_ino == source.st_ino)
      return fail(
          formatMessage("NodeObject::copyTo: Can not copy file %s onto itself", from.c_str()));
    ReplacementFile replacement(targetFolder, targetName);
    if (!replacement.file())
      return fail(formatMessage("NodeObject::copyTo: Can not write to file %s", to.c_str()));
    if (!writeCopy(in, source, replacement.file(), from, to)) return false;
    if ((error = replacement.renameOver(targetName)) != 0)
      return fail(formatMessage("NodeObject::copyTo: Can not write to file %s, error: %x",
                                to.c_str(), error));
    return true;
  }

  bool writeCopy(FileDescriptor& in, const struct stat& source, FileDescriptor& out,
                 const std::string& from, const std::string& to) {
    DataResult result = copyData(in.get(), source, out.get());
    if (result.readError != 0)
      return fail(formatMessage("NodeObject::copyTo: Can not read file %s, error: %x", from.c_str(),
                                result.readError));
    int error = result.writeError;
    if (error == 0) error = out.close();
    if (error != 0)
      return fail(formatMessage("NodeObject::copyTo: Can not write to file %s, error: %x",
                                to.c_str(), error));
    return true;
  }

  // Moves the bytes from the current offset of in to out: by the kernel
  // first, through the copy's one buffer where the kernel cannot (another
  // file system, a file the kernel reports no size for) or where a call
  // failed, so that a failure is told as the read or the write it is.
  DataResult copyData(int in, const struct stat& source, int out) {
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

  DataResult copyThroughBuffer(int in, int out) {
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

  std::string* m_failure;
  int m_rootFolderError = 0;
  bool m_useCopyRange = true;
  std::vector<char> m_buffer;
  // Directories on the way from the tree's root to the current one.
  std::vector<std::pair<DirectoryId, std::string>> m_path;
  // Directories this copy has made.
  std::set<DirectoryId> m_made;
};

class TreeRemoval {
 public:
  explicit TreeRemoval(std::string* skipped) : m_skipped(skipped) {}

  bool removeAll(const std::string& path) {
    std::string parentPath, leaf;
    splitTarget(path, &parentPath, &leaf);
    FileDescriptor parent = openFolderAt(AT_FDCWD, parentPath.c_str(), true);
    if (!parent) return false;
    // O_NOFOLLOW: a link handed in here is not entered. The folder goes at
    // the end from the same parent, whatever its path leads to by then.
    FileDescriptor root = openFolderAt(parent.get(), leaf.c_str(), false);
    if (!root || !fileSystemOf(root.get(), &m_fileSystem)) return false;
    if (!removeContent(root, idOf(root.get()), path, 0)) return false;
    root.close();
    return ::unlinkat(parent.get(), leaf.c_str(), AT_REMOVEDIR) == 0;
  }

 private:
  // Deletes everything in the open folder; the folder itself stays, and is
  // open again on a true answer.
  bool removeContent(FileDescriptor& folder, const DirectoryId& id, const std::string& shown,
                     int depth) {
    std::vector<ListedEntry> entries;
    // A listing that broke off would leave entries behind unseen.
    if (readListing(folder.get(), &entries) != 0) return false;
    for (const ListedEntry& entry : entries) {
      walkStep(entry.name);
      const char* name = entry.name.c_str();
      if (entry.type != DT_DIR && entry.type != DT_UNKNOWN) {
        // A failure shows in the final rmdir.
        ::unlinkat(folder.get(), name, 0);
        continue;
      }
      // Entered only as the folder it is now: a link in its place is not
      // followed, whatever the listing said.
      FileDescriptor child = openFolderAt(folder.get(), name, false);
      if (!child) {
        // Some file systems give no types: what is no folder is deleted.
        if (entry.type == DT_UNKNOWN && (errno == ENOTDIR || errno == ELOOP)) {
          ::unlinkat(folder.get(), name, 0);
          continue;
        }
        return false;
      }
      FileSystemId place;
      if (!fileSystemOf(child.get(), &place)) return false;
      if (!(place == m_fileSystem)) {
        // As rm --one-file-system: a mount is left as it is.
        if (m_skipped) *m_skipped = joinPath(shown, entry.name);
        return false;
      }
      // Deep down, this folder waits closed while the walk is inside the child.
      const bool release = depth >= kHeldFolders;
      if (release) folder.close();
      if (!removeContent(child, idOf(child.get()), joinPath(shown, entry.name), depth + 1))
        return false;
      if (release && !(folder = reopenParent(child.get(), id))) return false;
      child.close();
      if (::unlinkat(folder.get(), name, AT_REMOVEDIR) != 0) return false;
    }
    return true;
  }

  std::string* m_skipped;
  FileSystemId m_fileSystem;
};

}  // namespace

void setTreeWalkHook(TreeWalkHook hook) { g_walkHook.store(hook); }

bool copyTree(const std::string& from, const std::string& to, std::string* failure) {
  try {
    TreeCopy copy(failure);
    return copy.checkTarget(from, to) && copy.copyRoot(from, to);
  } catch (const std::bad_alloc&) {
    *failure = "NodeObject::copyTo: Can not allocate memory";
    return false;
  }
}

bool rmdir_r(const std::string& path, std::string* skipped) {
  try {
    TreeRemoval removal(skipped);
    return removal.removeAll(path);
  } catch (const std::bad_alloc&) {
    return false;
  }
}
