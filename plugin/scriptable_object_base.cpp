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

// Runs one script operation. A false answer after the operation raised a
// script exception becomes true with a void result: WebKit replaces the
// message of a false answer with its own "Error calling method on
// NPObject.", while Gecko raises a pending exception after either answer.
// Only a false answer without an exception stays false, for the browser's
// own error. Nested calls (a node argument that is itself a plug-in object)
// count too: their exception is pending in the browser all the same.
template <typename Operation>
bool scripted(const char* name, NPVariant* result, Operation operation) {
  const unsigned long raisedBefore = scriptExceptionsRaised();
  bool answer = guarded(name, false, operation);
  if (answer || scriptExceptionsRaised() == raisedBefore) return answer;
  if (result != nullptr) VOID_TO_NPVARIANT(*result);
  return true;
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
  return scripted("Invoke", result,
                  [&] { return asObject(npobj)->Invoke(name, args, argCount, result); });
}

bool ScriptablePluginObjectBase::_InvokeDefault(NPObject* npobj, const NPVariant* args,
                                                uint32_t argCount, NPVariant* result) {
  if (npobj == nullptr) return false;
  return scripted("InvokeDefault", result,
                  [&] { return asObject(npobj)->InvokeDefault(args, argCount, result); });
}

bool ScriptablePluginObjectBase::_HasProperty(NPObject* npobj, NPIdentifier name) {
  if (npobj == nullptr) return false;
  return guarded("HasProperty", false, [&] { return asObject(npobj)->HasProperty(name); });
}

bool ScriptablePluginObjectBase::_GetProperty(NPObject* npobj, NPIdentifier name,
                                              NPVariant* result) {
  if (npobj == nullptr) return false;
  return scripted("GetProperty", result,
                  [&] { return asObject(npobj)->GetProperty(name, result); });
}

bool ScriptablePluginObjectBase::_SetProperty(NPObject* npobj, NPIdentifier name,
                                              const NPVariant* value) {
  if (npobj == nullptr) return false;
  return scripted("SetProperty", nullptr,
                  [&] { return asObject(npobj)->SetProperty(name, value); });
}

bool ScriptablePluginObjectBase::_RemoveProperty(NPObject* npobj, NPIdentifier name) {
  if (npobj == nullptr) return false;
  return scripted("RemoveProperty", nullptr,
                  [&] { return asObject(npobj)->RemoveProperty(name); });
}

bool ScriptablePluginObjectBase::_Enumerate(NPObject* npobj, NPIdentifier** names,
                                            uint32_t* count) {
  if (npobj == nullptr) return false;
  return guarded("Enumerate", false, [&] { return asObject(npobj)->Enumerate(names, count); });
}

bool ScriptablePluginObjectBase::_Construct(NPObject* npobj, const NPVariant* args,
                                            uint32_t argCount, NPVariant* result) {
  if (npobj == nullptr) return false;
  return scripted("Construct", result,
                  [&] { return asObject(npobj)->Construct(args, argCount, result); });
}
