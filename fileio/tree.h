// Whole trees for a node's copyTo and remove: the copy of a file or a
// directory tree, and the removal of a directory with everything in it.
// Neither knows about the browser; NodeObject raises the copy's message.
#pragma once

#include <string>

// Copies the file or directory tree at from to the path to. Entries are judged
// with stat, so links are followed and copied as what they lead to; a link
// back to a directory on the current path ends the copy. Files are plain
// byte copies in chunks of at most 4086 bytes, regular files only, created
// like fopen's "wb" (the umask applies). A directory tree is refused before
// anything is made when to lies inside it. On the first failure answers false
// with the script exception's text in *failure; what was copied stays.
bool copyTree(const std::string& from, const std::string& to, std::string* failure);

// Deletes the directory at path with its whole content and answers whether
// the directory itself is gone. Links are deleted as links, never entered;
// an entry without a type in the listing is judged with lstat. Entries that
// cannot be deleted stay, and then so does the directory.
bool rmdir_r(const std::string& path);
