#include "host_test_fixture.h"

namespace hosttest {

void HostTest::TearDown() {
  host.clearFaults();
  host.clearLocalStorage();
  host.clearException();
  testbrowser::LeakReport report = host.ledger();
  EXPECT_TRUE(report.clean()) << report.describe();
}

std::unique_ptr<testbrowser::Library> loadLibrary(const std::string& path) {
  std::string error;
  std::unique_ptr<testbrowser::Library> library = testbrowser::Library::load(path, &error);
  EXPECT_TRUE(library) << error;
  return library;
}

void FixturePluginTest::SetUp() {
  library = loadLibrary(KV_FIXTURE_PLUGIN_PATH);
  ASSERT_TRUE(library);
  instance = std::make_unique<testbrowser::Instance>(*library, "application/x-kv-fixture");
  ASSERT_EQ(NPERR_NO_ERROR, instance->newError());
  top = instance->scriptable();
  ASSERT_NE(nullptr, top);
}

void FixturePluginTest::TearDown() {
  instance.reset();
  library.reset();
  HostTest::TearDown();
}

}  // namespace hosttest
