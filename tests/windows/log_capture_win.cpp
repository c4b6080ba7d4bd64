// The Windows twin of the servers' log capture: the log goes to a file in
// the user's temporary folder.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/server/support/log_capture.h"

namespace servertest {
namespace {

std::string logPath() {
  const char* path = std::getenv("KORVEL_LOGPATH");
  return path ? path : "";
}

}  // namespace

void captureLog(const char* programName) {
  char folder[MAX_PATH + 1] = {};
  GetTempPathA(sizeof folder, folder);
  std::string path = std::string(folder) + programName + "." +
                     std::to_string(GetCurrentProcessId()) + ".log";
  std::remove(path.c_str());
  _putenv_s("KORVEL_LOG", "on");
  _putenv_s("KORVEL_LOGPATH", path.c_str());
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
