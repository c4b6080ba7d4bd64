// The real libkvfiles.so loaded through the test browser, with the calls the
// benchmark times, made as page script makes them.
#pragma once

#include <memory>
#include <string>
#include <vector>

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
  // The arguments of a text-file call, made once so that the timed call does
  // not include the test browser's copies of a big text.
  std::vector<testbrowser::Value> textArguments(const std::string& path,
                                                const testbrowser::Value* text, std::string* error);
  // readTextFile(node); *length receives the string's length.
  std::string readText(const std::vector<testbrowser::Value>& arguments, size_t* length);
  // writeTextFile(node, text).
  std::string writeText(const std::vector<testbrowser::Value>& arguments);

 private:
  testbrowser::Value node(const std::string& path, std::string* error);

  std::unique_ptr<testbrowser::Library> m_library;
  std::unique_ptr<testbrowser::Instance> m_instance;
  NPObject* m_top = nullptr;
};
