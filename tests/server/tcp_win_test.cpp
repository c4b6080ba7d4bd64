// What the Windows build of the TCP relay does beyond the shared tests:
// Winsock's messages, the [::1] twin for "localhost" clients, the port
// checks, the process id, and stopping without forcing any thread's end.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/server/support/relay_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/port_blocker.h"

namespace servertest {

using testsupport::WireClient;
using testsupport::freePort;
using testsupport::LogMark;

namespace {

using TcpWindows = RelayFixture;

// The texts that only a thread ended by force leaves in the log.
bool forcedEndLogged(const LogMark& mark) {
  return mark.contains("Failed to gracefully close thread") || mark.contains("thread_destroy");
}

// A raw client of any address family, for what WireClient does not do.
class RawClient {
 public:
  RawClient(int family, const sockaddr* address, int length)
      : m_socket(::socket(family, SOCK_STREAM, 0)) {
    if (m_socket != INVALID_SOCKET && ::connect(m_socket, address, length) != 0) close();
  }
  ~RawClient() { close(); }
  bool connected() const { return m_socket != INVALID_SOCKET; }
  bool send(const std::string& bytes) {
    return ::send(m_socket, bytes.data(), static_cast<int>(bytes.size()), 0) ==
           static_cast<int>(bytes.size());
  }
  std::string receive(size_t count) {
    std::string data;
    char buffer[4096];
    while (data.size() < count) {
      WSAPOLLFD p = {m_socket, POLLRDNORM, 0};
      if (WSAPoll(&p, 1, 10000) <= 0) break;
      int n = ::recv(m_socket, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      data.append(buffer, static_cast<size_t>(n));
    }
    return data;
  }
  void close() {
    if (m_socket != INVALID_SOCKET) ::closesocket(m_socket);
    m_socket = INVALID_SOCKET;
  }

 private:
  SOCKET m_socket;
};

TEST_F(TcpWindows, LocalhostClientsReachTheServerOnBothLoopbackAddresses) {
  sockaddr_in6 six = {};
  six.sin6_family = AF_INET6;
  six.sin6_port = htons(static_cast<u_short>(port));
  six.sin6_addr = in6addr_loopback;
  RawClient overSix(AF_INET6, reinterpret_cast<sockaddr*>(&six), sizeof six);
  if (!overSix.connected()) {
    // Wine without an IPv6 loopback (e.g. a container) cannot bind [::1];
    // the server must then have said so and go on with IPv4.
    GTEST_SKIP() << "no IPv6 loopback here (WSA error " << WSAGetLastError() << ")";
  }
  WireClient overFour(port);
  ASSERT_TRUE(overFour.connected());
  ASSERT_TRUE(overSix.send("[6]"));
  ASSERT_TRUE(overFour.send("[4]"));
  std::vector<Command> commands = page->waitForCommands(2);
  ASSERT_EQ(commands.size(), 2u);
  for (const Command& command : commands) page->setCommandResult(command.clientId, command.request);
  EXPECT_EQ(overSix.receive(3), "[6]");
  EXPECT_EQ(overFour.receive(3), "[4]");
}

// Without the fixture's handle count: Wine spends a thread handle of its
// own, once per process, on the first bind to a port in use.
TEST(TcpWindowsStart, PortsThatCannotBeServedFailWithTheirReason) {
  PageScript pageScript;
  ASSERT_TRUE(pageScript.loaded()) << pageScript.loadError();
  PageScript* page = &pageScript;
  testsupport::PortBlocker holder;
  const int held = holder.port();
  ASSERT_NE(held, 0);

  const struct {
    const char* name;
    int port;
    std::string logged;
  } cases[] = {
      {"in use", held, "couldn't create/bind socket, error " + std::to_string(WSAEADDRINUSE)},
      {"beyond 16 bits", 70000, "port 70000"},
      {"just past the range", 65536, "port 65536"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogMark mark;
    testbrowser::CallResult started = page->initServer(c.port);
    EXPECT_TRUE(started.threw);
    EXPECT_TRUE(started.ok && started.value.isVoid()) << "a raised exception answers true";
    EXPECT_NE(started.exception.find("Can not start server (maybe port in use)"), std::string::npos)
        << started.exception;
    EXPECT_TRUE(mark.contains(c.logged)) << mark.text();
  }
}

TEST_F(TcpWindows, PipelinedTextsEachGetTheirAnswerAndMalformedInputCloses) {
  WireClient client(port);
  ASSERT_TRUE(client.send("{\"n\":1} [2]{\"n\":3}"));
  std::vector<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    std::vector<Command> commands = page->waitForCommands(1);
    ASSERT_EQ(commands.size(), 1u);
    seen.push_back(commands[0].request);
    std::string answer = "<" + commands[0].request + ">";
    page->setCommandResult(commands[0].clientId, answer);
    EXPECT_EQ(client.receive(answer.size()), answer);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"{\"n\":1}", " [2]", "{\"n\":3}"}));
  ASSERT_TRUE(client.send("{\"n\":]"));
  EXPECT_TRUE(client.closedByPeer());
}

TEST_F(TcpWindows, StoppingWithClientsMidRequestEndsEveryThreadWithoutForce) {
  const std::string huge(8 * 1024 * 1024, 'h');
  LogMark mark;
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    std::vector<std::unique_ptr<WireClient>> clients;
    for (int i = 0; i < 12; ++i) {
      clients.emplace_back(new WireClient(port));
      // Half a text (blocked in recv), a whole one (waiting in the
      // exchange), and one whose large answer nobody reads (in send).
      clients.back()->send(i % 3 == 0 ? "{\"half\":" : "[\"whole\"]");
    }
    std::vector<Command> held = page->waitForCommands(8, 10000);
    for (size_t i = 0; i < held.size(); i += 2) page->setCommandResult(held[i].clientId, huge);
    restartServer();
    // Those being answered may see part of the answer before the end.
    for (auto& client : clients) {
      std::string partOfAnAnswer;
      if (!client->closedByPeer(10000, &partOfAnAnswer)) {
        EXPECT_TRUE(!partOfAnAnswer.empty() && client->closedByPeer(10000, &partOfAnAnswer));
      }
    }
  }
  EXPECT_FALSE(forcedEndLogged(mark)) << mark.text();
}

TEST_F(TcpWindows, BrowserProcessIdIsTheCurrentProcess) {
  // PageScript has no reader for it: a second instance of the same library.
  std::string error;
  std::unique_ptr<testbrowser::Library> library = testbrowser::Library::load(KV_KVSCRIPT_PATH, &error);
  ASSERT_TRUE(library) << error;
  std::unique_ptr<testbrowser::Instance> instance(
      new testbrowser::Instance(*library, "application/x-korvel-si-plugin"));
  NPObject* top = instance->scriptable();
  ASSERT_NE(top, nullptr);
  testbrowser::CallResult id = testbrowser::getProperty(top, "browserProcessId");
  ASSERT_TRUE(id.ok) << id.exception;
  ASSERT_TRUE(id.value.isInt());
  EXPECT_EQ(id.value.asInt(), static_cast<int32_t>(GetCurrentProcessId()));
  instance.reset();
}

}  // namespace
}  // namespace servertest
