// The real libkvfiles.so loaded through the test browser, with the calls the
// benchmark times, made as page script makes them.
#pragma once

#include <memory>
#include <string>

#include "host/test_browser.h"

class PluginSession {
 public:
  PluginSession() = default;
  ~PluginSession();
  PluginSession(const PluginSession&) = delete;
  PluginSession& operator=(const PluginSession&) = delete;

  // Loads the plug-in and makes one instance; false with the reason.
  bool load(std::string* error);

  // openNode(from).copyTo(openNode(to)); "" or the exception raised.
  std::string copy(const std::string& from, const std::string& to);
  // readTextFile(openNode(path)); *length receives the string's length.
  std::string readText(const std::string& path, size_t* length);
  // writeTextFile(openNode(path), text).
  std::string writeText(const std::string& path, const testbrowser::Value& text);

 private:
  testbrowser::Value node(const std::string& path, std::string* error);

  std::unique_ptr<testbrowser::Library> m_library;
  std::unique_ptr<testbrowser::Instance> m_instance;
  NPObject* m_top = nullptr;
};
