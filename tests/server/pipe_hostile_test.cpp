// The pipe server against other programs of the same or another local
// account: a second server on the same name, a client that holds the
// accepting pipe, the accepting FIFO removed, every descriptor taken.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "tests/server/pipe_server_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/open_descriptors.h"
#include "tests/support/wire_client.h"

namespace servertest {

using testsupport::DescriptorsExhausted;
using testsupport::LogMark;

namespace {

class PipeHostile : public PipeServerTest {
 protected:
  // A client that comes in while a holder keeps the accepting pipe: it is
  // connected once the holder's five seconds are up, and the log says the
  // holder was dropped.
  std::unique_ptr<PipeWireClient> connectBehindHolder(const LogMark& mark) {
    Stopwatch clock;
    std::unique_ptr<PipeWireClient> client = connectClient("client");
    EXPECT_LT(clock.ms(), 9000);
    EXPECT_TRUE(mark.contains("connection data not complete within 5000 ms, client dropped"))
        << mark.text();
    return client;
  }
};

TEST_F(PipeHostile, ASecondServerOnALiveNameIsRefusedAndTheFirstKeepsServing) {
  ASSERT_TRUE(startServer("shared"));
  // The first reads its accepting FIFO.
  ASSERT_TRUE(eventually([&] { return holdsOpen(acceptName() + ".1"); }));
  const std::string name = acceptName();
  ThreadProxy otherExchange;
  {
    KorvelPipeServer second(&otherExchange, "cr", "shared");
    LogMark mark;
    EXPECT_FALSE(second.start());
    EXPECT_TRUE(mark.contains("Can not create pipe " + name + ": another server reads " + name +
                              ".1"))
        << mark.text();
    EXPECT_TRUE(mark.contains("Error creating accepting pipe " + name + ", error=98"))
        << mark.text();
  }
  // The refused one removed nothing of the first's.
  std::unique_ptr<PipeWireClient> client = connectClient("client");
  ASSERT_TRUE(client);
  EXPECT_EQ(roundTrip(*client, "[1]", "[\"first\"]"), "[\"first\"]");

  // Once the first has gone, the name is free again.
  client.reset();
  server.reset();
  KorvelPipeServer next(&otherExchange, "cr", "shared");
  EXPECT_TRUE(next.start());
}

TEST_F(PipeHostile, AClientThatHoldsTheAcceptingPipeIsDroppedWithinSeconds) {
  ASSERT_TRUE(startServer());
  AcceptingPipe holder(acceptName());
  ASSERT_TRUE(holder.open());
  LogMark mark;
  ASSERT_TRUE(holder.write("/half/a/na"));
  // The server has taken the holder in: its cycle admits nobody else.
  ASSERT_TRUE(eventually([&] { return mark.contains("Server: client connection established"); }));
  ASSERT_TRUE(eventually([&] { return ::access((acceptName() + ".1").c_str(), F_OK) != 0; }));
  // Another client comes in behind it and is served once the holder is gone.
  std::unique_ptr<PipeWireClient> client = connectBehindHolder(mark);
  ASSERT_TRUE(client);
  EXPECT_FALSE(mark.contains("opening client pipe /half/a/na")) << "an incomplete name was used";
  EXPECT_EQ(roundTrip(*client, "{}", "[]"), "[]");
}

// A holder that writes nothing is not seen until the next client writes; that
// client's complete names are served once the holder's time is up.
TEST_F(PipeHostile, AClientThatComesInWithASilentHolderIsServedWithinSeconds) {
  ASSERT_TRUE(startServer());
  AcceptingPipe holder(acceptName());
  ASSERT_TRUE(holder.open());
  LogMark mark;
  std::unique_ptr<PipeWireClient> client = connectBehindHolder(mark);
  ASSERT_TRUE(client);
  EXPECT_EQ(roundTrip(*client, "[3]", "[\"in\"]"), "[\"in\"]");
}

TEST_F(PipeHostile, AnAcceptingFifoRemovedWhileTheServerWaitsIsMadeAgain) {
  ASSERT_TRUE(startServer());
  const std::string entry = acceptName() + ".1";
  ASSERT_TRUE(eventually([&] { return isFifo(entry); }));
  LogMark mark;
  ASSERT_EQ(::unlink(entry.c_str()), 0);
  ASSERT_TRUE(eventually([&] { return isFifo(entry); }, 10000)) << mark.text();
  EXPECT_TRUE(mark.contains("accepting pipe " + acceptName() + " was removed, making it again"))
      << mark.text();
  std::unique_ptr<PipeWireClient> client = connectClient("client");
  ASSERT_TRUE(client);
  EXPECT_EQ(roundTrip(*client, "[]", "{}"), "{}");
}

// With every descriptor of the process taken the accepting thread cannot
// open its FIFOs; it waits that out instead of ending.
TEST_F(PipeHostile, RunningOutOfDescriptorsEndsNoAcceptingThread) {
  ASSERT_TRUE(startServer());
  ASSERT_TRUE(eventually([&] { return isFifo(acceptName() + ".1"); }));
  {
    DescriptorsExhausted full;
    // A client that closes at once sends the server round its cycle, where
    // it must open the next accepting pipe without a descriptor.
    if (full.releaseOne()) {
      int knock = ::open((acceptName() + ".1").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (knock >= 0) ::close(knock);
    }
    usleep(300 * 1000);
  }
  std::unique_ptr<PipeWireClient> client = connectClient("client");
  ASSERT_TRUE(client);
  EXPECT_EQ(roundTrip(*client, "[2]", "[\"still\"]"), "[\"still\"]");
}

}  // namespace
}  // namespace servertest
