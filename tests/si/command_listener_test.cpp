// setCommandListener through the test browser: the page function is called on
// the page thread (here the test's) through NPN_PluginThreadAsyncCall when
// requests arrive, one queued call at a time, never after stopServer, a new
// listener, NPP_Destroy or the library's unload; and a browser without the
// call gets an exception while polling goes on.
#include <npfunctions.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kvscript_fixture.h"
#include "tcp_client.h"

using testbrowser::CallResult;
using testbrowser::Value;

namespace {

const char kListenerPrefix[] = "KorvelSI::setCommandListener() ";
const char kNoAsyncCall[] =
    "The browser does not offer NPN_PluginThreadAsyncCall; poll with queryForCommands";

// A page function: counts its calls and runs what the test gives it.
struct PageFunction : NPObject {
  int calls = 0;
  std::function<void()> body;

  static NPObject* allocate(NPP, NPClass*) { return new PageFunction(); }
  static void deallocate(NPObject* object) { delete static_cast<PageFunction*>(object); }
  static bool invokeDefault(NPObject* object, const NPVariant*, uint32_t, NPVariant* result) {
    auto* self = static_cast<PageFunction*>(object);
    ++self->calls;
    if (self->body) self->body();
    VOID_TO_NPVARIANT(*result);
    return true;
  }
  static NPClass sClass;
};

NPClass PageFunction::sClass = {NP_CLASS_STRUCT_VERSION,
                                &PageFunction::allocate,
                                &PageFunction::deallocate,
                                nullptr,
                                nullptr,
                                nullptr,
                                &PageFunction::invokeDefault,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr};

class CommandListenerTest : public KvscriptTest {
 protected:
  // A new page function, held by the returned value.
  Value newFunction(PageFunction** function) {
    NPObject* object = testbrowser::Host::get().functions()->createobject(npp(), &PageFunction::sClass);
    *function = static_cast<PageFunction*>(object);
    NPVariant variant;
    OBJECT_TO_NPVARIANT(object, variant);
    return Value::adopt(variant);
  }

  // Answers every waiting request with its own text; how many.
  size_t answerAll() {
    CallResult poll = call("queryForCommands");
    EXPECT_TRUE(poll.succeeded()) << poll.exception;
    size_t answered = 0;
    for (Value& command : drain(poll.value)) {
      call("setCommandResult", {Value(clientIdOf(command)), Value(requestOf(command))});
      ++answered;
    }
    return answered;
  }

  // Waits for the browser's queue and runs it: the page thread's turn.
  size_t runQueuedCalls(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    testbrowser::Host::get().waitForAsyncCalls(wait);
    return testbrowser::Host::get().runAsyncCalls();
  }

