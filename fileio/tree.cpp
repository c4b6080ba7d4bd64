#include "fileio/tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "fileio/file_descriptor.h"

namespace {

// Small fixed chunks: memory stays flat whatever the file's size.
constexpr size_t kCopyChunk = 4086;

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

// Opens a directory; the descriptor passes to the DIR on success.
Directory openDirectory(const std::string& path, int extraFlags) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | extraFlags);
  if (fd < 0) return nullptr;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) ::close(fd);
  return Directory(dir);
}

// Reads the whole listing without "." and "..", so that no directory stays
// open while the walk goes deeper and the walk's own changes do not disturb
// the listing. Answers 0 or readdir's errno.
int readListing(DIR* dir, std::vector<ListedEntry>* entries) {
  for (;;) {
    errno = 0;
    struct dirent* entry = ::readdir(dir);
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

class TreeCopy {
 public:
  explicit TreeCopy(std::string* failure) : m_failure(failure) {}

  bool copyEntry(const std::string& from, const std::string& to) {
    struct stat st;
    if (::stat(from.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return copyDirectory(from, to, st);
    return copyFile(from, to);
  }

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

 private:
  bool fail(std::string message) {
    *m_failure = std::move(message);
    return false;
  }

  bool copyDirectory(const std::string& from, const std::string& to, const struct stat& st) {
    const DirectoryId id{st.st_dev, st.st_ino};
    for (const auto& ancestor : m_path) {
      if (ancestor.first == id)
        return fail(formatMessage("NodeObject::copyTo: Directory %s leads back to %s, a cycle",
                                  from.c_str(), ancestor.second.c_str()));
    }
    // A link into the copy's own output would feed the copy with itself.
    if (m_made.count(id) != 0)
      return fail(formatMessage("NodeObject::copyTo: Directory %s leads into the copy itself",
                                from.c_str()));
    if (::mkdir(to.c_str(), 0777) != 0) {
      int error = errno;
      struct stat existing;
      if (error != EEXIST || ::stat(to.c_str(), &existing) != 0 || !S_ISDIR(existing.st_mode))
        return fail(
            formatMessage("copyTo: Can not make directory %s, error: %x", to.c_str(), error));
    }
    struct stat made;
    if (::stat(to.c_str(), &made) == 0) m_made.insert({made.st_dev, made.st_ino});

    std::vector<ListedEntry> entries;
    {
      Directory dir = openDirectory(from, 0);
      if (!dir) return fail(formatMessage("getNodesInDir: Node %s is not directory", from.c_str()));
      if (int error = readListing(dir.get(), &entries))
        return fail(formatMessage("NodeObject::copyTo: Can not read directory %s, error: %x",
                                  from.c_str(), error));
    }
    m_path.emplace_back(id, from);
    for (const ListedEntry& entry : entries) {
      if (!copyEntry(joinPath(from, entry.name), joinPath(to, entry.name))) return false;
    }
    m_path.pop_back();
    return true;
  }

  bool copyFile(const std::string& from, const std::string& to) {
    struct stat source, target;
    int error = 0;
    FileDescriptor in = FileDescriptor::openRegular(from.c_str(), O_RDONLY, 0, &source, &error);
    if (!in)
      return fail(
          formatMessage("NodeObject::copyTo: Can not open file %s for reading", from.c_str()));
    // No O_TRUNC: a target that is the source itself must be seen before it
    // is emptied.
    FileDescriptor out =
        FileDescriptor::openRegular(to.c_str(), O_WRONLY | O_CREAT, 0666, &target, &error);
    if (!out)
      return fail(formatMessage("NodeObject::copyTo: Can not write to file %s", to.c_str()));
    if (source.st_dev == target.st_dev && source.st_ino == target.st_ino)
      return fail(
          formatMessage("NodeObject::copyTo: Can not copy file %s onto itself", from.c_str()));
    if (target.st_size != 0 && ::ftruncate(out.get(), 0) != 0)
      return fail(formatMessage("NodeObject::copyTo: Can not write to file %s, error: %x",
                                to.c_str(), errno));
    char chunk[kCopyChunk];
    for (;;) {
      ssize_t n = in.readSome(chunk, sizeof chunk);
      if (n < 0)
        return fail(formatMessage("NodeObject::copyTo: Can not read file %s, error: %x",
                                  from.c_str(), errno));
      if (n == 0) break;
      if ((error = out.writeAll(chunk, static_cast<size_t>(n))) != 0)
        return fail(formatMessage("NodeObject::copyTo: Can not write to file %s, error: %x",
                                  to.c_str(), error));
    }
    if ((error = out.close()) != 0)
      return fail(formatMessage("NodeObject::copyTo: Can not write to file %s, error: %x",
                                to.c_str(), error));
    return true;
  }

  std::string* m_failure;
  // Directories on the way from the tree's root to the current one.
  std::vector<std::pair<DirectoryId, std::string>> m_path;
  // Directories this copy has made.
  std::set<DirectoryId> m_made;
};

}  // namespace

bool copyTree(const std::string& from, const std::string& to, std::string* failure) {
  try {
    TreeCopy copy(failure);
    return copy.checkTarget(from, to) && copy.copyEntry(from, to);
  } catch (const std::bad_alloc&) {
    *failure = "NodeObject::copyTo: Can not allocate memory";
    return false;
  }
}

bool rmdir_r(const std::string& path) {
  std::vector<ListedEntry> entries;
  {
    // O_NOFOLLOW: a link handed in here is not entered.
    Directory dir = openDirectory(path, O_NOFOLLOW);
    if (!dir) return false;
    // A listing that broke off would leave entries behind unseen.
    if (readListing(dir.get(), &entries) != 0) return false;
  }
  for (const ListedEntry& entry : entries) {
    std::string child = joinPath(path, entry.name);
    bool isDirectory = entry.type == DT_DIR;
    if (entry.type == DT_UNKNOWN) {
      // Some file systems give no types; lstat, so a link stays a link.
      struct stat st;
      isDirectory = ::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (isDirectory) {
      if (!rmdir_r(child)) return false;
    } else {
      // A failure shows in the final rmdir.
      ::unlink(child.c_str());
    }
  }
  return ::rmdir(path.c_str()) == 0;
}
