// The wire protocol end to end: real loopback clients, the real plug-in in
// the test browser, page script answering on the test's thread.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/server/support/relay_fixture.h"

namespace servertest {

using testsupport::WireClient;

namespace {

using TcpRelay = RelayFixture;

struct ExchangeCase {
  const char* name;
  std::vector<std::string> chunks;  // written one after the other
  std::string filed;                // the request page script must see
  std::string response;             // page script's answer, sent back unchanged
};

std::vector<std::string> bytewise(const std::string& text) {
  std::vector<std::string> chunks;
  for (char c : text) chunks.push_back(std::string(1, c));
  return chunks;
}

TEST_F(TcpRelay, ClientReceivesPageScriptsAnswerUnchanged) {
  const std::string big(3 * 1024 * 1024 + 17, 'x');  // more than one send takes
  const ExchangeCase cases[] = {
      {"one write", {"{\"cmd\":\"title\"}"}, "{\"cmd\":\"title\"}", "\"Example page\""},
      {"one byte per write", bytewise("[1, {\"a\": [true]}]"), "[1, {\"a\": [true]}]", "ok"},
      {"leading whitespace is part of the text", {" \r\n\t{}"}, " \r\n\t{}", "{}"},
      {"split inside a string", {"{\"k\":\"ab", "c\"}"}, "{\"k\":\"abc\"}", "done"},
      {"answer with UTF-8 and line breaks", {"[]"}, "[]", "caf\xc3\xa9\nline two\r\n"},
      {"answer larger than one send", {"{\"size\":\"big\"}"}, "{\"size\":\"big\"}", big},
  };
  for (const ExchangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    WireClient client(port);
    ASSERT_TRUE(client.connected());
    for (const std::string& chunk : c.chunks) ASSERT_TRUE(client.send(chunk));

    std::vector<Command> commands = page->waitForCommands(1);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].request, c.filed);
    ASSERT_TRUE(page->setCommandResult(commands[0].clientId, c.response).succeeded());

    std::string received = client.receive(c.response.size());
    EXPECT_EQ(received.size(), c.response.size());
    EXPECT_TRUE(received == c.response);
    EXPECT_TRUE(client.silentFor(50)) << "bytes beyond the answer";
  }
}

TEST_F(TcpRelay, NothingIsFiledBeforeTheTextIsComplete) {
  WireClient client(port);
  ASSERT_TRUE(client.send("{\"a\":[1,2"));
  EXPECT_TRUE(page->waitForCommands(1, 200).empty());
  ASSERT_TRUE(client.send("]}"));
  std::vector<Command> commands = page->waitForCommands(1);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].request, "{\"a\":[1,2]}");
  page->setCommandResult(commands[0].clientId, "1");
  EXPECT_EQ(client.receive(1), "1");
}

TEST_F(TcpRelay, PipelinedTextsEachGetTheirOwnAnswerInOrder) {
  WireClient client(port);
  ASSERT_TRUE(client.send("{\"n\":1}{\"n\":2}\n[3]"));
  const std::vector<std::string> expected = {"{\"n\":1}", "{\"n\":2}", "\n[3]"};
  std::string replies;
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    // One at a time: the next text is filed only after the previous answer.
    std::vector<Command> commands = page->waitForCommands(1);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].request, expected[i]);
    page->setCommandResult(commands[0].clientId, "r" + std::to_string(i + 1));
    replies += client.receive(2);
  }
  EXPECT_EQ(replies, "r1r2r3");
}

TEST_F(TcpRelay, OneConnectionCarriesManyRequestsUnderOneClientId) {
  WireClient client(port);
  int32_t id = 0;
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(client.send("[" + std::to_string(i) + "]"));
    std::vector<Command> commands = page->waitForCommands(1);
    ASSERT_EQ(commands.size(), 1u);
    if (i == 0) id = commands[0].clientId;
    EXPECT_EQ(commands[0].clientId, id);
    std::string answer = "a" + std::to_string(i);
    page->setCommandResult(id, answer);
    EXPECT_EQ(client.receive(answer.size()), answer);
  }
}

