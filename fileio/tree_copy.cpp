// copyTree of tree.h: the source tree and its copy walked side by side, by
// open folders on both sides.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "fileio/file_data_copy.h"
#include "fileio/file_descriptor.h"
#include "fileio/folder_identity.h"
#include "fileio/folder_walk.h"
#include "fileio/replacement_file.h"
#include "fileio/tree.h"

namespace kvtree {
namespace {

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
    DataResult result = m_data.copy(in.get(), source, out.get());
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

  std::string* m_failure;
  int m_rootFolderError = 0;
  FileDataCopy m_data;
  // Directories on the way from the tree's root to the current one.
  std::vector<std::pair<DirectoryId, std::string>> m_path;
  // Directories this copy has made.
  std::set<DirectoryId> m_made;
};

}  // namespace
}  // namespace kvtree

bool copyTree(const std::string& from, const std::string& to, std::string* failure) {
  try {
    kvtree::TreeCopy copy(failure);
    return copy.checkTarget(from, to) && copy.copyRoot(from, to);
  } catch (const std::bad_alloc&) {
    *failure = "NodeObject::copyTo: Can not allocate memory";
    return false;
  }
}
