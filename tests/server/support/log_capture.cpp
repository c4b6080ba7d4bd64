#include "tests/server/support/log_capture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace servertest {
namespace {

std::string logPath() {
  const char* path = std::getenv("KORVEL_LOGPATH");
  return path ? path : "";
}

}  // namespace

void captureLog(const char* programName) {
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + programName + "." +
                     std::to_string(getpid()) + ".log";
  std::remove(path.c_str());
  setenv("KORVEL_LOG", "on", 1);
  setenv("KORVEL_LOGPATH", path.c_str(), 1);
}

LogMark::LogMark() : m_offset(0) {
  if (FILE* f = std::fopen(logPath().c_str(), "rb")) {
    std::fseek(f, 0, SEEK_END);
    m_offset = std::ftell(f);
    std::fclose(f);
  }
}

std::string LogMark::text() const {
  std::string text;
  FILE* f = std::fopen(logPath().c_str(), "rb");
  if (!f) return text;
  std::fseek(f, m_offset, SEEK_SET);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  return text;
}

bool LogMark::contains(const std::string& needle) const {
  return text().find(needle) != std::string::npos;
}

}  // namespace servertest
