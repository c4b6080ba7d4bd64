// CPlugin through the test browser: the top object's hand-out, the window
// object that each instance holds, and the host failures on both paths.
#include "plugin_test_support.h"

namespace {

using plugintest::PluginFile;
using testbrowser::Fault;
using testbrowser::Host;

class InstanceTest : public ::testing::TestWithParam<PluginFile> {
 protected:
  void SetUp() override {
    Host::get().clearFaults();
    m_library = plugintest::loadPlugin(GetParam());
    ASSERT_TRUE(m_library);
    m_baseline = Host::get().referenceCount(Host::get().window());
  }
  void TearDown() override {
    Host::get().clearFaults();
    m_library.reset();
    plugintest::expectNoLeaks();
  }

  // The references the plug-ins hold on the window object.
  int windowReferences() const {
    return static_cast<int>(Host::get().referenceCount(Host::get().window())) -
           static_cast<int>(m_baseline);
  }

  NPObject* requestScriptable(NPP npp, NPError* error) {
    NPObject* object = nullptr;
    *error = m_library->pluginFuncs().getvalue(npp, NPPVpluginScriptableNPObject, &object);
    return object;
  }

  std::unique_ptr<testbrowser::Library> m_library;
  uint32_t m_baseline = 0;
};

TEST_P(InstanceTest, EveryRequestHandsOutTheSameTopObjectWithOneMoreReference) {
  testbrowser::Instance instance(*m_library, GetParam().mimeType);
  ASSERT_EQ(NPERR_NO_ERROR, instance.newError());
  NPError error = NPERR_GENERIC_ERROR;
  NPObject* first = requestScriptable(instance.npp(), &error);
  ASSERT_EQ(NPERR_NO_ERROR, error);
  ASSERT_NE(nullptr, first);
  // The instance's own reference and the one handed out.
  EXPECT_EQ(2u, Host::get().referenceCount(first));
  NPObject* second = requestScriptable(instance.npp(), &error);
  EXPECT_EQ(first, second);
  EXPECT_EQ(3u, Host::get().referenceCount(first));
  Host::get().functions()->releaseobject(second);
  Host::get().functions()->releaseobject(first);
}

TEST_P(InstanceTest, TopObjectOutlivesItsInstanceUntilTheBrowserReleasesIt) {
  NPObject* top = nullptr;
  {
    testbrowser::Instance instance(*m_library, GetParam().mimeType);
    NPError error = NPERR_GENERIC_ERROR;
    top = requestScriptable(instance.npp(), &error);
    ASSERT_NE(nullptr, top);
  }
  EXPECT_EQ(1u, Host::get().referenceCount(top));
  EXPECT_TRUE(testbrowser::hasMethod(
      top, GetParam().mimeType == std::string("application/x-korvel-si-plugin") ? "initServer"
                                                                           : "openNode"));
  Host::get().functions()->releaseobject(top);
}

TEST_P(InstanceTest, FailedCreationAnswersNoErrorWithNullAndTheNextRequestRetries) {
  testbrowser::Instance instance(*m_library, GetParam().mimeType);
  ASSERT_EQ(NPERR_NO_ERROR, instance.newError());
  Host::get().failAt(Fault::CreateObject, 1);
  NPError error = NPERR_GENERIC_ERROR;
  EXPECT_EQ(nullptr, requestScriptable(instance.npp(), &error));
  EXPECT_EQ(NPERR_NO_ERROR, error);
  EXPECT_NE(nullptr, instance.scriptable());
}

TEST_P(InstanceTest, NewInstanceIsWindowless) {
  testbrowser::Instance instance(*m_library, GetParam().mimeType);
  ASSERT_EQ(NPERR_NO_ERROR, instance.newError());
  EXPECT_TRUE(instance.windowless());
  EXPECT_EQ(1, windowReferences());
}

TEST_P(InstanceTest, FailedWindowFetchIsLoggedAndTheInstanceStillWorks) {
  plugintest::TempDir dir;
  plugintest::ScopedEnv env;
  env.set("KORVEL_LOG", std::nullopt);  // errors then go to standard error
  env.set("KORVEL_LOGPATH", dir.file("korvel.log"));
  env.set("HOME", dir.path());
  Host::get().failAt(Fault::WindowObject, 1);
  ::testing::internal::CaptureStderr();
  testbrowser::Instance instance(*m_library, GetParam().mimeType);
  std::string stderrText = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(NPERR_NO_ERROR, instance.newError());
  EXPECT_FALSE(instance.windowless()) << "not declared windowless after the failure";
  EXPECT_EQ(0, windowReferences());
  const std::string message = "Error: Failed to get window object, error =  1";
  if (GetParam().macosEntrySet) {
    // The macOS log is always on: the entry goes to the file.
    auto log = plugintest::readFile(dir.file("korvel.log"));
    ASSERT_TRUE(log);
    EXPECT_NE(std::string::npos, log->find(message + "\n")) << *log;
  } else {
    EXPECT_EQ(message + "\n", stderrText);
  }
  EXPECT_NE(nullptr, instance.scriptable());
}

TEST_P(InstanceTest, EachLiveInstanceHoldsItsOwnWindowReference) {
  auto first = std::make_unique<testbrowser::Instance>(*m_library, GetParam().mimeType);
  auto second = std::make_unique<testbrowser::Instance>(*m_library, GetParam().mimeType);
  EXPECT_EQ(2, windowReferences());
  ASSERT_NE(nullptr, first->scriptable());
  ASSERT_NE(nullptr, second->scriptable());
  first.reset();
  // The second instance's facade still has a live window.
  EXPECT_EQ(1, windowReferences());
  second.reset();
  EXPECT_EQ(0, windowReferences());
}

TEST_P(InstanceTest, FailedFetchLeavesNothingToRelease) {
  // Instance 1 fetches; instance 2's fetch fails; destroying both in either
  // order releases the window exactly once.
  for (bool firstGoesFirst : {true, false}) {
    SCOPED_TRACE(firstGoesFirst ? "first destroyed first" : "second destroyed first");
    auto first = std::make_unique<testbrowser::Instance>(*m_library, GetParam().mimeType);
    Host::get().failAt(Fault::WindowObject, 1);
    ::testing::internal::CaptureStderr();
    auto second = std::make_unique<testbrowser::Instance>(*m_library, GetParam().mimeType);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(1, windowReferences());
    ASSERT_NE(nullptr, second->scriptable());
    if (firstGoesFirst) {
      first.reset();
      EXPECT_EQ(0, windowReferences());
      second.reset();
    } else {
      second.reset();
      EXPECT_EQ(1, windowReferences());
      first.reset();
    }
    EXPECT_EQ(0, windowReferences());
    plugintest::expectNoLeaks();
  }
}

// Two pages with a window object each, as a browser shows them: the host
// table that the library is bound to for the scope hands the instances the
// pages' windows in turn. The library goes back to the test browser's own
// table at the end.
class TwoPages {
 public:
  explicit TwoPages(const testbrowser::Library& library) : m_library(library) {
    for (NPObject*& window : s_windows) window = Host::get().createPageObject({});
    s_next = 0;
    s_table = *Host::get().functions();
    s_table.getvalue = getValue;
    NPPluginFuncs pluginFuncs{};
    pluginFuncs.size = sizeof pluginFuncs;
    EXPECT_EQ(NPERR_NO_ERROR, plugintest::initializeLibrary(m_library, &s_table, &pluginFuncs));
  }
  ~TwoPages() {
    NPPluginFuncs pluginFuncs{};
    pluginFuncs.size = sizeof pluginFuncs;
    plugintest::initializeLibrary(m_library, Host::get().functions(), &pluginFuncs);
    for (NPObject* window : s_windows) Host::get().functions()->releaseobject(window);
  }
  TwoPages(const TwoPages&) = delete;
  TwoPages& operator=(const TwoPages&) = delete;

