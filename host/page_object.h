// A plain page-script object: named properties holding script values, read
// and written through the object protocol (a node argument of the
// file-access plug-in is one of these with "exists", "path", "isDir").
#pragma once

#include <map>
#include <mutex>

#include "host/host_object.h"
#include "host/test_browser.h"

namespace testbrowser {

class PageObject : public HostObject {
 public:
  void set(NPIdentifier name, const Value& value);

  bool hasProperty(NPIdentifier name) override;
  bool getProperty(NPIdentifier name, NPVariant* result) override;
  bool setProperty(NPIdentifier name, const NPVariant* value) override;
  bool removeProperty(NPIdentifier name) override;
  bool enumerate(NPIdentifier** names, uint32_t* count) override;

 private:
  std::mutex m_mutex;
  std::map<NPIdentifier, Value> m_properties;
};

}  // namespace testbrowser
