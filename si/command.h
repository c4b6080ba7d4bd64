// Command: page script's read-only view of one request, with the client id
// to answer it under (KorvelSI::setCommandResult). Made by CommandIterator.
#pragma once

#include <cstdint>
#include <string>

#include "plugin/scriptable_object_base.h"

class Command : public ScriptablePluginObjectBase {
 public:
  explicit Command(NPP npp);

  void init(int clientId, std::string request);

  bool HasMethod(NPIdentifier name) override;
  bool Invoke(NPIdentifier name, const NPVariant* args, uint32_t argCount,
              NPVariant* result) override;
  bool InvokeDefault(const NPVariant* args, uint32_t argCount, NPVariant* result) override;
  bool HasProperty(NPIdentifier name) override;
  bool GetProperty(NPIdentifier name, NPVariant* result) override;

 private:
  NPIdentifier m_clientIdIdentifier;
  NPIdentifier m_requestIdentifier;
  int32_t m_clientId = 0;
  std::string m_request;  // the bytes exactly as the client sent them
};

KV_DECLARE_NPCLASS(Command);
