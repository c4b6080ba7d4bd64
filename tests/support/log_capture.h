// The plug-in's diagnostic log, sent to a file of the test's own: main()
// sets KORVEL_LOG and KORVEL_LOGPATH once, before any thread starts
// (the log reads the environment on every call).
#pragma once

#include <string>

namespace testsupport {

// Points the log at a fresh file in the temporary folder.
void captureLog(const char* programName);

// A position in the log; text() gives what was written after it.
class LogMark {
 public:
  LogMark();
  std::string text() const;
  bool contains(const std::string& needle) const;

 private:
  long m_offset;
};

}  // namespace testsupport
