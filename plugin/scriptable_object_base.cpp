// Default operations and the shared dispatch functions. The dispatch
// functions are the boundary to the browser: no C++ exception passes them.
#include "plugin/scriptable_object_base.h"

#include <exception>

#include "plugin/log.h"

void ScriptablePluginObjectBase::Invalidate() {}
bool ScriptablePluginObjectBase::HasMethod(NPIdentifier) { return false; }
bool ScriptablePluginObjectBase::Invoke(NPIdentifier, const NPVariant*, uint32_t, NPVariant*) {
  return false;
}
bool ScriptablePluginObjectBase::InvokeDefault(const NPVariant*, uint32_t, NPVariant*) {
  return false;
}
bool ScriptablePluginObjectBase::HasProperty(NPIdentifier) { return false; }
bool ScriptablePluginObjectBase::GetProperty(NPIdentifier, NPVariant*) { return false; }
bool ScriptablePluginObjectBase::SetProperty(NPIdentifier, const NPVariant*) { return false; }
bool ScriptablePluginObjectBase::RemoveProperty(NPIdentifier) { return false; }
bool ScriptablePluginObjectBase::Enumerate(NPIdentifier**, uint32_t*) { return false; }
bool ScriptablePluginObjectBase::Construct(const NPVariant*, uint32_t, NPVariant*) { return false; }

namespace {

ScriptablePluginObjectBase* asObject(NPObject* npobj) {
  return static_cast<ScriptablePluginObjectBase*>(npobj);
}

// Runs one operation for the browser; an escaping exception is logged and
// becomes the answer `fallback` (false for every scripting operation).
template <typename Result, typename Operation>
Result guarded(const char* name, Result fallback, Operation operation) {
  try {
    return operation();
  } catch (const std::exception& e) {
    __logerr("%s: %s", name, e.what());
  } catch (...) {
    __logerr("%s: unknown exception", name);
  }
  return fallback;
}

}  // namespace

void ScriptablePluginObjectBase::_Deallocate(NPObject* npobj) {
  if (npobj == nullptr) return;
  guarded("Deallocate", 0, [&] {
    delete asObject(npobj);
    return 0;
  });
}

void ScriptablePluginObjectBase::_Invalidate(NPObject* npobj) {
  if (npobj == nullptr) return;
  guarded("Invalidate", 0, [&] {
    asObject(npobj)->Invalidate();
    return 0;
  });
}

bool ScriptablePluginObjectBase::_HasMethod(NPObject* npobj, NPIdentifier name) {
  if (npobj == nullptr) return false;
  return guarded("HasMethod", false, [&] { return asObject(npobj)->HasMethod(name); });
}

bool ScriptablePluginObjectBase::_Invoke(NPObject* npobj, NPIdentifier name, const NPVariant* args,
                                         uint32_t argCount, NPVariant* result) {
  if (npobj == nullptr) return false;
  return guarded("Invoke", false,
                 [&] { return asObject(npobj)->Invoke(name, args, argCount, result); });
}

bool ScriptablePluginObjectBase::_InvokeDefault(NPObject* npobj, const NPVariant* args,
                                                uint32_t argCount, NPVariant* result) {
  if (npobj == nullptr) return false;
  return guarded("InvokeDefault", false,
                 [&] { return asObject(npobj)->InvokeDefault(args, argCount, result); });
}

bool ScriptablePluginObjectBase::_HasProperty(NPObject* npobj, NPIdentifier name) {
  if (npobj == nullptr) return false;
  return guarded("HasProperty", false, [&] { return asObject(npobj)->HasProperty(name); });
}

bool ScriptablePluginObjectBase::_GetProperty(NPObject* npobj, NPIdentifier name,
                                              NPVariant* result) {
  if (npobj == nullptr) return false;
  return guarded("GetProperty", false, [&] { return asObject(npobj)->GetProperty(name, result); });
}

bool ScriptablePluginObjectBase::_SetProperty(NPObject* npobj, NPIdentifier name,
                                              const NPVariant* value) {
  if (npobj == nullptr) return false;
  return guarded("SetProperty", false, [&] { return asObject(npobj)->SetProperty(name, value); });
}

bool ScriptablePluginObjectBase::_RemoveProperty(NPObject* npobj, NPIdentifier name) {
  if (npobj == nullptr) return false;
  return guarded("RemoveProperty", false, [&] { return asObject(npobj)->RemoveProperty(name); });
}

bool ScriptablePluginObjectBase::_Enumerate(NPObject* npobj, NPIdentifier** names,
                                            uint32_t* count) {
  if (npobj == nullptr) return false;
  return guarded("Enumerate", false, [&] { return asObject(npobj)->Enumerate(names, count); });
}

bool ScriptablePluginObjectBase::_Construct(NPObject* npobj, const NPVariant* args,
                                            uint32_t argCount, NPVariant* result) {
  if (npobj == nullptr) return false;
  return guarded("Construct", false,
                 [&] { return asObject(npobj)->Construct(args, argCount, result); });
}
