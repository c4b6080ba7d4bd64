// Requests from real loopback clients as page script sees them: the
// iterator, the Command objects, answering by client id, and what happens
// when the browser cannot make an object.
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "kvscript_fixture.h"
#include "tcp_client.h"

using testbrowser::CallResult;
using testbrowser::Value;

namespace {

class CommandTest : public KvscriptTest {
 protected:
  void SetUp() override {
    KvscriptTest::SetUp();
    if (HasFatalFailure()) return;
    port = startTcpServer();
  }
  // Answers a command and checks that the call succeeded.
  void answer(const Value& id, const std::string& text) {
    CallResult r = call("setCommandResult", {id, Value(text)});
    EXPECT_TRUE(r.ok) << r.exception;
  }
  int port = -1;
};

TEST_F(CommandTest, RequestTravelsWholeAndTheReplyComesBackByteForByte) {
  TcpClient client(port);
  const std::string request = " \r\n{\"cmd\":\"caf\xC3\xA9\",\"n\":[1,2.5e3,null]}";
  ASSERT_TRUE(client.send(request));
  std::vector<Value> commands = waitForCommands(1);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(requestOf(commands[0]), request);
  EXPECT_EQ(requestOf(commands[0]), request) << "reading twice gives the same text";
  const std::string reply = "{\"ok\":\"r\xC3\xA9ponse\"}\n";
  answer(Value(clientIdOf(commands[0])), reply);
  EXPECT_EQ(client.receive(reply.size()), reply);
}

TEST_F(CommandTest, CommandHasOnlyItsTwoReadOnlyProperties) {
  TcpClient client(port);
  ASSERT_TRUE(client.send("[1]"));
  std::vector<Value> commands = waitForCommands(1);
  ASSERT_EQ(commands.size(), 1u);
  NPObject* command = commands[0].asObject();

  EXPECT_TRUE(testbrowser::hasProperty(command, "clientId"));
  EXPECT_TRUE(testbrowser::hasProperty(command, "request"));
  CallResult other = testbrowser::getProperty(command, "requests");
  EXPECT_TRUE(other.ok);
  EXPECT_TRUE(other.value.isVoid());
  EXPECT_FALSE(other.threw);

  EXPECT_FALSE(testbrowser::setProperty(command, "clientId", Value(5)).ok);
  EXPECT_FALSE(testbrowser::hasMethod(command, "request"));
  EXPECT_FALSE(testbrowser::invoke(command, "clientId").ok);
  EXPECT_FALSE(testbrowser::invokeDefault(command).ok);
  EXPECT_FALSE(testbrowser::construct(command).ok);
}

TEST_F(CommandTest, IteratorHasOnlyNextWhichIgnoresItsArgumentsAndStaysExhausted) {
  TcpClient client(port);
  ASSERT_TRUE(client.send("[1]"));
  std::vector<Value> first;
  CallResult poll;
  for (int i = 0; i < 2000 && first.empty(); ++i) {
    poll = call("queryForCommands");
    ASSERT_TRUE(poll.ok);
    CallResult next =
        testbrowser::invoke(poll.value.asObject(), "next", {Value("ignored"), Value(3)});
    ASSERT_TRUE(next.ok) << next.exception;
    if (next.value.isObject())
      first.push_back(next.value);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(first.size(), 1u);
  NPObject* iterator = poll.value.asObject();
  for (int i = 0; i < 3; ++i) {
    CallResult next = testbrowser::invoke(iterator, "next");
    EXPECT_TRUE(next.ok);
    EXPECT_TRUE(next.value.isVoid());
  }
  EXPECT_TRUE(testbrowser::hasMethod(iterator, "next"));
  EXPECT_FALSE(testbrowser::hasMethod(iterator, "reset"));
  EXPECT_FALSE(testbrowser::invoke(iterator, "reset").ok);
  EXPECT_FALSE(testbrowser::invokeDefault(iterator).ok);
  EXPECT_FALSE(testbrowser::hasProperty(iterator, "length"));
  CallResult property = testbrowser::getProperty(iterator, "length");
  EXPECT_TRUE(property.ok);
  EXPECT_TRUE(property.value.isVoid());
}

// Client ids ascend in the order the connections came, and one poll hands
// its commands out in ascending id order, whatever order the requests came in.
TEST_F(CommandTest, OnePollGivesCommandsInAscendingIdOrder) {
  constexpr int kClients = 6;
  std::vector<std::unique_ptr<TcpClient>> clients;
  std::vector<int32_t> ids;
  for (int i = 0; i < kClients; ++i) {
    // One at a time, so that each connection has its id before the next comes.
    clients.push_back(std::make_unique<TcpClient>(port));
    ASSERT_TRUE(clients.back()->send("[" + std::to_string(i) + "]"));
    std::vector<Value> commands = waitForCommands(1);
    ASSERT_EQ(commands.size(), 1u);
    ids.push_back(clientIdOf(commands[0]));
    if (i > 0) {
      EXPECT_GT(ids[i], ids[i - 1]);
    }
  }
  for (int i = 0; i < kClients; ++i) {
    answer(Value(ids[i]), "ok");
    ASSERT_EQ(clients[i]->receive(2), "ok");
  }

  // The second requests come in reverse order.
  for (int i = kClients - 1; i >= 0; --i) {
    ASSERT_TRUE(clients[i]->send("[" + std::to_string(i) + "]"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Let every request reach the exchange, so that one poll takes them all.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  CallResult poll = call("queryForCommands");
  ASSERT_TRUE(poll.ok);
  std::vector<Value> commands = drain(poll.value);
  ASSERT_EQ(commands.size(), static_cast<size_t>(kClients));
  for (int i = 0; i < kClients; ++i) {
    EXPECT_EQ(clientIdOf(commands[i]), ids[i]);
    EXPECT_EQ(requestOf(commands[i]), "[" + std::to_string(i) + "]");
  }
  // Each client gets the answer to its own request.
  for (const Value& command : commands) answer(Value(clientIdOf(command)), requestOf(command));
  for (int i = 0; i < kClients; ++i) {
    std::string own = "[" + std::to_string(i) + "]";
    EXPECT_EQ(clients[i]->receive(own.size()), own);
  }
}

// The id may come back as the int32 page script read, or as a number: its
// low 32 bits after truncation toward zero count.
TEST_F(CommandTest, AnswerReachesTheClientWhateverFormTheIdTakes) {
  TcpClient client(port);
  int32_t id = 0;
  struct Form {
    const char* name;
    std::function<Value(int32_t)> make;
  } forms[] = {
      {"int32 as read", [](int32_t v) { return Value(v); }},
      {"unsigned as double", [](int32_t v) { return Value(double(uint32_t(v))); }},
      {"plus 2^32", [](int32_t v) { return Value(double(uint32_t(v)) + 4294967296.0); }},
      {"with a fraction", [](int32_t v) { return Value(double(v) + 0.9); }},
      // Truncated toward zero, not down: the low 32 bits are v's again.
      {"minus 2^32 with a fraction",
       [](int32_t v) { return Value(double(uint32_t(v)) - 4294967296.0 - 0.7); }},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    ASSERT_TRUE(client.send(std::string("[\"") + form.name + "\"]"));
    std::vector<Value> commands = waitForCommands(1);
    ASSERT_EQ(commands.size(), 1u);
    if (id == 0) id = clientIdOf(commands[0]);
    EXPECT_EQ(clientIdOf(commands[0]), id) << "one connection keeps its id";
    answer(form.make(id), form.name);
    EXPECT_EQ(client.receive(strlen(form.name)), form.name);
  }
}

TEST_F(CommandTest, PipelinedRequestsEachGetTheirOwnReply) {
  TcpClient client(port);
  ASSERT_TRUE(client.send("[1]\n{\"two\":2} [3]"));
  const char* const expected[] = {"[1]", "\n{\"two\":2}", " [3]"};
  for (const char* request : expected) {
    std::vector<Value> commands = waitForCommands(1);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(requestOf(commands[0]), request);
    answer(Value(clientIdOf(commands[0])), std::string("reply to ") + request);
    EXPECT_EQ(client.receive(strlen(request) + 9), std::string("reply to ") + request);
  }
}

TEST_F(CommandTest, CommandOutlivesTheServerButCannotBeAnsweredAfterIt) {
  TcpClient client(port);
  ASSERT_TRUE(client.send("[\"kept\"]"));
  std::vector<Value> commands = waitForCommands(1);
  ASSERT_EQ(commands.size(), 1u);
  // The client waits for its reply while the server stops.
  EXPECT_TRUE(call("stopServer").ok);
  EXPECT_TRUE(client.closedByServer());
  EXPECT_EQ(requestOf(commands[0]), "[\"kept\"]");
  CallResult late = call("setCommandResult", {Value(clientIdOf(commands[0])), Value("late")});
  EXPECT_FALSE(late.ok);
  EXPECT_FALSE(late.threw);
}

// A client leaves while page script holds its request; a new client comes
// (across a restart of the server, too). The late answer to the old request
// must not become the new client's reply.
TEST_F(CommandTest, LateAnswerForAGoneClientNeverReachesANewOne) {
  for (bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "after a restart" : "same server");
    auto gone = std::make_unique<TcpClient>(port);
    ASSERT_TRUE(gone->send("[\"old\"]"));
    std::vector<Value> held = waitForCommands(1);
    ASSERT_EQ(held.size(), 1u);
    gone.reset();
    if (restart) {
      call("stopServer");
      port = startTcpServer();
    }

    TcpClient fresh(port);
    ASSERT_TRUE(fresh.send("[\"new\"]"));
    std::vector<Value> pending = waitForCommands(1);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_NE(clientIdOf(pending[0]), clientIdOf(held[0]));
    answer(Value(clientIdOf(held[0])), "[\"answer to old\"]");
    answer(Value(clientIdOf(pending[0])), "[\"answer to new\"]");
    EXPECT_EQ(fresh.receive(17), "[\"answer to new\"]");
  }
}

TEST_F(CommandTest, FailedIteratorCreationLosesNoRequest) {
  TcpClient client(port);
  ASSERT_TRUE(client.send("[\"wait for me\"]"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  testbrowser::Host::get().failAt(testbrowser::Fault::CreateObject, 1);
  CallResult poll = call("queryForCommands");
  testbrowser::Host::get().clearFaults();
  EXPECT_TRUE(poll.threw);
  EXPECT_TRUE(poll.ok && poll.value.isVoid()) << "a raised exception answers true with void";
  EXPECT_EQ(poll.exception, "KorvelSI::queryForCommands() Can not create CommandIterator object");
  EXPECT_EQ(errorCode(), -1);
  EXPECT_EQ(errorDescription(), "Can not create CommandIterator object");

  std::vector<Value> commands = waitForCommands(1);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(requestOf(commands[0]), "[\"wait for me\"]");
  EXPECT_EQ(errorCode(), 0);
}

TEST_F(CommandTest, FailedCommandCreationKeepsTheEntryForTheNextCall) {
  TcpClient client(port);
  ASSERT_TRUE(client.send("[\"wait for me\"]"));
  CallResult poll;
  for (int i = 0; i < 2000; ++i) {
    // Only a poll that took the request is kept; the iterator is made first.
    poll = call("queryForCommands");
    ASSERT_TRUE(poll.ok);
    testbrowser::Host::get().failAt(testbrowser::Fault::CreateObject, 1);
    CallResult next = testbrowser::invoke(poll.value.asObject(), "next");
    testbrowser::Host::get().clearFaults();
    if (next.threw) {
      EXPECT_TRUE(next.ok && next.value.isVoid()) << "a raised exception answers true with void";
      EXPECT_EQ(next.exception, "CommandIterator:: Can not create command object");
      break;
    }
    ASSERT_TRUE(next.value.isVoid()) << "the fault was not hit";
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  CallResult next = testbrowser::invoke(poll.value.asObject(), "next");
  ASSERT_TRUE(next.ok) << next.exception;
  ASSERT_TRUE(next.value.isObject());
  EXPECT_EQ(requestOf(next.value), "[\"wait for me\"]");
  EXPECT_TRUE(testbrowser::invoke(poll.value.asObject(), "next").value.isVoid());
}

TEST_F(CommandTest, RequestThatCannotBeCopiedRaises) {
  TcpClient client(port);
  ASSERT_TRUE(client.send("[1]"));
  std::vector<Value> commands = waitForCommands(1);
  ASSERT_EQ(commands.size(), 1u);
  testbrowser::Host::get().failAt(testbrowser::Fault::MemAlloc, 1);
  CallResult r = testbrowser::getProperty(commands[0].asObject(), "request");
  testbrowser::Host::get().clearFaults();
  EXPECT_TRUE(r.ok && r.value.isVoid()) << "a raised exception answers true with void";
  EXPECT_TRUE(r.threw);
  EXPECT_EQ(r.exception, "Command::GetProperty: Can not allocate memory");
  EXPECT_EQ(requestOf(commands[0]), "[1]") << "the next read works";
  EXPECT_EQ(errorCode(), 0) << "the facade's error state is not touched";
}

// The facade ends with the instance while clients wait mid-request and for
// a reply: the page closes without hanging, and nothing is left alive.
TEST_F(CommandTest, InstanceEndsWhileClientsWait) {
  TcpClient waiting(port);
  ASSERT_TRUE(waiting.send("[1]"));
  ASSERT_EQ(waitForCommands(1).size(), 1u);
  TcpClient partial(port);
  ASSERT_TRUE(partial.send("[\"half"));
  TcpClient idle(port);
  ASSERT_TRUE(idle.connected());
}

}  // namespace
