// Whole trees for a node's copyTo and remove: the copy of a file or a
// directory tree, and the removal of a directory with everything in it.
// Neither knows about the browser; NodeObject raises the copy's message.
#pragma once

#include <string>

// Copies the file or directory tree at from to the path to. Entries are judged
// with stat, so links in the source are followed and copied as what they lead
// to; a link back to a directory on the current path ends the copy. The walk
// goes by open folders, never by whole paths: every target is made relative
// to its folder's descriptor, without following a link, so a target folder
// that another account swaps for a link meanwhile is never written through.
// Files are byte copies of regular files, moved by the kernel where it can
// (copy_file_range, sendfile), created like fopen's "wb" (the umask applies);
// a file already at a target name is replaced by a new file renamed over it.
// A directory tree is refused before anything is made when to lies inside it.
// On the first failure answers false with the script exception's text in
// *failure; what was copied stays.
bool copyTree(const std::string& from, const std::string& to, std::string* failure);

// Deletes the directory at path with its whole content and answers whether
// the directory itself is gone. The walk goes by open folders: links are
// deleted as links, never entered, also when a folder is swapped for one
// meanwhile. A folder on another file system (a mount point, also a bind
// mount of the same one) is not entered: the removal stops there with false
// and, when skipped is given, that folder's path in *skipped. Entries that
// cannot be deleted stay, and then so does the directory.
bool rmdir_r(const std::string& path, std::string* skipped = nullptr);

// Called by both walks before each entry, with the entry's name: a step at
// which tests change the tree under the walk. Null, the default, does nothing.
using TreeWalkHook = void (*)(const char* name);
void setTreeWalkHook(TreeWalkHook hook);
