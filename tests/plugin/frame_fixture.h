// For the tests that call the frame directly: the test binary's own copy of
// the frame bound to the test browser's host table, as NP_Initialize binds
// a plug-in, and a page instance for the host calls.
#pragma once

#include "plugin/npn_gate.h"
#include "plugin_test_support.h"

namespace plugintest {

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testbrowser::Host::get().clearFaults();
    testbrowser::Host::get().clearException();
    copyHostFunctions(testbrowser::Host::get().functions());
    m_env.set("KORVEL_LOG", std::nullopt);
    m_env.set("KORVEL_LOGLEVEL", std::nullopt);
  }
  void TearDown() override {
    testbrowser::Host::get().clearFaults();
    expectNoLeaks();
  }

  NPP npp() { return &m_npp; }

  NPP_t m_npp{};
  ScopedEnv m_env;
};

}  // namespace plugintest
