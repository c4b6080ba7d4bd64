// The TCP server on its own, with the real exchange and handler but no
// facade: what page script cannot reach (port 0, stop before start, a server
// deleted while its threads wait).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "si/korvel_server.h"
#include "si/thread_proxy.h"
#include "tests/server/support/log_capture.h"
#include "tests/server/support/wire_client.h"

namespace servertest {
namespace {

// The number of threads of this process, read through a descriptor opened
// beforehand, so that reading needs no free descriptor.
class ThreadCount {
 public:
  ThreadCount() : m_fd(::open("/proc/self/stat", O_RDONLY | O_CLOEXEC)) {}
  ~ThreadCount() { ::close(m_fd); }
  ThreadCount(const ThreadCount&) = delete;
  ThreadCount& operator=(const ThreadCount&) = delete;

  int now() const {
    char text[1024];
    ssize_t n = ::pread(m_fd, text, sizeof text - 1, 0);
    if (n <= 0) return -1;
    text[n] = '\0';
    // Field 20; the command name (field 2) may hold spaces, so count from
    // its closing parenthesis.
    const char* field = std::strrchr(text, ')');
    for (int i = 2; field != nullptr && i < 20; ++i) field = std::strchr(field + 1, ' ');
    return field ? std::atoi(field + 1) : -1;
  }

 private:
  int m_fd;
};

// Takes every free descriptor (under a lowered limit) until destroyed, so
// that an accept fails with EMFILE.
class DescriptorsExhausted {
 public:
  DescriptorsExhausted() {
    getrlimit(RLIMIT_NOFILE, &m_saved);
    rlimit lowered = m_saved;
    lowered.rlim_cur = static_cast<rlim_t>(openDescriptorCount() + 64);
    if (lowered.rlim_cur < m_saved.rlim_cur) setrlimit(RLIMIT_NOFILE, &lowered);
    int first = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (first < 0) return;
    m_taken.push_back(first);
    for (int fd; (fd = ::dup(first)) >= 0;) m_taken.push_back(fd);
  }
  ~DescriptorsExhausted() {
    for (int fd : m_taken) ::close(fd);
    setrlimit(RLIMIT_NOFILE, &m_saved);
  }
  DescriptorsExhausted(const DescriptorsExhausted&) = delete;
  DescriptorsExhausted& operator=(const DescriptorsExhausted&) = delete;

 private:
  rlimit m_saved;
  std::vector<int> m_taken;
};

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

TEST_F(TcpAppServer, StopAfterTheAcceptingThreadEndedByItself) {
  int port = freePort();
  KorvelTCPServer server(&proxy, port);
  ASSERT_TRUE(server.start());
  WireClient served(port);
  ASSERT_TRUE(served.send("[1]"));
  RequestList first = takeRequests(1);
  ASSERT_EQ(first.size(), 1u);

  ThreadCount threads;
  const int running = threads.now();
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int knocking = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(knocking, 0);
  RequestList knocked;
  {
    DescriptorsExhausted full;
    ASSERT_EQ(::connect(knocking, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::send(knocking, "[2]", 3, MSG_NOSIGNAL), 3);
    // A blocked accept holds its descriptor already, so this client may
    // still be taken; the accept after it fails with EMFILE and the
    // accepting thread ends. Either way one thread fewer than before but
    // for the knocking client's own.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (threads.now() != running - 1 + static_cast<int>(knocked.size()) &&
           std::chrono::steady_clock::now() < deadline) {
      for (auto& r : proxy.takeRequests()) knocked.push_back(std::move(r));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  EXPECT_EQ(threads.now(), running - 1 + static_cast<int>(knocked.size()))
      << "the accepting thread should have ended";

  // The clients already connected are still served; nobody accepts more.
  proxy.fileResponse(first[0].first, "a");
  EXPECT_EQ(served.receive(1), "a");
  for (auto& r : knocked) proxy.fileResponse(r.first, "k");
  WireClient late(port);
  ASSERT_TRUE(late.send("[3]"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(proxy.takeRequests().empty());

  server.stop();
  EXPECT_EQ(server.getAcceptingThread(), thread_id_t(0));
  EXPECT_FALSE(WireClient(port).connected());
  EXPECT_TRUE(served.closedByPeer());
  ::close(knocking);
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
