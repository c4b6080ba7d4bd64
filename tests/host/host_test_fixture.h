// Shared pieces of the test browser's tests: a fixture that leaves the host
// as it found it and fails the test on anything left alive, and a loaded
// fixture plug-in with one instance.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/test_browser.h"

namespace hosttest {

class HostTest : public ::testing::Test {
 protected:
  void TearDown() override;

  testbrowser::Host& host = testbrowser::Host::get();
  NPNetscapeFuncs* npn = host.functions();
  // An instance handle for direct host calls that need one; the host knows
  // no record for it.
  NPP_t page{};
};

// The fixture plug-in in its default variant, loaded with one instance.
class FixturePluginTest : public HostTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::unique_ptr<testbrowser::Library> library;
  std::unique_ptr<testbrowser::Instance> instance;
  NPObject* top = nullptr;  // borrowed from the instance
};

std::unique_ptr<testbrowser::Library> loadLibrary(const std::string& path);

}  // namespace hosttest
