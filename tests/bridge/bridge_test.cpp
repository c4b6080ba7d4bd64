// What kvbridge answers to each message, with the real servers, exchange and
// file-access objects behind it: error replies with the plug-ins' texts,
// requests from kvclient pushed as they arrive, results in parts, file calls.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "bridge/json.h"
#include "tests/bridge/browser_run.h"
#include "tests/support/child_process.h"

namespace {

using bridgetest::fifosIn;
using bridgetest::freePort;
using bridgetest::readFile;
using bridgetest::writeFile;
using clienttest::ChildProcess;

JsonValue parsed(const std::string& text) {
  JsonValue value;
  std::string error;
  EXPECT_TRUE(parseJson(text, &value, &error)) << error << ": " << text;
  return value;
}

std::string member(const JsonValue& message, const char* name) {
  const JsonValue* value = message.find(name);
  if (value == nullptr) return "(none)";
  return value->isString() ? value->asString() : writeJson(*value);
}

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kvbridge-test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_root = pattern;
    // The pipe server's folder and the default folders are under HOME.
    const char* home = std::getenv("HOME");
    m_oldHome = home ? home : "";
    setenv("HOME", m_root.c_str(), 1);
    m_bridge = std::make_unique<Bridge>(
        [this](const std::string& json) {
          EXPECT_TRUE(isValidUtf8(json));
          m_sent.push_back(parsed(json));
        },
        [this] {
          std::lock_guard<std::mutex> lock(m_lock);
          m_announced = true;
          m_wake.notify_all();
        });
  }
  void TearDown() override {
    m_bridge.reset();
    setenv("HOME", m_oldHome.c_str(), 1);
    const std::string command = "rm -rf '" + m_root + "'";
    [[maybe_unused]] int ignored = std::system(command.c_str());
  }

  // Handles one message and answers what the bridge sent for it.
  std::vector<JsonValue> send(const std::string& payload) {
    m_sent.clear();
    m_bridge->handleMessage(payload);
    return m_sent;
  }
  JsonValue only(const std::string& payload) {
    std::vector<JsonValue> sent = send(payload);
    EXPECT_EQ(sent.size(), 1u) << payload;
    return sent.empty() ? JsonValue() : sent.front();
  }

  // Waits for the relay's announcement, then collects the pushed commands.
  std::vector<JsonValue> awaitCommands(int timeoutMs = 20000) {
    {
      std::unique_lock<std::mutex> lock(m_lock);
      if (!m_wake.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_announced; }))
        return {};
      m_announced = false;
    }
    m_sent.clear();
    m_bridge->deliverRequests();
    return m_sent;
  }

  std::vector<std::string> fifos() { return fifosIn(m_root + "/.Korvel"); }

  std::string m_root, m_oldHome;
  std::unique_ptr<Bridge> m_bridge;
  std::vector<JsonValue> m_sent;
  std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_announced = false;
};

