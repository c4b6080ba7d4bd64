// The bridge between the browser's object protocol (NPClass) and C++ classes:
// one set of dispatch functions, written once, forwards every NPClass entry to
// a virtual operation. Every script object kind derives from this base.
#pragma once

#include <npapi.h>
#include <npruntime.h>

class ScriptablePluginObjectBase : public NPObject {
 public:
  explicit ScriptablePluginObjectBase(NPP npp) : m_npp(npp) {
    _class = nullptr;
    referenceCount = 0;
  }
  virtual ~ScriptablePluginObjectBase() = default;

  ScriptablePluginObjectBase(const ScriptablePluginObjectBase&) = delete;
  ScriptablePluginObjectBase& operator=(const ScriptablePluginObjectBase&) = delete;

  virtual void Invalidate();
  virtual bool HasMethod(NPIdentifier name);
  virtual bool Invoke(NPIdentifier name, const NPVariant* args, uint32_t argCount,
                      NPVariant* result);
  virtual bool InvokeDefault(const NPVariant* args, uint32_t argCount, NPVariant* result);
  virtual bool HasProperty(NPIdentifier name);
  virtual bool GetProperty(NPIdentifier name, NPVariant* result);
  virtual bool SetProperty(NPIdentifier name, const NPVariant* value);
  virtual bool RemoveProperty(NPIdentifier name);
  virtual bool Enumerate(NPIdentifier** names, uint32_t* count);
  virtual bool Construct(const NPVariant* args, uint32_t argCount, NPVariant* result);

  // The shared dispatch functions of every kind's NPClass table. None lets a
  // C++ exception escape into the browser.
  static void _Deallocate(NPObject* npobj);
  static void _Invalidate(NPObject* npobj);
  static bool _HasMethod(NPObject* npobj, NPIdentifier name);
  static bool _Invoke(NPObject* npobj, NPIdentifier name, const NPVariant* args, uint32_t argCount,
                      NPVariant* result);
  static bool _InvokeDefault(NPObject* npobj, const NPVariant* args, uint32_t argCount,
                             NPVariant* result);
  static bool _HasProperty(NPObject* npobj, NPIdentifier name);
  static bool _GetProperty(NPObject* npobj, NPIdentifier name, NPVariant* result);
  static bool _SetProperty(NPObject* npobj, NPIdentifier name, const NPVariant* value);
  static bool _RemoveProperty(NPObject* npobj, NPIdentifier name);
  static bool _Enumerate(NPObject* npobj, NPIdentifier** names, uint32_t* count);
  static bool _Construct(NPObject* npobj, const NPVariant* args, uint32_t argCount,
                         NPVariant* result);

 protected:
  NPP m_npp;
};

// The NPClass table of a kind: structure version 3, the kind's allocate
// function, then the eleven shared dispatch functions.
#define KV_NPCLASS_TABLE(allocate)                                                             \
  {                                                                                            \
    NP_CLASS_STRUCT_VERSION_CTOR, allocate, ScriptablePluginObjectBase::_Deallocate,           \
        ScriptablePluginObjectBase::_Invalidate, ScriptablePluginObjectBase::_HasMethod,       \
        ScriptablePluginObjectBase::_Invoke, ScriptablePluginObjectBase::_InvokeDefault,       \
        ScriptablePluginObjectBase::_HasProperty, ScriptablePluginObjectBase::_GetProperty,    \
        ScriptablePluginObjectBase::_SetProperty, ScriptablePluginObjectBase::_RemoveProperty, \
        ScriptablePluginObjectBase::_Enumerate, ScriptablePluginObjectBase::_Construct         \
  }

// Declares Allocate<Kind> and s<Kind>_NPClass (put in the kind's header).
#define KV_DECLARE_NPCLASS(Kind)                      \
  NPObject* Allocate##Kind(NPP npp, NPClass* aClass); \
  extern NPClass s##Kind##_NPClass

// Defines s<Kind>_NPClass over Allocate<Kind>, which the kind's .cpp writes.
#define KV_DEFINE_NPCLASS(Kind) NPClass s##Kind##_NPClass = KV_NPCLASS_TABLE(Allocate##Kind)
