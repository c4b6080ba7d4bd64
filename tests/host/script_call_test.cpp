// Calls as page script makes them, against the fixture plug-in: results
// adopted by the caller, exceptions captured per call, names the object
// lacks never reaching its Invoke or GetProperty.
#include <string>
#include <vector>

#include "host_test_fixture.h"

namespace hosttest {
namespace {

using testbrowser::CallResult;
using testbrowser::Value;

using ScriptCallTest = FixturePluginTest;

TEST_F(ScriptCallTest, ValuesMakeTheRoundTripThroughThePlugin) {
  NPObject* page = host.createPageObject({});
  struct Case {
    const char* what;
    Value value;
  } cases[] = {
      {"null", Value::null()},
      {"true", Value(true)},
      {"int", Value(int32_t(-7))},
      {"double", Value(2.5)},
      {"string", Value("korvel")},
      {"empty string", Value("")},
      {"zero byte", Value(std::string("a\0b", 3))},
      {"object", Value::object(page)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CallResult r = testbrowser::invoke(top, "echo", {c.value});
    ASSERT_TRUE(r.ok) << r.exception;
    EXPECT_FALSE(r.threw);
    EXPECT_EQ(c.value.type(), r.value.type());
    EXPECT_EQ(c.value.asString(), r.value.asString());
    EXPECT_EQ(c.value.asInt(), r.value.asInt());
    EXPECT_EQ(c.value.asDouble(), r.value.asDouble());
    EXPECT_EQ(c.value.asObject(), r.value.asObject());
  }
  npn->releaseobject(page);
}

// As in Gecko, an exception the plug-in raised reaches the page whether the
// call answered true (as the plug-ins do, for WebKit) or false.
TEST_F(ScriptCallTest, AnExceptionIsRaisedAfterATrueAnswerToo) {
  CallResult raised = testbrowser::invoke(top, "raise", {Value("raise: after true")});
  EXPECT_TRUE(raised.ok);
  EXPECT_TRUE(raised.value.isVoid());
  EXPECT_TRUE(raised.threw);
  EXPECT_FALSE(raised.succeeded());
  EXPECT_EQ("raise: after true", raised.exception);
  CallResult failed = testbrowser::invoke(top, "fail", {Value("fail: after false")});
  EXPECT_FALSE(failed.ok);
  EXPECT_TRUE(failed.threw);
  EXPECT_EQ("fail: after false", failed.exception);
}

TEST_F(ScriptCallTest, AnExceptionBelongsToTheCallThatRaisedIt) {
  CallResult failed = testbrowser::invoke(top, "fail", {Value("fail: 100% wrong")});
  EXPECT_FALSE(failed.ok);
  EXPECT_TRUE(failed.threw);
  EXPECT_EQ("fail: 100% wrong", failed.exception);
  EXPECT_TRUE(host.exceptionPending());
  EXPECT_EQ("fail: 100% wrong", host.lastException());

  CallResult next = testbrowser::invoke(top, "echo", {Value(int32_t(1))});
  EXPECT_TRUE(next.ok);
  EXPECT_FALSE(next.threw);
  EXPECT_EQ("", next.exception);
  EXPECT_FALSE(host.exceptionPending());
}

TEST_F(ScriptCallTest, SetExceptionWithoutMessageRaisesNothing) {
  npn->setexception(top, nullptr);
  EXPECT_FALSE(host.exceptionPending());
  npn->setexception(nullptr, "raised on no object");
  EXPECT_EQ("raised on no object", host.lastException());
}

TEST_F(ScriptCallTest, NamesTheObjectLacksAreNotCalled) {
  CallResult method = testbrowser::invoke(top, "noSuchMethod");
  EXPECT_FALSE(method.ok);
  EXPECT_TRUE(method.missing);
  EXPECT_FALSE(method.threw);

  CallResult property = testbrowser::getProperty(top, "noSuchProperty");
  EXPECT_TRUE(property.ok) << "script reads it as undefined";
  EXPECT_TRUE(property.missing);
  EXPECT_TRUE(property.value.isVoid());

  EXPECT_TRUE(testbrowser::setProperty(top, "noSuchProperty", Value(true)).missing);
  EXPECT_TRUE(testbrowser::invokeDefault(top).missing) << "the fixture's class has no entry";
}

TEST_F(ScriptCallTest, PropertiesAreReadAndWrittenThroughTheClass) {
  EXPECT_EQ(0, testbrowser::getProperty(top, "count").value.asInt());
  EXPECT_TRUE(testbrowser::setProperty(top, "count", Value(int32_t(5))).ok);
  EXPECT_FALSE(testbrowser::setProperty(top, "count", Value("five")).ok);
  CallResult r = testbrowser::getProperty(top, "count");
  EXPECT_TRUE(r.ok);
  EXPECT_FALSE(r.missing);
  EXPECT_EQ(5, r.value.asInt());
}

TEST_F(ScriptCallTest, ConstructAndCreatedObjectsBelongToTheCaller) {
  CallResult made = testbrowser::construct(top);
  ASSERT_TRUE(made.ok);
  ASSERT_TRUE(made.value.isObject());
  EXPECT_EQ(1u, host.referenceCount(made.value.asObject()));
  CallResult another = testbrowser::invoke(made.value.asObject(), "makeObject");
  ASSERT_TRUE(another.ok);
  EXPECT_NE(made.value.asObject(), another.value.asObject());
  EXPECT_EQ(3u, host.ledger().liveObjects) << "top, and the two made";
}

TEST_F(ScriptCallTest, ThePluginReachesPageObjectsAndTheWindow) {
  NPObject* node = host.createPageObject({{"path", Value("/tmp/a")}});
  CallResult path = testbrowser::invoke(top, "read", {Value::object(node), Value("path")});
  EXPECT_EQ("/tmp/a", path.value.asString());
  CallResult has = testbrowser::invoke(top, "has", {Value::object(node), Value("isDir")});
  EXPECT_TRUE(has.ok);
  EXPECT_FALSE(has.value.asBool());
  npn->releaseobject(node);

  host.setLocalStorage("k", "v");
  CallResult window = testbrowser::invoke(top, "window");
  ASSERT_TRUE(window.ok) << window.exception;
  EXPECT_EQ(host.window(), window.value.asObject());
  CallResult storage = testbrowser::invoke(top, "read", {window.value, Value("localStorage")});
  CallResult item = testbrowser::invoke(top, "call", {storage.value, Value("getItem"), Value("k")});
  EXPECT_EQ("v", item.value.asString()) << item.exception;
}

TEST_F(ScriptCallTest, FaultsArmedForThePluginReachItsFailurePaths) {
  host.failAt(testbrowser::Fault::MemAlloc, 1);
  CallResult echo = testbrowser::invoke(top, "echo", {Value("x")});
  EXPECT_FALSE(echo.ok);
  EXPECT_EQ("fixture: out of memory", echo.exception);

  host.failAt(testbrowser::Fault::CreateObject, 1);
  EXPECT_EQ("makeObject: no object", testbrowser::invoke(top, "makeObject").exception);

  host.failAt(testbrowser::Fault::WindowObject, 1);
  EXPECT_EQ("window: error 1", testbrowser::invoke(top, "window").exception);
}

TEST_F(ScriptCallTest, PluginFaultsShowInTheReport) {
  // A string result that is not host memory: the free is refused and counted.
  EXPECT_TRUE(testbrowser::invoke(top, "foreignString").ok);
  EXPECT_EQ(1u, host.ledger().foreignFrees);
  // A C++ exception thrown out of the plug-in: the call fails, the host survives.
  EXPECT_FALSE(testbrowser::invoke(top, "throwCpp").ok);
  EXPECT_EQ(1u, host.ledger().escapedExceptions);
  EXPECT_FALSE(host.ledger().clean());
  host.clearLedgerErrors();
}

TEST_F(ScriptCallTest, CallsOnObjectsNoLongerAliveFailQuietly) {
  NPObject* gone = nullptr;
  {
    CallResult made = testbrowser::invoke(top, "makeObject");
    gone = made.value.asObject();
  }
  EXPECT_FALSE(testbrowser::hasMethod(gone, "echo"));
  EXPECT_FALSE(testbrowser::invoke(gone, "echo", {Value(true)}).ok);
  EXPECT_FALSE(testbrowser::getProperty(gone, "count").ok);
  EXPECT_FALSE(testbrowser::invoke(nullptr, "echo").ok);
}

}  // namespace
}  // namespace hosttest
