// kvbridge as the browser runs it: framed messages on standard input,
// answers on standard output, a clean end when the input ends; and its
// registration with --install / --uninstall.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bridge/json.h"
#include "tests/bridge/browser_run.h"
#include "tests/support/child_process.h"

namespace {

using bridgetest::readFile;
using clienttest::ChildProcess;

std::string frame(const std::string& payload) {
  const uint32_t length = static_cast<uint32_t>(payload.size());
  std::string bytes(4, '\0');
  std::memcpy(&bytes[0], &length, 4);
  return bytes + payload;
}

std::string lengthOnly(uint32_t length) {
  std::string bytes(4, '\0');
  std::memcpy(&bytes[0], &length, 4);
  return bytes;
}

// The payloads of the framed output; false when it does not end on a frame.
bool unframe(const std::string& output, std::vector<std::string>* payloads) {
  size_t at = 0;
  while (output.size() - at >= 4) {
    uint32_t length;
    std::memcpy(&length, output.data() + at, 4);
    if (output.size() - at - 4 < length) return false;
    payloads->push_back(output.substr(at + 4, length));
    at += 4 + length;
  }
  return at == output.size();
}

class KvbridgeProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kvbridge-process.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_root = pattern;
  }
  void TearDown() override {
    const std::string command = "rm -rf '" + m_root + "'";
    [[maybe_unused]] int ignored = std::system(command.c_str());
  }
  // Runs kvbridge over the input until it ends.
  std::vector<std::string> run(const std::string& input, int* exitCode,
                               std::vector<std::string> args = {"chrome-extension://test/"}) {
    args.insert(args.begin(), KV_KVBRIDGE_PATH);
    ChildProcess bridge(args, input, {{"HOME", m_root}, {"KORVEL_LOGLEVEL", "debug"}}, m_root);
    EXPECT_TRUE(bridge.waitWhile([] {}, 30000)) << "kvbridge did not end with its input";
    *exitCode = bridge.exitCode();
    m_errors = bridge.errorOutput();
    std::vector<std::string> payloads;
    EXPECT_TRUE(unframe(bridge.output(), &payloads)) << "output is not whole messages";
    for (const std::string& p : payloads) EXPECT_TRUE(isValidUtf8(p));
    return payloads;
  }
  std::string m_root;
  std::string m_errors;
};

TEST_F(KvbridgeProcess, EndsCleanlyWhateverTheInputEndsWith) {
  const std::string hello = frame("{\"type\":\"hello\",\"id\":1}");
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> replyTypes;
  };
  const Case cases[] = {
      {"nothing", "", {}},
      {"one message", hello, {"done"}},
      {"a truncated length", hello + lengthOnly(3).substr(0, 2), {"done"}},
      {"a truncated message", hello + lengthOnly(100) + "{\"ty", {"done"}},
      {"a 0 length", lengthOnly(0) + hello, {"error", "done"}},
      {"4 GiB declared", hello + lengthOnly(0xffffffffu) + "{\"type\":\"hello\"}", {"done", "error"}},
      {"65 MiB declared, then sent", lengthOnly(65 << 20) + std::string(65 << 20, ' ') + hello,
       {"error", "done"}},
      {"invalid UTF-8 and wrong types",
       frame("{\"type\":\"\xc3\"}") + frame("{\"type\":[]}") + frame("7") +
           frame("{\"type\":\"initServer\",\"port\":\"x\"}") + hello,
       {"error", "error", "error", "error", "done"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int exitCode = -1;
    std::vector<std::string> replies = run(c.input, &exitCode);
    EXPECT_EQ(exitCode, 0) << m_errors;
    ASSERT_EQ(replies.size(), c.replyTypes.size());
    for (size_t i = 0; i < replies.size(); ++i) {
      JsonValue reply;
      std::string error;
      ASSERT_TRUE(parseJson(replies[i], &reply, &error)) << replies[i];
      EXPECT_EQ(reply.find("type")->asString(), c.replyTypes[i]) << replies[i];
    }
  }
}

TEST_F(KvbridgeProcess, TheEndOfInputStopsTheServerAndRemovesItsFifos) {
  int exitCode = -1;
  std::vector<std::string> replies =
      run(frame("{\"type\":\"initServer\",\"pipe\":\"gone\",\"id\":1}"), &exitCode);
  EXPECT_EQ(exitCode, 0);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_NE(replies[0].find("\"type\":\"done\""), std::string::npos) << replies[0];
  // The server ran: the folder was made; nothing is left in it.
  DIR* dir = opendir((m_root + "/.Korvel").c_str());
  ASSERT_NE(dir, nullptr);
  std::vector<std::string> left;
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      left.push_back(entry->d_name);
  }
  closedir(dir);
  EXPECT_EQ(left, std::vector<std::string>{});
  // The log's echo goes to standard error, never into the channel.
  EXPECT_NE(m_errors.find("kvbridge: started by chrome-extension://test/"), std::string::npos)
      << m_errors;
}

