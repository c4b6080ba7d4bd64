// The shared dispatch functions and ConstructablePluginObject, with kinds
// created through the host as a plug-in creates them.
#include <stdexcept>

#include "frame_fixture.h"
#include "plugin/constructable_plugin_object.h"
#include "plugin/log.h"

namespace {

using testbrowser::Host;

// A kind whose operations throw, as a facade might on a bug or on memory
// exhaustion.
class ThrowingObject : public ScriptablePluginObjectBase {
 public:
  explicit ThrowingObject(NPP npp) : ScriptablePluginObjectBase(npp) {}
  bool HasMethod(NPIdentifier) override { return true; }
  bool Invoke(NPIdentifier, const NPVariant*, uint32_t, NPVariant*) override {
    throw std::runtime_error("boom");
  }
  bool HasProperty(NPIdentifier) override { return true; }
  bool GetProperty(NPIdentifier, NPVariant*) override { throw 42; }
  bool Construct(const NPVariant*, uint32_t, NPVariant*) override { throw std::bad_alloc(); }
};

KV_DECLARE_NPCLASS(ThrowingObject);
NPObject* AllocateThrowingObject(NPP npp, NPClass*) { return new ThrowingObject(npp); }
KV_DEFINE_NPCLASS(ThrowingObject);

// A kind whose operations raise a script exception and answer false, as the
// facades do on refused arguments, or answer false silently ("quiet").
class RaisingObject : public ScriptablePluginObjectBase {
 public:
  explicit RaisingObject(NPP npp) : ScriptablePluginObjectBase(npp) {}
  bool HasMethod(NPIdentifier) override { return true; }
  bool Invoke(NPIdentifier name, const NPVariant*, uint32_t, NPVariant* result) override {
    return fail(name, result);
  }
  bool InvokeDefault(const NPVariant*, uint32_t, NPVariant* result) override {
    return fail(nullptr, result);
  }
  bool HasProperty(NPIdentifier) override { return true; }
  bool GetProperty(NPIdentifier name, NPVariant* result) override { return fail(name, result); }
  bool SetProperty(NPIdentifier name, const NPVariant*) override { return fail(name, nullptr); }
  bool Construct(const NPVariant*, uint32_t, NPVariant* result) override {
    return fail(nullptr, result);
  }

