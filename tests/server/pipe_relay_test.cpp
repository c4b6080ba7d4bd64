// End to end over pipes: the built libkvscript loaded through the test
// browser, page script played by the test's thread polling
// queryForCommands, clients that know only the handshake and the wire.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/test_browser.h"
#include "tests/server/pipe_test_support.h"
#include "tests/server/pipe_wire_client.h"
#include "tests/server/support/page_script.h"
#include "tests/server/support/wire_client.h"

namespace servertest {
namespace {

using testbrowser::CallResult;
using testbrowser::Value;

class PipeRelay : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder.path().empty());
    home = folder / "home";
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    m_home.reset(new HomeOverride(home));
    m_descriptors = openDescriptorCount();
    page.reset(new PageScript());
    ASSERT_TRUE(page->loaded()) << page->loadError();
  }
  void TearDown() override {
    if (page && page->loaded()) {
      EXPECT_TRUE(page->stopServer().ok);
    }
    page.reset();
    EXPECT_EQ(openDescriptorCount(), m_descriptors) << "descriptors left open";
    testbrowser::LeakReport leaks = testbrowser::Host::get().ledger();
    EXPECT_TRUE(leaks.clean()) << leaks.describe();
    m_home.reset();
  }

  std::string defaultPipe() const { return home + "/.Korvel/kv-cr-default.sock"; }

  // The answer page script gives: a JSON text naming the request.
  static std::string answer(const Command& command) { return "{\"to\":" + command.request + "}"; }

  TempFolder folder;
  std::string home;
  std::unique_ptr<PageScript> page;

 private:
  std::unique_ptr<HomeOverride> m_home;
  int m_descriptors = 0;
};

TEST_F(PipeRelay, InitServerChoosesTheAcceptingPipe) {
  const std::string absolute = folder / "chosen";
  struct Case {
    const char* what;
    std::vector<Value> args;
    std::string pipe;
  } cases[] = {
      {"no argument", {}, defaultPipe()},
      {"null", {Value::null()}, defaultPipe()},
      {"void", {Value()}, defaultPipe()},
      {"an empty name", {Value("")}, defaultPipe()},
      {"port 0", {Value(int32_t(0))}, defaultPipe()},
      {"two arguments", {Value("work"), Value(int32_t(5))}, defaultPipe()},
      {"a name", {Value("work")}, home + "/.Korvel/kv-cr-work.sock"},
      {"a full path", {Value(absolute)}, absolute},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CallResult started = page->initServer(c.args);
    ASSERT_TRUE(started.succeeded()) << started.exception;
    EXPECT_EQ(page->errorCode(), 0);
    EXPECT_EQ(page->errorDescription(), "OK");
    PipeWireClient client(folder / "client");
    ASSERT_TRUE(client.connect(c.pipe)) << c.pipe;
    ASSERT_TRUE(client.send("[\"ping\"]"));
    std::vector<Command> commands = page->waitForCommands(1);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].request, "[\"ping\"]");
    ASSERT_TRUE(page->setCommandResult(commands[0].clientId, answer(commands[0])).ok);
    const std::string expected = "{\"to\":[\"ping\"]}";
    EXPECT_EQ(client.receive(expected.size()), expected);
    ASSERT_TRUE(page->stopServer().ok);
    EXPECT_TRUE(client.closedByPeer());
    EXPECT_FALSE(pathExists(c.pipe + ".1"));
    EXPECT_FALSE(pathExists(c.pipe + ".2"));
  }
}

TEST_F(PipeRelay, ManyClientsAtOnceEachGetTheirOwnReplies) {
  ASSERT_TRUE(page->initServer({}).ok);
  const int kClients = 24;
  const int kRequests = 15;
  std::atomic<int> done{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      PipeWireClient client(folder / ("c" + std::to_string(c)));
      if (!client.connect(defaultPipe(), 30000)) {
        ++wrong;
      } else {
        for (int r = 0; r < kRequests; ++r) {
          std::string request = "{\"c\":" + std::to_string(c) + ",\"r\":" + std::to_string(r) + "}";
          std::string expected = "{\"to\":" + request + "}";
          if (!client.send(request) || client.receive(expected.size(), 30000) != expected) {
            ++wrong;
            break;
          }
        }
      }
      ++done;
    });
  }
  EXPECT_TRUE(page->serve(
      answer, [&] { return done == kClients; }, 60000));
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(wrong, 0);
}

TEST_F(PipeRelay, StartStopCyclesWithClientsConnectedAndMidRequest) {
  const std::string name = folder / "cycles";
  for (int cycle = 0; cycle < 6; ++cycle) {
    SCOPED_TRACE(cycle);
    ASSERT_TRUE(page->initServer({Value(name)}).ok);
    PipeWireClient idle(folder / "idle"), waiting(folder / "waiting"),
        gathering(folder / "gathering"), answered(folder / "answered");
    ASSERT_TRUE(idle.connect(name));
    ASSERT_TRUE(waiting.connect(name));
    ASSERT_TRUE(gathering.connect(name));
    ASSERT_TRUE(answered.connect(name));
    ASSERT_TRUE(gathering.send("{\"half\":"));
    ASSERT_TRUE(waiting.send("[\"wait\"]"));
    ASSERT_TRUE(answered.send("[\"answer\"]"));
    // Page script takes both requests and answers one of them.
    std::vector<Command> commands = page->waitForCommands(2);
    ASSERT_EQ(commands.size(), 2u);
    for (const Command& c : commands) {
      if (c.request == "[\"answer\"]") page->setCommandResult(c.clientId, answer(c));
    }
    const std::string expected = "{\"to\":[\"answer\"]}";
    EXPECT_EQ(answered.receive(expected.size()), expected);
    // A client in the middle of its handshake holds the accepting thread.
    PipeWireClient handshaking(folder / "handshaking");
    ASSERT_TRUE(AcceptingPipe(name).handOver(handshaking.path() + "\n"));
    ASSERT_TRUE(eventually([&] { return !pathExists(name + ".1"); }));

    Stopwatch clock;
    ASSERT_TRUE(page->stopServer().ok);
    EXPECT_LT(clock.ms(), 1500);
    for (PipeWireClient* client : {&idle, &waiting, &gathering, &answered}) {
      EXPECT_TRUE(client->closedByPeer()) << client->path();
    }
    EXPECT_FALSE(pathExists(name + ".1"));
    EXPECT_FALSE(pathExists(name + ".2"));
  }
}

}  // namespace
}  // namespace servertest
