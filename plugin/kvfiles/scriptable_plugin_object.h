// The file-access plug-in's top script object: forwards page script's
// method calls to the KorvelFileIO it holds. It has no properties.
#pragma once

#include <cstddef>

#include "fileio/korvel_fileio.h"
#include "plugin/scriptable_plugin_object_class.h"

class ScriptablePluginObject : public ScriptablePluginObjectBase {
 public:
  explicit ScriptablePluginObject(NPP npp);

  bool HasMethod(NPIdentifier name) override;
  bool Invoke(NPIdentifier name, const NPVariant* args, uint32_t argCount,
              NPVariant* result) override;
  bool GetProperty(NPIdentifier name, NPVariant* result) override;

  static constexpr size_t kMethodCount = 7;

 private:
  NPIdentifier m_methodIds[kMethodCount] = {};
  KorvelFileIO m_fileIO;
};
