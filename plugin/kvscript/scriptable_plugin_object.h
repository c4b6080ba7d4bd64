// The scripting-interface plug-in's top script object: forwards page
// script's method calls and property reads to the KorvelSI it owns.
#pragma once

#include <cstddef>
#include <memory>

#include "plugin/scriptable_plugin_object_class.h"
#include "si/korvel_si.h"

class ScriptablePluginObject : public ScriptablePluginObjectBase {
 public:
  explicit ScriptablePluginObject(NPP npp);
  ~ScriptablePluginObject() override;

  bool HasMethod(NPIdentifier name) override;
  bool Invoke(NPIdentifier name, const NPVariant* args, uint32_t argCount,
              NPVariant* result) override;
  bool HasProperty(NPIdentifier name) override;
  bool GetProperty(NPIdentifier name, NPVariant* result) override;

  static constexpr size_t kMethodCount = 5;
  static constexpr size_t kPropertyCount = 3;

 private:
  NPIdentifier m_methodIds[kMethodCount] = {};
  NPIdentifier m_propertyIds[kPropertyCount] = {};
  std::unique_ptr<KorvelSI> m_si;
};
