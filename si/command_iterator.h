// CommandIterator: the requests of one queryForCommands poll, handed to page
// script one Command per call of next(), in ascending unsigned client-id
// order; void once all were handed out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugin/scriptable_object_base.h"
#include "si/thread_proxy.h"

class CommandIterator : public ScriptablePluginObjectBase {
 public:
  explicit CommandIterator(NPP npp);

  void init(RequestList commands);

  bool HasMethod(NPIdentifier name) override;
  bool Invoke(NPIdentifier name, const NPVariant* args, uint32_t argCount,
              NPVariant* result) override;
  bool InvokeDefault(const NPVariant* args, uint32_t argCount, NPVariant* result) override;
  bool HasProperty(NPIdentifier name) override;
  bool GetProperty(NPIdentifier name, NPVariant* result) override;

 private:
  NPIdentifier m_nextIdentifier;
  RequestList m_commands;
  size_t m_position = 0;  // the entry the next call of next() hands out
};

KV_DECLARE_NPCLASS(CommandIterator);
