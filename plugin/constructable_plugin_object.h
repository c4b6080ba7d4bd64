// ConstructablePluginObject: a kind whose only operation is `new`, which
// answers another object of its own kind.
#pragma once

#include "plugin/scriptable_object_base.h"

class ConstructablePluginObject : public ScriptablePluginObjectBase {
 public:
  explicit ConstructablePluginObject(NPP npp) : ScriptablePluginObjectBase(npp) {}
  bool Construct(const NPVariant* args, uint32_t argCount, NPVariant* result) override;
};

KV_DECLARE_NPCLASS(ConstructablePluginObject);
