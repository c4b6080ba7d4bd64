// A program run as a child process with its standard input given, its
// output and error collected in files, and its end awaited while the
// test's own thread keeps working (page script must answer meanwhile).
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace clienttest {

class ChildProcess {
 public:
  // Starts argv[0] with the arguments, the extra environment variables and
  // the bytes of input on its standard input; output goes to files in the
  // folder.
  ChildProcess(const std::vector<std::string>& argv, const std::string& input,
               const std::map<std::string, std::string>& environment, const std::string& folder);
  // Kills a child that still runs.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return m_pid > 0; }
  pid_t pid() const { return m_pid; }
  bool running();
  void signal(int signal);

  // Calls work() again and again until the child has ended or the time
  // ran out; false on time-out (the child is killed).
  bool waitWhile(const std::function<void()>& work, int timeoutMs = 30000);

  // After the end: the exit code, or 128 + the signal that ended it.
  int exitCode() const { return m_exitCode; }
  bool signalled() const { return m_signalled; }
  std::string output() const;
  std::string errorOutput() const;

 private:
  pid_t m_pid = -1;
  int m_exitCode = -1;
  bool m_signalled = false;
  std::string m_outPath;
  std::string m_errPath;
};

}  // namespace clienttest
