#include "kvscript_fixture.h"

#include <chrono>
#include <thread>

#include "tcp_client.h"

using testbrowser::Value;

void KvscriptTest::SetUp() {
  std::string error;
  m_library = testbrowser::Library::load(KV_KVSCRIPT_PATH, &error);
  ASSERT_TRUE(m_library) << error;
  m_instance =
      std::make_unique<testbrowser::Instance>(*m_library, "application/x-korvel-si-plugin");
  ASSERT_EQ(m_instance->newError(), NPERR_NO_ERROR);
  m_instance->setWindow(true);
  top = m_instance->scriptable();
  ASSERT_NE(top, nullptr);
}

void KvscriptTest::TearDown() {
  testbrowser::Host::get().clearFaults();
  // Destroying the instance ends the facade, and with it any running server.
  m_instance.reset();
  m_library.reset();
  testbrowser::LeakReport report = testbrowser::Host::get().ledger();
  EXPECT_TRUE(report.clean()) << report.describe();
}

NPP KvscriptTest::npp() { return m_instance ? m_instance->npp() : nullptr; }

void KvscriptTest::destroyInstance() {
  m_instance.reset();
  top = nullptr;
}

testbrowser::CallResult KvscriptTest::call(const std::string& method,
                                           const std::vector<Value>& args) {
  return testbrowser::invoke(top, method, args);
}

int32_t KvscriptTest::errorCode() {
  testbrowser::CallResult r = testbrowser::getProperty(top, "errorCode");
  EXPECT_TRUE(r.ok && r.value.isInt());
  return r.value.isInt() ? r.value.asInt() : 12345;
}

std::string KvscriptTest::errorDescription() {
  testbrowser::CallResult r = testbrowser::getProperty(top, "errorDescription");
  EXPECT_TRUE(r.ok && r.value.isString());
  return r.value.isString() ? r.value.asString() : "<not a string>";
}

int KvscriptTest::startTcpServer() {
  // Another process may take the free port first; try a few.
  for (int attempt = 0; attempt < 5; ++attempt) {
    int port = freeLoopbackPort();
    if (call("initServer", {Value(port)}).succeeded()) return port;
  }
  ADD_FAILURE() << "no TCP server could be started";
  return -1;
}

std::vector<Value> KvscriptTest::drain(const Value& iterator) {
  std::vector<Value> commands;
  if (!iterator.isObject()) return commands;
  for (;;) {
    testbrowser::CallResult next = testbrowser::invoke(iterator.asObject(), "next");
    EXPECT_TRUE(next.ok) << next.exception;
    if (!next.ok || !next.value.isObject()) break;
    commands.push_back(next.value);
  }
  return commands;
}

std::vector<Value> KvscriptTest::waitForCommands(size_t count) {
  std::vector<Value> commands;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (commands.size() < count && std::chrono::steady_clock::now() < deadline) {
    testbrowser::CallResult poll = call("queryForCommands");
    EXPECT_TRUE(poll.ok) << poll.exception;
    if (!poll.ok) break;
    for (Value& command : drain(poll.value)) commands.push_back(command);
    if (commands.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(commands.size(), count);
  return commands;
}

int32_t KvscriptTest::clientIdOf(const Value& command) {
  testbrowser::CallResult r = testbrowser::getProperty(command.asObject(), "clientId");
  EXPECT_TRUE(r.ok && r.value.isInt());
  return r.value.isInt() ? r.value.asInt() : 0;
}

std::string KvscriptTest::requestOf(const Value& command) {
  testbrowser::CallResult r = testbrowser::getProperty(command.asObject(), "request");
  EXPECT_TRUE(r.ok && r.value.isString()) << r.exception;
  return r.value.isString() ? r.value.asString() : std::string();
}