  NPObject* window(int page) const { return s_windows[page]; }

 private:
  static NPError getValue(NPP instance, NPNVariable variable, void* value) {
    if (variable != NPNVWindowNPObject) {
      return Host::get().functions()->getvalue(instance, variable, value);
    }
    NPObject* window = s_windows[s_next++ % 2];
    *static_cast<NPObject**>(value) = Host::get().functions()->retainobject(window);
    return NPERR_NO_ERROR;
  }

  static inline NPObject* s_windows[2] = {};
  static inline int s_next = 0;
  static inline NPNetscapeFuncs s_table{};
  const testbrowser::Library& m_library;
};

TEST_P(InstanceTest, InstancesOnTwoPagesReleaseEachTheirOwnWindow) {
  TwoPages pages(*m_library);
  auto first = std::make_unique<testbrowser::Instance>(*m_library, GetParam().mimeType);
  auto second = std::make_unique<testbrowser::Instance>(*m_library, GetParam().mimeType);
  ASSERT_NE(nullptr, first->scriptable());
  ASSERT_NE(nullptr, second->scriptable());
  // The page's own reference and the instance's.
  EXPECT_EQ(2u, Host::get().referenceCount(pages.window(0)));
  EXPECT_EQ(2u, Host::get().referenceCount(pages.window(1)));
  first.reset();
  EXPECT_EQ(1u, Host::get().referenceCount(pages.window(0))) << "the first page's window";
  EXPECT_EQ(2u, Host::get().referenceCount(pages.window(1))) << "the second page's window";
  second.reset();
  EXPECT_EQ(1u, Host::get().referenceCount(pages.window(1)));
}

INSTANTIATE_TEST_SUITE_P(Plugins, InstanceTest,
                         ::testing::Values(plugintest::kvscriptFile(), plugintest::kvfilesFile(),
                                           plugintest::kvfilesMacosFile()),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