TEST_F(KvbridgeProcess, InstallWritesAManifestForOneExtension) {
  struct Case {
    const char* browser;
    const char* id;
    std::string folder;  // empty: the browser's own folder under HOME
    std::string expectedPath;
    const char* allowed;
  };
  const Case cases[] = {
      {"chromium", "opboapjdnjhkfjnaiajfmdnaekfldhbf", m_root + "/profile/NativeMessagingHosts",
       m_root + "/profile/NativeMessagingHosts/org.korvel.kvbridge.json",
       "\"allowed_origins\":[\"chrome-extension://opboapjdnjhkfjnaiajfmdnaekfldhbf/\"]"},
      {"chrome", "opboapjdnjhkfjnaiajfmdnaekfldhbf", "",
       m_root + "/.config/google-chrome/NativeMessagingHosts/org.korvel.kvbridge.json",
       "\"allowed_origins\":[\"chrome-extension://opboapjdnjhkfjnaiajfmdnaekfldhbf/\"]"},
      {"firefox", "relay@korvel.org", "",
       m_root + "/.mozilla/native-messaging-hosts/org.korvel.kvbridge.json",
       "\"allowed_extensions\":[\"relay@korvel.org\"]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.browser);
    std::vector<std::string> args = {KV_KVBRIDGE_PATH, "--install", c.browser, "--extension", c.id};
    if (!c.folder.empty()) args.insert(args.end(), {"--manifest-dir", c.folder});
    ChildProcess install(args, "", {{"HOME", m_root}}, m_root);
    ASSERT_TRUE(install.waitWhile([] {}, 10000));
    EXPECT_EQ(install.exitCode(), 0) << install.errorOutput();
    const std::string manifest = readFile(c.expectedPath);
    EXPECT_NE(manifest.find(c.allowed), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("\"name\":\"org.korvel.kvbridge\""), std::string::npos);
    EXPECT_NE(manifest.find(std::string("\"path\":\"") + KV_KVBRIDGE_PATH + "\""), std::string::npos)
        << manifest;
    EXPECT_NE(manifest.find("\"type\":\"stdio\""), std::string::npos);

    args = {KV_KVBRIDGE_PATH, "--uninstall", c.browser};
    if (!c.folder.empty()) args.insert(args.end(), {"--manifest-dir", c.folder});
    ChildProcess uninstall(args, "", {{"HOME", m_root}}, m_root);
    ASSERT_TRUE(uninstall.waitWhile([] {}, 10000));
    EXPECT_EQ(uninstall.exitCode(), 0);
    struct stat info;
    EXPECT_NE(stat(c.expectedPath.c_str(), &info), 0) << "the manifest is gone";
  }
}

TEST_F(KvbridgeProcess, InstallRefusesWhatNoBrowserWouldAccept) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  };
  const Case cases[] = {
      {{"--install", "chromium", "--extension", "not-an-id"}, 1},
      {{"--install", "chromium", "--extension", "opboapjdnjhkfjnaiajfmdnaekfldhbq"}, 1},
      {{"--install", "firefox", "--extension", ""}, 2},
      {{"--install", "firefox", "--extension", "a/b"}, 1},
      {{"--install", "opera", "--extension", "x"}, 2},
      {{"--install", "chromium"}, 2},
      {{"--install", "chromium", "--extension"}, 2},
      {{"--uninstall"}, 2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    SCOPED_TRACE(args.size() > 3 ? args[3] : args.back());
    args.insert(args.begin(), KV_KVBRIDGE_PATH);
    ChildProcess install(args, "", {{"HOME", m_root}}, m_root);
    ASSERT_TRUE(install.waitWhile([] {}, 10000));
    EXPECT_EQ(install.exitCode(), c.exitCode) << install.errorOutput();
  }
  // Nothing was written anywhere under HOME.
  struct stat info;
  EXPECT_NE(stat((m_root + "/.config").c_str(), &info), 0);
  EXPECT_NE(stat((m_root + "/.mozilla").c_str(), &info), 0);
}

}  // namespace
