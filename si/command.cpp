#include "si/command.h"

#include <new>
#include <utility>

#include "plugin/log.h"
#include "si/host_string.h"

Command::Command(NPP npp)
    : ScriptablePluginObjectBase(npp),
      m_clientIdIdentifier(NPN_GetStringIdentifier("clientId")),
      m_requestIdentifier(NPN_GetStringIdentifier("request")) {}

void Command::init(int clientId, std::string request) {
  m_clientId = clientId;
  m_request = std::move(request);
}

bool Command::HasMethod(NPIdentifier) { return false; }

bool Command::Invoke(NPIdentifier, const NPVariant*, uint32_t, NPVariant*) { return false; }

bool Command::InvokeDefault(const NPVariant*, uint32_t, NPVariant*) { return false; }

bool Command::HasProperty(NPIdentifier name) {
  return name == m_clientIdIdentifier || name == m_requestIdentifier;
}

bool Command::GetProperty(NPIdentifier name, NPVariant* result) {
  if (name == m_requestIdentifier) {
    if (!copyToHostString(m_request.data(), m_request.size(), result)) {
      __exc(m_npp, "Command::GetProperty: Can not allocate memory");
      return false;
    }
    return true;
  }
  if (name == m_clientIdIdentifier) {
    INT32_TO_NPVARIANT(m_clientId, *result);
    return true;
  }
  VOID_TO_NPVARIANT(*result);
  return true;
}

NPObject* AllocateCommand(NPP npp, NPClass*) { return new (std::nothrow) Command(npp); }

KV_DEFINE_NPCLASS(Command);
