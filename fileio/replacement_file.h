// The tree copy's file for a name that is taken already: written beside it,
// then renamed over the name, so that nothing there is written through.
#pragma once

#include <string>

#include "fileio/file_descriptor.h"

namespace kvtree {

// A new file beside the name it will replace, deleted again unless it was
// renamed over that name.
class ReplacementFile {
 public:
  ReplacementFile(int folder, const std::string& leaf);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  int error() const { return m_error; }
  FileDescriptor& file() { return m_file; }
  // renameat replaces the name itself: a link there is replaced, not followed.
  int renameOver(const std::string& leaf);

 private:
  int m_folder;
  std::string m_name;
  FileDescriptor m_file;
  int m_error = 0;
};

}  // namespace kvtree
