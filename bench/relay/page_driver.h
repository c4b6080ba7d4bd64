// Page script for the benchmark: libkvscript loaded through the test
// browser, a TCP server on a free port, and a polling step that answers
// every pending request with its own text.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "host/test_browser.h"

class PageDriver {
 public:
  PageDriver();
  ~PageDriver();
  PageDriver(const PageDriver&) = delete;
  PageDriver& operator=(const PageDriver&) = delete;

  // Starts a server on a free port; false with the reason in *error.
  bool start(std::string* error);
  void stop();
  int port() const { return m_port; }

  // One queryForCommands, every command answered with its request text.
  // Answers how many were answered.
  size_t pump();

  // Registers a zero-cost page function with setCommandListener that pumps
  // when called; false with the reason in *error.
  bool listen(std::string* error);
  // The page thread's turn in listener mode: sleeps until the plug-in
  // queues a call (at most `waitMs`), then runs what is queued.
  size_t deliver(int waitMs);
  size_t listenerCalls() const { return m_listenerCalls; }

  // One queryForCommands whose commands are left unanswered.
  size_t takeWithoutAnswer();

  void answer(int32_t clientId, const std::string& text);

  // The last pumped request's size, and whether it equalled `expected`.
  size_t lastRequestSize() const { return m_lastRequestSize; }

 private:
  std::unique_ptr<testbrowser::Library> m_library;
  std::unique_ptr<testbrowser::Instance> m_instance;
  NPObject* m_top = nullptr;
  int m_port = 0;
  size_t m_lastRequestSize = 0;
  NPObject* m_listener = nullptr;  // the page function, one reference
  size_t m_listenerCalls = 0;
  friend struct ListenerFunction;
};

// A loopback port that nothing listens on right now.
int freeLoopbackPort();
