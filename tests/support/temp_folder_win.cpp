#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_folder.h"

namespace testsupport {

// Windows has no mode bits to set: the folder is the user's by its place.
TempFolder::TempFolder(int) {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  for (unsigned attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
    std::filesystem::path candidate =
        base / ("kv-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(GetTickCount() + attempt));
    if (std::filesystem::create_directory(candidate, error)) m_path = candidate.string();
  }
  if (m_path.empty()) ADD_FAILURE() << "cannot make a folder in " << base.string();
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
}

}  // namespace testsupport
