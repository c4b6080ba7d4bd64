#include "plugin/constructable_plugin_object.h"

#include <new>

bool ConstructablePluginObject::Construct(const NPVariant*, uint32_t, NPVariant* result) {
  NPObject* object = NPN_CreateObject(m_npp, &sConstructablePluginObject_NPClass);
  if (object == nullptr) return false;
  OBJECT_TO_NPVARIANT(object, *result);
  return true;
}

NPObject* AllocateConstructablePluginObject(NPP npp, NPClass*) {
  // A null answer tells the browser that the creation failed.
  return new (std::nothrow) ConstructablePluginObject(npp);
}

KV_DEFINE_NPCLASS(ConstructablePluginObject);
