// Many clients at once, clients that vanish, and stopping at any moment.
// Run under ThreadSanitizer in CI; every count here is bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/support/relay_fixture.h"

namespace servertest {

using testsupport::WireClient;

namespace {

using TcpConcurrency = RelayFixture;

std::string requestOf(int client, int n) {
  return "{\"client\":" + std::to_string(client) + ",\"n\":" + std::to_string(n) + "}";
}

TEST_F(TcpConcurrency, EveryReplyReachesItsOwnClient) {
  const int kClients = 64;
  const int kRequests = 40;
  std::atomic<int> finished{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      WireClient client(port);
      for (int n = 0; n < kRequests && client.connected(); ++n) {
        std::string request = requestOf(c, n);
        std::string expected = "reply:" + request;
        if (!client.send(request) || client.receive(expected.size()) != expected) {
          ++wrong;
          break;
        }
      }
      if (!client.connected()) ++wrong;
      ++finished;
    });
  }
  std::map<int32_t, std::string> clientOfId;
  bool served = page->serve(
      [&](const Command& command) {
        // A connection keeps its id; two connections never share one.
        std::string who = command.request.substr(0, command.request.find(','));
        auto known = clientOfId.emplace(command.clientId, who);
        if (known.first->second != who) ++wrong;
        return echoAnswer(command);
      },
      [&] { return finished == kClients; }, 90000);
  for (std::thread& t : clients) t.join();
  EXPECT_TRUE(served);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(clientOfId.size(), static_cast<size_t>(kClients));
}

TEST_F(TcpConcurrency, LateAnswerForAClosedConnectionReachesNoOtherClient) {
  // The first client disconnects while page script holds its request.
  int32_t oldId;
  {
    WireClient gone(port);
    ASSERT_TRUE(gone.send("{\"who\":\"gone\"}"));
    std::vector<Command> held = page->waitForCommands(1);
    ASSERT_EQ(held.size(), 1u);
    oldId = held[0].clientId;
  }
  // Page script answers it: the waiting thread writes to the closed
  // connection and ends. Later connections get threads of their own, and
  // page script answers the old id once more, late.
  ASSERT_TRUE(page->setCommandResult(oldId, "first answer").succeeded());
  std::set<int32_t> ids = {oldId};
  for (int i = 0; i < 30; ++i) {
    SCOPED_TRACE(i);
    WireClient next(port);
    ASSERT_TRUE(next.send("{\"who\":\"next\"}"));
    std::vector<Command> commands = page->waitForCommands(1);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_TRUE(ids.insert(commands[0].clientId).second)
        << "id given twice: " << commands[0].clientId;
    EXPECT_TRUE(page->setCommandResult(oldId, "late answer").succeeded());
    EXPECT_TRUE(next.silentFor(20)) << "the late answer reached a newer client";
    page->setCommandResult(commands[0].clientId, "mine");
    EXPECT_EQ(next.receive(4), "mine");
  }
}

TEST_F(TcpConcurrency, CommandKeptAcrossRestartCannotReachTheNewServersClients) {
  int32_t oldId;
  {
    WireClient old(port);
    ASSERT_TRUE(old.send("[\"old\"]"));
    std::vector<Command> held = page->waitForCommands(1);
    ASSERT_EQ(held.size(), 1u);
    oldId = held[0].clientId;
    restartServer();
  }
  WireClient fresh(port);
  ASSERT_TRUE(fresh.send("[\"fresh\"]"));
  std::vector<Command> commands = page->waitForCommands(1);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_NE(commands[0].clientId, oldId);
  EXPECT_TRUE(page->setCommandResult(oldId, "stale").succeeded());
  EXPECT_TRUE(fresh.silentFor(20));
  page->setCommandResult(commands[0].clientId, "fresh answer");
  EXPECT_EQ(fresh.receive(12), "fresh answer");
}

TEST_F(TcpConcurrency, VanishedClientDoesNotEndTheBrowser) {
  // No SIGPIPE handler is installed here: a broken-pipe signal would end
  // the test process.
  const struct {
    const char* name;
    bool reset;
  } cases[] = {{"closed with a reset", true}, {"closed in order", false}};
  const std::string big(8 * 1024 * 1024, 'b');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      WireClient client(port);
      ASSERT_TRUE(client.send("{\"x\":1}"));
      std::vector<Command> held = page->waitForCommands(1);
      ASSERT_EQ(held.size(), 1u);
      if (c.reset)
        client.abort();
      else
        client.close();
      ASSERT_TRUE(page->setCommandResult(held[0].clientId, big).succeeded());
    }
    // The browser lives on and the server still serves.
    WireClient after(port);
    EXPECT_EQ(page->roundTrip(after, "[]", "alive"), "alive");
  }
}

// Clients in every state a connection can be in when stopServer comes.
struct Crowd {
  std::vector<std::unique_ptr<WireClient>> idle, partial, waiting, taken, unread;
};