 private:
  bool fail(NPIdentifier name, NPVariant* result) {
    // A half-made result must not reach the page.
    if (result != nullptr) INT32_TO_NPVARIANT(99, *result);
    if (name != NPN_GetStringIdentifier("quiet")) __exc(m_npp, "RaisingObject: refused");
    return false;
  }
};

KV_DECLARE_NPCLASS(RaisingObject);
NPObject* AllocateRaisingObject(NPP npp, NPClass*) { return new RaisingObject(npp); }
KV_DEFINE_NPCLASS(RaisingObject);

using ObjectBaseTest = plugintest::FrameTest;

// WebKit shows a plug-in's message only after a true answer; after false it
// throws its own "Error calling method on NPObject.". So an operation that
// raised answers true with void, and only a silent failure stays false.
TEST_F(ObjectBaseTest, AnOperationThatRaisedAnswersTrueWithVoid) {
  NPObject* object = NPN_CreateObject(npp(), &sRaisingObject_NPClass);
  ASSERT_NE(nullptr, object);
  struct Case {
    const char* label;
    testbrowser::CallResult (*call)(NPObject*);
    bool raises;
  };
  const Case cases[] = {
      {"Invoke", [](NPObject* o) { return testbrowser::invoke(o, "method"); }, true},
      {"InvokeDefault", [](NPObject* o) { return testbrowser::invokeDefault(o); }, true},
      {"GetProperty", [](NPObject* o) { return testbrowser::getProperty(o, "property"); }, true},
      {"SetProperty",
       [](NPObject* o) { return testbrowser::setProperty(o, "property", testbrowser::Value(1)); },
       true},
      {"Construct", [](NPObject* o) { return testbrowser::construct(o); }, true},
      {"Invoke, silent", [](NPObject* o) { return testbrowser::invoke(o, "quiet"); }, false},
      {"GetProperty, silent", [](NPObject* o) { return testbrowser::getProperty(o, "quiet"); },
       false},
      {"SetProperty, silent",
       [](NPObject* o) { return testbrowser::setProperty(o, "quiet", testbrowser::Value(1)); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ::testing::internal::CaptureStderr();
    testbrowser::CallResult result = c.call(object);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.raises, result.threw);
    EXPECT_EQ(c.raises, result.ok);
    if (c.raises) {
      EXPECT_EQ("RaisingObject: refused", result.exception);
      EXPECT_TRUE(result.value.isVoid()) << "the half-made result is replaced";
    }
  }
  NPN_ReleaseObject(object);
}

// Without a window object __exc raises nothing, so the answer stays false.
TEST_F(ObjectBaseTest, AnExceptionThatCouldNotBeRaisedLeavesTheAnswerFalse) {
  NPObject* object = NPN_CreateObject(npp(), &sRaisingObject_NPClass);
  ASSERT_NE(nullptr, object);
  Host::get().failAt(testbrowser::Fault::WindowObject, 1);
  ::testing::internal::CaptureStderr();
  testbrowser::CallResult result = testbrowser::invoke(object, "method");
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(result.threw);
  EXPECT_FALSE(result.ok);
  NPN_ReleaseObject(object);
}

TEST_F(ObjectBaseTest, ExceptionsStopAtTheDispatchFunctions) {
  NPObject* object = NPN_CreateObject(npp(), &sThrowingObject_NPClass);
  ASSERT_NE(nullptr, object);
  struct Case {
    const char* label;
    testbrowser::CallResult (*call)(NPObject*);
    const char* logged;
  };
  const Case cases[] = {
      {"Invoke", [](NPObject* o) { return testbrowser::invoke(o, "anything"); },
       "Error: Invoke: boom\n"},
      {"GetProperty", [](NPObject* o) { return testbrowser::getProperty(o, "anything"); },
       "Error: GetProperty: unknown exception\n"},
      {"Construct", [](NPObject* o) { return testbrowser::construct(o); },
       "Error: Construct: std::bad_alloc\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ::testing::internal::CaptureStderr();
    testbrowser::CallResult result = c.call(object);
    EXPECT_EQ(c.logged, ::testing::internal::GetCapturedStderr());
    EXPECT_FALSE(result.ok);
  }
  NPN_ReleaseObject(object);
  EXPECT_EQ(0u, Host::get().ledger().escapedExceptions);
}

TEST_F(ObjectBaseTest, DefaultsAnswerFalse) {
  NPObject* object = NPN_CreateObject(npp(), &sConstructablePluginObject_NPClass);
  ASSERT_NE(nullptr, object);
  NPClass* cls = object->_class;
  NPIdentifier name = NPN_GetStringIdentifier("name");
  NPVariant result;
  VOID_TO_NPVARIANT(result);
  EXPECT_FALSE(cls->hasMethod(object, name));
  EXPECT_FALSE(cls->invoke(object, name, nullptr, 0, &result));
  EXPECT_FALSE(cls->invokeDefault(object, nullptr, 0, &result));
  EXPECT_FALSE(cls->hasProperty(object, name));
  EXPECT_FALSE(cls->getProperty(object, name, &result));
  EXPECT_FALSE(cls->setProperty(object, name, &result));
  EXPECT_FALSE(cls->removeProperty(object, name));
  NPIdentifier* names = nullptr;
  uint32_t count = 0;
  EXPECT_FALSE(cls->enumerate(object, &names, &count));
  EXPECT_EQ(NPVariantType_Void, result.type) << "results are left untouched";
  NPN_ReleaseObject(object);
}

TEST_F(ObjectBaseTest, ConstructMakesAnotherObjectOfItsKind) {
  NPObject* object = NPN_CreateObject(npp(), &sConstructablePluginObject_NPClass);
  ASSERT_NE(nullptr, object);
  {
    testbrowser::CallResult made = testbrowser::construct(object, {testbrowser::Value(1)});
    ASSERT_TRUE(made.ok);
    ASSERT_TRUE(made.value.isObject());
    NPObject* other = made.value.asObject();
    EXPECT_NE(object, other);
    EXPECT_EQ(&sConstructablePluginObject_NPClass, other->_class);
    EXPECT_EQ(1u, Host::get().referenceCount(other)) << "the creation reference passes on";
  }
  Host::get().failAt(testbrowser::Fault::CreateObject, 1);
  testbrowser::CallResult failed = testbrowser::construct(object);
  EXPECT_FALSE(failed.ok);
  EXPECT_FALSE(failed.threw);
  NPN_ReleaseObject(object);
}

}  // namespace
