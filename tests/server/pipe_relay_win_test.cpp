// The named-pipe relay end to end: kvscript.dll in the test browser serving
// the handshake and the requests of real Windows pipe clients, with page
// script answering on the test's thread; stops with clients in every state.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/support/page_script.h"
#include "tests/support/log_capture.h"
#include "tests/support/wire_client.h"
#include "tests/support/named_pipe_client.h"

namespace servertest {

using testsupport::openDescriptorCount;
using testsupport::LogMark;

namespace {

using testbrowser::Value;
using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class PipeRelay : public testing::Test {
 protected:
  void SetUp() override {
    m_handlesAtStart = openDescriptorCount();
    page.reset(new PageScript());
    ASSERT_TRUE(page->loaded()) << page->loadError();
    startServer();
  }
  void TearDown() override {
    if (page && page->loaded()) {
      EXPECT_TRUE(page->stopServer().succeeded());
    }
    page.reset();
    // No thread was ended by force, and none is left with its handle.
    EXPECT_FALSE(mark.contains("Failed to gracefully close thread")) << mark.text();
    EXPECT_FALSE(mark.contains("thread_destroy")) << mark.text();
    EXPECT_EQ(openDescriptorCount(), m_handlesAtStart) << "handles left open";
  }
  // Serves a new accepting pipe of the test's own.
  void startServer() {
    acceptName = uniquePipeName("accept");
    testbrowser::CallResult started = page->initServer({Value(acceptName)});
    ASSERT_TRUE(started.succeeded()) << started.exception;
  }
  void restartServer() {
    ASSERT_TRUE(page->stopServer().succeeded());
    startServer();
  }

  LogMark mark;
  std::unique_ptr<PageScript> page;
  std::string acceptName;

 private:
  int m_handlesAtStart = 0;
};

TEST_F(PipeRelay, TheDefaultNameCarriesTheUserName) {
  ASSERT_TRUE(page->stopServer().succeeded());
  const char* user = std::getenv("USERNAME");
  const struct {
    const char* name;
    std::vector<Value> args;
    std::string acceptName;
  } cases[] = {
      {"no argument", {}, std::string("\\\\.\\pipe\\kv-cr-default.") + (user ? user : "")},
      {"a name", {Value("tab7")}, std::string("\\\\.\\pipe\\kv-cr-tab7.") + (user ? user : "")},
      {"a full name", {Value("\\\\.\\pipe\\kvtest-full")}, "\\\\.\\pipe\\kvtest-full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(page->initServer(c.args).succeeded());
    NamedPipeClient client("named");
    ASSERT_TRUE(client.connect(c.acceptName));
    EXPECT_EQ(page->roundTrip(client, "{\"n\":1}", "one"), "one");
    EXPECT_EQ(page->roundTrip(client, "[2]", "two"), "two");
    ASSERT_TRUE(page->stopServer().succeeded());
    EXPECT_TRUE(client.closedByPeer());
  }
  startServer();
}

TEST_F(PipeRelay, EveryReplyReachesItsOwnClient) {
  const int kClients = 16;
  const int kRequests = 20;
  const Clock::time_point started = Clock::now();
  std::atomic<int> finished{0};
  std::atomic<int> wrong{0};
  // What went wrong, per client, with the time it happened: a failure on a
  // loaded machine must tell a hand-over from a lost reply.
  std::vector<std::string> failures(kClients);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      NamedPipeClient client("many");
      auto fail = [&](const std::string& what) {
        failures[c] = "client " + std::to_string(c) + " (" + client.name() + ") " + what +
                      " after " + std::to_string(msSince(started)) + " ms";
        ++wrong;
      };
      unsigned long error = 0;
      if (!handOverConnectionData(acceptName, client.name(), 30000, &error)) {
        fail("could not hand over its name (error " + std::to_string(error) + ")");
      } else if (!client.awaitServer(30000)) {
        fail("was never connected by the server");
      }
      for (int n = 0; n < kRequests && wrong == 0; ++n) {
        std::string request = "{\"client\":" + std::to_string(c) + ",\"n\":" + std::to_string(n) + "}";
        std::string expected = "reply:" + request;
        if (!client.send(request)) {
          fail("could not send " + request);
          break;
        }
        std::string reply = client.receive(expected.size(), 30000);
        if (reply != expected) fail("got [" + reply + "] for " + request);
      }
      ++finished;
    });
  }
  std::map<int32_t, std::string> clientOfId;
  std::string mixedUp;
  bool served = page->serve(
      [&](const Command& command) {
        std::string who = command.request.substr(0, command.request.find(','));
        const std::string& owner = clientOfId.emplace(command.clientId, who).first->second;
        if (owner != who) {
          mixedUp += "id " + std::to_string(command.clientId) + " carried " + owner + " and " +
                     command.request + "\n";
          ++wrong;
        }
        return "reply:" + command.request;
      },
      [&] { return finished == kClients; }, 90000);
  for (std::thread& t : clients) t.join();
  EXPECT_TRUE(served);
  for (const std::string& failure : failures)
    if (!failure.empty()) ADD_FAILURE() << failure;
  EXPECT_EQ(mixedUp, "");
  EXPECT_EQ(clientOfId.size(), static_cast<size_t>(kClients));
}

