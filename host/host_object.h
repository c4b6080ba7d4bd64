// Base of the host's own script objects (window, localStorage, page
// objects): one NPClass per kind built from a template, with dispatch
// functions that forward to virtual operations and let no C++ exception
// escape into the plug-in that called them.
#pragma once

#include <npruntime.h>

#include <cstdint>
#include <new>

namespace testbrowser {

class HostObject : public NPObject {
 public:
  HostObject() {
    _class = nullptr;
    referenceCount = 0;
  }
  virtual ~HostObject() = default;
  HostObject(const HostObject&) = delete;
  HostObject& operator=(const HostObject&) = delete;

  virtual bool hasMethod(NPIdentifier) { return false; }
  virtual bool invoke(NPIdentifier, const NPVariant*, uint32_t, NPVariant*) { return false; }
  virtual bool hasProperty(NPIdentifier) { return false; }
  virtual bool getProperty(NPIdentifier, NPVariant*) { return false; }
  virtual bool setProperty(NPIdentifier, const NPVariant*) { return false; }
  virtual bool removeProperty(NPIdentifier) { return false; }
  virtual bool enumerate(NPIdentifier**, uint32_t*) { return false; }

  static void deallocate(NPObject* object);
  static bool hasMethodEntry(NPObject* object, NPIdentifier name);
  static bool invokeEntry(NPObject* object, NPIdentifier name, const NPVariant* args,
                          uint32_t argCount, NPVariant* result);
  static bool hasPropertyEntry(NPObject* object, NPIdentifier name);
  static bool getPropertyEntry(NPObject* object, NPIdentifier name, NPVariant* result);
  static bool setPropertyEntry(NPObject* object, NPIdentifier name, const NPVariant* value);
  static bool removePropertyEntry(NPObject* object, NPIdentifier name);
  static bool enumerateEntry(NPObject* object, NPIdentifier** names, uint32_t* count);
};

template <class Kind>
NPObject* allocateHostObject(NPP, NPClass*) {
  return new (std::nothrow) Kind();
}

// The NPClass of one kind of host object.
template <class Kind>
NPClass* hostClass() {
  static NPClass table = {NP_CLASS_STRUCT_VERSION,
                          &allocateHostObject<Kind>,
                          &HostObject::deallocate,
                          nullptr,
                          &HostObject::hasMethodEntry,
                          &HostObject::invokeEntry,
                          nullptr,
                          &HostObject::hasPropertyEntry,
                          &HostObject::getPropertyEntry,
                          &HostObject::setPropertyEntry,
                          &HostObject::removePropertyEntry,
                          &HostObject::enumerateEntry,
                          nullptr};
  return &table;
}

}  // namespace testbrowser