TEST_F(BridgeTest, BadMessagesGetAnErrorReply) {
  struct Case {
    std::string payload;
    const char* message;
  };
  const Case cases[] = {
      {"", "message is not JSON: unexpected end at byte 0"},
      {"{bad", "message is not JSON: expected a member name at byte 1"},
      {"{\"type\":\"hello\"} {}", "message is not JSON: unexpected data after the JSON text at byte 17"},
      {"{\"type\":\"\xff\"}", "message is not JSON: invalid UTF-8 at byte 9"},
      {"[]", "message must be a JSON object, not array"},
      {"\"hello\"", "message must be a JSON object, not string"},
      {"{}", "message needs a \"type\" string"},
      {"{\"type\":5}", "message needs a \"type\" string"},
      {"{\"type\":\"queryForCommands\"}", "unknown message type \"queryForCommands\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    JsonValue reply = only(c.payload);
    EXPECT_EQ(member(reply, "type"), "error");
    EXPECT_EQ(member(reply, "op"), "message");
    EXPECT_EQ(member(reply, "message"), c.message);
  }
  m_sent.clear();
  m_bridge->handleOversized(4294967295u);
  ASSERT_EQ(m_sent.size(), 1u);
  EXPECT_EQ(member(m_sent[0], "message"),
            "message of 4294967295 bytes is longer than the limit of 67108864");
  // Still answering.
  EXPECT_EQ(member(only("{\"type\":\"hello\",\"id\":3}"), "id"), "3");
}

TEST_F(BridgeTest, InitServerAnswersWithThePluginsTexts) {
  const int port = freePort();
  struct Case {
    std::string payload;
    const char* message;  // empty: succeeds
  };
  const std::string prefix = "KorvelSI::initServer() ";
  const std::string type = "Expecting integer port number or accepting pipe name, argument type is ";
  const Case cases[] = {
      {R"({"type":"initServer","port":1.5})", "double"},
      {R"({"type":"initServer","port":true})", "bool"},
      {R"({"type":"initServer","port":{}})", "object"},
      {R"({"type":"initServer","port":"4590"})", "string"},
      {R"({"type":"initServer","pipe":5})", "int32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    JsonValue reply = only(c.payload);
    EXPECT_EQ(member(reply, "type"), "error");
    EXPECT_EQ(member(reply, "op"), "initServer");
    EXPECT_EQ(member(reply, "message"), prefix + type + c.message);
    EXPECT_EQ(member(reply, "errorCode"), "-1");
    EXPECT_EQ(member(reply, "errorDescription"), type + c.message);
  }
  JsonValue started = only("{\"type\":\"initServer\",\"id\":1,\"port\":" + std::to_string(port) + "}");
  EXPECT_EQ(member(started, "type"), "done");
  EXPECT_EQ(member(started, "errorCode"), "0");
  EXPECT_EQ(member(started, "errorDescription"), "OK");
  JsonValue again = only("{\"type\":\"initServer\",\"id\":2}");
  EXPECT_EQ(member(again, "message"),
            "KorvelSI::initServer() Can not initilize Server already initialized");
  EXPECT_EQ(member(again, "id"), "2");

  // The same port from a second bridge: taken.
  Bridge other([this](const std::string& json) { m_sent.push_back(parsed(json)); }, [] {});
  m_sent.clear();
  other.handleMessage("{\"type\":\"initServer\",\"port\":" + std::to_string(port) + "}");
  ASSERT_EQ(m_sent.size(), 1u);
  EXPECT_EQ(member(m_sent[0], "message"),
            "KorvelSI::initServer() Can not start server (maybe port in use)");
  EXPECT_EQ(member(only(R"({"type":"stopServer"})"), "type"), "done");
  EXPECT_EQ(member(only(R"({"type":"stopServer"})"), "type"), "done");
}

TEST_F(BridgeTest, ResultsCheckTheirArgumentsAsSetCommandResultDoes) {
  JsonValue idle = only(R"({"type":"result","clientId":1,"text":"{}"})");
  EXPECT_EQ(member(idle, "message"), "KorvelSI::setCommandResult() no server is running");
  EXPECT_EQ(member(idle, "errorCode"), "0") << "no server: the error state stays";

  ASSERT_EQ(member(only(R"({"type":"initServer","pipe":"args"})"), "type"), "done");
  struct Case {
    const char* payload;
    const char* description;
  };
  const Case cases[] = {
      {R"({"type":"result","clientId":1})", "Expecting clientId and response string as arguments"},
      {R"({"type":"result","text":"x"})", "Expecting clientId and response string as arguments"},
      {R"({"type":"result","clientId":"1","text":"x"})", "Expecting clientId as first argument"},
      {R"({"type":"result","clientId":1e300,"text":"x"})", "Expecting clientId as first argument"},
      {R"({"type":"result","clientId":1,"text":5})", "Expecting response string as second argument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    JsonValue reply = only(c.payload);
    EXPECT_EQ(member(reply, "message"), std::string("KorvelSI::setCommandResult() ") + c.description);
    EXPECT_EQ(member(reply, "errorDescription"), c.description);
  }
  // A result for an id nobody has is filed and answers nothing.
  EXPECT_TRUE(send(R"({"type":"result","clientId":99,"text":"x"})").empty());
}

TEST_F(BridgeTest, PushesEachRequestAndJoinsResultParts) {
  const int port = freePort();
  for (const std::string& where : {std::string("\"port\":") + std::to_string(port),
                                  std::string("\"pipe\":\"relay\"")}) {
    SCOPED_TRACE(where);
    ASSERT_EQ(member(only("{\"type\":\"initServer\"," + where + "}"), "type"), "done");
    const std::vector<std::string> transport =
        where[1] == 'p' && where[2] == 'o'
            ? std::vector<std::string>{KV_KVCLIENT_PATH, "--tcp", std::to_string(port)}
            : std::vector<std::string>{KV_KVCLIENT_PATH, "--pipe", "relay"};
    const std::string first = "{\"n\":\"\xc3\xa9\"}";
    const std::string second = "[2]";
    ChildProcess client(transport, first + second, {{"HOME", m_root}}, m_root);

    std::vector<JsonValue> commands = awaitCommands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(member(commands[0], "type"), "command");
    EXPECT_EQ(member(commands[0], "request"), first);
    const std::string id = member(commands[0], "clientId");
    // In parts, as the extension sends long results.
    EXPECT_TRUE(send("{\"type\":\"result\",\"clientId\":" + id + ",\"text\":\"{\\\"a\\\":\",\"more\":true}").empty());
    EXPECT_TRUE(send("{\"type\":\"result\",\"clientId\":" + id + ",\"text\":\"1}\"}").empty());

    commands = awaitCommands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(member(commands[0], "request"), second);
    EXPECT_EQ(member(commands[0], "clientId"), id) << "the same connection, the same id";
    send("{\"type\":\"result\",\"clientId\":" + id + ",\"text\":\"[\\\"b\\\"]\"}");
    ASSERT_TRUE(client.waitWhile([] {}, 20000));
    EXPECT_EQ(client.exitCode(), 0) << client.errorOutput();
    EXPECT_EQ(client.output(), "{\"a\":1}\n[\"b\"]\n");
    EXPECT_EQ(member(only(R"({"type":"stopServer"})"), "type"), "done");
    EXPECT_EQ(fifos(), std::vector<std::string>{});
  }
}

TEST_F(BridgeTest, ShutdownStopsAClientWaitingForItsAnswer) {
  ASSERT_EQ(member(only(R"({"type":"initServer","pipe":"waiting"})"), "type"), "done");
  ChildProcess client({KV_KVCLIENT_PATH, "--pipe", "waiting"}, "{}", {{"HOME", m_root}}, m_root);
  ASSERT_EQ(awaitCommands().size(), 1u);
  m_bridge->shutdown();  // the answer never comes
  EXPECT_EQ(fifos(), std::vector<std::string>{});
  ASSERT_TRUE(client.waitWhile([] {}, 20000));
  EXPECT_EQ(client.exitCode(), 4) << "closed without a reply";
}

TEST_F(BridgeTest, FileCallsRunTheFileAccessObjects) {
  const std::string dir = m_root + "/files";
  auto file = [&](const std::string& rest) {
    return only("{\"type\":\"file\",\"id\":7," + rest + "}");
  };
  JsonValue node = file("\"method\":\"openNode\",\"args\":[\"" + dir + "\"]");
  ASSERT_EQ(member(node, "type"), "done");
  const std::string handle = member(*node.find("value"), "node");
  EXPECT_EQ(member(file("\"node\":" + handle + ",\"get\":\"exists\""), "value"), "false");
  EXPECT_EQ(member(file("\"method\":\"makeDirectory\",\"args\":[{\"node\":" + handle + "}]"), "type"), "done");
  EXPECT_EQ(member(file("\"node\":" + handle + ",\"get\":\"isDir\""), "value"), "true");
  EXPECT_EQ(file("\"method\":\"makeDirectory\",\"args\":[{\"node\":" + handle + "}]").find("value"), nullptr);

  JsonValue child = file("\"node\":" + handle + ",\"method\":\"clone\"");
  const std::string childHandle = member(*child.find("value"), "node");
  EXPECT_EQ(member(file("\"node\":" + childHandle + ",\"method\":\"append\",\"args\":[\"t.txt\"]"), "type"), "done");
  EXPECT_EQ(member(file("\"method\":\"writeTextFile\",\"args\":[{\"node\":" + childHandle + "},\"\xc3\xa9\"]"), "type"), "done");
  EXPECT_EQ(readFile(dir + "/t.txt"), "\xef\xbb\xbf\xc3\xa9");
  EXPECT_EQ(member(file("\"method\":\"readTextFile\",\"args\":[{\"node\":" + childHandle + "}]"), "value"), "\xc3\xa9");

  JsonValue listing = file("\"method\":\"getNodesInDir\",\"args\":[{\"node\":" + handle + "}]");
  const std::string iterator = member(*listing.find("value"), "iterator");
  JsonValue entry = file("\"iterator\":" + iterator + ",\"method\":\"next\"");
  const std::string entryHandle = member(*entry.find("value"), "node");
  EXPECT_EQ(member(file("\"node\":" + entryHandle + ",\"get\":\"leafName\""), "value"), "t.txt");
  EXPECT_EQ(file("\"iterator\":" + iterator + ",\"method\":\"next\"").find("value"), nullptr)
      << "the end of the listing is void";

  // getDefaultDir reads the values passed in as localStorage.
  JsonValue stored = file("\"method\":\"getDefaultDir\",\"args\":[\"datapath\"],\"localStorage\":{\"defdatapath\":\"" + dir + "\"}");
  EXPECT_EQ(member(file("\"node\":" + member(*stored.find("value"), "node") + ",\"get\":\"path\""), "value"), dir);
  JsonValue fallback = file("\"method\":\"getDefaultDir\",\"args\":[\"datapath\"]");
  EXPECT_EQ(member(file("\"node\":" + member(*fallback.find("value"), "node") + ",\"get\":\"path\""), "value"),
            m_root + "/Korvel/Datasources");

  struct Case {
    std::string rest;
    const char* op;
    std::string message;
  };
  const Case failures[] = {
      {"\"method\":\"openNode\"", "openNode", "openNode: Expecting file path"},
      {"\"method\":\"openNode\",\"args\":[5]", "openNode", "openNode: Argument must be string"},
      {"\"method\":\"openNode\",\"args\":[\"\"]", "openNode", "openNode: Path can not be empty string"},
      {"\"method\":\"readTextFile\",\"args\":[{\"path\":\"/etc/passwd\"}]", "readTextFile",
       "readTextFile: Expecting node object as argument"},
      {"\"method\":\"readTextFile\",\"args\":[[1]]", "readTextFile", "readTextFile: Expecting node object as argument"},
      {"\"method\":\"format\"", "format", "format: no such method"},
      {"\"get\":\"path\"", "path", "path: the file-access object has no properties"},
      {"\"node\":" + handle + ",\"method\":\"explode\"", "explode", "explode: no such method"},
      {"\"node\":" + handle + ",\"get\":\"size\"", "size", "size: no such property"},
      {"\"node\":999,\"get\":\"path\"", "path", "path: the object was released or never handed out"},
      {"\"node\":-1,\"get\":\"path\"", "path", "path: the object was released or never handed out"},
      {"\"method\":\"openNode\",\"args\":\"x\"", "openNode", "openNode: \"args\" must be an array"},
      {"\"method\":5", "file", "a file call needs a \"method\" or a \"get\" string"},
      {"\"method\":\"openNode\",\"get\":\"path\"", "openNode", "a file call needs a \"method\" or a \"get\" string"},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.rest);
    JsonValue reply = file(c.rest);
    EXPECT_EQ(member(reply, "type"), "error");
    EXPECT_EQ(member(reply, "op"), c.op);
    EXPECT_EQ(member(reply, "message"), c.message);
    EXPECT_EQ(member(reply, "id"), "7");
  }

  const size_t live = m_bridge->files().liveHandles();
  EXPECT_TRUE(send("{\"type\":\"release\",\"handles\":[" + handle + "," + childHandle + ",12345,\"x\"]}").empty());
  EXPECT_EQ(m_bridge->files().liveHandles(), live - 2);
  EXPECT_EQ(member(file("\"node\":" + handle + ",\"get\":\"path\""), "message"),
            "path: the object was released or never handed out");
}

}  // namespace
