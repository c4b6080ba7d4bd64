// The real libkvscript loaded through the test browser with HOME in a
// temporary folder; page script (the test's thread) answers each request
// with {"to":<request>} unless a test says otherwise. On tear-down the
// server stops and the plug-in is unloaded.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "tests/server/pipe_test_support.h"
#include "tests/server/support/page_script.h"

namespace clienttest {

class KvscriptPage : public testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;

  // Starts the server on a free loopback port; answers it.
  int startTcp();
  // Starts the pipe server with initServer(name) (null: no argument).
  void startPipe(const char* name = nullptr);

  // One round of page script: every pending command answered.
  void answerPending();
  // One round of page script that takes the commands and answers none.
  size_t takePending();

  static std::string echo(const servertest::Command& command) {
    return "{\"to\":" + command.request + "}";
  }

  servertest::TempFolder folder;
  std::string home;
  std::string tmp;  // TMPDIR of clients: their private folders go here
  std::unique_ptr<servertest::PageScript> page;
  std::function<std::string(const servertest::Command&)> answer = echo;

 private:
  std::unique_ptr<servertest::HomeOverride> m_home;
};

// True when the folder holds nothing (a client left no FIFO behind).
bool folderIsEmpty(const std::string& path);

}  // namespace clienttest
