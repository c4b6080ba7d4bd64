// Page script for the pipe benchmark: libkvscript loaded through the test
// browser, serving a pipe of the benchmark's choosing, and a polling step
// that answers every pending request with its own text.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "bench/relay/page_listener.h"
#include "host/test_browser.h"

class PipePage {
 public:
  PipePage() = default;
  ~PipePage();
  PipePage(const PipePage&) = delete;
  PipePage& operator=(const PipePage&) = delete;

  // initServer(acceptingPipe); false with the reason in *error.
  bool start(const std::string& acceptingPipe, std::string* error);
  void stop();

  // One queryForCommands, every command answered with its request text.
  size_t pump();
  // Registers a zero-cost page function with setCommandListener that pumps
  // when called; false with the reason in *error.
  bool listen(std::string* error);
  // The page thread's turn in listener mode (PageListener::deliver).
  size_t deliver(int waitMs) { return PageListener::deliver(waitMs); }

  // One queryForCommands whose commands are left unanswered.
  size_t takeWithoutAnswer();

 private:
  std::unique_ptr<testbrowser::Library> m_library;
  std::unique_ptr<testbrowser::Instance> m_instance;
  NPObject* m_top = nullptr;
  std::unique_ptr<PageListener> m_listener;
};