  size_t queued() { return testbrowser::Host::get().pendingAsyncCalls(); }
};

TEST_F(CommandListenerTest, IsCalledWhenARequestArrivesWithNoPollRunning) {
  int port = startTcpServer();
  PageFunction* listener = nullptr;
  Value function = newFunction(&listener);
  size_t answered = 0;
  listener->body = [&] { answered += answerAll(); };
  CallResult set = call("setCommandListener", {function});
  ASSERT_TRUE(set.succeeded()) << set.exception;
  EXPECT_EQ(queued(), 0u) << "nothing waits yet";

  TcpClient client(port);
  for (int i = 0; i < 3; ++i) {
    std::string request = "[" + std::to_string(i) + "]";
    ASSERT_TRUE(client.send(request));
    EXPECT_EQ(runQueuedCalls(), 1u);
    EXPECT_EQ(client.receive(request.size()), request);
  }
  EXPECT_EQ(listener->calls, 3);
  EXPECT_EQ(answered, 3u);
}

TEST_F(CommandListenerTest, ABurstQueuesOneCallAtATime) {
  int port = startTcpServer();
  PageFunction* listener = nullptr;
  Value function = newFunction(&listener);
  size_t answered = 0;
  listener->body = [&] { answered += answerAll(); };
  ASSERT_TRUE(call("setCommandListener", {function}).succeeded());

  constexpr int kClients = 64;
  std::vector<std::unique_ptr<TcpClient>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<TcpClient>(port));
    ASSERT_TRUE(clients.back()->send("{\"n\":" + std::to_string(100 + i) + "}"));
  }
  // Nothing drains while the requests come in: they share one queued call.
  ASSERT_TRUE(testbrowser::Host::get().waitForAsyncCalls(std::chrono::seconds(10)));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(queued(), 1u);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (answered < kClients && std::chrono::steady_clock::now() < deadline) {
    EXPECT_LE(queued(), 1u);
    runQueuedCalls(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(answered, static_cast<size_t>(kClients));
  EXPECT_LE(listener->calls, kClients);
  for (int i = 0; i < kClients; ++i) EXPECT_EQ(clients[i]->receive(9), "{\"n\":" + std::to_string(100 + i) + "}");
}

TEST_F(CommandListenerTest, ListenerSetWhileRequestsWaitIsCalledAtOnce) {
  int port = startTcpServer();
  TcpClient client(port);
  ASSERT_TRUE(client.send("[1]"));
  // The request is filed, and nobody was told of it: no listener yet.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  PageFunction* listener = nullptr;
  Value function = newFunction(&listener);
  listener->body = [&] { answerAll(); };
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(call("setCommandListener", {function}).succeeded());
  while (listener->calls == 0 && std::chrono::steady_clock::now() < deadline)
    runQueuedCalls(std::chrono::milliseconds(100));
  EXPECT_EQ(listener->calls, 1);
  EXPECT_EQ(client.receive(3), "[1]");
}

// A call queued for the listener in place, then one of these: the call runs
// and does nothing. Polling still finds the request.
TEST_F(CommandListenerTest, QueuedCallDoesNothingOnceTheListenerIsUntied) {
  struct Case {
    const char* name;
    std::vector<Value> listenerArgs;  // empty: stopServer instead
    bool replaced;
  } cases[] = {
      {"setCommandListener(null)", {Value::null()}, false},
      {"setCommandListener(undefined)", {Value()}, false},
      {"another listener", {}, true},
      {"stopServer", {}, false},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int port = startTcpServer();
    PageFunction* listener = nullptr;
    PageFunction* other = nullptr;
    Value function = newFunction(&listener);
    Value otherFunction = newFunction(&other);
    ASSERT_TRUE(call("setCommandListener", {function}).succeeded());
    TcpClient client(port);
    ASSERT_TRUE(client.send("[7]"));
    ASSERT_TRUE(testbrowser::Host::get().waitForAsyncCalls(std::chrono::seconds(10)));
    if (c.replaced) {
      EXPECT_TRUE(call("setCommandListener", {otherFunction}).succeeded());
    } else if (!c.listenerArgs.empty()) {
      EXPECT_TRUE(call("setCommandListener", c.listenerArgs).succeeded());
    } else {
      call("stopServer");
    }
    bool serverRuns = c.replaced || !c.listenerArgs.empty();
    runQueuedCalls(std::chrono::milliseconds(0));
    // The replacement hears of the waiting request through a call of its own.
    runQueuedCalls(std::chrono::milliseconds(0));
    EXPECT_EQ(listener->calls, 0);
    EXPECT_EQ(other->calls, c.replaced ? 1 : 0);
    if (serverRuns && !c.replaced) {
      EXPECT_EQ(waitForCommands(1).size(), 1u);
    }
    call("setCommandListener", {Value::null()});
    call("stopServer");
  }
}

TEST_F(CommandListenerTest, KeepsItsListenerAcrossARestartOfTheServer) {
  PageFunction* listener = nullptr;
  Value function = newFunction(&listener);
  listener->body = [&] { answerAll(); };
  // Set before any server runs: it applies to the next one.
  ASSERT_TRUE(call("setCommandListener", {function}).succeeded());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    int port = startTcpServer();
    TcpClient client(port);
    ASSERT_TRUE(client.send("[3]"));
    EXPECT_EQ(runQueuedCalls(), 1u);
    EXPECT_EQ(client.receive(3), "[3]");
    call("stopServer");
  }
  EXPECT_EQ(listener->calls, 2);
}

