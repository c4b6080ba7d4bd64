// The TCP server on its own, with the real exchange and handler but no
// facade: what page script cannot reach (port 0, stop before start, a server
// deleted while its threads wait).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "si/korvel_server.h"
#include "si/thread_proxy.h"
#include "tests/server/support/log_capture.h"
#include "tests/server/support/wire_client.h"

namespace servertest {
namespace {

class TcpAppServer : public testing::Test {
 protected:
  void SetUp() override { m_descriptorsAtStart = openDescriptorCount(); }
  void TearDown() override {
    EXPECT_EQ(openDescriptorCount(), m_descriptorsAtStart) << "descriptors left open";
  }

  // Waits until the exchange holds `count` requests and takes them.
  RequestList takeRequests(size_t count) {
    RequestList all;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (all.size() < count && std::chrono::steady_clock::now() < deadline) {
      for (auto& r : proxy.takeRequests()) all.push_back(std::move(r));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return all;
  }

  ThreadProxy proxy;

 private:
  int m_descriptorsAtStart = 0;
};

TEST_F(TcpAppServer, PortOutsideTheRangeFailsNamingThePort) {
  for (int port : {0, -1, -2, 65536, 70000, 2147483647}) {
    SCOPED_TRACE(port);
    LogMark mark;
    KorvelTCPServer server(&proxy, port);
    EXPECT_FALSE(server.start());
    EXPECT_EQ(server.getAcceptingThread(), thread_id_t(0));
    EXPECT_TRUE(mark.contains("port " + std::to_string(port) + " ")) << mark.text();
  }
}

TEST_F(TcpAppServer, StopBeforeStartAndTwiceIsHarmless) {
  KorvelTCPServer never(&proxy, freePort());
  never.stop();
  never.stop();
  EXPECT_FALSE(never.start()) << "a stopped server is not started again";

  int port = freePort();
  KorvelTCPServer server(&proxy, port);
  ASSERT_TRUE(server.start());
  EXPECT_NE(server.getAcceptingThread(), thread_id_t(0));
  server.stop();
  EXPECT_EQ(server.getAcceptingThread(), thread_id_t(0));
  EXPECT_FALSE(WireClient(port).connected());
  server.stop();
}

TEST_F(TcpAppServer, DeletingARunningServerEndsEveryThread) {
  int port = freePort();
  std::unique_ptr<KorvelTCPServer> server(new KorvelTCPServer(&proxy, port));
  ASSERT_TRUE(server->start());
  WireClient waiting(port), gathering(port), idle(port);
  ASSERT_TRUE(waiting.send("{\"wait\":1}"));
  ASSERT_TRUE(gathering.send("[1,"));
  ASSERT_EQ(takeRequests(1).size(), 1u);
  // No stop() first: the destructor must wake the thread that waits in the
  // exchange as well as those blocked on their sockets.
  server.reset();
  EXPECT_TRUE(waiting.closedByPeer());
  EXPECT_TRUE(gathering.closedByPeer());
  EXPECT_TRUE(idle.closedByPeer());
}

TEST_F(TcpAppServer, ClientsThatCloseFreeTheirDescriptorsWhileTheServerRuns) {
  int port = freePort();
  KorvelTCPServer server(&proxy, port);
  ASSERT_TRUE(server.start());
  int running = openDescriptorCount();
  for (int i = 0; i < 50; ++i) {
    WireClient client(port);
    ASSERT_TRUE(client.send("{}"));
    RequestList requests = takeRequests(1);
    ASSERT_EQ(requests.size(), 1u);
    proxy.fileResponse(requests[0].first, "x");
    EXPECT_EQ(client.receive(1), "x");
  }
  // The connections' threads end once their clients have gone.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (openDescriptorCount() != running && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(openDescriptorCount(), running);
  server.stop();
}

}  // namespace
}  // namespace servertest
