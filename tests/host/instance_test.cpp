// Instances as a browser drives them: NPP_New with the host's record in
// ndata, windows with and without a native handle, the scriptable object,
// and destruction giving back every reference the instance took.
#include <memory>
#include <string>

#include "host_test_fixture.h"

namespace hosttest {
namespace {

using testbrowser::Instance;

const char kMime[] = "application/x-kv-fixture";

class InstanceTest : public HostTest {
 protected:
  void SetUp() override {
    library = loadLibrary(KV_FIXTURE_PLUGIN_PATH);
    ASSERT_TRUE(library);
    setWindowCalls = reinterpret_cast<int (*)(NPP)>(library->symbol("fixture_set_window_calls"));
    sawNativeWindow = reinterpret_cast<bool (*)(NPP)>(library->symbol("fixture_saw_native_window"));
    windowError = reinterpret_cast<NPError (*)(NPP)>(library->symbol("fixture_window_error"));
    ASSERT_TRUE(setWindowCalls && sawNativeWindow && windowError);
  }
  void TearDown() override {
    library.reset();
    HostTest::TearDown();
  }

  std::unique_ptr<testbrowser::Library> library;
  int (*setWindowCalls)(NPP) = nullptr;
  bool (*sawNativeWindow)(NPP) = nullptr;
  NPError (*windowError)(NPP) = nullptr;
};

TEST_F(InstanceTest, NewGivesThePluginItsInstanceAndTheHostItsRecord) {
  Instance instance(*library, kMime);
  EXPECT_EQ(NPERR_NO_ERROR, instance.newError());
  NPP npp = instance.npp();
  EXPECT_NE(nullptr, npp->pdata) << "the plug-in's data";
  EXPECT_NE(nullptr, npp->ndata) << "the host's record";
  EXPECT_NE(npp->pdata, npp->ndata);
  EXPECT_TRUE(instance.windowless()) << "NPN_SetValue(NPPVpluginWindowBool, false) is recorded";
  EXPECT_EQ("Fixture", instance.stringValue(NPPVpluginNameString));
  NPError error = NPERR_NO_ERROR;
  EXPECT_EQ("", instance.stringValue(NPPVpluginNeedsXEmbed, &error));
  EXPECT_EQ(NPERR_GENERIC_ERROR, error);
}

TEST_F(InstanceTest, SetWindowPassesANativeHandleOrNone) {
  Instance instance(*library, kMime);
  for (bool withHandle : {false, true, false}) {
    SCOPED_TRACE(withHandle ? "with handle" : "without handle");
    EXPECT_EQ(NPERR_NO_ERROR, instance.setWindow(withHandle));
    EXPECT_EQ(withHandle, sawNativeWindow(instance.npp()));
  }
  EXPECT_EQ(3, setWindowCalls(instance.npp()));
}

TEST_F(InstanceTest, TheScriptableObjectIsAskedForOnceAndReleasedAtTheEnd) {
  NPObject* top = nullptr;
  {
    Instance instance(*library, kMime);
    top = instance.scriptable();
    ASSERT_NE(nullptr, top);
    EXPECT_EQ(top, instance.scriptable());
    EXPECT_EQ(2u, host.referenceCount(top)) << "the plug-in's and the instance's";
  }
  EXPECT_EQ(0u, host.referenceCount(top)) << "NPP_Destroy, then the instance's release";
}

TEST_F(InstanceTest, EveryInstanceHoldsItsOwnWindowReference) {
  NPObject* window = host.window();
  auto first = std::make_unique<Instance>(*library, kMime);
  auto second = std::make_unique<Instance>(*library, kMime);
  EXPECT_EQ(3u, host.referenceCount(window));
  first.reset();
  EXPECT_EQ(2u, host.referenceCount(window));
  second.reset();
  EXPECT_EQ(1u, host.referenceCount(window));
}

TEST_F(InstanceTest, AFailedWindowFetchReachesTheNthInstanceOnly) {
  host.failAt(testbrowser::Fault::WindowObject, 2);
  Instance first(*library, kMime);
  Instance second(*library, kMime);
  Instance third(*library, kMime);
  EXPECT_EQ(NPERR_NO_ERROR, windowError(first.npp()));
  EXPECT_EQ(NPERR_GENERIC_ERROR, windowError(second.npp()));
  EXPECT_EQ(NPERR_NO_ERROR, windowError(third.npp()));
  EXPECT_EQ(3u, host.referenceCount(host.window()));
}

TEST_F(InstanceTest, AFailedScriptableObjectIsAskedForAgain) {
  Instance instance(*library, kMime);
  host.failAt(testbrowser::Fault::CreateObject, 1);
  EXPECT_EQ(nullptr, instance.scriptable());
  EXPECT_NE(nullptr, instance.scriptable());
}

TEST_F(InstanceTest, HostValuesAreRefusedForUnknownInstances) {
  EXPECT_EQ(NPERR_INVALID_INSTANCE_ERROR, npn->setvalue(&page, NPPVpluginWindowBool, nullptr));
  EXPECT_EQ(NPERR_INVALID_INSTANCE_ERROR, npn->setvalue(nullptr, NPPVpluginWindowBool, nullptr));
  NPObject* window = nullptr;
  EXPECT_EQ(NPERR_GENERIC_ERROR, npn->getvalue(nullptr, NPNVWindowNPObject, &window));
  EXPECT_EQ(nullptr, window);
  NPBool windowless = false;
  EXPECT_EQ(NPERR_NO_ERROR, npn->getvalue(&page, NPNVSupportsWindowless, &windowless));
  EXPECT_TRUE(windowless);
  EXPECT_EQ(NPERR_GENERIC_ERROR, npn->getvalue(&page, NPNVxDisplay, &windowless));
}

}  // namespace
}  // namespace hosttest
