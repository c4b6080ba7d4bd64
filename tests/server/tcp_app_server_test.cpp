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

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "si/korvel_server.h"
#include "si/thread_proxy.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_address.h"
#include "tests/support/open_descriptors.h"
#include "tests/support/wire_client.h"

namespace servertest {

using testsupport::DescriptorsExhausted;
using testsupport::freePort;
using testsupport::LogMark;
using testsupport::loopbackAddress;
using testsupport::openDescriptorCount;
using testsupport::WireClient;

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

// Waits until the exchange holds `count` requests and takes them.
RequestList takeRequests(ThreadProxy& exchange, size_t count) {
  RequestList all;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (all.size() < count && std::chrono::steady_clock::now() < deadline) {
    for (auto& r : exchange.takeRequests()) all.push_back(std::move(r));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return all;
}

class TcpAppServer : public testing::Test {
 protected:
  void SetUp() override { m_descriptorsAtStart = openDescriptorCount(); }
  void TearDown() override {
    EXPECT_EQ(openDescriptorCount(), m_descriptorsAtStart) << "descriptors left open";
  }

  RequestList takeRequests(size_t count) { return servertest::takeRequests(proxy, count); }

  // Sends the request, answers it with reply once it arrives and answers
  // what the client then reads ("" when the request never arrived).
  std::string roundTrip(WireClient& client, const std::string& request, const std::string& reply) {
    if (!client.send(request)) return "";
    RequestList requests = takeRequests(1);
    if (requests.size() != 1u) {
      ADD_FAILURE() << "the request " << request << " arrived " << requests.size() << " times";
      return "";
    }
    proxy.fileResponse(requests[0].first, reply);
    return client.receive(reply.size());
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

// Another account can hold every descriptor the process may have with idle
// connections; the accepting thread waits that out and serves the clients
// that queued meanwhile.
TEST_F(TcpAppServer, AcceptingGoesOnWhenDescriptorsRunOutAndComeBack) {
  int port = freePort();
  KorvelTCPServer server(&proxy, port);
  ASSERT_TRUE(server.start());
  WireClient served(port);
  ASSERT_TRUE(served.send("[1]"));
  RequestList first = takeRequests(1);
  ASSERT_EQ(first.size(), 1u);

  ThreadCount threads;
  const int running = threads.now();
  sockaddr_in address = loopbackAddress(port);
  std::vector<int> knocking;
  for (int i = 0; i < 3; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    knocking.push_back(fd);
  }
  {
    DescriptorsExhausted full;
    for (int fd : knocking) {
      ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      ASSERT_EQ(::send(fd, "[2]", 3, MSG_NOSIGNAL), 3);
    }
    // A blocked accept may still take the first client; then accept fails
    // with EMFILE again and again (the log file cannot be opened either).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_GE(threads.now(), running) << "the accepting thread ended";
  }

  // Descriptors are back: every client that queued is served, and new ones.
  RequestList knocked = takeRequests(knocking.size());
  EXPECT_EQ(knocked.size(), knocking.size());
  proxy.fileResponse(first[0].first, "a");
  EXPECT_EQ(served.receive(1), "a");
  WireClient late(port);
  EXPECT_EQ(roundTrip(late, "[3]", "l"), "l");

  server.stop();
  EXPECT_EQ(server.getAcceptingThread(), thread_id_t(0));
  EXPECT_FALSE(WireClient(port).connected());
  EXPECT_TRUE(served.closedByPeer());
  for (int fd : knocking) ::close(fd);
}

// Answers filed before the stop reach their clients before the connections
// close; requests nobody answered get no reply, as before.
TEST_F(TcpAppServer, StopWritesTheAnswersAlreadyGivenFirst) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // A stop closes its exchange for good; the facade makes one per start.
    ThreadProxy exchange;
    int port = freePort();
    KorvelTCPServer server(&exchange, port);
    ASSERT_TRUE(server.start());
    std::vector<std::unique_ptr<WireClient>> clients;
    for (int i = 0; i < 4; ++i) {
      clients.emplace_back(new WireClient(port));
      ASSERT_TRUE(clients.back()->send("[" + std::to_string(i) + "]"));
    }
    RequestList requests = servertest::takeRequests(exchange, clients.size());
    ASSERT_EQ(requests.size(), clients.size());
    // The last client's request stays unanswered.
    std::map<std::string, std::string> replyOf;
    for (size_t i = 0; i + 1 < requests.size(); ++i) {
      std::string reply = "reply to " + requests[i].second;
      replyOf[requests[i].second] = reply;
      exchange.fileResponse(requests[i].first, reply);
    }
    server.stop();
    for (size_t i = 0; i < clients.size(); ++i) {
      auto it = replyOf.find("[" + std::to_string(i) + "]");
      if (it == replyOf.end()) {
        EXPECT_TRUE(clients[i]->closedByPeer(1000)) << "an unanswered request got a reply";
        continue;
      }
      EXPECT_EQ(clients[i]->receive(it->second.size(), 1000), it->second);
      EXPECT_TRUE(clients[i]->closedByPeer(1000));
    }
  }
}

// A client that never reads holds the stop up for about a second at most.
TEST_F(TcpAppServer, StopDoesNotWaitLongForAClientThatDoesNotRead) {
  int port = freePort();
  KorvelTCPServer server(&proxy, port);
  ASSERT_TRUE(server.start());
  WireClient stubborn(port);
  ASSERT_TRUE(stubborn.send("[1]"));
  RequestList requests = takeRequests(1);
  ASSERT_EQ(requests.size(), 1u);
  // More than the socket buffers on both sides hold.
  proxy.fileResponse(requests[0].first, std::string(64 << 20, 'x'));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto begun = std::chrono::steady_clock::now();
  server.stop();
  auto took = std::chrono::steady_clock::now() - begun;
  EXPECT_LT(took, std::chrono::milliseconds(3000));
  EXPECT_GE(took, std::chrono::milliseconds(ConnectionThreads::kDrainMs - 50));
}

TEST_F(TcpAppServer, SecondLiveServerOnThePortIsRefusedAndARestartBindsAtOnce) {
  int port = freePort();
  {
    KorvelTCPServer first(&proxy, port);
    ASSERT_TRUE(first.start());
    KorvelTCPServer second(&proxy, port);
    LogMark mark;
    EXPECT_FALSE(second.start());
    EXPECT_TRUE(mark.contains("couldn't create/bind socket, error 98")) << mark.text();
    WireClient client(port);
    EXPECT_EQ(roundTrip(client, "{}", "1"), "1");
  }
  // The served connection's end lingers in TIME_WAIT on the server's side.
  KorvelTCPServer again(&proxy, port);
  ASSERT_TRUE(again.start());
  WireClient client(port);
  ASSERT_TRUE(client.send("{}"));
  EXPECT_EQ(takeRequests(1).size(), 1u);
}

// A burst of clients all connecting at once fits the listen queue.
TEST_F(TcpAppServer, ThousandSimultaneousClientsAreAllAnswered) {
  const int kClients = 1000;
  // Both ends of every connection live in this process.
  rlimit limit;
  getrlimit(RLIMIT_NOFILE, &limit);
  const rlimit saved = limit;
  const rlim_t wanted = static_cast<rlim_t>(3 * kClients + 100);
  if (limit.rlim_cur < wanted && limit.rlim_max >= wanted) {
    limit.rlim_cur = wanted;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  struct Restore {
    rlimit saved;
    ~Restore() { setrlimit(RLIMIT_NOFILE, &saved); }
  } restore{saved};
  if (limit.rlim_cur < static_cast<rlim_t>(3 * kClients + 100))
    GTEST_SKIP() << "the descriptor limit (" << limit.rlim_cur << ") is too low for " << kClients
                 << " clients and their connections";
  int port = freePort();
  KorvelTCPServer server(&proxy, port);
  ASSERT_TRUE(server.start());
  std::atomic<bool> done(false);
  std::thread answerer([&] {
    while (!done) {
      for (auto& r : proxy.takeRequests()) proxy.fileResponse(r.first, r.second);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  sockaddr_in address = loopbackAddress(port);
  // Non-blocking connects: all handshakes are in flight together.
  std::vector<int> fds;
  for (int i = 0; i < kClients; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    fds.push_back(fd);
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ASSERT_TRUE(rc == 0 || errno == EINPROGRESS) << errno;
  }
  int answered = 0;
  for (int i = 0; i < kClients; ++i) {
    int fd = fds[i];
    int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    timeval wait = {10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    const std::string request = "[" + std::to_string(i) + "]";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size()))
      continue;
    std::string reply;
    char buffer[64];
    while (reply.size() < request.size()) {
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      reply.append(buffer, static_cast<size_t>(n));
    }
    if (reply == request) ++answered;
  }
  EXPECT_EQ(answered, kClients);
  for (int fd : fds) ::close(fd);
  done = true;
  answerer.join();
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
    ASSERT_EQ(roundTrip(client, "{}", "x"), "x");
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