void gather(PageScript& page, int port, Crowd& crowd, int each) {
  for (int i = 0; i < each; ++i) {
    crowd.idle.emplace_back(new WireClient(port));
    crowd.partial.emplace_back(new WireClient(port));
    crowd.partial.back()->send("{\"half\":[1,");
    crowd.taken.emplace_back(new WireClient(port));
    crowd.taken.back()->send("{\"taken\":" + std::to_string(i) + "}");
  }
  // Page script takes those requests and answers none of them but the
  // unread clients', whose large answers fill the socket buffers so that
  // their threads block in send.
  std::vector<Command> held = page.waitForCommands(each, 10000);
  EXPECT_EQ(held.size(), static_cast<size_t>(each));
  for (int i = 0; i < each; ++i) {
    crowd.unread.emplace_back(new WireClient(port));
    crowd.unread.back()->send("[\"unread\"]");
    crowd.waiting.emplace_back(new WireClient(port));
    crowd.waiting.back()->send("[\"waiting\"]");
  }
  const std::string huge(16 * 1024 * 1024, 'h');
  size_t answered = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (answered < static_cast<size_t>(each) && std::chrono::steady_clock::now() < deadline) {
    for (const Command& c : page.poll()) {
      if (c.request == "[\"unread\"]") {
        page.setCommandResult(c.clientId, huge);
        ++answered;
      }
    }
  }
  EXPECT_EQ(answered, static_cast<size_t>(each));
}

TEST_F(TcpConcurrency, StopServerWithClientsInEveryState) {
  for (int cycle = 0; cycle < 4; ++cycle) {
    SCOPED_TRACE(cycle);
    Crowd crowd;
    gather(*page, port, crowd, 3);
    restartServer();
    // Every old connection was closed by the server.
    for (auto* group : {&crowd.idle, &crowd.partial, &crowd.waiting, &crowd.taken})
      for (auto& client : *group) EXPECT_TRUE(client->closedByPeer());
  }
}

TEST_F(TcpConcurrency, ClientsClosingWhileTheServerStops) {
  for (int cycle = 0; cycle < 6; ++cycle) {
    SCOPED_TRACE(cycle);
    std::vector<std::unique_ptr<WireClient>> clients;
    // Within the listening backlog, so that no connection waits for a
    // retried handshake.
    for (int i = 0; i < 10; ++i) {
      clients.emplace_back(new WireClient(port));
      clients.back()->send(i % 2 ? "[1]" : "[");
    }
    page->waitForCommands(5, 2000);
    std::atomic<bool> go{false};
    std::thread closer([&] {
      while (!go) std::this_thread::yield();
      for (size_t i = 0; i < clients.size(); ++i) {
        if (i % 3 == 0)
          clients[i]->abort();
        else
          clients[i]->close();
      }
    });
    go = true;
    restartServer();
    closer.join();
  }
}

TEST_F(TcpConcurrency, StartStopCyclesWhileClientsKeepConnecting) {
  std::atomic<bool> quit{false};
  std::atomic<int> target{port};
  std::thread knocker([&] {
    while (!quit) {
      WireClient client(target);
      client.send("{\"knock\":true}");
      // Each knock leaves a thread waiting for an answer until the stop.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  for (int cycle = 0; cycle < 20; ++cycle) {
    // Stops once a knock has reached page script, with the next one on its
    // way in.
    page->waitForCommands(1, 2000);
    restartServer();
    target = port;
  }
  quit = true;
  knocker.join();
}

// How a page acknowledges a "quit": it answers, then stops the server at
// once. The answer reaches its client before the connection closes; the
// page starts again on the same port and serves at once.
TEST_F(TcpConcurrency, AnAnswerGivenJustBeforeStopServerReachesItsClient) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    WireClient client(port);
    ASSERT_TRUE(client.send("{\"quit\":" + std::to_string(round) + "}"));
    std::vector<Command> commands = page->waitForCommands(1);
    ASSERT_EQ(commands.size(), 1u);
    const std::string answer = "{\"bye\":" + std::to_string(round) + "}";
    page->setCommandResult(commands[0].clientId, answer);
    ASSERT_TRUE(page->stopServer().succeeded());
    EXPECT_EQ(client.receive(answer.size()), answer);
    EXPECT_TRUE(client.closedByPeer());
    testbrowser::CallResult started = page->initServer(port);
    ASSERT_TRUE(started.succeeded()) << "port " << port << ": " << started.exception;
  }
}

// A port that a live server holds is refused to a second page, whatever
// the address-reuse option of either.
TEST_F(TcpConcurrency, ASecondPageCannotTakeALiveServersPort) {
  PageScript second;
  ASSERT_TRUE(second.loaded()) << second.loadError();
  EXPECT_FALSE(second.initServer(port).succeeded());
  EXPECT_EQ(second.errorDescription(), "Can not start server (maybe port in use)");
  WireClient client(port);
  EXPECT_EQ(page->roundTrip(client, "[1]", "first"), "first");
}

}  // namespace
}  // namespace servertest
