// What the process holds open, for tests that check nothing leaks: file
// descriptors on POSIX, socket and thread handles on Windows. On POSIX also
// a way to run out of descriptors, as another account's idle connections
// can make a server do.
#pragma once

#ifndef _WIN32
#include <sys/resource.h>

#include <vector>
#endif

namespace testsupport {

// -1 when it cannot be counted.
int openDescriptorCount();

#ifndef _WIN32
// Takes every free descriptor (under a limit lowered to a few above those
// open) until destroyed, so that the next open or accept fails with EMFILE.
class DescriptorsExhausted {
 public:
  DescriptorsExhausted();
  ~DescriptorsExhausted();
  DescriptorsExhausted(const DescriptorsExhausted&) = delete;
  DescriptorsExhausted& operator=(const DescriptorsExhausted&) = delete;

  // Gives one descriptor back, for a call of the test's own; false when
  // none was taken.
  bool releaseOne();

 private:
  rlimit m_saved;
  std::vector<int> m_taken;
};
#endif

}  // namespace testsupport