TEST_F(PipeRelay, EveryNameIsServedLastFirstAndBadNamesAreSkipped) {
  // The skip is an information line of the log.
  _putenv_s("KORVEL_LOGLEVEL", "debug");
  struct LevelReset {
    ~LevelReset() { _putenv_s("KORVEL_LOGLEVEL", ""); }
  } levelReset;
  NamedPipeClient a("a");
  NamedPipeClient b("b");
  char folder[MAX_PATH + 1] = {};
  GetTempPathA(sizeof folder, folder);
  const std::string data = b.name() + "\n\n" + std::string(folder) + "kvtest-file\n" +
                           uniquePipeName("missing") + "\n" + a.name() + "\n";
  ASSERT_TRUE(handOverConnectionData(acceptName, data));
  ASSERT_TRUE(a.awaitServer());
  ASSERT_TRUE(b.awaitServer());
  ASSERT_TRUE(a.send("[\"a\"]"));
  std::vector<Command> first = page->waitForCommands(1);
  ASSERT_TRUE(b.send("[\"b\"]"));
  std::vector<Command> second = page->waitForCommands(1);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(first[0].clientId, second[0].clientId);
  page->setCommandResult(second[0].clientId, "for b");
  page->setCommandResult(first[0].clientId, "for a");
  EXPECT_EQ(a.receive(5), "for a");
  EXPECT_EQ(b.receive(5), "for b");
  // The order shows in the accepting thread's log, which opens the pipes one
  // after the other; the ids cannot show it: each communication thread takes
  // its id when it makes its handler, in whatever order the threads run.
  const std::string log = mark.text();
  const size_t openedA = log.find("opening client pipe " + a.name());
  const size_t openedB = log.find("opening client pipe " + b.name());
  ASSERT_NE(openedA, std::string::npos) << log;
  ASSERT_NE(openedB, std::string::npos) << log;
  EXPECT_LT(openedA, openedB) << "the last name is served first\n" << log;
  EXPECT_NE(log.find("Could not open pipe " + std::string(folder) + "kvtest-file"),
            std::string::npos)
      << log;
}

TEST_F(PipeRelay, AClientThatSendsNothingGetsNoConnectionAndTheNextOneIsServed) {
  ASSERT_TRUE(handOverConnectionData(acceptName, ""));
  NamedPipeClient next("next");
  ASSERT_TRUE(next.connect(acceptName));
  EXPECT_EQ(page->roundTrip(next, "{}", "served"), "served");
  ASSERT_TRUE(next.send("{\"broken\":]"));
  EXPECT_TRUE(next.closedByPeer()) << "a malformed text closes the connection";
}

TEST_F(PipeRelay, StopsWithClientsInEveryStateWithoutForcingAThread) {
  const std::string huge(4 * 1024 * 1024, 'h');
  for (int cycle = 0; cycle < 4; ++cycle) {
    SCOPED_TRACE(cycle);
    std::vector<std::unique_ptr<NamedPipeClient>> connected;
    for (int i = 0; i < 3; ++i) {
      // Idle, half a text, waiting in the exchange, and an answer that
      // nobody reads (the thread blocks in its write).
      for (const char* sent : {"", "{\"half\":", "[\"waiting\"]", "[\"unread\"]"}) {
        connected.emplace_back(new NamedPipeClient("state"));
        ASSERT_TRUE(connected.back()->connect(acceptName));
        if (*sent) {
          ASSERT_TRUE(connected.back()->send(sent));
        }
      }
    }
    std::vector<Command> held = page->waitForCommands(6);
    for (const Command& command : held)
      if (command.request == "[\"unread\"]") page->setCommandResult(command.clientId, huge);
    // And one that handed over its name and never connects further.
    NamedPipeClient pending("pending");
    ASSERT_TRUE(handOverConnectionData(acceptName, pending.name()));
    restartServer();
    for (auto& client : connected) {
      std::string partOfAnAnswer;
      EXPECT_TRUE(client->closedByPeer(10000, &partOfAnAnswer) || !partOfAnAnswer.empty());
    }
  }
}

TEST_F(PipeRelay, StartStopCyclesWhileClientsKeepComing) {
  std::atomic<bool> quit{false};
  // Each name is written once, before its cycle number is published.
  std::vector<std::string> names(21);
  names[0] = acceptName;
  std::atomic<int> cycle{0};
  std::thread knocker([&] {
    while (!quit) {
      NamedPipeClient client("knock");
      if (client.connect(names[cycle], 200)) client.send("{\"knock\":true}");
      Sleep(2);
    }
  });
  for (int i = 1; i <= 20; ++i) {
    page->waitForCommands(1, 2000);
    restartServer();
    names[i] = acceptName;
    cycle = i;
  }
  quit = true;
  knocker.join();
}

}  // namespace
}  // namespace servertest
