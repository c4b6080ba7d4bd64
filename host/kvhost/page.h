// The embedded objects of the page. embed(mimeType) does what a browser does
// for <object type=...>: finds the plug-in for the MIME type, NPP_New,
// NPP_SetWindow, and asks for the scriptable object. Instances live until the
// page is torn down.
#pragma once

#include <host/test_browser.h>

#include <memory>
#include <string>
#include <vector>

namespace kvhost {

class PluginCatalog;

class Page {
 public:
  explicit Page(PluginCatalog& catalog);
  ~Page();
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  struct Embedded {
    NPObject* object;  // borrowed: the instance keeps its reference
    NPP npp;
  };
  bool embed(const std::string& mimeType, Embedded* out, std::string* error);

  // NPP_Destroy for every instance, the newest first.
  void destroyInstances();

 private:
  PluginCatalog& m_catalog;
  std::vector<std::unique_ptr<testbrowser::Instance>> m_instances;
};

}  // namespace kvhost
