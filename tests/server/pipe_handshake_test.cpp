// The connection handshake: what a client writes to the accepting pipe and
// which of its pipes the server then serves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "tests/server/pipe_server_fixture.h"
#include "tests/server/support/log_capture.h"

namespace servertest {
namespace {

using PipeHandshake = PipeServerTest;

TEST_F(PipeHandshake, EveryNameIsServedLastFirstOnAConnectionOfItsOwn) {
  ASSERT_TRUE(startServer());
  PipeWireClient a(folder / "a"), b(folder / "b");
  LogMark mark;
  AcceptingPipe accepting(acceptName());
  ASSERT_TRUE(accepting.handOver(b.path() + "\n\n" + a.path() + "\n"));
  ASSERT_TRUE(a.open());
  ASSERT_TRUE(b.open());
  std::string log = mark.text();
  size_t first = log.find("Server::do_accept() opening client pipe " + a.path());
  size_t second = log.find("Server::do_accept() opening client pipe " + b.path());
  ASSERT_NE(first, std::string::npos) << log;
  ASSERT_NE(second, std::string::npos) << log;
  EXPECT_LT(first, second) << "the last name is opened first";

  ASSERT_TRUE(a.send("[\"a\"]"));
  ASSERT_TRUE(b.send("[\"b\"]"));
  RequestList requests = takeRequests(2);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].first, requests[1].first) << "one client id per connection";
  for (auto& r : requests) proxy.fileResponse(r.first, "{\"for\":" + r.second + "}");
  EXPECT_EQ(a.receive(13), "{\"for\":[\"a\"]}");
  EXPECT_EQ(b.receive(13), "{\"for\":[\"b\"]}");
}

