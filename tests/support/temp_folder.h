// A fresh folder of the test's own under TMPDIR (or /tmp), removed with
// everything in it, also what a test left without write or search bits.
#pragma once

#include <string>

namespace testsupport {

class TempFolder {
 public:
  // mode: 0700, or wider for tests that act as another account in it.
  explicit TempFolder(int mode = 0700);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Empty when the folder could not be made (the test has failed then).
  const std::string& path() const { return m_path; }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

}  // namespace testsupport
