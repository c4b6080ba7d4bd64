// rmdir_r of tree.h: a folder emptied and deleted by open folders, staying on
// its own file system.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <vector>

#include "fileio/file_descriptor.h"
#include "fileio/folder_identity.h"
#include "fileio/folder_walk.h"
#include "fileio/tree.h"

namespace kvtree {
namespace {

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
}  // namespace kvtree

bool rmdir_r(const std::string& path, std::string* skipped) {
  try {
    kvtree::TreeRemoval removal(skipped);
    return removal.removeAll(path);
  } catch (const std::bad_alloc&) {
    return false;
  }
}