TEST_F(PipeHandshake, NamesThatAreNoFifoPairAreSkippedAndTheOthersServed) {
  ASSERT_TRUE(startServer());
  PipeWireClient first(folder / "first"), last(folder / "last");
  const std::string missing = folder / "missing";
  const std::string plain = folder / "plain";
  ASSERT_TRUE(writeFile(plain + ".1", ""));
  ASSERT_TRUE(writeFile(plain + ".2", ""));
  LogMark mark;
  AcceptingPipe accepting(acceptName());
  ASSERT_TRUE(
      accepting.handOver(first.path() + "\n" + missing + "\n" + plain + "\n" + last.path()));
  ASSERT_TRUE(last.open());
  ASSERT_TRUE(first.open());
  EXPECT_TRUE(mark.contains("Can not open pipe " + missing + ", error 2")) << mark.text();
  EXPECT_TRUE(mark.contains("Can not open pipe " + plain + ", error 22")) << mark.text();
  EXPECT_EQ(roundTrip(last, "[1]", "[\"last\"]"), "[\"last\"]");
  EXPECT_EQ(roundTrip(first, "[2]", "[\"first\"]"), "[\"first\"]");
  // The plain files were not written.
  struct stat info;
  ASSERT_EQ(::stat((plain + ".1").c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 0);
}

TEST_F(PipeHandshake, AClientThatClosesWithoutWritingGetsNoConnection) {
  ASSERT_TRUE(startServer());
  LogMark mark;
  {
    AcceptingPipe silent(acceptName());
    ASSERT_TRUE(silent.open());
  }
  std::unique_ptr<PipeWireClient> next = connectClient("next");
  ASSERT_TRUE(next);
  EXPECT_EQ(roundTrip(*next, "{}", "{\"n\":1}"), "{\"n\":1}");
  EXPECT_TRUE(mark.contains("Server::do_accept() read 0 bytes")) << mark.text();
}

TEST_F(PipeHandshake, StaleAcceptingFifosAreReplaced) {
  const std::string name = folder / "stale";
  ASSERT_EQ(::mkfifo((name + ".1").c_str(), 0666), 0);
  ASSERT_EQ(::mkfifo((name + ".2").c_str(), 0666), 0);
  ::chmod((name + ".1").c_str(), 0666);
  ASSERT_TRUE(startServer(name.c_str()));
  ASSERT_TRUE(
      eventually([&] { return modeOf(name + ".1") == 0600 && modeOf(name + ".2") == 0600; }));
  std::unique_ptr<PipeWireClient> client = connectClient("client");
  ASSERT_TRUE(client);
  EXPECT_EQ(roundTrip(*client, "[]", "{}"), "{}");
}

TEST_F(PipeHandshake, PlainFilesWhereTheAcceptingPipeGoesAreKept) {
  // A page chooses the name: initServer("/home/u/thesis") must not delete
  // thesis.1 and thesis.2.
  const std::string name = folder / "thesis";
  ASSERT_TRUE(writeFile(name + ".1", "chapter one"));
  ASSERT_TRUE(writeFile(name + ".2", "chapter two"));
  LogMark mark;
  EXPECT_FALSE(startServer(name.c_str())) << "nothing could be served";
  EXPECT_TRUE(mark.contains("Error creating accepting pipe " + name + ", error=17")) << mark.text();
  EXPECT_TRUE(mark.contains("error (mkfifo)1 17")) << mark.text();
  EXPECT_FALSE(isFifo(name + ".1"));
  EXPECT_FALSE(isFifo(name + ".2"));
}

TEST_F(PipeHandshake, TheAcceptingFifosExistOnlyWhileAClientCanUseThem) {
  ASSERT_TRUE(startServer());
  ASSERT_TRUE(eventually([&] { return isFifo(acceptName() + ".1"); }));

  PipeWireClient client(folder / "late");
  AcceptingPipe accepting(acceptName());
  ASSERT_TRUE(accepting.handOver(client.path() + "\n"));
  // The server now waits for the client to open its pair; the accepting
  // FIFOs are gone meanwhile.
  EXPECT_TRUE(eventually([&] { return !pathExists(acceptName() + ".1"); }));
  EXPECT_TRUE(eventually([&] { return !pathExists(acceptName() + ".2"); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(pathExists(acceptName() + ".1"));
  ASSERT_TRUE(client.open());
  // The next cycle makes them anew.
  ASSERT_TRUE(eventually([&] { return isFifo(acceptName() + ".1"); }));
  EXPECT_EQ(roundTrip(client, "[0]", "[1]"), "[1]");
}

TEST_F(PipeHandshake, AClientPipeNeverOpenedIsSkippedAfterFiveSeconds) {
  ASSERT_TRUE(startServer());
  PipeWireClient never(folder / "never");
  LogMark mark;
  Stopwatch clock;
  ASSERT_TRUE(AcceptingPipe(acceptName()).handOver(never.path() + "\n"));
  // The cycle's data is complete once the accepting FIFOs are gone.
  ASSERT_TRUE(eventually([&] { return !pathExists(acceptName() + ".1"); }));
  // Meanwhile nobody else is accepted; then the server goes on.
  std::unique_ptr<PipeWireClient> next(new PipeWireClient(folder / "next"));
  ASSERT_TRUE(next->connect(acceptName(), 20000));
  EXPECT_GE(clock.ms(), 4500);
  EXPECT_TRUE(
      mark.contains("Can not open pipe " + never.path() + ", error " + std::to_string(ETIMEDOUT)))
      << mark.text();
  EXPECT_EQ(roundTrip(*next, "[]", "[\"next\"]"), "[\"next\"]");
}

TEST_F(PipeHandshake, ConnectionDataBeyond64KiBIsIgnored) {
  ASSERT_TRUE(startServer());
  struct Case {
    size_t size;
    bool served;
  } cases[] = {{64 * 1024, true}, {64 * 1024 + 1, false}};
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    PipeWireClient client(folder / ("big" + std::to_string(index++)));
    std::string data = client.path() + "\n";
    data.append(c.size - data.size(), '\n');
    LogMark mark;
    ASSERT_TRUE(AcceptingPipe(acceptName()).handOver(data));
    if (c.served) {
      ASSERT_TRUE(client.open());
      EXPECT_EQ(roundTrip(client, "[]", "{}"), "{}");
    } else {
      EXPECT_TRUE(eventually([&] {
        return mark.contains("connection data longer than 65536 bytes, client ignored");
      })) << mark.text();
      EXPECT_FALSE(client.open(300));
    }
  }
  // The server goes on with the next client.
  std::unique_ptr<PipeWireClient> next = connectClient("next");
  ASSERT_TRUE(next);
  EXPECT_EQ(roundTrip(*next, "[]", "[]"), "[]");
}

TEST_F(PipeHandshake, ARequestThatIsNoJsonTextClosesTheConnectionWithoutReply) {
  ASSERT_TRUE(startServer());
  std::unique_ptr<PipeWireClient> client = connectClient("client");
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->send("hello"));
  EXPECT_TRUE(client->closedByPeer());
  EXPECT_TRUE(proxy.takeRequests().empty());
}

TEST_F(PipeHandshake, PipelinedRequestsAndALongReplyCrossThePipe) {
  ASSERT_TRUE(startServer());
  std::unique_ptr<PipeWireClient> client = connectClient("client");
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->send("[1][2]"));
  const std::string longReply = "[\"" + std::string(300 * 1024, 'r') + "\"]";
  for (const char* expected : {"[1]", "[2]"}) {
    RequestList requests = takeRequests(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].second, expected);
    proxy.fileResponse(requests[0].first, longReply);
    EXPECT_EQ(client->receive(longReply.size()), longReply);
  }
}

}  // namespace
}  // namespace servertest
