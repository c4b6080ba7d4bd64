#include "tests/support/plugin_page.h"

#include <gtest/gtest.h>

namespace testsupport {

PluginPage::PluginPage(const std::string& libraryPath, const std::string& mimeType,
                       bool windowed) {
  m_library = testbrowser::Library::load(libraryPath, &m_error);
  if (!m_library) return;
  m_instance = std::make_unique<testbrowser::Instance>(*m_library, mimeType);
  if (m_instance->newError() != NPERR_NO_ERROR) {
    m_error = "NPP_New answered " + std::to_string(m_instance->newError());
    return;
  }
  m_instance->setWindow(windowed);
  m_top = m_instance->scriptable();
  if (!m_top) m_error = "the instance has no scriptable object";
}

PluginPage::~PluginPage() { unload(); }

NPP PluginPage::npp() const { return m_instance ? m_instance->npp() : nullptr; }

void PluginPage::destroyInstance() {
  m_top = nullptr;
  m_instance.reset();
}

void PluginPage::unload() {
  destroyInstance();
  m_library.reset();
}

testbrowser::CallResult PluginPage::call(const std::string& method,
                                         const std::vector<testbrowser::Value>& args) {
  return testbrowser::invoke(m_top, method, args);
}

testbrowser::CallResult PluginPage::get(const std::string& property) {
  return testbrowser::getProperty(m_top, property);
}

int32_t PluginPage::errorCode() {
  testbrowser::CallResult r = get("errorCode");
  EXPECT_TRUE(r.ok && r.value.isInt());
  return r.ok && r.value.isInt() ? r.value.asInt() : 12345;
}

std::string PluginPage::errorDescription() {
  testbrowser::CallResult r = get("errorDescription");
  EXPECT_TRUE(r.ok && r.value.isString());
  return r.ok && r.value.isString() ? r.value.asString() : "<not a string>";
}

void expectNoLeaks() {
  testbrowser::LeakReport report = testbrowser::Host::get().ledger();
  EXPECT_TRUE(report.clean()) << report.describe();
}

}  // namespace testsupport
