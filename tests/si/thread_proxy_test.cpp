#include "si/thread_proxy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "response_waiter.h"
#include "tests/support/watchdog.h"

namespace {

class Exchange : public testing::Test {
 protected:
  testsupport::Watchdog watchdog{testsupport::currentTestName()};
  ClientIdSource ids;
  ThreadProxy proxy{ids};
};

TEST_F(Exchange, TakesRequestsInAscendingUnsignedIdOrderAndEmptiesTheTable) {
  for (uint32_t id : {30u, 10u, 0x80000000u, 20u, 0xFFFFFFFFu, 0u})
    proxy.fileRequest(id, "[" + std::to_string(id) + "]");
  RequestList taken = proxy.takeRequests();
  std::vector<uint32_t> order;
  for (const auto& request : taken) {
    EXPECT_EQ(request.second, "[" + std::to_string(request.first) + "]");
    order.push_back(request.first);
  }
  EXPECT_EQ(order, (std::vector<uint32_t>{0u, 10u, 20u, 30u, 0x80000000u, 0xFFFFFFFFu}));
  EXPECT_TRUE(proxy.takeRequests().empty());
}

TEST_F(Exchange, RequestNotYetTakenIsReplaced) {
  proxy.fileRequest(7, "[\"first\"]");
  proxy.fileRequest(7, "[\"second\"]");
  EXPECT_EQ(proxy.takeRequests(), (RequestList{{7u, "[\"second\"]"}}));
}

// Responses filed while nobody waits: the last one for an open connection is
// kept for it, empty or not.
TEST_F(Exchange, ResponseFiledBeforeTheWaitIsReturnedAtOnce) {
  struct Case {
    const char* name;
    std::vector<std::string> filed;
    std::string taken;
  } cases[] = {
      {"one response", {"[1]"}, "[1]"},
      {"the later of two replaces the earlier", {"[1]", "[2]"}, "[2]"},
      {"an empty text", {""}, ""},
      {"bytes with zeros", {std::string("a\0b", 3)}, std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t id = proxy.openConnection();
    for (const std::string& text : c.filed) proxy.fileResponse(id, text);
    EXPECT_EQ(proxy.awaitResponse(id), c.taken);
    proxy.closeConnection(id);
  }
}

TEST_F(Exchange, WaiterSleepsUntilItsOwnResponseIsFiled) {
  uint32_t mine = proxy.openConnection();
  uint32_t other = proxy.openConnection();  // alive but not waiting
  ResponseWaiter waiter(proxy, mine);
  ASSERT_TRUE(waiter.waitUntilAsleep());

  // An unclaimed response for another connection sits in the table.
  proxy.fileResponse(other, "[\"not yours\"]");
  double before = waiter.cpuSeconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  double used = waiter.cpuSeconds() - before;
  EXPECT_FALSE(waiter.finished());
  EXPECT_LT(used, 0.02) << "the waiter used " << used << " s of processor time in 0.3 s";

  proxy.fileResponse(mine, "[\"yours\"]");
  EXPECT_EQ(waiter.result(), "[\"yours\"]");
  // The other connection's answer is still there for it.
  EXPECT_EQ(proxy.awaitResponse(other), "[\"not yours\"]");
}

TEST_F(Exchange, CloseWakesEveryWaiterAndLaterWaitsReturnAtOnce) {
  std::vector<uint32_t> clients;
  std::vector<std::unique_ptr<ResponseWaiter>> waiters;
  for (int i = 0; i < 4; ++i) {
    clients.push_back(proxy.openConnection());
    waiters.push_back(std::make_unique<ResponseWaiter>(proxy, clients.back()));
  }
  for (auto& waiter : waiters) ASSERT_TRUE(waiter->waitUntilAsleep());
  proxy.close();
  for (auto& waiter : waiters) EXPECT_EQ(waiter->result(), "");

  proxy.fileResponse(clients[0], "[1]");
  EXPECT_EQ(proxy.awaitResponse(clients[0]), "");
  uint32_t late = proxy.openConnection();
  EXPECT_EQ(proxy.awaitResponse(late), "");
}

TEST_F(Exchange, WaitForAnIdThatIsNotOpenReturnsAtOnce) {
  uint32_t id = proxy.openConnection();
  proxy.closeConnection(id);
  EXPECT_EQ(proxy.awaitResponse(id), "");
  EXPECT_EQ(proxy.awaitResponse(12345), "");
}

// A client disconnects while page script holds its request; a new client
// connects and sends a request of its own; page script then answers the old
// request. The late answer must not become the new client's reply.
TEST_F(Exchange, LateAnswerForAnEndedConnectionNeverReachesANewOne) {
  uint32_t gone = proxy.openConnection();
  proxy.fileRequest(gone, "[\"old\"]");
  RequestList held = proxy.takeRequests();
  ASSERT_EQ(held.size(), 1u);
  proxy.closeConnection(gone);

  uint32_t fresh = proxy.openConnection();
  EXPECT_NE(fresh, gone);
  proxy.fileRequest(fresh, "[\"new\"]");
  ResponseWaiter waiter(proxy, fresh);
  ASSERT_TRUE(waiter.waitUntilAsleep());

  proxy.fileResponse(held[0].first, "[\"answer to old\"]");
  ASSERT_TRUE(waiter.waitUntilAsleep());
  EXPECT_FALSE(waiter.finished());

  RequestList pending = proxy.takeRequests();
  ASSERT_EQ(pending.size(), 1u);
  proxy.fileResponse(pending[0].first, "[\"answer to new\"]");
  EXPECT_EQ(waiter.result(), "[\"answer to new\"]");
}

// Ascending ids are never reused, and one poll's order is the order in
// which the connections came.
TEST_F(Exchange, ClientIdsAscendAcrossConnectionsAndRestarts) {
  uint32_t last = 0;
  for (int restart = 0; restart < 3; ++restart) {
    ThreadProxy exchange(ids);  // a server started again by the same facade
    for (int i = 0; i < 1000; ++i) {
      uint32_t id = exchange.openConnection();
      exchange.closeConnection(id);
      ASSERT_GT(id, last);
      last = id;
    }
  }
  EXPECT_GT(proxy.openConnection(), last);
}

// Ids are predictable, so an answer filed ahead for an id no connection has
// yet must not wait there for the connection that later gets it.
TEST_F(Exchange, ResponseForAnIdNotYetGivenOutIsDropped) {
  uint32_t first = proxy.openConnection();
  proxy.fileResponse(first + 1, "[\"stale\"]");
  uint32_t next = proxy.openConnection();
  ASSERT_EQ(next, first + 1);
  proxy.fileRequest(next, "[\"new\"]");
  ResponseWaiter waiter(proxy, next);
  ASSERT_TRUE(waiter.waitUntilAsleep());
  EXPECT_FALSE(waiter.finished());
  proxy.fileResponse(next, "[\"fresh\"]");
  EXPECT_EQ(waiter.result(), "[\"fresh\"]");
}

// Many connections at once, each with several requests: every reply reaches
// the thread it was meant for.
TEST_F(Exchange, ConcurrentClientsEachGetTheirOwnReplies) {
  constexpr int kClients = 16;
  constexpr int kRequests = 50;
  std::vector<std::thread> clients;
  std::vector<int> mismatches(kClients, 0);
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([this, c, &mismatches] {
      uint32_t id = proxy.openConnection();
      for (int r = 0; r < kRequests; ++r) {
        std::string request = "[" + std::to_string(c) + "," + std::to_string(r) + "]";
        proxy.fileRequest(id, request);
        if (proxy.awaitResponse(id) != "reply to " + request) ++mismatches[c];
      }
      proxy.closeConnection(id);
    });
  }
  int answered = 0;
  while (answered < kClients * kRequests) {
    RequestList requests = proxy.takeRequests();
    if (requests.empty()) std::this_thread::yield();
    for (auto& request : requests) {
      proxy.fileResponse(request.first, "reply to " + request.second);
      ++answered;
    }
  }
  for (auto& client : clients) client.join();
  for (int c = 0; c < kClients; ++c) EXPECT_EQ(mismatches[c], 0) << "client " << c;
}


// The browser side as a listener sees it: counts the announcements and lets a
// page thread sleep until the next one, without polling.
class Announcements {
 public:
  ThreadProxy::RequestListener listener() {
    return [this] {
      std::lock_guard<std::mutex> lock(m_lock);
      ++m_count;
      m_changed.notify_all();
    };
  }
  int count() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_count;
  }
  // Waits until more than `seen` announcements came; false on `stop`.
  bool waitBeyond(int seen, const std::atomic<bool>& stop) {
    std::unique_lock<std::mutex> lock(m_lock);
    while (m_count <= seen && !stop) m_changed.wait_for(lock, std::chrono::milliseconds(100));
    return m_count > seen;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  int m_count = 0;
};

TEST_F(Exchange, ListenerHearsOfABurstOnceAndAgainOnlyAfterTheTake) {
  Announcements heard;
  proxy.setRequestListener(heard.listener());
  EXPECT_EQ(heard.count(), 0) << "nothing waits yet";
  for (uint32_t id = 1; id <= 1000; ++id) proxy.fileRequest(id, "[1]");
  EXPECT_EQ(heard.count(), 1);
  EXPECT_EQ(proxy.takeRequests().size(), 1000u);
  EXPECT_EQ(heard.count(), 1) << "taking announces nothing";
  proxy.fileRequest(5, "[2]");
  proxy.fileRequest(6, "[3]");
  EXPECT_EQ(heard.count(), 2);
  // A take that finds nothing also re-arms the announcement.
  proxy.takeRequests();
  proxy.takeRequests();
  proxy.fileRequest(7, "[4]");
  EXPECT_EQ(heard.count(), 3);
}

TEST_F(Exchange, NewListenerHearsAtOnceOfRequestsAlreadyWaiting) {
  struct Case {
    const char* name;
    bool earlierListener;  // the requests were told to a listener now replaced
    int waiting;
    int calls;
  } cases[] = {
      {"no listener before, nothing waits", false, 0, 0},
      {"no listener before, requests wait", false, 3, 1},
      {"requests told to the listener replaced", true, 2, 1},
      {"earlier listener, nothing waits", true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ThreadProxy exchange;
    Announcements earlier;
    if (c.earlierListener) exchange.setRequestListener(earlier.listener());
    for (int i = 0; i < c.waiting; ++i) exchange.fileRequest(100 + i, "[0]");
    Announcements heard;
    exchange.setRequestListener(heard.listener());
    EXPECT_EQ(heard.count(), c.calls);
    // Further requests before the take are part of the same announcement.
    exchange.fileRequest(200, "[0]");
    EXPECT_EQ(heard.count(), 1);
  }
}

TEST_F(Exchange, RemovedListenerHearsNothingMore) {
  Announcements heard;
  proxy.setRequestListener(heard.listener());
  proxy.setRequestListener(nullptr);
  proxy.fileRequest(1, "[1]");
  EXPECT_EQ(heard.count(), 0);
  EXPECT_EQ(proxy.takeRequests().size(), 1u) << "polling works without a listener";
}

// No request is left waiting with no call coming: clients file at random
// moments while a page that only ever wakes for an announcement takes
// requests with random pauses of its own. Every request is answered.
TEST_F(Exchange, EveryRequestIsAnnouncedUnderRandomTiming) {
  constexpr int kClients = 24;
  constexpr int kRequests = 60;
  Announcements heard;
  proxy.setRequestListener(heard.listener());
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  std::thread page([&] {
    std::mt19937 random(7);
    int seen = 0;
    while (answered < kClients * kRequests) {
      if (!heard.waitBeyond(seen, stop)) break;
      seen = heard.count();
      if (random() % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
      for (auto& request : proxy.takeRequests()) {
        proxy.fileResponse(request.first, request.second);
        ++answered;
      }
    }
  });
  std::vector<std::thread> clients;
  std::vector<int> wrong(kClients, 0);
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      std::mt19937 random(c);
      uint32_t id = proxy.openConnection();
      for (int r = 0; r < kRequests; ++r) {
        if (random() % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(random() % 200));
        std::string request = "[" + std::to_string(c) + "," + std::to_string(r) + "]";
        proxy.fileRequest(id, request);
        if (proxy.awaitResponse(id) != request) ++wrong[c];
      }
      proxy.closeConnection(id);
    });
  }
  for (auto& client : clients) client.join();
  stop = true;
  page.join();
  EXPECT_EQ(answered.load(), kClients * kRequests);
  for (int c = 0; c < kClients; ++c) EXPECT_EQ(wrong[c], 0) << "client " << c;
  EXPECT_LE(heard.count(), kClients * kRequests);
}

}  // namespace
