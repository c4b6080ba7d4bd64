#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "tests/support/open_descriptors.h"

namespace testsupport {

int openDescriptorCount() {
  int count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return -1;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count - 1;  // the listing's own descriptor
}

DescriptorsExhausted::DescriptorsExhausted() {
  getrlimit(RLIMIT_NOFILE, &m_saved);
  rlimit lowered = m_saved;
  lowered.rlim_cur = static_cast<rlim_t>(openDescriptorCount() + 64);
  if (lowered.rlim_cur < m_saved.rlim_cur) setrlimit(RLIMIT_NOFILE, &lowered);
  int first = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (first < 0) return;
  m_taken.push_back(first);
  for (int fd; (fd = ::dup(first)) >= 0;) m_taken.push_back(fd);
}

DescriptorsExhausted::~DescriptorsExhausted() {
  for (int fd : m_taken) ::close(fd);
  setrlimit(RLIMIT_NOFILE, &m_saved);
}

bool DescriptorsExhausted::releaseOne() {
  if (m_taken.empty()) return false;
  ::close(m_taken.back());
  m_taken.pop_back();
  return true;
}

}  // namespace testsupport
