// KorvelSI as page script sees it: server start and stop, the error state,
// and the checks of setCommandResult's arguments.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <thread>

#include "kvscript_fixture.h"
#include "tests/support/port_blocker.h"
#include "tests/support/wire_client.h"

using testbrowser::CallResult;
using testbrowser::Value;

namespace {

const char kInitFormPrefix[] = "KorvelSI::initServer() ";
const char kSetResultPrefix[] = "KorvelSI::setCommandResult() ";

class KorvelSITest : public KvscriptTest {
 protected:
  // The call failed with this script exception and left this description.
  void expectFailure(const CallResult& r, const std::string& prefix,
                     const std::string& description) {
    // Raised exceptions answer true with void: WebKit then shows the text.
    EXPECT_TRUE(r.ok && r.value.isVoid());
    EXPECT_TRUE(r.threw);
    EXPECT_EQ(r.exception, prefix + description);
    EXPECT_EQ(errorCode(), -1);
    EXPECT_EQ(errorDescription(), description);
  }
  // No server runs: both polling calls fail without an exception.
  void expectNoServer() {
    CallResult poll = call("queryForCommands");
    EXPECT_FALSE(poll.ok);
    EXPECT_FALSE(poll.threw) << poll.exception;
  }
};

TEST_F(KorvelSITest, StartsWithoutErrorAndKnowsItsProcess) {
  EXPECT_EQ(errorCode(), 0);
  EXPECT_EQ(errorDescription(), "OK");
  CallResult pid = testbrowser::getProperty(top, "browserProcessId");
  ASSERT_TRUE(pid.ok);
  EXPECT_EQ(pid.value.asInt(), static_cast<int32_t>(getpid()));
}

TEST_F(KorvelSITest, InitServerRejectsArgumentsThatAreNeitherPortNorName) {
  NPVariant objectVariant;
  OBJECT_TO_NPVARIANT(testbrowser::Host::get().createPageObject({}), objectVariant);
  struct Case {
    Value argument;
    const char* typeName;
  } cases[] = {
      {Value(4711.5), "double"},
      {Value(-0.5), "double"},
      // Whole, but beyond the int32 range.
      {Value(2147483648.0), "double"},
      {Value(-2147483649.0), "double"},
      {Value(std::numeric_limits<double>::quiet_NaN()), "double"},
      {Value(std::numeric_limits<double>::infinity()), "double"},
      {Value(true), "bool"},
      {Value::adopt(objectVariant), "object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typeName);
    expectFailure(call("initServer", {c.argument}), kInitFormPrefix,
                  std::string("Expecting integer port number or accepting pipe name, argument "
                              "type is ") +
                      c.typeName);
    expectNoServer();
  }
}

// WebKit hands every script number as a double: a whole one is the port
// it names, exactly as the int32 would be.
TEST_F(KorvelSITest, InitServerTakesAWholeDoubleAsItsInt32) {
  int port = testsupport::freePort();
  CallResult r = call("initServer", {Value(static_cast<double>(port))});
  ASSERT_FALSE(r.threw) << r.exception;
  EXPECT_EQ(errorCode(), 0);
  testsupport::WireClient client(port);
  EXPECT_TRUE(client.connected()) << "no server on port " << port;
  call("stopServer");

  // Whole but no port: refused as the int32 is, not for its type.
  expectFailure(call("initServer", {Value(2147483647.0)}), kInitFormPrefix,
                "Can not start server (maybe port in use)");
}

TEST_F(KorvelSITest, NegativeWholeDoubleMeansTheDefaultPortAsMinusOneDoes) {
  CallResult r = call("initServer", {Value(-1.0)});
  if (!r.threw) {
    testsupport::WireClient client(4590);
    EXPECT_TRUE(client.connected());
  } else {
    // Something else holds the default port on this machine: the failure
    // is the port's, not the argument's type.
    EXPECT_EQ(r.exception, "KorvelSI::initServer() Can not start server (maybe port in use)");
  }
}

TEST_F(KorvelSITest, TcpServerAcceptsClientsAndResetsTheErrorState) {
  call("initServer", {Value(true)});  // an earlier failure
  ASSERT_EQ(errorCode(), -1);
  int port = startTcpServer();
  EXPECT_EQ(errorCode(), 0);
  EXPECT_EQ(errorDescription(), "OK");
  testsupport::WireClient client(port);
  EXPECT_TRUE(client.connected());
}

TEST_F(KorvelSITest, SecondInitServerFailsAndTheFirstServerKeepsServing) {
  int port = startTcpServer();
  expectFailure(call("initServer", {Value(testsupport::freePort())}),
                "KorvelSI::initServer() Can not initilize ", "Server already initialized");

  testsupport::WireClient client(port);
  ASSERT_TRUE(client.send("[\"still there\"]"));
  std::vector<Value> commands = waitForCommands(1);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(requestOf(commands[0]), "[\"still there\"]");
}

TEST_F(KorvelSITest, PortInUseFailsAndAnotherPortWorksAtOnce) {
  testsupport::PortBlocker taken;
  ASSERT_GT(taken.port(), 0);
  expectFailure(call("initServer", {Value(taken.port())}), kInitFormPrefix,
                "Can not start server (maybe port in use)");
  expectNoServer();
  startTcpServer();
  EXPECT_EQ(errorCode(), 0);
}

// Ports outside 1-65535 must not start a server somewhere else.
TEST_F(KorvelSITest, PortOutOfRangeFailsLikeAPortInUse) {
  for (int port : {65536, 70000}) {
    SCOPED_TRACE(port);
    expectFailure(call("initServer", {Value(port)}), kInitFormPrefix,
                  "Can not start server (maybe port in use)");
  }
}

TEST_F(KorvelSITest, NegativePortMeansTheDefaultPort) {
  CallResult r = call("initServer", {Value(-1)});
  if (r.succeeded()) {
    testsupport::WireClient client(4590);
    EXPECT_TRUE(client.connected());
  } else {
    // Something else holds the default port on this machine.
    EXPECT_EQ(r.exception, "KorvelSI::initServer() Can not start server (maybe port in use)");
    testsupport::WireClient other(4590);
    EXPECT_TRUE(other.connected());
  }
}

// No argument, null, void, an empty name, port 0, or two arguments of any
// kind start the pipe server with the default name; a name starts it with
// that name. The accepting FIFOs go into a home folder of the test's own.
TEST_F(KorvelSITest, PipeFormsStartThePipeServerWithTheirName) {
  char home[] = "/tmp/kv_si_home_XXXXXX";
  ASSERT_NE(mkdtemp(home), nullptr);
  const char* savedHome = getenv("HOME");
  std::string saved = savedHome ? savedHome : "";
  setenv("HOME", home, 1);
  const std::string folder = std::string(home) + "/.Korvel/";
  struct Case {
    const char* name;
    std::vector<Value> args;
    const char* pipeName;
  } cases[] = {
      {"no argument", {}, "default"},
      {"null", {Value::null()}, "default"},
      {"void", {Value()}, "default"},
      {"empty name", {Value("")}, "default"},
      {"a name", {Value("kvtest")}, "kvtest"},
      {"two arguments", {Value(true), Value(4711)}, "default"},
      {"port 0", {Value(0)}, "default"},
      {"port 0 as a double", {Value(0.0)}, "default"},
      {"port -0 as a double", {Value(-0.0)}, "default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallResult r = call("initServer", c.args);
    if (!r.succeeded()) {
      ADD_FAILURE() << r.exception;
      continue;
    }
    EXPECT_EQ(errorCode(), 0);
    // The accepting thread makes the FIFOs once it runs.
    std::string fifo = folder + "kv-cr-" + c.pipeName + ".sock.1";
    for (int i = 0; i < 500 && access(fifo.c_str(), F_OK) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(access(fifo.c_str(), F_OK), 0) << fifo;
    EXPECT_TRUE(call("queryForCommands").ok);
    EXPECT_TRUE(call("stopServer").ok);
    EXPECT_NE(access(fifo.c_str(), F_OK), 0) << "left for the next case: " << fifo;
  }
  if (savedHome)
    setenv("HOME", saved.c_str(), 1);
  else
    unsetenv("HOME");
  std::error_code error;
  std::filesystem::remove_all(home, error);
  EXPECT_FALSE(error) << error.message();
}

TEST_F(KorvelSITest, PollingWithoutAServerFailsSilentlyAndKeepsTheErrorState) {
  for (int32_t before : {0, -1}) {
    SCOPED_TRACE(before);
    if (before == -1) call("initServer", {Value(true)});
    std::string description = errorDescription();
    CallResult poll = call("queryForCommands");
    CallResult answer = call("setCommandResult", {Value(1), Value("x")});
    CallResult badAnswer = call("setCommandResult", {Value("no id")});
    for (const CallResult* r : {&poll, &answer, &badAnswer}) {
      EXPECT_FALSE(r->ok);
      EXPECT_FALSE(r->threw) << r->exception;
    }
    EXPECT_EQ(errorCode(), before);
    EXPECT_EQ(errorDescription(), description);
  }
}

TEST_F(KorvelSITest, PollWithNothingPendingGivesAnEmptyIteratorAndResetsTheErrorState) {
  startTcpServer();
  call("setCommandResult", {Value("no id"), Value("x")});
  ASSERT_EQ(errorCode(), -1);
  CallResult poll = call("queryForCommands");
  ASSERT_TRUE(poll.ok) << poll.exception;
  ASSERT_TRUE(poll.value.isObject());
  for (int i = 0; i < 3; ++i) {
    CallResult next = testbrowser::invoke(poll.value.asObject(), "next");
    EXPECT_TRUE(next.ok);
    EXPECT_TRUE(next.value.isVoid());
  }
  EXPECT_EQ(errorCode(), 0);
  EXPECT_EQ(errorDescription(), "OK");
}

TEST_F(KorvelSITest, SetCommandResultChecksItsArguments) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<Value> args;
    const char* description;
  } cases[] = {
      {"no argument", {}, "Expecting clientId and response string as arguments"},
      {"one argument", {Value(1)}, "Expecting clientId and response string as arguments"},
      {"three arguments",
       {Value(1), Value("a"), Value("b")},
       "Expecting clientId and response string as arguments"},
      {"id as string", {Value("1"), Value("x")}, "Expecting clientId as first argument"},
      {"id as bool", {Value(true), Value("x")}, "Expecting clientId as first argument"},
      {"id null", {Value::null(), Value("x")}, "Expecting clientId as first argument"},
      {"id NaN", {Value(nan), Value("x")}, "Expecting clientId as first argument"},
      {"id infinite", {Value(inf), Value("x")}, "Expecting clientId as first argument"},
      {"id minus infinite", {Value(-inf), Value("x")}, "Expecting clientId as first argument"},
      {"id above 64 bits",
       {Value(9223372036854775808.0), Value("x")},
       "Expecting clientId as first argument"},
      {"id below 64 bits", {Value(-1e19), Value("x")}, "Expecting clientId as first argument"},
      {"number response", {Value(1), Value(2)}, "Expecting response string as second argument"},
      {"null response", {Value(1), Value::null()}, "Expecting response string as second argument"},
  };
  startTcpServer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectFailure(call("setCommandResult", c.args), kSetResultPrefix, c.description);
  }
}

// Accepted, and dropped: no connection can ever take it.
TEST_F(KorvelSITest, AnswerForAnIdNobodyHasSucceedsAndLeavesTheErrorState) {
  startTcpServer();
  call("setCommandResult", {Value(1)});
  ASSERT_EQ(errorCode(), -1);
  for (const Value& id :
       {Value(12345), Value(-7), Value(4294967297.0), Value(-3.7), Value(-9223372036854775808.0)}) {
    CallResult r = call("setCommandResult", {id, Value("answer")});
    EXPECT_TRUE(r.succeeded()) << r.exception;
    EXPECT_TRUE(r.value.isVoid());
  }
  EXPECT_EQ(errorCode(), -1);
  EXPECT_EQ(errorDescription(), "Expecting clientId and response string as arguments");
}

TEST_F(KorvelSITest, StopServerIsHarmlessTwiceAndWithoutAServer) {
  EXPECT_TRUE(call("stopServer").ok);
  int port = startTcpServer();
  call("initServer", {Value(true)});
  for (int i = 0; i < 2; ++i) {
    CallResult r = call("stopServer", {Value("ignored"), Value(1)});
    EXPECT_TRUE(r.succeeded());
    EXPECT_TRUE(r.value.isVoid());
  }
  EXPECT_EQ(errorCode(), -1) << "stopServer leaves the error state alone";
  expectNoServer();
  testsupport::WireClient client(port);
  EXPECT_FALSE(client.connected());
}

TEST_F(KorvelSITest, ErrorDescriptionThatCannotBeAllocatedRaisesAndKeepsTheState) {
  call("initServer", {Value(true)});
  testbrowser::Host::get().failAt(testbrowser::Fault::MemAlloc, 1);
  CallResult r = testbrowser::getProperty(top, "errorDescription");
  testbrowser::Host::get().clearFaults();
  EXPECT_TRUE(r.ok && r.value.isVoid()) << "a raised exception answers true with void";
  EXPECT_TRUE(r.threw);
  EXPECT_EQ(r.exception, "KorvelSI::getErrorDescription() Can not allocate memory");
  EXPECT_EQ(errorCode(), -1);
  EXPECT_EQ(errorDescription(),
            "Expecting integer port number or accepting pipe name, argument type is bool");
}

}  // namespace
