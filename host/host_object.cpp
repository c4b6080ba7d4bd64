#include "host/host_object.h"

namespace testbrowser {

namespace {
HostObject* self(NPObject* object) { return static_cast<HostObject*>(object); }

// Host objects are driven by plug-in code through C function pointers.
template <class Call>
bool guarded(Call call) {
  try {
    return call();
  } catch (...) {
    return false;
  }
}
}  // namespace

void HostObject::deallocate(NPObject* object) { delete self(object); }

bool HostObject::hasMethodEntry(NPObject* object, NPIdentifier name) {
  return guarded([&] { return self(object)->hasMethod(name); });
}

bool HostObject::invokeEntry(NPObject* object, NPIdentifier name, const NPVariant* args,
                             uint32_t argCount, NPVariant* result) {
  return guarded([&] { return self(object)->invoke(name, args, argCount, result); });
}

bool HostObject::hasPropertyEntry(NPObject* object, NPIdentifier name) {
  return guarded([&] { return self(object)->hasProperty(name); });
}

bool HostObject::getPropertyEntry(NPObject* object, NPIdentifier name, NPVariant* result) {
  return guarded([&] { return self(object)->getProperty(name, result); });
}

bool HostObject::setPropertyEntry(NPObject* object, NPIdentifier name, const NPVariant* value) {
  return guarded([&] { return self(object)->setProperty(name, value); });
}

bool HostObject::removePropertyEntry(NPObject* object, NPIdentifier name) {
  return guarded([&] { return self(object)->removeProperty(name); });
}

bool HostObject::enumerateEntry(NPObject* object, NPIdentifier** names, uint32_t* count) {
  return guarded([&] { return self(object)->enumerate(names, count); });
}

}  // namespace testbrowser