TEST_F(TcpRelay, MalformedTextClosesTheConnectionWithoutReply) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"closing bracket of the wrong kind", "{]"},
      {"a bare value is no text", "42"},
      {"control byte", std::string("[\x01]", 3)},
      {"zero byte", std::string("[\0]", 3)},
      {"nesting of 20", std::string(20, '[')},
      {"bad byte after a long valid start",
       "{\"k\":[1,2,3,4,5,6,7,8,9]," + std::string(5000, ' ') + "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WireClient client(port);
    ASSERT_TRUE(client.send(c.bytes));
    std::string extra;
    EXPECT_TRUE(client.closedByPeer(10000, &extra)) << "got: " << extra;
    EXPECT_TRUE(page->poll().empty());
  }
}

TEST_F(TcpRelay, EmptyAnswerEndsTheConnection) {
  WireClient client(port);
  ASSERT_TRUE(client.send("{}"));
  std::vector<Command> commands = page->waitForCommands(1);
  ASSERT_EQ(commands.size(), 1u);
  page->setCommandResult(commands[0].clientId, "");
  EXPECT_TRUE(client.closedByPeer());
}

// An address of this machine that a client could try the server's port on.
struct Address {
  std::string name;
  sockaddr_storage storage;
  socklen_t length;
};

Address ipv4(const std::string& name, in_addr_t hostOrder, int port) {
  Address a = {name, {}, sizeof(sockaddr_in)};
  auto* in = reinterpret_cast<sockaddr_in*>(&a.storage);
  in->sin_family = AF_INET;
  in->sin_port = htons(static_cast<uint16_t>(port));
  in->sin_addr.s_addr = htonl(hostOrder);
  return a;
}

bool connects(const Address& a) {
  int fd = ::socket(a.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool accepted = ::connect(fd, reinterpret_cast<const sockaddr*>(&a.storage), a.length) == 0;
  ::close(fd);
  return accepted;
}

TEST_F(TcpRelay, OnlyTheIPv4LoopbackIsListenedOn) {
  ASSERT_TRUE(connects(ipv4("127.0.0.1", INADDR_LOOPBACK, port)));

  // A server bound to every address, or to both families, would take these.
  std::vector<Address> others = {ipv4("127.0.0.2", INADDR_LOOPBACK + 1, port)};
  Address loopback6 = {"::1", {}, sizeof(sockaddr_in6)};
  auto* in6 = reinterpret_cast<sockaddr_in6*>(&loopback6.storage);
  in6->sin6_family = AF_INET6;
  in6->sin6_port = htons(static_cast<uint16_t>(port));
  in6->sin6_addr = in6addr_loopback;
  others.push_back(loopback6);
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) == 0) {
    for (ifaddrs* i = interfaces; i != nullptr; i = i->ifa_next) {
      if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
      in_addr_t host = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
      if ((host >> 24) != 127) others.push_back(ipv4(i->ifa_name, host, port));
    }
    freeifaddrs(interfaces);
  }
  for (const Address& other : others) {
    SCOPED_TRACE(other.name);
    EXPECT_FALSE(connects(other));
  }
}

// An outside program with nothing but Python's socket module.
const char* const kPythonClient = R"PY(
import socket, sys
port = int(sys.argv[1])
with socket.create_connection(("127.0.0.1", port), timeout=20) as s:
    for text in (b'{"from":"python","n":1}', b' [2]'):
        s.sendall(text)
        want = b"reply:" + text
        got = b""
        while len(got) < len(want):
            chunk = s.recv(65536)
            if not chunk:
                break
            got += chunk
        sys.stdout.write(got.decode() + "|")
sys.stdout.flush()
)PY";

TEST_F(TcpRelay, PythonSocketClientGetsItsReplies) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 missing";
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::string portText = std::to_string(port);
  char* argv[] = {const_cast<char*>("python3"), const_cast<char*>("-c"),
                  const_cast<char*>(kPythonClient), const_cast<char*>(portText.c_str()), nullptr};
  pid_t child = 0;
  int spawned = posix_spawn(&child, "/usr/bin/python3", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ASSERT_EQ(spawned, 0);

  int status = 0;
  bool exited = false;
  EXPECT_TRUE(page->serve(echoAnswer, [&] {
    exited = exited || waitpid(child, &status, WNOHANG) == child;
    return exited;
  }));
  if (!exited) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  std::string output;
  char buffer[1024];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0)
    output.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(output, "reply:{\"from\":\"python\",\"n\":1}|reply: [2]|");
}

}  // namespace
}  // namespace servertest
