#include "tests/fileio/kvfiles_fixture.h"

#include <cstdlib>

namespace kvfiles {

void KvfilesTest::SetUp() {
  testbrowser::Host& host = testbrowser::Host::get();
  host.clearFaults();
  host.clearLocalStorage();
  m_logPath = m_logDir / "korvel.log";
  // Read by the plug-in on every log call; the macOS variant always writes,
  // the Linux one when KORVEL_LOG says so.
  ::setenv("KORVEL_LOGPATH", m_logPath.c_str(), 1);
  ::setenv("KORVEL_LOG", "on", 1);
  m_openDescriptors = texttree::openDescriptorCount();

  std::string error;
  // The same tests run on the Linux deliverable and on the macOS entry set.
  const char* path = std::getenv("KV_KVFILES_UNDER_TEST");
  m_library = testbrowser::Library::load(path != nullptr ? path : KV_KVFILES_PATH, &error);
  ASSERT_TRUE(m_library) << error;
  m_instance = std::make_unique<testbrowser::Instance>(*m_library, "application/x-korvel-plugin");
  ASSERT_EQ(NPERR_NO_ERROR, m_instance->newError());
  m_instance->setWindow(false);
  m_top = m_instance->scriptable();
  ASSERT_NE(nullptr, m_top);
}

void KvfilesTest::TearDown() {
  testbrowser::Host& host = testbrowser::Host::get();
  host.clearFaults();
  m_top = nullptr;
  m_instance.reset();
  m_library.reset();
  testbrowser::LeakReport report = host.ledger();
  EXPECT_TRUE(report.clean()) << report.describe();
  // Nothing the plug-in opened may outlive the call that opened it.
  EXPECT_EQ(m_openDescriptors, texttree::openDescriptorCount());
}

CallResult KvfilesTest::call(const std::string& method, const std::vector<Value>& args) {
  return testbrowser::invoke(m_top, method, args);
}

Value KvfilesTest::node(const std::string& path) {
  CallResult r = call("openNode", {Value(path)});
  EXPECT_TRUE(r.ok) << path << ": " << r.exception;
  EXPECT_TRUE(r.value.isObject()) << path;
  return r.value;
}

std::string KvfilesTest::text(const Value& object, const std::string& property) {
  if (!object.isObject()) return std::string();
  CallResult r = testbrowser::getProperty(object.asObject(), property);
  EXPECT_TRUE(r.ok) << property << ": " << r.exception;
  EXPECT_TRUE(r.value.isString()) << property;
  return r.value.isString() ? r.value.asString() : std::string();
}

bool KvfilesTest::flag(const Value& object, const std::string& property) {
  if (!object.isObject()) return false;
  CallResult r = testbrowser::getProperty(object.asObject(), property);
  EXPECT_TRUE(r.ok) << property << ": " << r.exception;
  EXPECT_TRUE(r.value.isBool()) << property;
  return r.value.isBool() && r.value.asBool();
}

Value KvfilesTest::pageObject(const std::map<std::string, Value>& properties) {
  testbrowser::Host& host = testbrowser::Host::get();
  NPObject* object = host.createPageObject(properties);
  Value value = Value::object(object);
  host.functions()->releaseobject(object);  // the value holds its own reference
  return value;
}

Value KvfilesTest::pageNode(const std::string& path, bool exists, bool isDir) {
  return pageObject({{"path", Value(path)}, {"exists", Value(exists)}, {"isDir", Value(isDir)}});
}

std::string KvfilesTest::log() const { return texttree::readBytes(m_logPath); }

::testing::AssertionResult failsWith(const CallResult& result, const std::string& message) {
  if (!result.threw && result.ok)
    return ::testing::AssertionFailure() << "succeeded; expected [" << message << "]";
  if (!result.threw)
    return ::testing::AssertionFailure()
           << "failed without exception; expected [" << message << "]";
  // A raised exception answers true with a void result, so that WebKit
  // shows its text; Gecko shows it after either answer.
  if (!result.ok || !result.value.isVoid())
    return ::testing::AssertionFailure()
           << "raised [" << result.exception << "] but answered "
           << (result.ok ? "true with a value" : "false") << "; expected true with void";
  if (result.exception != message)
    return ::testing::AssertionFailure()
           << "raised [" << result.exception << "]; expected [" << message << "]";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult succeedsVoid(const CallResult& result) {
  if (!result.ok) return ::testing::AssertionFailure() << "failed: [" << result.exception << "]";
  if (result.threw)
    return ::testing::AssertionFailure() << "raised [" << result.exception << "] on success";
  if (!result.value.isVoid()) return ::testing::AssertionFailure() << "result is not void";
  return ::testing::AssertionSuccess();
}

}  // namespace kvfiles
