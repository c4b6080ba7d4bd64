// Stopping the pipe server wherever its threads wait: it returns promptly,
// every client sees its connection end, the accepting FIFOs are gone and
// no descriptor is left (checked by the fixture).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/pipe_server_fixture.h"
#include "tests/server/support/log_capture.h"
#include "tests/server/support/wire_client.h"

namespace servertest {
namespace {

using PipeStop = PipeServerTest;

// Promptly: far below the five seconds a client pipe may be waited for.
const int kPromptMs = 1500;

TEST_F(PipeStop, EndsTheAcceptingThreadWhereverItWaits) {
  struct Case {
    const char* where;
    // Brings the accepting thread into its wait; what it makes is kept
    // until after the stop.
    std::function<void(PipeStop&, std::vector<std::shared_ptr<void>>*)> bring;
  } cases[] = {
      {"waiting for a client", [](PipeStop&, std::vector<std::shared_ptr<void>>*) {}},
      {"reading connection data",
       [](PipeStop& t, std::vector<std::shared_ptr<void>>* keep) {
         auto accepting = std::make_shared<AcceptingPipe>(t.acceptName());
         ASSERT_TRUE(accepting->open());
         ASSERT_TRUE(accepting->write(t.folder / "half"));  // no newline, not closed
         keep->push_back(accepting);
       }},
      {"opening a client pipe that its client never opens",
       [](PipeStop& t, std::vector<std::shared_ptr<void>>* keep) {
         auto never = std::make_shared<PipeWireClient>(t.folder / "never");
         ASSERT_TRUE(AcceptingPipe(t.acceptName()).handOver(never->path() + "\n"));
         ASSERT_TRUE(eventually([&] { return !pathExists(t.acceptName() + ".1"); }));
         keep->push_back(never);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    ASSERT_TRUE(startServer());
    ASSERT_TRUE(eventually([&] { return isFifo(acceptName() + ".1"); }));
    std::vector<std::shared_ptr<void>> keep;
    c.bring(*this, &keep);
    // Let the thread settle in its wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string name = acceptName();
    LogMark mark;
    Stopwatch clock;
    server->stop();
    EXPECT_LT(clock.ms(), kPromptMs);
    EXPECT_EQ(server->getAcceptingThread(), thread_id_t(0));
    EXPECT_FALSE(pathExists(name + ".1"));
    EXPECT_FALSE(pathExists(name + ".2"));
    EXPECT_FALSE(mark.contains("Error: ")) << "a stop is no error: " << mark.text();
    server.reset();
  }
}

TEST_F(PipeStop, EndsEveryConnectionWhateverItWaitsFor) {
  ASSERT_TRUE(startServer());
  std::unique_ptr<PipeWireClient> idle = connectClient("idle");
  std::unique_ptr<PipeWireClient> gathering = connectClient("gathering");
  std::unique_ptr<PipeWireClient> waiting = connectClient("waiting");
  std::unique_ptr<PipeWireClient> notReading = connectClient("notreading");
  ASSERT_TRUE(idle && gathering && waiting && notReading);
  ASSERT_TRUE(gathering->send("[1,"));
  ASSERT_TRUE(waiting->send("{\"wait\":1}"));
  ASSERT_TRUE(notReading->send("{\"big\":1}"));
  RequestList requests = takeRequests(2);
  ASSERT_EQ(requests.size(), 2u);
  // The reply for the client that does not read fills its FIFO: that
  // thread waits in its write.
  for (auto& r : requests) {
    if (r.second == "{\"big\":1}") proxy.fileResponse(r.first, std::string(1 << 20, ' '));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  Stopwatch clock;
  // No stop() first: the destructor must wake every thread.
  server.reset();
  EXPECT_LT(clock.ms(), kPromptMs);
  EXPECT_TRUE(idle->closedByPeer());
  EXPECT_TRUE(gathering->closedByPeer());
  EXPECT_TRUE(waiting->closedByPeer());
  std::string partial = notReading->receive(2 << 20, 2000);
  EXPECT_LT(partial.size(), size_t(1) << 20) << "the reply was cut short by the stop";
}

TEST_F(PipeStop, ClientsThatCloseFreeTheirDescriptorsWhileTheServerRuns) {
  ASSERT_TRUE(startServer());
  ASSERT_TRUE(eventually([&] { return isFifo(acceptName() + ".1"); }));
  std::unique_ptr<PipeWireClient> first = connectClient("warm");
  ASSERT_TRUE(first);
  EXPECT_EQ(roundTrip(*first, "{}", "[]"), "[]");
  first.reset();
  ASSERT_TRUE(eventually([&] { return isFifo(acceptName() + ".1"); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const int running = openDescriptorCount();
  for (int i = 0; i < 30; ++i) {
    std::unique_ptr<PipeWireClient> client = connectClient("c" + std::to_string(i));
    ASSERT_TRUE(client);
    EXPECT_EQ(roundTrip(*client, "{}", "[]"), "[]");
  }
  EXPECT_TRUE(eventually([&] { return openDescriptorCount() == running; }))
      << openDescriptorCount() << " open, " << running << " expected";
}

// Answers given before the stop reach their clients before the pipes
// close; a request nobody answered gets none; a client that does not read
// holds the stop up for about a second at most.
TEST_F(PipeStop, WritesTheAnswersAlreadyGivenFirst) {
  ASSERT_TRUE(startServer());
  std::unique_ptr<PipeWireClient> answered = connectClient("answered");
  std::unique_ptr<PipeWireClient> unanswered = connectClient("unanswered");
  std::unique_ptr<PipeWireClient> stubborn = connectClient("stubborn");
  ASSERT_TRUE(answered && unanswered && stubborn);
  ASSERT_TRUE(answered->send("[\"answered\"]"));
  ASSERT_TRUE(unanswered->send("[\"unanswered\"]"));
  ASSERT_TRUE(stubborn->send("[\"stubborn\"]"));
  RequestList requests = takeRequests(3);
  ASSERT_EQ(requests.size(), 3u);
  for (auto& r : requests) {
    if (r.second == "[\"answered\"]") proxy.fileResponse(r.first, "{\"bye\":1}");
    // More than the FIFO holds: the write waits for a reader that never reads.
    if (r.second == "[\"stubborn\"]") proxy.fileResponse(r.first, std::string(1 << 20, 's'));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Stopwatch clock;
  server.reset();
  EXPECT_LT(clock.ms(), kPromptMs + 1500);
  EXPECT_EQ(answered->receive(9), "{\"bye\":1}");
  EXPECT_TRUE(answered->closedByPeer());
  EXPECT_TRUE(unanswered->closedByPeer());
}

}  // namespace
}  // namespace servertest
