#include "fileio/replacement_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace kvtree {

ReplacementFile::ReplacementFile(int folder, const std::string& leaf) : m_folder(folder) {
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

ReplacementFile::~ReplacementFile() {
  if (!m_name.empty()) ::unlinkat(m_folder, m_name.c_str(), 0);
}

int ReplacementFile::renameOver(const std::string& leaf) {
  if (::renameat(m_folder, m_name.c_str(), m_folder, leaf.c_str()) != 0) return errno;
  m_name.clear();
  return 0;
}

}  // namespace kvtree
