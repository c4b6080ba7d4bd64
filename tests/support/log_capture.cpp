// Where the log is read back; captureLog is the platform twins' (log_capture_posix.cpp,
// log_capture_win.cpp).
#include "tests/support/log_capture.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/read_file.h"

namespace testsupport {
namespace {

std::string logPath() {
  const char* path = std::getenv("KORVEL_LOGPATH");
  return path ? path : "";
}

}  // namespace

LogMark::LogMark() : m_offset(0) {
  if (FILE* f = std::fopen(logPath().c_str(), "rb")) {
    std::fseek(f, 0, SEEK_END);
    m_offset = std::ftell(f);
    std::fclose(f);
  }
}

std::string LogMark::text() const { return readFile(logPath(), m_offset); }

bool LogMark::contains(const std::string& needle) const {
  return text().find(needle) != std::string::npos;
}

}  // namespace testsupport
