#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tests/support/read_file.h"

namespace clienttest {

using testsupport::readFile;

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& input,
                           const std::map<std::string, std::string>& environment,
                           const std::string& folder) {
  static int serial = 0;
  const std::string stem = folder + "/child" + std::to_string(++serial);
  m_outPath = stem + ".out";
  m_errPath = stem + ".err";
  const std::string inPath = stem + ".in";
  FILE* in = std::fopen(inPath.c_str(), "wb");
  if (!in) return;
  std::fwrite(input.data(), 1, input.size(), in);
  std::fclose(in);

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Everything the child needs is prepared before the fork: only
  // async-signal-safe calls after it.
  std::vector<std::string> settings;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string key = entry.substr(0, entry.find('='));
    if (!environment.count(key)) settings.push_back(entry);
  }
  for (const auto& pair : environment) settings.push_back(pair.first + "=" + pair.second);
  std::vector<char*> env;
  for (const std::string& s : settings) env.push_back(const_cast<char*>(s.c_str()));
  env.push_back(nullptr);

  m_pid = ::fork();
  if (m_pid == 0) {
    int i = ::open(inPath.c_str(), O_RDONLY);
    int o = ::open(m_outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = ::open(m_errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (i < 0 || o < 0 || e < 0) ::_exit(126);
    ::dup2(i, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    // The test's own signal settings must not reach the program.
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    for (int s : {SIGINT, SIGTERM, SIGPIPE, SIGHUP, SIGQUIT}) ::sigaction(s, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(args[0], args.data(), env.data());
    ::_exit(127);
  }
}

ChildProcess::~ChildProcess() {
  if (running()) {
    ::kill(m_pid, SIGKILL);
    int status;
    ::waitpid(m_pid, &status, 0);
  }
}

bool ChildProcess::running() {
  if (m_pid <= 0 || m_exitCode >= 0) return false;
  int status = 0;
  pid_t done = ::waitpid(m_pid, &status, WNOHANG);
  if (done != m_pid) return true;
  if (WIFSIGNALED(status)) {
    m_signalled = true;
    m_exitCode = 128 + WTERMSIG(status);
  } else {
    m_exitCode = WEXITSTATUS(status);
  }
  return false;
}

void ChildProcess::signal(int signal) {
  if (running()) ::kill(m_pid, signal);
}

bool ChildProcess::waitWhile(const std::function<void()>& work, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (running()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(m_pid, SIGKILL);
      int status;
      ::waitpid(m_pid, &status, 0);
      m_exitCode = 137;
      return false;
    }
    if (work) work();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::string ChildProcess::output() const { return readFile(m_outPath); }
std::string ChildProcess::errorOutput() const { return readFile(m_errPath); }

}  // namespace clienttest
