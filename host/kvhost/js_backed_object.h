// A page-script object as a plug-in sees it: an NPObject whose HasProperty,
// GetProperty, HasMethod, Invoke and the rest go into the script object, so
// a plain object passed as an argument has the properties script gave it.
// Each one roots its script object until the plug-in drops its last
// reference.
#pragma once

#include <jsapi.h>
#include <npapi.h>
#include <npruntime.h>

#include <memory>

namespace kvhost {

class JSBackedObject : public NPObject {
 public:
  // A new page object for the script object (one reference, the caller's).
  static NPObject* create(JSContext* cx, JS::HandleObject object, NPP npp);
  // The script object behind a page object, or null for any other object.
  static JSObject* unwrap(NPObject* object);

  // Lets go of the script object, before the engine shuts down while a
  // plug-in still holds this object; later calls fail.
  void detach();

  static NPClass sClass;

 private:
  explicit JSBackedObject(NPP npp);
  ~JSBackedObject();

  JSObject* target() const { return m_object ? m_object->get() : nullptr; }

  static NPObject* allocate(NPP npp, NPClass* cls);
  static void deallocate(NPObject* npobj);
  static void invalidate(NPObject* npobj);
  static bool hasMethod(NPObject* npobj, NPIdentifier name);
  static bool invoke(NPObject* npobj, NPIdentifier name, const NPVariant* args, uint32_t argCount,
                     NPVariant* result);
  static bool invokeDefault(NPObject* npobj, const NPVariant* args, uint32_t argCount,
                            NPVariant* result);
  static bool hasProperty(NPObject* npobj, NPIdentifier name);
  static bool getProperty(NPObject* npobj, NPIdentifier name, NPVariant* result);
  static bool setProperty(NPObject* npobj, NPIdentifier name, const NPVariant* value);
  static bool removeProperty(NPObject* npobj, NPIdentifier name);
  static bool enumerate(NPObject* npobj, NPIdentifier** names, uint32_t* count);
  static bool construct(NPObject* npobj, const NPVariant* args, uint32_t argCount,
                        NPVariant* result);

  template <class Body>
  static bool enter(NPObject* npobj, Body&& body);

  NPP m_npp;
  std::unique_ptr<JS::PersistentRootedObject> m_object;
};

}  // namespace kvhost
