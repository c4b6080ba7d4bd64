// One headless browser run with extensions loaded unpacked and kvbridge
// registered for one of them, in a folder of its own (HOME, profile, log).
// The browser is a child process of the test, ended by its process id.
#pragma once

#include <string>
#include <vector>
#include <memory>

#include "tests/support/child_process.h"

namespace bridgetest {

enum class Browser { Chromium, Firefox };

const char* browserName(Browser browser);
// The browser's program, or empty when it is not installed.
std::string browserProgram(Browser browser);

struct Extension {
  std::string folder;  // unpacked
  std::string id;      // Chromium: from the manifest's key; Firefox: the gecko id
};

// The example extension's fixed ids.
constexpr const char* kRelayChromiumId = "opboapjdnjhkfjnaiajfmdnaekfldhbf";
constexpr const char* kRelayFirefoxId = "relay@korvel.org";
// A second extension, not allowed to start the host.
constexpr const char* kIntruderChromiumId = "ldnmmmpmfpbefjlmhaceefalpehpffho";
constexpr const char* kIntruderFirefoxId = "intruder@korvel.org";
constexpr const char* kIntruderKey = "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAuMtEeY8V7n/cCm/7dLMe3BJvTV0o6nOfj6GY8xXc9gmXW4yxQB5T71ocgBvV/RWHUgEQ1KU+E+IKSoJ11I7HE3mEuEP6ecfAoAMaRx9Xj+JcNo2ILoNqeUU/A+OSnJWHTp0J/zqVAKCTRJLR0vjL4sHc3cZUTcug1lyVw/R8m+7hWwYv6xoJi8NZSsBXPM/2+CzSQJ5yiYPMm2wVsbPkWs0n8loGbfR6Zw4Fyldiu4X28GuFDInDHySmnottpRW/9awiwk2gZvkRuqDQTOo8CbbWjTWeMqJ1K+lOUfTDZVqXO0+RTz5fFB9X0WaydYRNBfuHftsBaVgQ9lZsY9VB7QIDAQAB";

class BrowserRun {
 public:
  // root: an empty folder for this run. allowed: the extension registered
  // with kvbridge; others are loaded too.
  // debugLog: kvbridge logs at the debug level (every request); off for
  // measurements.
  BrowserRun(Browser browser, const std::string& root, const Extension& allowed,
             const std::vector<Extension>& others, bool debugLog = true);
  ~BrowserRun();

  // Empty when the run is under way; otherwise why it could not start.
  const std::string& failure() const { return m_failure; }
  const std::string& home() const { return m_home; }
  const std::string& profile() const { return m_profile; }
  const std::string& logPath() const { return m_logPath; }
  pid_t pid() const;

  // Ends the browser by its process id (SIGTERM, then SIGKILL after the
  // limit); true when it ended within the limit.
  bool stop(int timeoutMs = 20000);
  std::string browserOutput() const;

 private:
  Browser m_browser;
  std::string m_root, m_home, m_profile, m_logPath;
  std::string m_failure;
  std::unique_ptr<clienttest::ChildProcess> m_process;
};

// Writes a file, creating nothing else.
bool writeFile(const std::string& path, const std::string& text);
std::string readFile(const std::string& path);
// Copies a folder's files (one level) into a new folder.
bool copyFolder(const std::string& from, const std::string& to);
// The FIFOs in a folder (links not followed), as paths; none when the
// folder is missing.
std::vector<std::string> fifosIn(const std::string& folder);
// A loopback TCP port that was free a moment ago; 0 when none was found.
int freePort();

}  // namespace bridgetest
