// One loaded libkvscript with one embedded instance, driven through the test
// browser as page script would; at the end the browser's ledger must show
// nothing left alive.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/test_browser.h"
#include "watchdog.h"

class KvscriptTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  testbrowser::CallResult call(const std::string& method,
                               const std::vector<testbrowser::Value>& args = {});
  int32_t errorCode();
  std::string errorDescription();

  // Starts a TCP server on a free loopback port and answers the port.
  int startTcpServer();
  // Polls queryForCommands until `count` commands arrived (or a few seconds
  // passed) and gives them in arrival order, each poll's in its order.
  std::vector<testbrowser::Value> waitForCommands(size_t count);
  // Every Command an iterator still has.
  static std::vector<testbrowser::Value> drain(const testbrowser::Value& iterator);

  static int32_t clientIdOf(const testbrowser::Value& command);
  static std::string requestOf(const testbrowser::Value& command);

  NPP npp();
  testbrowser::Library& library() { return *m_library; }
  // NPP_Destroy now, as a page that goes away; `top` is then null unless
  // the test holds a reference of its own.
  void destroyInstance();

  NPObject* top = nullptr;  // borrowed from the instance

 private:
  Watchdog m_watchdog{testing::UnitTest::GetInstance()->current_test_info()->name()};
  std::unique_ptr<testbrowser::Library> m_library;
  std::unique_ptr<testbrowser::Instance> m_instance;
};