TEST_F(CommandListenerTest, ChecksItsArgument) {
  struct Case {
    std::vector<Value> args;
    const char* description;
  } cases[] = {
      {{}, "Expecting a function or null as argument"},
      {{Value(5)}, "Expecting a function or null as argument, argument type is int32"},
      {{Value("drain")}, "Expecting a function or null as argument, argument type is string"},
      {{Value(true)}, "Expecting a function or null as argument, argument type is bool"},
      {{Value::null(), Value::null()}, "Expecting a function or null as argument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    CallResult r = call("setCommandListener", c.args);
    EXPECT_TRUE(r.threw);
    EXPECT_EQ(r.exception, std::string(kListenerPrefix) + c.description);
    EXPECT_EQ(errorCode(), -1);
    EXPECT_EQ(errorDescription(), c.description);
  }
}

// A browser whose table lacks the call: the library is bound again with a
// copy of the host's table that is too short, too old or has the entry empty.
TEST_F(CommandListenerTest, BrowserWithoutTheCallGetsAnExceptionAndPollingWorks) {
  using Initialize = NPError (*)(NPNetscapeFuncs*, NPPluginFuncs*);
  auto initialize = reinterpret_cast<Initialize>(library().symbol("NP_Initialize"));
  ASSERT_NE(initialize, nullptr);
  const NPNetscapeFuncs full = *testbrowser::Host::get().functions();
  struct Case {
    const char* name;
    std::function<void(NPNetscapeFuncs&)> change;
  } cases[] = {
      {"minor version 18", [](NPNetscapeFuncs& t) { t.version = 18; }},
      {"table ends before the entry",
       [](NPNetscapeFuncs& t) { t.size = offsetof(NPNetscapeFuncs, pluginthreadasynccall); }},
      {"entry empty", [](NPNetscapeFuncs& t) { t.pluginthreadasynccall = nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NPNetscapeFuncs table = full;
    c.change(table);
    NPPluginFuncs plugin{};
    plugin.size = sizeof plugin;
    ASSERT_EQ(initialize(&table, &plugin), NPERR_NO_ERROR);
    PageFunction* listener = nullptr;
    Value function = newFunction(&listener);
    CallResult r = call("setCommandListener", {function});
    EXPECT_TRUE(r.threw);
    EXPECT_EQ(r.exception, std::string(kListenerPrefix) + kNoAsyncCall);
    EXPECT_EQ(errorDescription(), kNoAsyncCall);
    EXPECT_TRUE(call("setCommandListener", {Value::null()}).succeeded()) << "removing needs no call";
    int port = startTcpServer();
    TcpClient client(port);
    ASSERT_TRUE(client.send("[5]"));
    std::vector<Value> commands = waitForCommands(1);
    ASSERT_EQ(commands.size(), 1u);
    call("setCommandResult", {Value(clientIdOf(commands[0])), Value("[6]")});
    EXPECT_EQ(client.receive(3), "[6]");
    EXPECT_EQ(listener->calls, 0);
    call("stopServer");
    NPNetscapeFuncs restored = full;
    ASSERT_EQ(initialize(&restored, &plugin), NPERR_NO_ERROR);
  }
}

// Requests keep arriving from many clients while the page stops and starts
// the server and finally goes away: under AddressSanitizer any call that
// touched what teardown freed, or a host call with the destroyed instance,
// fails the run.
TEST_F(CommandListenerTest, RequestsArrivingDuringStopServerAndNPPDestroy) {
  PageFunction* listener = nullptr;
  Value function = newFunction(&listener);
  listener->body = [&] {
    if (top) answerAll();
  };
  ASSERT_TRUE(call("setCommandListener", {function}).succeeded());
  std::atomic<int> port{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> clients;
  for (int i = 0; i < 8; ++i) {
    clients.emplace_back([&] {
      while (!stop) {
        int p = port;
        if (p == 0) {
          std::this_thread::yield();
          continue;
        }
        TcpClient client(p);
        for (int r = 0; r < 20 && client.connected() && !stop; ++r) {
          if (!client.send("[0]") || client.receive(3) != "[0]") break;
        }
      }
    });
  }
  for (int round = 0; round < 5; ++round) {
    port = startTcpServer();
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
    while (std::chrono::steady_clock::now() < until) runQueuedCalls(std::chrono::milliseconds(5));
    // Stopped with calls queued and requests on their way.
    call("stopServer");
    runQueuedCalls(std::chrono::milliseconds(0));
  }
  port = startTcpServer();
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
  while (std::chrono::steady_clock::now() < until) runQueuedCalls(std::chrono::milliseconds(5));
  // The page keeps the top object past NPP_Destroy: the server still runs
  // and requests still arrive, but nothing may be queued for the instance.
  Value kept = Value::object(top);
  destroyInstance();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(queued(), 0u);
  runQueuedCalls(std::chrono::milliseconds(0));
  int before = listener->calls;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  runQueuedCalls(std::chrono::milliseconds(0));
  EXPECT_EQ(listener->calls, before);
  stop = true;
  kept = Value();  // the last reference: the server stops
  for (auto& client : clients) client.join();
}

// A browser that neither drops the calls of a destroyed instance nor those of
// an unloaded library: the calls are kept here and run after both.
using KeptCalls = std::vector<std::pair<void (*)(void*), void*>>;
std::mutex g_keptLock;
KeptCalls g_keptCalls;  // guarded by g_keptLock
void keepCall(NPP, void (*function)(void*), void* userData) {
  std::lock_guard<std::mutex> guard(g_keptLock);
  g_keptCalls.emplace_back(function, userData);
}
KeptCalls keptCalls() {
  std::lock_guard<std::mutex> guard(g_keptLock);
  return g_keptCalls;
}

TEST_F(CommandListenerTest, CallRunAfterNPPDestroyAndUnloadDoesNothing) {
  using Initialize = NPError (*)(NPNetscapeFuncs*, NPPluginFuncs*);
  auto initialize = reinterpret_cast<Initialize>(library().symbol("NP_Initialize"));
  NPNetscapeFuncs table = *testbrowser::Host::get().functions();
  table.pluginthreadasynccall = keepCall;
  NPPluginFuncs plugin{};
  plugin.size = sizeof plugin;
  ASSERT_EQ(initialize(&table, &plugin), NPERR_NO_ERROR);

  PageFunction* listener = nullptr;
  Value function = newFunction(&listener);
  ASSERT_TRUE(call("setCommandListener", {function}).succeeded());
  int port = startTcpServer();
  TcpClient client(port);
  ASSERT_TRUE(client.send("[1]"));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (keptCalls().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(keptCalls().size(), 1u);
  function = Value();
  destroyInstance();
  // The page function is gone with the page: a call that reached it would
  // touch freed memory.
  KeptCalls kept = keptCalls();
  for (auto& [run, data] : kept) run(data);
  NPNetscapeFuncs restored = *testbrowser::Host::get().functions();
  ASSERT_EQ(initialize(&restored, &plugin), NPERR_NO_ERROR);
  // TearDown unloads the library; the call runs once more after that.
  TearDown();
  for (auto& [run, data] : kept) run(data);
  std::lock_guard<std::mutex> guard(g_keptLock);
  g_keptCalls.clear();
}

}  // namespace
