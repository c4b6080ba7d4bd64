// The page's localStorage: string entries that a test sets, read by page
// script through getItem(key) (the string, or null) or as properties (the
// string, or undefined). setItem, removeItem, clear and length complete it.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "host/host_object.h"

namespace testbrowser {

class LocalStorageObject : public HostObject {
 public:
  LocalStorageObject();

  void set(const std::string& key, const std::string& value);
  void clear();

  bool hasMethod(NPIdentifier name) override;
  bool invoke(NPIdentifier name, const NPVariant* args, uint32_t argCount,
              NPVariant* result) override;
  bool hasProperty(NPIdentifier name) override;
  bool getProperty(NPIdentifier name, NPVariant* result) override;
  bool setProperty(NPIdentifier name, const NPVariant* value) override;
  bool removeProperty(NPIdentifier name) override;
  bool enumerate(NPIdentifier** names, uint32_t* count) override;

 private:
  bool lookup(const std::string& key, std::string* value) const;

  NPIdentifier m_getItem;
  NPIdentifier m_setItem;
  NPIdentifier m_removeItem;
  NPIdentifier m_clear;
  NPIdentifier m_length;
  mutable std::mutex m_mutex;  // tests set entries; plug-ins read them
  std::map<std::string, std::string> m_entries;
};

}  // namespace testbrowser
