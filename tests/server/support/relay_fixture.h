// A loaded libkvscript serving TCP on a free loopback port of its own.
// On tear-down the server stops, the plug-in unloads, and the test fails if
// a descriptor or a script object is left behind.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/server/support/page_script.h"
#include "tests/support/wire_client.h"

namespace servertest {

class RelayFixture : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts a server on a new free port (after stopServer the old port may
  // still be held by closed connections).
  void restartServer();

  std::unique_ptr<PageScript> page;
  int port = 0;

 private:
  int m_descriptorsAtStart = 0;
};

// "reply:" followed by the request: each client can tell its answer.
std::string echoAnswer(const Command& command);

}  // namespace servertest
