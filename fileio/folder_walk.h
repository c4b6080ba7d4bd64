// The steps both tree walks take by open folders (openat, fdopendir), never
// by whole paths, so that a folder swapped meanwhile cannot steer them; and
// the test hook called before each entry. Used by tree_copy.cpp and
// tree_removal.cpp.
#pragma once

#include <string>
#include <vector>

#include "fileio/file_descriptor.h"
#include "fileio/folder_identity.h"

namespace kvtree {

// Folders a walk keeps open on its way down. Deeper, a folder's parent is
// closed while the walk is inside it and opened again through "..", checked
// to be the same folder, so that a deep tree cannot use up the browser's
// descriptors.
constexpr int kHeldFolders = 16;

struct ListedEntry {
  std::string name;
  unsigned char type;
};

// Calls the hook set by setTreeWalkHook, if any, with the entry's name.
void walkStep(const std::string& name);

std::string joinPath(const std::string& folder, const std::string& name);

// The folder that will hold a new name, and that name: the path's last
// component relative to its parent. Trailing separators do not count.
void splitTarget(const std::string& path, std::string* parent, std::string* leaf);

// Opens the folder name relative to the folder at dirFd (AT_FDCWD: a path).
FileDescriptor openFolderAt(int dirFd, const char* name, bool followLink);

// Reads the whole listing of the open folder without "." and "..", so that
// the walk's own changes do not disturb it. The folder stays open for the
// *at calls on its entries. Answers 0 or the errno of the failure.
int readListing(int folder, std::vector<ListedEntry>* entries);

// The parent of the open folder child, when it is still the folder expected.
FileDescriptor reopenParent(int child, const DirectoryId& expected);

}  // namespace kvtree
