// A page with one plug-in on it: the library loaded through the test
// browser, one embedded instance and its top object, driven as page script
// drives it. The instance (and with it any server it runs) ends before the
// library is unloaded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/test_browser.h"

namespace testsupport {

class PluginPage {
 public:
  // windowed: whether setWindow hands the instance a native window.
  PluginPage(const std::string& libraryPath, const std::string& mimeType, bool windowed = true);
  ~PluginPage();
  PluginPage(const PluginPage&) = delete;
  PluginPage& operator=(const PluginPage&) = delete;

  bool loaded() const { return m_top != nullptr; }
  // Why loading failed; "" once loaded.
  const std::string& loadError() const { return m_error; }
  NPObject* top() const { return m_top; }

  testbrowser::CallResult call(const std::string& method,
                               const std::vector<testbrowser::Value>& args = {});
  testbrowser::CallResult get(const std::string& property);
  // The top object's errorCode and errorDescription; a test failure when
  // they are not an int and a string.
  int32_t errorCode();
  std::string errorDescription();

  // The instance's handle; null once the instance has ended.
  NPP npp() const;
  // The loaded library; null once unloaded.
  testbrowser::Library* library() const { return m_library.get(); }

  // NPP_Destroy now, as a page that goes away, keeping the library loaded.
  void destroyInstance();
  // Ends the instance and unloads the library before the page goes.
  void unload();

 private:
  std::string m_error;
  std::unique_ptr<testbrowser::Library> m_library;
  std::unique_ptr<testbrowser::Instance> m_instance;
  NPObject* m_top = nullptr;  // borrowed from the instance
};

// Fails the test when the test browser's ledger shows anything alive.
void expectNoLeaks();

}  // namespace testsupport
