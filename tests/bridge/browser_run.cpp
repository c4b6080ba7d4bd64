#include "tests/bridge/browser_run.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>

namespace bridgetest {

const char* browserName(Browser browser) {
  return browser == Browser::Chromium ? "chromium" : "firefox";
}

std::string browserProgram(Browser browser) {
  const char* path = browser == Browser::Chromium ? "/usr/lib/chromium/chromium"
                                                  : "/usr/lib/firefox-esr/firefox-esr";
  return access(path, X_OK) == 0 ? path : "";
}

bool writeFile(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

std::string readFile(const std::string& path) {
  std::string text;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return text;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  return text;
}

bool copyFolder(const std::string& from, const std::string& to) {
  if (mkdir(to.c_str(), 0755) != 0) return false;
  DIR* dir = opendir(from.c_str());
  if (!dir) return false;
  bool ok = true;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    ok = ok && writeFile(to + "/" + name, readFile(from + "/" + name));
  }
  closedir(dir);
  return ok;
}

BrowserRun::BrowserRun(Browser browser, const std::string& root, const Extension& allowed,
                       const std::vector<Extension>& others, bool debugLog)
    : m_browser(browser), m_root(root) {
  const std::string program = browserProgram(browser);
  if (program.empty()) {
    m_failure = std::string(browserName(browser)) + " is not installed";
    return;
  }
  m_home = root + "/home";
  m_profile = root + "/profile";
  m_logPath = root + "/korvel.log";
  mkdir(m_home.c_str(), 0700);
  mkdir(m_profile.c_str(), 0700);

  // The manifest, written by kvbridge itself.
  std::vector<std::string> install = {KV_KVBRIDGE_PATH, "--install", browserName(browser),
                                      "--extension", allowed.id};
  if (browser == Browser::Chromium) {
    install.push_back("--manifest-dir");
    install.push_back(m_profile + "/NativeMessagingHosts");
  }
  {
    clienttest::ChildProcess installer(install, "", {{"HOME", m_home}}, root);
    if (!installer.waitWhile([] {}, 10000) || installer.exitCode() != 0) {
      m_failure = "kvbridge --install failed: " + installer.errorOutput();
      return;
    }
  }

  std::vector<Extension> all = {allowed};
  all.insert(all.end(), others.begin(), others.end());
  std::vector<std::string> argv = {program};
  if (browser == Browser::Chromium) {
    std::string folders;
    for (const Extension& e : all) folders += (folders.empty() ? "" : ",") + e.folder;
    argv.insert(argv.end(), {"--headless=new", "--no-sandbox", "--no-first-run", "--disable-gpu",
                             "--user-data-dir=" + m_profile, "--load-extension=" + folders,
                             "--disable-extensions-except=" + folders, "about:blank"});
  } else {
    mkdir((m_profile + "/extensions").c_str(), 0700);
    for (const Extension& e : all) writeFile(m_profile + "/extensions/" + e.id, e.folder + "\n");
    writeFile(m_profile + "/user.js",
              "user_pref(\"xpinstall.signatures.required\", false);\n"
              "user_pref(\"extensions.autoDisableScopes\", 0);\n"
              "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
              "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n");
    argv.insert(argv.end(), {"--headless", "--no-remote", "--profile", m_profile, "about:blank"});
  }
  std::map<std::string, std::string> environment = {
      {"HOME", m_home},
      {"KORVEL_LOG", "on"},
      {"KORVEL_LOGPATH", m_logPath},
      {"KORVEL_LOGLEVEL", debugLog ? "debug" : "error"},
      {"MOZ_HEADLESS", "1"},
      {"MOZ_CRASHREPORTER_DISABLE", "1"}};
  m_process = std::make_unique<clienttest::ChildProcess>(argv, "", environment, root);
  if (!m_process->started()) m_failure = "the browser did not start";
}

BrowserRun::~BrowserRun() { stop(); }

pid_t BrowserRun::pid() const { return m_process ? m_process->pid() : -1; }

bool BrowserRun::stop(int timeoutMs) {
  if (!m_process || !m_process->running()) return true;
  m_process->signal(SIGTERM);
  // waitWhile kills the browser by its id when the limit passes.
  return m_process->waitWhile([] {}, timeoutMs);
}

std::string BrowserRun::browserOutput() const {
  return m_process ? m_process->output() + m_process->errorOutput() : std::string();
}

std::vector<std::string> fifosIn(const std::string& folder) {
  std::vector<std::string> found;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return found;
  while (dirent* entry = readdir(dir)) {
    struct stat info;
    const std::string path = folder + "/" + entry->d_name;
    if (lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) found.push_back(path);
  }
  closedir(dir);
  return found;
}

int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

}  // namespace bridgetest
