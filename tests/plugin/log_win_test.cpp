// The Windows log, called directly: the default path from HOMEDRIVE and
// HOMEPATH, the pid form of both entry kinds, and a script exception cut
// after 4095 characters.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/log.h"
#include "plugin/npn_gate.h"
#include "tests/support/read_file.h"

namespace {

// Sets or removes variables for one test (an empty value removes one from
// the C runtime's environment, which is what the log reads).
class Environment {
 public:
  ~Environment() {
    for (const auto& saved : m_saved) _putenv_s(saved.first.c_str(), saved.second.c_str());
  }
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    m_saved.emplace_back(name, old ? old : "");
    _putenv_s(name, value ? value : "");
  }

 private:
  std::vector<std::pair<std::string, std::string>> m_saved;
};

using testsupport::readFile;

std::string tempFile(const char* name) {
  char folder[MAX_PATH + 1] = {};
  GetTempPathA(sizeof folder, folder);
  return std::string(folder) + name + "-" + std::to_string(GetCurrentProcessId()) + ".log";
}

std::string pidPrefix() {
  return "(" + std::to_string(GetCurrentProcessId()) + ", " +
         std::to_string(GetCurrentThreadId()) + "): ";
}

TEST(WindowsLog, TheDefaultPathIsHomedriveAndHomepath) {
  const struct {
    const char* drive;
    const char* path;
    const char* logPath;  // KORVEL_LOGPATH
    std::string expected;
  } cases[] = {
      {"D:", "\\Users\\ann", nullptr, "D:\\Users\\ann\\korvel.log"},
      {nullptr, "\\Users\\ann", nullptr, "c:\\Users\\ann\\korvel.log"},
      {"D:", nullptr, nullptr, "\\korvel.log"},
      {nullptr, nullptr, nullptr, "\\korvel.log"},
      {"D:", "\\Users\\ann", "", "D:\\Users\\ann\\korvel.log"},  // empty counts as unset
      {"D:", "\\Users\\ann", "E:\\logs\\kv.txt", "E:\\logs\\kv.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    Environment environment;
    environment.set("HOMEDRIVE", c.drive);
    environment.set("HOMEPATH", c.path);
    environment.set("KORVEL_LOGPATH", c.logPath);
    EXPECT_EQ(__log_file(), c.expected);
  }
}

TEST(WindowsLog, BothEntryKindsTakeThePidForm) {
  const std::string path = tempFile("kv-log-form");
  std::remove(path.c_str());
  Environment environment;
  environment.set("KORVEL_LOG", "On");
  environment.set("KORVEL_LOGPATH", path.c_str());
  environment.set("KORVEL_LOGLEVEL", "DEBUG");
  __logerr("broken %d", 7);
  __loginf("told %s", "you");
  EXPECT_EQ(readFile(path), pidPrefix() + "Error: broken 7\n" + pidPrefix() + "told you\n");
  std::remove(path.c_str());
}

// A host of three functions, enough for __exc: the window object, the
// exception it raises there, and the release of the window.
struct HostRecord {
  NPObject window = {};
  std::string exception;
  int released = 0;
} g_host;

NPError hostGetValue(NPP, NPNVariable, void* value) {
  *static_cast<NPObject**>(value) = &g_host.window;
  return NPERR_NO_ERROR;
}
void hostSetException(NPObject*, const NPUTF8* message) { g_host.exception = message; }
void hostReleaseObject(NPObject*) { ++g_host.released; }

TEST(WindowsLog, AScriptExceptionEndsAfter4095Characters) {
  NPNetscapeFuncs saved = NPNFuncs;
  NPNFuncs.getvalue = hostGetValue;
  NPNFuncs.setexception = hostSetException;
  NPNFuncs.releaseobject = hostReleaseObject;
  const std::string path = tempFile("kv-log-cut");
  std::remove(path.c_str());
  Environment environment;
  environment.set("KORVEL_LOG", "true");
  environment.set("KORVEL_LOGPATH", path.c_str());

  const std::string message(5000, 'm');
  NPP_t instance = {};
  __exc(&instance, "%s", message.c_str());
  EXPECT_EQ(g_host.exception, message.substr(0, 4095));
  EXPECT_EQ(g_host.released, 1);
  EXPECT_EQ(readFile(path), pidPrefix() + "Error: " + message.substr(0, 4095) + "\n");
  NPNFuncs = saved;
  std::remove(path.c_str());
}

}  // namespace
