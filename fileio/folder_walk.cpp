#include "fileio/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>

#include "fileio/tree.h"

namespace {

std::atomic<TreeWalkHook> g_walkHook{nullptr};

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using Directory = std::unique_ptr<DIR, DirCloser>;

}  // namespace

void setTreeWalkHook(TreeWalkHook hook) { g_walkHook.store(hook); }

namespace kvtree {

void walkStep(const std::string& name) {
  if (TreeWalkHook hook = g_walkHook.load(std::memory_order_relaxed)) hook(name.c_str());
}

std::string joinPath(const std::string& folder, const std::string& name) {
  return folder + "/" + name;
}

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

FileDescriptor openFolderAt(int dirFd, const char* name, bool followLink) {
  return FileDescriptor(
      ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW)));
}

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

FileDescriptor reopenParent(int child, const DirectoryId& expected) {
  FileDescriptor parent(::openat(child, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent && !(idOf(parent.get()) == expected)) return FileDescriptor();
  return parent;
}

}  // namespace kvtree
