#include "page.h"

#include "plugin_catalog.h"

namespace kvhost {

Page::Page(PluginCatalog& catalog) : m_catalog(catalog) {}

Page::~Page() { destroyInstances(); }

bool Page::embed(const std::string& mimeType, Embedded* out, std::string* error) {
  testbrowser::Library* library = m_catalog.libraryFor(mimeType, error);
  if (!library) return false;
  auto instance = std::make_unique<testbrowser::Instance>(*library, mimeType);
  if (instance->newError() != NPERR_NO_ERROR) {
    *error = "NPP_New for \"" + mimeType + "\" failed with error " +
             std::to_string(instance->newError());
    return false;
  }
  instance->setWindow(true);
  NPObject* object = instance->scriptable();
  if (!object) {
    *error = "the plug-in for \"" + mimeType + "\" gave no script object";
    return false;
  }
  out->object = object;
  out->npp = instance->npp();
  m_instances.push_back(std::move(instance));
  return true;
}

void Page::destroyInstances() {
  while (!m_instances.empty()) m_instances.pop_back();
}

}  // namespace kvhost
