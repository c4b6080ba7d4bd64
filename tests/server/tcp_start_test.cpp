// Starting a TCP server through page script: ports that cannot be had fail
// the same way, leave nothing open, and do not block the next start.
#include <gtest/gtest.h>

#include <string>

#include "tests/server/support/page_script.h"
#include "tests/support/log_capture.h"
#include "tests/support/port_blocker.h"
#include "tests/support/wire_client.h"

namespace servertest {

using testsupport::WireClient;
using testsupport::freePort;
using testsupport::openDescriptorCount;
using testsupport::LogMark;

namespace {

bool listening(int port) {
  WireClient probe(port);
  return probe.connected();
}

class TcpStart : public testing::Test {
 protected:
  void SetUp() override {
    m_descriptorsAtStart = openDescriptorCount();
    page.reset(new PageScript());
    ASSERT_TRUE(page->loaded()) << page->loadError();
  }
  void TearDown() override {
    page->stopServer();
    page.reset();
    EXPECT_EQ(openDescriptorCount(), m_descriptorsAtStart) << "descriptors left open";
  }

  void expectStartFails(const testbrowser::Value& port, const std::string& logged) {
    LogMark mark;
    testbrowser::CallResult started = page->initServer({port});
    EXPECT_TRUE(started.threw);
    EXPECT_TRUE(started.ok && started.value.isVoid()) << "a raised exception answers true";
    EXPECT_EQ(started.exception, "KorvelSI::initServer() Can not start server (maybe port in use)");
    EXPECT_EQ(page->errorCode(), -1);
    EXPECT_EQ(page->errorDescription(), "Can not start server (maybe port in use)");
    EXPECT_TRUE(mark.contains(logged)) << "log:\n" << mark.text();
  }

  std::unique_ptr<PageScript> page;

 private:
  int m_descriptorsAtStart = 0;
};

TEST_F(TcpStart, PortInUseFailsAndTheNextStartWorksAtOnce) {
  testsupport::PortBlocker busy;
  ASSERT_NE(busy.port(), 0);
  expectStartFails(testbrowser::Value(static_cast<int32_t>(busy.port())),
                   "Sever::start() couldn't create/bind socket, error 98");
  int port = freePort();
  testbrowser::CallResult started = page->initServer(port);
  EXPECT_TRUE(started.succeeded()) << started.exception;
  EXPECT_EQ(page->errorCode(), 0);
  EXPECT_TRUE(listening(port));
}

// The server closed first, so the system keeps the served connection's port
// a while (TIME_WAIT); a page that stops and starts again serves at once.
TEST_F(TcpStart, RestartOnTheSamePortAfterServingClientsServesAtOnce) {
  int port = freePort();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    testbrowser::CallResult started = page->initServer(port);
    ASSERT_TRUE(started.succeeded()) << started.exception;
    WireClient client(port);
    EXPECT_EQ(page->roundTrip(client, "{}", "served"), "served");
    ASSERT_TRUE(page->stopServer().succeeded());
    EXPECT_TRUE(client.closedByPeer());
  }
}

TEST_F(TcpStart, SecondLiveServerOnThePortIsRefused) {
  int port = freePort();
  ASSERT_TRUE(page->initServer(port).succeeded());
  PageScript second;
  ASSERT_TRUE(second.loaded()) << second.loadError();
  LogMark mark;
  testbrowser::CallResult started = second.initServer(port);
  // Raised, and answered true as every raised exception is (WebKit shows
  // the plug-in's message only then).
  EXPECT_TRUE(started.threw);
  EXPECT_FALSE(started.succeeded());
  EXPECT_EQ(second.errorDescription(), "Can not start server (maybe port in use)");
  EXPECT_TRUE(mark.contains("Sever::start() couldn't create/bind socket, error 98"))
      << "log:\n" << mark.text();
  // The first goes on serving.
  WireClient client(port);
  EXPECT_EQ(page->roundTrip(client, "{}", "first"), "first");
}

TEST_F(TcpStart, PortBeyondSixteenBitsFailsInsteadOfWrapping) {
  const struct {
    int port;
    int wrapped;  // where the number would land as a 16-bit port
  } cases[] = {{65536, 0}, {70000, 4464}, {131071, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    bool wrappedWasListening = c.wrapped != 0 && listening(c.wrapped);
    expectStartFails(testbrowser::Value(static_cast<int32_t>(c.port)),
                     "port " + std::to_string(c.port) + " ");
    if (c.wrapped != 0 && !wrappedWasListening) {
      EXPECT_FALSE(listening(c.wrapped));
    }
  }
}

TEST_F(TcpStart, NegativePortMeansTheDefaultPort) {
  if (listening(4590)) GTEST_SKIP() << "port 4590 is taken on this machine";
  testbrowser::CallResult started = page->initServer(-2);
  if (!started.succeeded()) GTEST_SKIP() << "port 4590 could not be bound: " << started.exception;
  WireClient client(4590);
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.send("{}"));
  std::vector<Command> commands = page->waitForCommands(1);
  ASSERT_EQ(commands.size(), 1u);
  page->setCommandResult(commands[0].clientId, "default port");
  EXPECT_EQ(client.receive(12), "default port");
}

TEST_F(TcpStart, FiveDigitPortIsListenedOnWithAllItsDigits) {
  int port = 0;
  for (int i = 0; i < 20 && port < 10000; ++i) port = freePort();
  if (port < 10000) GTEST_SKIP() << "no five-digit port free";
  ASSERT_TRUE(page->initServer(port).succeeded());
  EXPECT_TRUE(listening(port));
}

}  // namespace
}  // namespace servertest
